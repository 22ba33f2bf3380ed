/*
 * Converts records between wire bytes and text format or JSON, one record at a time or as a
 * delimited stream. Decoding parses with the runtime, notes what the text would lose and then
 * prints; encoding parses the text, serializes it and has the checker read the bytes back before
 * they are written. A CodecResult gathers warnings and the record count on the way, and Failure or
 * OutputFailure turns it into the returned error. The delimited functions stop at the first bad
 * record, when earlier ones have already gone to the output.
 */
#include "qarnmsg/codec.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/json_util.h>

#include "qarnmsg/check.h"
#include "qarnmsg/delimited.h"
#include "qarnmsg/json_printer.h"
#include "qarnmsg/json_reader.h"
#include "qarnmsg/limits.h"
#include "qarnmsg/line_reader.h"
#include "qarnmsg/nan_payloads.h"
#include "qarnmsg/progress_stream.h"
#include "qarnmsg/unknown_fields.h"

namespace qarnmsg {

using google::protobuf::Descriptor;
using google::protobuf::Message;
using google::protobuf::io::ZeroCopyInputStream;
using google::protobuf::io::ZeroCopyOutputStream;

namespace {

// Without a block size ArrayInputStream hands out the whole text at once, and the progress stream
// around it would see one single step.
constexpr int kParseBlock = 4 << 20;
constexpr size_t kListedPaths = 5;
constexpr size_t kListedRecordWarnings = 20;

std::unique_ptr<Message> NewMessage(const Descriptor* type) {
  return std::unique_ptr<Message>(
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(type)->New());
}

// The JSON of a large record can pass 2 GiB, more than one raw write takes.
bool WriteBytes(ZeroCopyOutputStream* out, std::string_view bytes) {
  // Each piece has to fit the int that WriteRaw takes: 2.5 GiB go out as 1, 1 and 0.5 GiB.
  constexpr size_t kPiece = size_t{1} << 30;
  // Lives for this call only: its destructor gives the unused buffer back, so that the caller can
  // go on writing to `out` directly.
  google::protobuf::io::CodedOutputStream coded(out);
  for (size_t done = 0; done < bytes.size(); done += kPiece) {
    coded.WriteRaw(bytes.data() + done, static_cast<int>(std::min(kPiece, bytes.size() - done)));
  }
  // HadError flushes first, so the answer covers the last bytes too.
  return !coded.HadError();
}

std::string TooLarge(uint64_t size) {
  return "record of " + std::to_string(size) + " bytes is beyond the protobuf runtime's 2 GiB limit";
}

const char* FormatName(Format format) { return format == Format::kJson ? "JSON" : "text format"; }

// Why the runtime rejected `bytes`, located by the checker.
std::string ParseError(const Descriptor* type, std::string_view bytes, uint64_t base_offset) {
  // The checker runs only after the runtime has refused the record. base_offset is 0 for a lone
  // record and the record's place in the input for a delimited one.
  WalkOptions options;
  options.base_offset = base_offset;
  const CheckResult check = CheckRecord(type, bytes, options);
  std::string prefix = "not a valid " + type->full_name() + ": ";
  // The two parsers may disagree; then there is no place to point at.
  if (check.ok) return prefix + "the protobuf runtime rejects it";
  CheckResult located = check;
  located.failed_record = -1;
  return prefix + DescribeFailure(located);
}

// Says what text or JSON would lose: a warning, or with --strict a failure.
bool NoteLoss(const std::vector<std::string>& paths, const std::string& what, const std::string& lost,
              const CodecOptions& options, const std::string& where, CodecResult* result) {
  // False tells the caller to stop and return `result`, which then holds the error. With nothing
  // lost, or with a warning added, the conversion goes on.
  if (paths.empty()) return true;
  std::string line = where + FormatName(options.format) + " cannot carry " + what;
  line += options.strict ? ": " : ", " + lost + ": ";
  for (size_t i = 0; i < paths.size() && i < kListedPaths; ++i) {
    if (i > 0) line += ", ";
    line += paths[i];
  }
  // Eight paths are listed as the first five "and 3 more".
  if (paths.size() > kListedPaths) line += " and " + std::to_string(paths.size() - kListedPaths) + " more";
  if (options.strict) {
    result->ok = false;
    result->error = line + " (--strict)";
    return false;
  }
  result->warnings.push_back(line);
  return true;
}

std::string Count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Text format and JSON cannot carry unknown fields, nor the sign and
// payload of a NaN.
bool NoteLosses(const Message& message, const CodecOptions& options, const std::string& where,
                CodecResult* result) {
  // Adds up to two warnings for a message, one for unknown fields and one for NaNs. With --strict
  // the first loss ends the search, so NaNs are not looked for once unknown fields have failed it.
  const std::vector<std::string> unknown = ListUnknownFields(message);
  if (!NoteLoss(unknown, Count(unknown.size(), "unknown field", "unknown fields"), "dropped", options, where,
                result)) {
    return false;
  }
  const std::vector<std::string> nans = ListAlteredNans(message);
  return NoteLoss(nans, "the sign or payload of " + Count(nans.size(), "NaN", "NaNs"), "written as plain NaN",
                  options, where, result);
}

// DecodeDelimited asks for a single line because EncodeDelimited takes each line as one record.
bool Print(const Message& message, const CodecOptions& options, bool single_line, ZeroCopyOutputStream* out) {
  // The runtime's JSON printer stops at 64 levels and aborts on a bytes
  // field of about 1.6 GB; ours writes the same bytes without either limit.
  if (options.format == Format::kJson) return PrintJson(message, single_line, out);
  google::protobuf::TextFormat::Printer printer;
  // The printer would otherwise write unknown fields by number, which the text parser does not
  // read back by default. NoteLosses has already reported them.
  printer.SetHideUnknownFields(true);
  printer.SetSingleLineMode(single_line);
  return printer.Print(message, out);
}

class FirstError : public google::protobuf::io::ErrorCollector {
 public:
  void AddError(int line, int column, const std::string& message) override {
    if (!error_.empty()) return;
    error_ = "line " + std::to_string(line + 1) + " column " + std::to_string(column + 1) + ": " + message;
  }
  const std::string& error() const { return error_; }

