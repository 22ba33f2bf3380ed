/*
 * Checks a chunked record and finds the size of the record its chunks merge into, by one of two
 * routes. CheckChunked first tries CheckInOrder on a separate pass, which sizes the record from
 * the chunks' fields. If that gives no answer, its result is dropped and `in`, unread until then,
 * is checked while a ChunkMerger builds the record in memory.
 */
#include "engines/chunked_check.h"

#include <memory>
#include <string>
#include <string_view>

#include "base/tool_error.h"
#include "engines/no_chunk.h"
#include "engines/type_lookup.h"
#include "qarnmessages/chunked.h"
#include "wire/chunk_continuation.h"
#include "wire/wire_fields.h"

namespace qarnmsg {

// Each chunk is walked by the checker and then by the continuation, and walk_start follows
// whichever is running. For a chunk of 1000 bytes at 200, the checker's walk closes with an end of
// 1200, walk_start returns to 200, and a sizing report of 400 passes on [200, 600).
CheckResult CheckContinuing(const google::protobuf::Descriptor* type, google::protobuf::io::ZeroCopyInputStream* in,
                            const std::function<void(uint64_t)>& progress,
                            const std::function<void(uint64_t, uint64_t)>& done_with,
                            ChunkContinuation* continuation) {
  // Where the walk under way started giving pages back.
  uint64_t walk_start = 0;
  // Stays empty without done_with, and the continuation then has nobody to report to.
  std::function<void(uint64_t)> sizing_walked;
  StreamCheck how;
  how.progress = progress;
  // Runs only after the checker has passed the chunk, so the continuation is never given a
  // malformed one. The empty string it returns lets the stream go on.
  how.each_valid = [&](std::string_view chunk, uint64_t offset) {
    if (done_with) {
      done_with(walk_start, offset + chunk.size());
      walk_start = offset;
      sizing_walked = [&, offset](uint64_t walked) {
        done_with(walk_start, offset + walked);
        walk_start = offset + walked;
      };
    }
    continuation->Add(chunk, sizing_walked);
    return std::string();
  };
  if (done_with) {
    how.walked = [&](uint64_t offset) {
      done_with(walk_start, offset);
      walk_start = offset;
    };
  }
  return CheckDelimited(type, in, how);
}

namespace {

// The merged size from the chunks' fields alone; false when the stream
// needs the merge to know it (then `checked` is to be thrown away).
bool CheckInOrder(const google::protobuf::Descriptor* type, google::protobuf::io::ZeroCopyInputStream* in,
                  const std::function<void(uint64_t)>& progress,
                  const std::function<void(uint64_t, uint64_t)>& done_with, ChunkedCheck* checked) {
  WireFieldTables tables;
  ChunkContinuation continuation(type, &tables, true);
  checked->result = CheckContinuing(type, in, progress, done_with, &continuation);
  // An invalid stream also goes to the merge route, which checks it again through `in` and gives
  // the verdict.
  if (!checked->result.valid || checked->result.records == 0 || !continuation.sized()) return false;
  checked->merged_bytes = continuation.MergedBytes();
  return true;
}

}  // namespace

ChunkedCheck CheckChunked(const google::protobuf::Descriptor* type, const std::string& name,
                          google::protobuf::io::ZeroCopyInputStream* in, const InputPass& another_pass,
                          const std::function<void(uint64_t)>& progress,
                          const std::function<void(uint64_t, uint64_t)>& done_with) {
  ChunkedCheck checked;
  // Null for an input that can be read only once; both the sizing route and the reservation of
  // lists are then skipped.
  std::unique_ptr<google::protobuf::io::ZeroCopyInputStream> first_pass = another_pass ? another_pass() : nullptr;
  if (first_pass && DirectlyWritable(type)) {
    if (CheckInOrder(type, first_pass.get(), progress, done_with, &checked)) return checked;
    checked = ChunkedCheck();
    // CheckInOrder has read from the earlier pass, so reserving lists needs one that starts at the
    // beginning.
    first_pass = another_pass();
  }
  const std::unique_ptr<google::protobuf::Message> merged = NewMessage(type);
  qarn::ChunkMerger merger(merged.get());
  // Only a refusal ends the run here, before `in` is read. Other results fall through, since the
  // check below locates a bad chunk itself.
  if (first_pass && merger.ReserveLists(first_pass.get()) == qarn::ChunkMerger::Result::kRefused) {
    throw InvalidInput(name + ": " + DescribeRefusal(merger));
  }
  // A chunk that checks out parses, so the merge can only refuse it.
  StreamCheck how;
  how.progress = progress;
  how.each_valid = [&merger](std::string_view chunk, uint64_t) {
    // CheckDelimited turns a refusal into a fault at the chunk's offset, which stops the stream
    // there.
    return merger.Merge(chunk) == qarn::ChunkMerger::Result::kRefused ? merger.refusal() : std::string();
  };
  checked.result = CheckDelimited(type, in, how);
  // A stream without chunks throws, but an invalid chunk is returned in the result, with
  // merged_bytes left at 0, for the caller to judge.
  if (checked.result.valid && checked.result.records == 0) throw InvalidInput(name + ": " + kNoChunkError);
  if (checked.result.valid) checked.merged_bytes = merged->ByteSizeLong();
  return checked;
}

}  // namespace qarnmsg
