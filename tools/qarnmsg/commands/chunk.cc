// qarnmsg chunk: a plain record to a chunked one, of partial records that
// merge back into it.
#include <google/protobuf/message.h>

#include "command.h"
#include "qarnmessages/chunked.h"
#include "qarnmsg/atomic_output.h"
#include "qarnmsg/check.h"
#include "qarnmsg/limits.h"
#include "qarnmsg/tool_error.h"
#include "support.h"

namespace qarnmsg {

namespace {

class ChunkCommand : public Command {
 public:
  CLI::App* Register(CLI::App* app) override {
    CLI::App* command = app->add_subcommand("chunk", "plain record to chunked record (unchunk reverses it)");
    AddTypeAndInput(command, &type_, &input_);
    AddOutput(command, &output_);
    AddChunkSize(command, &chunk_bytes_);
    command->footer("Examples:\n  qarnmsg chunk Topology mesh.bin --chunk-size 16M -o mesh.chunks");
    return command;
  }

  int Run() override {
    const google::protobuf::Descriptor* type = LookUp(type_);
    std::unique_ptr<InputFile> input = InputFile::OpenOrThrow(input_);
    const std::string_view bytes = input->ReadAll(kMaxRecordBytes);
    std::unique_ptr<google::protobuf::Message> message(
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(type)->New());
    if (!message->ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
      throw InvalidInput(input->name() + ": " + WhyInvalid(type, bytes));
    }
    input->CheckUnchanged();
    std::unique_ptr<AtomicOutput> output = AtomicOutput::Open(output_);
    qarn::ChunkedOptions options;
    options.chunk_bytes = chunk_bytes_;
    const qarn::ChunkedStatus status = qarn::WriteChunked(*message, output->stream(), options);
    if (status.output_failed) throw output->WriteError();
    if (!status.ok()) throw InvalidInput(input->name() + ": cannot be chunked: " + status.error);
    output->Commit();
    return kExitOk;
  }

 private:
  std::string type_;
  std::string input_ = "-";
  std::string output_ = "-";
  uint64_t chunk_bytes_ = 0;
};

}  // namespace

std::unique_ptr<Command> MakeChunkCommand() { return std::make_unique<ChunkCommand>(); }

}  // namespace qarnmsg
