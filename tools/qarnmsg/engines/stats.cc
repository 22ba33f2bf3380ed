#include "engines/stats.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "formats/json_line.h"

namespace qarnmsg {

using google::protobuf::FieldDescriptor;

namespace {

enum class Kind : uint8_t { kRecord, kField, kUnknown, kOtherUnknown, kOtherFields };

// One row while collecting. The path is rendered from the parents only in
// Rows(), so that a row's size does not grow with its depth.
struct Node {
  const FieldDescriptor* field = nullptr;  // kField
  uint64_t count = 0;
  uint64_t bytes = 0;
  uint32_t parent = 0;
  uint32_t number = 0;           // kUnknown
  int8_t wire_type = -1;         // kUnknown with a known number: the wire type it came with
  uint32_t unknown_numbers = 0;  // kUnknown rows below this one
  uint32_t other_unknown = 0;    // its kOtherUnknown row, 0 while there is none
  uint32_t other_fields = 0;     // its kOtherFields row, 0 while there is none
  Kind kind = Kind::kRecord;
};

// Below a field folded into an overflow row: its bytes are there already.
constexpr uint32_t kFolded = UINT32_MAX;

}  // namespace

// Aggregates by schema path: every element of a repeated field lands on
// one node.
class StatsCollector::Visitor : public WireVisitor {
 public:
  explicit Visitor(const StatsLimits& limits) : nodes_(1), limits_(limits) {}

  void OnEnterMessage(const WirePath& path) override {
    stack_.push_back(path.depth() == 0 ? 0 : last_);
  }
  void OnLeaveMessage(const WirePath&) override { stack_.pop_back(); }

  void OnField(const WirePath&, const FieldDescriptor* field, uint64_t, uint64_t bytes,
               uint64_t elements) override {
    last_ = FieldRow(field);
    Count(last_, elements, bytes);
  }

  void OnUnknownField(const WirePath& path, uint32_t number, int wire_type, uint64_t, uint64_t bytes) override {
    const bool known = path.type()->FindFieldByNumber(static_cast<int>(number)) != nullptr;
    Count(known ? MismatchRow(number, wire_type) : UnknownRow(number), 1, bytes);
  }

  // Drops what a failed record left open.
  void Reset() { stack_.clear(); }

  std::vector<Node> nodes_;

 private:
  static uint64_t Key(uint32_t parent, uint64_t child) { return static_cast<uint64_t>(parent) << 33 | child; }

  void Count(uint32_t node, uint64_t count, uint64_t bytes) {
    if (node == kFolded) return;
    nodes_[node].count += count;
    nodes_[node].bytes += bytes;
  }

  // The parent of a field about to be counted, or kFolded.
  uint32_t Parent() const {
    const uint32_t parent = stack_.back();
    if (parent == kFolded || nodes_[parent].kind == Kind::kOtherFields) return kFolded;
    return parent;
  }

  uint32_t FieldRow(const FieldDescriptor* field) {
    const uint32_t parent = Parent();
    if (parent == kFolded) return kFolded;
    const uint64_t key = Key(parent, static_cast<uint32_t>(field->number()));
    if (auto it = children_.find(key); it != children_.end()) return it->second;
    if (rows_ >= limits_.paths) return Overflow(parent, &Node::other_fields, Kind::kOtherFields);
    Node node;
    node.kind = Kind::kField;
    node.field = field;
    return Add(parent, key, node);
  }

  uint32_t UnknownRow(uint32_t number) {
    const uint32_t parent = Parent();
    if (parent == kFolded) return kFolded;
    const uint64_t key = Key(parent, uint64_t{1} << 32 | number);
    if (auto it = children_.find(key); it != children_.end()) return it->second;
    if (nodes_[parent].unknown_numbers >= limits_.unknown_numbers) {
      return Overflow(parent, &Node::other_unknown, Kind::kOtherUnknown);
    }
    if (rows_ >= limits_.paths) return Overflow(parent, &Node::other_fields, Kind::kOtherFields);
    ++nodes_[parent].unknown_numbers;
    Node node;
    node.kind = Kind::kUnknown;
    node.number = number;
    return Add(parent, key, node);
  }

  // A known number with another wire type: a row per wire type, outside the
  // cap on unknown numbers, as the schema bounds them.
  uint32_t MismatchRow(uint32_t number, int wire_type) {
    const uint32_t parent = Parent();
    if (parent == kFolded) return kFolded;
    // Field numbers take 29 bits, wire types 0 to 5 the 3 above them.
    const uint64_t key = Key(parent, uint64_t{1} << 32 | static_cast<uint64_t>(wire_type + 1) << 29 | number);
    if (auto it = children_.find(key); it != children_.end()) return it->second;
    if (rows_ >= limits_.paths) return Overflow(parent, &Node::other_fields, Kind::kOtherFields);
    Node node;
    node.kind = Kind::kUnknown;
    node.number = number;
    node.wire_type = static_cast<int8_t>(wire_type);
    return Add(parent, key, node);
  }

