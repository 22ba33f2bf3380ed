// qarnmsg: decode, encode, check, diff, stats and schema for record files
// of the library's message types.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <new>
#include <string>

#include <CLI/CLI.hpp>
#include <google/protobuf/stubs/logging.h>

#include "commands.h"
#include "qarnmsg/signal_cleanup.h"
#include "qarnmsg/terminal_text.h"
#include "qarnmsg/tool_error.h"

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

void PrintError(const std::string& line) {
  std::cerr << "qarnmsg: " << qarnmsg::EscapeControlBytes(line) << "\n";
}

// The one place where a failure becomes an exit status.
int ExitStatus(qarnmsg::ErrorKind kind) {
  switch (kind) {
    case qarnmsg::ErrorKind::kInvalidInput: return qarnmsg::kExitInvalid;
    case qarnmsg::ErrorKind::kUsage: return qarnmsg::kExitTrouble;
    case qarnmsg::ErrorKind::kIo: return qarnmsg::kExitTrouble;
  }
  return qarnmsg::kExitTrouble;
}

int Run(int (*run)(const qarnmsg::CommandOptions&), const qarnmsg::CommandOptions& options) {
  try {
    return run(options);
  } catch (const qarnmsg::ToolError& error) {
    PrintError(error.what());
    return ExitStatus(error.kind());
  } catch (const std::bad_alloc&) {
    PrintError("out of memory");
    return qarnmsg::kExitTrouble;
  }
}

// The tool reports failures itself, one line each; the runtime's own log
// lines (such as its UTF-8 diagnostics) would only repeat them.
void QuietLog(google::protobuf::LogLevel level, const char* filename, int line, const std::string& message) {
  if (level >= google::protobuf::LOGLEVEL_FATAL) {
    PrintError(std::string("protobuf runtime: ") + filename + ":" + std::to_string(line) + ": " + message);
  }
}

void AddFormat(CLI::App* command, qarnmsg::CommandOptions* options) {
  auto* json = command->add_flag_callback("--json", [options] { options->format = qarnmsg::Format::kJson; },
                                          "JSON (proto field names, proto3 JSON mapping)");
  auto* text = command->add_flag_callback("--text", [options] { options->format = qarnmsg::Format::kText; },
                                          "protobuf text format (the default)");
  json->excludes(text);
}

void AddDelimited(CLI::App* command, qarnmsg::CommandOptions* options) {
  command->add_flag("--delimited", options->delimited,
                    "a stream of records, each preceded by its varint length");
}

void AddTypeAndInput(CLI::App* command, qarnmsg::CommandOptions* options) {
  command->add_option("TYPE", options->type, "message type: System or Messages.System")->required();
  command->add_option("IN", options->input, "input file; - or absent for standard input");
}

}  // namespace

int main(int argc, char** argv) {
  ReserveStandardDescriptors();
  qarnmsg::InstallSignalCleanup();
  google::protobuf::SetLogHandler(QuietLog);
  qarnmsg::CommandOptions options;
  CLI::App app{"Reads, writes, checks and explains record files of the Messages schema."};
  app.name("qarnmsg");
  app.require_subcommand(1, 1);

  CLI::App* decode = app.add_subcommand("decode", "binary record to text format or JSON");
  AddTypeAndInput(decode, &options);
  decode->add_option("-o,--output", options.output, "output file; - or absent for standard output");
  AddFormat(decode, &options);
  AddDelimited(decode, &options);
  decode->add_flag("--strict", options.strict,
                   "fail where text or JSON would lose something (unknown fields, NaN sign or payload)");

  CLI::App* encode = app.add_subcommand("encode", "text format or JSON to binary record");
  AddTypeAndInput(encode, &options);
  encode->add_option("-o,--output", options.output, "output file; - or absent for standard output");
  AddFormat(encode, &options);
  AddDelimited(encode, &options);

  CLI::App* check = app.add_subcommand("check", "strict read: where and why a record fails");
  AddTypeAndInput(check, &options);
  AddDelimited(check, &options);

  CLI::App* diff = app.add_subcommand("diff", "field-by-field differences of two records");
  diff->add_option("TYPE", options.type, "message type")->required();
  diff->add_option("A", options.input, "first record")->required();
  diff->add_option("B", options.second_input, "second record")->required();

  CLI::App* stats = app.add_subcommand("stats", "wire bytes per field path, largest first");
  AddTypeAndInput(stats, &options);
  AddDelimited(stats, &options);

  CLI::App* schema = app.add_subcommand("schema", "registered schema in .proto syntax");
  schema->add_option("NAME", options.name, "message type or schema file (all files when absent)");
  schema->add_flag("--markdown", options.markdown, "reference table per message");

  if (argc > 1 && argv[1][0] != '-') {
    std::string names;
    bool known = false;
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
      known = known || command->get_name() == argv[1];
      names += (names.empty() ? "" : ", ") + command->get_name();
    }
    if (!known) {
      PrintError(std::string("unknown command '") + argv[1] + "'; the commands are " + names);
      return qarnmsg::kExitTrouble;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    PrintError(std::string(error.what()) + " (see qarnmsg --help)");
    return qarnmsg::kExitTrouble;
  }

  if (decode->parsed()) return Run(qarnmsg::RunDecode, options);
  if (encode->parsed()) return Run(qarnmsg::RunEncode, options);
  if (check->parsed()) return Run(qarnmsg::RunCheck, options);
  if (diff->parsed()) return Run(qarnmsg::RunDiff, options);
  if (stats->parsed()) return Run(qarnmsg::RunStats, options);
  return Run(qarnmsg::RunSchema, options);
}
