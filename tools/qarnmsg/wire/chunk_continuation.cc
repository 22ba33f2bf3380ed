#include "wire/chunk_continuation.h"

#include <algorithm>

#include <google/protobuf/io/coded_stream.h>

#include "qarnmessages/chunked.h"

namespace qarnmsg {

using google::protobuf::Descriptor;
using google::protobuf::io::CodedOutputStream;

namespace {

uint64_t VarintSize(uint64_t value) { return CodedOutputStream::VarintSize64(value); }

uint64_t TagSize(const WireField* field) {
  return VarintSize(static_cast<uint64_t>(field->field->number()) << 3);
}

// What the runtime writes for one value read as `raw`: 32-bit kinds keep
// their low bits, a negative int32 takes ten bytes, a bool one.
uint64_t ScalarSize(ValueKind kind, uint64_t raw) {
  switch (kind) {
    case ValueKind::kInt32:
      return static_cast<int32_t>(raw) < 0 ? 10 : VarintSize(static_cast<uint32_t>(raw));
    case ValueKind::kUInt32:
    case ValueKind::kSInt32:
      return VarintSize(static_cast<uint32_t>(raw));
    case ValueKind::kBool:
      return 1;
    case ValueKind::kFixed32:
    case ValueKind::kSFixed32:
    case ValueKind::kFloat:
      return 4;
    case ValueKind::kFixed64:
    case ValueKind::kSFixed64:
    case ValueKind::kDouble:
      return 8;
    default:
      return VarintSize(raw);
  }
}

// The raw varint the runtime writes for a value read as `raw`.
uint64_t CanonicalVarint(ValueKind kind, uint64_t raw) {
  switch (kind) {
    case ValueKind::kInt32:
      return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(raw)));
    case ValueKind::kUInt32:
    case ValueKind::kSInt32:
      return static_cast<uint32_t>(raw);
    case ValueKind::kBool:
      return raw != 0 ? 1 : 0;
    default:
      return raw;
  }
}

// Elements of a packed block of varints: one per byte that ends a varint.
uint64_t VarintsIn(const uint8_t* p, const uint8_t* end) {
  return static_cast<uint64_t>(std::count_if(p, end, [](uint8_t byte) { return byte < 0x80; }));
}

// Whether every varint of a block is at most four bytes and in its shortest
// form (no zero byte ends a longer one): then each value is below 2^28, the
// runtime writes it as it is, and the block's size is its own. One loop
// without branches, which the compiler vectorizes; blocks it does not clear
// are sized value by value.
bool ShortAndShortest(const uint8_t* p, const uint8_t* end) {
  const size_t n = static_cast<size_t>(end - p);
  if (n < 4) return false;
  unsigned flagged = 0;
  for (size_t i = 3; i < n; ++i) {
    const unsigned long_run = (p[i] >> 7) & (p[i - 1] >> 7) & (p[i - 2] >> 7) & (p[i - 3] >> 7);
    const unsigned overlong = (p[i] == 0) & (p[i - 1] >> 7);
    flagged |= long_run | overlong;
  }
  // The first three bytes, and a block that ends inside a varint (the
  // checker refused it already).
  flagged |= (p[1] == 0) & (p[0] >> 7);
  flagged |= (p[2] == 0) & (p[1] >> 7);
  flagged |= end[-1] >> 7;
  return flagged == 0;
}

// How far apart the walk's reports are, and the slices a packed block is
// read in between them.
constexpr size_t kReportStep = size_t{8} << 20;
constexpr size_t kSliceBytes = size_t{1} << 20;

// About kSliceBytes from `p`, ending where a varint ends (a block that
// checks out ends with one).
const uint8_t* SliceEnd(const uint8_t* p, const uint8_t* end) {
  const uint8_t* stop = static_cast<size_t>(end - p) > kSliceBytes ? p + kSliceBytes : end;
  while (stop < end && stop[-1] >= 0x80) ++stop;
  return stop;
}

}  // namespace

ChunkContinuation::ChunkContinuation(const Descriptor* type, WireFieldTables* tables, bool sizes)
    : type_(type), tables_(tables), sizes_(sizes), levels_(1) {}

