// qarnmsg info: what a record or stream holds, from the wire alone.
#include "base/tool_error.h"
#include "commands/command.h"
#include "commands/input_options.h"
#include "commands/input_walk.h"
#include "commands/support.h"
#include "engines/field_path.h"
#include "engines/info.h"

namespace qarnmsg {

namespace {

// The collector gathers while WalkInput drives the reading, and the formatting comes last.
// WalkInput throws on a failed input, so no partial report is printed.
class InfoCommand : public Command {
 public:
  CLI::App* Register(CLI::App* app) override {
    CLI::App* command =
        app->add_subcommand("info", "records, their sizes and the largest lists, with their extremes and NaNs");
    AddInputOptions(command, &options_);
    command->add_option("--field", field_, "only the lists at this path, every element of a list: values, data[*].values");
    AddJsonLines(command, &options_.json);
    command->footer(
        "Examples:\n  qarnmsg info System system.bin\n  qarnmsg info Command stream.bin --delimited --json\n"
        "  qarnmsg info Topology mesh.chunks --chunked --field cells.element_indices");
    return command;
  }

  int Run() override {
    RequireStreamForSelection(options_.selection, options_.delimited);
    const google::protobuf::Descriptor* type = LookUp(options_.type);
    std::string only;
    if (!field_.empty()) {
      const FieldPath path(type, field_);
      // Only lists have rows here, so the last field of the path must be repeated. Asked of the
      // descriptor, this fails before the input is opened.
      if (!path.field()->is_repeated()) throw UsageError("--field: " + path.field()->name() + " is no list");
      // The collector is given the path in the form its rows use, not as the user typed it. An
      // empty string means no restriction.
      only = path.RowPath("info");
    }
    // The options exclude each other, so the order of these tests does not matter.
    const InfoReading reading = options_.chunked     ? InfoReading::kChunked
                                : options_.delimited ? InfoReading::kDelimited
                                                     : InfoReading::kRecord;
    InfoCollector info(type, reading, only);
    const std::string name =
        WalkInput(options_, "info", [&info](std::string_view record, const WalkOptions& walk,
                                            const InfoCollector::DoneWith& done_with) {
          // done_with is handed on so that the collector can release the parts of a mapped record
          // it has read a second time.
          return info.Add(record, walk, done_with);
        });
    PrintToStandardOutput(options_.json ? FormatInfoJson(info, name, type, reading)
                                        : FormatInfo(info, name, type, reading));
    return kExitOk;
  }

 private:
  InputOptions options_;
  std::string field_;
};

}  // namespace

std::unique_ptr<Command> MakeInfoCommand() { return std::make_unique<InfoCommand>(); }

}  // namespace qarnmsg
