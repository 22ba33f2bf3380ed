#include "engines/transcoder.h"

#include <unordered_map>
#include <utility>

#include <google/protobuf/message.h>

#include "base/counted.h"
#include "base/limits.h"
#include "engines/check.h"
#include "engines/run_failure.h"
#include "formats/direct_writers.h"
#include "formats/parsed_printer.h"
#include "io/stream_writer.h"
#include "wire/record_survey.h"
#include "wire/wire_fields.h"

namespace qarnmsg {

using google::protobuf::Descriptor;
using google::protobuf::Message;
using google::protobuf::io::ZeroCopyOutputStream;

namespace {

// A warning, or with --strict the failure.
bool NoteLoss(const LossList& list, const std::string& what, const std::string& lost,
              const TranscodeOptions& options, TranscodeResult* result) {
  if (list.count == 0) return true;
  std::string line = std::string(FormatName(options.format)) + " cannot carry " + what;
  line += options.strict ? ": " : ", " + lost + ": ";
  for (size_t i = 0; i < list.paths.size(); ++i) {
    if (i > 0) line += ", ";
    line += list.paths[i];
  }
  if (list.count > list.paths.size()) line += " and " + std::to_string(list.count - list.paths.size()) + " more";
  if (options.strict) {
    result->ok = false;
    result->error = line + " (--strict)";
    return false;
  }
  result->warnings.push_back(std::move(line));
  return true;
}

std::string Invalid(const Descriptor* type, const WalkFailure& failure) {
  CheckResult located;
  located.failure = failure;
  return "not a valid " + type->full_name() + ": " + DescribeFailure(located);
}

}  // namespace

bool NoteLosses(const Survey& survey, const TranscodeOptions& options, TranscodeResult* result) {
  const uint64_t unknown = survey.unknown_fields.count;
  if (!NoteLoss(survey.unknown_fields, Counted(unknown, "unknown field", "unknown fields"), "dropped", options,
                result)) {
    return false;
  }
  const uint64_t nans = survey.altered_nans.count;
  // Text writes a NaN's sign ("-nan"); JSON has one NaN only.
  if (options.format == Format::kText) {
    return NoteLoss(survey.altered_nans, "the payload of " + Counted(nans, "NaN", "NaNs"), "written as nan or -nan",
                    options, result);
  }
  return NoteLoss(survey.altered_nans, "the sign or payload of " + Counted(nans, "NaN", "NaNs"),
                  "written as plain NaN", options, result);
}

struct Transcoder::State {
  RecordSurveyor surveyor;
  WireFieldTables tables;
  std::unordered_map<const Descriptor*, bool> writable;

  bool Writable(const Descriptor* type) {
    auto [entry, added] = writable.try_emplace(type, false);
    if (added) entry->second = DirectlyWritable(type);
    return entry->second;
  }
};

Transcoder::Transcoder() : state_(std::make_unique<State>()) {}
Transcoder::~Transcoder() = default;

TranscodeResult Transcoder::Run(const Descriptor* type, std::string_view bytes, ZeroCopyOutputStream* out,
                                const TranscodeOptions& options, const std::function<void(uint64_t)>& consumed) {
  TranscodeResult result;
  const Survey survey = state_->surveyor.Run(type, bytes, options.format, options.base_offset, consumed);
  if (survey.failure.fault != Fault::kNone) return Failure(std::move(result), Invalid(type, survey.failure));
  if (!NoteLosses(survey, options, &result)) return result;

  const bool json = options.format == Format::kJson;
  // Where the wire is not in the order the printers write, the runtime's
  // merge decides what is printed: such a record takes the message path,
  // parsed and then printed with the same number formatting. So would a
  // type with a shape the direct writers leave out (an enum, a map, a
  // oneof, a group): the schema has none, and PrintJson takes neither an
  // enum nor a map.
  if (!survey.canonical || !state_->Writable(type)) {
    std::string invalid;
    const std::unique_ptr<Message> message = ParseRecord(type, bytes, &invalid);
    if (!message) return Failure(std::move(result), invalid);
    if (consumed) consumed(bytes.size());
    const bool written = PrintParsed(*message, options.format, options.compact, options.utf8, out);
    return written ? result : OutputFailure(std::move(result));
  }

  bool failed = false;
  {
    StreamWriter writer(out);
    ConsumedBytes done(reinterpret_cast<const uint8_t*>(bytes.data()), consumed);
    if (json) {
      WriteJsonFromWire(type, bytes, options.compact, &state_->tables, &done, &writer);
    } else {
      WriteTextFromWire(type, bytes, options.compact, options.utf8, &state_->tables, &done, &writer);
    }
    failed = writer.failed();
  }
  if (failed) return OutputFailure(std::move(result));
  if (consumed) consumed(bytes.size());
  return result;
}

TranscodeResult Transcode(const Descriptor* type, std::string_view bytes, ZeroCopyOutputStream* out,
                          const TranscodeOptions& options, const std::function<void(uint64_t)>& consumed) {
  return Transcoder().Run(type, bytes, out, options, consumed);
}

}  // namespace qarnmsg
