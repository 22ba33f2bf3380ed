/*
 * Holds what the subcommands share. The Add functions bind options to variables that the command
 * owns, so these must live until parsing is over. The later helpers look up the type, read a
 * record and print. Results go to standard output through AtomicOutput, while warnings, hints and
 * errors go to standard error with control bytes escaped.
 */
#include "commands/support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <iostream>

#include "base/limits.h"
#include "base/tool_error.h"
#include "commands/command.h"
#include "engines/check.h"
#include "engines/type_lookup.h"
#include "io/atomic_output.h"
#include "io/progress_stream.h"
#include "io/terminal_text.h"
#include "qarnmessages/chunked.h"

namespace qarnmsg {

using google::protobuf::Descriptor;

void AddTypeAndInput(CLI::App* command, std::string* type, std::string* input) {
  command->add_option("TYPE", *type, "message type: System or Messages.System")->required();
  AddInput(command, input);
}

void AddInput(CLI::App* command, std::string* input) {
  command->add_option("IN", *input, "input file; - or absent for standard input");
}

// Refuses an empty name, such as an unset shell variable in quotes gives, at parsing time instead
// of letting it pass for standard output.
CLI::Validator FileName() {
  return CLI::Validator(
      [](std::string& text) -> std::string { return text.empty() ? "expects a file name or -, not ''" : ""; }, "");
}

void AddOutput(CLI::App* command, std::string* output) {
  command->add_option("-o,--output", *output, "output file; - or absent for standard output")->check(FileName());
}

void RefuseBinaryToTerminal(const std::string& output) {
  if ((output.empty() || output == "-") && ::isatty(STDOUT_FILENO)) {
    throw UsageError("binary output to a terminal", "write it to a file with -o FILE, or pipe it on");
  }
}

void AddFormat(CLI::App* command, Format* format) {
  // Each flag writes the format only when given, so with neither the caller's initial value
  // stands.
  auto* json = command->add_flag_callback("--json", [format] { *format = Format::kJson; },
                                          "JSON (proto field names, proto3 JSON mapping)");
  auto* text = command->add_flag_callback("--text", [format] { *format = Format::kText; },
                                          "protobuf text format (the default)");
  json->excludes(text);
}

void AddJsonLines(CLI::App* command, bool* json) {
  command->add_flag("--json", *json, "JSON Lines for scripts, the same fields as the text");
}

void AddDelimited(CLI::App* command, bool* delimited) {
  command->add_flag("--delimited", *delimited, "a stream of records, each preceded by its varint length");
}

// CLI11 looks up the excluded option by name at this point, so AddDelimited must already have run
// on the same command.
void AddChunked(CLI::App* command, bool* chunked) {
  command->add_flag("--chunked", *chunked,
                    "one record of any size as chunks: partial records, length-prefixed, that merge into it")
      ->excludes("--delimited");
}

CLI::Validator SizeSuffixes() {
  // The help says K, M and G in words; CLI11 would add its own list.
  CLI::Validator suffixes = CLI::AsSizeValue(false);
  suffixes.description("");
  return suffixes;
}

// Both bounds are included. from_chars takes no plus or minus sign and no leading space, and
// reports a number beyond 64 bits as an error; the test of the end refuses trailing text. So "12"
// passes, while "-1", "12x" and "" do not.
CLI::Validator WholeNumber(uint64_t least, uint64_t most) {
  return CLI::Validator(
      [least, most](std::string& text) -> std::string {
        uint64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc() && end == text.data() + text.size() && value >= least && value <= most) return {};
        return "expects a whole number from " + std::to_string(least) + " to " + std::to_string(most) + ", not '" +
               text + "'";
      },
      "");
}

// The suffix is expanded before the range is checked: "16M" becomes 16777216, and WholeNumber sees
// only digits. The default is written first, so callers must use the option's count to learn
// whether it was given.
CLI::Option* AddChunkSize(CLI::App* command, uint64_t* chunk_bytes) {
  *chunk_bytes = qarn::kDefaultChunkBytes;
  return command->add_option("--chunk-size", *chunk_bytes, "the largest chunk (default 64M); K, M and G count 1024s")
      ->transform(SizeSuffixes())
      ->check(WholeNumber(1, qarn::kMaxChunkBytes))
      ->type_name("BYTES");
}

