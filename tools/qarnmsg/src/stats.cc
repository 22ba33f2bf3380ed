/*
 * Adds up, over many records, how often each schema path occurs and how many bytes it takes, and
 * formats the result as a table. Add walks a record with the Visitor, which keeps a tree of nodes:
 * stack_ holds the nodes of the open messages, and Child finds or creates a node under the
 * innermost one. Rows copies the nodes out sorted, and FormatStats prints them with their share of
 * the total.
 */
#include "qarnmsg/stats.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace qarnmsg {

using google::protobuf::FieldDescriptor;

namespace {

struct Node {
  std::string path;
  uint64_t count = 0;
  uint64_t bytes = 0;
};

}  // namespace

// Aggregates by schema path: every element of a repeated field lands on
// one node.
class StatsCollector::Visitor : public WireVisitor {
 public:
  explicit Visitor(const google::protobuf::Descriptor* type) { nodes_.push_back({type->full_name(), 0, 0}); }

  void OnEnterMessage(const WirePath& path) override {
    // A sub-message takes the node that OnField stored in last_, so the field has to be reported
    // just before its message is entered. The root is node 0.
    stack_.push_back(path.depth() == 0 ? 0 : last_);
  }
  void OnLeaveMessage(const WirePath&) override { stack_.pop_back(); }

  void OnField(const WirePath&, const FieldDescriptor* field, uint64_t, uint64_t bytes,
               uint64_t elements) override {
    last_ = Child(static_cast<uint64_t>(field->number()), field->name());
    nodes_[last_].count += elements;
    nodes_[last_].bytes += bytes;
  }

  void OnUnknownField(const WirePath&, uint32_t number, int, uint64_t, uint64_t bytes) override {
    // Bit 32 keeps an unknown field 5 apart from a known field 5 under the same parent.
    const size_t node = Child(uint64_t{1} << 32 | number, "<unknown field " + std::to_string(number) + ">");
    nodes_[node].count += 1;
    nodes_[node].bytes += bytes;
  }

  // Drops what a failed record left open.
  void Reset() { stack_.clear(); }

  std::vector<Node> nodes_;

 private:
  size_t Child(uint64_t key, const std::string& name) {
    const size_t parent = stack_.back();
    // The key fits in 33 bits, so the parent's index sits above it: parent 2 with field 5 gives (2
    // << 33) + 5. The map stores indexes because nodes_ may move as it grows.
    auto [it, inserted] = children_.try_emplace((static_cast<uint64_t>(parent) << 33) ^ key, nodes_.size());
    if (inserted) nodes_.push_back({nodes_[parent].path + "." + name, 0, 0});
    return it->second;
  }

  std::vector<size_t> stack_;
  size_t last_ = 0;
  std::unordered_map<uint64_t, size_t> children_;
};

StatsCollector::StatsCollector(const google::protobuf::Descriptor* type)
    : type_(type), visitor_(std::make_unique<Visitor>(type)) {}

StatsCollector::~StatsCollector() = default;

WalkFailure StatsCollector::Add(std::string_view bytes, const WalkOptions& options) {
  WalkFailure failure = walker_.Walk(type_, bytes, visitor_.get(), options);
  visitor_->Reset();
  if (failure.fault != Fault::kNone) return failure;
  ++records_;
  total_bytes_ += bytes.size();
  // The root is never reported as a field, so its row is set from the totals of the records that
  // passed.
  visitor_->nodes_[0].count = records_;
  visitor_->nodes_[0].bytes = total_bytes_;
  return failure;
}

std::vector<StatsRow> StatsCollector::Rows() const {
  std::vector<StatsRow> rows;
  for (const Node& node : visitor_->nodes_) {
    rows.push_back({node.path, node.count, node.bytes});
  }
  std::sort(rows.begin(), rows.end(), [](const StatsRow& a, const StatsRow& b) {
    if (a.bytes != b.bytes) return a.bytes > b.bytes;
    // Ties go by path, which makes the order independent of the order of discovery.
    return a.path < b.path;
  });
  return rows;
}

std::string FormatStats(const StatsCollector& stats) {
  std::string out = "       bytes   share        count  path\n";
  const double total = static_cast<double>(stats.total_bytes());
  char line[64];
  for (const StatsRow& row : stats.Rows()) {
    const double share = total > 0 ? 100.0 * static_cast<double>(row.bytes) / total : 0.0;
    // Two 20-digit numbers still fit in line; the path has no bounded length and is appended
    // separately.
    std::snprintf(line, sizeof line, "%12llu  %5.1f%%  %11llu  ", static_cast<unsigned long long>(row.bytes),
                  share, static_cast<unsigned long long>(row.count));
    out += line;
    out += row.path;
    out += '\n';
  }
  return out;
}

}  // namespace qarnmsg
