// A subcommand of qarnmsg: it registers its own options and runs with them.
#pragma once

#include <memory>
#include <vector>

#include <CLI/CLI.hpp>

#include "base/tool_error.h"

namespace qarnmsg {

class Command {
 public:
  virtual ~Command() = default;
  // Adds the subcommand and its options to `app`.
  virtual CLI::App* Register(CLI::App* app) = 0;
  // The exit status of a run that ends normally; a failed run throws a
  // ToolError.
  virtual int Run() = 0;
};

std::unique_ptr<Command> MakeDecodeCommand();
std::unique_ptr<Command> MakeEncodeCommand();
std::unique_ptr<Command> MakeCheckCommand();
std::unique_ptr<Command> MakeCountCommand();
std::unique_ptr<Command> MakeDiffCommand();
std::unique_ptr<Command> MakeStatsCommand();
std::unique_ptr<Command> MakeInfoCommand();
std::unique_ptr<Command> MakeSchemaCommand();
std::unique_ptr<Command> MakeIdentifyCommand();
std::unique_ptr<Command> MakeSplitCommand();
std::unique_ptr<Command> MakeCatCommand();
std::unique_ptr<Command> MakeChunkCommand();
std::unique_ptr<Command> MakeUnchunkCommand();
std::unique_ptr<Command> MakeExportCommand();
std::unique_ptr<Command> MakeViewCommand();

// Every subcommand, in the order that help lists them.
std::vector<std::unique_ptr<Command>> MakeCommands();

}  // namespace qarnmsg
