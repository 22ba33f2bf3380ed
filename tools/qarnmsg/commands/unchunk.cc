// qarnmsg unchunk: a chunked record merged into the plain record it makes,
// when that fits the runtime's 2 GiB.
#include "base/limits.h"
#include "base/tool_error.h"
#include "commands/command.h"
#include "commands/support.h"
#include "engines/chunk_merge.h"
#include "io/atomic_output.h"

namespace qarnmsg {

namespace {

// The cheap refusals, a wrong type or a terminal as output, come before the input is opened. The
// output is opened last, after the merge and the size test, so a bad input never gets as far as
// touching it.
class UnchunkCommand : public Command {
 public:
  CLI::App* Register(CLI::App* app) override {
    CLI::App* command = app->add_subcommand("unchunk", "chunked record to plain record, when it fits in 2 GiB");
    AddTypeAndInput(command, &type_, &input_);
    AddOutput(command, &output_);
    command->footer("Examples:\n  qarnmsg unchunk Topology mesh.chunks -o mesh.bin");
    return command;
  }

  int Run() override {
    const google::protobuf::Descriptor* type = LookUp(type_);
    RefuseBinaryToTerminal(output_);
    std::unique_ptr<InputFile> input = InputFile::OpenOrThrow(input_);
    std::unique_ptr<Progress> progress = MakeProgress("unchunk", *input);
    // The object from FirstPass is a temporary that lives until this statement ends, which covers
    // the whole merge but nothing after it.
    MergedChunks merged = MergeChunks(type, input->stream(), {}, [&progress](uint64_t done) { progress->Update(done); },
                                      input->FirstPass().get());
    progress.reset();
    // A file that changed while being read is reported as such, ahead of a merge error it may have
    // caused.
    input->CheckUnchanged();
    if (!merged.error.empty()) throw InvalidInput(input->name() + ": " + merged.error);
    // ByteSizeLong can count past 2 GiB, where serializing would just return false. Without this
    // test, a record that is too large would be reported as a write error below.
    const size_t size = merged.message->ByteSizeLong();
    if (size > kMaxRecordBytes) {
      throw InvalidInput(input->name() + ": the merged record of " + std::to_string(size) +
                         " bytes is beyond the protobuf runtime's 2 GiB limit: keep it chunked");
    }
    std::unique_ptr<AtomicOutput> output = AtomicOutput::Open(output_);
    // Size has been ruled out above, so a false here is put down to the output stream.
    if (!merged.message->SerializeToZeroCopyStream(output->stream())) throw output->WriteError();
    output->Commit();
    return kExitOk;
  }

 private:
  std::string type_;
  std::string input_ = "-";
  std::string output_ = "-";
};

}  // namespace

std::unique_ptr<Command> MakeUnchunkCommand() { return std::make_unique<UnchunkCommand>(); }

}  // namespace qarnmsg
