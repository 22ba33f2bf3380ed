// What a record or stream holds, walked from the wire without building the
// record: its records and their sizes, its largest lists and, for lists of
// numbers, their extremes, NaNs and infinities.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>

#include "engines/list_summary.h"
#include "wire/wire_walk.h"

namespace qarnmsg {

struct InfoList {
  std::string path;     // "Messages.System.models[0].dofs"
  int64_t record = -1;  // its record of a stream (or chunk), -1 when it has none
  uint64_t elements = 0;
  // Of a list of numbers: its NaNs, infinities and the extremes of the
  // other values.
  std::optional<ListExtremes> numbers;
};

// How records are read: the whole input, a delimited stream of records, or
// the chunks of one record, whose lists merge as the chunks do.
enum class InfoReading { kRecord, kDelimited, kChunked };

class InfoCollector {
 public:
  // With `only_row_path` ("Messages.Topology.cells.element_indices"), only
  // the lists at that path count.
  InfoCollector(const google::protobuf::Descriptor* type, InfoReading reading, std::string only_row_path = {},
                size_t top_lists = 10);
  ~InfoCollector();

  // Bytes [begin, end) of a record that its reader may give back.
  using DoneWith = std::function<void(uint64_t begin, uint64_t end)>;

  // Adds the next record (or chunk). After a failure the figures are
  // partial: stop there. `done_with`, when set, hears of the bytes of the
  // lists read a second time for their extremes, as they are read.
  WalkFailure Add(std::string_view bytes, const WalkOptions& options = {}, const DoneWith& done_with = {});

  uint64_t records() const { return sizes_.size(); }
  // Of the records themselves, without the length prefixes of a stream.
  uint64_t total_bytes() const { return total_bytes_; }
  // Of the record sizes; 0 without records. The median is the lower middle.
  uint64_t min_bytes() const;
  uint64_t median_bytes() const;
  uint64_t max_bytes() const;
  // Most elements first, ties by path; at most `top_lists`.
  std::vector<InfoList> Lists() const;

 private:
  class Visitor;
  const google::protobuf::Descriptor* type_;
  std::unique_ptr<Visitor> visitor_;
  RecordWalker walker_;
  std::vector<uint64_t> sizes_;
  uint64_t total_bytes_ = 0;
};

// As info prints it: a line for each figure, then the lists.
std::string FormatInfo(const InfoCollector& info, std::string_view input, const google::protobuf::Descriptor* type,
                       InfoReading reading);
// JSON Lines: an object a list, then one for the whole input.
std::string FormatInfoJson(const InfoCollector& info, std::string_view input,
                           const google::protobuf::Descriptor* type, InfoReading reading);

}  // namespace qarnmsg
