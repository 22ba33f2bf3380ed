// qarnmsg export: the values of one numeric list to a NumPy .npy file or to
// CSV, read straight from the wire with bounded memory.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "base/tool_error.h"
#include "commands/command.h"
#include "commands/support.h"
#include "formats/number_format.h"
#include "io/atomic_output.h"
#include "qarnmessages/arrays.h"

namespace qarnmsg {

namespace {

using qarn::ElementType;

// Collects values in a buffer of its own and hands them on whole buffers
// at a time.
class BufferedSink : public qarn::ValueSink {
 public:
  using Flush = std::function<void(const char* values, uint64_t count)>;
  // buffer_ is sized from width_, so width_ must stay declared before it. With 8-byte elements the
  // buffer takes 131072 * 8 bytes, which is 1 MiB.
  BufferedSink(ElementType type, Flush flush)
      : width_(qarn::ElementBytes(type)), buffer_(kValues * width_), flush_(std::move(flush)) {}

  // Offers the free tail of the buffer. The room is at least one value, since Filled empties a
  // full buffer before the next call.
  void* Room(uint64_t, uint64_t* room) override {
    *room = kValues - used_;
    return buffer_.data() + used_ * width_;
  }
  // The count must not exceed the room last offered: the test is for equality, so a count past
  // kValues would never flush.
  void Filled(uint64_t count) override {
    used_ += count;
    if (used_ == kValues) Finish();
  }
  // The caller must call this once decoding has succeeded, because the destructor does not flush
  // and up to 131071 values may still wait here. With nothing buffered it does nothing, so no
  // empty block reaches flush_.
  void Finish() {
    if (used_ > 0) flush_(buffer_.data(), used_);
    used_ = 0;
  }

 private:
  static constexpr uint64_t kValues = uint64_t{1} << 17;
  size_t width_;
  std::vector<char> buffer_;
  Flush flush_;
  // Counted in values, not bytes; Room multiplies by width_ to find the address.
  uint64_t used_ = 0;
};

// Copies the bytes out with memcpy, because a char buffer promises neither the alignment nor the
// type that reading through a T pointer needs.
template <typename T>
T At(const char* values, uint64_t i) {
  T value;
  std::memcpy(&value, values + i * sizeof(T), sizeof(T));
  return value;
}

// One value a line, floating-point values in the shortest form that reads
// back to the same bits, bools as 0 and 1.
std::string CsvLines(ElementType type, const char* values, uint64_t count) {
  std::string text;
  // Eight characters a value is only a first estimate; the string grows when the numbers are
  // longer.
  text.reserve(count * 8);
  char number[kMaxNumberChars];
  for (uint64_t i = 0; i < count; ++i) {
    // Each formatter returns the end of what it wrote, so the text is appended as a range and
    // needs no terminating zero.
    char* end = number;
    switch (type) {
      case ElementType::kFloat64: end = FormatTextDouble(At<double>(values, i), number); break;
      case ElementType::kFloat32: end = FormatTextFloat(At<float>(values, i), number); break;
      case ElementType::kInt32: end = FormatInteger(At<int32_t>(values, i), number); break;
      case ElementType::kInt64: end = FormatInteger(At<int64_t>(values, i), number); break;
      case ElementType::kUInt32: end = FormatInteger(At<uint32_t>(values, i), number); break;
      case ElementType::kUInt64: end = FormatInteger(At<uint64_t>(values, i), number); break;
      case ElementType::kBool: end = FormatInteger(At<bool>(values, i) ? 1 : 0, number); break;
    }
    text.append(number, end);
    text += '\n';
  }
  return text;
}

// Values of a stream that cannot be read twice wait here for the .npy
// header, which needs their count. The file has no name from the start.
class Spool {
 public:
  Spool() : file_(std::tmpfile()) {
    if (file_ == nullptr) throw IoError(std::string("cannot make a temporary file for the values: ") + std::strerror(errno));
  }
  ~Spool() { std::fclose(file_); }
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  void Write(const char* data, size_t size) {
    // A short count from fwrite means failure, for instance a full disk.
    if (std::fwrite(data, 1, size, file_) != size) Fail();
  }
  void CopyTo(AtomicOutput* output) {
    // Flushed explicitly because rewind reports no error and clears the stream's error flag, which
    // would hide a failed write of the last buffered bytes.
    if (std::fflush(file_) != 0) Fail();
    std::rewind(file_);
    std::vector<char> block(size_t{1} << 20);
    size_t got = 0;
    while ((got = std::fread(block.data(), 1, block.size(), file_)) > 0) output->Write({block.data(), got});
    // fread returns 0 at the end and on failure alike; only ferror tells a complete copy from a
    // cut one.
    if (std::ferror(file_)) Fail();
  }

