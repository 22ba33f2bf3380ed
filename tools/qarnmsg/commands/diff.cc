// qarnmsg diff: field-by-field differences of two records or two streams.
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <optional>

#include <google/protobuf/message.h>

#include "base/limits.h"
#include "base/tool_error.h"
#include "commands/command.h"
#include "commands/support.h"
#include "engines/check.h"
#include "engines/chunk_merge.h"
#include "engines/codec.h"
#include "engines/diff.h"
#include "engines/record_selection.h"
#include "engines/type_lookup.h"
#include "io/atomic_output.h"
#include "io/line_reader.h"
#include "wire/delimited.h"

namespace qarnmsg {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::Message;

// How the inputs are written: binary records, or text format or JSON.
enum class InputFormat { kBinary, kText, kJson };

// ParseText reports by text: an empty string means success. The caller's `where` goes directly in
// front of the error, so it must end with its own separator, as in "a.json: ".
std::unique_ptr<Message> ParseTextInput(const Descriptor* type, std::string_view text, InputFormat format,
                                        const std::string& where) {
  CodecOptions options;
  options.format = format == InputFormat::kJson ? Format::kJson : Format::kText;
  std::unique_ptr<Message> message = NewMessage(type);
  const std::string error = ParseText(text, options, message.get());
  if (!error.empty()) throw InvalidInput(where + error);
  return message;
}

// One whole record of an input: binary, merged from chunks, or text.
std::unique_ptr<Message> ReadWholeRecord(const Descriptor* type, const std::string& path, InputFormat format,
                                         bool chunked) {
  // A plain binary record has a reader of its own; chunked and text inputs are opened here.
  if (format == InputFormat::kBinary && !chunked) return ReadRecordFile(type, path);
  std::unique_ptr<InputFile> input = InputFile::OpenOrThrow(path);
  if (chunked) {
    return std::move(MergeInputChunks(type, input.get()).message);
  }
  std::unique_ptr<Message> message =
      ParseTextInput(type, input->ReadAll(kMaxRecordBytes), format, input->name() + ": ");
  // The message is handed out only if the file stayed the same while it was read and parsed.
  input->CheckUnchanged();
  return message;
}

// The selected records of one of the two streams, read a record at a time:
// length-prefixed binary records, or one text or JSON record a line.
// Records are named by their index in the whole stream.
class Stream {
 public:
  // Sets up one of two pairs, a reader and a selection over it, and leaves the other pair empty;
  // the methods choose by format_. The selection is given a pointer to the reader inside this
  // object, so a Stream must stay where it was built. where_ is made from input_, which is
  // therefore declared before it.
  Stream(const std::string& path, InputFormat format, const RecordSelection& selection)
      : input_(InputFile::OpenOrThrow(path)), where_(input_->name() + ": "), format_(format) {
    if (format == InputFormat::kBinary) {
      records_.emplace(input_->stream());
      selected_records_.emplace(&*records_, selection);
    } else {
      lines_.emplace(input_->stream(), kMaxRecordBytes);
      selected_lines_.emplace(&*lines_, selection);
    }
  }

  // False at the end of the selection.
  bool Next() {
    // Errors from NextRecord and NextLine do not name the stream; where_ is passed along here to
    // supply that.
    return WithContext(where_, [this] { return format_ == InputFormat::kBinary ? NextRecord() : NextLine(); });
  }

  // Parses the record that the last Next found, so it is valid only after Next returned true. It
  // runs outside WithContext and builds the full "NAME: record N: " itself.
  std::unique_ptr<Message> Parse(const Descriptor* type) const {
    const std::string where = where_ + "record " + std::to_string(index()) + ": ";
    if (format_ != InputFormat::kBinary) return ParseTextInput(type, record_, format_, where);
    std::string invalid;
    std::unique_ptr<Message> message = ParseRecord(type, record_, &invalid);
    // A null message is the sign of failure, with the reason in `invalid`.
    if (!message) throw InvalidInput(where + invalid);
    return message;
  }

  // The index of the record Next found.
  uint64_t index() const { return format_ == InputFormat::kBinary ? records_->index() : selected_lines_->index(); }

  // Records from here to the end of the selection, the current one included.
  uint64_t CountRest() {
    // Starts at 1 for the record Next has already found, so with two more behind it the result is
    // 3. This uses the stream up and moves index(), so a caller that needs the current index must
    // read it first. A fault in the rest still throws.
    uint64_t count = 1;
    while (Next()) ++count;
    return count;
  }

  // After the end: how many records the stream has.
  uint64_t records() const {
    // At its end the binary reader's index is already the count, while the line index still names
    // the last line: a last index of 2 means 3 records.
    return format_ == InputFormat::kBinary ? records_->index() : selected_lines_->index() + 1;
  }

  const std::string& name() const { return input_->name(); }
  void CheckUnchanged() const { input_->CheckUnchanged(); }