  uint32_t Add(uint32_t parent, uint64_t key, Node node) {
    node.parent = parent;
    const uint32_t index = static_cast<uint32_t>(nodes_.size());
    nodes_.push_back(node);
    children_.emplace(key, index);
    ++rows_;
    return index;
  }

  // Overflow rows are not counted in `rows_`: one parent has at most two.
  uint32_t Overflow(uint32_t parent, uint32_t Node::*slot, Kind kind) {
    if (nodes_[parent].*slot == 0) {
      Node node;
      node.kind = kind;
      node.parent = parent;
      nodes_[parent].*slot = static_cast<uint32_t>(nodes_.size());
      nodes_.push_back(node);
    }
    return nodes_[parent].*slot;
  }

  const StatsLimits limits_;
  size_t rows_ = 1;  // the record's own row
  std::vector<uint32_t> stack_;
  uint32_t last_ = 0;
  std::unordered_map<uint64_t, uint32_t> children_;
};

StatsCollector::StatsCollector(const google::protobuf::Descriptor* type, const StatsLimits& limits)
    : type_(type), visitor_(std::make_unique<Visitor>(limits)) {}

StatsCollector::~StatsCollector() = default;

WalkFailure StatsCollector::Add(std::string_view bytes, const WalkOptions& options) {
  WalkFailure failure = walker_.Walk(type_, bytes, visitor_.get(), options);
  visitor_->Reset();
  if (failure.fault != Fault::kNone) return failure;
  ++records_;
  total_bytes_ += bytes.size();
  visitor_->nodes_[0].count = records_;
  visitor_->nodes_[0].bytes = total_bytes_;
  return failure;
}

std::vector<StatsRow> StatsCollector::Rows() const {
  const std::vector<Node>& nodes = visitor_->nodes_;
  std::vector<StatsRow> rows;
  rows.reserve(nodes.size());
  // A parent comes before its children, so its path is ready.
  const auto message_type = [&](const Node& node) {
    return node.kind == Kind::kRecord ? type_ : node.field->message_type();
  };
  for (const Node& node : nodes) {
    std::string path;
    switch (node.kind) {
      case Kind::kRecord: path = type_->full_name(); break;
      case Kind::kField: path = rows[node.parent].path + "." + node.field->name(); break;
      case Kind::kUnknown:
        path = rows[node.parent].path + "." +
               UnknownFieldStep(message_type(nodes[node.parent]), node.number, node.wire_type);
        break;
      case Kind::kOtherUnknown: path = rows[node.parent].path + ".<other unknown fields>"; break;
      case Kind::kOtherFields: path = rows[node.parent].path + ".<other fields>"; break;
    }
    rows.push_back({std::move(path), node.count, node.bytes});
  }
  std::sort(rows.begin(), rows.end(), [](const StatsRow& a, const StatsRow& b) {
    if (a.bytes != b.bytes) return a.bytes > b.bytes;
    return a.path < b.path;
  });
  return rows;
}

namespace {

double Percent(uint64_t bytes, uint64_t total) {
  return total > 0 ? 100.0 * static_cast<double>(bytes) / static_cast<double>(total) : 0.0;
}

// The rows of `only`, below it and of its occurrences with another wire
// type; all rows without it.
std::vector<StatsRow> RowsUnder(const StatsCollector& stats, std::string_view only) {
  std::vector<StatsRow> rows = stats.Rows();
  if (only.empty()) return rows;
  const std::string below = std::string(only) + ".";
  const std::string mismatched = std::string(only) + " (";
  const auto starts_with = [](std::string_view path, std::string_view prefix) {
    return path.substr(0, prefix.size()) == prefix;
  };
  rows.erase(std::remove_if(rows.begin(), rows.end(),
                            [&](const StatsRow& row) {
                              const std::string_view path = row.path;
                              return path != only && !starts_with(path, below) && !starts_with(path, mismatched);
                            }),
             rows.end());
  return rows;
}

}  // namespace

std::string FormatShare(uint64_t bytes, uint64_t total) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", Percent(bytes, total));
  return text;
}

std::string FormatStats(const StatsCollector& stats, std::string_view only) {
  std::string out = "       bytes   share        count  path\n";
  char line[64];
  for (const StatsRow& row : RowsUnder(stats, only)) {
    std::snprintf(line, sizeof line, "%12llu  %6s  %11llu  ", static_cast<unsigned long long>(row.bytes),
                  FormatShare(row.bytes, stats.total_bytes()).c_str(), static_cast<unsigned long long>(row.count));
    out += line;
    out += row.path;
    out += '\n';
  }
  return out;
}

std::string FormatStatsJson(const StatsCollector& stats, std::string_view only) {
  std::string out;
  for (const StatsRow& row : RowsUnder(stats, only)) {
    out += JsonLine()
               .Add("path", row.path)
               .Add("bytes", row.bytes)
               .Add("share", Percent(row.bytes, stats.total_bytes()))
               .Add("count", row.count)
               .Line();
  }
  return out;
}

}  // namespace qarnmsg
