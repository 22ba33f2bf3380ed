// qarnmsg chunk: a plain record to a chunked one, of partial records that
// merge back into it.
#include "base/tool_error.h"
#include "commands/command.h"
#include "commands/support.h"
#include "engines/chunk_merge.h"
#include "engines/codec.h"
#include "io/atomic_output.h"

namespace qarnmsg {

namespace {

class ChunkCommand : public Command {
 public:
  CLI::App* Register(CLI::App* app) override {
    CLI::App* command = app->add_subcommand("chunk", "plain record to chunked record (unchunk reverses it)");
    AddTypeAndInput(command, &type_, &input_);
    AddOutput(command, &output_);
    AddChunkSize(command, &chunk_bytes_);
    command->add_flag("--chunked", chunked_, "the input is chunked too: its chunks cut anew to --chunk-size");
    command->footer(
        "Examples:\n  qarnmsg chunk Topology mesh.bin --chunk-size 16M -o mesh.chunks\n"
        "  qarnmsg chunk Topology mesh.chunks --chunked --chunk-size 1M -o small.chunks");
    return command;
  }

  int Run() override {
    const google::protobuf::Descriptor* type = LookUp(type_);
    RefuseBinaryToTerminal(output_);
    std::unique_ptr<InputFile> input = InputFile::OpenOrThrow(input_);
    const std::unique_ptr<google::protobuf::Message> message = chunked_ ? ReadChunked(type, input.get()) : ReadRecord(type, input.get(), StreamReadings::kChunked);
    std::unique_ptr<AtomicOutput> output = AtomicOutput::Open(output_);
    const CodecResult written = WriteChunks(*message, output->stream(), chunk_bytes_);
    if (written.output_failed) throw output->WriteError();
    if (!written.ok) throw InvalidInput(input->name() + ": " + written.error);
    output->Commit();
    return kExitOk;
  }

 private:
  std::string type_;
  std::string input_ = "-";
  std::string output_ = "-";
  uint64_t chunk_bytes_ = 0;
  bool chunked_ = false;

  static std::unique_ptr<google::protobuf::Message> ReadChunked(const google::protobuf::Descriptor* type,
                                                                InputFile* input) {
    MergedChunks merged = MergeChunks(type, input->stream(), {}, {}, input->FirstPass().get());
    input->CheckUnchanged();
    if (!merged.error.empty()) throw InvalidInput(input->name() + ": " + merged.error);
    return std::move(merged.message);
  }
};

}  // namespace

std::unique_ptr<Command> MakeChunkCommand() { return std::make_unique<ChunkCommand>(); }

}  // namespace qarnmsg
