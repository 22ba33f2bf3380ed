// unchunk: the plain record that a chunked input merges into.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/message.h>

#include "io/input_file.h"
#include "wire/wire_fields.h"

namespace qarnmsg {

class UnchunkedRecord {
 public:
  // Reads `input`. Chunks of a mapped file that continue each other in order
  // and hold what the runtime writes are checked and sized in a first walk,
  // and joined by Write in a second, in the memory of one chunk; any other
  // stream is merged, holding the record. A stream that does not merge is an
  // invalid-input ToolError naming the input.
  UnchunkedRecord(const google::protobuf::Descriptor* type, InputFile* input,
                  const std::function<void(uint64_t)>& progress);
  ~UnchunkedRecord();

  // What ByteSizeLong of the merged record gives.
  uint64_t size() const { return size_; }
  // The merged record's bytes; false when `out` failed.
  bool Write(google::protobuf::io::ZeroCopyOutputStream* out);

 private:
  const google::protobuf::Descriptor* type_;
  InputFile* input_;
  uint64_t size_ = 0;
  std::unique_ptr<google::protobuf::Message> merged_;  // when merged
  WireFieldTables tables_;
  std::vector<uint64_t> joined_sizes_;
};

}  // namespace qarnmsg
