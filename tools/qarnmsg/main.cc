// qarnmsg: reads, writes, checks and explains record files of the library's
// message types; each subcommand lives in commands/.
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <new>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <google/protobuf/stubs/common.h>
#include <google/protobuf/stubs/logging.h>

#include "base/tool_error.h"
#include "commands/command.h"
#include "commands/support.h"
#include "io/signal_cleanup.h"
#include "qarnmessages/version.h"

namespace {

// A closed standard descriptor would be taken by the next file opened, and
// warnings meant for standard error would land in the output. Each closed
// one gets /dev/null opened the wrong way round, so that using it fails as
// a closed descriptor does: output to a closed stdout is still an error.
void ReserveStandardDescriptors() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) != fd) ::_exit(qarnmsg::kExitTrouble);
  }
}

using qarnmsg::PrintError;

int Run(qarnmsg::Command* command) {
  try {
    return command->Run();
  } catch (const qarnmsg::ToolError& error) {
    PrintError(error.what(), error.hint());
    return qarnmsg::ExitStatus(error.kind());
  } catch (const std::bad_alloc&) {
    PrintError("out of memory");
    return qarnmsg::kExitTrouble;
  }
}

void QuietLog(google::protobuf::LogLevel level, const char* filename, int line, const std::string& message) {
  if (level >= google::protobuf::LOGLEVEL_FATAL) {
    PrintError(std::string("protobuf runtime: ") + filename + ":" + std::to_string(line) + ": " + message);
  }
}

// The version in the file name of the libqarnmessages.so that is loaded
// ("libqarnmessages.so.1.0.0"): the library found at run time may not be
// the one the tool was built with.
std::string LoadedLibraryVersion() {
  std::string version = "unknown";
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* found) {
        const std::string name = info->dlpi_name;
        if (name.find("/libqarnmessages.so") == std::string::npos) return 0;
        char* real = ::realpath(name.c_str(), nullptr);
        const std::string file = real != nullptr ? real : name;
        std::free(real);
        const size_t suffix = file.rfind(".so.");
        if (suffix != std::string::npos) *static_cast<std::string*>(found) = file.substr(suffix + 4);
        return 1;
      },
      &version);
  return version;
}

std::string VersionLines() {
  return std::string("qarnmsg ") + QARNMESSAGES_VERSION_STRING + "\nlibqarnmessages " + LoadedLibraryVersion() +
         "\nprotobuf runtime " + google::protobuf::internal::VersionString(GOOGLE_PROTOBUF_VERSION) + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  ReserveStandardDescriptors();
  qarnmsg::InstallSignalCleanup();
  google::protobuf::SetLogHandler(QuietLog);
  CLI::App app{"Reads, writes, checks and explains record files of the Messages schema."};
  app.name("qarnmsg");
  app.set_version_flag("--version", "", "tool, library and protobuf runtime versions");
  app.require_subcommand(1, 1);
  app.footer(
      "Examples:\n  qarnmsg decode System system.bin\n  qarnmsg identify unknown.bin\n"
      "  qarnmsg check Command stream.bin --delimited\n\n"
      "qarnmsg SUBCOMMAND --help shows a subcommand's options and examples.");
  const std::vector<std::unique_ptr<qarnmsg::Command>> commands = qarnmsg::MakeCommands();
  std::vector<CLI::App*> registered;
  for (const auto& command : commands) registered.push_back(command->Register(&app));

  // Usage errors point at the help of the subcommand they are about.
  std::string help_command = "qarnmsg --help";
  if (argc > 1 && argv[1][0] != '-') {
    std::string names;
    bool known = false;
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
      known = known || command->get_name() == argv[1];
      names += (names.empty() ? "" : ", ") + command->get_name();
    }
    if (!known) {
      PrintError(std::string("unknown command '") + argv[1] + "'; the commands are " + names);
      return qarnmsg::ExitStatus(qarnmsg::ErrorKind::kUsage);
    }
    help_command = std::string("qarnmsg ") + argv[1] + " --help";
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForVersion&) {
    try {
      qarnmsg::PrintToStandardOutput(VersionLines());
    } catch (const qarnmsg::ToolError& error) {
      PrintError(error.what());
      return qarnmsg::ExitStatus(error.kind());
    }
    return qarnmsg::kExitOk;
  } catch (const CLI::ParseError& error) {
    PrintError(std::string(error.what()) + " (see " + help_command + ")");
    return qarnmsg::ExitStatus(qarnmsg::ErrorKind::kUsage);
  }

  for (size_t i = 0; i < commands.size(); ++i) {
    if (registered[i]->parsed()) return Run(commands[i].get());
  }
  return qarnmsg::ExitStatus(qarnmsg::ErrorKind::kUsage);
}
