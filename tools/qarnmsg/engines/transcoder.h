// One binary record straight to text format or JSON: a validating walk
// that also finds what the output would lose, then a writing walk.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/zero_copy_stream.h>

#include "base/format.h"
#include "wire/record_survey.h"

namespace qarnmsg {

struct TranscodeOptions {
  Format format = Format::kText;
  // Each record on one line, as the records of a stream always are.
  bool compact = false;
  // Fail instead of warning when the output would lose something.
  bool strict = false;
  // Text: string fields keep their UTF-8 instead of octal escapes.
  bool utf8 = false;
  // Where the record starts in its input: added to the offset of a fault.
  uint64_t base_offset = 0;
};

struct TranscodeResult {
  bool ok = true;
  // One line when !ok. Nothing was written for an invalid record nor for a
  // --strict loss.
  std::string error;
  // What text or JSON cannot carry, one line each (unknown fields, NaN
  // sign or payload bits), each naming up to five paths.
  std::vector<std::string> warnings;
  bool output_failed = false;  // !ok because `out` failed
};

// What `survey` found that the output cannot carry, as warning lines, or
// with options.strict as the failure (then false).
bool NoteLosses(const Survey& survey, const TranscodeOptions& options, TranscodeResult* result);

// Keeps its tables from one record to the next, for streams of records.
class Transcoder {
 public:
  Transcoder();
  ~Transcoder();
  Transcoder(const Transcoder&) = delete;
  Transcoder& operator=(const Transcoder&) = delete;

  // As Transcode.
  TranscodeResult Run(const google::protobuf::Descriptor* type, std::string_view bytes,
                      google::protobuf::io::ZeroCopyOutputStream* out, const TranscodeOptions& options,
                      const std::function<void(uint64_t)>& consumed = {});

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// One record (at most kMaxRecordBytes) to text format or JSON, byte for
// byte what parse-then-print writes (TextFormat::Printer hiding unknown
// fields, or PrintJson) except for the shortest floating-point digits and
// a NaN's sign in text. `consumed`, when set, hears now and then how many
// leading bytes of `bytes` the writer will not touch again.
TranscodeResult Transcode(const google::protobuf::Descriptor* type, std::string_view bytes,
                          google::protobuf::io::ZeroCopyOutputStream* out, const TranscodeOptions& options,
                          const std::function<void(uint64_t)>& consumed = {});

}  // namespace qarnmsg
