// The frame of chunk and unchunk: a message type, an input file and an
// output file that is written beside its place and committed only whole.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/zero_copy_stream.h>

#include "commands/command.h"
#include "io/input_file.h"

namespace qarnmsg {

class RecordFileCommand : public Command {
 public:
  int Run() override;

 protected:
  // The subcommand with TYPE, IN and -o.
  CLI::App* AddFileCommand(CLI::App* app, const std::string& name, const std::string& description,
                           const std::string& example);

  // Reads the input into what `write` will need; the output is opened after.
  virtual void Read(const google::protobuf::Descriptor* type, InputFile* input) = 0;
  // Writes the output; false when the output failed.
  virtual bool Write(google::protobuf::io::ZeroCopyOutputStream* out) = 0;

 private:
  std::string type_;
  std::string input_ = "-";
  std::string output_ = "-";
};

}  // namespace qarnmsg
