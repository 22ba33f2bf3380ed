/*
 * Registers the shared input options on a command. AddDelimited must run before AddChunked, which
 * names --delimited in its exclusion and needs it to exist.
 */
#include "commands/input_options.h"

#include "commands/support.h"

namespace qarnmsg {

void AddInputOptions(CLI::App* command, InputOptions* options, bool with_type) {
  if (with_type) {
    AddTypeAndInput(command, &options->type, &options->input);
  } else {
    AddInput(command, &options->input);
  }
  AddDelimited(command, &options->delimited);
  AddSelection(command, &options->selection);
  AddChunked(command, &options->chunked);
}

}  // namespace qarnmsg
