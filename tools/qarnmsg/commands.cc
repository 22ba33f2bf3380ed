/*
 * Runs the tool's subcommands: each resolves a message type or schema file, does its work through
 * the library calls, and returns an exit status or throws a ToolError. Decode and encode share
 * Convert, while the others print a report through PrintToStandardOutput. Commands that read a
 * record call CheckUnchanged before they call its content invalid, so a file that changed
 * meanwhile is not blamed on its format. Output is committed last, so a throw on the way skips the
 * commit.
 */
#include "commands.h"

#include <unistd.h>

#include <iostream>
#include <memory>

#include <google/protobuf/message.h>

#include "qarnmsg/atomic_output.h"
#include "qarnmsg/check.h"
#include "qarnmsg/delimited.h"
#include "qarnmsg/diff.h"
#include "qarnmsg/input_file.h"
#include "qarnmsg/limits.h"
#include "qarnmsg/progress.h"
#include "qarnmsg/progress_stream.h"
#include "qarnmsg/schema.h"
#include "qarnmsg/stats.h"
#include "qarnmsg/terminal_text.h"
#include "qarnmsg/tool_error.h"
#include "qarnmsg/type_lookup.h"

namespace qarnmsg {

using google::protobuf::Descriptor;

namespace {

// Never returns null: an unknown name leaves as a usage error, exit status 2, so callers use the
// result unchecked.
const Descriptor* LookUp(const std::string& name) {
  const TypeLookup lookup = FindLibraryType(name);
  if (lookup.type == nullptr) throw UsageError(lookup.error);
  return lookup.type;
}

// Only sizes from 1 up to kProgressThreshold stay quiet on a terminal; 0 passes because it can't
// show that the input is small.
bool ShowProgress(const InputFile& input) {
  return ::isatty(STDERR_FILENO) && (input.size() == 0 || input.size() > kProgressThreshold);
}

// An input that is not mapped gets a total of 0 in place of its size.
std::unique_ptr<Progress> MakeProgress(const char* label, const InputFile& input) {
  return std::make_unique<Progress>(label, input.mapped() ? input.size() : 0, ShowProgress(input));
}

// Text for standard output, flushed and checked: output that did not
// arrive is a failure.
void PrintToStandardOutput(std::string_view text) {
  std::unique_ptr<AtomicOutput> out = AtomicOutput::Open("-");
  out->Write(text);
  out->Commit();
}

// Both directions differ only in the codec function called and the label. Each failure leaves by a
// throw before Commit().
int Convert(const CommandOptions& options, bool decode) {
  const Descriptor* type = LookUp(options.type);
  std::unique_ptr<InputFile> input = InputFile::OpenOrThrow(options.input);
  std::unique_ptr<AtomicOutput> output = AtomicOutput::Open(options.output);
  const char* label = decode ? "decode" : "encode";
  std::unique_ptr<Progress> progress = MakeProgress(label, *input);
  // Writing a large text can take longer than reading the record.
  Progress writing(std::string(label) + ", writing", 0, ShowProgress(*input));
  // The callback refers to `writing`, which is declared first and therefore outlives the stream.
  ProgressOutputStream out(output->stream(), [&writing](uint64_t done) { writing.Update(done); });
  CodecOptions codec;
  codec.format = options.format;
  codec.strict = options.strict;
  // Captures the unique_ptr itself by reference, so the codec must be done with this callback
  // before progress.reset() below.
  codec.progress = [&progress](uint64_t done) { progress->Update(done); };
  codec.release = [&input](uint64_t done) { input->Release(done); };
  CodecResult result;
  if (options.delimited) {
    result = decode ? DecodeDelimited(type, input->stream(), &out, codec)
                    : EncodeDelimited(type, input->stream(), &out, codec);
  } else {
    // A single record is needed whole, as one view, while the delimited branch hands the codec the
    // stream.
    const std::string_view bytes = input->ReadAll(kMaxRecordBytes);
    result = decode ? DecodeRecord(type, bytes, &out, codec) : EncodeRecord(type, bytes, &out, codec);
  }
  // Ends the reading display before warnings go to the same standard error. The warnings come
  // ahead of the checks below, so a failed run still shows them.
  progress.reset();
  for (const std::string& warning : result.warnings) Warn(input->name() + ": " + warning);
  // A failed write is reported first, as an output error, so that it is not taken for invalid
  // input.
  if (result.output_failed) throw output->WriteError();
  // A file cut short under the mapping reads as zeros up to its last page.
  input->CheckUnchanged();
  if (!result.ok) throw InvalidInput(input->name() + ": " + result.error);
  output->Commit();
  return kExitOk;
}

std::unique_ptr<google::protobuf::Message> ReadMessage(const Descriptor* type, const std::string& path) {
  std::unique_ptr<InputFile> input = InputFile::OpenOrThrow(path);
  const std::string_view bytes = input->ReadAll(kMaxRecordBytes);
  std::unique_ptr<google::protobuf::Message> message(
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(type)->New());
  // The cast to int relies on the kMaxRecordBytes limit passed to ReadAll, as the runtime keeps
  // sizes in signed 32-bit integers.
  const bool parsed = message->ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
  input->CheckUnchanged();
  if (!parsed) {
    // The parser only says yes or no, so the record is walked a second time to find the reason. If
    // that walk finds no fault, the message falls back to the runtime's refusal.
    const CheckResult check = CheckRecord(type, bytes);
    throw InvalidInput(input->name() + ": not a valid " + type->full_name() + ": " +
                       (check.ok ? "the protobuf runtime rejects it" : DescribeFailure(check)));
  }
  return message;
}

void WarnAboutUnknownFields(const CheckResult& result, const InputFile& input, bool delimited) {
  for (const UnknownFieldNote& note : result.unknown_fields) {
    std::string where = input.name() + ": ";
    if (delimited) where += "record " + std::to_string(note.record) + ": ";
    Warn(where + DescribeUnknownField(note));
  }
  // `unknown_fields` may hold fewer notes than were counted: with 25 counted and 20 listed, the
  // last warning says 5 more.
  if (result.unknown_field_count > result.unknown_fields.size()) {
    Warn(input.name() + ": " + std::to_string(result.unknown_field_count - result.unknown_fields.size()) +
         " more unknown fields not listed");
  }
}

}  // namespace

// Input names and messages can carry control bytes, which are escaped so that they do not act on
// the terminal.
void Warn(const std::string& line) { std::cerr << "qarnmsg: warning: " << EscapeControlBytes(line) << "\n"; }

int RunDecode(const CommandOptions& options) { return Convert(options, true); }

int RunEncode(const CommandOptions& options) { return Convert(options, false); }

int RunCheck(const CommandOptions& options) {
  const Descriptor* type = LookUp(options.type);
  std::unique_ptr<InputFile> input = InputFile::OpenOrThrow(options.input);
  std::unique_ptr<Progress> progress = MakeProgress("check", *input);
  CheckResult result;
  if (options.delimited) {
    result = CheckDelimited(type, input->stream(), [&progress](uint64_t done) { progress->Update(done); });
  } else {
    const std::string_view bytes = input->ReadAll(kMaxRecordBytes);
    WalkOptions walk;
    walk.progress = [&progress](uint64_t done) { progress->Update(done); };
    // The single record leaves `result.records` out of the report; the count is printed for
    // delimited input only.
    result = CheckRecord(type, bytes, walk);
  }
  progress.reset();
  input->CheckUnchanged();
  // Comes before the verdict, so unknown fields are reported for an invalid input as well.
  WarnAboutUnknownFields(result, *input, options.delimited);
  if (!result.ok) throw InvalidInput(input->name() + ": " + DescribeFailure(result));
  std::string line = input->name() + ": " + type->full_name() + ": ";
  if (options.delimited) line += std::to_string(result.records) + " records, ";
  line += std::to_string(result.bytes) + " bytes, " + std::to_string(result.messages) + " messages";
  if (result.unknown_field_count > 0) line += ", " + std::to_string(result.unknown_field_count) + " unknown fields";
  PrintToStandardOutput(line + "\n");
  return kExitOk;
}

int RunDiff(const CommandOptions& options) {
  const Descriptor* type = LookUp(options.type);
  // Standard input can be read only once, so it cannot supply both sides.
  if (options.input == "-" && options.second_input == "-") {
    throw UsageError("diff: only one of A and B can be standard input");
  }
  std::unique_ptr<google::protobuf::Message> a;
  std::unique_ptr<google::protobuf::Message> b;
  try {
    a = ReadMessage(type, options.input);
    // B is read only after A has parsed, so with two bad inputs the error names A.
    b = ReadMessage(type, options.second_input);
  } catch (const ToolError& error) {
    // As diff(1) and cmp(1): 1 only says that the inputs differ.
    throw IoError(error.what());
  }
  const DiffResult diff = DiffRecords(*a, *b);
  PrintToStandardOutput(diff.report);
  // The report is printed either way; the status alone tells equal (0) from different (1).
  return diff.equal ? kExitOk : kExitInvalid;
}

int RunStats(const CommandOptions& options) {
  const Descriptor* type = LookUp(options.type);
  std::unique_ptr<InputFile> input = InputFile::OpenOrThrow(options.input);
  std::unique_ptr<Progress> progress = MakeProgress("stats", *input);
  StatsCollector stats(type);
  WalkOptions walk;
  walk.progress = [&progress](uint64_t done) { progress->Update(done); };
  CheckResult failed;
  if (options.delimited) {
    DelimitedReader reader(input->stream());
    std::string_view record;
    // In a delimited stream the reader's position drives the display, so the walk inside each
    // record must not report its own count.
    walk.progress = nullptr;
    for (;;) {
      const DelimitedReader::Status next = reader.Next(&record);
      if (next == DelimitedReader::Status::kEnd) break;
      // Set before either kind of failure is examined, so a broken length prefix and a broken
      // record both carry the record's index.
      failed.failed_record = static_cast<int64_t>(reader.index());
      if (next == DelimitedReader::Status::kError) {
        // The reader's fault is copied into the form that stats.Add returns, so one
        // DescribeFailure call below serves both.
        failed.failure.fault = reader.fault();
        failed.failure.offset = reader.fault_offset();
        failed.failure.reason = reader.error();
        break;
      }
      // Passes on where the record starts in the stream, since the walk itself sees only the
      // record's bytes.
      walk.base_offset = reader.record_offset();
      failed.failure = stats.Add(record, walk);
      progress->Update(reader.position());
      if (failed.failure.fault != Fault::kNone) break;
    }
  } else {
    failed.failure = stats.Add(input->ReadAll(kMaxRecordBytes), walk);
  }
  progress.reset();
  input->CheckUnchanged();
  // Thrown before anything is printed, so figures gathered up to the fault are dropped.
  if (failed.failure.fault != Fault::kNone) throw InvalidInput(input->name() + ": " + DescribeFailure(failed));
  PrintToStandardOutput(FormatStats(stats));
  return kExitOk;
}

int RunSchema(const CommandOptions& options) {
  std::string text;
  // Without a name, every library file is printed, each followed by an empty line. A given name is
  // tried as a file first and then as a type, where LookUp turns an unknown one into a usage
  // error.
  if (options.name.empty()) {
    for (const google::protobuf::FileDescriptor* file : LibraryFiles()) {
      text += (options.markdown ? SchemaMarkdown(file) : "// " + file->name() + "\n" + file->DebugString()) + "\n";
    }
  } else if (const google::protobuf::FileDescriptor* file = FindLibraryFile(options.name)) {
    text = options.markdown ? SchemaMarkdown(file) : file->DebugString();
  } else {
    const Descriptor* type = LookUp(options.name);
    text = options.markdown ? SchemaMarkdown(type) : type->DebugString();
  }
  PrintToStandardOutput(text);
  return kExitOk;
}

}  // namespace qarnmsg
