/*
 * Turns a single walk over a record's wire bytes into a flat vector of tree nodes, with list
 * summaries and byte windows beside it. The walk drives a visitor that keeps one level per open
 * message: a field callback appends a node and leaves its index for the message entry that
 * follows, which takes it as the parent. Unpacked numeric elements arrive one by one and grow a
 * single node until another field, the end of the message or the end of the walk closes it.
 * Offsets include the record's base until bytes are read or released.
 */
#include "engines/record_view.h"

#include <algorithm>

#include <google/protobuf/wire_format_lite.h>

#include "wire/wire_fields.h"

namespace qarnmsg {

using google::protobuf::FieldDescriptor;
using google::protobuf::internal::WireFormatLite;

namespace {

// Kept apart from -1, the parent of the record itself; a level with this value adds no nodes for
// what lies below it.
constexpr int64_t kFolded = -2;
constexpr size_t kStringPreviewBytes = 200;
constexpr size_t kBytesPreviewBytes = 32;
// Pages go back to the kernel in steps, not after every field.
constexpr uint64_t kReleaseStep = uint64_t{8} << 20;

// The longest prefix of at most `limit` bytes that ends on a UTF-8 boundary.
std::string_view Utf8Prefix(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  // With a limit of 200 and a three-byte character at 199 to 201, byte 200 is a continuation and
  // byte 199 a lead, so 199 bytes are kept.
  size_t end = limit;
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string HexPreview(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes.substr(0, kBytesPreviewBytes)) {
    if (!out.empty()) out += ' ';
    // char may be signed: without the cast, a byte such as 0xAB would give a negative index.
    out += kHex[static_cast<uint8_t>(c) >> 4];
    out += kHex[static_cast<uint8_t>(c) & 0xF];
  }
  if (bytes.size() > kBytesPreviewBytes) out += " …";
  return out;
}

// Leading zeros stay, so 42 with 8 digits gives 0x0000002a.
std::string HexNumber(uint64_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "0x";
  for (int i = digits - 1; i >= 0; --i) out += kHex[(value >> (4 * i)) & 0xF];
  return out;
}

// Nodes are remembered by index between callbacks, as an append to `nodes` may move them. The
// limits and the release callback are held by reference and must outlive the visitor.
class ViewVisitor : public WireVisitor {
 public:
  ViewVisitor(std::string_view bytes, uint64_t base_offset, const ViewLimits& limits, RecordView* view,
              const std::function<void(uint64_t)>& release)
      : bytes_(bytes), base_(base_offset), limits_(limits), view_(view), release_(release) {}

  void OnEnterMessage(const WirePath& path) override {
    Level level;
    if (path.depth() == 0) {
      ViewNode record;
      record.start = record.key_end = record.value = base_;
      record.end = base_ + bytes_.size();
      view_->nodes.push_back(std::move(record));
      level.node = 0;
    } else {
      // OnField has just set this for the message being entered; if that field was folded, the
      // value silences its whole subtree.
      level.node = last_;
    }
    level.counts.assign(static_cast<size_t>(path.type()->field_count()), 0);
    levels_.push_back(std::move(level));
  }

  void OnLeaveMessage(const WirePath&) override {
    Level& level = levels_.back();
    // The run's last bytes lie before the message's end, so its window has to be added first.
    CloseRun(&level);
    if (level.node != kFolded) AddEndWindow(view_->nodes[static_cast<size_t>(level.node)]);
    levels_.pop_back();
  }

