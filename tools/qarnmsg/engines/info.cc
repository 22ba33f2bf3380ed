/*
 * Gathers sizes and the largest lists of records while walking their wire bytes, then prints them
 * as text or JSON Lines. InfoCollector::Add runs the walker with one long-lived Visitor, which
 * opens a level for each message, tallies that message's lists in it and offers them for keeping
 * when the message ends. Offered lists go either to merged_, where chunks of one record add up by
 * path, or to top_lists_, a short sorted selection. Lists() joins the two, and both formatters
 * take their figures from the collector. Record sizes are kept apart from the lists, and only for
 * records walked without failure.
 */
#include "engines/info.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <unordered_map>

#include <google/protobuf/wire_format_lite.h>

#include "engines/list_summary.h"
#include "formats/json_line.h"
#include "wire/wire_fields.h"

namespace qarnmsg {

using google::protobuf::FieldDescriptor;
using google::protobuf::internal::WireFormatLite;

namespace {

// Lists of singular chains merged across chunks are kept by path; past this
// many, further ones stay with their chunk, so that a recursive schema
// cannot grow the map without end.
constexpr size_t kMergedPaths = 10000;

// A list while its message is read.
struct OpenList {
  // Identifies the list within its message: later pieces of the same field are found by this
  // pointer.
  const FieldDescriptor* field;
  uint64_t elements = 0;
  // Set for numeric lists alone; other lists are just counted.
  std::optional<ListExtremes> extremes;
};

// Path and record settle equal counts, so the output does not depend on the order in which lists
// were met. With 5 elements each, "a.x" goes before "a.y", and the same path in record 0 before
// record 1.
bool MoreElements(const InfoList& a, const InfoList& b) {
  if (a.elements != b.elements) return a.elements > b.elements;
  if (a.path != b.path) return a.path < b.path;
  return a.record < b.record;
}

InfoList Close(const OpenList& list, std::string path, int64_t record) {
  return InfoList{std::move(path), record, list.elements, list.extremes};
}

// Adds `b`'s elements to `a`, a list of the same path in an earlier chunk.
void Merge(InfoList* a, const InfoList& b) {
  a->elements += b.elements;
  // Lists of one path share a field, so both sides have numbers or neither has.
  if (a->numbers && b.numbers) a->numbers->Merge(*b.numbers);
}

}  // namespace

class InfoCollector::Visitor : public WireVisitor {
 public:
  Visitor(InfoReading reading, std::string only, size_t top) : reading_(reading), only_(std::move(only)), top_(top) {}

  // Resets what belongs to one record; the record index and the lists gathered so far carry over.
  // The views and the pointer are borrowed from the caller of Add and hold only during that call.
  void Start(std::string_view bytes, uint64_t base, const DoneWith* done_with) {
    bytes_ = bytes;
    base_ = base;
    done_with_ = done_with;
    // A walk that failed may have left messages open, and their levels must not leak into the next
    // record.
    levels_.clear();
  }
  void Finish() { ++record_; }

  // Each open message has its own level, so the same field in two nested messages makes two lists.
  void OnEnterMessage(const WirePath&) override { levels_.emplace_back(); }

  void OnLeaveMessage(const WirePath& path) override {
    // The path still names the message being left, which lets Offer append the list's field to it.
    for (const OpenList& list : levels_.back()) Offer(path, list);
    levels_.pop_back();
  }

  void OnField(const WirePath&, const FieldDescriptor* field, uint64_t offset, uint64_t bytes,
               uint64_t elements) override {
    if (!field->is_repeated()) return;
    std::vector<OpenList>& lists = levels_.back();
    // A list may come in several pieces, unpacked or in more than one packed block, with other
    // fields between them; all add to one entry.
    auto it = std::find_if(lists.begin(), lists.end(), [field](const OpenList& list) { return list.field == field; });
    if (it == lists.end()) {
      lists.push_back({field, 0, std::nullopt});
      if (IsNumericList(field)) lists.back().extremes.emplace(field);
      it = lists.end() - 1;
    }
    it->elements += elements;
    if (!it->extremes) return;
    // Walk offsets include the record's base: with base 100, a field at offset 130 starts at byte
    // 30 of bytes_.
    const std::string_view piece = bytes_.substr(offset - base_, bytes);
    const auto* p = reinterpret_cast<const uint8_t*>(piece.data());
    // The low three bits of a key are its wire type, so a key byte of 0x12 gives 2,
    // length-delimited, and is read as a packed block. The walk must have parsed the field
    // already, as ReadVarint is given no end to stop at.
    const int wire_type = static_cast<int>(wire::ReadVarint(&p) & 7);
    if (wire_type != WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
      // Unpacked elements are handed on with their keys, which is how ListExtremes takes them when
      // packed is false.
      it->extremes->Add(piece, false);
      return;
    }
    // Reading the length leaves p at the payload, the only part wanted for a packed block.
    const uint64_t length = wire::ReadVarint(&p);
    AddPacked(&*it->extremes, field, std::string_view(reinterpret_cast<const char*>(p), length));
  }