void ChunkContinuation::Add(std::string_view chunk, const std::function<void(uint64_t)>& walked) {
  if (!in_order_) return;
  ++chunk_;
  const uint8_t* begin = reinterpret_cast<const uint8_t*>(chunk.data());
  walked_ = walked ? &walked : nullptr;
  chunk_begin_ = begin;
  next_report_ = kReportStep;
  WalkMessage(type_, begin, begin + chunk.size(), 0, true);
  walked_ = nullptr;
  if (sizes_) NoteJoined();
}

void ChunkContinuation::Walked(const uint8_t* p) {
  if (walked_ == nullptr) return;
  const auto done = static_cast<uint64_t>(p - chunk_begin_);
  if (done < next_report_) return;
  (*walked_)(done);
  next_report_ = done + kReportStep;
}

void ChunkContinuation::NoteJoined() {
  for (size_t depth = 1; depth < levels_.size(); ++depth) {
    if (levels_[depth].joined < 0) {
      levels_[depth].joined = static_cast<int64_t>(joined_sizes_.size());
      joined_sizes_.push_back(0);
    }
  }
  Level& deepest = levels_.back();
  const WireField* field = deepest.last;
  if (field != nullptr && field->repeated && field->packable && field->field->is_packed() &&
      deepest.run_elements > 0 && deepest.run_joined < 0) {
    deepest.run_joined = static_cast<int64_t>(joined_sizes_.size());
    joined_sizes_.push_back(0);
  }
}

// A varint of ten bytes carries only bit 63 in its last one; the parser
// drops whatever else is there.
void ChunkContinuation::NoteVarint(ValueKind kind, uint64_t raw, const uint8_t* begin, const uint8_t* end) {
  const uint64_t canonical = CanonicalVarint(kind, raw);
  const size_t wire_bytes = static_cast<size_t>(end - begin);
  if (canonical != raw || wire_bytes != VarintSize(canonical) || (wire_bytes == 10 && end[-1] != 1)) {
    canonical_ = false;
  }
}

uint64_t ChunkContinuation::MergedBytes() {
  CloseBelow(0);
  CloseRun(&levels_[0]);
  return levels_[0].bytes;
}

// `continuing`: this message was left open by the chunk before, so its
// first field may enter again the sub-message that chunk ended in.
void ChunkContinuation::WalkMessage(const Descriptor* type, const uint8_t* p, const uint8_t* end, size_t depth,
                                    bool continuing) {
  const WireFieldTable& table = tables_->Of(type);
  bool first = true;
  while (p < end && in_order_) {
    const uint8_t* key = p;
    const uint32_t tag = static_cast<uint32_t>(wire::ReadVarint(&p));
    const int wire_type = static_cast<int>(tag & 7);
    const WireField* field = table.Find(tag >> 3, wire_type);
    if (field == nullptr) {
      unknown_fields_ = true;
      p = wire::SkipValue(tag, p);
      continue;
    }
    if (static_cast<uint64_t>(p - key) != TagSize(field)) canonical_ = false;
    Level& level = levels_[depth];
    const bool continues = first && continuing && field == level.last && field->kind == ValueKind::kMessage &&
                           !field->repeated;
    first = false;
    if (!continues) {
      if (level.last != nullptr) {
        const int last = level.last->field->number();
        const int number = field->field->number();
        if (number < last || (number == last && !field->repeated)) {
          in_order_ = false;
          return;
        }
      }
      CloseBelow(depth);
      if (field != level.last) CloseRun(&level);
      level.last = field;
    }
    ReadValue(field, wire_type, &p, depth, continues);
    Walked(p);
  }
}

