// The repeated fields of a chunked record, counted before they are merged:
// to give every packed list its exact room (the runtime grows a list that
// chunks append to by doubling it, which for a large list holds up to twice
// its size, and at the moment of growing its old buffer as well), and to
// refuse a list that would pass the 2^31-1 elements a repeated field holds
// (its size is an int; the runtime's merge writes past the buffer instead).
#ifndef QARNMESSAGES_CHUNKED_LIST_RESERVATION_H_
#define QARNMESSAGES_CHUNKED_LIST_RESERVATION_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/message.h>

namespace qarn::chunked_internal {

// Element counts of the repeated fields of one message and of its singular
// sub-messages. Lists inside elements of repeated message fields are not
// counted: an element arrives whole in one chunk, which the runtime holds.
struct ListCounts {
  std::map<const google::protobuf::FieldDescriptor*, uint64_t> lists;
  std::map<const google::protobuf::FieldDescriptor*, ListCounts> messages;
};

// A list that would hold more elements than a repeated field can: the chunk
// that takes it past the limit, and what it would hold after that chunk.
struct ListOverflow {
  bool found() const { return !what.empty(); }
  int64_t chunk = 0;
  uint64_t offset = 0;         // of the chunk's length prefix
  uint64_t record_offset = 0;  // of its record bytes, after the prefix
  std::string what;     // one line, without the chunk's location
};

// Walks the chunks of `in`, as records of `type`, without decoding values,
// and stops after the chunk that takes a list past the limit. Returns false
// where the stream does not walk; the counts then hold what came before the
// fault, and the merge will report it.
bool CountLists(google::protobuf::io::ZeroCopyInputStream* in, const google::protobuf::Descriptor* type,
                ListCounts* counts, ListOverflow* overflow);

// Reserves the counted packed lists in `message`, whose lists are empty.
// None of the counts passes the limit.
void ReserveLists(const ListCounts& counts, google::protobuf::Message* message);

// Whether merging the record bytes `chunk` into `message` would take a list
// past the limit; then `what` says which. Counting a chunk costs a walk of
// it, done only when the longest list of `message` plus the chunk's bytes
// could pass the limit.
bool WouldOverflow(const google::protobuf::Message& message, std::string_view chunk, std::string* what);

}  // namespace qarn::chunked_internal

#endif  // QARNMESSAGES_CHUNKED_LIST_RESERVATION_H_
