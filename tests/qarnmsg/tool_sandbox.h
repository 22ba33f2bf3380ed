// A temporary folder to run the qarnmsg executable in, through the shell,
// with its files, standard output and standard error at hand.
#pragma once

#include <string>
#include <vector>

#include "temp_folder.h"

namespace qarnmsg::testing {

struct ToolResult {
  int status = -1;  // exit status, or 128 + signal as a shell reports it
  std::string out;
  std::string err;
};

class ToolSandbox {
 public:
  const std::string& dir() const { return folder_.dir(); }
  std::string Path(const std::string& name) const { return folder_.Path(name); }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  // Names in the folder, sorted, hidden ones included.
  std::vector<std::string> Files() const;

  // `qarnmsg ARGS < STDIN` in the folder; standard input /dev/null by default.
  ToolResult Qarnmsg(const std::string& args, const std::string& stdin_name = "") const;
  // A shell line in the folder, where "$Q" is the qarnmsg executable; the
  // line's own redirections of 1 and 2 win over the capture.
  ToolResult Shell(const std::string& line) const;

 private:
  qarn::test::TemporaryFolder folder_;
};

}  // namespace qarnmsg::testing
