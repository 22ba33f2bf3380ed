// Output that appears whole or not at all: a named file is written to a
// temporary file beside it and renamed over it only on Commit, keeping the
// replaced file's owner, group and mode. A symbolic link is followed to its
// target, as a shell redirection would. An existing device, pipe or socket
// cannot be replaced that way and is written in place.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <google/protobuf/io/zero_copy_stream_impl.h>

#include "base/tool_error.h"

namespace qarnmsg {

class AtomicOutput {
 public:
  // "-" or an empty path is standard output, written directly. Throws a
  // ToolError naming the file.
  static std::unique_ptr<AtomicOutput> Open(const std::string& path);
  // Without Commit, removes the temporary file and leaves the target as it was.
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  const std::string& name() const { return name_; }
  // The temporary file until Commit; empty when writing in place.
  const std::string& temp_path() const { return temp_; }
  google::protobuf::io::ZeroCopyOutputStream* stream();
  // Writes all of `text`; throws WriteError() when that fails.
  void Write(std::string_view text);
  // Flushes, and renames the temporary file into place; throws an I/O
  // error naming the output and the system's reason when anything failed.
  void Commit();
  // The I/O error to throw after the stream failed mid-write.
  ToolError WriteError() const;

 private:
  AtomicOutput() = default;

  std::string name_;
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  std::unique_ptr<google::protobuf::io::FileOutputStream> stream_;
};

}  // namespace qarnmsg
