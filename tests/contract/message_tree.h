// Walks a message tree through reflection.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/arena.h>
#include <google/protobuf/message.h>

namespace qarn::contract {

// The root and every present sub-message below it, depth first.
std::vector<const google::protobuf::Message*> MessagesInTree(const google::protobuf::Message& root);

// The full names of the tree's messages whose arena is not `arena`.
std::vector<std::string> MessagesOffArena(const google::protobuf::Message& root,
                                          const google::protobuf::Arena* arena);

// Makes messages from their text format, on its arena or on the heap, and
// owns them; fails the calling test on a text that does not parse.
class MessagePlacer {
 public:
  google::protobuf::Message* Make(const google::protobuf::Descriptor* type,
                                  const std::string& text, bool on_arena);
  google::protobuf::Arena* arena() { return &arena_; }

 private:
  google::protobuf::Arena arena_;
  std::vector<std::unique_ptr<google::protobuf::Message>> heap_;
};

}  // namespace qarn::contract
