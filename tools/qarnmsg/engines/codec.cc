#include "engines/codec.h"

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

#include "base/counted.h"
#include "base/limits.h"
#include "base/tool_error.h"
#include "engines/check.h"
#include "engines/chunk_merge.h"
#include "engines/field_path.h"
#include "engines/mixup_hints.h"
#include "engines/run_failure.h"
#include "engines/transcoder.h"
#include "engines/type_lookup.h"
#include "formats/json_reader.h"
#include "formats/parsed_printer.h"
#include "formats/utf8_check.h"
#include "io/line_reader.h"
#include "io/progress_stream.h"
#include "qarnmessages/chunked.h"
#include "wire/delimited.h"
#include "wire/record_survey.h"

namespace qarnmsg {

using google::protobuf::Descriptor;
using google::protobuf::Message;
using google::protobuf::io::ZeroCopyInputStream;
using google::protobuf::io::ZeroCopyOutputStream;

namespace {

constexpr int kParseBlock = 4 << 20;
constexpr size_t kListedRecordWarnings = 20;

// The JSON of a large record can pass 2 GiB, more than one raw write takes.
bool WriteBytes(ZeroCopyOutputStream* out, std::string_view bytes) {
  constexpr size_t kPiece = size_t{1} << 30;
  google::protobuf::io::CodedOutputStream coded(out);
  for (size_t done = 0; done < bytes.size(); done += kPiece) {
    coded.WriteRaw(bytes.data() + done, static_cast<int>(std::min(kPiece, bytes.size() - done)));
  }
  return !coded.HadError();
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
  // The parser may back up into the block it holds, never into one before.
  ProgressInputStream in(&array, [&options](uint64_t done) {
    if (options.progress) options.progress(done);
    if (options.release && done > 2 * kParseBlock) options.release(done - 2 * kParseBlock);
  });
  FirstError errors;
  google::protobuf::TextFormat::Parser parser;
  parser.RecordErrorsTo(&errors);
  // Unlimited by default: deep nesting would overflow the stack.
  parser.SetRecursionLimit(kRecursionLimit);
  if (parser.Parse(&in, message)) return {};
  return errors.error().empty() ? "does not parse" : errors.error();
}

std::string TextTooLarge(uint64_t size) {
  return "input of " + std::to_string(size) + " bytes is beyond the 2 GiB the parser takes";
}

// Parses text or JSON into `message`; returns the error, empty on success.
// Both parsers take the length as an int.
std::string ParseText(std::string_view text, const CodecOptions& options, Message* message) {
  if (text.size() > kMaxRecordBytes) return TextTooLarge(text.size());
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
  if (size > kMaxRecordBytes) return "encoded " + RecordTooLarge(size);
  message.SerializeToString(bytes);
  const CheckResult check = CheckRecord(type, *bytes);
  if (!check.ok) return "the encoded record would not read back: " + DescribeFailure(check);
  return {};
}

// Collects what a transcoded record left: warnings prefixed with `where`.
CodecResult Collect(CodecResult result, TranscodeResult done, const std::string& where) {
  for (std::string& warning : done.warnings) result.warnings.push_back(where + std::move(warning));
  if (done.ok) return result;
  result.output_failed = done.output_failed;
  return Failure(std::move(result), where + done.error);
}

// Parse-then-print, for what the transcoder does not take: one field path,
// or a record merged from chunks that may pass 2 GiB.
bool PrintMessage(const Message& message, ZeroCopyOutputStream* out, const CodecOptions& options) {
  const bool written = PrintParsed(message, options.format, options.compact, options.utf8, out);
  return written && (!options.compact || WriteBytes(out, "\n"));
}

// One field path of the record: parsed, the field picked, then printed as
// the message path prints. Records of a stream each take one line.
CodecResult DecodeField(const Descriptor* type, std::string_view bytes, ZeroCopyOutputStream* out,
                        const CodecOptions& options, uint64_t base_offset = 0) {
  CodecResult result;
  std::string invalid;
  const std::unique_ptr<Message> message = ParseRecord(type, bytes, &invalid, base_offset);
  if (!message) return Failure(std::move(result), invalid);
  if (!PrintMessage(*SelectField(*message, options.field), out, options)) return OutputFailure(std::move(result));
  result.records = 1;
  return result;
}

// The field path of each record of a stream, one line each; a path that
// fails names its record.
CodecResult DecodeFieldOfRecord(const Descriptor* type, std::string_view record, ZeroCopyOutputStream* out,
                                const CodecOptions& options, uint64_t base_offset, const std::string& where) {
  CodecOptions one_line = options;
  one_line.compact = true;
  CodecResult done = WithContext(where, [&] { return DecodeField(type, record, out, one_line, base_offset); });
  if (!done.ok) done.error = where + done.error;
  return done;
}

}  // namespace

CodecResult DecodeRecord(const Descriptor* type, std::string_view bytes, ZeroCopyOutputStream* out,
                         const CodecOptions& options) {
  CodecResult result;
  if (bytes.size() > kMaxRecordBytes) {
    return Failure(std::move(result), RecordTooLarge(bytes.size()));
  }
  if (!options.field.empty()) return DecodeField(type, bytes, out, options);
  const auto consumed = [&options](uint64_t done) {
    if (options.progress) options.progress(done);
    if (options.release) options.release(done);
  };
  result = Collect(std::move(result), Transcode(type, bytes, out, options, consumed), "");
  if (!result.ok && !result.output_failed) result.hint = RecordHint(type, bytes);
  if (result.ok && options.compact && !WriteBytes(out, "\n")) return OutputFailure(std::move(result));
  if (result.ok) result.records = 1;
  return result;
}

namespace {

// Text or JSON parsed into a record that will read back; the error, empty
// on success. Invalid UTF-8 is the one way a parsed record could fail to
// read back, as both parsers hold nesting to the recursion limit.
std::string ParseForEncoding(std::string_view text, const CodecOptions& options, Message* message,
                             std::string* hint) {
  std::string error = ParseText(text, options, message);
  if (!error.empty()) {
    *hint = TextInputHint(text, options.format);
    return error;
  }
  const std::string invalid = FindInvalidUtf8(*message);
  if (!invalid.empty()) return "the encoded record would not read back: " + invalid + ": invalid UTF-8 in a string field";
  return {};
}

}  // namespace

CodecResult EncodeRecord(const Descriptor* type, std::string_view text, ZeroCopyOutputStream* out,
                         const CodecOptions& options) {
  CodecResult result;
  std::unique_ptr<Message> message = NewMessage(type);
  const std::string error = ParseForEncoding(text, options, message.get(), &result.hint);
  if (!error.empty()) return Failure(std::move(result), error);
  // Written straight to the output: a copy of the record would cost as much
  // memory again.
  const size_t size = message->ByteSizeLong();
  if (size > kMaxRecordBytes) return Failure(std::move(result), "encoded " + RecordTooLarge(size));
  if (!message->SerializeToZeroCopyStream(out)) return OutputFailure(std::move(result));
  result.records = 1;
  return result;
}

CodecResult WriteChunks(const Message& message, ZeroCopyOutputStream* out, uint64_t chunk_bytes) {
  CodecResult result;
  qarn::ChunkedOptions chunked;
  chunked.chunk_bytes = chunk_bytes;
  const qarn::ChunkedStatus status = qarn::WriteChunked(message, out, chunked);
  if (status.output_failed) return OutputFailure(std::move(result));
  if (!status.ok()) return Failure(std::move(result), "cannot be chunked: " + status.error);
  result.records = static_cast<uint64_t>(status.chunk);
  return result;
}

CodecResult EncodeChunked(const Descriptor* type, std::string_view text, ZeroCopyOutputStream* out,
                          const CodecOptions& options) {
  CodecResult result;
  std::unique_ptr<Message> message = NewMessage(type);
  const std::string error = ParseForEncoding(text, options, message.get(), &result.hint);
  if (!error.empty()) return Failure(std::move(result), error);
  return WriteChunks(*message, out, options.chunk_bytes);
}

namespace {

// What text or JSON cannot carry of a stream's records (or a record's
// chunks): the first lines listed, later records only counted, so that a
// long stream does not flood standard error.
class StreamWarnings {
 public:
  // `unit` in the singular: "record", "chunk".
  explicit StreamWarnings(std::string unit) : unit_(std::move(unit)) {}

