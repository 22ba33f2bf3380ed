// Which of the library's types read a record, best first, and whether the
// bytes are one record, a delimited stream or a chunked record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/zero_copy_stream.h>

#include "engines/check.h"
#include "engines/reading_plausibility.h"
#include "engines/record_selection.h"

namespace qarnmsg {

struct TypeReading {
  const google::protobuf::Descriptor* type = nullptr;
  CheckResult check;
  // What the type reads, summed over the records; for a failing type, up to
  // the failure.
  Plausibility plausibility;
  // Reads cleanly and just as plausibly as the type next to it: the bytes
  // cannot tell them apart.
  bool tie = false;
};

// Every type of the library: those that read the record cleanly first,
// the most plausible first (see MorePlausible); then the others, those that
// read furthest before failing first. Ties keep the library's order.
std::vector<TypeReading> IdentifyRecord(std::string_view bytes);

enum class Reading { kPlain, kDelimited, kChunked };

// "plain", "delimited", "chunked".
const char* ReadingName(Reading reading);
// What the reading reads one of: "chunk" for a chunked record, else "record".
const char* ReadingUnit(Reading reading);

struct Identity {
  Reading reading = Reading::kPlain;
  std::vector<TypeReading> readings;  // ordered as by IdentifyRecord
  uint64_t records = 0;               // records or chunks read; 1 for a plain record
  // A framing failure, one line: before any record no readings follow;
  // later the records before it are read. For a plain reading, a record
  // beyond the runtime's limit, with no readings.
  std::string error;
};

// As IdentifyRecord over the selected records of a delimited stream, or the
// selected chunks of a chunked record: a type reads cleanly when it reads
// each of them; counts add up.
Identity IdentifyStream(google::protobuf::io::ZeroCopyInputStream* in, const RecordSelection& selection,
                        Reading reading);

// Tries every reading of the whole input: one record, and, when the input
// is length-prefixed records from end to end, the selected ones as a
// stream. The stream reading is taken when it reads more plausibly; it is
// the chunked one when the records continue one another in field order, as
// the cuts of one record do, and the delimited one otherwise.
Identity IdentifyAnyReading(std::string_view bytes, const RecordSelection& selection);

// "delimited reading, 3 records".
std::string DescribeIdentity(const Identity& identity);

// "ok, 208 bytes, 15 messages, 12 known fields, 0 unknown bytes, 0 odd bytes,
// 40 text bytes, 1 digit" with ", tie" when tied, or "fails: offset 3: ...";
// `unit` names a failing record of a stream, as DescribeFailure's.
std::string DescribeReading(const TypeReading& reading, std::string_view unit = "record");

// The same as one JSON object, with the reading used and the records read.
std::string ReadingJson(const TypeReading& reading, const Identity& identity);

}  // namespace qarnmsg
