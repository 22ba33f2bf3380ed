// qarnmsg count: the records of a stream, from their framing alone.
#include "base/counted.h"
#include "base/tool_error.h"
#include "commands/command.h"
#include "commands/support.h"
#include "formats/json_line.h"
#include "wire/delimited.h"

namespace qarnmsg {

namespace {

// Takes no TYPE because the records are not parsed: a record with damaged content still counts as
// long as its length prefix fits the stream.
class CountCommand : public Command {
 public:
  CLI::App* Register(CLI::App* app) override {
    CLI::App* command =
        app->add_subcommand("count", "records of a delimited stream, from their length prefixes only");
    command->add_option("IN", input_, "input file; - or absent for standard input");
    AddJsonLines(command, &json_);
    command->footer("Examples:\n  qarnmsg count stream.bin\n  qarnmsg count stream.bin --json");
    return command;
  }

  int Run() override {
    std::unique_ptr<InputFile> input = InputFile::OpenOrThrow(input_);
    std::unique_ptr<Progress> progress = MakeProgress("count", *input);
    DelimitedReader reader(input->stream());
    // Next needs somewhere to put the record, but nothing here reads it; only the status and the
    // reader's counters matter.
    std::string_view record;
    DelimitedReader::Status status;
    while ((status = reader.Next(&record)) == DelimitedReader::Status::kRecord) progress->Update(reader.position());
    progress.reset();
    // Looked at before the fault below, so a file that was cut short during the read is reported
    // as changed and not as badly framed.
    input->CheckUnchanged();
    // The loop ends on a fault as well as at the end of the stream, and index() serves both: after
    // a fault it names the record that failed, at the end it is the number of records. This test
    // must therefore come before the count is printed.
    if (status == DelimitedReader::Status::kError) {
      throw InvalidInput(input->name() + ": record " + std::to_string(reader.index()) + ": offset " +
                         std::to_string(reader.fault_offset()) + ": " + reader.error());
    }
    if (json_) {
      PrintToStandardOutput(
          JsonLine().Add("input", input->name()).Add("records", reader.index()).Add("bytes", reader.position()).Line());
      return kExitOk;
    }
    PrintToStandardOutput(input->name() + ": " + Counted(reader.index(), "record", "records") + ", " +
                          Counted(reader.position(), "byte", "bytes") + "\n");

    return kExitOk;
  }

 private:
  std::string input_ = "-";
  bool json_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeCountCommand() { return std::make_unique<CountCommand>(); }

}  // namespace qarnmsg
