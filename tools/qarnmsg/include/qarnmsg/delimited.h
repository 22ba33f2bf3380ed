// Reads a stream of records, each preceded by its varint length, one record
// at a time: memory stays bounded by the largest record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <google/protobuf/io/zero_copy_stream.h>

#include "qarnmsg/input_file.h"
#include "qarnmsg/wire_walk.h"

namespace qarnmsg {

class DelimitedReader {
 public:
  enum class Status { kRecord, kEnd, kError };

  explicit DelimitedReader(google::protobuf::io::ZeroCopyInputStream* in)
      : in_(in), contiguous_(dynamic_cast<ContiguousInputStream*>(in)) {}

  // The view stays valid until the next call. A record that lies in one
  // buffer of the stream, or anywhere in a ContiguousInputStream, is not
  // copied.
  Status Next(std::string_view* record);

  // Index of the record returned last (or of the one that failed).
  uint64_t index() const { return index_; }
  // Stream offset of the first byte of that record, after its length.
  uint64_t record_offset() const { return record_offset_; }
  // Stream offset of its length prefix.
  uint64_t prefix_offset() const { return prefix_offset_; }
  // Bytes consumed so far.
  uint64_t position() const { return position_; }
  // When Next returned kError: what failed, one line, and where.
  const std::string& error() const { return error_; }
  Fault fault() const { return fault_; }
  uint64_t fault_offset() const { return fault_offset_; }

 private:
  bool Fill();
  Status Truncated(uint64_t length, uint64_t available);
  Status Fail(Fault fault, uint64_t offset, const std::string& what);

  google::protobuf::io::ZeroCopyInputStream* in_;
  ContiguousInputStream* contiguous_;
  const char* chunk_ = nullptr;
  size_t chunk_left_ = 0;
  std::string assembled_;
  uint64_t index_ = 0;
  uint64_t next_index_ = 0;
  uint64_t record_offset_ = 0;
  uint64_t prefix_offset_ = 0;
  uint64_t position_ = 0;
  std::string error_;
  Fault fault_ = Fault::kNone;
  uint64_t fault_offset_ = 0;
};

}  // namespace qarnmsg
