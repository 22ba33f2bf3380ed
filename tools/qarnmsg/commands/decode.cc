// qarnmsg decode: binary records to text format or JSON, or with --raw to
// field numbers and wire types without a schema.
#include <unistd.h>

#include "base/counted.h"
#include "base/limits.h"
#include "base/tool_error.h"
#include "commands/command.h"
#include "commands/conversion_files.h"
#include "commands/support.h"
#include "engines/codec.h"
#include "engines/field_output.h"
#include "engines/raw_decode.h"

namespace qarnmsg {

namespace {

// One set of options serves two paths: RunDecode, which needs a message type, and RunRaw, which
// has none. Run sorts out the positionals before either opens a file.
class DecodeCommand : public Command {
 public:
  CLI::App* Register(CLI::App* app) override {
    CLI::App* command = app->add_subcommand("decode", "binary record to text format or JSON");
    // TYPE is required without --raw only, which Run checks: with --raw a
    // lone positional is the input.
    command->add_option("TYPE", type_, "message type: System or Messages.System (none with --raw)");
    // The option itself is kept because input_path_ alone cannot tell an absent IN from a given
    // "-".
    input_ = command->add_option("IN", input_path_, "input file; - or absent for standard input");
    AddOutput(command, &output_);
    AddFormat(command, &options_.format);
    AddDelimited(command, &delimited_);
    AddChunked(command, &chunked_);
    command->add_flag("--strict", options_.strict,
                      "fail where text or JSON would lose something (unknown fields, NaN sign or payload)");
    AddSelection(command, &options_.selection);
    // JSON writes UTF-8 as it is, and a stream's records are one line each.
    command->add_flag("--utf8", options_.utf8,
                      "text: strings keep their UTF-8 instead of octal escapes (the default on a terminal)")
        ->excludes("--json");
    command->add_flag("--compact", options_.compact, "a whole record on one line (JSON or text)")
        ->excludes("--delimited");
    // A vector option would by default go on taking the arguments after it, positionals included;
    // expected(1) limits each --field to one value. TakeAll then gathers the repeats, so --field a
    // --field b gives two paths.
    command->add_option("--field", options_.fields,
                        "only this field path, as check prints paths: models[0].name, models[*].dofs, "
                        "cells.element_indices; repeat it for several")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    command->add_flag("--values", options_.values,
                      "with --field: the values alone, one a line (bytes fields raw: -o or a pipe)")
        ->needs("--field");
    // Rules out the options that need a schema, and --values with them, since that needs --field.
    // CLI11 looks these names up when excludes is called, so they must be registered before this
    // flag.
    command->add_flag("--raw", raw_, "no schema: field numbers, byte offsets and wire types; with --delimited, of each record")
        ->excludes("--json")
        ->excludes("--text")
        ->excludes("--chunked")
        ->excludes("--strict")
        ->excludes("--utf8")
        ->excludes("--compact")
        ->excludes("--field");
    command->footer("Examples:\n  qarnmsg decode System system.bin\n  qarnmsg decode System system.bin --json -o system.json\n  qarnmsg decode Command stream.bin --delimited --record 7\n  qarnmsg decode --raw unknown.bin\n  qarnmsg decode Topology mesh.chunks --chunked --field cells.element_indices\n  qarnmsg decode System system.bin --field 'models[*].name' --values");
    return command;
  }

  int Run() override {
    if (!raw_) {
      if (type_.empty()) throw UsageError("TYPE is required (see qarnmsg decode --help)");
      return RunDecode();
    }
    // Positionals are filled in order, so in "decode --raw unknown.bin" the file name lands in
    // type_ and IN stays empty. A second positional would be a TYPE too many. The name is then
    // moved to input_path_, which remains "-" when none was given.
    if (input_->count() > 0) throw UsageError("decode --raw takes no TYPE: qarnmsg decode --raw [IN]");
    if (!type_.empty()) input_path_ = type_;
    return RunRaw();
  }

 private:
  // The type, the field paths and the terminal are all looked at before ConversionFiles opens
  // anything, so a mistake in the arguments leaves the output untouched.
  int RunDecode() {
    RequireStreamForSelection(options_.selection, delimited_);
    const google::protobuf::Descriptor* type = LookUp(type_);
    // These resolved paths serve only the test for bytes fields below; the decoder gets the
    // options with the paths as text.
    const std::vector<FieldPath> paths = ResolveFieldPaths(type, options_.fields);
    // People read a terminal; files keep the escapes that any reader takes.
    const bool terminal = (output_.empty() || output_ == "-") && ::isatty(STDOUT_FILENO);
    if (terminal) options_.utf8 = true;
    if (terminal && options_.values && SelectsBytes(paths)) {
      throw UsageError("--values writes a bytes field raw, not to a terminal: give -o FILE or a pipe");
    }
    // Puts its progress and release callbacks into options_, so it has to be built before options_
    // is passed to a decoder, and it stays alive through Finish.
    ConversionFiles files("decode", input_path_, output_, &options_);
    InputFile* input = files.input();
    // A chunked or delimited input is read as a stream; only a single record is read whole, up to
    // kMaxRecordBytes.
    if (chunked_) {
      return files.Finish(DecodeChunked(type, input->stream(), files.out(), options_, [input] { return input->FirstPass(); }));
    }
    if (delimited_) return files.Finish(DecodeDelimited(type, input->stream(), files.out(), options_));
    return files.Finish(DecodeRecord(type, input->ReadAll(kMaxRecordBytes), files.out(), options_));
  }

  // No type is looked up. ConversionFiles still takes options_ for its callbacks, but the raw
  // decoders receive only the output and, for a stream, the selection.
  int RunRaw() {
    RequireStreamForSelection(options_.selection, delimited_);
    ConversionFiles files("decode", input_path_, output_, &options_);
    if (delimited_) return files.Finish(RawDecodeDelimited(files.input()->stream(), files.out(), options_.selection));
    return files.Finish(RawDecode(files.input()->ReadAll(kMaxRecordBytes), files.out()));
  }

  std::string type_;
  std::string input_path_ = "-";
  std::string output_ = "-";
  bool delimited_ = false;
  bool chunked_ = false;
  CodecOptions options_;
  // Set by Register and dereferenced by Run with --raw, so Register must come first.
  CLI::Option* input_ = nullptr;
  bool raw_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeDecodeCommand() { return std::make_unique<DecodeCommand>(); }

}  // namespace qarnmsg