// Length-delimited values read their length here; what the runtime would
// write otherwise clears canonical_.
void ChunkContinuation::ReadValue(const WireField* field, int wire_type, const uint8_t** p, size_t depth,
                                  bool continues) {
  uint64_t length = 0;
  if (wire_type == 2) {
    const uint8_t* prefix = *p;
    length = wire::ReadVarint(p);
    if (static_cast<uint64_t>(*p - prefix) != VarintSize(length)) canonical_ = false;
  }
  Level& level = levels_[depth];
  if (field->kind == ValueKind::kMessage) {
    const uint8_t* body = *p;
    *p += length;
    if (field->repeated) {
      AddElements(depth, 1);
      // An element arrives whole: only its size matters.
      if (!sizes_) return;
    }
    if (!continues) {
      Level entered;
      entered.entered_by = field;
      levels_.push_back(entered);
    }
    WalkMessage(field->field->message_type(), body, *p, depth + 1, continues);
    if (field->repeated) CloseBelow(depth);
    return;
  }
  if (field->kind == ValueKind::kString || field->kind == ValueKind::kBytes) {
    *p += length;
    if (field->repeated) AddElements(depth, 1);
    if (length > 0 || field->repeated || field->presence) {
      level.bytes += TagSize(field) + VarintSize(length) + length;
    } else {
      canonical_ = false;
    }
    return;
  }
  if (wire_type == 2) {
    const uint8_t* block = *p;
    *p += length;
    // The runtime writes a list once per message, packed when its field is.
    if (length == 0 || !field->field->is_packed() || (level.run_elements > 0 && level.run_chunk == chunk_)) {
      canonical_ = false;
    }
    level.run_chunk = chunk_;
    if (field->wire_type == 0) {
      // Without sizes the block's length bounds its elements, and its pages,
      // given back behind the survey, are not touched again.
      if (!sizes_) {
        AddElements(depth, length);
        return;
      }
      ReadVarintBlock(field, depth, block, *p);
    } else {
      AddElements(depth, length / (field->wire_type == 5 ? 4 : 8));
      level.run_bytes += length;
    }
    return;
  }
  const uint8_t* value = *p;
  const uint64_t raw = wire::ReadScalar(wire_type, p);
  if (wire_type == 0) NoteVarint(field->kind, raw, value, *p);
  if (field->repeated) {
    if (field->field->is_packed()) canonical_ = false;
    AddElements(depth, 1);
    level.run_bytes += ScalarSize(field->kind, raw);
  } else if (field->presence || !wire::IsDefault(field->kind, raw)) {
    level.bytes += TagSize(field) + ScalarSize(field->kind, raw);
  } else {
    canonical_ = false;
  }
}

// Slices of whole varints, so that each is sized as the block would be.
void ChunkContinuation::ReadVarintBlock(const WireField* field, size_t depth, const uint8_t* block,
                                        const uint8_t* end) {
  uint64_t elements = 0;
  uint64_t bytes = 0;
  for (const uint8_t* slice = block; slice < end;) {
    const uint8_t* stop = SliceEnd(slice, end);
    elements += VarintsIn(slice, stop);
    if (field->kind != ValueKind::kBool && ShortAndShortest(slice, stop)) {
      bytes += static_cast<uint64_t>(stop - slice);
    } else {
      for (const uint8_t* q = slice; q < stop;) {
        const uint8_t* element = q;
        const uint64_t raw = wire::ReadVarint(&q);
        NoteVarint(field->kind, raw, element, q);
        bytes += ScalarSize(field->kind, raw);
      }
    }
    slice = stop;
    Walked(stop);
  }
  AddElements(depth, elements);
  levels_[depth].run_bytes += bytes;
}

// A list past what a repeated field holds is the merge's to refuse.
void ChunkContinuation::AddElements(size_t depth, uint64_t elements) {
  Level& level = levels_[depth];
  level.run_elements += elements;
  if (level.run_elements > qarn::kMaxRepeatedElements) in_order_ = false;
}

// A list of scalars is written packed, in one block, or element by element
// with a key each when its field is not packed.
void ChunkContinuation::CloseRun(Level* level) {
  const WireField* field = level->last;
  if (field != nullptr && field->repeated && field->kind != ValueKind::kMessage &&
      field->kind != ValueKind::kString && field->kind != ValueKind::kBytes && level->run_elements > 0) {
    if (field->field->is_packed()) {
      level->bytes += TagSize(field) + VarintSize(level->run_bytes) + level->run_bytes;
    } else {
      level->bytes += level->run_elements * TagSize(field) + level->run_bytes;
    }
  }
  if (level->run_joined >= 0) joined_sizes_[static_cast<size_t>(level->run_joined)] = level->run_bytes;
  level->run_elements = 0;
  level->run_bytes = 0;
  level->run_joined = -1;
}

void ChunkContinuation::CloseBelow(size_t depth) {
  while (levels_.size() > depth + 1) {
    Level& closed = levels_.back();
    CloseRun(&closed);
    const uint64_t size = closed.bytes;
    if (closed.joined >= 0) joined_sizes_[static_cast<size_t>(closed.joined)] = size;
    const WireField* field = closed.entered_by;
    levels_.pop_back();
    levels_.back().bytes += TagSize(field) + VarintSize(size) + size;
  }
}

}  // namespace qarnmsg
