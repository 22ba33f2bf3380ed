// qarnmsg identify: which of the library's types read a record, best first.
#include <string>

#include "base/limits.h"
#include "base/tool_error.h"
#include "commands/command.h"
#include "commands/input_options.h"
#include "commands/support.h"
#include "engines/identify.h"

namespace qarnmsg {

namespace {

// Records of a stream looked at unless --limit says otherwise.
constexpr uint64_t kDefaultRecords = 10;

// Takes no TYPE, since finding it is the task. Run settles the selection, gets an Identity from
// one of two engines and prints its readings, with an exit of 0 only when the best of them is
// clean.
class IdentifyCommand : public Command {
 public:
  CLI::App* Register(CLI::App* app) override {
    command_ = app->add_subcommand("identify", "which types read the input cleanly, best first, and how it is framed");
    AddInputOptions(command_, &options_, false);
    // The option's name before --limit, kept for scripts. Hidden, it has no
    // name in CLI11's own messages, so it names itself.
    command_
        ->add_option_function<std::string>("--records",
                                           [this](const std::string& text) {
                                             // A CLI11 validator takes a string it may change, and
                                             // the callback's text is const, so the check works on
                                             // a copy.
                                             std::string value = text;
                                             const std::string error = WholeNumber(1)(value);
                                             if (!error.empty()) throw CLI::ValidationError("--records", error);
                                             // Cannot fail here: WholeNumber has accepted the
                                             // text, so it is all digits and fits 64 bits. "0" and
                                             // "5x" were refused above. The result lands in the
                                             // same field as --limit.
                                             options_.selection.limit = std::stoull(value);
                                           })
        ->group("");
    command_->add_flag("--json", options_.json, "JSON Lines: one object per type, with the reading used");
    command_->footer(
        "Without --delimited or --chunked, identify tries the input as one record and, when it is\n"
        "length-prefixed records from end to end, as a stream of the first 10 of them, and takes the\n"
        "more plausible reading.\n\n"
        "Examples:\n  qarnmsg identify unknown.bin\n  qarnmsg identify stream.bin --delimited --limit 100\n"
        "  qarnmsg identify unknown.bin --json");
    return command_;
  }

  // Exit 0 when some type reads the input cleanly, 1 when none does.
  int Run() override {
    // Since --records and --limit write one field, giving both would let one silently replace the
    // other. The hidden option is not part of the exclusions that AddSelection sets up, so the
    // clash is tested by counts.
    if (command_->count("--records") > 0 && command_->count("--limit") + command_->count("--record") > 0) {
      throw UsageError("--records excludes --limit and --record");
    }
    RequireStreamForSelection(options_.selection, options_.delimited);
    RecordSelection selection = options_.selection;
    // The default fills in only when nothing was selected. Any selection of the user's is taken as
    // it stands, without a limit of 10 added. As a selection needs --delimited, the other readings
    // always run with 10.
    if (selection.all()) selection.limit = kDefaultRecords;
    std::unique_ptr<InputFile> input = InputFile::OpenOrThrow(options_.input);
    Identity identity;
    if (options_.delimited || options_.chunked) {
      identity = IdentifyStream(input->stream(), selection,
                                options_.chunked ? Reading::kChunked : Reading::kDelimited);
    } else {
      identity = IdentifyAnyReading(input->ReadAll(kMaxRecordBytes), selection);
    }
    // An error with no readings leaves nothing to show and ends the run. An error with readings,
    // as when a stream breaks off after some good records, is only a warning below, and the result
    // rests on the records before it.
    if (identity.readings.empty() && !identity.error.empty()) {
      throw InvalidInput(input->name() + ": " + identity.error);
    }
    if (!identity.error.empty()) {
      Warn(input->name() + ": " + identity.error + "; read the " + ReadingUnit(identity.reading) + "s before it");
    }
    input->CheckUnchanged();
    const std::string text = options_.json ? Json(identity) : Text(identity, input->name());
    // Readings come best first, so if the front one is not valid, none is taken to be.
    const bool any = !identity.readings.empty() && identity.readings.front().check.valid;
    // The readings are printed even when none is clean, so the user sees the nearest types before
    // the error.
    if (!any) PrintThenThrow(text, InvalidInput(input->name() + ": no type reads it cleanly"));
    PrintToStandardOutput(text);
    return kExitOk;
  }

 private:
  static std::string Text(const Identity& identity, const std::string& name) {
    std::string text = name + ": " + DescribeIdentity(identity) + "\n";
    for (const TypeReading& reading : identity.readings) {
      text += reading.type->full_name() + ": " + DescribeReading(reading, ReadingUnit(identity.reading)) + "\n";
    }
    return text;
  }

  // One line for each reading; without readings the string is empty, not an empty array.
  static std::string Json(const Identity& identity) {
    std::string json;
    for (const TypeReading& reading : identity.readings) json += ReadingJson(reading, identity) + "\n";
    return json;
  }

  CLI::App* command_ = nullptr;
  InputOptions options_;
};

}  // namespace

std::unique_ptr<Command> MakeIdentifyCommand() { return std::make_unique<IdentifyCommand>(); }

}  // namespace qarnmsg