 private:
  bool NextRecord() {
    const DelimitedReader::Status status = selected_records_->Next(&record_);
    if (status == DelimitedReader::Status::kError) {
      // A framing fault is dressed as a failed check so that DescribeFailure words it for both.
      // The cast is needed because failed_record is signed, with negative values for no record.
      CheckResult failed;
      failed.failed_record = static_cast<int64_t>(records_->index());
      failed.failure.fault = records_->fault();
      failed.failure.offset = records_->fault_offset();
      failed.failure.reason = records_->error();
      throw InvalidInput(DescribeFailure(failed));
    }
    return status == DelimitedReader::Status::kRecord;
  }

  // A line over the limit given to the LineReader, kMaxRecordBytes, is refused with its size; it
  // is neither cut nor skipped.
  bool NextLine() {
    const LineReader::Status status = selected_lines_->Next(&record_);
    if (status == LineReader::Status::kTooLong) {
      throw InvalidInput("record " + std::to_string(index()) + ": " + RecordTooLarge(lines_->line_bytes()));
    }
    return status == LineReader::Status::kLine;
  }

  std::unique_ptr<InputFile> input_;
  // "NAME: ", before what is wrong with the stream.
  const std::string where_;
  InputFormat format_;
  std::optional<DelimitedReader> records_;
  std::optional<SelectedRecords> selected_records_;
  std::optional<LineReader> lines_;
  std::optional<SelectedLines> selected_lines_;
  // A view that owns no bytes. Each Next replaces it, so a record has to be parsed before the
  // stream moves on.
  std::string_view record_;
};

// A --record that one stream lacks is a record only in the other; past the
// end of both it is the usage error of other subcommands.
// Each record's lines go to `out` as they come.
void CompareStreams(const Descriptor* type, const std::string& a_path, const std::string& b_path, InputFormat format,
                    RecordSelection selection, RecordDiffer* differ, AtomicOutput* out) {
  const std::optional<uint64_t> record = selection.record;
  // Turns --record 7 into skip 7, limit 1, with no record asked for by number. A stream that is
  // too short then simply has an empty selection, which the loop can compare with the other
  // stream. The number is copied first because the test after the loop still needs it.
  if (record) selection = {*record, 1, std::nullopt};
  Stream a(a_path, format, selection);
  Stream b(b_path, format, selection);
  bool any = false;
  for (;;) {
    // Both streams move on in every round, before either result is tested. Joining the calls with
    // && would leave b one record behind as soon as a ended.
    const bool in_a = a.Next();
    const bool in_b = b.Next();
    if (!in_a && !in_b) break;
    any = true;
    if (in_a != in_b) {
      Stream& longer = in_a ? a : b;
      // Read before CountRest moves the index. With 5 records in a and 3 in b and no selection,
      // the fourth round finds only a: first is 3 and the count is 2. The leftover records are
      // counted, not parsed.
      const uint64_t first = longer.index();
      differ->AddOnlyIn(in_a, first, longer.CountRest());
      break;
    }
    differ->Compare(*a.Parse(type), *b.Parse(type), static_cast<int64_t>(a.index()));
    // Taking the report after each pair keeps its lines from piling up over a long stream. Lines
    // added by AddOnlyIn are not written here; Run takes them at the end.
    out->Write(differ->TakeReport());
  }
  // Comes after the last read, when the differences have been written but not committed, so a
  // changed input still ends the run as a failure.
  a.CheckUnchanged();
  b.CheckUnchanged();
  // Nothing was found in either stream, so the requested record lies past both ends. The message
  // gives the length of a.
  if (record && !any) throw UsageError(a.name() + ": " + RecordPastTheEnd(*record, a.records()).what());
}

// A tolerance from 0 up to `most`, infinity included where `most` is; a
// NaN never.
double ParseTolerance(const std::string& option, const std::string& text, double most) {
  double value = 0;
  // from_chars does not depend on the locale, and it accepts inf and nan as well as numbers. It
  // takes no leading space or plus sign, and empty text is an error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that does not fit, so "1e-12x" parses but leaves end
  // before the x; that is refused as not a number.
  const bool whole = end == text.data() + text.size();
  if ((error != std::errc() && error != std::errc::result_out_of_range) || !whole || std::isnan(value)) {
    throw UsageError("diff: " + option + " '" + text + "' is not a number");
  }
  // "1e999" is a number that no double can hold. from_chars then leaves value at its starting 0,
  // which would pass the range test, so the error code has to be tested too.
  if (error == std::errc::result_out_of_range || value < 0 || value > most) {
    throw UsageError("diff: " + option + " " + text + " is out of range");
  }
  return value;
}

// Reads two records or two streams, gives each pair to one RecordDiffer and derives the exit
// status from it. Records that differ are a normal end with kExitInvalid, not an error.
class DiffCommand : public Command {
 public:
  CLI::App* Register(CLI::App* app) override {
    CLI::App* command = app->add_subcommand("diff", "field-by-field differences of two records or two streams");
    command->add_option("TYPE", type_, "message type")->required();
    command->add_option("A", a_, "first record")->required();
    command->add_option("B", b_, "second record")->required();
    margin_option_ =
        command
            ->add_option("--margin", margin_,
                         "finite float and double values within this absolute difference are equal (inf: any)")
            ->type_name("X");
    fraction_option_ =
        command
            ->add_option("--fraction", fraction_,
                         "float and double values within this fraction of the larger magnitude are equal (below 1)")
            ->type_name("F");
    command->add_option("--max-diffs", options_.max_lines, "write at most N difference lines, then the summary")
        ->check(WholeNumber(0))
        ->type_name("N");
    command->add_flag("--summary", summary_,
                      "end with how many fields differ, how many values were compared and within tolerance, and "
                      "the largest absolute and relative difference");
    command->add_flag("--json", options_.json, "JSON Lines: an object per difference, then a summary object");
    command->add_flag("--utf8", options_.utf8,
                      "text: strings keep their UTF-8 instead of octal escapes (the default on a terminal)");
    // The check admits just these three names, so Run can take whatever is neither json nor text
    // for binary.
    command
        ->add_option("--format", format_name_,
                     "how A and B are written: binary (the default), text or json (with --delimited, a record a line)")
        ->check(CLI::IsMember({"binary", "text", "json"}))
        ->type_name("FORMAT");
    AddDelimited(command, &delimited_);
    AddChunked(command, &chunked_);
    AddSelection(command, &selection_);
    command->footer(
        "Examples:\n  qarnmsg diff System before.bin after.bin\n  qarnmsg diff Vector64 run1.bin run2.bin --fraction "
        "1e-12 --summary\n  qarnmsg diff Command a.bin b.bin --delimited --skip 1000 --limit 10\n  qarnmsg diff "
        "System before.txt after.txt --format text --json");
    return command;
  }

