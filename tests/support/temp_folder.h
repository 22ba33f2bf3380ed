// A folder of its own under /tmp for a test, removed with all it holds when
// it goes out of scope: a failing ASSERT leaves nothing behind.
#pragma once

#include <string>

namespace qarn::test {

class TemporaryFolder {
 public:
  // Throws std::runtime_error when no folder can be made.
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::string& dir() const { return dir_; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

}  // namespace qarn::test
