// The two ways the tool reads a chunked record, compared: chunk by chunk
// where the chunks continue each other in order, and through the merge.
#pragma once

#include <string>

#include <google/protobuf/descriptor.h>

namespace qarn::test {

// Empty when decode --chunked (text and JSON, indented and on one line:
// verdict, error, warnings, bytes), check --chunked (verdict, counts, merged
// size, error) and unchunk (the record's bytes, or the error) give the same
// through both readers of `stream`; otherwise the first difference, one line.
std::string ChunkedReadersDiffer(const google::protobuf::Descriptor* type, const std::string& stream);

}  // namespace qarn::test
