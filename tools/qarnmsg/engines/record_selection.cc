/*
 * Narrows input to a selected run of records, either by trimming a list already in memory or by
 * pulling from a reader one at a time. Both pull loops stop at the selection's count, and a single
 * requested record that the input ends before reaching is thrown as a usage error.
 */
#include "engines/record_selection.h"

#include <algorithm>
#include <cstddef>

#include "base/counted.h"
#include "base/tool_error.h"

namespace qarnmsg {

namespace {

ToolError PastTheEnd(const char* option, uint64_t index, uint64_t records) {
  return UsageError(std::string(option) + " " + std::to_string(index) + " is past the end: the stream has " +
                    Counted(records, "record", "records"));
}

}  // namespace

ToolError RecordPastTheEnd(uint64_t record, uint64_t records) { return PastTheEnd("--record", record, records); }

ToolError SkipPastTheEnd(uint64_t skip, uint64_t records) { return PastTheEnd("--skip", skip, records); }

std::vector<std::string> SelectFrom(std::vector<std::string> records, const RecordSelection& selection) {
  if (selection.record && *selection.record >= records.size()) throw RecordPastTheEnd(*selection.record, records.size());
  // A start beyond the list is clamped, giving an empty result. With 5 records, a start of 3 and a
  // count of 4, the count becomes 2.
  const uint64_t first = std::min<uint64_t>(selection.first(), records.size());
  const uint64_t count = std::min<uint64_t>(selection.count(), records.size() - first);
  // The tail goes first, while positions still count from the original front.
  records.erase(records.begin() + static_cast<std::ptrdiff_t>(first + count), records.end());
  records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(first));
  return records;
}

DelimitedReader::Status SelectedRecords::Next(std::string_view* record) {
  // Checked before reading, so faults after the last wanted record go unreported.
  if (delivered_ >= selection_.count()) return DelimitedReader::Status::kEnd;
  for (;;) {
    const DelimitedReader::Status status = reader_->Next(record);
    if (status == DelimitedReader::Status::kEnd && selection_.record) {
      throw RecordPastTheEnd(*selection_.record, reader_->index());
    }
    // A fault in a skipped record still ends the stream.
    if (status != DelimitedReader::Status::kRecord) return status;
    if (reader_->index() < selection_.first()) continue;
    ++delivered_;
    return status;
  }
}

LineReader::Status SelectedLines::Next(std::string_view* line) {
  if (delivered_ >= selection_.count()) return LineReader::Status::kEnd;
  LineReader::Status status;
  while ((status = reader_->Next(line, index_ >= selection_.first())) != LineReader::Status::kEnd) {
    // Unlike above, a skipped line's status is dropped unless it is the end.
    if (index_++ < selection_.first()) continue;
    ++delivered_;
    return status;
  }
  if (selection_.record) throw RecordPastTheEnd(*selection_.record, index_);
  return status;
}

}  // namespace qarnmsg
