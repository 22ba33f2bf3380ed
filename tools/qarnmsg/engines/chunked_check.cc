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

namespace {

// The merged size from the chunks' fields alone; false when the stream
// needs the merge to know it (then `checked` is to be thrown away).
bool CheckInOrder(const google::protobuf::Descriptor* type, google::protobuf::io::ZeroCopyInputStream* in,
                  const std::function<void(uint64_t)>& progress, ChunkedCheck* checked) {
  WireFieldTables tables;
  ChunkContinuation continuation(type, &tables, true);
  checked->result = CheckDelimited(type, in, progress, {}, [&continuation](std::string_view chunk) {
    continuation.Add(chunk);
    return std::string();
  });
  if (!checked->result.valid || checked->result.records == 0 || !continuation.sized()) return false;
  checked->merged_bytes = continuation.MergedBytes();
  return true;
}

}  // namespace

ChunkedCheck CheckChunked(const google::protobuf::Descriptor* type, const std::string& name,
                          google::protobuf::io::ZeroCopyInputStream* in, const InputPass& another_pass,
                          const std::function<void(uint64_t)>& progress) {
  ChunkedCheck checked;
  std::unique_ptr<google::protobuf::io::ZeroCopyInputStream> first_pass = another_pass ? another_pass() : nullptr;
  if (first_pass && DirectlyWritable(type)) {
    if (CheckInOrder(type, first_pass.get(), progress, &checked)) return checked;
    checked = ChunkedCheck();
    first_pass = another_pass();
  }
  const std::unique_ptr<google::protobuf::Message> merged = NewMessage(type);
  qarn::ChunkMerger merger(merged.get());
  if (first_pass && merger.ReserveLists(first_pass.get()) == qarn::ChunkMerger::Result::kRefused) {
    throw InvalidInput(name + ": " + DescribeRefusal(merger));
  }
  // A chunk that checks out parses, so the merge can only refuse it.
  checked.result = CheckDelimited(type, in, progress, {}, [&merger](std::string_view chunk) {
    return merger.Merge(chunk) == qarn::ChunkMerger::Result::kRefused ? merger.refusal() : std::string();
  });
  if (checked.result.valid && checked.result.records == 0) throw InvalidInput(name + ": " + kNoChunkError);
  if (checked.result.valid) checked.merged_bytes = merged->ByteSizeLong();
  return checked;
}

}  // namespace qarnmsg
