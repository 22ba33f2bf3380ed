// qarnmsg chunk: a plain record to a chunked one, of partial records that
// merge back into it.
#include "base/tool_error.h"
#include "commands/record_file_command.h"
#include "commands/support.h"
#include "engines/chunk_merge.h"
#include "engines/codec.h"

namespace qarnmsg {

namespace {

// Works in two steps that share message_: Read leaves one whole message there and Write cuts it
// up. Write dereferences it, so it must not run before Read has succeeded.
class ChunkCommand : public RecordFileCommand {
 public:
  CLI::App* Register(CLI::App* app) override {
    CLI::App* command = AddFileCommand(app, "chunk", "plain record to chunked record (unchunk reverses it)",
                                       "qarnmsg chunk Topology mesh.bin --chunk-size 16M -o mesh.chunks\n"
                                       "  qarnmsg chunk Topology mesh.chunks --chunked --chunk-size 1M -o small.chunks");
    AddChunkSize(command, &chunk_bytes_);
    command->add_flag("--chunked", chunked_, "the input is chunked too: its chunks cut anew to --chunk-size");
    return command;
  }

 private:
  void Read(const google::protobuf::Descriptor* type, InputFile* input) override {
    name_ = input->name();
    // Chunked input is merged into a whole message first, so the old chunk borders have no
    // influence on the new ones.
    message_ = chunked_ ? std::move(MergeInputChunks(type, input).message)
                        : ReadRecord(type, input, StreamReadings::kChunked);
  }

  // What cannot be cut is refused before anything is written.
  bool Write(google::protobuf::io::ZeroCopyOutputStream* out) override {
    const CodecResult written = WriteChunks(*message_, out, chunk_bytes_);
    // A failed output is told to the caller by false, while a message that cannot be cut throws as
    // invalid input. The output is tested first, so a write error is not blamed on the input.
    if (written.output_failed) return false;
    if (!written.ok) throw InvalidInput(name_ + ": " + written.error);
    return true;
  }

  uint64_t chunk_bytes_ = 0;
  bool chunked_ = false;
  // Kept from Read because Write gets no input to ask for the name its error needs.
  std::string name_;
  std::unique_ptr<google::protobuf::Message> message_;
};

}  // namespace

std::unique_ptr<Command> MakeChunkCommand() { return std::make_unique<ChunkCommand>(); }

}  // namespace qarnmsg