  std::vector<InfoList> Lists() const {
    std::vector<InfoList> lists = top_lists_;
    // Merged lists join only now, because one that is small in the first chunk may outgrow the
    // others by the last. Working on a copy lets the collector go on adding afterwards.
    for (const auto& [path, merged] : merged_) lists.push_back(merged);
    std::sort(lists.begin(), lists.end(), MoreElements);
    if (lists.size() > top_) lists.resize(top_);
    return lists;
  }

 private:
  // A block can span most of the record, which the walk gave back behind
  // it already: read in steps, each given back in turn.
  void AddPacked(ListExtremes* extremes, const FieldDescriptor* field, std::string_view block) {
    // Without a listener there is nothing to give back, so the block is read in one go.
    if (done_with_ == nullptr || !*done_with_) {
      extremes->Add(block, true);
      return;
    }
    constexpr size_t kStep = size_t{8} << 20;  // a multiple of every fixed width
    const bool varints = WireFormatLite::WireTypeForFieldType(static_cast<WireFormatLite::FieldType>(
                             field->type())) == WireFormatLite::WIRETYPE_VARINT;
    while (!block.empty()) {
      // For varints the cut moves on while the byte before it has its high bit set, so no value is
      // split. If byte 8388607 has the bit and byte 8388608 does not, the first step takes 8388609
      // bytes. Fixed-width values need no shift, as 8 MiB divides by 4 and by 8.
      size_t cut = std::min(block.size(), kStep);
      while (varints && cut < block.size() && (static_cast<uint8_t>(block[cut - 1]) & 0x80) != 0) ++cut;
      extremes->Add(block.substr(0, cut), true);
      // Positions reported are counted from the start of the record, without the stream's base.
      const auto begin = static_cast<uint64_t>(block.data() - bytes_.data());
      (*done_with_)(begin, begin + cut);
      block.remove_prefix(cut);
    }
  }

  // The path without indices, as stats names its rows.
  static std::string RowPath(const WirePath& path, const FieldDescriptor* field) {
    // The first step is the record itself and gives the type name; the loop starts at 1 to add the
    // fields below it.
    std::string out = path.steps().front().type->full_name();
    for (size_t i = 1; i < path.steps().size(); ++i) out += "." + path.steps()[i].field->name();
    return out + "." + field->name();
  }

  void Offer(const WirePath& path, const OpenList& list) {
    if (!only_.empty() && RowPath(path, list.field) != only_) return;
    // True when no message on the way is an element of a repeated field. Only then does one path
    // mean the same list in each chunk: element 0 of a repeated message in the second chunk is
    // another element than element 0 in the first, so their lists must stay apart.
    const bool singular_chain = std::all_of(path.steps().begin() + 1, path.steps().end(),
                                            [](const WirePath::Step& step) { return step.index < 0; });
    if (reading_ == InfoReading::kChunked && singular_chain) {
      std::string key = path.Render(list.field);
      auto it = merged_.find(key);
      if (it != merged_.end()) {
        // A merged list belongs to no single chunk, hence the record index -1.
        Merge(&it->second, Close(list, key, -1));
        return;
      }
      if (merged_.size() < kMergedPaths) {
        merged_.emplace(key, Close(list, key, -1));
        return;
      }
    }
    // Only a list that may stay among the largest has its path rendered.
    if (top_lists_.size() >= top_ && list.elements < top_lists_.back().elements) return;
    const int64_t record = reading_ == InfoReading::kRecord ? -1 : static_cast<int64_t>(record_);
    top_lists_.push_back(Close(list, path.Render(list.field), record));
    std::sort(top_lists_.begin(), top_lists_.end(), MoreElements);
    // One list was added to at most top_, so dropping one restores the limit.
    if (top_lists_.size() > top_) top_lists_.pop_back();
  }

