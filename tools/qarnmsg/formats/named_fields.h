// A message's fields by the names text format and JSON give them, built
// once per type, with what the encoders write for each.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include <google/protobuf/descriptor.h>

#include "wire/wire_fields.h"

namespace qarnmsg {

struct NamedField {
  const WireField* wire;
  uint32_t number;
  bool packed;
  // The key written before each element, or before a packed list.
  uint64_t tag;
};

class NamedFieldTable {
 public:
  explicit NamedFieldTable(const google::protobuf::Descriptor* type);
  NamedFieldTable(const NamedFieldTable&) = delete;
  NamedFieldTable& operator=(const NamedFieldTable&) = delete;

  // By the field's own name, as text format names it; null when none.
  const NamedField* Find(std::string_view name) const {
    const auto found = by_name_.find(name);
    return found == by_name_.end() ? nullptr : &found->second;
  }
  // By its JSON name or its own name, as the JSON parser takes either.
  const NamedField* FindJson(std::string_view name) const {
    const auto found = by_json_name_.find(name);
    return found == by_json_name_.end() ? Find(name) : found->second;
  }

 private:
  WireFieldTable wire_;
  std::unordered_map<std::string_view, NamedField> by_name_;
  std::unordered_map<std::string_view, const NamedField*> by_json_name_;
};

class NamedFieldTables {
 public:
  const NamedFieldTable& Of(const google::protobuf::Descriptor* type);

 private:
  std::unordered_map<const google::protobuf::Descriptor*, std::unique_ptr<NamedFieldTable>> tables_;
};

}  // namespace qarnmsg
