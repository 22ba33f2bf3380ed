// qarnmsg check: a strict read that says what failed and where.
#include "base/counted.h"
#include "base/limits.h"
#include "base/tool_error.h"
#include "commands/command.h"
#include "commands/support.h"
#include "engines/check.h"
#include "engines/chunk_merge.h"
#include "engines/mixup_hints.h"
#include "engines/no_chunk.h"
#include "engines/type_lookup.h"
#include "qarnmessages/chunked.h"

namespace qarnmsg {

namespace {

void WarnAboutUnknownFields(const CheckResult& result, const InputFile& input, bool in_stream, const std::string& unit) {
  for (const UnknownFieldNote& note : result.unknown_fields) {
    std::string where = input.name() + ": ";
    if (in_stream) where += unit + " " + std::to_string(note.record) + ": ";
    Warn(where + DescribeUnknownField(note));
  }
  if (result.unknown_field_count > result.unknown_fields.size()) {
    Warn(input.name() + ": " +
         Counted(result.unknown_field_count - result.unknown_fields.size(), "more unknown field", "more unknown fields") +
         " not listed");
  }
}

class CheckCommand : public Command {
 public:
  CLI::App* Register(CLI::App* app) override {
    CLI::App* command = app->add_subcommand("check", "strict read: where and why a record fails");
    AddTypeAndInput(command, &type_, &input_);
    AddDelimited(command, &delimited_);
    AddSelection(command, &selection_);
    AddChunked(command, &chunked_);
    command->footer("Examples:\n  qarnmsg check System system.bin\n  qarnmsg check Command stream.bin --delimited --skip 1000 --limit 10\n  qarnmsg check Topology mesh.chunks --chunked");
    return command;
  }

  int Run() override {
    RequireStreamForSelection(selection_, delimited_);
    const google::protobuf::Descriptor* type = LookUp(type_);
    std::unique_ptr<InputFile> input = InputFile::OpenOrThrow(input_);
    std::unique_ptr<Progress> progress = MakeProgress("check", *input);
    const auto update = [&progress](uint64_t done) { progress->Update(done); };
    CheckResult result;
    std::string hint;
    // A chunked record is checked as the stream it is, and merged to learn
    // the size of the record it makes.
    std::unique_ptr<google::protobuf::Message> merged;
    if (chunked_) {
      merged = NewMessage(type);
      qarn::ChunkMerger merger(merged.get());
      if (auto first_pass = input->FirstPass();
          first_pass && merger.ReserveLists(first_pass.get()) == qarn::ChunkMerger::Result::kRefused) {
        throw InvalidInput(input->name() + ": " + DescribeRefusal(merger));
      }
      // A chunk that checks out parses, so the merge can only refuse it.
      result = CheckDelimited(type, input->stream(), update, {}, [&merger](std::string_view chunk) {
        return merger.Merge(chunk) == qarn::ChunkMerger::Result::kRefused ? merger.refusal() : std::string();
      });
      if (result.ok && result.records == 0) {
        throw InvalidInput(input->name() + ": " + kNoChunkError);
      }
    } else if (delimited_) {
      result = CheckDelimited(type, input->stream(), update, selection_);
    } else {
      WalkOptions walk;
      walk.progress = update;
      const std::string_view bytes = input->ReadAll(kMaxRecordBytes);
      result = CheckRecord(type, bytes, walk);
      if (!result.ok) hint = RecordHint(type, bytes);
    }
    progress.reset();
    input->CheckUnchanged();
    const std::string unit = chunked_ ? "chunk" : "record";
    WarnAboutUnknownFields(result, *input, delimited_ || chunked_, unit);
    if (!result.ok) throw InvalidInput(input->name() + ": " + DescribeFailure(result, unit), hint);
    std::string line = input->name() + ": " + type->full_name() + ": ";
    if (delimited_ || chunked_) line += Counted(result.records, unit, unit + "s") + ", ";
    line += Counted(result.bytes, "byte", "bytes") + ", " + Counted(result.messages, "message", "messages");
    if (result.unknown_field_count > 0) {
      line += ", " + Counted(result.unknown_field_count, "unknown field", "unknown fields");
    }
    if (merged) line += ", merged record " + Counted(merged->ByteSizeLong(), "byte", "bytes");
    PrintToStandardOutput(line + "\n");
    return kExitOk;
  }

 private:
  std::string type_;
  std::string input_ = "-";
  bool delimited_ = false;
  bool chunked_ = false;
  RecordSelection selection_;
};

}  // namespace

std::unique_ptr<Command> MakeCheckCommand() { return std::make_unique<CheckCommand>(); }

}  // namespace qarnmsg
