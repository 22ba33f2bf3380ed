// The first pass over a chunked stream reserves each packed list at the
// length its chunks give it, as far as they walk.
#include <string>

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include "concept.pb.h"
#include "qarnmessages/chunked.h"

namespace qarn::test {
namespace {

using namespace std::string_literals;

// A bad last chunk leaves the reservation of the lists before it: the
// merge fails there anyway, after merging those.
TEST(ListReservation, BadLastChunkKeepsWhatCameBefore) {
  Messages::Variables good;
  for (int i = 0; i < 1000; ++i) good.add_double_values(i);
  std::string stream;
  {
    google::protobuf::io::StringOutputStream out(&stream);
    ChunkedOptions options;
    options.chunk_bytes = 100;
    ASSERT_TRUE(WriteChunked(good, &out, options).ok());
  }
  // A last chunk whose list is cut short.
  stream += "\x05\x5a\x10\x00\x00\x00"s;
  google::protobuf::io::ArrayInputStream in(stream.data(), static_cast<int>(stream.size()));
  Messages::Variables variables;
  EXPECT_FALSE(ReserveChunkedLists(&in, &variables));
  EXPECT_EQ(variables.double_values().Capacity(), 1000);
}

// A chunk may claim a list of any length: only bytes that are there count.
TEST(ListReservation, ClaimedLengthIsNotReserved) {
  const std::string stream = "\x06\x5a\xf8\xff\xff\xff\x07"s;
  google::protobuf::io::ArrayInputStream in(stream.data(), static_cast<int>(stream.size()));
  Messages::Variables variables;
  EXPECT_FALSE(ReserveChunkedLists(&in, &variables));
  EXPECT_EQ(variables.double_values().Capacity(), 0);
}

}  // namespace
}  // namespace qarn::test
