// qarnmsg: decode, encode, check, diff, stats and schema for record files
// of the library's message types.
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>
#include <google/protobuf/stubs/logging.h>

#include "commands.h"

namespace {

// The tool reports failures itself, one line each; the runtime's own log
// lines (such as its UTF-8 diagnostics) would only repeat them.
void QuietLog(google::protobuf::LogLevel level, const char* filename, int line, const std::string& message) {
  if (level >= google::protobuf::LOGLEVEL_FATAL) {
    std::cerr << "qarnmsg: protobuf runtime: " << filename << ":" << line << ": " << message << "\n";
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
      std::cerr << "qarnmsg: unknown command '" << argv[1] << "'; the commands are " << names << "\n";
      return qarnmsg::kExitUsage;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    std::cerr << "qarnmsg: " << error.what() << " (see qarnmsg --help)\n";
    return qarnmsg::kExitUsage;
  }

  if (decode->parsed()) return qarnmsg::RunDecode(options);
  if (encode->parsed()) return qarnmsg::RunEncode(options);
  if (check->parsed()) return qarnmsg::RunCheck(options);
  if (diff->parsed()) return qarnmsg::RunDiff(options);
  if (stats->parsed()) return qarnmsg::RunStats(options);
  return qarnmsg::RunSchema(options);
}
