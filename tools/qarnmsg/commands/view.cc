// qarnmsg view: a record as one self-contained HTML page: its fields as a
// tree beside its bytes, where the bytes go, and a plot of each list.
#include <google/protobuf/message.h>

#include "base/counted.h"
#include "base/limits.h"
#include "base/tool_error.h"
#include "commands/command.h"
#include "commands/input_options.h"
#include "commands/support.h"
#include "engines/check.h"
#include "engines/chunk_merge.h"
#include "engines/record_view.h"
#include "engines/stats.h"
#include "engines/view_page.h"
#include "io/atomic_output.h"
#include "io/stream_writer.h"

namespace qarnmsg {

namespace {

// Run sends a whole input, one record of a stream or a merge of chunks to ViewRecord, which does
// the checking and the page writing for all three. The results are members because the page input
// borrows pointers to them.
class ViewCommand : public Command {
 public:
  CLI::App* Register(CLI::App* app) override {
    CLI::App* command = app->add_subcommand("view", "record as a self-contained HTML page: tree, bytes, map, plots");
    AddOutput(command, &output_);
    AddInputOptions(command, &options_);
    // The transform rewrites the argument before it is read as a number, so "64M" reaches
    // embed_bytes as 67108864.
    command
        ->add_option("--embed-limit", limits_.embed_bytes,
                     "records up to this size carry all their bytes (default 64M); K, M and G count 1024s")
        ->transform(SizeSuffixes())
        ->type_name("BYTES");
    command->footer("Examples:\n  qarnmsg view System system.bin -o system.html\n  qarnmsg view Command stream.bin --delimited --record 7 -o command.html\n  qarnmsg view Topology mesh.chunks --chunked -o mesh.html");
    return command;
  }

  int Run() override {
    const RecordSelection& selection = options_.selection;
    RequireStreamForSelection(selection, options_.delimited);
    // ViewStreamRecord dereferences `record` and writes a page for each record it is handed, so
    // the index must be present and the selection must hold exactly one record.
    if (options_.delimited && (!selection.record || selection.skip != 0 || selection.count() != 1)) {
      throw UsageError("view shows one record: with --delimited give --record N, without --skip or --limit");
    }
    if (!ViewerBundled()) {
      throw UsageError("this qarnmsg was built without the page of view: building it needs Node.js and "
                       "npm ci in tools/qarnmsg/view");
    }
    type_descriptor_ = LookUp(options_.type);
    std::unique_ptr<InputFile> input = InputFile::OpenOrThrow(options_.input);
    // Opened after LookUp and OpenOrThrow, so that a wrong type name or an input that does not
    // open throws before the output is touched. Commit is reached only when the view methods
    // return without throwing.
    std::unique_ptr<AtomicOutput> output = AtomicOutput::Open(output_);
    if (options_.chunked) {
      ViewChunked(input.get(), output.get());
    } else if (options_.delimited) {
      ViewStreamRecord(input.get(), output.get());
    } else {
      const std::string_view record = input->ReadAll(kMaxRecordBytes);
      ViewRecord(record, 0, -1, {}, input.get(), output.get());
    }
    output->Commit();
    return kExitOk;
  }

 private:
  void ViewStreamRecord(InputFile* input, AtomicOutput* output) {
    const RecordSelection& selection = options_.selection;
    // An invalid record throws out of ViewRecord and through WalkStream, so the callback has no
    // fault to return; what `framing` reports comes from reading the stream itself.
    const CheckResult framing = WalkStream(input->stream(), selection, [&](std::string_view record, uint64_t offset) {
      ViewRecord(record, offset, static_cast<int64_t>(*selection.record),
                 "record " + std::to_string(*selection.record) + " of the stream; offsets are the stream's",
                 input, output);
      return WalkFailure();
    });
    if (!framing.valid) throw InvalidInput(input->name() + ": " + DescribeFailure(framing));
  }

  void ViewChunked(InputFile* input, AtomicOutput* output) {
    MergedChunks merged = MergeInputChunks(type_descriptor_, input);
    const size_t size = merged.message->ByteSizeLong();
    // Measured before serializing, since the runtime cannot serialize a message past 2 GiB, and so
    // that the error can give the size.
    if (size > kMaxRecordBytes) {
      throw InvalidInput(input->name() + ": the merged record of " + std::to_string(size) +
                         " bytes is beyond the protobuf runtime's 2 GiB limit: view one chunk with --delimited");
    }
    const std::string record = merged.message->SerializeAsString();
    // From here on the bytes are enough; freeing the message keeps the record from being held
    // twice while the view is built.
    merged.message.reset();
    ViewRecord(record, 0, -1,
               "merged from " + Counted(merged.chunks, "chunk", "chunks") + "; offsets are those of the merged record",
               input, output);
  }

  // Checks the record as check does, then gathers the stats and the view
  // and writes the page.
  void ViewRecord(std::string_view record, uint64_t base_offset, int64_t index, std::string note, InputFile* input,
                  AtomicOutput* output) {
    std::unique_ptr<Progress> progress = MakeProgress("view", *input);
    // Only for a whole input do offsets in `record` equal offsets in the input. A stream's record
    // starts behind its length prefix and a merged record is a string of its own, so releasing
    // `done` bytes would name the wrong part of the input.
    const bool whole_input = !options_.delimited && !options_.chunked;
    // Each pass reads the record from its start: pages of a mapped input
    // go back to the kernel behind it.
    const auto release = [&](uint64_t done) {
      progress->Update(done);
      if (whole_input) input->Release(done);
    };
    WalkOptions walk;
    walk.base_offset = base_offset;
    // The walk reports positions with base_offset included, while `release` takes bytes within the
    // record: for a record at 812, a report of 1000 becomes 188.
    walk.progress = [&release, base_offset](uint64_t at) { release(at - base_offset); };
    check_ = CheckRecord(type_descriptor_, record, walk);
    if (!check_.valid) {
      // DescribeFailure starts the line with "record 7: " for index 7 and leaves that out for -1,
      // which whole and merged records pass.
      check_.failed_record = index;
      throw InvalidInput(input->name() + ": " + DescribeFailure(check_));
    }
    stats_ = std::make_unique<StatsCollector>(type_descriptor_);
    stats_->Add(record, walk);
    BuildRecordView(type_descriptor_, record, limits_, &view_, base_offset, release);
    ViewPageInput page;
    page.input_name = input->name();
    page.view = &view_;
    page.record = record;
    page.stats = stats_.get();
    page.check = &check_;
    page.limits = &limits_;
    page.note = std::move(note);
    bool failed = false;
    {
      // The writer's scope ends before the error is thrown or the output committed, so no writer
      // is left on the stream by then.
      StreamWriter out(output->stream());
      WriteViewPage(page, &out);
      failed = out.failed();
    }
    if (failed) throw output->WriteError();
    // Comes after the last use of the input's bytes and before Run commits, so a throw here keeps
    // the page from being committed.
    input->CheckUnchanged();
  }

  InputOptions options_;
  std::string output_ = "-";
  ViewLimits limits_;
  const google::protobuf::Descriptor* type_descriptor_ = nullptr;
  CheckResult check_;
  std::unique_ptr<StatsCollector> stats_;
  RecordView view_;
};

}  // namespace

std::unique_ptr<Command> MakeViewCommand() { return std::make_unique<ViewCommand>(); }

}  // namespace qarnmsg
