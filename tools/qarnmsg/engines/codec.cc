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
#include "engines/field_output.h"
#include "engines/field_path.h"
#include "engines/mixup_hints.h"
#include "engines/run_failure.h"
#include "engines/transcoder.h"
#include "engines/type_lookup.h"
#include "engines/wire_chunks.h"
#include "formats/direct_writers.h"
#include "formats/json_reader.h"
#include "formats/json_to_wire.h"
#include "formats/parsed_printer.h"
#include "formats/text_to_wire.h"
#include "formats/utf8_check.h"
#include "io/line_reader.h"
#include "io/progress_stream.h"
#include "io/stream_writer.h"
#include "qarnmessages/chunked.h"
#include "wire/chunk_continuation.h"
#include "wire/delimited.h"
#include "wire/record_survey.h"
#include "wire/wire_fields.h"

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

}  // namespace

// Both parsers take the length as an int.
std::string ParseText(std::string_view text, const CodecOptions& options, Message* message) {
  if (text.size() > kMaxRecordBytes) return TextTooLarge(text.size());
  const std::string error =
      options.format == Format::kJson ? ParseJson(text, message) : ParseTextFormat(text, options, message);
  if (error.empty()) return error;
  return "not a valid " + message->GetDescriptor()->full_name() + " in " + FormatName(options.format) + ": " +
         error;
}

namespace {

// Text or JSON parsed into a record that will read back; the error, empty
// on success. Invalid UTF-8 is the one way a parsed record could fail to
// read back, as both parsers hold nesting to the recursion limit; finding
// it in the message spares a copy of the encoded bytes.
std::string ParseForEncoding(std::string_view text, const CodecOptions& options, Message* message,
                             std::string* hint = nullptr) {
  std::string error = ParseText(text, options, message);
  if (!error.empty()) {
    if (hint != nullptr) *hint = TextInputHint(text, options.format);
    return error;
  }
  const std::string invalid = FindInvalidUtf8(*message);
  if (!invalid.empty()) return "the encoded record would not read back: " + invalid + ": invalid UTF-8 in a string field";
  return {};
}

// A record written whole must stay within what a reader takes; the error,
// empty when it does.
std::string EncodedTooLarge(uint64_t size) {
  return size > kMaxRecordBytes ? "encoded " + RecordTooLarge(size) : std::string();
}

std::string EncodedTooLarge(const Message& message) { return EncodedTooLarge(message.ByteSizeLong()); }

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

FieldOutputOptions FieldOutputOf(const CodecOptions& options, bool one_line) {
  FieldOutputOptions field;
  field.format = options.format;
  field.one_line = one_line || options.compact;
  field.utf8 = options.utf8;
  field.values = options.values;
  return field;
}

// The field paths of one whole record: a path it lacks is an error.
CodecResult PrintFields(const Message& message, const std::vector<FieldPath>& paths, ZeroCopyOutputStream* out,
                        const CodecOptions& options) {
  CodecResult result;
  const FieldOutput done = WriteFields(message, paths, FieldOutputOf(options, false), out);
  if (done.missing != nullptr) throw UsageError("--field: " + done.why);
  if (done.output_failed) return OutputFailure(std::move(result));
  result.records = 1;
  return result;
}

// Records of a stream that lack a path, counted by path for one warning
// line each at the end.
class MissingPaths {
 public:
  explicit MissingPaths(const std::vector<FieldPath>& paths) : paths_(paths), counts_(paths.size()) {}
  void Add(const FieldPath* path) { ++counts_[static_cast<size_t>(path - paths_.data())]; }
  void Finish(std::vector<std::string>* warnings) const {
    for (size_t i = 0; i < paths_.size(); ++i) {
      if (counts_[i] == 0) continue;
      warnings->push_back(std::to_string(counts_[i]) + (counts_[i] == 1 ? " record" : " records") + " without " +
                          paths_[i].text() + ", skipped");
    }
  }

