/*
 * Turns a chunked input into one plain record by one of two routes, chosen in the constructor. If
 * a first pass shows that the chunks can be joined as they are, only sizes are kept and Write
 * reads the input again; otherwise the chunks are merged into a message that Write serializes. A
 * set merged_ tells Write which route was taken.
 */
#include "engines/unchunked_record.h"

#include <string>
#include <string_view>

#include "engines/check.h"
#include "engines/chunked_check.h"
#include "engines/chunk_merge.h"
#include "io/stream_writer.h"
#include "wire/chunk_continuation.h"
#include "wire/chunk_joiner.h"
#include "wire/delimited.h"

namespace qarnmsg {

UnchunkedRecord::UnchunkedRecord(const google::protobuf::Descriptor* type, InputFile* input,
                                 const std::function<void(uint64_t)>& progress)
    : type_(type), input_(input) {
  std::unique_ptr<google::protobuf::io::ZeroCopyInputStream> first_pass = input->FirstPass();
  if (first_pass && DirectlyWritable(type)) {
    ChunkContinuation continuation(type, &tables_, true);
    // The checker's verdict is the runtime parser's; any failure is the
    // merge's to word.
    const CheckResult checked =
        CheckContinuing(type, first_pass.get(), progress,
                        [input](uint64_t begin, uint64_t end) { input->ReleaseRange(begin, end); }, &continuation);
    // An input without records fails this test too and is left to the merge.
    if (checked.valid && checked.records > 0 && continuation.canonical()) {
      size_ = continuation.MergedBytes();
      joined_sizes_ = continuation.joined_sizes();
      return;
    }
  }
  merged_ = MergeInputChunks(type, input, progress).message;
  size_ = merged_->ByteSizeLong();
}

UnchunkedRecord::~UnchunkedRecord() = default;

bool UnchunkedRecord::Write(google::protobuf::io::ZeroCopyOutputStream* out) {
  if (merged_) return merged_->SerializeToZeroCopyStream(out);
  DelimitedReader reader(input_->stream());
  StreamWriter writer(out);
  ChunkJoiner joiner(type_, &tables_, joined_sizes_, &writer);
  std::string_view chunk;
  std::function<void(uint64_t)> walked;
  while (!writer.failed() && reader.Next(&chunk) == DelimitedReader::Status::kRecord) {
    // A mapped input gives its pages back behind the joiner, within a chunk too.
    const uint64_t offset = reader.record_offset();
    // `done` counts within the chunk, so the chunk's offset is added to get a position in the
    // input.
    walked = [this, offset](uint64_t done) { input_->Release(offset + done); };
    joiner.Add(chunk, walked);
  }
  // The joined sizes come from the earlier walk and hold only for the same bytes.
  input_->CheckUnchanged();
  return !writer.failed();
}

}  // namespace qarnmsg
