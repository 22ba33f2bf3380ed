// qarnmsg diff: field-by-field differences of two records or two streams.
#include <charconv>
#include <cmath>

#include <google/protobuf/message.h>

#include "base/limits.h"
#include "base/tool_error.h"
#include "commands/command.h"
#include "commands/support.h"
#include "engines/check.h"
#include "engines/diff.h"
#include "engines/record_selection.h"
#include "wire/delimited.h"

namespace qarnmsg {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::Message;

// The selected records of one of the two streams, read a record at a time.
class Stream {
 public:
  Stream(const std::string& path, const RecordSelection& selection)
      : input_(InputFile::OpenOrThrow(path)),
        where_(input_->name() + ": "),
        reader_(input_->stream()),
        records_(&reader_, selection) {}

  // False at the end of the selection.
  bool Next() {
    const DelimitedReader::Status status = WithContext(where_, [this] { return records_.Next(&record_); });
    if (status == DelimitedReader::Status::kError) {
      CheckResult failed;
      failed.failed_record = static_cast<int64_t>(reader_.index());
      failed.failure.fault = reader_.fault();
      failed.failure.offset = reader_.fault_offset();
      failed.failure.reason = reader_.error();
      throw InvalidInput(where_ + DescribeFailure(failed));
    }
    return status == DelimitedReader::Status::kRecord;
  }

  std::unique_ptr<Message> Parse(const Descriptor* type) const {
    std::string invalid;
    std::unique_ptr<Message> message = ParseRecord(type, record_, &invalid);
    if (!message) throw InvalidInput(input_->name() + ": record " + std::to_string(reader_.index()) + ": " + invalid);
    return message;
  }

  uint64_t index() const { return reader_.index(); }

  // Records from here to the end of the selection, the current one included.
  uint64_t CountRest() {
    uint64_t count = 1;
    while (Next()) ++count;
    return count;
  }

  void CheckUnchanged() const { input_->CheckUnchanged(); }

 private:
  std::unique_ptr<InputFile> input_;
  // "NAME: ", before what is wrong with the stream.
  const std::string where_;
  DelimitedReader reader_;
  SelectedRecords records_;
  std::string_view record_;
};

std::string OnlyIn(const char* side, uint64_t first, uint64_t count) {
  if (count == 1) return std::string("only in ") + side + ": record " + std::to_string(first);
  return std::string("only in ") + side + ": records " + std::to_string(first) + " to " +
         std::to_string(first + count - 1);
}

// Records are named by their index in the whole stream, selection or not.
void CompareStreams(const Descriptor* type, const std::string& a_path, const std::string& b_path,
                    const RecordSelection& selection, RecordDiffer* differ) {
  Stream a(a_path, selection);
  Stream b(b_path, selection);
  for (;;) {
    const bool in_a = a.Next();
    const bool in_b = b.Next();
    if (!in_a && !in_b) break;
    if (in_a != in_b) {
      Stream& longer = in_a ? a : b;
      const uint64_t first = longer.index();
      differ->AddDifference(OnlyIn(in_a ? "A" : "B", first, longer.CountRest()));
      break;
    }
    differ->Compare(*a.Parse(type), *b.Parse(type), static_cast<int64_t>(a.index()));
  }
  a.CheckUnchanged();
  b.CheckUnchanged();
}

double ParseTolerance(const std::string& option, const std::string& text, double below) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    throw UsageError("diff: " + option + " '" + text + "' is not a number");
  }
  if (value < 0 || value >= below) {
    throw UsageError("diff: " + option + " " + text + " is out of range");
  }
  return value;
}

class DiffCommand : public Command {
 public:
  CLI::App* Register(CLI::App* app) override {
    CLI::App* command = app->add_subcommand("diff", "field-by-field differences of two records or two streams");
    command->add_option("TYPE", type_, "message type")->required();
    command->add_option("A", a_, "first record")->required();
    command->add_option("B", b_, "second record")->required();
    command->add_option("--margin", margin_, "float and double values within this absolute difference are equal")
        ->type_name("X");
    command->add_option("--fraction", fraction_,
                        "float and double values within this fraction of the larger magnitude are equal (below 1)")
        ->type_name("F");
    command->add_option("--max-diffs", options_.max_lines, "write at most N difference lines, then the summary")
        ->check(WholeNumber(0))
        ->type_name("N");
    command->add_flag("--summary", summary_,
                      "end with how many fields differ and the largest absolute and relative difference");
    command->add_flag("--delimited", delimited_,
                      "two streams of length-prefixed records, compared record by record");
    AddSelection(command, &selection_);
    command->footer("Examples:\n  qarnmsg diff System before.bin after.bin\n  qarnmsg diff Vector64 run1.bin run2.bin --fraction 1e-12 --summary\n  qarnmsg diff Command a.bin b.bin --delimited --skip 1000 --limit 10");
    return command;
  }

  int Run() override {
    RequireStreamForSelection(selection_, delimited_);
    const Descriptor* type = LookUp(type_);
    if (a_ == "-" && b_ == "-") throw UsageError("diff: only one of A and B can be standard input");
    options_.tolerant = !margin_.empty() || !fraction_.empty();
    if (!margin_.empty()) options_.margin = ParseTolerance("--margin", margin_, HUGE_VAL);
    if (!fraction_.empty()) options_.fraction = ParseTolerance("--fraction", fraction_, 1);
    RecordDiffer differ(options_);
    try {
      if (delimited_) {
        CompareStreams(type, a_, b_, selection_, &differ);
      } else {
        std::unique_ptr<Message> a = ReadRecordFile(type, a_);
        std::unique_ptr<Message> b = ReadRecordFile(type, b_);
        differ.Compare(*a, *b);
      }
    } catch (const ToolError& error) {
      // As diff(1) and cmp(1): 1 only says that the inputs differ.
      throw IoError(error.what());
    }
    std::string out = differ.report();
    if (summary_ || differ.cut()) out += differ.Summary();
    PrintToStandardOutput(out);
    return differ.equal() ? kExitOk : kExitInvalid;
  }

 private:
  std::string type_;
  std::string a_;
  std::string b_;
  std::string margin_;
  std::string fraction_;
  bool summary_ = false;
  bool delimited_ = false;
  RecordSelection selection_;
  DiffOptions options_;
};

}  // namespace

std::unique_ptr<Command> MakeDiffCommand() { return std::make_unique<DiffCommand>(); }

}  // namespace qarnmsg
