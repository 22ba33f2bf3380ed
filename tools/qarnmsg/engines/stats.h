// Where a record's bytes go: occurrences and wire bytes per field path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>

#include "wire/wire_walk.h"

namespace qarnmsg {

struct StatsRow {
  std::string path;    // "Messages.System.models.dofs", no indices
  uint64_t count = 0;  // occurrences, or elements of packed fields
  uint64_t bytes = 0;  // key, length and payload, sub-messages included
};

// How many rows a collector keeps, whatever its input: distinct unknown
// field numbers or a recursive schema would otherwise add rows without end.
// Past a limit, occurrences fold into an overflow row under their parent,
// so that the rows under each parent still add up exactly:
// "<other unknown fields>" for unknown numbers beyond `unknown_numbers` at
// one path, "<other fields>" for any new path once `paths` rows exist (with
// what lies below it, which its bytes include). A parent has at most these
// two overflow rows, so a collector holds at most 3 * `paths` rows of about
// 150 bytes each, lookup included: under 5 MB with the defaults. Rows()
// adds the path strings.
struct StatsLimits {
  size_t paths = 10000;         // rows of field paths and unknown numbers, the record's own row included
  size_t unknown_numbers = 64;  // unknown field numbers with a row of their own, per path
};

class StatsCollector {
 public:
  explicit StatsCollector(const google::protobuf::Descriptor* type, const StatsLimits& limits = {});
  ~StatsCollector();

  // Adds one record. After a failure the counts are partial: stop there.
  WalkFailure Add(std::string_view bytes, const WalkOptions& options = {});

  uint64_t records() const { return records_; }
  uint64_t total_bytes() const { return total_bytes_; }
  // Largest first; ties by path.
  std::vector<StatsRow> Rows() const;

 private:
  class Visitor;
  const google::protobuf::Descriptor* type_;
  std::unique_ptr<Visitor> visitor_;
  RecordWalker walker_;
  uint64_t records_ = 0;
  uint64_t total_bytes_ = 0;
};

// The share of `total` that `bytes` are, as stats prints it: "12.5%".
std::string FormatShare(uint64_t bytes, uint64_t total);

// A table: bytes, share of the whole, count, path. With `only`, the rows of
// that path, below it and of the path arriving with another wire type
// (shares stay those of the whole record).
std::string FormatStats(const StatsCollector& stats, std::string_view only = {});

// The same rows as JSON Lines: {"path", "bytes", "share" (percent of the
// whole, unrounded), "count"}.
std::string FormatStatsJson(const StatsCollector& stats, std::string_view only = {});

}  // namespace qarnmsg
