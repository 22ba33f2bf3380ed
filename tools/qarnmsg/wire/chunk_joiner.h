// The plain record that chunks merge into, written chunk by chunk from their
// bytes, for chunks that ChunkContinuation found in order and canonical: each
// chunk is copied, except that a sub-message or packed list that goes on into
// the next chunk gets one key and its whole length, and the next chunk's key
// and length for it are left out.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>

#include "io/stream_writer.h"
#include "wire/wire_fields.h"

namespace qarnmsg {

class ChunkJoiner {
 public:
  // `joined_sizes` as ChunkContinuation::joined_sizes() gave them.
  ChunkJoiner(const google::protobuf::Descriptor* type, WireFieldTables* tables,
              const std::vector<uint64_t>& joined_sizes, StreamWriter* out);

  // The next chunk, in stream order. `walked`, when set, hears about every
  // 8 MiB how many of the chunk's bytes are written.
  void Add(std::string_view chunk, const std::function<void(uint64_t)>& walked = {});

 private:
  void JoinMessage(const google::protobuf::Descriptor* type, const uint8_t* p, const uint8_t* end, size_t depth,
                   bool continuing);
  void WriteHead(const uint8_t* key, const uint8_t* key_end);
  // Bytes of the chunk.
  void Write(const uint8_t* begin, const uint8_t* end);

  const google::protobuf::Descriptor* type_;
  WireFieldTables* tables_;
  const std::vector<uint64_t>& joined_sizes_;
  size_t next_joined_ = 0;
  StreamWriter* out_;
  const uint8_t* chunk_begin_ = nullptr;
  const uint8_t* chunk_end_ = nullptr;
  const std::function<void(uint64_t)>* walked_ = nullptr;
  // An offset: an empty chunk has no bytes to point a step past.
  uint64_t next_report_ = 0;
  // The sub-messages open from the root down: open_[d] is a field of the
  // message at depth d; and the packed list open at the deepest one.
  std::vector<const WireField*> open_;
  const WireField* open_list_ = nullptr;
};

}  // namespace qarnmsg