  void OnField(const WirePath&, const FieldDescriptor* field, uint64_t offset, uint64_t bytes,
               uint64_t elements) override {
    Level& level = levels_.back();
    int64_t& seen = level.counts[static_cast<size_t>(field->index())];
    // Read before the new elements are added: packed chunks of 3 and then 2 elements get index 0
    // and 3.
    const int64_t index = field->is_repeated() ? seen : -1;
    seen += static_cast<int64_t>(elements);
    // Reset ahead of the early returns, or a folded message would hand its fields the parent of an
    // earlier one.
    last_ = kFolded;
    if (level.node == kFolded) return;
    // The low three bits of a key's first byte hold the wire type, however long the key is: 0x52
    // gives 2.
    const int wire_type = static_cast<int>(*At(offset) & 7);
    const bool unpacked_element = IsNumericList(field) && wire_type != WireFormatLite::WIRETYPE_LENGTH_DELIMITED;
    if (unpacked_element && level.run >= 0) {
      ViewNode& run = view_->nodes[static_cast<size_t>(level.run)];
      // An element joins the run if it is of the same field and starts where the run ends. It
      // skips Fold, so a run of any length is one child.
      if (run.field == field && run.end == offset) {
        run.end = offset + bytes;
        ++run.count;
        return;
      }
    }
    CloseRun(&level);
    if (Fold(&level, offset, bytes)) return;
    ViewNode node = Start(level, field->number(), offset, bytes);
    node.field = field;
    node.index = index;
    const std::string_view value = Slice(node.value, node.end);
    if (field->type() == FieldDescriptor::TYPE_MESSAGE) {
      node.kind = ViewKind::kMessage;
    } else if (IsNumericList(field)) {
      node.kind = ViewKind::kList;
      node.count = elements;
    } else if (field->type() == FieldDescriptor::TYPE_STRING) {
      node.kind = ViewKind::kString;
      node.text = std::string(Utf8Prefix(value, kStringPreviewBytes));
      if (node.text.size() < value.size()) node.text += "…";
    } else if (field->type() == FieldDescriptor::TYPE_BYTES) {
      node.kind = ViewKind::kBytes;
      node.text = HexPreview(value);
    } else {
      node.kind = ViewKind::kScalar;
      // The slice starts at the key, so the scalar is read like an unpacked list of one element.
      node.text = PreviewList(field, Slice(node.start, node.end), false, 1);
    }
    // The end window of a message waits for OnLeaveMessage, that of a growing run for CloseRun.
    const bool complete = node.kind != ViewKind::kMessage && !unpacked_element;
    last_ = Add(&level, std::move(node), complete);
    if (unpacked_element) {
      level.run = last_;
    } else if (view_->nodes.back().kind == ViewKind::kList) {
      Summarize(&view_->nodes.back(), true);
    }
    if (level.run >= 0) {
      // CloseRun reads the run again from its first key, so nothing past that may be released yet.
      Release(view_->nodes[static_cast<size_t>(level.run)].start);
    } else {
      Release(complete ? offset + bytes : offset);
    }
  }

  void OnUnknownField(const WirePath&, uint32_t number, int wire_type, uint64_t offset, uint64_t bytes) override {
    Level& level = levels_.back();
    if (level.node == kFolded) return;
    CloseRun(&level);
    if (Fold(&level, offset, bytes)) return;
    ViewNode node = Start(level, number, offset, bytes);
    node.kind = ViewKind::kUnknown;
    const uint8_t* p = At(node.key_end);
    switch (wire_type) {
      // Without a schema type the varint prints as unsigned: an int32 of -1 shows as
      // 18446744073709551615.
      case WireFormatLite::WIRETYPE_VARINT: node.text = std::to_string(wire::ReadVarint(&p)); break;
      case WireFormatLite::WIRETYPE_FIXED32: node.text = HexNumber(wire::ReadFixed32(&p), 8); break;
      case WireFormatLite::WIRETYPE_FIXED64: node.text = HexNumber(wire::ReadFixed64(&p), 16); break;
      case WireFormatLite::WIRETYPE_LENGTH_DELIMITED: node.text = HexPreview(Slice(node.value, node.end)); break;
      default: node.text = "group"; break;
    }
    Add(&level, std::move(node), true);
  }

  // The walk is past `offset`.
  void OnProgress(uint64_t offset) { Release(offset); }

  // What a fault left open.
  void Finish() {
    // Open runs still get their summary here, while messages cut short get no end window.
    while (!levels_.empty()) {
      CloseRun(&levels_.back());
      levels_.pop_back();
    }
  }

 private:
  struct Level {
    int64_t node = kFolded;
    int64_t fold = -1;  // its fold node, once there is one
    int64_t run = -1;   // a list of unpacked elements still growing
    size_t children = 0;
    std::vector<int64_t> counts;  // elements so far, by field index
  };

  const uint8_t* At(uint64_t offset) const {
    return reinterpret_cast<const uint8_t*>(bytes_.data()) + (offset - base_);
  }
  std::string_view Slice(uint64_t begin, uint64_t end) const {
    return bytes_.substr(begin - base_, end - begin);
  }

  // A node with its key and length read.
  ViewNode Start(const Level& level, uint32_t number, uint64_t offset, uint64_t bytes) const {
    ViewNode node;
    node.parent = level.node;
    node.number = number;
    node.start = offset;
    node.end = offset + bytes;
    // For key 52, length 08 and 8 bytes of payload at offset 100, key_end is 101, value 102 and
    // end 110. Without a length prefix, value equals key_end.
    const uint8_t* p = At(offset);
    node.wire_type = static_cast<int>(wire::ReadVarint(&p) & 7);
    node.key_end = base_ + static_cast<uint64_t>(p - At(base_));
    if (node.wire_type == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) wire::ReadVarint(&p);
    node.value = base_ + static_cast<uint64_t>(p - At(base_));
    return node;
  }

  // Windows go in offset order: a message's last bytes once its fields are
  // done, a growing list's once it is complete.
  int64_t Add(Level* level, ViewNode node, bool complete) {
    if (!view_->embedded) AddWindow(node.start, std::min(node.end, node.start + limits_.window_bytes));
    if (complete) AddEndWindow(node);
    ++level->children;
    view_->nodes.push_back(std::move(node));
    return static_cast<int64_t>(view_->nodes.size() - 1);
  }

