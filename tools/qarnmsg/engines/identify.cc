/*
 * Finds the message types that fit some bytes by reading them with each type LibraryTypes() gives
 * and ranking the outcomes. Identifier keeps one running TypeReading per type: Add hands a record
 * to the types that have not failed yet, and Finish, called once at the end, sorts them and marks
 * ties. IdentifyRecord feeds it a lone record and IdentifyStream the selected records of a framed
 * input. IdentifyAnyReading runs both, picks one, and asks ContinuesInFieldOrder whether a winning
 * stream is really one record in chunks. The Describe functions and ReadingJson turn the outcome
 * into text, looking at check.valid first.
 */
#include "engines/identify.h"

#include <algorithm>
#include <memory>

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "base/limits.h"
#include "engines/no_chunk.h"
#include "engines/type_lookup.h"
#include "formats/json_strings.h"
#include "io/input_file.h"
#include "io/stream_writer.h"
#include "wire/delimited.h"
#include "wire/wire_walk.h"

namespace qarnmsg {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

// Adds one record's reading by `type` to `reading`.
void ReadOne(const Descriptor* type, std::string_view bytes, uint64_t index, uint64_t base, TypeReading* reading) {
  // The same options go to both passes over the record, the check here and the plausibility walk
  // below, so both count offsets from the same base.
  WalkOptions options;
  options.base_offset = base;
  CheckResult check = CheckRecord(type, bytes, options);
  CheckResult& total = reading->check;
  total.bytes += check.bytes;
  total.messages += check.messages;
  total.records += 1;
  // The count takes in every unknown field, while the notes kept below stop at kKeptUnknownFields,
  // so the total may exceed the size of unknown_fields.
  total.unknown_field_count += check.unknown_field_count;
  for (UnknownFieldNote& note : check.unknown_fields) {
    if (total.unknown_fields.size() == kKeptUnknownFields) break;
    // The check sees a single record, so the note gets its place in the stream here.
    note.record = index;
    total.unknown_fields.push_back(std::move(note));
  }
  // A failing type is weighed by what it read before the failure.
  PlausibilityVisitor plausibility(bytes, base);
  WalkRecord(type, bytes, &plausibility, options);
  reading->plausibility.Add(plausibility.plausibility());
  if (!check.valid) {
    // Clearing valid makes Identifier::Add pass this type over from now on, so failure and
    // failed_record stay those of the first record it could not read.
    total.valid = false;
    total.failure = std::move(check.failure);
    total.failed_record = static_cast<int64_t>(index);
  }
}

// Orders for the sort: clean readings before failing ones, then failing ones by how far they got,
// then by plausibility. A type failing at offset 40 goes before one failing at offset 3; two that
// fail at the same offset are weighed by what they read up to it.
bool Better(const TypeReading& a, const TypeReading& b) {
  if (a.check.valid != b.check.valid) return a.check.valid;
  if (!a.check.valid && a.check.failure.offset != b.check.failure.offset) {
    return a.check.failure.offset > b.check.failure.offset;
  }
  return MorePlausible(a.plausibility, b.plausibility);
}

// Reads records one at a time with every type, so that memory stays
// bounded by the largest record.
class Identifier {
 public:
  Identifier() {
    for (const Descriptor* type : LibraryTypes()) {
      TypeReading reading;
      reading.type = type;
      // A type counts as clean until a record proves otherwise, and with no records at all it
      // stays clean; IdentifyStream deals with inputs that give none.
      reading.check.valid = true;
      readings_.push_back(std::move(reading));
    }
  }

  void Add(std::string_view record, uint64_t index, uint64_t offset) {
    for (TypeReading& reading : readings_) {
      if (reading.check.valid) ReadOne(reading.type, record, index, offset, &reading);
    }
  }

  // Best first.
  std::vector<TypeReading> Finish() {
    // The sort must be stable: types that Better cannot separate keep the order of LibraryTypes().
    std::stable_sort(readings_.begin(), readings_.end(), Better);
    // Comparing neighbours is enough, because the sort has put equally plausible clean types side
    // by side. Three equal types in a row are all marked, the middle one twice. Failing types get
    // no tie.
    for (size_t i = 1; i < readings_.size(); ++i) {
      TypeReading& before = readings_[i - 1];
      TypeReading& after = readings_[i];
      if (before.check.valid && after.check.valid && SamePlausibility(before.plausibility, after.plausibility)) {
        before.tie = after.tie = true;
      }
    }
    // Moves the readings out, so the identifier is spent after this call.
    return std::move(readings_);
  }

