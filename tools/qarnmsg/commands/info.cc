// qarnmsg info: what a record or stream holds, from the wire alone.
#include "base/limits.h"
#include "base/tool_error.h"
#include "commands/command.h"
#include "commands/support.h"
#include "engines/check.h"
#include "engines/field_path.h"
#include "engines/info.h"
#include "engines/no_chunk.h"

namespace qarnmsg {

namespace {

class InfoCommand : public Command {
 public:
  CLI::App* Register(CLI::App* app) override {
    CLI::App* command =
        app->add_subcommand("info", "records, their sizes and the largest lists, with their extremes and NaNs");
    AddTypeAndInput(command, &type_, &input_);
    AddDelimited(command, &delimited_);
    AddSelection(command, &selection_);
    AddChunked(command, &chunked_);
    command->add_option("--field", field_, "only the lists at this path, every element of a list: values, data[*].values");
    AddJsonLines(command, &json_);
    command->footer(
        "Examples:\n  qarnmsg info System system.bin\n  qarnmsg info Command stream.bin --delimited --json\n"
        "  qarnmsg info Topology mesh.chunks --chunked --field cells.element_indices");
    return command;
  }

  int Run() override {
    RequireStreamForSelection(selection_, delimited_);
    const google::protobuf::Descriptor* type = LookUp(type_);
    // Stays empty without --field; otherwise it carries the path to the collector as its filter.
    std::string only;
    if (!field_.empty()) {
      const FieldPath path(type, field_);
      // The path must end in a repeated field: naming a single value is a usage error, raised
      // before the input is opened.
      if (!path.field()->is_repeated()) throw UsageError("--field: " + path.field()->name() + " is no list");
      only = path.RowPath("info");
    }
    // --chunked is tested first and decides if both flags are set.
    const InfoReading reading =
        chunked_ ? InfoReading::kChunked : delimited_ ? InfoReading::kDelimited : InfoReading::kRecord;
    std::unique_ptr<InputFile> input = InputFile::OpenOrThrow(input_);
    std::unique_ptr<Progress> progress = MakeProgress("info", *input);
    InfoCollector info(type, reading, only);
    // Captures progress by reference, so it must not be called once progress has been reset below.
    const auto update = [&progress](uint64_t done) { progress->Update(done); };
    // Both branches leave their outcome here, with Fault::kNone standing for success, so one check
    // below serves them all.
    CheckResult failed;
    if (reading == InfoReading::kRecord) {
      WalkOptions walk;
      walk.progress = update;
      // A single record sets only the failure; the count in failed.records matters for chunked
      // input alone.
      failed.failure = info.Add(input->ReadAll(kMaxRecordBytes), walk);
    } else {
      // The collector is fed one record at a time and adds up over the stream. Each walk gets the
      // record's offset as its base, so that positions refer to the stream and not to the record.
      failed = WalkStream(
          input->stream(), selection_,
          [&info](std::string_view record, uint64_t offset) {
            WalkOptions walk;
            walk.base_offset = offset;
            return info.Add(record, walk);
          },
          update);
    }
    // Ends the progress display before an error or the report is printed.
    progress.reset();
    input->CheckUnchanged();
    if (failed.failure.fault != Fault::kNone) {
      throw InvalidInput(input->name() + ": " + DescribeFailure(failed, chunked_ ? "chunk" : "record"));
    }
    // Input without a single chunk walks without a fault, so it needs this check of its own;
    // otherwise it would yield an empty report.
    if (chunked_ && failed.records == 0) throw InvalidInput(input->name() + ": " + kNoChunkError);
    PrintToStandardOutput(json_ ? FormatInfoJson(info, input->name(), type, reading)
                                : FormatInfo(info, input->name(), type, reading));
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

std::unique_ptr<Command> MakeInfoCommand() { return std::make_unique<InfoCommand>(); }

}  // namespace qarnmsg
