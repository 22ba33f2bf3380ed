#include "commands.h"

#include <unistd.h>

#include <iostream>
#include <memory>

#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/message.h>

#include "interrupt_cleanup.h"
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
#include "qarnmsg/type_lookup.h"

namespace qarnmsg {

using google::protobuf::Descriptor;

namespace {

void Error(const std::string& line) { std::cerr << "qarnmsg: " << line << "\n"; }
void Warning(const std::string& line) { std::cerr << "qarnmsg: warning: " << line << "\n"; }

const Descriptor* LookUp(const std::string& name) {
  const TypeLookup lookup = FindLibraryType(name);
  if (lookup.type == nullptr) Error(lookup.error);
  return lookup.type;
}

// The input named on the command line, or nullptr after saying why.
std::unique_ptr<InputFile> OpenInput(const std::string& path) {
  std::string error;
  std::unique_ptr<InputFile> input = InputFile::Open(path, &error);
  if (!input) Error(error);
  return input;
}

bool ShowProgress(const InputFile& input) {
  return ::isatty(STDERR_FILENO) && (input.size() == 0 || input.size() > kProgressThreshold);
}

std::unique_ptr<Progress> MakeProgress(const char* label, const InputFile& input) {
  return std::make_unique<Progress>(label, input.mapped() ? input.size() : 0, ShowProgress(input));
}

// Reads the input whole; returns the exit status of a failure, or -1.
int ReadRecord(InputFile* input, std::string_view* bytes) {
  std::string error;
  if (input->ReadAll(bytes, &error, kMaxRecordBytes)) return -1;
  Error(error);
  return input->too_large() ? kExitInvalid : kExitUsage;
}

int Finish(const CodecResult& result, const InputFile& input, AtomicOutput* output) {
  for (const std::string& warning : result.warnings) Warning(input.name() + ": " + warning);
  if (!result.ok) {
    Error(input.name() + ": " + result.error);
    return kExitInvalid;
  }
  std::string error;
  if (!output->Commit(&error)) {
    Error(error);
    return kExitUsage;
  }
  return kExitOk;
}

int Convert(const CommandOptions& options, bool decode) {
  const Descriptor* type = LookUp(options.type);
  if (type == nullptr) return kExitUsage;
  std::unique_ptr<InputFile> input = OpenInput(options.input);
  if (!input) return kExitUsage;
  std::string error;
  std::unique_ptr<AtomicOutput> output = AtomicOutput::Open(options.output, &error);
  if (!output) {
    Error(error);
    return kExitUsage;
  }
  RemoveOnInterrupt(output->temp_path());
  struct Forget {
    ~Forget() { ForgetOnInterrupt(); }
  } forget;
  const char* label = decode ? "decode" : "encode";
  std::unique_ptr<Progress> progress = MakeProgress(label, *input);
  // Writing a large text can take longer than reading the record.
  Progress writing(std::string(label) + ", writing", 0, ShowProgress(*input));
  ProgressOutputStream out(output->stream(), [&writing](uint64_t done) { writing.Update(done); });
  CodecOptions codec;
  codec.format = options.format;
  codec.strict = options.strict;
  codec.progress = [&progress](uint64_t done) { progress->Update(done); };
  CodecResult result;
  if (options.delimited) {
    result = decode ? DecodeDelimited(type, input->stream(), &out, codec)
                    : EncodeDelimited(type, input->stream(), &out, codec);
  } else {
    std::string_view bytes;
    if (const int status = ReadRecord(input.get(), &bytes); status >= 0) return status;
    result = decode ? DecodeRecord(type, bytes, &out, codec) : EncodeRecord(type, bytes, &out, codec);
  }
  progress.reset();
  return Finish(result, *input, output.get());
}

std::unique_ptr<google::protobuf::Message> ReadMessage(const Descriptor* type, const std::string& path,
                                                       int* status) {
  std::unique_ptr<InputFile> input = OpenInput(path);
  if (!input) {
    *status = kExitUsage;
    return nullptr;
  }
  std::string_view bytes;
  *status = ReadRecord(input.get(), &bytes);
  if (*status >= 0) return nullptr;
  *status = kExitOk;
  std::unique_ptr<google::protobuf::Message> message(
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(type)->New());
  if (bytes.size() <= kMaxRecordBytes && message->ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    return message;
  }
  const CheckResult check = CheckRecord(type, bytes);
  Error(input->name() + ": not a valid " + type->full_name() + ": " +
        (check.ok ? "the protobuf runtime rejects it" : DescribeFailure(check)));
  *status = kExitInvalid;
  return nullptr;
}

}  // namespace

int RunDecode(const CommandOptions& options) { return Convert(options, true); }

int RunEncode(const CommandOptions& options) { return Convert(options, false); }

int RunCheck(const CommandOptions& options) {
  const Descriptor* type = LookUp(options.type);
  if (type == nullptr) return kExitUsage;
  std::unique_ptr<InputFile> input = OpenInput(options.input);
  if (!input) return kExitUsage;
  std::unique_ptr<Progress> progress = MakeProgress("check", *input);
  CheckResult result;
  if (options.delimited) {
    result = CheckDelimited(type, input->stream(), [&progress](uint64_t done) { progress->Update(done); });
  } else {
    std::string_view bytes;
    if (const int status = ReadRecord(input.get(), &bytes); status >= 0) return status;
    WalkOptions walk;
    walk.progress = [&progress](uint64_t done) { progress->Update(done); };
    result = CheckRecord(type, bytes, walk);
  }
  progress.reset();
  for (const UnknownFieldNote& note : result.unknown_fields) {
    std::string where = input->name() + ": ";
    if (options.delimited) where += "record " + std::to_string(note.record) + ": ";
    Warning(where + DescribeUnknownField(note));
  }
  if (result.unknown_field_count > result.unknown_fields.size()) {
    Warning(input->name() + ": " + std::to_string(result.unknown_field_count - result.unknown_fields.size()) +
            " more unknown fields not listed");
  }
  if (!result.ok) {
    Error(input->name() + ": " + DescribeFailure(result));
    return kExitInvalid;
  }
  std::cout << input->name() << ": " << type->full_name() << ": ";
  if (options.delimited) std::cout << result.records << " records, ";
  std::cout << result.bytes << " bytes, " << result.messages << " messages";
  if (result.unknown_field_count > 0) std::cout << ", " << result.unknown_field_count << " unknown fields";
  std::cout << "\n";
  return kExitOk;
}

int RunDiff(const CommandOptions& options) {
  const Descriptor* type = LookUp(options.type);
  if (type == nullptr) return kExitUsage;
  if (options.input == "-" && options.second_input == "-") {
    Error("diff: only one of A and B can be standard input");
    return kExitUsage;
  }
  int status = kExitOk;
  std::unique_ptr<google::protobuf::Message> a = ReadMessage(type, options.input, &status);
  if (!a) return status;
  std::unique_ptr<google::protobuf::Message> b = ReadMessage(type, options.second_input, &status);
  if (!b) return status;
  const DiffResult diff = DiffRecords(*a, *b);
  std::cout << diff.report;
  return diff.equal ? kExitOk : kExitInvalid;
}

int RunStats(const CommandOptions& options) {
  const Descriptor* type = LookUp(options.type);
  if (type == nullptr) return kExitUsage;
  std::unique_ptr<InputFile> input = OpenInput(options.input);
  if (!input) return kExitUsage;
  std::unique_ptr<Progress> progress = MakeProgress("stats", *input);
  StatsCollector stats(type);
  WalkOptions walk;
  walk.progress = [&progress](uint64_t done) { progress->Update(done); };
  if (options.delimited) {
    DelimitedReader reader(input->stream());
    std::string_view record;
    walk.progress = nullptr;
    for (;;) {
      const DelimitedReader::Status next = reader.Next(&record);
      if (next == DelimitedReader::Status::kEnd) break;
      CheckResult failed;
      failed.failed_record = static_cast<int64_t>(reader.index());
      if (next == DelimitedReader::Status::kError) {
        failed.failure.offset = reader.fault_offset();
        failed.failure.reason = reader.error();
      } else {
        walk.base_offset = reader.record_offset();
        failed.failure = stats.Add(record, walk);
        progress->Update(reader.position());
        if (failed.failure.fault == Fault::kNone) continue;
      }
      progress.reset();
      Error(input->name() + ": " + DescribeFailure(failed));
      return kExitInvalid;
    }
  } else {
    std::string_view bytes;
    if (const int status = ReadRecord(input.get(), &bytes); status >= 0) return status;
    CheckResult failed;
    failed.failure = stats.Add(bytes, walk);
    if (failed.failure.fault != Fault::kNone) {
      progress.reset();
      Error(input->name() + ": " + DescribeFailure(failed));
      return kExitInvalid;
    }
  }
  progress.reset();
  std::cout << FormatStats(stats);
  return kExitOk;
}

int RunSchema(const CommandOptions& options) {
  if (options.name.empty()) {
    for (const google::protobuf::FileDescriptor* file : LibraryFiles()) {
      std::cout << (options.markdown ? SchemaMarkdown(file) : "// " + file->name() + "\n" + file->DebugString())
                << "\n";
    }
    return kExitOk;
  }
  if (const google::protobuf::FileDescriptor* file = FindLibraryFile(options.name)) {
    std::cout << (options.markdown ? SchemaMarkdown(file) : file->DebugString());
    return kExitOk;
  }
  const Descriptor* type = LookUp(options.name);
  if (type == nullptr) return kExitUsage;
  std::cout << (options.markdown ? SchemaMarkdown(type) : type->DebugString());
  return kExitOk;
}

}  // namespace qarnmsg
