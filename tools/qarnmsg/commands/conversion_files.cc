/*
 * Holds the two files of a conversion and settles how it ends. The constructor opens them and
 * points the callbacks in the options at this object, the caller converts from input() to out(),
 * and Finish turns the result into a commit or an error. Those callbacks capture this, so the
 * object must outlive the conversion that uses the options.
 */
#include "commands/conversion_files.h"

#include "base/tool_error.h"
#include "commands/command.h"
#include "commands/support.h"

namespace qarnmsg {

// The input is opened first: if that fails, the output is never opened, and the progress members
// need the input.
ConversionFiles::ConversionFiles(const std::string& label, const std::string& input, const std::string& output,
                                 CodecOptions* options)
    : input_(InputFile::OpenOrThrow(input)),
      output_(AtomicOutput::Open(output)),
      reading_(MakeProgress(label, *input_)),
      writing_(label + ", writing", 0, ShowProgress(*input_)),
      out_(output_->stream(), [this](uint64_t done) { writing_.Update(done); }) {
  options->progress = [this](uint64_t done) { reading_->Update(done); };
  options->release = [this](uint64_t done) { input_->Release(done); };
}

int ConversionFiles::Finish(const CodecResult& result) {
  reading_.reset();
  for (const std::string& warning : result.warnings) Warn(input_->name() + ": " + warning);
  if (result.output_failed) throw output_->WriteError();
  // A file cut short under the mapping reads as zeros up to its last page.
  input_->CheckUnchanged();
  // Without the commit below, the output of a failed conversion is not completed.
  if (!result.ok) throw InvalidInput(input_->name() + ": " + result.error, result.hint);
  output_->Commit();
  if (!result.hint.empty()) Hint(input_->name() + ": " + result.hint);
  return kExitOk;
}

}  // namespace qarnmsg
