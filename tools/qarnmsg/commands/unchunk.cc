// qarnmsg unchunk: a chunked record merged into the plain record it makes,
// when that fits the runtime's 2 GiB.
#include "base/limits.h"
#include "base/tool_error.h"
#include "commands/record_file_command.h"
#include "commands/support.h"
#include "engines/unchunked_record.h"

namespace qarnmsg {

namespace {

class UnchunkCommand : public RecordFileCommand {
 public:
  CLI::App* Register(CLI::App* app) override {
    return AddFileCommand(app, "unchunk", "chunked record to plain record, when it fits in 2 GiB",
                          "qarnmsg unchunk Topology mesh.chunks -o mesh.bin");
  }

 private:
  void Read(const google::protobuf::Descriptor* type, InputFile* input) override {
    std::unique_ptr<Progress> progress = MakeProgress("unchunk", *input);
    record_ = std::make_unique<UnchunkedRecord>(type, input, [&progress](uint64_t done) { progress->Update(done); });
    input->CheckUnchanged();
    const uint64_t size = record_->size();
    if (size > kMaxRecordBytes) {
      throw InvalidInput(input->name() + ": the merged record of " + std::to_string(size) +
                         " bytes is beyond the protobuf runtime's 2 GiB limit: keep it chunked");
    }
  }

  bool Write(google::protobuf::io::ZeroCopyOutputStream* out) override {
    return record_->Write(out);
  }

  std::unique_ptr<UnchunkedRecord> record_;
};

}  // namespace

std::unique_ptr<Command> MakeUnchunkCommand() { return std::make_unique<UnchunkCommand>(); }

}  // namespace qarnmsg
