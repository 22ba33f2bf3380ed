/*
 * Builds the per-type field tables that unchecked wire reading looks fields up in, and decides
 * which message types the direct writers can take. A table is made on the first request for its
 * type and then kept, with names, fields and number index pointing into one another. SkipValue
 * steps over a value by its key alone, with no table.
 */
#include "wire/wire_fields.h"

#include <unordered_set>

#include <google/protobuf/wire_format_lite.h>

namespace qarnmsg {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::internal::WireFormatLite;

namespace {

// Bounds the number index to 4096 pointers, however high a type's field numbers go.
constexpr uint32_t kDirectNumbers = 4096;

ValueKind KindOf(const FieldDescriptor* field) {
  switch (field->type()) {
    case FieldDescriptor::TYPE_INT32: return ValueKind::kInt32;
    case FieldDescriptor::TYPE_INT64: return ValueKind::kInt64;
    case FieldDescriptor::TYPE_UINT32: return ValueKind::kUInt32;
    case FieldDescriptor::TYPE_UINT64: return ValueKind::kUInt64;
    case FieldDescriptor::TYPE_SINT32: return ValueKind::kSInt32;
    case FieldDescriptor::TYPE_SINT64: return ValueKind::kSInt64;
    case FieldDescriptor::TYPE_FIXED32: return ValueKind::kFixed32;
    case FieldDescriptor::TYPE_FIXED64: return ValueKind::kFixed64;
    case FieldDescriptor::TYPE_SFIXED32: return ValueKind::kSFixed32;
    case FieldDescriptor::TYPE_SFIXED64: return ValueKind::kSFixed64;
    case FieldDescriptor::TYPE_BOOL: return ValueKind::kBool;
    case FieldDescriptor::TYPE_FLOAT: return ValueKind::kFloat;
    case FieldDescriptor::TYPE_DOUBLE: return ValueKind::kDouble;
    case FieldDescriptor::TYPE_STRING: return ValueKind::kString;
    case FieldDescriptor::TYPE_BYTES: return ValueKind::kBytes;
    // Enums and groups land here too, but DirectlyWritable refuses them.
    default: return ValueKind::kMessage;
  }
}

bool Quoted(ValueKind kind) {
  return kind == ValueKind::kInt64 || kind == ValueKind::kUInt64 || kind == ValueKind::kSInt64 ||
         kind == ValueKind::kFixed64 || kind == ValueKind::kSFixed64;
}

bool FieldIsWritable(const FieldDescriptor* field) {
  // real_containing_oneof leaves out the synthetic oneof of a proto3 `optional` field, so such
  // fields stay writable.
  if (field->is_map() || field->real_containing_oneof() != nullptr) return false;
  const FieldDescriptor::Type type = field->type();
  return type != FieldDescriptor::TYPE_ENUM && type != FieldDescriptor::TYPE_GROUP;
}

}  // namespace

// The order matters: names_ is complete before views into it are taken, and fields_ before direct_
// points at its elements, since growth could move either.
WireFieldTable::WireFieldTable(const Descriptor* type) {
  for (int i = 0; i < type->field_count(); ++i) names_ += type->field(i)->name();
  names_.append(StreamWriter::kCopyRun, '\0');
  fields_.reserve(static_cast<size_t>(type->field_count()));
  size_t name_at = 0;
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* field = type->field(i);
    const ValueKind kind = KindOf(field);
    const std::string_view name(names_.data() + name_at, field->name().size());
    name_at += name.size();
    fields_.push_back({field, name, kind,
                       WireFormatLite::WireTypeForFieldType(static_cast<WireFormatLite::FieldType>(field->type())),
                       field->is_repeated(), field->is_packable(),
                       !field->is_repeated() && field->has_presence(), Quoted(kind)});
  }
  for (const WireField& field : fields_) {
    const uint32_t number = static_cast<uint32_t>(field.field->number());
    if (number >= kDirectNumbers) continue;
    // Fields 1, 2 and 15 give 16 entries, with null in the gaps.
    if (direct_.size() <= number) direct_.resize(number + 1, nullptr);
    direct_[number] = &field;
  }
}

const WireField* WireFieldTable::FindBeyond(uint32_t number) const {
  // Find also comes here for small numbers past the end of direct_; those are no fields and need
  // no scan.
  if (number < kDirectNumbers) return nullptr;
  for (const WireField& field : fields_) {
    if (static_cast<uint32_t>(field.field->number()) == number) return &field;
  }
  return nullptr;
}

// An unordered_map keeps its elements in place as it grows, so the returned reference, and the
// pointers OfMessage caches, stay valid while this object lives.
const WireFieldTable& WireFieldTables::Of(const Descriptor* type) {
  // Built in place: the table points into itself.
  return tables_.try_emplace(type, type).first->second;
}

bool DirectlyWritable(const Descriptor* root) {
  std::unordered_set<const Descriptor*> seen;
  std::vector<const Descriptor*> pending{root};
  while (!pending.empty()) {
    const Descriptor* type = pending.back();
    pending.pop_back();
    // Ends the loop for types that contain themselves, directly or through others.
    if (!seen.insert(type).second) continue;
    if (type->extension_range_count() > 0 ||
        type->well_known_type() != Descriptor::WELLKNOWNTYPE_UNSPECIFIED) {
      return false;
    }
    for (int i = 0; i < type->field_count(); ++i) {
      const FieldDescriptor* field = type->field(i);
      if (!FieldIsWritable(field)) return false;
      if (field->type() == FieldDescriptor::TYPE_MESSAGE) pending.push_back(field->message_type());
    }
  }
  return true;
}

namespace wire {

// Bounds are not checked, so the record must have passed the walk.
const uint8_t* SkipValue(uint32_t tag, const uint8_t* p) {
  switch (tag & 7) {
    case 0:
      ReadVarint(&p);
      return p;
    case 1: return p + 8;
    case 2: {
      const uint64_t length = ReadVarint(&p);
      return p + length;
    }
    case 5: return p + 4;
    default:
      break;
  }
  // A group: its fields up to the end-group key of the same number.
  for (;;) {
    const uint32_t inner = static_cast<uint32_t>(ReadVarint(&p));
    // Nested groups are consumed whole by the call below, so the first end-group key seen here
    // closes this group; its number is not compared.
    if ((inner & 7) == 4) return p;
    p = SkipValue(inner, p);
  }
}

}  // namespace wire

}  // namespace qarnmsg
