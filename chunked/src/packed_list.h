// One packed list of a message: the sizes of its elements and runs of it
// written to the wire, without a reflection call per element.
#ifndef QARNMESSAGES_CHUNKED_PACKED_LIST_H_
#define QARNMESSAGES_CHUNKED_PACKED_LIST_H_

#include <cstddef>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message.h>

namespace qarn::chunked_internal {

class PackedList {
 public:
  PackedList(const google::protobuf::Message& message, const google::protobuf::FieldDescriptor* field);

  int size() const { return size_; }
  // Bytes of the widest element.
  size_t WidestElement() const;
  // The end of the longest run from `begin` whose tag, length and elements
  // take at most `room` bytes; `content` gets the bytes of its elements.
  int LongestRun(int begin, size_t room, size_t* content) const;
  // Tag, length and elements [begin, end).
  void WriteRun(int begin, int end, size_t content, google::protobuf::io::CodedOutputStream* out) const;

 private:
  const google::protobuf::FieldDescriptor* field_;
  const void* data_ = nullptr;
  int size_ = 0;
  size_t tag_bytes_;
};

}  // namespace qarn::chunked_internal

#endif  // QARNMESSAGES_CHUNKED_PACKED_LIST_H_
