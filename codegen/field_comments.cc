/*
 * Builds a // block from the schema comments of a message's fields, in declaration order.
 */
#include "field_comments.h"

#include <sstream>

namespace qarn::codegen {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::SourceLocation;

namespace {

std::string CommentOf(const FieldDescriptor* field) {
  SourceLocation location;
  if (!field->GetSourceLocation(&location)) return "";
  // A leading comment wins; the two are not joined.
  return location.leading_comments.empty() ? location.trailing_comments : location.leading_comments;
}

}  // namespace

std::string FieldCommentBlock(const Descriptor* message) {
  std::string block;
  for (int i = 0; i < message->field_count(); ++i) {
    const FieldDescriptor* field = message->field(i);
    std::istringstream lines(CommentOf(field));
    std::string line;
    std::string prefix = "//   " + field->name() + " = " + std::to_string(field->number()) + ":";
    while (std::getline(lines, line)) {
      if (line.empty() || line == " ") continue;
      // Each line gets its own //, or schema text would end up as code. For uid = 1, the first
      // line starts with "//   uid = 1:" and later ones are only indented.
      block += prefix + (line[0] == ' ' ? line : " " + line) + "\n";
      prefix = "//    ";
    }
  }
  if (block.empty()) return block;
  return "// Fields, as the schema documents them:\n" + block;
}

}  // namespace qarn::codegen