  void Add(std::vector<std::string> lines, const std::string& where, std::vector<std::string>* warnings) {
    if (lines.empty()) return;
    if (warnings->size() >= kListedRecordWarnings) {
      ++unlisted_;
      return;
    }
    for (std::string& line : lines) warnings->push_back(where + std::move(line));
  }

  void Finish(Format format, std::vector<std::string>* warnings) const {
    if (unlisted_ == 0) return;
    warnings->push_back("and " + Counted(unlisted_, "more " + unit_, "more " + unit_ + "s") + " that " +
                        FormatName(format) + " cannot carry whole");
  }

 private:
  std::string unit_;
  uint64_t unlisted_ = 0;
};

}  // namespace

CodecResult DecodeChunked(const Descriptor* type, ZeroCopyInputStream* in, ZeroCopyOutputStream* out,
                          const CodecOptions& options, ZeroCopyInputStream* first_pass) {
  CodecResult result;
  // What text or JSON would lose, found chunk by chunk; paths count list
  // elements within their chunk.
  RecordSurveyor surveyor;
  std::string refused;
  uint64_t index = 0;
  StreamWarnings listed("chunk");
  const auto survey = [&](std::string_view chunk, uint64_t offset) {
    const std::string where = "chunk " + std::to_string(index++) + ": ";
    if (!refused.empty()) return;
    TranscodeResult noted;
    if (!NoteLosses(surveyor.Run(type, chunk, options.format, offset), options, &noted)) refused = where + noted.error;
    listed.Add(std::move(noted.warnings), where, &result.warnings);
  };
  MergedChunks merged = MergeChunks(type, in, survey, options.progress, first_pass);
  if (!merged.error.empty()) return Failure(std::move(result), merged.error);
  if (!refused.empty()) return Failure(std::move(result), refused);
  listed.Finish(options.format, &result.warnings);
  const bool written = options.field.empty() ? PrintMessage(*merged.message, out, options)
                                             : PrintMessage(*SelectField(*merged.message, options.field), out, options);
  if (!written) return OutputFailure(std::move(result));
  result.records = 1;
  return result;
}

CodecResult DecodeDelimited(const Descriptor* type, ZeroCopyInputStream* in, ZeroCopyOutputStream* out,
                            const CodecOptions& options) {
  CodecResult result;
  DelimitedReader reader(in);
  SelectedRecords records(&reader, options.selection);
  Transcoder transcoder;
  TranscodeOptions transcode = options;
  transcode.compact = true;
  StreamWarnings listed("record");
  std::string_view record;
  for (;;) {
    const DelimitedReader::Status status = records.Next(&record);
    if (status == DelimitedReader::Status::kEnd) break;
    const std::string where = "record " + std::to_string(reader.index()) + ": ";
    if (status == DelimitedReader::Status::kError) {
      return Failure(std::move(result),
                     where + "offset " + std::to_string(reader.fault_offset()) + ": " + reader.error());
    }
    if (!options.field.empty()) {
      CodecResult done = DecodeFieldOfRecord(type, record, out, options, reader.record_offset(), where);
      if (!done.ok) {
        result.output_failed = done.output_failed;
        return Failure(std::move(result), done.error);
      }
      ++result.records;
      if (options.progress) options.progress(reader.position());
      continue;
    }
    transcode.base_offset = reader.record_offset();
    TranscodeResult done = transcoder.Run(type, record, out, transcode);
    if (!done.ok) return Collect(std::move(result), std::move(done), where);
    listed.Add(std::move(done.warnings), where, &result.warnings);
    if (!WriteBytes(out, "\n")) return OutputFailure(std::move(result));
    ++result.records;
    if (options.progress) options.progress(reader.position());
  }
  listed.Finish(options.format, &result.warnings);
  return result;
}

CodecResult EncodeDelimited(const Descriptor* type, ZeroCopyInputStream* in, ZeroCopyOutputStream* out,
                            const CodecOptions& options) {
  CodecResult result;
  LineReader reader(in, kMaxRecordBytes);
  SelectedLines lines(&reader, options.selection);
  std::unique_ptr<Message> message = NewMessage(type);
  CodecOptions line_options = options;
  line_options.progress = nullptr;
  std::string_view line;
  std::string bytes;
  // A short text stream is kept whole, to tell whether its lines were one
  // record written over several; JSON Lines cannot be.
  constexpr size_t kWholeTextKept = 1 << 20;
  bool keeping = options.format == Format::kText && options.selection.all();
  std::string whole;
  google::protobuf::io::CodedOutputStream coded(out);
  LineReader::Status status;
  while ((status = lines.Next(&line)) != LineReader::Status::kEnd) {
    const std::string where = "record " + std::to_string(lines.index()) + " (line " +
                              std::to_string(lines.index() + 1) + "): ";
    if (status == LineReader::Status::kTooLong) {
      return Failure(std::move(result), where + TextTooLarge(reader.line_bytes()));
    }
    message->Clear();
    std::string error = ParseText(line, line_options, message.get());
    if (error.empty()) error = Serialize(type, *message, &bytes);
    if (!error.empty()) {
      result.hint = LineHint(line, options.format);
      return Failure(std::move(result), where + error);
    }
    keeping = keeping && whole.size() + line.size() < kWholeTextKept;
    if (keeping) whole.append(line).push_back('\n');
    // Serialize refused a record past kMaxRecordBytes.
    coded.WriteVarint32(static_cast<uint32_t>(bytes.size()));
    coded.WriteRaw(bytes.data(), static_cast<int>(bytes.size()));
    if (coded.HadError()) {
      return OutputFailure(std::move(result));
    }
    ++result.records;
    if (options.progress) options.progress(reader.position());
  }
  message->Clear();
  if (keeping && result.records > 1 && ParseText(whole, line_options, message.get()).empty()) {
    result.hint = OneRecordHint(result.records);
  }
  return result;
}

}  // namespace qarnmsg
