// A consumer linked with libqarnmessages.a and libqarnmessages_chunked.a.
// "round-trip" writes and reads a System, whole and as a chunked stream;
// "self-merge" and "arena-delete" do what the library's fatal checks must
// stop, and must not return. The schema files registered twice would abort
// before main.
#include <cstdlib>
#include <iostream>
#include <string>

#include <google/protobuf/arena.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "concept.pb.h"
#include "qarnmessages/chunked.h"

namespace {

bool ChunkedRoundTripKeeps(const Messages::System& system) {
  std::string stream;
  google::protobuf::io::StringOutputStream out(&stream);
  const qarn::ChunkedStatus written = qarn::WriteChunked(system, &out, qarn::ChunkedOptions{16});
  if (!written.ok()) {
    std::cerr << "static consumer: chunked write: " << written.error << "\n";
    return false;
  }
  google::protobuf::io::ArrayInputStream in(stream.data(), static_cast<int>(stream.size()));
  Messages::System read_back;
  const qarn::ChunkedStatus read = qarn::ReadChunked(&in, &read_back);
  if (!read.ok()) {
    std::cerr << "static consumer: chunked read: " << read.error << "\n";
    return false;
  }
  return read_back.SerializeAsString() == system.SerializeAsString();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  Messages::System system;
  system.mutable_meta()->set_name("static");
  system.add_models()->set_name("fluid");
  if (mode == "round-trip") {
    Messages::System read_back;
    const bool same = read_back.ParseFromString(system.SerializeAsString()) &&
                      read_back.SerializeAsString() == system.SerializeAsString() && ChunkedRoundTripKeeps(system);
    std::cout << "static consumer: round trip " << (same ? "kept" : "changed") << " the System\n";
    return same ? EXIT_SUCCESS : EXIT_FAILURE;
  }
  if (mode == "self-merge") {
    system.MergeFrom(system);
  } else if (mode == "arena-delete") {
    google::protobuf::Arena arena;
    delete google::protobuf::Arena::CreateMessage<Messages::System>(&arena);
  } else {
    std::cerr << "usage: static_consumer round-trip|self-merge|arena-delete\n";
    return 2;
  }
  std::cout << "static consumer: " << mode << " returned\n";
  return EXIT_SUCCESS;
}
