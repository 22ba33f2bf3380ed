// Exact room for the packed lists of a chunked stream, found before it is
// merged: the runtime grows a list that chunks append to by doubling it,
// which for a large list holds up to twice its size, and at the moment of
// growing its old buffer as well.
#ifndef QARNMESSAGES_CHUNKED_LIST_RESERVATION_H_
#define QARNMESSAGES_CHUNKED_LIST_RESERVATION_H_

#include <cstdint>
#include <map>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/message.h>

namespace qarn::chunked_internal {

// Element counts of the packed lists of one message and of its singular
// sub-messages. Lists inside elements of repeated message fields are not
// counted: an element arrives whole in one chunk.
struct ListCounts {
  std::map<const google::protobuf::FieldDescriptor*, uint64_t> lists;
  std::map<const google::protobuf::FieldDescriptor*, ListCounts> messages;
};

// Walks the chunks of `in`, as records of `type`, without decoding values.
// Returns false where the stream does not walk; the counts then hold what
// came before, and the merge will report the fault.
bool CountLists(google::protobuf::io::ZeroCopyInputStream* in, const google::protobuf::Descriptor* type,
                ListCounts* counts);

// Reserves the counted lists in `message`, which is empty.
void ReserveLists(const ListCounts& counts, google::protobuf::Message* message);

}  // namespace qarn::chunked_internal

#endif  // QARNMESSAGES_CHUNKED_LIST_RESERVATION_H_