  int Run() override {
    RequireStreamForSelection(selection_, delimited_);
    const Descriptor* type = LookUp(type_);
    // Standard input can be read only once, so the second reader would find nothing left.
    if (a_ == "-" && b_ == "-") throw UsageError("diff: only one of A and B can be standard input");
    const InputFormat format = format_name_ == "json"   ? InputFormat::kJson
                               : format_name_ == "text" ? InputFormat::kText
                                                        : InputFormat::kBinary;
    if (chunked_ && format != InputFormat::kBinary) throw UsageError("diff: --chunked reads binary inputs only");
    if (options_.json && options_.utf8) throw UsageError("diff: --utf8 is for text lines; JSON strings are UTF-8");
    // Given, even empty: an empty value is refused, never taken for none.
    const bool margin = margin_option_->count() > 0;
    const bool fraction = fraction_option_->count() > 0;
    // Set by the presence of an option, not its value: --margin 0 also turns on tolerant
    // comparison.
    options_.tolerant = margin || fraction;
    if (margin) options_.margin = ParseTolerance("--margin", margin_, HUGE_VAL);
    // The upper bound is the largest double below 1, so 0.999 is accepted and 1 is refused. For
    // --margin the bound is infinity, which lets inf through.
    if (fraction) options_.fraction = ParseTolerance("--fraction", fraction_, std::nextafter(1.0, 0.0));
    // People read a terminal; files and pipes keep the escapes.
    if (!options_.json && ::isatty(STDOUT_FILENO)) options_.utf8 = true;
    RecordDiffer differ(options_);
    std::unique_ptr<AtomicOutput> out = AtomicOutput::Open("-");
    // Covers reading as well as comparing, so a malformed record and a --record past both ends
    // also leave as an IoError, and the report is not committed.
    try {
      if (delimited_) {
        CompareStreams(type, a_, b_, format, selection_, &differ, out.get());
      } else {
        std::unique_ptr<Message> a = ReadWholeRecord(type, a_, format, chunked_);
        std::unique_ptr<Message> b = ReadWholeRecord(type, b_, format, chunked_);
        differ.Compare(*a, *b);
      }
    } catch (const ToolError& error) {
      // As diff(1) and cmp(1): 1 only says that the inputs differ.
      throw IoError(error.what());
    }
    // For single records this is the whole report; for streams it is what was added after the last
    // pair, such as records found in one stream only.
    out->Write(differ.TakeReport());
    // A report cut by --max-diffs gets the summary even if it was not asked for, so that a short
    // list is not taken for the full one.
    if (summary_ || options_.json || differ.cut()) out->Write(differ.Summary());
    out->Commit();
    return differ.equal() ? kExitOk : kExitInvalid;
  }

 private:
  std::string type_;
  std::string a_;
  std::string b_;
  // The tolerances are kept as text and parsed in Run, where ParseTolerance applies the range of
  // each option.
  std::string margin_;
  std::string fraction_;
  // Both pointers are set in Register and dereferenced in Run, which must therefore come second.
  CLI::Option* margin_option_ = nullptr;
  CLI::Option* fraction_option_ = nullptr;
  bool summary_ = false;
  bool delimited_ = false;
  bool chunked_ = false;
  std::string format_name_ = "binary";
  RecordSelection selection_;
  DiffOptions options_;
};

}  // namespace

std::unique_ptr<Command> MakeDiffCommand() { return std::make_unique<DiffCommand>(); }

}  // namespace qarnmsg