  void AddEndWindow(const ViewNode& node) {
    if (view_->embedded) return;
    // With 32-byte windows, a field at [100, 1100) keeps [100, 132) and [1068, 1100). The inner
    // min keeps the subtraction from wrapping near offset 0.
    AddWindow(std::max(node.start, node.end - std::min(node.end, limits_.window_bytes)), node.end);
  }

  void AddWindow(uint64_t begin, uint64_t end) {
    auto& windows = view_->windows;
    if (!windows.empty()) {
      auto& [last_begin, last_bytes] = windows.back();
      const uint64_t last_end = last_begin + last_bytes.size();
      if (begin >= last_begin && begin <= last_end) {
        // Only the missing tail is copied: [120, 150) after [100, 132) appends [132, 150). Just
        // the last window is compared, which is why callers must go in offset order.
        if (end > last_end) last_bytes += Slice(last_end, end);
        return;
      }
    }
    windows.emplace_back(begin, std::string(Slice(begin, end)));
  }

  // Past the limits, a field goes into its message's fold node.
  bool Fold(Level* level, uint64_t offset, uint64_t bytes) {
    // With a limit of 1000 children, the 1001st field folds. Neither count ever shrinks, so all
    // later fields of that message fold too and the fold node's range has no gaps. Fold nodes
    // themselves may exceed the node limit.
    if (level->children < limits_.children && view_->nodes.size() < limits_.nodes) return false;
    if (level->fold < 0) {
      ViewNode fold;
      fold.kind = ViewKind::kFold;
      fold.parent = level->node;
      fold.start = fold.key_end = fold.value = offset;
      view_->nodes.push_back(std::move(fold));
      level->fold = static_cast<int64_t>(view_->nodes.size() - 1);
    }
    ViewNode& fold = view_->nodes[static_cast<size_t>(level->fold)];
    fold.end = offset + bytes;
    ++fold.count;
    ++view_->folded_fields;
    return true;
  }

  void CloseRun(Level* level) {
    if (level->run < 0) return;
    ViewNode& run = view_->nodes[static_cast<size_t>(level->run)];
    Summarize(&run, false);
    AddEndWindow(run);
    level->run = -1;
  }

  void Summarize(ViewNode* node, bool packed) {
    // Packed elements sit bare in the value; unpacked ones each carry a key, so their slice starts
    // at the first key.
    const std::string_view elements = packed ? Slice(node->value, node->end) : Slice(node->start, node->end);
    node->text = PreviewList(node->field, elements, packed, limits_.preview_values);
    const uint64_t first = packed ? node->value : node->start;
    ListSummary summary = SummarizeList(node->field, elements, packed, node->count,
                                        [this, first](uint64_t done) { Release(first + done); });
    // Past the limit the summary is still stored, so that `node->list` stays a valid index.
    if (view_->lists.size() >= limits_.plotted_lists) {
      summary.values = {};
      summary.envelope_min = {};
      summary.envelope_max = {};
      summary.envelope_nans = {};
      summary.histogram = {};
      ++view_->unplotted_lists;
    }
    node->list = static_cast<int64_t>(view_->lists.size());
    view_->lists.push_back(std::move(summary));
  }

  // A pass over a list starts again behind the offset released last.
  void Release(uint64_t offset) {
    // From 0, an offset of 5 MiB is ignored and 9 MiB is passed on; the next call comes at 17 MiB,
    // or at once for an offset below 9 MiB.
    if (!release_ || (offset >= released_ && offset < released_ + kReleaseStep)) return;
    released_ = offset;
    release_(offset - base_);
  }


  std::string_view bytes_;
  uint64_t base_;
  const ViewLimits& limits_;
  RecordView* view_;
  const std::function<void(uint64_t)>& release_;
  std::vector<Level> levels_;
  int64_t last_ = kFolded;
  uint64_t released_ = 0;
};

}  // namespace

WalkFailure BuildRecordView(const google::protobuf::Descriptor* type, std::string_view bytes,
                            const ViewLimits& limits, RecordView* view, uint64_t base_offset,
                            const std::function<void(uint64_t)>& release) {
  *view = RecordView();
  view->type = type;
  view->base_offset = base_offset;
  view->size = bytes.size();
  // Has to be set before the walk, as the visitor skips windows when it is true.
  view->embedded = bytes.size() <= limits.embed_bytes;
  ViewVisitor visitor(bytes, base_offset, limits, view, release);
  WalkOptions options;
  options.base_offset = base_offset;
  if (release) options.progress = [&visitor](uint64_t offset) { visitor.OnProgress(offset); };
  WalkFailure failure = WalkRecord(type, bytes, &visitor, options);
  // Runs after a fault as well, so that a list cut off midway has its summary in the partial view.
  visitor.Finish();
  return failure;
}

}  // namespace qarnmsg
