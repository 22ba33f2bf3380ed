// Where a record's bytes go: occurrences and wire bytes per field path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>

#include "qarnmsg/wire_walk.h"

namespace qarnmsg {

struct StatsRow {
  std::string path;    // "Messages.System.models.dofs", no indices
  uint64_t count = 0;  // occurrences, or elements of packed fields
  uint64_t bytes = 0;  // key, length and payload, sub-messages included
};

class StatsCollector {
 public:
  explicit StatsCollector(const google::protobuf::Descriptor* type);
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

// A table: bytes, share of the whole, count, path.
std::string FormatStats(const StatsCollector& stats);

}  // namespace qarnmsg
