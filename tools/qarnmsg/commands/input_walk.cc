/*
 * Drives a reader over one input and turns whatever stops it into a single kind of error. Both
 * ways of reading, stream and whole record, leave their outcome in one CheckResult, which is
 * judged only after the progress has ended and the file is known to be unchanged.
 */
#include "commands/input_walk.h"

#include <memory>

#include "base/limits.h"
#include "base/tool_error.h"
#include "commands/support.h"
#include "engines/check.h"
#include "engines/no_chunk.h"
#include "io/input_file.h"

namespace qarnmsg {

std::string WalkInput(const InputOptions& options, const std::string& label, const RecordReader& read) {
  std::unique_ptr<InputFile> input = InputFile::OpenOrThrow(options.input);
  std::unique_ptr<Progress> progress = MakeProgress(label, *input);
  const auto update = [&progress](uint64_t done) { progress->Update(done); };
  CheckResult failed;
  if (options.delimited || options.chunked) {
    failed = WalkStream(
        input->stream(), options.selection,
        [&read](std::string_view record, uint64_t offset) {
          WalkOptions walk;
          walk.base_offset = offset;
          // The empty third argument means that there is nothing to release, so a reader must test
          // done_with before calling it.
          return read(record, walk, {});
        },
        update);
  } else {
    WalkOptions walk;
    walk.progress = [&update, &input](uint64_t done) {
      update(done);
      input->Release(done);
    };
    failed.failure = read(input->ReadAll(kMaxRecordBytes), walk,
                          [&input](uint64_t begin, uint64_t end) { input->ReleaseRange(begin, end); });
  }
  progress.reset();
  input->CheckUnchanged();
  if (failed.failure.fault != Fault::kNone) {
    throw InvalidInput(input->name() + ": " + DescribeFailure(failed, options.chunked ? "chunk" : "record"));
  }
  // An empty chunked input walks without a fault, so it is caught by its count of 0.
  if (options.chunked && failed.records == 0) throw InvalidInput(input->name() + ": " + kNoChunkError);
  return input->name();
}

}  // namespace qarnmsg
