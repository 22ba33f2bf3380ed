/*
 * Collects the messages of a tree through reflection and builds the messages that the tests work
 * on. MessagesOffArena filters the list from MessagesInTree, so both see the same set of messages.
 * What they return points into the tree or names its types; ownership lies with MessagePlacer
 * alone.
 */
#include "message_tree.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "message_types.h"

namespace qarn::contract {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

namespace {

void Collect(const Message& message, std::vector<const Message*>* out) {
  out->push_back(&message);
  const google::protobuf::Reflection* reflection = message.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  // ListFields reports only fields that are present, so absent sub-messages are not visited and
  // their shared default instances do not enter the list.
  reflection->ListFields(message, &fields);
  for (const FieldDescriptor* field : fields) {
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (field->is_repeated()) {
      for (int i = 0; i < reflection->FieldSize(message, field); ++i) {
        Collect(reflection->GetRepeatedMessage(message, field, i), out);
      }
    } else {
      Collect(reflection->GetMessage(message, field), out);
    }
  }
}

}  // namespace

std::vector<const Message*> MessagesInTree(const Message& root) {
  std::vector<const Message*> out;
  Collect(root, &out);
  return out;
}

std::vector<std::string> MessagesOffArena(const Message& root,
                                          const google::protobuf::Arena* arena) {
  std::vector<std::string> off;
  for (const Message* message : MessagesInTree(root)) {
    if (message->GetArena() != arena) off.push_back(message->GetDescriptor()->full_name());
  }
  return off;
}

Message* MessagePlacer::Make(const google::protobuf::Descriptor* type, const std::string& text,
                             bool on_arena) {
  // A null arena makes New allocate on the heap, and the caller then owns the result. An arena
  // message must not go into `heap_`, since the arena destroys it.
  Message* message = Prototype(type).New(on_arena ? &arena_ : nullptr);
  if (!on_arena) heap_.emplace_back(message);
  // This check does not stop the test: after a failed parse the message is still returned.
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, message))
      << type->full_name() << ": " << text;
  return message;
}

}  // namespace qarn::contract