void AddSelection(CLI::App* command, RecordSelection* selection, const std::string& scope) {
  auto* skip = command->add_option("--skip", selection->skip, scope + ": leave out the first N records")
                   ->check(WholeNumber(0));
  auto* limit = command->add_option("--limit", selection->limit, scope + ": at most N records")->check(WholeNumber(1));
  auto* record = command
                     ->add_option_function<uint64_t>(
                         "--record", [selection](const uint64_t& index) { selection->record = index; },
                         scope + ": only record N (from 0)")
                     ->check(WholeNumber(0));
  // --skip and --limit may be combined, as in skipping 1000 records and then reading 10; --record
  // stands alone.
  record->excludes(skip)->excludes(limit);
}

void RequireStreamForSelection(const RecordSelection& selection, bool delimited) {
  if (!delimited && !selection.all()) throw UsageError("--skip, --limit and --record need --delimited");
}

// Never returns null: an unknown name throws, so callers use the result unchecked.
const Descriptor* LookUp(const std::string& name) {
  const TypeLookup lookup = FindLibraryType(name);
  if (lookup.type != nullptr) return lookup.type;
  struct stat status {};
  // A name that is no type but exists as a file suggests that TYPE was left out or swapped with
  // IN, so the error carries a hint.
  if (::stat(name.c_str(), &status) == 0) {
    throw UsageError(lookup.error, "'" + name + "' is a file: the message type comes first (qarnmsg identify " + name +
                                       " names the types that read it)");
  }
  throw UsageError(lookup.error);
}

// Only a terminal gets progress. A size of 0 passes too, so the inputs left out are those from 1
// byte up to the threshold.
bool ShowProgress(const InputFile& input) {
  return ::isatty(STDERR_FILENO) && (input.size() == 0 || input.size() > kProgressThreshold);
}

// Returns a parsed message or throws, never null. The file is checked before the parse result is
// judged, so a file changed during the read is not reported as a bad record.
std::unique_ptr<google::protobuf::Message> ReadRecord(const Descriptor* type, InputFile* input,
                                                      StreamReadings readings) {
  std::string invalid;
  const std::string_view bytes = input->ReadAll(kMaxRecordBytes);
  std::unique_ptr<google::protobuf::Message> message = ParseRecord(type, bytes, &invalid);
  // A file cut short under the mapping would read as a record of zeros.
  input->CheckUnchanged();
  if (!message) throw InvalidInput(input->name() + ": " + invalid, RecordHint(type, bytes, readings));
  return message;
}

std::unique_ptr<google::protobuf::Message> ReadRecordFile(const Descriptor* type, const std::string& path) {
  // The temporary InputFile lives until the whole expression ends, so it stays open through the
  // parse and the hint.
  return ReadRecord(type, InputFile::OpenOrThrow(path).get());
}

std::unique_ptr<Progress> MakeProgress(const std::string& label, const InputFile& input) {
  // An input that is not mapped passes a total of 0, whatever its size says.
  return std::make_unique<Progress>(label, input.mapped() ? input.size() : 0, ShowProgress(input));
}

void PrintToStandardOutput(std::string_view text) {
  std::unique_ptr<AtomicOutput> out = AtomicOutput::Open("-");
  out->Write(text);
  out->Commit();
}

// Never returns normally. Normally the text is printed and the verdict thrown for the caller to
// report.
void PrintThenThrow(std::string_view text, const ToolError& verdict) {
  try {
    PrintToStandardOutput(text);
  } catch (const ToolError&) {
    // If printing fails, that error is the one thrown on, so the verdict goes to standard error
    // here or it would be lost.
    PrintError(verdict.what(), verdict.hint());
    throw;
  }
  throw verdict;
}

void PrintError(const std::string& line, const std::string& hint) {
  // Messages quote file names and input text, and escaping keeps control bytes in them from acting
  // on the terminal.
  std::cerr << "qarnmsg: " << EscapeControlBytes(line) << "\n";
  if (!hint.empty()) Hint(hint);
}

void Warn(const std::string& line) { std::cerr << "qarnmsg: warning: " << EscapeControlBytes(line) << "\n"; }

void Hint(const std::string& line) { std::cerr << "qarnmsg: hint: " << EscapeControlBytes(line) << "\n"; }

}  // namespace qarnmsg