 private:
  const std::vector<FieldPath>& paths_;
  std::vector<uint64_t> counts_;
};

// The field paths of each record of a stream, one line each; a record that
// lacks one is skipped.
CodecResult DecodeFieldsOfRecord(const Descriptor* type, std::string_view record, const std::vector<FieldPath>& paths,
                                 ZeroCopyOutputStream* out, const CodecOptions& options, uint64_t base_offset,
                                 const std::string& where, MissingPaths* missing) {
  CodecResult result;
  std::string invalid;
  const std::unique_ptr<Message> message = ParseRecord(type, record, &invalid, base_offset);
  if (!message) return Failure(std::move(result), where + invalid);
  const FieldOutput done = WriteFields(*message, paths, FieldOutputOf(options, true), out);
  if (done.missing != nullptr) {
    missing->Add(done.missing);
    return result;
  }
  if (done.output_failed) return OutputFailure(std::move(result));
  result.records = 1;
  return result;
}

}  // namespace

CodecResult DecodeRecord(const Descriptor* type, std::string_view bytes, ZeroCopyOutputStream* out,
                         const CodecOptions& options) {
  CodecResult result;
  if (bytes.size() > kMaxRecordBytes) {
    return Failure(std::move(result), RecordTooLarge(bytes.size()));
  }
  if (!options.fields.empty()) {
    const std::vector<FieldPath> paths = ResolveFieldPaths(type, options.fields);
    std::string invalid;
    const std::unique_ptr<Message> message = ParseRecord(type, bytes, &invalid);
    if (!message) return Failure(std::move(result), invalid);
    return PrintFields(*message, paths, out, options);
  }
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

// The wire bytes of a text or JSON record without the runtime's parser,
// for the plain texts the fast encoders take; false leaves the record to
// the parser, which also gives every refusal. `tables` last from one
// record to the next.
bool EncodeFast(const Descriptor* type, std::string_view text, const CodecOptions& options,
                NamedFieldTables* tables, WireBuffer* wire) {
  if (!DirectlyWritable(type)) return false;
  const auto consumed = [&options](uint64_t done) {
    if (options.progress) options.progress(done);
    if (options.release) options.release(done);
  };
  if (options.format == Format::kJson) return EncodeJsonToWire(type, text, tables, consumed, wire);
  return EncodeTextToWire(type, text, tables, consumed, wire);
}

}  // namespace

CodecResult EncodeRecord(const Descriptor* type, std::string_view text, ZeroCopyOutputStream* out,
                         const CodecOptions& options) {
  CodecResult result;
  {
    NamedFieldTables tables;
    WireBuffer wire;
    if (EncodeFast(type, text, options, &tables, &wire)) {
      const std::string too_large = EncodedTooLarge(wire.size());
      if (!too_large.empty()) return Failure(std::move(result), too_large);
      if (!WriteBytes(out, wire.view())) return OutputFailure(std::move(result));
      result.records = 1;
      return result;
    }
  }
  std::unique_ptr<Message> message = NewMessage(type);
  const std::string error = ParseForEncoding(text, options, message.get(), &result.hint);
  if (!error.empty()) return Failure(std::move(result), error);
  const std::string too_large = EncodedTooLarge(*message);
  if (!too_large.empty()) return Failure(std::move(result), too_large);
  // Written straight to the output: a copy of the record would cost as much
  // memory again.
  if (!message->SerializeToZeroCopyStream(out)) return OutputFailure(std::move(result));
  result.records = 1;
  return result;
}

namespace {

CodecResult ChunksWritten(const qarn::ChunkedStatus& status) {
  CodecResult result;
  if (status.output_failed) return OutputFailure(std::move(result));
  if (!status.ok()) return Failure(std::move(result), "cannot be chunked: " + status.error);
  result.records = static_cast<uint64_t>(status.chunk);
  return result;
}

}  // namespace

CodecResult WriteChunks(const Message& message, ZeroCopyOutputStream* out, uint64_t chunk_bytes) {
  qarn::ChunkedOptions chunked;
  chunked.chunk_bytes = chunk_bytes;
  return ChunksWritten(qarn::WriteChunked(message, out, chunked));
}

