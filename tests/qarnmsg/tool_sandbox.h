// A temporary folder to run the qarnmsg executable in, through the shell,
// with its files, standard output and standard error at hand.
#pragma once

#include <string>
#include <vector>

namespace qarnmsg::testing {

struct ToolResult {
  int status = -1;  // exit status, or 128 + signal as a shell reports it
  std::string out;
  std::string err;
};

class ToolSandbox {
 public:
  ToolSandbox();
  ~ToolSandbox();
  ToolSandbox(const ToolSandbox&) = delete;
  ToolSandbox& operator=(const ToolSandbox&) = delete;

  const std::string& dir() const { return dir_; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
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
  std::string dir_;
};

}  // namespace qarnmsg::testing
