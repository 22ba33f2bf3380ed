// The locating checker: a strict read that says what failed and where.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/message.h>

#include "engines/record_selection.h"
#include "wire/wire_walk.h"

namespace qarnmsg {

struct UnknownFieldNote {
  uint64_t record = 0;  // record index in a delimited stream, else 0
  uint64_t offset = 0;
  std::string path;     // the field's own path, ending in <unknown field N>, or a known field's (see RenderUnknown)
  uint32_t number = 0;
  int wire_type = 0;
  bool known_number = false;  // a field of the schema, with another wire type
};

// check's verdict on what it read, not an error of the run: an invalid
// record is the answer check gives, and the command that asked decides
// whether it ends the run (DescribeFailure gives the line).
struct CheckResult {
  bool valid = false;
  uint64_t bytes = 0;     // bytes read; of a stream, those of the records checked, with their length prefixes
  uint64_t messages = 0;  // messages read, the root included
  uint64_t records = 0;   // records of a delimited stream
  WalkFailure failure;    // why not, when !valid
  int64_t failed_record = -1;  // index of the failing record of a stream
  // The first kKeptUnknownFields unknown fields, and how many there were:
  // a long stream full of them must not fill memory.
  std::vector<UnknownFieldNote> unknown_fields;
  uint64_t unknown_field_count = 0;
};

inline constexpr size_t kKeptUnknownFields = 100;

// One record in memory.
CheckResult CheckRecord(const google::protobuf::Descriptor* type, std::string_view bytes,
                        const WalkOptions& options = {});

// Reads the selected records of a delimited stream and hands each to
// `walk` with its offset in the stream, stopping at the first fault of the
// framing or of a record (what `walk` returns). The result counts the
// records and bytes read and locates the fault; `progress`, when set, hears
// the bytes read so far about once per MiB.
CheckResult WalkStream(google::protobuf::io::ZeroCopyInputStream* in, const RecordSelection& selection,
                       const std::function<WalkFailure(std::string_view record, uint64_t offset)>& walk,
                       const std::function<void(uint64_t)>& progress = {});

// How CheckDelimited reads a stream, beyond the records it checks.
struct StreamCheck {
  // The records checked; the others are framed only.
  RecordSelection selection;
  // When set, hears the bytes read so far about once per MiB.
  std::function<void(uint64_t)> progress;
  // When set, sees every record that checks out, with its offset in the
  // stream; a line it returns stops the walk there as that record's fault.
  std::function<std::string(std::string_view record, uint64_t offset)> each_valid;
  // When set, hears about every 8 MiB within a record the stream offset the
  // checker's walk has passed.
  std::function<void(uint64_t)> walked;
};

// A stream of records, each preceded by its varint length; of those, the
// selected ones are checked.
CheckResult CheckDelimited(const google::protobuf::Descriptor* type,
                           google::protobuf::io::ZeroCopyInputStream* in, const StreamCheck& how = {});

// Whether the protobuf runtime's own parse accepts the record; the checker's
// verdict must agree with it.
bool RuntimeAccepts(const google::protobuf::Descriptor* type, std::string_view bytes);

// Why the runtime refuses `bytes` as `type`, located by the checker: "not a
// valid Messages.System: offset 12: Messages.System.meta: ...".
std::string WhyInvalid(const google::protobuf::Descriptor* type, std::string_view bytes,
                       uint64_t base_offset = 0);

// The record parsed as the runtime parses it; on failure null, with `error`
// set to WhyInvalid's line, or to RecordTooLarge's past kMaxRecordBytes.
std::unique_ptr<google::protobuf::Message> ParseRecord(const google::protobuf::Descriptor* type,
                                                       std::string_view bytes, std::string* error,
                                                       uint64_t base_offset = 0);

// "offset 12: Messages.System.meta: input ends inside a value ..."
// `unit` names a failed record of a stream: "record 3: ...", "chunk 3: ...".
std::string DescribeFailure(const CheckResult& result, std::string_view unit = "record");
std::string DescribeUnknownField(const UnknownFieldNote& note);

}  // namespace qarnmsg