CodecResult EncodeChunked(const Descriptor* type, std::string_view text, ZeroCopyOutputStream* out,
                          const CodecOptions& options) {
  CodecResult result;
  {
    // Cut from the bytes: a record of any size, held once.
    NamedFieldTables tables;
    WireBuffer wire;
    if (EncodeFast(type, text, options, &tables, &wire)) {
      return ChunksWritten(WriteWireChunks(type, wire.view(), out, options.chunk_bytes));
    }
  }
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

namespace {

// What text or JSON would lose, found chunk by chunk (paths count list
// elements within their chunk): warnings, or with --strict the first chunk
// that loses something.
class ChunkLosses {
 public:
  ChunkLosses(const Descriptor* type, const CodecOptions& options) : type_(type), options_(options) {}

  // The survey of one chunk, valid or not; `walked`, when set, hears how
  // many of its leading bytes the walk has left behind.
  const Survey& Note(std::string_view chunk, uint64_t offset, std::vector<std::string>* warnings,
                     const std::function<void(uint64_t)>& walked = {}) {
    survey_ = surveyor_.Run(type_, chunk, options_.format, offset, walked);
    const std::string where = "chunk " + std::to_string(index_++) + ": ";
    if (!refused_.empty()) return survey_;
    TranscodeResult noted;
    if (!NoteLosses(survey_, options_, &noted)) refused_ = where + noted.error;
    listed_.Add(std::move(noted.warnings), where, warnings);
    return survey_;
  }

  const std::string& refused() const { return refused_; }
  void Finish(std::vector<std::string>* warnings) const { listed_.Finish(options_.format, warnings); }

 private:
  const Descriptor* type_;
  const CodecOptions& options_;
  RecordSurveyor surveyor_;
  Survey survey_;
  uint64_t index_ = 0;
  std::string refused_;
  StreamWarnings listed_{"chunk"};
};

// Through the merge: holds the record and one chunk.
CodecResult DecodeMerged(const Descriptor* type, ZeroCopyInputStream* in, ZeroCopyOutputStream* out,
                         const CodecOptions& options, ZeroCopyInputStream* first_pass) {
  CodecResult result;
  ChunkLosses losses(type, options);
  const auto survey = [&](std::string_view chunk, uint64_t offset) { losses.Note(chunk, offset, &result.warnings); };
  std::unique_ptr<Message> merged;
  try {
    merged = MergeChunks(type, in, survey, options.progress, first_pass).message;
  } catch (const ToolError& error) {
    // The warnings of the chunks before stay with the failure.
    return Failure(std::move(result), error.what());
  }
  if (!losses.refused().empty()) return Failure(std::move(result), losses.refused());
  losses.Finish(&result.warnings);
  const std::vector<FieldPath> paths = ResolveFieldPaths(type, options.fields);
  if (!paths.empty()) {
    CodecResult printed = PrintFields(*merged, paths, out, options);
    printed.warnings = std::move(result.warnings);
    return printed;
  }
  if (!PrintMessage(*merged, out, options)) return OutputFailure(std::move(result));
  result.records = 1;
  return result;
}

// Whether the chunks of `in` are all valid and canonical, continue each
// other in order, and lose nothing that --strict refuses: then the merge
// would print what writing them chunk by chunk prints. Their warnings go to
// `warnings`.
bool ContinueInOrder(const Descriptor* type, ZeroCopyInputStream* in, const CodecOptions& options,
                     WireFieldTables* tables, std::vector<std::string>* warnings) {
  DelimitedReader reader(in);
  ChunkLosses losses(type, options);
  ChunkContinuation continuation(type, tables, false);
  std::string_view chunk;
  uint64_t chunks = 0;
  DelimitedReader::Status status;
  while ((status = reader.Next(&chunk)) == DelimitedReader::Status::kRecord) {
    const uint64_t offset = reader.record_offset();
    const Survey& survey = losses.Note(chunk, offset, warnings, [&options, offset](uint64_t walked) {
      if (options.release) options.release(offset + walked);
    });
    if (survey.failure.fault != Fault::kNone || !survey.canonical || !losses.refused().empty()) return false;
    continuation.Add(chunk);
    if (!continuation.in_order()) return false;
    ++chunks;
    if (options.progress) options.progress(reader.position());
  }
  if (status == DelimitedReader::Status::kError || chunks == 0) return false;
  losses.Finish(warnings);
  return true;
}

// The chunks of `in`, which ContinueInOrder accepted, written one by one.
CodecResult WriteInOrder(const Descriptor* type, ZeroCopyInputStream* in, ZeroCopyOutputStream* out,
                         const CodecOptions& options, WireFieldTables* tables, CodecResult result) {
  DelimitedReader reader(in);
  bool failed = false;
  {
    StreamWriter writer(out);
    const std::unique_ptr<ChunkedRecordWriter> chunks =
        options.format == Format::kJson ? JsonChunkWriter(type, options.compact, tables, &writer)
                                        : TextChunkWriter(type, options.compact, options.utf8, tables, &writer);
    std::string_view chunk;
    DelimitedReader::Status status;
    while ((status = reader.Next(&chunk)) == DelimitedReader::Status::kRecord && !writer.failed()) {
      // A mapped input gives its pages back behind the writer, within a chunk too.
      const uint64_t offset = reader.record_offset();
      const std::function<void(uint64_t)> release = [&options, offset](uint64_t done) {
        if (options.release) options.release(offset + done);
      };
      ConsumedBytes done(reinterpret_cast<const uint8_t*>(chunk.data()), release);
      chunks->Add(chunk, &done);
    }
    if (status == DelimitedReader::Status::kError) {
      return Failure(std::move(result), "chunk " + std::to_string(reader.index()) + ": offset " +
                                            std::to_string(reader.fault_offset()) + ": " + reader.error());
    }
    chunks->Finish();
    if (options.compact) writer.Write('\n');
    failed = writer.failed();
  }
  if (failed) return OutputFailure(std::move(result));
  result.records = 1;
  return result;
}

}  // namespace

// Chunks that continue each other in order are walked twice, once to
// decide and once to write, in the memory of one chunk; any other stream,
// and a stream that can be read only once, goes through the merge.
CodecResult DecodeChunked(const Descriptor* type, ZeroCopyInputStream* in, ZeroCopyOutputStream* out,
                          const CodecOptions& options, const InputPass& another_pass) {
  std::unique_ptr<ZeroCopyInputStream> first_pass = another_pass ? another_pass() : nullptr;
  if (first_pass && options.fields.empty() && DirectlyWritable(type)) {
    WireFieldTables tables;
    CodecResult result;
    if (ContinueInOrder(type, first_pass.get(), options, &tables, &result.warnings)) {
      return WriteInOrder(type, in, out, options, &tables, std::move(result));
    }
    first_pass = another_pass();
  }
  return DecodeMerged(type, in, out, options, first_pass.get());
}

CodecResult DecodeDelimited(const Descriptor* type, ZeroCopyInputStream* in, ZeroCopyOutputStream* out,
                            const CodecOptions& options) {
  CodecResult result;
  const std::vector<FieldPath> paths = ResolveFieldPaths(type, options.fields);
  MissingPaths missing(paths);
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
    if (!paths.empty()) {
      CodecResult done =
          DecodeFieldsOfRecord(type, record, paths, out, options, reader.record_offset(), where, &missing);
      if (!done.ok) {
        result.output_failed = done.output_failed;
        return Failure(std::move(result), done.error);
      }
      result.records += done.records;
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
  missing.Finish(&result.warnings);
  return result;
}

CodecResult EncodeDelimited(const Descriptor* type, ZeroCopyInputStream* in, ZeroCopyOutputStream* out,
                            const CodecOptions& options) {
  CodecResult result;
  LineReader reader(in, kMaxRecordBytes);
  SelectedLines lines(&reader, options.selection);
  std::unique_ptr<Message> message = NewMessage(type);
  CodecOptions line_options = options;
  // A line's offsets are not the input's.
  line_options.progress = nullptr;
  line_options.release = nullptr;
  NamedFieldTables tables;
  WireBuffer wire;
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
    std::string_view encoded;
    std::string error;
    wire.Clear();
    if (EncodeFast(type, line, line_options, &tables, &wire)) {
      error = EncodedTooLarge(wire.size());
      encoded = wire.view();
    } else {
      message->Clear();
      error = ParseForEncoding(line, line_options, message.get());
      if (error.empty()) error = EncodedTooLarge(*message);
      if (error.empty()) message->SerializeToString(&bytes);
      encoded = bytes;
    }
    if (!error.empty()) {
      result.hint = LineHint(line, options.format);
      return Failure(std::move(result), where + error);
    }
    keeping = keeping && whole.size() + line.size() < kWholeTextKept;
    if (keeping) whole.append(line).push_back('\n');
    // EncodedTooLarge refused a record past kMaxRecordBytes.
    coded.WriteVarint32(static_cast<uint32_t>(encoded.size()));
    // An empty record's view may point nowhere.
    if (!encoded.empty()) coded.WriteRaw(encoded.data(), static_cast<int>(encoded.size()));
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
