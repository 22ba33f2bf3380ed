// Cuts one message into chunks, as chunked.h describes, and writes each
// chunk as soon as it is complete.
#ifndef QARNMESSAGES_CHUNKED_CHUNK_CUTTER_H_
#define QARNMESSAGES_CHUNKED_CHUNK_CUTTER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message.h>

namespace qarn::chunked_internal {

// Room inside a sub-message with tag of `tag` bytes entered with `room` left.
size_t RoomInside(size_t room, size_t tag);

// A lower bound on the serialized size of `message`, without a pass over
// its lists.
size_t SizeAtLeast(const google::protobuf::Message& message);

// What in `message` cannot be cut into chunks of `chunk_bytes`; empty when
// everything can.
std::string Refusal(const google::protobuf::Message& message, size_t chunk_bytes);

class ChunkCutter {
 public:
  ChunkCutter(size_t chunk_bytes, google::protobuf::io::CodedOutputStream* out);

  // Writes every chunk of `message`, which Refusal() accepted.
  void Cut(const google::protobuf::Message& message);

  int64_t chunks() const { return chunks_; }

 private:
  enum class Kind { kField, kElement, kRun, kUnknown, kPiece };
  struct Item {
    Kind kind;
    const google::protobuf::Message* owner;
    const google::protobuf::FieldDescriptor* field;
    int begin = 0;
    int end = 0;
    // Bytes of a run's elements or of a piece's items.
    size_t content = 0;
    std::vector<Item> children;
  };
  // A message open on the way down to the item being placed.
  struct Level {
    const google::protobuf::Message* message;
    const google::protobuf::FieldDescriptor* field;
    size_t fresh_room;
    size_t room;
    size_t used = 0;
    std::vector<Item> items;
  };

  size_t Room() const { return levels_.back().room - levels_.back().used; }
  void CutMessage(const google::protobuf::Message& message);
  void CutList(const google::protobuf::Message& message, const google::protobuf::FieldDescriptor* field);
  void Add(Item item, size_t bytes);
  void AddWhereItFits(Item item, size_t bytes);
  void Enter(const google::protobuf::Message& message, const google::protobuf::FieldDescriptor* field);
  void CloseInto(Level* level, Level* parent);
  void StartNextChunk();
  void WriteItems(const std::vector<Item>& items);

  size_t chunk_bytes_;
  google::protobuf::io::CodedOutputStream* out_;
  std::vector<Level> levels_;
  int64_t chunks_ = 0;
};

}  // namespace qarn::chunked_internal

#endif  // QARNMESSAGES_CHUNKED_CHUNK_CUTTER_H_
