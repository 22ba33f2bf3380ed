// Which records of a stream a subcommand works on: --skip, --limit and
// --record. Skipped records are framed (their length read) but never parsed.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/tool_error.h"
#include "io/line_reader.h"
#include "wire/delimited.h"

namespace qarnmsg {

struct RecordSelection {
  uint64_t skip = 0;
  uint64_t limit = std::numeric_limits<uint64_t>::max();
  // --record N: exactly that record, which must exist.
  std::optional<uint64_t> record;

  uint64_t first() const { return record ? *record : skip; }
  uint64_t count() const { return record ? 1 : limit; }
  bool all() const { return !record && skip == 0 && limit == std::numeric_limits<uint64_t>::max(); }
};

// The usage error of a --record past the end of a stream of `records`.
ToolError RecordPastTheEnd(uint64_t record, uint64_t records);
// The same of a --skip that leaves no record, for a reader whose answer
// needs one.
ToolError SkipPastTheEnd(uint64_t skip, uint64_t records);
// The selected ones of records given as a list (files, one record each).
// A --record past the end throws a usage error.
std::vector<std::string> SelectFrom(std::vector<std::string> records, const RecordSelection& selection);

// The selected records of a delimited stream, in order.
class SelectedRecords {
 public:
  SelectedRecords(DelimitedReader* reader, const RecordSelection& selection)
      : reader_(reader), selection_(selection) {}

  // As DelimitedReader::Next, but kEnd once the selection is done. A
  // --record past the end of the stream throws a usage error.
  DelimitedReader::Status Next(std::string_view* record);

 private:
  DelimitedReader* reader_;
  RecordSelection selection_;
  uint64_t delivered_ = 0;
};

// The selected lines of a text stream, with the index of the one returned.
class SelectedLines {
 public:
  SelectedLines(LineReader* reader, const RecordSelection& selection) : reader_(reader), selection_(selection) {}

  // As LineReader::Next, but kEnd once the selection is done; lines left
  // out are never kept, whatever their length. A --record past the end
  // throws a usage error.
  LineReader::Status Next(std::string_view* line);
  uint64_t index() const { return index_ - 1; }

 private:
  LineReader* reader_;
  RecordSelection selection_;
  uint64_t index_ = 0;
  uint64_t delivered_ = 0;
};

}  // namespace qarnmsg
