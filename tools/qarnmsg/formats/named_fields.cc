/*
 * Turns a message descriptor into lookups by field name and by JSON name, and keeps one such table
 * per descriptor, made on first request.
 */
#include "formats/named_fields.h"

namespace qarnmsg {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

NamedFieldTable::NamedFieldTable(const Descriptor* type) : wire_(type) {
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* field = type->field(i);
    const uint32_t number = static_cast<uint32_t>(field->number());
    const WireField* wire = nullptr;
    for (const int wire_type : {0, 1, 2, 5}) {
      if (wire == nullptr) wire = wire_.Find(number, wire_type);
    }
    const bool packed = field->is_packed();
    // A packed field's key has wire type 2 whatever its elements use: packed field 5 gets 5 << 3 |
    // 2 = 42.
    const uint32_t wire_type = packed ? 2 : static_cast<uint32_t>(wire->wire_type);
    by_name_.emplace(field->name(), NamedField{wire, number, packed, (uint64_t{number} << 3) | wire_type});
  }
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* field = type->field(i);
    // These pointers into by_name_ stay good because unordered_map does not move its elements when
    // it grows.
    if (field->json_name() != field->name()) by_json_name_.emplace(field->json_name(), Find(field->name()));
  }
}

const NamedFieldTable& NamedFieldTables::Of(const Descriptor* type) {
  std::unique_ptr<NamedFieldTable>& table = tables_[type];
  if (!table) table = std::make_unique<NamedFieldTable>(type);
  return *table;
}

}  // namespace qarnmsg
