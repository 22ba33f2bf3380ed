/*
 * Runs shell lines inside the sandbox folder by capturing both output streams in hidden files
 * there, which are read back into the result and then deleted.
 */
#include "tool_sandbox.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qarnmsg::testing {

void ToolSandbox::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << bytes;
}

std::string ToolSandbox::Read(const std::string& name) const {
  // A file that can't be opened reads as an empty string, the same as an empty file.
  std::ifstream in(Path(name), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> ToolSandbox::Files() const {
  std::vector<std::string> names;
  DIR* directory = ::opendir(dir().c_str());
  while (dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && name != ".stdout" && name != ".stderr") names.push_back(name);
  }
  ::closedir(directory);
  std::sort(names.begin(), names.end());
  return names;
}

ToolResult ToolSandbox::Qarnmsg(const std::string& args, const std::string& stdin_name) const {
  return Shell("\"$Q\" " + args + " < " + (stdin_name.empty() ? "/dev/null" : stdin_name));
}

ToolResult ToolSandbox::Shell(const std::string& line) const {
  // The redirection is applied to the shell itself by exec, so it covers each command of a
  // compound line such as `a; b`, not just the last.
  const std::string command = "cd '" + dir() + "' && Q='" QARNMSG_BINARY "' && exec > .stdout 2> .stderr && " + line;
  const int raw = std::system(command.c_str());
  ToolResult run;
  // system() returns a wait status, not the exit code: on Linux exit 3 arrives as 768. Without a
  // normal exit, status stays -1.
  if (WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  run.out = Read(".stdout");
  run.err = Read(".stderr");
  std::remove(Path(".stdout").c_str());
  std::remove(Path(".stderr").c_str());
  return run;
}

}  // namespace qarnmsg::testing
