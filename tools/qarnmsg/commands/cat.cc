// qarnmsg cat: record files into one stream, each record checked and
// preceded by its varint length; the way back from `split`.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <google/protobuf/io/coded_stream.h>

#include "command.h"
#include "qarnmsg/atomic_output.h"
#include "qarnmsg/check.h"
#include "qarnmsg/limits.h"
#include "qarnmsg/tool_error.h"
#include "support.h"

namespace qarnmsg {

namespace {

// The digits of a record file name NUMBER.bin as split writes it, or empty.
std::string RecordNumber(const std::string& name) {
  constexpr std::string_view kSuffix = ".bin";
  if (name.size() <= kSuffix.size() || name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
    return "";
  }
  const std::string digits = name.substr(0, name.size() - kSuffix.size());
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return "";
  return digits;
}

// Numbers of any width in numeric order: without leading zeros, a shorter
// number is the smaller one.
bool ByNumber(const std::string& a, const std::string& b) {
  const std::string_view x = std::string_view(a).substr(std::min(a.find_first_not_of('0'), a.size()));
  const std::string_view y = std::string_view(b).substr(std::min(b.find_first_not_of('0'), b.size()));
  if (x.size() != y.size()) return x.size() < y.size();
  if (x != y) return x < y;
  return a < b;
}

// A folder's record files in number order; other names are not records.
std::vector<std::string> RecordFiles(const std::string& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) throw IoError(folder + ": cannot read the folder: " + std::strerror(errno));
  std::vector<std::string> numbers;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string number = RecordNumber(entry->d_name);
    if (!number.empty()) numbers.push_back(number);
  }
  ::closedir(listing);
  std::sort(numbers.begin(), numbers.end(), ByNumber);
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  for (std::string& number : numbers) number = prefix + number + ".bin";
  return numbers;
}

bool IsFolder(const std::string& path) {
  struct stat status {};
  return path != "-" && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

class CatCommand : public Command {
 public:
  CLI::App* Register(CLI::App* app) override {
    CLI::App* command = app->add_subcommand(
        "cat", "record files into one --delimited stream; a folder stands for its NUMBER.bin files in order");
    command->add_option("TYPE", type_, "message type: System or Messages.System")->required();
    command->add_option("FILE", files_, "record file, - for standard input, or a folder that split wrote")
        ->required();
    AddOutput(command, &output_);
    command->footer("Example:\n  qarnmsg cat Command records -o stream.bin");
    return command;
  }

  int Run() override {
    const google::protobuf::Descriptor* type = LookUp(type_);
    std::vector<std::string> records;
    for (const std::string& file : files_) {
      if (!IsFolder(file)) {
        records.push_back(file);
        continue;
      }
      const std::vector<std::string> inside = RecordFiles(file);
      records.insert(records.end(), inside.begin(), inside.end());
    }
    std::unique_ptr<AtomicOutput> output = AtomicOutput::Open(output_);
    for (const std::string& file : records) {
      std::unique_ptr<InputFile> input = InputFile::OpenOrThrow(file);
      const std::string_view bytes = input->ReadAll(kMaxRecordBytes);
      const CheckResult result = CheckRecord(type, bytes);
      input->CheckUnchanged();
      if (!result.ok) throw InvalidInput(input->name() + ": " + DescribeFailure(result));
      uint8_t prefix[5];  // the longest varint of 32 bits
      const uint8_t* end =
          google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(static_cast<uint32_t>(bytes.size()), prefix);
      output->Write(std::string_view(reinterpret_cast<const char*>(prefix), static_cast<size_t>(end - prefix)));
      output->Write(bytes);
    }
    output->Commit();
    return kExitOk;
  }

 private:
  std::string type_;
  std::vector<std::string> files_;
  std::string output_ = "-";
};

}  // namespace

std::unique_ptr<Command> MakeCatCommand() { return std::make_unique<CatCommand>(); }

}  // namespace qarnmsg
