// qarnmsg decode: binary records to text format or JSON.
#include "command.h"
#include "support.h"

namespace qarnmsg {

namespace {

class DecodeCommand : public Command {
 public:
  CLI::App* Register(CLI::App* app) override {
    CLI::App* command = app->add_subcommand("decode", "binary record to text format or JSON");
    AddTypeAndInput(command, &options_.type, &options_.input);
    AddOutput(command, &options_.output);
    AddFormat(command, &options_.format);
    AddDelimited(command, &options_.delimited);
    command->add_flag("--strict", options_.strict,
                      "fail where text or JSON would lose something (unknown fields, NaN sign or payload)");
    return command;
  }

  int Run() override { return RunConversion(options_, true); }

 private:
  ConversionOptions options_;
};

}  // namespace

std::unique_ptr<Command> MakeDecodeCommand() { return std::make_unique<DecodeCommand>(); }

}  // namespace qarnmsg