 private:
  // Reads errno, so it must be called straight after the call that failed.
  [[noreturn]] static void Fail() {
    throw IoError(std::string("the temporary file for the values failed: ") + std::strerror(errno));
  }
  std::FILE* file_;
};

class ExportCommand : public Command {
 public:
  CLI::App* Register(CLI::App* app) override {
    CLI::App* command = app->add_subcommand("export", "the values of a numeric list to a NumPy .npy file or CSV");
    AddTypeAndInput(command, &type_, &input_);
    AddOutput(command, &output_);
    command->add_option("--field", field_, "the list: values, cells.element_indices, data[2].values")->required();
    command->add_option("--format", format_, "npy or csv (default: csv for an output named *.csv, else npy)")
        ->check(CLI::IsMember({"npy", "csv"}));
    AddDelimited(command, &delimited_);
    AddChunked(command, &chunked_);
    AddSelection(command, &selection_);
    command->footer(
        "Examples:\n  qarnmsg export Vector64 v.bin --field values -o values.npy\n"
        "  qarnmsg export Topology mesh.chunks --chunked --field cells.element_indices -o cells.csv\n"
        "  qarnmsg export Function functions.bin --delimited --record 3 --field data[0].values --format csv");
    return command;
  }

  int Run() override {
    RequireStreamForSelection(selection_, delimited_);
    // A delimited stream must name its record here, as the location below dereferences
    // selection_.record.
    if (delimited_ && !selection_.record) throw UsageError("export reads one record of a stream: give --record N");
    const google::protobuf::Descriptor* type = LookUp(type_);
    std::unique_ptr<qarn::ListPath> path;
    // A path that does not fit the type comes as std::invalid_argument and is turned into a usage
    // error, before any file is opened.
    try {
      path = std::make_unique<qarn::ListPath>(type, field_, false);
    } catch (const std::invalid_argument& error) {
      throw UsageError(error.what());
    }
    // An explicit --format wins over the name: -o cells.csv alone gives CSV, with --format npy it
    // gives .npy. Standard output, \"-\", defaults to .npy.
    const bool csv = format_.empty() ? EndsWith(output_, ".csv") : format_ == "csv";
    if (!csv) RefuseBinaryToTerminal(output_);
    qarn::RecordLocation location;
    if (chunked_) location.form = qarn::RecordForm::kChunked;
    if (delimited_) location = {qarn::RecordForm::kDelimited, *selection_.record};

    std::unique_ptr<InputFile> input = InputFile::OpenOrThrow(input_);
    std::unique_ptr<AtomicOutput> output = AtomicOutput::Open(output_);
    const ElementType element = path->element_type();
    const size_t width = qarn::ElementBytes(element);
    qarn::ListReader reader(*path, location);
    // The sinks pass a count of values, while the raw .npy branch needs bytes, hence the
    // multiplication by width.
    auto write_values = [&](const char* values, uint64_t count) {
      if (csv) {
        output->Write(CsvLines(element, values, count));
      } else {
        output->Write({values, count * width});
      }
    };
    // CheckUnchanged runs before the error is built, so a change of the input gets the first say
    // over a decoding error it may have caused.
    auto fail = [&](const std::string& error) {
      input->CheckUnchanged();
      return InvalidInput(input->name() + ": " + error);
    };
    // Without a first pass the input can be read only once. CSV then needs no count and is written
    // as it is decoded; .npy goes through the spool.
    if (std::unique_ptr<google::protobuf::io::ZeroCopyInputStream> first = input->FirstPass()) {
      // A file read twice: counted first, so the header comes before the values.
      const qarn::ListSurvey survey = reader.Survey(first.get());
      if (!survey.error.empty()) throw fail(survey.error);
      if (!csv) output->Write(qarn::NpyHeader(element, survey.count));
      BufferedSink sink(element, write_values);
      const std::string error = reader.Decode(input->stream(), &sink);
      if (!error.empty()) throw fail(error);
      // Flushed only after the error check, so the values left in the buffer are not written for a
      // record that failed.
      sink.Finish();
    } else if (csv) {
      BufferedSink sink(element, write_values);
      const qarn::ListSurvey survey = reader.SurveyAndDecode(input->stream(), &sink);
      if (!survey.error.empty()) throw fail(survey.error);
      sink.Finish();
    } else {
      Spool spool;
      BufferedSink sink(element, [&](const char* values, uint64_t count) { spool.Write(values, count * width); });
      const qarn::ListSurvey survey = reader.SurveyAndDecode(input->stream(), &sink);
      if (!survey.error.empty()) throw fail(survey.error);
      // The last partial buffer must be in the spool before CopyTo, or the file would hold fewer
      // values than its header counts.
      sink.Finish();
      output->Write(qarn::NpyHeader(element, survey.count));
      spool.CopyTo(output.get());
    }
    input->CheckUnchanged();
    // Every error above leaves by an exception, so Commit is reached only with the complete output
    // written.
    output->Commit();
    return kExitOk;
  }

 private:
  // The size test comes first because the subtraction is unsigned: for \"-\" and \".csv\", 1 - 4
  // would wrap to a huge position.
  static bool EndsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  }

  std::string type_;
  std::string input_ = "-";
  std::string output_ = "-";
  std::string field_;
  // Empty means --format was not given, and Run then decides by the output's name.
  std::string format_;
  bool delimited_ = false;
  bool chunked_ = false;
  RecordSelection selection_;
};

}  // namespace

std::unique_ptr<Command> MakeExportCommand() { return std::make_unique<ExportCommand>(); }

}  // namespace qarnmsg
