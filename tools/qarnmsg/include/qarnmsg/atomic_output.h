// Output that appears whole or not at all: a named file is written to a
// temporary file beside it and renamed over it only on Commit. An existing
// device, pipe or socket cannot be replaced that way and is written in place.
#pragma once

#include <memory>
#include <string>

#include <google/protobuf/io/zero_copy_stream.h>

namespace qarnmsg {

class AtomicOutput {
 public:
  // "-" or an empty path is standard output, written directly. On failure
  // returns null and sets `error` to one line naming the file.
  static std::unique_ptr<AtomicOutput> Open(const std::string& path, std::string* error);
  // Without Commit, removes the temporary file and leaves the target as it was.
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  const std::string& name() const { return name_; }
  // The temporary file until Commit; empty when writing in place.
  const std::string& temp_path() const { return temp_; }
  google::protobuf::io::ZeroCopyOutputStream* stream() { return stream_.get(); }
  bool Commit(std::string* error);

 private:
  AtomicOutput() = default;

  std::string name_;
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  std::unique_ptr<google::protobuf::io::ZeroCopyOutputStream> stream_;
};

}  // namespace qarnmsg
