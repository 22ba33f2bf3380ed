// qarnmsg stats: wire bytes per field path, largest first.
#include "base/limits.h"
#include "base/tool_error.h"
#include "commands/command.h"
#include "commands/support.h"
#include "engines/check.h"
#include "engines/field_path.h"
#include "engines/no_chunk.h"
#include "engines/stats.h"

namespace qarnmsg {

namespace {

// Run feeds one StatsCollector in one of two ways: record by record through WalkStream, or with a
// single Add over the whole input. Printing is the last step, so a failed walk leaves no partial
// table on standard output.
class StatsCommand : public Command {
 public:
  CLI::App* Register(CLI::App* app) override {
    CLI::App* command = app->add_subcommand("stats", "wire bytes per field path, largest first");
    AddTypeAndInput(command, &type_, &input_);
    AddDelimited(command, &delimited_);
    AddSelection(command, &selection_);
    AddChunked(command, &chunked_);
    command->add_option("--field", field_, "only this field path and what lies below it, every element of a list: models.sub_models or models[*].sub_models");
    AddJsonLines(command, &json_);
    command->footer("Examples:\n  qarnmsg stats Topology mesh.bin\n  qarnmsg stats Command stream.bin --delimited\n  qarnmsg stats System system.bin --field models.sub_models\n  qarnmsg stats System system.bin --json");
    return command;
  }

  int Run() override {
    RequireStreamForSelection(selection_, delimited_);
    const google::protobuf::Descriptor* type = LookUp(type_);
    // Worked out before the input is opened. Without --field it stays empty, and both formatters
    // get it as it is.
    const std::string only = field_.empty() ? std::string() : FieldPath(type, field_).RowPath("stats");
    std::unique_ptr<InputFile> input = InputFile::OpenOrThrow(input_);
    std::unique_ptr<Progress> progress = MakeProgress("stats", *input);
    StatsCollector stats(type);
    const auto update = [&progress](uint64_t done) { progress->Update(done); };
    // The plain branch fills in only `failure`, so `records` has a meaning only after WalkStream.
    CheckResult failed;
    // A chunked record is walked as the stream it is: its first row counts chunks.
    if (delimited_ || chunked_) {
      failed = WalkStream(
          input->stream(), selection_,
          [&stats](std::string_view record, uint64_t offset) {
            WalkOptions walk;
            // Faults are then reported at their place in the stream, not in the single record.
            walk.base_offset = offset;
            return stats.Add(record, walk);
          },
          update);
    } else {
      WalkOptions walk;
      // The walk never goes back: a mapped input gives its pages back behind it.
      walk.progress = [&update, &input](uint64_t done) {
        update(done);
        input->Release(done);
      };
      failed.failure = stats.Add(input->ReadAll(kMaxRecordBytes), walk);
    }
    // `update` refers to this pointer, so nothing may call it from here on.
    progress.reset();
    // Comes before the fault is looked at: a file altered during the walk should not be reported
    // as an invalid record.
    input->CheckUnchanged();
    if (failed.failure.fault != Fault::kNone) {
      throw InvalidInput(input->name() + ": " + DescribeFailure(failed, chunked_ ? "chunk" : "record"));
    }
    // An input without chunks walks to its end without a fault, so it needs its own test. An empty
    // --delimited stream passes and gives empty stats.
    if (chunked_ && failed.records == 0) throw InvalidInput(input->name() + ": " + kNoChunkError);
    PrintToStandardOutput(json_ ? FormatStatsJson(stats, only) : FormatStats(stats, only));
    return kExitOk;
  }

 private:
  std::string type_;
  std::string input_ = "-";
  std::string field_;
  bool delimited_ = false;
  bool chunked_ = false;
  bool json_ = false;
  RecordSelection selection_;
};

}  // namespace

std::unique_ptr<Command> MakeStatsCommand() { return std::make_unique<StatsCommand>(); }

}  // namespace qarnmsg
