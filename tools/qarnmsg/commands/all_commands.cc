/*
 * Collects the subcommand objects by calling one factory for each; the returned vector owns them,
 * and the order of the calls is the order of the list, so a new subcommand goes in where help
 * should show it.
 */
#include "commands/command.h"

namespace qarnmsg {

std::vector<std::unique_ptr<Command>> MakeCommands() {
  std::vector<std::unique_ptr<Command>> commands;
  commands.push_back(MakeDecodeCommand());
  commands.push_back(MakeEncodeCommand());
  commands.push_back(MakeCheckCommand());
  commands.push_back(MakeCountCommand());
  commands.push_back(MakeIdentifyCommand());
  commands.push_back(MakeDiffCommand());
  commands.push_back(MakeStatsCommand());
  commands.push_back(MakeInfoCommand());
  commands.push_back(MakeSchemaCommand());
  commands.push_back(MakeSplitCommand());
  commands.push_back(MakeCatCommand());
  commands.push_back(MakeChunkCommand());
  commands.push_back(MakeUnchunkCommand());
  commands.push_back(MakeExportCommand());
  commands.push_back(MakeViewCommand());
  return commands;
}

}  // namespace qarnmsg
