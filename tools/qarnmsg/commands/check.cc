// qarnmsg check: a strict read that says what failed and where.
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "base/counted.h"
#include "base/limits.h"
#include "base/tool_error.h"
#include "commands/command.h"
#include "commands/input_options.h"
#include "commands/support.h"
#include "engines/check.h"
#include "engines/chunked_check.h"
#include "engines/mixup_hints.h"
#include "formats/json_line.h"

namespace qarnmsg {

namespace {

// Notes in unknown_fields can be fewer than unknown_field_count, so each listed one gets its own
// warning and the rest share a single closing line. With 25 counted and 20 listed, that line says
// "5 more unknown fields not listed".
void WarnAboutUnknownFields(const CheckResult& result, const InputFile& input, bool in_stream, const std::string& unit) {
  for (const UnknownFieldNote& note : result.unknown_fields) {
    std::string where = input.name() + ": ";
    // A record number means something only in a stream. The unit is "record" or "chunk", so a line
    // can begin "mesh.chunks: chunk 3: ".
    if (in_stream) where += unit + " " + std::to_string(note.record) + ": ";
    Warn(where + DescribeUnknownField(note));
  }
  if (result.unknown_field_count > result.unknown_fields.size()) {
    Warn(input.name() + ": " +
         Counted(result.unknown_field_count - result.unknown_fields.size(), "more unknown field", "more unknown fields") +
         " not listed");
  }
}

// The verdict as one JSON object, the fields of the text line or of the
// error line; unknown fields listed as the warnings list them.
std::string VerdictJson(const CheckResult& result, const InputFile& input, const google::protobuf::Descriptor* type,
                        bool in_stream, const std::string& unit, std::optional<uint64_t> merged_bytes) {
  JsonLine line;
  line.Add("input", input.name()).Add("type", type->full_name()).Add("verdict", result.valid ? "ok" : "invalid");
  // The key follows the unit, "records" or "chunks". Scripts read this name, so a change of the
  // unit word in Run changes the JSON as well.
  if (in_stream) line.Add(unit + "s", result.records);
  line.Add("bytes", result.bytes).Add("messages", result.messages);
  line.Add("unknown_fields", result.unknown_field_count);
  std::string listed = "[";
  for (const UnknownFieldNote& note : result.unknown_fields) {
    JsonLine field;
    if (in_stream) field.Add(unit, note.record);
    field.Add("offset", note.offset).Add("path", note.path).Add("number", uint64_t{note.number});
    field.Add("wire_type", WireTypeName(note.wire_type));
    // A size of 1 means that only the opening bracket is there, so the comma comes before the
    // second and later objects and an empty list stays "[]".
    if (listed.size() > 1) listed += ',';
    listed += field.Object();
  }
  line.AddJson("unknown_fields_listed", listed + "]");
  // A merged size is reported only with a valid verdict, even if the chunked read had set one
  // before it failed.
  if (merged_bytes && result.valid) line.Add("merged_bytes", *merged_bytes);
  if (!result.valid) {
    // A negative failed_record means that there is no number to give, so the key is left out;
    // record 0 is still named.
    if (result.failed_record >= 0) line.Add(unit, result.failed_record);
    line.Add("offset", result.failure.offset).Add("path", result.failure.path).Add("reason", result.failure.reason);
  }
  return line.Line();
}

// A refusal before or outside the walk (no chunk, a list the merge refuses,
// a record too large) has no counts: the verdict names its reason only.
std::string RefusalJson(const ToolError& error, const InputFile& input, const google::protobuf::Descriptor* type) {
  std::string_view reason = error.what();
  const std::string prefix = input.name() + ": ";
  // The input has a key of its own, so a leading name is cut from the reason: "a.bin: too large"
  // becomes "too large". A message shorter than the prefix or without it is kept whole. The view
  // points into the error's own text, so the error must outlive it.
  if (reason.substr(0, prefix.size()) == prefix) reason.remove_prefix(prefix.size());
  return JsonLine()
      .Add("input", input.name())
      .Add("type", type->full_name())
      .Add("verdict", "invalid")
      .Add("reason", reason)
      .Line();
}

// Run settles the options, lets Read pick one of three engines, and turns the common result into a
// text line or a JSON object. An invalid verdict leaves as a thrown ToolError in both forms, so
// kExitOk is returned only for valid input.
class CheckCommand : public Command {
 public:
  CLI::App* Register(CLI::App* app) override {
    CLI::App* command = app->add_subcommand("check", "strict read: where and why a record fails");
    AddInputOptions(command, &options_);
    AddJsonLines(command, &options_.json);
    command->footer("Examples:\n  qarnmsg check System system.bin\n  qarnmsg check System system.bin --json\n  qarnmsg check Command stream.bin --delimited --skip 1000 --limit 10\n  qarnmsg check Topology mesh.chunks --chunked");
    return command;
  }

