/*
 * Turns each outcome of a reader, whether a result or a thrown ToolError, into one string, so that
 * comparing two readers means comparing two strings. ChunkedReadersDiffer runs decode and check
 * twice over the same bytes, first without and then with a way to open the input again, and sets
 * unchunk against a plain merge. Differ takes the merge's string first and the chunk-by-chunk one
 * second, and the first non-empty answer ends the run.
 */
#include "chunked_paths.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "base/tool_error.h"
#include "engines/chunked_check.h"
#include "engines/chunk_merge.h"
#include "engines/codec.h"
#include "engines/unchunked_record.h"
#include "io/input_file.h"

namespace qarn::test {

namespace {

using google::protobuf::Descriptor;
using qarnmsg::InputPass;

// An empty InputPass leaves the reader only the merge; otherwise each call opens a fresh stream
// over the same bytes. The lambda holds `stream` by reference, so the string must outlive every
// use of it.
InputPass PassesOver(const std::string& stream, bool again) {
  if (!again) return {};
  return [&stream]() -> std::unique_ptr<google::protobuf::io::ZeroCopyInputStream> {
    return qarnmsg::MemoryInputStream(stream);
  };
}

// Everything a run says, in one string.
std::string Decode(const Descriptor* type, const std::string& stream, const qarnmsg::CodecOptions& options,
                   bool again) {
  std::unique_ptr<qarnmsg::ContiguousInputStream> in = qarnmsg::MemoryInputStream(stream);
  std::string out;
  qarnmsg::CodecResult result;
  {
    google::protobuf::io::StringOutputStream sink(&out);
    result = qarnmsg::DecodeChunked(type, in.get(), &sink, options, PassesOver(stream, again));
  }
  std::string said = result.ok ? "ok" : "failed: " + result.error;
  for (const std::string& warning : result.warnings) said += "; warning: " + warning;
  return said + "; records " + std::to_string(result.records) + "; output:\n" + out;
}

std::string Check(const Descriptor* type, const std::string& stream, bool again) {
  std::unique_ptr<qarnmsg::ContiguousInputStream> in = qarnmsg::MemoryInputStream(stream);
  try {
    // The fixed name "in" serves both runs, so a name inside an error cannot make them differ.
    const qarnmsg::ChunkedCheck checked = qarnmsg::CheckChunked(type, "in", in.get(), PassesOver(stream, again));
    const qarnmsg::CheckResult& result = checked.result;
    std::string said = result.valid ? "ok" : "failed: " + qarnmsg::DescribeFailure(result, "chunk");
    return said + "; " + std::to_string(result.records) + " chunks, " + std::to_string(result.bytes) + " bytes, " +
           std::to_string(result.messages) + " messages, " + std::to_string(result.unknown_field_count) +
           " unknown fields, merged " + std::to_string(checked.merged_bytes);
  } catch (const qarnmsg::ToolError& error) {
    return std::string("thrown: ") + error.what();
  }
}

// unchunk's record (or its failure) through a mapped file.
std::string Unchunk(const Descriptor* type, const std::string& stream) {
  // mkstemp writes the real name over the X's, so this has to be a writable array.
  char path[] = "/tmp/qarn_chunked_paths_XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return "cannot make a temporary file";
  // A short write counts as failed and leaves `said` empty, which never equals what Merge returns,
  // as that starts with "ok " or "thrown: ".
  const bool written = ::write(fd, stream.data(), stream.size()) == static_cast<ssize_t>(stream.size());
  ::close(fd);
  std::string said;
  if (written) {
    try {
      std::unique_ptr<qarnmsg::InputFile> input = qarnmsg::InputFile::OpenOrThrow(path);
      qarnmsg::UnchunkedRecord record(type, input.get(), {});
      std::string bytes;
      {
        google::protobuf::io::StringOutputStream sink(&bytes);
        said = record.Write(&sink) ? "ok " + std::to_string(record.size()) + ":\n" + bytes : "write failed";
      }
    } catch (const qarnmsg::ToolError& error) {
      // Relies on the error line starting with the path and ": ". The path is random and Merge
      // reads from memory, so these 30 + 2 characters are cut off before the comparison.
      said = std::string("thrown: ") + (error.what() + std::strlen(path) + 2);
    }
  }
  ::unlink(path);
  return said;
}

// What unchunk wrote before it read chunk by chunk: the merge, serialized.
std::string Merge(const Descriptor* type, const std::string& stream) {
  std::unique_ptr<qarnmsg::ContiguousInputStream> in = qarnmsg::MemoryInputStream(stream);
  try {
    const std::unique_ptr<google::protobuf::Message> merged = qarnmsg::MergeChunks(type, in.get()).message;
    return "ok " + std::to_string(merged->ByteSizeLong()) + ":\n" + merged->SerializeAsString();
  } catch (const qarnmsg::ToolError& error) {
    return std::string("thrown: ") + error.what();
  }
}

std::string Differ(const std::string& what, const std::string& merged, const std::string& bounded) {
  if (merged == bounded) return {};
  // Stops at the end of the shorter string if one is a prefix of the other; substr then gives an
  // empty excerpt for it instead of throwing. For "ok 5" against "ok 7", `at` is 3.
  size_t at = 0;
  while (at < merged.size() && at < bounded.size() && merged[at] == bounded[at]) ++at;
  return what + ": the merge and the chunk-by-chunk reader differ from byte " + std::to_string(at) +
         ": merge \"" + merged.substr(at, 60) + "\", chunk by chunk \"" + bounded.substr(at, 60) + "\"";
}

}  // namespace

std::string ChunkedReadersDiffer(const Descriptor* type, const std::string& stream) {
  for (const qarnmsg::Format format : {qarnmsg::Format::kText, qarnmsg::Format::kJson}) {
    for (const bool compact : {false, true}) {
      qarnmsg::CodecOptions options;
      options.format = format;
      options.compact = compact;
      const std::string what =
          std::string("decode ") + qarnmsg::FormatName(format) + (compact ? " on one line" : "");
      std::string differ = Differ(what, Decode(type, stream, options, false), Decode(type, stream, options, true));
      if (!differ.empty()) return differ;
    }
  }
  std::string differ = Differ("check", Check(type, stream, false), Check(type, stream, true));
  if (!differ.empty()) return differ;
  return Differ("unchunk", Merge(type, stream), Unchunk(type, stream));
}

}  // namespace qarn::test