  const InfoReading reading_;
  const std::string only_;
  const size_t top_;
  std::string_view bytes_;
  uint64_t base_ = 0;
  const DoneWith* done_with_ = nullptr;
  // Index of the record being walked, from 0; Finish moves it on.
  uint64_t record_ = 0;
  // One entry per message now open, the innermost last.
  std::vector<std::vector<OpenList>> levels_;
  std::vector<InfoList> top_lists_;       // sorted, at most top_
  std::map<std::string, InfoList> merged_;  // chunked: lists of singular chains by path
};

InfoCollector::InfoCollector(const google::protobuf::Descriptor* type, InfoReading reading, std::string only_row_path,
                             size_t top_lists)
    : type_(type), visitor_(std::make_unique<Visitor>(reading, std::move(only_row_path), top_lists)) {}

// Defined here because destroying the unique_ptr needs the complete Visitor, which the header only
// declares.
InfoCollector::~InfoCollector() = default;

WalkFailure InfoCollector::Add(std::string_view bytes, const WalkOptions& options, const DoneWith& done_with) {
  visitor_->Start(bytes, options.base_offset, &done_with);
  WalkFailure failure = walker_.Walk(type_, bytes, visitor_.get(), options);
  // Runs after a failure too, so the index moves on with each call.
  visitor_->Finish();
  // A failed record leaves no size behind, but lists of messages that ended before the failure
  // have already been offered.
  if (failure.fault != Fault::kNone) return failure;
  sizes_.push_back(bytes.size());
  total_bytes_ += bytes.size();
  return failure;
}

uint64_t InfoCollector::min_bytes() const {
  return sizes_.empty() ? 0 : *std::min_element(sizes_.begin(), sizes_.end());
}

uint64_t InfoCollector::max_bytes() const {
  return sizes_.empty() ? 0 : *std::max_element(sizes_.begin(), sizes_.end());
}

uint64_t InfoCollector::median_bytes() const {
  if (sizes_.empty()) return 0;
  std::vector<uint64_t> sorted = sizes_;
  // Takes the lower middle: of 4 sizes index 1, of 5 sizes index 2. nth_element reorders, hence
  // the copy, but costs less than a full sort.
  const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>((sorted.size() - 1) / 2);
  std::nth_element(sorted.begin(), middle, sorted.end());
  return *middle;
}

std::vector<InfoList> InfoCollector::Lists() const { return visitor_->Lists(); }

namespace {

const char* ReadingName(InfoReading reading) {
  switch (reading) {
    case InfoReading::kRecord: return "record";
    case InfoReading::kDelimited: return "delimited";
    case InfoReading::kChunked: return "chunked";
  }
  return "";
}

const char* Units(InfoReading reading) { return reading == InfoReading::kChunked ? "chunks" : "records"; }
const char* Unit(InfoReading reading) { return reading == InfoReading::kChunked ? "chunk" : "record"; }

}  // namespace

std::string FormatInfo(const InfoCollector& info, std::string_view input, const google::protobuf::Descriptor* type,
                       InfoReading reading) {
  std::string out = "input: " + std::string(input) + "\n";
  out += "type: " + type->full_name() + "\n";
  out += std::string("reading: ") + ReadingName(reading) + "\n";
  out += std::string(Units(reading)) + ": " + std::to_string(info.records()) + "\n";
  out += std::string(Unit(reading)) + " bytes: " + std::to_string(info.total_bytes()) + " in all";
  // Without records the three figures would be mere zeros, so they are left out.
  if (info.records() > 0) {
    out += ", min " + std::to_string(info.min_bytes()) + ", median " + std::to_string(info.median_bytes()) +
           ", max " + std::to_string(info.max_bytes());
  }
  out += "\n";
  const std::vector<InfoList> lists = info.Lists();
  if (lists.empty()) return out + "largest lists: none\n";
  out += "largest lists:\n";
  char count[32];
  for (const InfoList& list : lists) {
    // The widest count has 20 digits; with two spaces and the end mark that is 23 characters,
    // within the 32 of the buffer.
    std::snprintf(count, sizeof count, "%12llu  ", static_cast<unsigned long long>(list.elements));
    out += count;
    if (list.record >= 0) out += std::string(Unit(reading)) + " " + std::to_string(list.record) + ": ";
    out += list.path;
    if (list.numbers) {
      out += ": ";
      // Min and Max are empty together, when the list holds no finite value; then only the NaN and
      // infinity counts are printed.
      if (!list.numbers->Min().empty()) out += "min " + list.numbers->Min() + ", max " + list.numbers->Max() + ", ";
      out += std::to_string(list.numbers->nans()) + " NaN, " + std::to_string(list.numbers->infinities()) + " infinite";
    }
    out += '\n';
  }
  return out;
}

std::string FormatInfoJson(const InfoCollector& info, std::string_view input,
                           const google::protobuf::Descriptor* type, InfoReading reading) {
  std::string out;
  for (const InfoList& list : info.Lists()) {
    JsonLine line;
    line.Add("path", list.path);
    // The member is named "record" or "chunk", and is left out for lists that belong to no single
    // one.
    if (list.record >= 0) line.Add(Unit(reading), list.record);
    line.Add("elements", list.elements);
    if (list.numbers) {
      // Finite extremes in decode's digits, which JSON reads; a bool list's
      // are JSON's true and false.
      if (!list.numbers->Min().empty()) line.AddJson("min", list.numbers->Min()).AddJson("max", list.numbers->Max());
      line.Add("nans", list.numbers->nans()).Add("infinities", list.numbers->infinities());
    }
    out += line.Line();
  }
  // The summary comes last, after the line of each list; its member names follow the reading, such
  // as "chunks" and "chunk_bytes".
  JsonLine summary;
  summary.Add("input", input).Add("type", type->full_name()).Add("reading", ReadingName(reading));
  summary.Add(Units(reading), info.records()).Add(std::string(Unit(reading)) + "_bytes", info.total_bytes());
  if (info.records() > 0) {
    summary.Add("min_bytes", info.min_bytes()).Add("median_bytes", info.median_bytes());
    summary.Add("max_bytes", info.max_bytes());
  }
  return out + summary.Line();
}

}  // namespace qarnmsg
