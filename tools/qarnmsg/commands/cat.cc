// qarnmsg cat: record files into one stream, each record checked and
// preceded by its varint length; the way back from `split`.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <google/protobuf/io/coded_stream.h>

#include "base/limits.h"
#include "base/tool_error.h"
#include "commands/command.h"
#include "commands/record_folder.h"
#include "commands/support.h"
#include "engines/check.h"
#include "io/atomic_output.h"

namespace qarnmsg {

namespace {

// The name - is ruled out before stat, so it means standard input even if a folder has that name.
// A path that stat cannot read counts as no folder; it stays in the list and fails when it is
// opened as a record file.
bool IsFolder(const std::string& path) {
  struct stat status {};
  return path != "-" && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Run first flattens the arguments into one list of files, then narrows it by the selection, and
// only then opens files, one at a time.
class CatCommand : public Command {
 public:
  CLI::App* Register(CLI::App* app) override {
    CLI::App* command = app->add_subcommand(
        "cat", "record files into one --delimited stream; a folder stands for its NUMBER.bin files in order");
    command->add_option("TYPE", type_, "message type: System or Messages.System")->required();
    command->add_option("FILE", files_, "record file, - for standard input, or a folder that split wrote")
        ->required();
    AddOutput(command, &output_);
    AddSelection(command, &selection_, "of the records given, files and folders' records in order");
    command->footer("Example:\n  qarnmsg cat Command records -o stream.bin");
    return command;
  }

  int Run() override {
    const google::protobuf::Descriptor* type = LookUp(type_);
    RefuseBinaryToTerminal(output_);
    // Standard input holds one record: read twice, the second is empty.
    if (std::count(files_.begin(), files_.end(), "-") > 1) {
      throw UsageError("standard input (-) is named more than once");
    }
    std::vector<std::string> records;
    // Each folder is expanded in its place, so the order of the arguments is kept: a file, a
    // folder of 3 records and another file make a list of 5.
    for (const std::string& file : files_) {
      if (!IsFolder(file)) {
        records.push_back(file);
        continue;
      }
      const std::vector<std::string> inside = RecordFolderFiles(file);
      records.insert(records.end(), inside.begin(), inside.end());
    }
    // The selection counts over the flattened list, before a file is opened, so records it leaves
    // out are neither read nor checked.
    records = SelectFrom(std::move(records), selection_);
    std::unique_ptr<AtomicOutput> output = AtomicOutput::Open(output_);
    for (const std::string& file : records) {
      std::unique_ptr<InputFile> input = InputFile::OpenOrThrow(file);
      const std::string_view bytes = input->ReadAll(kMaxRecordBytes);
      const CheckResult result = CheckRecord(type, bytes);
      // The verdict holds only for the bytes that were read, so a change of the file is looked for
      // before the verdict is used or a byte of the record is written.
      input->CheckUnchanged();
      if (!result.valid) throw InvalidInput(input->name() + ": " + DescribeFailure(result));
      // CheckRecord refused a record past kMaxRecordBytes.
      uint8_t prefix[5];  // the longest varint of 32 bits
      // WriteVarint32ToArray returns the position after the last byte it wrote, which gives the
      // length of the prefix. A record of 300 bytes gets the two bytes AC 02; an empty one gets a
      // single zero byte and nothing after it.
      const uint8_t* end =
          google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(static_cast<uint32_t>(bytes.size()), prefix);
      output->Write(std::string_view(reinterpret_cast<const char*>(prefix), static_cast<size_t>(end - prefix)));
      output->Write(bytes);
    }
    // Reached only when all the selected records passed; a failure in a later one leaves by
    // exception, with the earlier ones written but not committed.
    output->Commit();
    return kExitOk;
  }

 private:
  std::string type_;
  std::vector<std::string> files_;
  std::string output_ = "-";
  RecordSelection selection_;
};

}  // namespace

std::unique_ptr<Command> MakeCatCommand() { return std::make_unique<CatCommand>(); }

}  // namespace qarnmsg
