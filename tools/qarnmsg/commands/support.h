// What the subcommands share: options, type lookup, progress, output and
// the conversion that decode and encode both are.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>
#include <google/protobuf/descriptor.h>

#include "base/tool_error.h"
#include "engines/codec.h"
#include "engines/mixup_hints.h"
#include "io/input_file.h"
#include "io/progress.h"

namespace qarnmsg {

// TYPE (required) and IN (standard input when absent or "-").
void AddTypeAndInput(CLI::App* command, std::string* type, std::string* input);
void AddInput(CLI::App* command, std::string* input);
void AddOutput(CLI::App* command, std::string* output);
// A usage error for an option given the empty string, naming the option.
CLI::Validator FileName();
// Binary records would garble a terminal: a usage error when standard
// output is one and `output` names it.
void RefuseBinaryToTerminal(const std::string& output);
// --text (the default) or --json.
void AddFormat(CLI::App* command, Format* format);
void AddDelimited(CLI::App* command, bool* delimited);
// --json of check, count, stats and info: JSON Lines for scripts.
void AddJsonLines(CLI::App* command, bool* json);
// --chunked, which excludes --delimited (register that first).
void AddChunked(CLI::App* command, bool* chunked);
// A whole number from `least` to `most` for an option; anything else is a
// usage error naming it. CLI11 alone would read "-1" into an unsigned option
// as its largest value.
CLI::Validator WholeNumber(uint64_t least, uint64_t most = std::numeric_limits<uint64_t>::max());
// Sizes with K, M or G suffixes of 1024, as CLI11 reads them, without its
// list of units in the help.
CLI::Validator SizeSuffixes();
// --chunk-size BYTES for writing chunks, with K, M or G suffixes of 1024,
// from 1 to the chunked library's largest chunk.
CLI::Option* AddChunkSize(CLI::App* command, uint64_t* chunk_bytes);
// --skip N, --limit N (at least 1) and --record N for the records of a
// stream (with --delimited); --record excludes the other two. `scope` says
// in the help which records they count.
void AddSelection(CLI::App* command, RecordSelection* selection, const std::string& scope = "with --delimited");
// A selection given without --delimited is a usage error.
void RequireStreamForSelection(const RecordSelection& selection, bool delimited);

// A type of the library's schema, or a usage error naming the closest.
const google::protobuf::Descriptor* LookUp(const std::string& name);

// One whole record of an input, parsed; an invalid record, or one beyond
// the runtime's 2 GiB, throws, naming the input. An input that reads as a
// stream gets a hint to the option that reads it: --chunked for `chunk`.
std::unique_ptr<google::protobuf::Message> ReadRecord(const google::protobuf::Descriptor* type, InputFile* input,
                                                      StreamReadings readings = StreamReadings::kDelimited);
// As ReadRecord, of a file or standard input opened for it.
std::unique_ptr<google::protobuf::Message> ReadRecordFile(const google::protobuf::Descriptor* type,
                                                          const std::string& path);

// Whether progress goes to standard error: on a terminal, for large inputs.
bool ShowProgress(const InputFile& input);
// Progress on standard error, shown on a terminal for large inputs.
std::unique_ptr<Progress> MakeProgress(const std::string& label, const InputFile& input);

// Text for standard output, flushed and checked: output that did not
// arrive is a failure.
void PrintToStandardOutput(std::string_view text);
// As PrintToStandardOutput, for text that carries a verdict of invalid
// input, which is then thrown. When the write fails, the verdict's line
// still goes to standard error and the failed write is thrown instead: a
// status of 1 would tell a script that the verdict reached it.
[[noreturn]] void PrintThenThrow(std::string_view text, const ToolError& verdict);

// "qarnmsg: LINE" on standard error, control bytes escaped, then the hint
// line if there is one.
void PrintError(const std::string& line, const std::string& hint = {});

// "qarnmsg: warning: LINE" on standard error, control bytes escaped.
void Warn(const std::string& line);
// "qarnmsg: hint: LINE": what the user may have meant, after an error or a
// doubtful success.
void Hint(const std::string& line);

}  // namespace qarnmsg
