// qarnmsg schema: the registered schema in .proto syntax or as Markdown.
#include "command.h"
#include "qarnmsg/schema.h"
#include "qarnmsg/type_lookup.h"
#include "support.h"

namespace qarnmsg {

namespace {

class SchemaCommand : public Command {
 public:
  CLI::App* Register(CLI::App* app) override {
    CLI::App* command = app->add_subcommand("schema", "registered schema in .proto syntax");
    command->add_option("NAME", name_, "message type or schema file (all files when absent)");
    command->add_flag("--markdown", markdown_, "reference table per message");
    return command;
  }

  int Run() override {
    std::string text;
    if (name_.empty()) {
      for (const google::protobuf::FileDescriptor* file : LibraryFiles()) {
        text += (markdown_ ? SchemaMarkdown(file) : "// " + file->name() + "\n" + file->DebugString()) + "\n";
      }
    } else if (const google::protobuf::FileDescriptor* file = FindLibraryFile(name_)) {
      text = markdown_ ? SchemaMarkdown(file) : file->DebugString();
    } else {
      const google::protobuf::Descriptor* type = LookUp(name_);
      text = markdown_ ? SchemaMarkdown(type) : type->DebugString();
    }
    PrintToStandardOutput(text);
    return kExitOk;
  }

 private:
  std::string name_;
  bool markdown_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeSchemaCommand() { return std::make_unique<SchemaCommand>(); }

}  // namespace qarnmsg
