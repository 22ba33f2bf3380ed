// qarnmsg encode: text format or JSON back to binary records.
#include "base/tool_error.h"
#include "commands/command.h"
#include "commands/conversion_files.h"
#include "commands/support.h"
#include "engines/codec.h"

namespace qarnmsg {

namespace {

// One CodecOptions serves the whole run: the command line fills it, ConversionFiles hooks its
// progress into it, and the chosen engine reads it.
class EncodeCommand : public Command {
 public:
  CLI::App* Register(CLI::App* app) override {
    CLI::App* command = app->add_subcommand("encode", "text format or JSON to binary record");
    AddTypeAndInput(command, &type_, &input_);
    AddOutput(command, &output_);
    AddFormat(command, &options_.format);
    AddDelimited(command, &delimited_);
    AddSelection(command, &options_.selection);
    AddChunked(command, &chunked_);
    // AddChunkSize stores the default in chunk_bytes, so the value cannot tell whether the user
    // gave one. The option is kept for its count.
    chunk_size_ = AddChunkSize(command, &options_.chunk_bytes);
    command->footer("Examples:\n  qarnmsg decode System system.bin | sed 's/uid: 4711/uid: 1/' | qarnmsg encode System -o changed.bin\n  qarnmsg encode System system.json --json -o system.bin\n  qarnmsg encode Topology mesh.txt --chunked --chunk-size 16M -o mesh.chunks");
    return command;
  }

  int Run() override {
    // Even "--chunk-size 64M", equal to the default, is refused without --chunked.
    if (!chunked_ && chunk_size_->count() > 0) throw UsageError("--chunk-size needs --chunked");
    RequireStreamForSelection(options_.selection, delimited_);
    const google::protobuf::Descriptor* type = LookUp(type_);
    RefuseBinaryToTerminal(output_);
    // Opened after the usage checks, so a wrong command line touches no output. It must come
    // before the engines run, because it changes options_.
    ConversionFiles files("encode", input_, output_, &options_);
    InputFile* input = files.input();
    // A chunked or single record needs its whole text at once, while a delimited input is read as
    // a stream. Finish then commits the output or throws.
    if (chunked_) return files.Finish(EncodeChunked(type, input->ReadAll(), files.out(), options_));
    if (delimited_) return files.Finish(EncodeDelimited(type, input->stream(), files.out(), options_));
    return files.Finish(EncodeRecord(type, input->ReadAll(), files.out(), options_));
  }

 private:
  std::string type_;
  std::string input_ = "-";
  std::string output_ = "-";
  bool delimited_ = false;
  bool chunked_ = false;
  CodecOptions options_;
  CLI::Option* chunk_size_ = nullptr;
};

}  // namespace

std::unique_ptr<Command> MakeEncodeCommand() { return std::make_unique<EncodeCommand>(); }

}  // namespace qarnmsg
