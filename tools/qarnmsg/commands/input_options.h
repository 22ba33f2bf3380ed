// The options of the commands that read the records of one input (check,
// identify, info, stats, view), registered in one place.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "engines/record_selection.h"

namespace qarnmsg {

struct InputOptions {
  std::string type;  // unused by identify, which finds the type itself
  std::string input = "-";
  bool delimited = false;
  bool chunked = false;
  RecordSelection selection;
  bool json = false;  // registered by the command: its help and its place differ
};

// TYPE (unless `with_type` is false), IN, --delimited, the selection and
// --chunked, in that order.
void AddInputOptions(CLI::App* command, InputOptions* options, bool with_type = true);

}  // namespace qarnmsg
