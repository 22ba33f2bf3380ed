// Writes records and their chunked streams for the cross-language test:
// DIR/NAME.plain (SerializeToString), DIR/NAME.SIZE.chunked, and DIR/index
// with a line "NAME TYPE SIZE" for each stream.
#include <fstream>
#include <iostream>
#include <string>

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "chunk_fixtures.h"
#include "concept.pb.h"
#include "qarnmessages/chunked.h"
#include "records.h"

namespace {

// Stops at the first size that fails and returns false; files and index lines written before that
// stay. An index line is added only after its stream was encoded without error.
bool Write(const std::string& dir, const std::string& name, const google::protobuf::Message& message,
           std::initializer_list<size_t> sizes, std::ofstream* index) {
  // The temporary file stream closes at the end of the statement, which flushes the file.
  std::ofstream(dir + "/" + name + ".plain", std::ios::binary) << message.SerializeAsString();
  for (const size_t size : sizes) {
    std::string stream;
    qarn::ChunkedStatus status;
    {
      google::protobuf::io::StringOutputStream out(&stream);
      status = qarn::WriteChunked(message, &out, qarn::ChunkedOptions{size});
    }
    if (!status.ok()) {
      std::cerr << name << " in chunks of " << size << ": " << status.error << "\n";
      return false;
    }
    std::ofstream(dir + "/" + name + "." + std::to_string(size) + ".chunked", std::ios::binary) << stream;
    *index << name << " " << message.GetDescriptor()->name() << " " << size << "\n";
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_chunked DIR\n";
    return 2;
  }
  const std::string dir = argv[1];
  std::ofstream index(dir + "/index");
  // The && chain skips the remaining records after a failure; a full run indexes 14 streams. Sizes
  // 127 and 128 lie on either side of the largest value that fits a one-byte varint.
  const bool ok = Write(dir, "rich", qarn::test::RichTopology(), {60, 96, 127, 128, 200, 1000, 100000}, &index) &&
                  Write(dir, "mesh", qarn::bench::MakeMeshRecord(1000), {300, 4096, 1 << 20}, &index) &&
                  Write(dir, "bulk", qarn::bench::MakeBulkRecord(1000), {4096, 1 << 20}, &index) &&
                  Write(dir, "tree", qarn::bench::MakeTreeRecord(100), {2048, 65536}, &index);
  return ok ? 0 : 1;
}
