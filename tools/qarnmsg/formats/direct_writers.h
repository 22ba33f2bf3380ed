// Text format and JSON written straight from a record's wire, for records
// the survey found valid and canonical: fields come in number order, so
// each is written as it is read. A chunked record whose chunks continue each
// other in order (wire/chunk_continuation.h) is written the same way, chunk
// by chunk: what a chunk leaves open (a sub-message it ends inside, a JSON
// array) stays open until a later field or the end of the record closes it,
// so the output is that of the merged record with one chunk in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include <google/protobuf/descriptor.h>

#include "io/stream_writer.h"
#include "wire/wire_fields.h"

namespace qarnmsg {

// Hears, now and then, how many leading bytes of the record the writer is
// done with.
class ConsumedBytes {
 public:
  static constexpr uint64_t kStep = uint64_t{4} << 20;

  ConsumedBytes(const uint8_t* begin, const std::function<void(uint64_t)>& consumed)
      : begin_(begin), consumed_(consumed), next_(consumed ? kStep : kNever) {}

  void Reached(const uint8_t* p) {
    if (static_cast<uint64_t>(p - begin_) >= next_) Report(p);
  }

  // One step on from `p`, or `end` if nearer: for a loop over a run of
  // bytes that may be most of the input, to report after each step.
  static const char* StepEnd(const char* p, const char* end) {
    return static_cast<uint64_t>(end - p) > kStep ? p + kStep : end;
  }

 private:
  static constexpr uint64_t kNever = ~uint64_t{0};

  // Offsets, not pointers: a record shorter than a step, or an empty one
  // that has no bytes at all, has no pointer a step ahead.
  void Report(const uint8_t* p) {
    const uint64_t done = static_cast<uint64_t>(p - begin_);
    consumed_(done);
    next_ = done + kStep;
  }

  const uint8_t* begin_;
  const std::function<void(uint64_t)>& consumed_;
  uint64_t next_;
};

// As TextFormat::Printer (unknown fields hidden) with numbers from
// number_format.h.
// With `utf8`, string fields keep their UTF-8 (bytes fields stay escaped).
void WriteTextFromWire(const google::protobuf::Descriptor* type, std::string_view bytes, bool single_line, bool utf8,
                       WireFieldTables* tables, ConsumedBytes* consumed, StreamWriter* out);

// As PrintJson with JsonFloats::kShortest.
void WriteJsonFromWire(const google::protobuf::Descriptor* type, std::string_view bytes, bool single_line,
                       WireFieldTables* tables, ConsumedBytes* consumed, StreamWriter* out);

class ChunkedRecordWriter {
 public:
  virtual ~ChunkedRecordWriter() = default;
  // The next chunk, valid and canonical, in stream order; `consumed` hears
  // how much of it the writer is done with.
  virtual void Add(std::string_view chunk, ConsumedBytes* consumed) = 0;
  // Closes what the last chunk left open.
  virtual void Finish() = 0;
};

// As WriteTextFromWire of the merged record.
std::unique_ptr<ChunkedRecordWriter> TextChunkWriter(const google::protobuf::Descriptor* type, bool single_line,
                                                     bool utf8, WireFieldTables* tables, StreamWriter* out);

// As WriteJsonFromWire of the merged record.
std::unique_ptr<ChunkedRecordWriter> JsonChunkWriter(const google::protobuf::Descriptor* type, bool single_line,
                                                     WireFieldTables* tables, StreamWriter* out);

}  // namespace qarnmsg
