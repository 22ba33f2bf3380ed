// Binary records to and from protobuf text format and JSON.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/message.h>

#include "base/format.h"
#include "engines/record_selection.h"
#include "engines/transcoder.h"

namespace qarnmsg {

// The transcoder's options (format, compact, strict, utf8) and what only the
// codec reads.
struct CodecOptions : TranscodeOptions {
  // decode: only this field path ("models[1].meta"), of the record or of
  // each record of a stream or of the merged chunks.
  std::string field;
  // encode --chunked: the largest chunk, its length prefix not counted.
  uint64_t chunk_bytes = 0;
  // The records (or lines) of a stream to convert.
  RecordSelection selection;
  // Called now and then with the input bytes done.
  std::function<void(uint64_t)> progress;
  // Called now and then with how many leading bytes of a whole-record input
  // will not be read again: a mapped input gives those pages back.
  std::function<void(uint64_t)> release;
};

struct CodecResult {
  bool ok = true;
  std::string error;                  // one line when !ok
  std::string hint;                   // the likely mix-up, after the error or a doubtful success
  bool output_failed = false;         // !ok because `out` failed: the output stream knows why
  std::vector<std::string> warnings;  // one line each
  uint64_t records = 0;
};

// One binary record to text or JSON.
CodecResult DecodeRecord(const google::protobuf::Descriptor* type, std::string_view bytes,
                         google::protobuf::io::ZeroCopyOutputStream* out,
                         const CodecOptions& options);

// One text or JSON record to binary.
CodecResult EncodeRecord(const google::protobuf::Descriptor* type, std::string_view text,
                         google::protobuf::io::ZeroCopyOutputStream* out,
                         const CodecOptions& options);

// A delimited binary stream to one record per line (single-line text
// format, or JSON Lines).
CodecResult DecodeDelimited(const google::protobuf::Descriptor* type,
                            google::protobuf::io::ZeroCopyInputStream* in,
                            google::protobuf::io::ZeroCopyOutputStream* out,
                            const CodecOptions& options);

// One record per line back to a delimited binary stream.
CodecResult EncodeDelimited(const google::protobuf::Descriptor* type,
                            google::protobuf::io::ZeroCopyInputStream* in,
                            google::protobuf::io::ZeroCopyOutputStream* out,
                            const CodecOptions& options);

// A chunked record (partial records that merge into one, of any size) to
// text or JSON; chunks that do not parse are named with their offset.
// `first_pass`, when the input can be read twice, is as for MergeChunks.
CodecResult DecodeChunked(const google::protobuf::Descriptor* type,
                          google::protobuf::io::ZeroCopyInputStream* in,
                          google::protobuf::io::ZeroCopyOutputStream* out,
                          const CodecOptions& options,
                          google::protobuf::io::ZeroCopyInputStream* first_pass = nullptr);

// A record as a chunked record of chunks of at most `chunk_bytes`;
// `records` is the number of chunks.
CodecResult WriteChunks(const google::protobuf::Message& message, google::protobuf::io::ZeroCopyOutputStream* out,
                        uint64_t chunk_bytes);

// One text or JSON record to a chunked record of `options.chunk_bytes`
// chunks; `records` is the number of chunks.
CodecResult EncodeChunked(const google::protobuf::Descriptor* type, std::string_view text,
                          google::protobuf::io::ZeroCopyOutputStream* out,
                          const CodecOptions& options);

}  // namespace qarnmsg