 private:
  std::vector<TypeReading> readings_;
};

// The first and last field of a record's top level, and whether the last
// may be given again: the cuts of one record continue in field order, and
// only a repeated field or a sub-message goes on into the next cut.
class TopLevelFields : public WireVisitor {
 public:
  void OnField(const WirePath& path, const FieldDescriptor* field, uint64_t, uint64_t, uint64_t) override {
    // Depth 0 is the record's own fields; those of sub-messages say nothing about where a record
    // was cut.
    if (path.depth() == 0) Note(static_cast<uint32_t>(field->number()), field->is_repeated() || field->message_type());
  }
  void OnUnknownField(const WirePath& path, uint32_t number, int, uint64_t, uint64_t) override {
    // An unknown number has no descriptor to tell whether it repeats, so it counts as one that
    // cannot go on into the next record.
    if (path.depth() == 0) Note(number, false);
  }

  bool empty() const { return !any_; }
  uint32_t first() const { return first_; }
  uint32_t last() const { return last_; }
  bool last_goes_on() const { return last_goes_on_; }

 private:
  void Note(uint32_t number, bool goes_on) {
    // The first field is set once, while the last one is overwritten by each later field in wire
    // order.
    if (!any_) first_ = number;
    any_ = true;
    last_ = number;
    last_goes_on_ = goes_on;
  }

