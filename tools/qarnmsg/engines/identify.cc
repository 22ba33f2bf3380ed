#include "engines/identify.h"

#include <algorithm>

#include "engines/type_lookup.h"
#include "wire/delimited.h"
#include "wire/wire_walk.h"

namespace qarnmsg {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

class UsageVisitor : public WireVisitor {
 public:
  void OnField(const WirePath&, const FieldDescriptor*, uint64_t, uint64_t, uint64_t) override {
    ++known_fields_;
  }
  void OnUnknownField(const WirePath&, uint32_t, int, uint64_t, uint64_t bytes) override {
    unknown_bytes_ += bytes;
  }

  uint64_t known_fields() const { return known_fields_; }
  uint64_t unknown_bytes() const { return unknown_bytes_; }

 private:
  uint64_t known_fields_ = 0;
  uint64_t unknown_bytes_ = 0;
};

// Adds one record's reading by `type` to `reading`.
void ReadOne(const Descriptor* type, std::string_view bytes, uint64_t index, uint64_t base,
             TypeReading* reading, UsageVisitor* usage) {
  WalkOptions options;
  options.base_offset = base;
  CheckResult check = CheckRecord(type, bytes, options);
  CheckResult& total = reading->check;
  total.bytes += check.bytes;
  total.messages += check.messages;
  total.records += 1;
  total.unknown_field_count += check.unknown_field_count;
  for (UnknownFieldNote& note : check.unknown_fields) {
    if (total.unknown_fields.size() == kKeptUnknownFields) break;
    note.record = index;
    total.unknown_fields.push_back(std::move(note));
  }
  if (!check.valid) {
    total.valid = false;
    total.failure = std::move(check.failure);
    total.failed_record = static_cast<int64_t>(index);
    return;
  }
  WalkRecord(type, bytes, usage, options);
}

bool Better(const TypeReading& a, const TypeReading& b) {
  if (a.check.valid != b.check.valid) return a.check.valid;
  if (!a.check.valid) return a.check.failure.offset > b.check.failure.offset;
  if (a.unknown_bytes != b.unknown_bytes) return a.unknown_bytes < b.unknown_bytes;
  return a.known_fields > b.known_fields;
}

// Reads records one at a time with every type, so that memory stays
// bounded by the largest record.
class Identifier {
 public:
  Identifier() {
    for (const Descriptor* type : LibraryTypes()) {
      TypeReading reading;
      reading.type = type;
      reading.check.valid = true;
      readings_.push_back(std::move(reading));
    }
    usage_.resize(readings_.size());
  }

  void Add(std::string_view record, uint64_t index, uint64_t offset) {
    for (size_t i = 0; i < readings_.size(); ++i) {
      if (readings_[i].check.valid) ReadOne(readings_[i].type, record, index, offset, &readings_[i], &usage_[i]);
    }
  }

  // Best first.
  std::vector<TypeReading> Finish() {
    for (size_t i = 0; i < readings_.size(); ++i) {
      readings_[i].known_fields = usage_[i].known_fields();
      readings_[i].unknown_bytes = usage_[i].unknown_bytes();
    }
    std::stable_sort(readings_.begin(), readings_.end(), Better);
    return std::move(readings_);
  }

 private:
  std::vector<TypeReading> readings_;
  std::vector<UsageVisitor> usage_;
};

}  // namespace

std::vector<TypeReading> IdentifyRecord(std::string_view bytes) {
  Identifier identifier;
  identifier.Add(bytes, 0, 0);
  std::vector<TypeReading> readings = identifier.Finish();
  // A lone record has no index to name.
  for (TypeReading& reading : readings) reading.check.failed_record = -1;
  return readings;
}

StreamIdentity IdentifyDelimited(google::protobuf::io::ZeroCopyInputStream* in, uint64_t max_records) {
  StreamIdentity identity;
  DelimitedReader reader(in);
  Identifier identifier;
  std::string_view record;
  while (identity.records < max_records) {
    const DelimitedReader::Status status = reader.Next(&record);
    if (status == DelimitedReader::Status::kEnd) break;
    if (status == DelimitedReader::Status::kError) {
      identity.error = "record " + std::to_string(reader.index()) + ": " + reader.error();
      if (identity.records == 0) return identity;
      break;
    }
    identifier.Add(record, reader.index(), reader.record_offset());
    ++identity.records;
  }
  identity.readings = identifier.Finish();
  return identity;
}

std::string DescribeReading(const TypeReading& reading) {
  if (!reading.check.valid) return "fails: " + DescribeFailure(reading.check);
  return "ok, " + std::to_string(reading.check.bytes) + " bytes, " + std::to_string(reading.check.messages) +
         " messages, " + std::to_string(reading.known_fields) + " known fields, " +
         std::to_string(reading.unknown_bytes) + " unknown bytes";
}

}  // namespace qarnmsg
