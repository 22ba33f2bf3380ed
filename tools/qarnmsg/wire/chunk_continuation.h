// Whether the chunks of a chunked record continue each other in order, as
// our writer cuts them: each chunk's fields come after the last field of the
// chunks before, a list cut between elements goes on, a sub-message left open
// is entered again, and nothing singular is set twice. Merging such chunks
// only joins what one chunk left open with what the next one starts with,
// so the record can be written, or its merged size found, chunk by chunk.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>

#include "wire/wire_fields.h"

namespace qarnmsg {

class ChunkContinuation {
 public:
  // With `sizes`, also adds up the size the merged record serializes to.
  ChunkContinuation(const google::protobuf::Descriptor* type, WireFieldTables* tables, bool sizes);

  // One chunk that checks out, in stream order. Once a chunk changes what
  // an earlier one set (or a list might pass the elements a repeated field
  // holds, which the merge refuses), the stream is no longer in order and
  // later chunks are not looked at. Without sizes a list of varints is not
  // read: its bytes bound its elements, so one of more than 2^31-1 bytes
  // goes to the merge, which counts them. `walked`, when set, hears about
  // every 8 MiB how many of the chunk's bytes the walk is done with.
  void Add(std::string_view chunk, const std::function<void(uint64_t)>& walked = {});

  bool in_order() const { return in_order_; }
  // Whether MergedBytes is known: in order, sizes asked for, and no unknown
  // fields (the runtime re-encodes those).
  bool sized() const { return in_order_ && sizes_ && !unknown_fields_; }
  // After the last chunk, when sized(): what ByteSizeLong of the merged
  // record gives.
  uint64_t MergedBytes();

  // Whether, beyond sized(), every chunk's bytes are what the runtime writes
  // for its part of the merged record (shortest varints, 32-bit values and
  // bools as the runtime keeps them, lists packed once per chunk, no default
  // written): then the merged record is the chunks' bytes, joined.
  bool canonical() const { return sized() && canonical_; }
  // After MergedBytes, when canonical(): the payload size of each sub-message
  // and packed list that reaches the end of a chunk, in the order in which
  // the chunks open them, from the root down. ChunkJoiner takes them.
  const std::vector<uint64_t>& joined_sizes() const { return joined_sizes_; }

 private:
  // One message on the way from the root to the last field read.
  struct Level {
    const WireField* entered_by = nullptr;  // null for the root
    const WireField* last = nullptr;        // the last known field read in it
    uint64_t bytes = 0;                     // serialized size of what is closed
    uint64_t run_elements = 0;              // of `last` when it is repeated
    uint64_t run_bytes = 0;                 // its packed values
    int64_t run_chunk = -1;                 // the chunk of its last packed block
    // Where in joined_sizes_ this message's and its open list's sizes go,
    // once they reached the end of a chunk.
    int64_t joined = -1;
    int64_t run_joined = -1;
  };

  void WalkMessage(const google::protobuf::Descriptor* type, const uint8_t* p, const uint8_t* end, size_t depth,
                   bool continuing);
  void ReadValue(const WireField* field, int wire_type, const uint8_t** p, size_t depth, bool continues);
  void AddElements(size_t depth, uint64_t elements);
  void CloseRun(Level* level);
  // Closes the levels below `depth`, deepest first.
  void CloseBelow(size_t depth);
  // What reaches the end of the chunk just walked gets its place in
  // joined_sizes_.
  void NoteJoined();
  void NoteVarint(ValueKind kind, uint64_t raw, const uint8_t* begin, const uint8_t* end);
  // Tells `walked_` that the walk is past `p`, when a report is due.
  void Walked(const uint8_t* p);
  // Elements and sizes of a packed block of varints, in slices that the
  // walk reports as it passes them.
  void ReadVarintBlock(const WireField* field, size_t depth, const uint8_t* block, const uint8_t* end);

  const google::protobuf::Descriptor* type_;
  WireFieldTables* tables_;
  const bool sizes_;
  bool in_order_ = true;
  bool unknown_fields_ = false;
  bool canonical_ = true;
  int64_t chunk_ = -1;
  std::vector<uint64_t> joined_sizes_;
  std::vector<Level> levels_;
  const std::function<void(uint64_t)>* walked_ = nullptr;
  const uint8_t* chunk_begin_ = nullptr;
  // An offset: an empty chunk has no bytes to point a step past.
  uint64_t next_report_ = 0;
};

}  // namespace qarnmsg