  bool any_ = false;
  uint32_t first_ = 0;
  uint32_t last_ = 0;
  bool last_goes_on_ = false;
};

// Whether the selected records read as `type` continue one another in
// field order, as the chunks of one record do.
bool ContinuesInFieldOrder(const Descriptor* type, std::string_view bytes, const RecordSelection& selection) {
  // Frames the bytes afresh with a reader of its own, since the one that identified the stream has
  // been read to its end.
  std::unique_ptr<ContiguousInputStream> in = MemoryInputStream(bytes);
  DelimitedReader reader(in.get());
  SelectedRecords records(&reader, selection);
  std::string_view record;
  uint64_t count = 0;
  TopLevelFields previous;
  while (records.Next(&record) == DelimitedReader::Status::kRecord) {
    TopLevelFields fields;
    WalkRecord(type, record, &fields);
    if (count > 0 && !fields.empty() && !previous.empty()) {
      // The boundary may repeat a field number only if that field can be split. After a record
      // ending in field 3, one starting with field 4 continues it; one starting with field 3 does
      // so only if 3 is repeated or a sub-message; one starting with field 2 does not.
      const bool continues = fields.first() > previous.last() ||
                             (fields.first() == previous.last() && previous.last_goes_on());
      if (!continues) return false;
    }
    // An empty record leaves previous alone, so the record after it is compared with the last one
    // that had fields.
    if (!fields.empty()) previous = fields;
    ++count;
  }
  // A single record has nothing to continue, so it stays a delimited stream.
  return count > 1;
}

// Whether the whole input is length-prefixed records, at least one.
bool FramesWhole(std::string_view bytes) {
  std::unique_ptr<ContiguousInputStream> in = MemoryInputStream(bytes);
  DelimitedReader reader(in.get());
  std::string_view record;
  uint64_t records = 0;
  for (;;) {
    switch (reader.Next(&record)) {
      case DelimitedReader::Status::kRecord: ++records; break;
      // An empty input ends at once with no record and does not count as framed.
      case DelimitedReader::Status::kEnd: return records > 0;
      case DelimitedReader::Status::kError: return false;
    }
  }
}

// Looking at the front is enough because Finish puts clean types first. The list is empty when the
// input could not be read at all, for instance a plain record over the size limit.
bool ReadsCleanly(const std::vector<TypeReading>& readings) {
  return !readings.empty() && readings.front().check.valid;
}

std::string JsonString(std::string_view text) {
  std::string json;
  {
    // The inner block ends the writer and its stream before json is returned: StringOutputStream
    // lengthens the string ahead of what is written, and the unused tail must be given back first.
    google::protobuf::io::StringOutputStream out(&json);
    StreamWriter writer(&out);
    WriteJsonString(text, &writer);
  }
  return json;
}

// "1 record", "2 records".
std::string Counted(uint64_t count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

// Starts with a comma, so it can only follow an earlier member of the object.
std::string Field(const char* name, uint64_t value) {
  return ",\"" + std::string(name) + "\":" + std::to_string(value);
}

}  // namespace

std::vector<TypeReading> IdentifyRecord(std::string_view bytes) {
  Identifier identifier;
  identifier.Add(bytes, 0, 0);
  std::vector<TypeReading> readings = identifier.Finish();
  // A lone record has no index to name.
  for (TypeReading& reading : readings) reading.check.failed_record = -1;
  return readings;
}

const char* ReadingName(Reading reading) {
  switch (reading) {
    case Reading::kPlain: return "plain";
    case Reading::kDelimited: return "delimited";
    case Reading::kChunked: return "chunked";
  }
  return "plain";
}

Identity IdentifyStream(google::protobuf::io::ZeroCopyInputStream* in, const RecordSelection& selection,
                        Reading reading) {
  Identity identity;
  identity.reading = reading;
  DelimitedReader reader(in);
  SelectedRecords records(&reader, selection);
  Identifier identifier;
  std::string_view record;
  for (;;) {
    const DelimitedReader::Status status = records.Next(&record);
    if (status == DelimitedReader::Status::kEnd) break;
    if (status == DelimitedReader::Status::kError) {
      // Names the record by the reader's index, its place in the whole stream, which differs from
      // identity.records when the selection skips some.
      identity.error =
          std::string(ReadingUnit(reading)) + " " + std::to_string(reader.index()) + ": " + reader.error();
      // With nothing read there is nothing to rank, so readings stay empty; after at least one
      // record the loop ends and what was read is still ranked.
      if (identity.records == 0) return identity;
      break;
    }
    identifier.Add(record, reader.index(), reader.record_offset());
    ++identity.records;
  }
  // Every type would read no record cleanly.
  if (identity.records == 0 && selection.first() > 0) throw SkipPastTheEnd(selection.first(), reader.index());
  // Even an empty record is one chunk: an input without any is no chunked record.
  if (reading == Reading::kChunked && identity.records == 0) {
    identity.error = kNoChunkError;
    return identity;
  }
  identity.readings = identifier.Finish();
  return identity;
}

Identity IdentifyAnyReading(std::string_view bytes, const RecordSelection& selection) {
  Identity plain;
  plain.records = 1;
  // The limit applies to the plain reading alone. A longer input can still win as a stream, since
  // there the limit concerns single records and not their sum.
  if (bytes.size() <= kMaxRecordBytes) {
    plain.readings = IdentifyRecord(bytes);
  } else {
    plain.error = RecordTooLarge(bytes.size());
  }
  // From here on the framing is known to hold to the end, so a stream is tried only on input that
  // splits into records without a rest.
  if (!FramesWhole(bytes)) return plain;
  std::unique_ptr<ContiguousInputStream> in = MemoryInputStream(bytes);
  Identity stream = IdentifyStream(in.get(), selection, Reading::kDelimited);
  if (!ReadsCleanly(stream.readings)) return plain;
  // A clean plain reading loses only to a strictly more plausible stream; on equal plausibility
  // the input is taken as one record. When the plain reading fails or is too large, any clean
  // stream wins.
  if (ReadsCleanly(plain.readings) &&
      !MorePlausible(stream.readings.front().plausibility, plain.readings.front().plausibility)) {
    return plain;
  }
  // Changing the label afterwards is enough, because delimited and chunked input are framed and
  // read in the same way; the label decides the name and the unit shown.
  if (ContinuesInFieldOrder(stream.readings.front().type, bytes, selection)) stream.reading = Reading::kChunked;
  return stream;
}

std::string DescribeReading(const TypeReading& reading, std::string_view unit) {
  if (!reading.check.valid) return "fails: " + DescribeFailure(reading.check, unit);
  const Plausibility& p = reading.plausibility;
  return "ok, " + Counted(reading.check.bytes, "byte") + ", " + Counted(reading.check.messages, "message") + ", " +
         Counted(p.known_fields, "known field") + ", " + Counted(p.unknown_bytes, "unknown byte") + ", " +
         Counted(p.odd_bytes, "odd byte") + ", " + Counted(p.text_bytes, "text byte") + ", " +
         Counted(p.digits, "digit") + (reading.tie ? ", tie" : "");
}

const char* ReadingUnit(Reading reading) { return reading == Reading::kChunked ? "chunk" : "record"; }

std::string DescribeIdentity(const Identity& identity) {
  return std::string(ReadingName(identity.reading)) + " reading, " +
         Counted(identity.records, ReadingUnit(identity.reading));
}

std::string ReadingJson(const TypeReading& reading, const Identity& identity) {
  std::string json = "{\"type\":" + JsonString(reading.type->full_name()) + ",\"reading\":\"" +
                     ReadingName(identity.reading) + "\"" + Field("records", identity.records);
  if (!reading.check.valid) {
    json += ",\"verdict\":\"fails\"";
    // A lone record carries -1 here and gets no index member; otherwise the member is named
    // "chunk" or "record" after the reading.
    if (reading.check.failed_record >= 0) {
      json += Field(ReadingUnit(identity.reading), static_cast<uint64_t>(reading.check.failed_record));
    }
    json += Field("offset", reading.check.failure.offset) + ",\"path\":" + JsonString(reading.check.failure.path) +
            ",\"reason\":" + JsonString(reading.check.failure.reason) + "}";
    return json;
  }
  const Plausibility& p = reading.plausibility;
  json += ",\"verdict\":\"ok\"" + Field("bytes", reading.check.bytes) + Field("messages", reading.check.messages) +
          Field("known_fields", p.known_fields) + Field("unknown_bytes", p.unknown_bytes) +
          Field("odd_bytes", p.odd_bytes) + Field("text_bytes", p.text_bytes) + Field("digits", p.digits) +
          ",\"tie\":" + (reading.tie ? "true" : "false") + "}";
  return json;
}

}  // namespace qarnmsg
