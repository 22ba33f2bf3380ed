// Records and checks shared by the chunked-record suites.
#ifndef QARN_TESTS_CHUNKED_CHUNK_FIXTURES_H_
#define QARN_TESTS_CHUNKED_CHUNK_FIXTURES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <google/protobuf/message.h>

#include "qarnmessages/chunked.h"
#include "spatial.pb.h"

namespace qarn::test {

// A mesh with every kind of item: scalars and strings, packed lists of
// varints, floats and doubles three levels down, repeated strings and
// messages, -0.0 and NaN, and unknown fields at two depths.
Messages::Topology RichTopology();

// The chunked stream of `message`; `status` gets the writer's outcome.
std::string ChunkedBytes(const google::protobuf::Message& message, size_t chunk_bytes, ChunkedStatus* status);

struct ChunkSpan {
  uint64_t offset;
  size_t bytes;
};
// Where each chunk of an intact stream of `prototype`'s type lies.
std::vector<ChunkSpan> ChunkSpans(const std::string& stream, const google::protobuf::Message& prototype);

// Writes `original` in chunks of `chunk_bytes`, reads it back and checks
// that every chunk respects the size and parses alone, and that the merged
// record equals the original bit for bit and serializes to its bytes.
// Returns the number of chunks (0 after a failure, reported to gtest).
int64_t CheckRoundTrip(const google::protobuf::Message& original, size_t chunk_bytes);

}  // namespace qarn::test

#endif  // QARN_TESTS_CHUNKED_CHUNK_FIXTURES_H_
