// qarnmsg encode: text format or JSON back to binary records.
#include "base/tool_error.h"
#include "commands/command.h"
#include "commands/support.h"

namespace qarnmsg {

namespace {

class EncodeCommand : public Command {
 public:
  CLI::App* Register(CLI::App* app) override {
    CLI::App* command = app->add_subcommand("encode", "text format or JSON to binary record");
    AddTypeAndInput(command, &options_.type, &options_.input);
    AddOutput(command, &options_.output);
    AddFormat(command, &options_.format);
    AddDelimited(command, &options_.delimited);
    AddSelection(command, &options_.selection);
    AddChunked(command, &options_.chunked);
    chunk_size_ = AddChunkSize(command, &options_.chunk_bytes);
    command->footer("Examples:\n  qarnmsg decode System system.bin | sed 's/uid: 4711/uid: 1/' | qarnmsg encode System -o changed.bin\n  qarnmsg encode System system.json --json -o system.bin\n  qarnmsg encode Topology mesh.txt --chunked --chunk-size 16M -o mesh.chunks");
    return command;
  }

  int Run() override {
    if (!options_.chunked && chunk_size_->count() > 0) throw UsageError("--chunk-size needs --chunked");
    return RunConversion(options_, false);
  }

 private:
  ConversionOptions options_;
  CLI::Option* chunk_size_ = nullptr;
};

}  // namespace

std::unique_ptr<Command> MakeEncodeCommand() { return std::make_unique<EncodeCommand>(); }

}  // namespace qarnmsg
