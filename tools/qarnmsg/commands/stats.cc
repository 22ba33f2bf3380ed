// qarnmsg stats: wire bytes per field path, largest first.
#include "commands/command.h"
#include "commands/input_options.h"
#include "commands/input_walk.h"
#include "commands/support.h"
#include "engines/field_path.h"
#include "engines/stats.h"

namespace qarnmsg {

namespace {

// Run fills a StatsCollector through WalkInput and formats it once the walk has succeeded; a
// failed input throws first, so no table of half an input appears.
class StatsCommand : public Command {
 public:
  CLI::App* Register(CLI::App* app) override {
    CLI::App* command = app->add_subcommand("stats", "wire bytes per field path, largest first");
    AddInputOptions(command, &options_);
    command->add_option("--field", field_, "only this field path and what lies below it, every element of a list: models.sub_models or models[*].sub_models");
    AddJsonLines(command, &options_.json);
    command->footer("Examples:\n  qarnmsg stats Topology mesh.bin\n  qarnmsg stats Command stream.bin --delimited\n  qarnmsg stats System system.bin --field models.sub_models\n  qarnmsg stats System system.bin --json");
    return command;
  }

  int Run() override {
    RequireStreamForSelection(options_.selection, options_.delimited);
    const google::protobuf::Descriptor* type = LookUp(options_.type);
    // Put into the form of the table's rows before the input is opened. Empty means every row.
    const std::string only = field_.empty() ? std::string() : FieldPath(type, field_).RowPath("stats");
    StatsCollector stats(type);
    // A chunked record is walked as the stream it is: its first row counts chunks.
    WalkInput(options_, "stats",
              [&stats](std::string_view record, const WalkOptions& walk, const std::function<void(uint64_t, uint64_t)>&) {
                // The third parameter is ignored because the collector goes over a record once and
                // has no second read to release pages after.
                return stats.Add(record, walk);
              });
    // The path narrows only what is printed: the collector was not told of it and has counted the
    // whole input, unlike info, which hands its path to the collector.
    PrintToStandardOutput(options_.json ? FormatStatsJson(stats, only) : FormatStats(stats, only));
    return kExitOk;
  }

 private:
  InputOptions options_;
  std::string field_;
};

}  // namespace

std::unique_ptr<Command> MakeStatsCommand() { return std::make_unique<StatsCommand>(); }

}  // namespace qarnmsg
