// The second line after an error, for the usual mix-ups: a stream read as
// one record, JSON read as text format and back, binary given to encode.
// Each returns the hint, or empty when the input does not look mixed up.
#pragma once

#include <string>
#include <string_view>

#include <google/protobuf/descriptor.h>

#include "base/format.h"

namespace qarnmsg {

// What a subcommand reads a stream as: records, or the chunks of one.
enum class StreamReadings { kDelimited, kChunked, kBoth };

// `bytes`, which failed as one record: a delimited stream of `type` (which
// the subcommand reads with the options of `readings`), or text format or
// JSON, which encode reads.
std::string RecordHint(const google::protobuf::Descriptor* type, std::string_view bytes,
                       StreamReadings readings = StreamReadings::kBoth);

// `text`, which failed to parse as `format`: binary (control bytes, or not
// UTF-8), or the other format.
std::string TextInputHint(std::string_view text, Format format);

// A line of a --delimited text stream failed to parse.
std::string LineHint(std::string_view line, Format format);

// Several lines, each encoded as a record, that also read as one record.
std::string OneRecordHint(uint64_t lines);

}  // namespace qarnmsg
