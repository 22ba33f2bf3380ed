/*
 * Walks protobuf wire bytes against a descriptor, without building a message, and reports the
 * first fault with its offset and path. CheckRecord walks one record, while WalkStream frames a
 * delimited stream and leaves each record to a callback; CheckDelimited joins the two with a
 * callback that walks. A visitor gathers message counts and unknown fields along the way. The
 * runtime's parser is used beside this: ParseRecord tries it first and turns to the walk only to
 * explain a refusal.
 */
#include "engines/check.h"

#include <memory>

#include <google/protobuf/message.h>

#include "base/limits.h"
#include "engines/type_lookup.h"
#include "wire/delimited.h"

namespace qarnmsg {

using google::protobuf::Descriptor;

namespace {

// Writes straight into a result it does not own, which must outlive it. Several visitors may share
// one result, as in CheckDelimited, where each record gets its own visitor and the counts add up.
class CheckVisitor : public WireVisitor {
 public:
  explicit CheckVisitor(CheckResult* result, uint64_t record) : result_(result), record_(record) {}

  void OnEnterMessage(const WirePath&) override { ++result_->messages; }

  void OnUnknownField(const WirePath& path, uint32_t number, int wire_type, uint64_t offset,
                      uint64_t) override {
    // Counted before the cap is tested, so the total keeps growing once the list is full: the
    // 100th field is still kept, the 101st only counted.
    if (++result_->unknown_field_count > kKeptUnknownFields) return;
    // A number that the enclosing message type does declare got here through its wire type, which
    // DescribeUnknownField words differently.
    result_->unknown_fields.push_back({record_, offset, path.RenderUnknown(number, wire_type), number, wire_type,
                                      path.type()->FindFieldByNumber(static_cast<int>(number)) != nullptr});
  }