 private:
  std::string error_;
};

std::string ParseJson(std::string_view text, Message* message) { return ParseJsonRecord(text, message); }

std::string ParseTextFormat(std::string_view text, const CodecOptions& options, Message* message) {
  google::protobuf::io::ArrayInputStream array(text.data(), static_cast<int>(text.size()), kParseBlock);
  ProgressInputStream in(&array, options.progress);
  FirstError errors;
  google::protobuf::TextFormat::Parser parser;
  parser.RecordErrorsTo(&errors);
  // Unlimited by default: deep nesting would overflow the stack.
  parser.SetRecursionLimit(kRecursionLimit);
  if (parser.Parse(&in, message)) return {};
  // An empty string means success to the callers, so a failure without a message needs words of
  // its own.
  return errors.error().empty() ? "does not parse" : errors.error();
}

// Ends a conversion with `error`, keeping the warnings gathered so far.
CodecResult Failure(CodecResult result, std::string error) {
  result.ok = false;
  result.error = std::move(error);
  return result;
}

CodecResult OutputFailure(CodecResult result) {
  // Lets the caller tell a failed output from a bad record.
  result.output_failed = true;
  return Failure(std::move(result), "writing the output failed");
}

// Parses text or JSON into `message`; returns the error, empty on success.
std::string ParseText(std::string_view text, const CodecOptions& options, Message* message) {
  const std::string error =
      options.format == Format::kJson ? ParseJson(text, message) : ParseTextFormat(text, options, message);
  if (error.empty()) return error;
  return "not a valid " + message->GetDescriptor()->full_name() + " in " + FormatName(options.format) + ": " +
         error;
}

// Serializes and reads the bytes back: a record the library cannot read
// (invalid UTF-8 in a string, nesting past the recursion limit) is refused.
std::string Serialize(const Descriptor* type, const Message& message, std::string* bytes) {
  const size_t size = message.ByteSizeLong();
  // Has to come before serializing, as the runtime cannot serialize more than 2^31-1 bytes.
  if (size > kMaxRecordBytes) return "encoded " + TooLarge(size);
  // Replaces the old content, so EncodeDelimited can pass the same string for each line.
  message.SerializeToString(bytes);
  const CheckResult check = CheckRecord(type, *bytes);
  if (!check.ok) return "the encoded record would not read back: " + DescribeFailure(check);
  return {};
}

}  // namespace

CodecResult DecodeRecord(const Descriptor* type, std::string_view bytes, ZeroCopyOutputStream* out,
                         const CodecOptions& options) {
  CodecResult result;
  // Comes first because the size is cast to int for ParseFromArray below.
  if (bytes.size() > kMaxRecordBytes) {
    return Failure(std::move(result), TooLarge(bytes.size()));
  }
  std::unique_ptr<Message> message = NewMessage(type);
  // The array entry point takes every size up to the limit; the stream
  // entry point refuses a record of exactly 2^31-1 bytes.
  if (!message->ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    return Failure(std::move(result), ParseError(type, bytes, 0));
  }
  // Losses are noted ahead of printing, so a --strict failure leaves `out` untouched.
  if (!NoteLosses(*message, options, "", &result)) return result;
  if (!Print(*message, options, false, out)) {
    return OutputFailure(std::move(result));
  }
  result.records = 1;
  return result;
}

CodecResult EncodeRecord(const Descriptor* type, std::string_view text, ZeroCopyOutputStream* out,
                         const CodecOptions& options) {
  CodecResult result;
  // The text parser's input stream takes its size as an int, so a longer text must not get that
  // far.
  if (text.size() > kMaxRecordBytes) {
    return Failure(std::move(result),
                   "input of " + std::to_string(text.size()) + " bytes is beyond the 2 GiB the parser takes");
  }
  std::unique_ptr<Message> message = NewMessage(type);
  std::string error = ParseText(text, options, message.get());
  if (!error.empty()) {
    return Failure(std::move(result), error);
  }
  std::string bytes;
  error = Serialize(type, *message, &bytes);
  if (!error.empty()) {
    return Failure(std::move(result), error);
  }
  // Reached only when the bytes have passed the read-back check, so a refused record writes
  // nothing.
  if (!WriteBytes(out, bytes)) {
    return OutputFailure(std::move(result));
  }
  result.records = 1;
  return result;
}

CodecResult DecodeDelimited(const Descriptor* type, ZeroCopyInputStream* in, ZeroCopyOutputStream* out,
                            const CodecOptions& options) {
  CodecResult result;
  DelimitedReader reader(in);
  // One message serves all records, since Clear keeps its memory for reuse.
  std::unique_ptr<Message> message = NewMessage(type);
  uint64_t unlisted = 0;
  // A view into the reader's or the input's memory, good only until the next call of Next.
  std::string_view record;
  for (;;) {
    const DelimitedReader::Status status = reader.Next(&record);
    if (status == DelimitedReader::Status::kEnd) break;
    const std::string where = "record " + std::to_string(reader.index()) + ": ";
    if (status == DelimitedReader::Status::kError) {
      return Failure(std::move(result),
                     where + "offset " + std::to_string(reader.fault_offset()) + ": " + reader.error());
    }
    message->Clear();
    if (!message->ParseFromArray(record.data(), static_cast<int>(record.size()))) {
      return Failure(std::move(result), where + ParseError(type, record, reader.record_offset()));
    }
    // Taken before NoteLosses so that all the warnings of one record can be dropped together. A
    // record that starts at 19 warnings and adds two leaves 21, and only later ones are counted
    // instead.
    const size_t warned = result.warnings.size();
    if (!NoteLosses(*message, options, where, &result)) return result;
    // A long stream warns about its first records and counts the rest.
    if (result.warnings.size() > warned && warned >= kListedRecordWarnings) {
      result.warnings.resize(warned);
      ++unlisted;
    }
    if (!Print(*message, options, true, out) || !WriteBytes(out, "\n")) {
      return OutputFailure(std::move(result));
    }
    ++result.records;
    if (options.progress) options.progress(reader.position());
  }
  if (unlisted > 0) {
    // Counts records, not warnings: a record with both unknown fields and altered NaNs adds one.
    result.warnings.push_back("and " + std::to_string(unlisted) + " more records that " +
                              FormatName(options.format) + " cannot carry whole");
  }
  return result;
}

CodecResult EncodeDelimited(const Descriptor* type, ZeroCopyInputStream* in, ZeroCopyOutputStream* out,
                            const CodecOptions& options) {
  CodecResult result;
  LineReader lines(in);
  std::unique_ptr<Message> message = NewMessage(type);
  CodecOptions line_options = options;
  // The caller's callback gets positions in the whole input from the loop below; the text parser
  // would mix in positions within a single line.
  line_options.progress = nullptr;
  std::string_view line;
  std::string bytes;
  // Holds the current buffer of `out` across records, so nothing else may write to `out` while it
  // lives.
  google::protobuf::io::CodedOutputStream coded(out);
  while (lines.Next(&line)) {
    const std::string where = "record " + std::to_string(result.records) + " (line " +
                              std::to_string(result.records + 1) + "): ";
    message->Clear();
    std::string error = ParseText(line, line_options, message.get());
    if (error.empty()) error = Serialize(type, *message, &bytes);
    if (!error.empty()) {
      return Failure(std::move(result), where + error);
    }
    // The cast loses nothing, because Serialize has refused larger records. A record of 300 bytes
    // gets the prefix AC 02, and an empty one is the single byte 00.
    coded.WriteVarint32(static_cast<uint32_t>(bytes.size()));
    coded.WriteRaw(bytes.data(), static_cast<int>(bytes.size()));
    if (coded.HadError()) {
      return OutputFailure(std::move(result));
    }
    ++result.records;
    if (options.progress) options.progress(lines.position());
  }
  return result;
}

}  // namespace qarnmsg
