// Binary records to and from protobuf text format and JSON.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/message.h>

#include "base/format.h"
#include "engines/codec_result.h"
#include "engines/chunk_merge.h"
#include "engines/record_selection.h"
#include "engines/transcoder.h"

namespace qarnmsg {

// The transcoder's options (format, compact, strict, utf8) and what only the
// codec reads.
struct CodecOptions : TranscodeOptions {
  // decode: only these field paths ("models[1].name"), of the record or of
  // each record of a stream or of the merged chunks; a record of a stream
  // without one of them is skipped and counted.
  std::vector<std::string> fields;
  // decode --field --values: the values alone, one a line.
  bool values = false;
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

// Text or JSON (options.format) parsed into `message`; the error, one line
// naming the type and the format, empty on success.
std::string ParseText(std::string_view text, const CodecOptions& options, google::protobuf::Message* message);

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
// text or JSON; chunks that do not parse are named with their offset. With
// `another_pass`, chunks that continue each other in order (as our writer
// cuts a record) are written chunk by chunk in bounded memory; the others
// are merged first, `another_pass` giving lists their length.
CodecResult DecodeChunked(const google::protobuf::Descriptor* type,
                          google::protobuf::io::ZeroCopyInputStream* in,
                          google::protobuf::io::ZeroCopyOutputStream* out,
                          const CodecOptions& options, const InputPass& another_pass = {});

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