  int Run() override {
    RequireStreamForSelection(options_.selection, options_.delimited);
    const google::protobuf::Descriptor* type = LookUp(options_.type);
    std::unique_ptr<InputFile> input = InputFile::OpenOrThrow(options_.input);
    std::unique_ptr<Progress> progress = MakeProgress("check", *input);
    // Holds the progress by reference, so nothing may call it after progress.reset() below.
    const auto update = [&progress](uint64_t done) { progress->Update(done); };
    Checked checked;
    try {
      checked = Read(type, input.get(), update);
    } catch (const ToolError& error) {
      // Only invalid input is a verdict on the data, so only that kind becomes a JSON object.
      // Other errors, and all errors in text mode, pass through unchanged. PrintThenThrow does not
      // return, so the throw below serves just those cases.
      if (options_.json && error.kind() == ErrorKind::kInvalidInput) PrintThenThrow(RefusalJson(error, *input, type), error);
      throw;
    }
    progress.reset();
    const CheckResult& result = checked.result;
    const std::optional<uint64_t>& merged_bytes = checked.merged_bytes;
    // Comes before the warnings and the verdict below, because both speak of the bytes just read
    // and would mislead if the file had changed meanwhile.
    input->CheckUnchanged();
    const std::string unit = options_.chunked ? "chunk" : "record";
    const bool in_stream = options_.delimited || options_.chunked;
    WarnAboutUnknownFields(result, *input, in_stream, unit);
    // Built before the verdict is tested, since valid and invalid results both print it.
    const std::string json = options_.json ? VerdictJson(result, *input, type, in_stream, unit, merged_bytes) : "";
    if (!result.valid) {
      const ToolError verdict = InvalidInput(input->name() + ": " + DescribeFailure(result, unit), checked.hint);
      // With --json the object still reaches standard output before the error is thrown, so a
      // script gets the verdict as data and the failure as well.
      if (options_.json) PrintThenThrow(json, verdict);
      throw verdict;
    }
    if (options_.json) PrintToStandardOutput(json);
    std::string line = input->name() + ": " + type->full_name() + ": ";
    if (in_stream) line += Counted(result.records, unit, unit + "s") + ", ";
    line += Counted(result.bytes, "byte", "bytes") + ", " + Counted(result.messages, "message", "messages");
    if (result.unknown_field_count > 0) {
      line += ", " + Counted(result.unknown_field_count, "unknown field", "unknown fields");
    }
    if (merged_bytes) line += ", merged record " + Counted(*merged_bytes, "byte", "bytes");
    // Exactly one form goes to standard output: the JSON above or this line.
    if (!options_.json) PrintToStandardOutput(line + "\n");
    return kExitOk;
  }

 private:
  // What the three ways of reading have in common. merged_bytes is set only by a chunked read, and
  // hint only by a failed read of a single record; elsewhere they stay empty.
  struct Checked {
    CheckResult result;
    std::optional<uint64_t> merged_bytes;
    std::string hint;
  };

  // An invalid record is returned as a result, not thrown; a ToolError from here is a refusal,
  // which Run handles apart.
  Checked Read(const google::protobuf::Descriptor* type, InputFile* input,
               const std::function<void(uint64_t)>& update) const {
    Checked checked;
    if (options_.chunked) {
      ChunkedCheck chunks =
          CheckChunked(type, input->name(), input->stream(), [input] { return input->FirstPass(); }, update,
                       [input](uint64_t begin, uint64_t end) { input->ReleaseRange(begin, end); });
      checked.result = std::move(chunks.result);
      checked.merged_bytes = chunks.merged_bytes;
    } else if (options_.delimited) {
      StreamCheck how;
      how.progress = update;
      // The selection goes to this engine alone. Run has already refused a selection without
      // --delimited, so the other branches cannot silently ignore one.
      how.selection = options_.selection;
      checked.result = CheckDelimited(type, input->stream(), how);
    } else {
      WalkOptions walk;
      // The walk never goes back: a mapped input gives its pages back behind it.
      walk.progress = [&update, input](uint64_t done) {
        update(done);
        input->Release(done);
      };
      const std::string_view bytes = input->ReadAll(kMaxRecordBytes);
      checked.result = CheckRecord(type, bytes, walk);
      // The hint needs the record's bytes again, so it is worked out here while they are at hand,
      // and only after a failure.
      if (!checked.result.valid) checked.hint = RecordHint(type, bytes);
    }
    return checked;
  }

  InputOptions options_;
};

}  // namespace

std::unique_ptr<Command> MakeCheckCommand() { return std::make_unique<CheckCommand>(); }

}  // namespace qarnmsg