 private:
  CheckResult* result_;
  uint64_t record_;
};

}  // namespace

// `records` and `bytes` are set even for an invalid record, unlike in WalkStream, which leaves the
// failing record out of its count. failed_record stays -1; a caller that knows the index sets it.
CheckResult CheckRecord(const Descriptor* type, std::string_view bytes, const WalkOptions& options) {
  CheckResult result;
  CheckVisitor visitor(&result, 0);
  result.failure = WalkRecord(type, bytes, &visitor, options);
  result.valid = result.failure.fault == Fault::kNone;
  result.bytes = bytes.size();
  result.records = 1;
  return result;
}

CheckResult WalkStream(google::protobuf::io::ZeroCopyInputStream* in, const RecordSelection& selection,
                       const std::function<WalkFailure(std::string_view record, uint64_t offset)>& walk,
                       const std::function<void(uint64_t)>& progress) {
  constexpr uint64_t kProgressStep = uint64_t{1} << 20;
  uint64_t next_progress = kProgressStep;
  CheckResult result;
  // Of the records checked, not where reading stopped: skipped records
  // are framed but not checked.
  uint64_t selected_bytes = 0;
  DelimitedReader reader(in);
  SelectedRecords records(&reader, selection);
  std::string_view record;
  for (;;) {
    const DelimitedReader::Status status = records.Next(&record);
    if (status == DelimitedReader::Status::kEnd) break;
    if (status == DelimitedReader::Status::kError) {
      // No path is set for a framing fault, as no message is open; DescribeFailure then prints
      // just the offset and the reason.
      result.failed_record = static_cast<int64_t>(reader.index());
      result.failure.fault = reader.fault();
      result.failure.offset = reader.fault_offset();
      result.failure.reason = reader.error();
      // On failure `bytes` is the reader's position, skipped records included; on success it is
      // selected_bytes.
      result.bytes = reader.position();
      return result;
    }
    WalkFailure failure = walk(record, reader.record_offset());
    if (failure.fault != Fault::kNone) {
      result.failed_record = static_cast<int64_t>(reader.index());
      result.failure = std::move(failure);
      result.bytes = reader.position();
      return result;
    }
    ++result.records;
    // Measured from the start of the length prefix: a record of 300 bytes has a prefix of two and
    // adds 302.
    selected_bytes += reader.position() - reader.prefix_offset();
    if (progress && reader.position() >= next_progress) {
      progress(reader.position());
      // Counted from the current position, not from the last mark, so a record that runs over
      // several steps gives one call: after one at 5 MiB the next comes at 6 MiB or later.
      next_progress = reader.position() + kProgressStep;
    }
  }
  // A stream that ends without a record is valid too, with `records` 0; callers that need at least
  // one test for that themselves.
  result.valid = true;
  result.bytes = selected_bytes;
  return result;
}

CheckResult CheckDelimited(const Descriptor* type, google::protobuf::io::ZeroCopyInputStream* in,
                           const StreamCheck& how) {
  RecordWalker walker;
  WalkOptions options;
  options.progress = how.walked;
  // The visitor adds messages and unknown fields to the result as it goes.
  CheckResult found;
  // Advanced once per record handed over, so that the notes on unknown fields carry the record's
  // index in the stream.
  uint64_t index = how.selection.first();
  CheckResult result = WalkStream(
      in, how.selection,
      [&](std::string_view record, uint64_t offset) {
        CheckVisitor visitor(&found, index++);
        options.base_offset = offset;
        WalkFailure failure = walker.Walk(type, record, &visitor, options);
        // Asked only about records that passed the walk. WalkStream stops on the fault and not on
        // the reason, so a returned line needs a fault set beside it; its offset is the record's
        // start.
        if (failure.fault == Fault::kNone && how.each_valid) {
          failure.reason = how.each_valid(record, offset);
          if (!failure.reason.empty()) {
            failure.fault = Fault::kTooLarge;
            failure.offset = offset;
          }
        }
        return failure;
      },
      how.progress);
  // Copied on failure as well: the totals then include what the failing record gave before its
  // fault.
  result.messages = found.messages;
  result.unknown_fields = std::move(found.unknown_fields);
  result.unknown_field_count = found.unknown_field_count;
  return result;
}

bool RuntimeAccepts(const Descriptor* type, std::string_view bytes) {
  // ParseFromArray takes the length as an int, so the size is tested before the cast below.
  if (bytes.size() > kMaxRecordBytes) return false;
  const google::protobuf::Message* prototype =
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(type);
  // The generated factory gives null for a type that is not compiled into the program.
  if (prototype == nullptr) return false;
  std::unique_ptr<google::protobuf::Message> message(prototype->New());
  return message->ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
}

// Walks the bytes again to find the fault. Should the walk find none, the line blames the runtime,
// as DescribeFailure would have no reason to print.
std::string WhyInvalid(const Descriptor* type, std::string_view bytes, uint64_t base_offset) {
  WalkOptions walk;
  walk.base_offset = base_offset;
  const CheckResult check = CheckRecord(type, bytes, walk);
  return "not a valid " + type->full_name() + ": " +
         (check.valid ? "the protobuf runtime rejects it" : DescribeFailure(check));
}

std::unique_ptr<google::protobuf::Message> ParseRecord(const Descriptor* type, std::string_view bytes,
                                                       std::string* error, uint64_t base_offset) {
  if (bytes.size() > kMaxRecordBytes) {
    *error = RecordTooLarge(bytes.size());
    return nullptr;
  }
  std::unique_ptr<google::protobuf::Message> message = NewMessage(type);
  // A record that parses costs no walk; base_offset matters only to the error line.
  if (message->ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) return message;
  *error = WhyInvalid(type, bytes, base_offset);
  return nullptr;
}

std::string DescribeFailure(const CheckResult& result, std::string_view unit) {
  std::string out;
  if (result.failed_record >= 0) out += std::string(unit) + " " + std::to_string(result.failed_record) + ": ";
  out += "offset " + std::to_string(result.failure.offset) + ": ";
  if (!result.failure.path.empty()) out += result.failure.path + ": ";
  out += result.failure.reason;
  return out;
}

std::string DescribeUnknownField(const UnknownFieldNote& note) {
  // A known field's path names both wire types already.
  return "offset " + std::to_string(note.offset) + ": " + note.path +
         (note.known_number ? "" : std::string(" (") + WireTypeName(note.wire_type) + ")");
}

}  // namespace qarnmsg
