/*
 * Runs a command that turns one input file into one output file, leaving the conversion to the
 * subclass. Read comes first and the output is opened after it, so input that makes Read throw
 * leaves the output untouched. Commit follows only a successful Write.
 */
#include "commands/record_file_command.h"

#include "commands/support.h"
#include "io/atomic_output.h"

namespace qarnmsg {

CLI::App* RecordFileCommand::AddFileCommand(CLI::App* app, const std::string& name, const std::string& description,
                                            const std::string& example) {
  CLI::App* command = app->add_subcommand(name, description);
  AddTypeAndInput(command, &type_, &input_);
  AddOutput(command, &output_);
  command->footer("Examples:\n  " + example);
  return command;
}

int RecordFileCommand::Run() {
  const google::protobuf::Descriptor* type = LookUp(type_);
  RefuseBinaryToTerminal(output_);
  std::unique_ptr<InputFile> input = InputFile::OpenOrThrow(input_);
  Read(type, input.get());
  std::unique_ptr<AtomicOutput> output = AtomicOutput::Open(output_);
  if (!Write(output->stream())) throw output->WriteError();
  output->Commit();
  return kExitOk;
}

}  // namespace qarnmsg
