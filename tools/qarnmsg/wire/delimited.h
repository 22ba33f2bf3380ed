// Reads a stream of records, each preceded by its varint length, one record
// at a time: memory stays bounded by the largest record. The framing is the
// chunked library's reader; this one names its faults as the tool's walk
// does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <google/protobuf/io/zero_copy_stream.h>

#include "qarnmessages/length_prefixed.h"
#include "wire/wire_walk.h"

namespace qarnmsg {

class DelimitedReader {
 public:
  enum class Status { kRecord, kEnd, kError };

  explicit DelimitedReader(google::protobuf::io::ZeroCopyInputStream* in) : reader_(in) {}

  // The view stays valid until the next call. A record that lies in one
  // buffer of the stream, or anywhere in a ContiguousInputStream, is not
  // copied.
  Status Next(std::string_view* record);

  // Index of the record returned last (or of the one that failed).
  uint64_t index() const { return reader_.index(); }
  // Stream offset of the first byte of that record, after its length.
  uint64_t record_offset() const { return reader_.record_offset(); }
  // Stream offset of its length prefix.
  uint64_t prefix_offset() const { return reader_.prefix_offset(); }
  // Bytes consumed so far.
  uint64_t position() const { return reader_.position(); }
  // When Next returned kError: what failed, one line, and where.
  const std::string& error() const { return reader_.error(); }
  Fault fault() const;
  uint64_t fault_offset() const { return reader_.prefix_offset(); }

 private:
  qarn::LengthPrefixedReader reader_;
};

}  // namespace qarnmsg
