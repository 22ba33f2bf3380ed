// Which of the library's types read a record, best first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/zero_copy_stream.h>

#include "engines/check.h"

namespace qarnmsg {

struct TypeReading {
  const google::protobuf::Descriptor* type = nullptr;
  CheckResult check;
  // Fields the schema reads: keys of known fields, each packed block one.
  // Counting distinct fields instead would rank a type that nests itself
  // behind a look-alike whose inner fields happen to be other fields.
  uint64_t known_fields = 0;
  uint64_t unknown_bytes = 0;  // bytes of fields the schema does not know
};

// Every type of the library: those that read the record cleanly first,
// the fewest unknown bytes and then the most known fields first; then the
// others, those that read furthest first. Ties keep the library's order.
std::vector<TypeReading> IdentifyRecord(std::string_view bytes);

struct StreamIdentity {
  std::vector<TypeReading> readings;  // ordered as by IdentifyRecord
  uint64_t records = 0;               // records looked at
  // A framing failure, one line: before any record no readings follow;
  // later the records before it are read.
  std::string error;
};

// As IdentifyRecord over the first `max_records` records of a delimited
// stream: a type reads cleanly when it reads each of them; counts add up.
StreamIdentity IdentifyDelimited(google::protobuf::io::ZeroCopyInputStream* in, uint64_t max_records);

// "ok, 208 bytes, 15 messages, 12 known fields, 0 unknown bytes" or
// "fails: offset 3: ..."
std::string DescribeReading(const TypeReading& reading);

}  // namespace qarnmsg
