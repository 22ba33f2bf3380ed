// qarnmsg identify: which of the library's types read a record, best first.
#include "base/limits.h"
#include "base/tool_error.h"
#include "commands/command.h"
#include "commands/support.h"
#include "engines/identify.h"

namespace qarnmsg {

namespace {

class IdentifyCommand : public Command {
 public:
  CLI::App* Register(CLI::App* app) override {
    CLI::App* command = app->add_subcommand("identify", "which types read the record cleanly, best first");
    command->add_option("IN", input_, "input file; - or absent for standard input");
    AddDelimited(command, &delimited_);
    command->add_option("--records", records_, "with --delimited: how many first records to read")
        ->default_val(records_)
        ->check(WholeNumber(1));
    command->footer("Examples:\n  qarnmsg identify unknown.bin\n  qarnmsg identify stream.bin --delimited");
    return command;
  }

  // Exit 0 when some type reads the input cleanly, 1 when none does.
  int Run() override {
    std::unique_ptr<InputFile> input = InputFile::OpenOrThrow(input_);
    std::vector<TypeReading> readings;
    std::string header;
    if (delimited_) {
      StreamIdentity identity = IdentifyDelimited(input->stream(), records_);
      if (identity.records == 0 && !identity.error.empty()) {
        throw InvalidInput(input->name() + ": " + identity.error);
      }
      if (!identity.error.empty()) Warn(input->name() + ": " + identity.error + "; read the records before it");
      readings = std::move(identity.readings);
      header = input->name() + ": " + std::to_string(identity.records) + " records\n";
    } else {
      readings = IdentifyRecord(input->ReadAll(kMaxRecordBytes));
    }
    input->CheckUnchanged();
    std::string text = header;
    for (const TypeReading& reading : readings) {
      text += reading.type->full_name() + ": " + DescribeReading(reading) + "\n";
    }
    PrintToStandardOutput(text);
    const bool any = !readings.empty() && readings.front().check.valid;
    if (!any) throw InvalidInput(input->name() + ": no type reads it cleanly");
    return kExitOk;
  }

 private:
  std::string input_ = "-";
  bool delimited_ = false;
  uint64_t records_ = 10;
};

}  // namespace

std::unique_ptr<Command> MakeIdentifyCommand() { return std::make_unique<IdentifyCommand>(); }

}  // namespace qarnmsg
