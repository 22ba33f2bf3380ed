// qarnmsg diff: field-by-field differences of two records.
#include <google/protobuf/message.h>

#include "command.h"
#include "qarnmsg/check.h"
#include "qarnmsg/diff.h"
#include "qarnmsg/limits.h"
#include "qarnmsg/tool_error.h"
#include "support.h"

namespace qarnmsg {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::Message;

std::unique_ptr<Message> ReadMessage(const Descriptor* type, const std::string& path) {
  std::unique_ptr<InputFile> input = InputFile::OpenOrThrow(path);
  const std::string_view bytes = input->ReadAll(kMaxRecordBytes);
  std::unique_ptr<Message> message(google::protobuf::MessageFactory::generated_factory()->GetPrototype(type)->New());
  const bool parsed = message->ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
  input->CheckUnchanged();
  if (!parsed) {
    const CheckResult check = CheckRecord(type, bytes);
    throw InvalidInput(input->name() + ": not a valid " + type->full_name() + ": " +
                       (check.ok ? "the protobuf runtime rejects it" : DescribeFailure(check)));
  }
  return message;
}

class DiffCommand : public Command {
 public:
  CLI::App* Register(CLI::App* app) override {
    CLI::App* command = app->add_subcommand("diff", "field-by-field differences of two records");
    command->add_option("TYPE", type_, "message type")->required();
    command->add_option("A", a_, "first record")->required();
    command->add_option("B", b_, "second record")->required();
    return command;
  }

  int Run() override {
    const Descriptor* type = LookUp(type_);
    if (a_ == "-" && b_ == "-") throw UsageError("diff: only one of A and B can be standard input");
    std::unique_ptr<Message> a;
    std::unique_ptr<Message> b;
    try {
      a = ReadMessage(type, a_);
      b = ReadMessage(type, b_);
    } catch (const ToolError& error) {
      // As diff(1) and cmp(1): 1 only says that the inputs differ.
      throw IoError(error.what());
    }
    const DiffResult diff = DiffRecords(*a, *b);
    PrintToStandardOutput(diff.report);
    return diff.equal ? kExitOk : kExitInvalid;
  }

 private:
  std::string type_;
  std::string a_;
  std::string b_;
};

}  // namespace

std::unique_ptr<Command> MakeDiffCommand() { return std::make_unique<DiffCommand>(); }

}  // namespace qarnmsg
