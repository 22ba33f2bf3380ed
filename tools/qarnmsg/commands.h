// The subcommands of qarnmsg; each returns the process exit status of a
// run that ends normally and throws a ToolError for one that fails.
#pragma once

#include <string>

#include "qarnmsg/codec.h"

namespace qarnmsg {

inline constexpr int kExitOk = 0;
inline constexpr int kExitInvalid = 1;  // invalid input, or records that differ
inline constexpr int kExitTrouble = 2;  // bad arguments, unreadable or unwritable files

struct CommandOptions {
  std::string type;
  std::string input = "-";
  std::string second_input;
  std::string output = "-";
  std::string name;  // schema: TYPE or FILE
  Format format = Format::kText;
  bool delimited = false;
  bool strict = false;
  bool markdown = false;
};

int RunDecode(const CommandOptions& options);
int RunEncode(const CommandOptions& options);
int RunCheck(const CommandOptions& options);
int RunDiff(const CommandOptions& options);
int RunStats(const CommandOptions& options);
int RunSchema(const CommandOptions& options);

// "qarnmsg: warning: LINE" on standard error, control bytes escaped.
void Warn(const std::string& line);

}  // namespace qarnmsg
