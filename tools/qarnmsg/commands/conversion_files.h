// The files of decode and encode: the input, the output, the progress of
// both, and how a run ends.
#pragma once

#include <memory>
#include <string>

#include <google/protobuf/io/zero_copy_stream.h>

#include "engines/codec.h"
#include "io/atomic_output.h"
#include "io/input_file.h"
#include "io/progress.h"
#include "io/progress_stream.h"

namespace qarnmsg {

class ConversionFiles {
 public:
  // Opens both; `options` reports its progress and releases read pages here.
  ConversionFiles(const std::string& label, const std::string& input, const std::string& output,
                  CodecOptions* options);

  InputFile* input() { return input_.get(); }
  google::protobuf::io::ZeroCopyOutputStream* out() { return &out_; }

  // Prints the warnings, then commits the output or throws the failure.
  int Finish(const CodecResult& result);

 private:
  std::unique_ptr<InputFile> input_;
  std::unique_ptr<AtomicOutput> output_;
  std::unique_ptr<Progress> reading_;
  // Writing a large text can take longer than reading the record.
  Progress writing_;
  ProgressOutputStream out_;
};

}  // namespace qarnmsg
