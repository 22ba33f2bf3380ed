/*
 * Cuts one serialized record into length-prefixed chunks without parsing it into a message. A
 * record that fits goes out whole; otherwise Refusal first looks for anything that cannot be
 * split, before a byte is written, and then Cut walks the same bytes and collects them as items
 * under a stack of levels, one for each open sub-message. Items point into the input, which must
 * stay in place until their chunk is written. The walks read without bounds checks, so the bytes
 * must be a well-formed record of the given type with known fields only.
 */
#include "engines/wire_chunks.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <google/protobuf/io/coded_stream.h>

#include "wire/wire_fields.h"

namespace qarnmsg {

using google::protobuf::Descriptor;
using google::protobuf::io::CodedOutputStream;

namespace {

size_t VarintBytes(uint64_t value) { return CodedOutputStream::VarintSize64(value); }

// A tag is the field number shifted by three bits plus the wire type, here 2. Field 15 gives 122,
// one byte; field 16 gives 130, two bytes.
size_t LengthDelimitedTagBytes(uint32_t number) { return VarintBytes(uint64_t{number} << 3 | 2); }

// Tag, length and content together: a tag of 1 byte and 200 bytes of content take 1 + 2 + 200 =
// 203.
size_t RunBytes(size_t tag, size_t content) { return tag + VarintBytes(content) + content; }

// How much content a sub-message may have when its tag and length must fit in `room` too. The
// length is sized for all that is left after the tag, so the result can be a byte low but is never
// too high: room 129 and tag 1 leave 128, whose varint takes 2, giving 126.
size_t RoomInside(size_t room, size_t tag) {
  if (room <= tag) return 0;
  const size_t left = room - tag;
  return left - VarintBytes(left);
}

std::string TooLarge(const std::string& what, size_t bytes, size_t room) {
  return what + " takes " + std::to_string(bytes) + " bytes, more than the " + std::to_string(room) +
         " that a chunk has room for there";
}

// One field of a message body as it lies on the wire.
struct WireOccurrence {
  const WireField* field;
  const uint8_t* begin;       // its tag
  const uint8_t* value;       // past the tag and, when length-delimited, the length
  const uint8_t* end;
};

// Steps over the fields of one message body, leaving p_ behind the field just returned. Nested
// bodies are not entered; a caller makes another walk for them.
class FieldWalk {
 public:
  FieldWalk(const WireFieldTable& table, const uint8_t* p, const uint8_t* end) : table_(table), p_(p), end_(end) {}

  bool Next(WireOccurrence* occurrence) {
    if (p_ >= end_) return false;
    occurrence->begin = p_;
    const uint32_t tag = static_cast<uint32_t>(wire::ReadVarint(&p_));
    const int wire_type = static_cast<int>(tag & 7);
    // The low three bits are the wire type and the rest is the number: tag 26 is field 3 with wire
    // type 2.
    occurrence->field = table_.Find(tag >> 3, wire_type);
    if (wire_type == 2) {
      const uint64_t length = wire::ReadVarint(&p_);
      occurrence->value = p_;
      p_ += length;
    } else {
      occurrence->value = p_;
      wire::ReadScalar(wire_type, &p_);
    }
    occurrence->end = p_;
    return true;
  }

 private:
  const WireFieldTable& table_;
  const uint8_t* p_;
  const uint8_t* const end_;
};

// A list no reader could merge.
std::string TooMany(const std::string& name) {
  return name + " would hold more than the " + std::to_string(qarn::kMaxRepeatedElements) +
         " elements a repeated field of the protobuf runtime holds";
}

bool IsLengthDelimited(ValueKind kind) {
  return kind == ValueKind::kMessage || kind == ValueKind::kString || kind == ValueKind::kBytes;
}

// Zero stands for varints, whose width differs from element to element.
size_t ElementWidth(const WireField& field) {
  if (field.wire_type == 5) return 4;
  if (field.wire_type == 1) return 8;
  return 0;
}

// Past one element of a packed list.
const uint8_t* NextElement(const WireField& field, const uint8_t* p) {
  if (const size_t width = ElementWidth(field)) return p + width;
  while (*p >= 0x80) ++p;
  return p + 1;
}

uint64_t CountElements(const WireField& field, const uint8_t* p, const uint8_t* end) {
  if (const size_t width = ElementWidth(field)) return static_cast<uint64_t>(end - p) / width;
  uint64_t count = 0;
  // Each varint has exactly one byte below 0x80, its last, so counting those counts the elements
  // without decoding them.
  for (; p < end; ++p) count += *p < 0x80 ? 1 : 0;
  return count;
}

class WireCutter {
 public:
  WireCutter(WireFieldTables* tables, size_t chunk_bytes, CodedOutputStream* out)
      : tables_(tables), chunk_bytes_(chunk_bytes), out_(out) {}

  // What cannot be cut, as the message writer words it; empty when all can.
  std::string Refusal(const Descriptor* type, const uint8_t* begin, const uint8_t* end, size_t room,
                      const std::string& path) {
    // Goes down only into singular sub-messages that are larger than `room`; what fits is carried
    // whole and needs no look inside. `path` grows with each step, so the error names the nested
    // field.
    FieldWalk walk(tables_->Of(type), begin, end);
    WireOccurrence at{};
    const WireField* previous = nullptr;
    size_t index = 0;
    while (walk.Next(&at)) {
      const WireField& field = *at.field;
      // Counts occurrences that directly follow each other; another field in between starts again
      // at 0.
      index = &field == previous ? index + 1 : 0;
      previous = &field;
      const std::string name = path + "." + field.field->name();
      if (index == qarn::kMaxRepeatedElements) return TooMany(name);
      // An element takes at least one byte, so a list with no more bytes than the limit cannot
      // have too many elements, and the count is made only beyond that.
      if (field.repeated && !IsLengthDelimited(field.kind) &&
          static_cast<uint64_t>(at.end - at.value) > qarn::kMaxRepeatedElements &&
          CountElements(field, at.value, at.end) > qarn::kMaxRepeatedElements) {
        return TooMany(name);
      }
      const auto bytes = static_cast<size_t>(at.end - at.begin);
      if (!field.repeated) {
        if (bytes <= room) continue;
        if (field.kind != ValueKind::kMessage) return TooLarge(name, bytes, room);
        // An empty sub-message has nothing to divide: its tag and length alone are already too
        // much.
        if (at.value == at.end) return TooLarge(name, bytes, room);
        std::string refusal = Refusal(field.field->message_type(), at.value, at.end,
                                      RoomInside(room, LengthDelimitedTagBytes(Number(field))), name);
        if (!refusal.empty()) return refusal;
      } else if (IsLengthDelimited(field.kind)) {
        // An element of such a list has to stay whole, since a parser would take two parts of it
        // for two elements.
        if (bytes > room) return TooLarge(name + "[" + std::to_string(index) + "]", bytes, room);
      } else if (!field.field->is_packed()) {
        return name + " is a list that is not packed, which cannot be cut";
      } else {
        constexpr size_t kWidestEncoding = 10;
        const size_t tag = LengthDelimitedTagBytes(Number(field));
        // With room for the tag, one length byte and the longest varint of 10 bytes, any element
        // fits; for a one-byte tag that is 12. Only in a smaller room are the elements measured.
        if (tag + 1 + kWidestEncoding <= room) continue;
        size_t widest = ElementWidth(field);
        if (widest == 0) {
          for (const uint8_t* p = at.value; p < at.end;) {
            const uint8_t* next = NextElement(field, p);
            widest = std::max(widest, static_cast<size_t>(next - p));
            p = next;
          }
        }
        const size_t element = tag + VarintBytes(widest) + widest;
        if (element > room) return TooLarge("an element of " + name, element, room);
      }
    }
    return "";
  }

  // Needs an empty Refusal for the same bytes and chunk size. The bottom level stands for the
  // chunk itself; its number 0 is never written, as it is not closed into a parent. The last call
  // writes what is still collected.
  void Cut(const Descriptor* type, const uint8_t* begin, const uint8_t* end) {
    levels_.push_back(Level{0, chunk_bytes_, chunk_bytes_, 0, {}});
    CutMessage(type, begin, end);
    StartNextChunk();
    levels_.clear();
  }

  int64_t chunks() const { return chunks_; }

 private:
  // kBytes is copied with the tag it already has. kRun is a slice of a packed list and kPiece a
  // part of a sub-message; both get a new tag and length when written.
  enum class Kind { kBytes, kRun, kPiece };
  struct Item {
    Kind kind;
    const uint8_t* begin = nullptr;  // the bytes, or a run's elements
    const uint8_t* end = nullptr;
    uint32_t number = 0;             // of a run's or a piece's field
    size_t content = 0;              // bytes of a piece's items
    std::vector<Item> children;
  };
  // `fresh_room` is what the level can hold in a chunk where nothing stands before it, `room` what
  // it can hold in the current one. With chunks of 100 bytes, 40 used and a one-byte tag, a
  // sub-message gets 98 fresh and 58 now.
  struct Level {
    uint32_t number;  // of the sub-message's field
    size_t fresh_room;
    size_t room;
    size_t used;
    std::vector<Item> items;
  };

  static uint32_t Number(const WireField& field) { return static_cast<uint32_t>(field.field->number()); }

  size_t Room() const { return levels_.back().room - levels_.back().used; }

  void CutMessage(const Descriptor* type, const uint8_t* begin, const uint8_t* end) {
    FieldWalk walk(tables_->Of(type), begin, end);
    WireOccurrence at{};
    while (walk.Next(&at)) {
      const WireField& field = *at.field;
      const auto bytes = static_cast<size_t>(at.end - at.begin);
      if (field.repeated && !IsLengthDelimited(field.kind)) {
        CutList(field, at.value, at.end);
        continue;
      }
      // Measured against the fresh room, not what is left now: a sub-message that fits into a new
      // chunk moves there whole and only a larger one is split.
      if (!field.repeated && field.kind == ValueKind::kMessage && bytes > levels_.back().fresh_room) {
        Enter(field, at.value, at.end);
        continue;
      }
      AddWhereItFits(Item{Kind::kBytes, at.begin, at.end, 0, 0, {}}, bytes);
    }
  }

  void CutList(const WireField& field, const uint8_t* p, const uint8_t* end) {
    const uint32_t number = Number(field);
    const size_t tag = LengthDelimitedTagBytes(number);
    // Each round takes as many elements as fit and writes them as a list of their own; a parser
    // appends the parts in order. A list without elements leaves nothing in the output.
    while (p < end) {
      const size_t room = Room();
      size_t content = 0;
      const uint8_t* run_end = p;
      if (const size_t width = ElementWidth(field)) {
        const auto left = static_cast<size_t>(end - p) / width;
        // The first guess leaves out the length's bytes and the loop below corrects it: room 21,
        // tag 1 and width 4 give 5, but 1 + 1 + 20 is 22, so 4 elements are taken. Testing `room >
        // tag` keeps the subtraction from wrapping.
        size_t count = room > tag ? std::min(left, (room - tag) / width) : 0;
        while (count > 0 && RunBytes(tag, count * width) > room) --count;
        content = count * width;
        run_end = p + content;
      } else {
        while (run_end < end) {
          const uint8_t* next = NextElement(field, run_end);
          const size_t longer = content + static_cast<size_t>(next - run_end);
          if (RunBytes(tag, longer) > room) break;
          content = longer;
          run_end = next;
        }
      }
      // Not even one element fits here, so it is tried again in a new chunk. This ends because
      // Refusal has made sure that each element fits into the fresh room.
      if (run_end == p) {
        StartNextChunk();
        continue;
      }
      Add(Item{Kind::kRun, p, run_end, number, content, {}}, RunBytes(tag, content));
      p = run_end;
    }
  }

  void Add(Item item, size_t bytes) {
    levels_.back().items.push_back(std::move(item));
    levels_.back().used += bytes;
  }

  void AddWhereItFits(Item item, size_t bytes) {
    if (bytes > Room()) StartNextChunk();
    Add(std::move(item), bytes);
  }

  void Enter(const WireField& field, const uint8_t* begin, const uint8_t* end) {
    const size_t tag = LengthDelimitedTagBytes(Number(field));
    const Level& parent = levels_.back();
    // The same formula as in Refusal, so both agree on which sub-messages have to be split.
    levels_.push_back(Level{Number(field), RoomInside(parent.fresh_room, tag),
                            RoomInside(parent.room - parent.used, tag), 0, {}});
    CutMessage(field.field->message_type(), begin, end);
    // The parent is looked up again by index, because push_back may have moved the levels and left
    // the reference above dangling.
    CloseInto(&levels_.back(), &levels_[levels_.size() - 2]);
    levels_.pop_back();
  }

  void CloseInto(Level* level, Level* parent) {
    // Happens when all the level held has already left with an earlier chunk; a piece without
    // content would only cost bytes.
    if (level->items.empty()) return;
    const size_t bytes = RunBytes(LengthDelimitedTagBytes(level->number), level->used);
    parent->items.push_back(Item{Kind::kPiece, nullptr, nullptr, level->number, level->used, std::move(level->items)});
    parent->used += bytes;
    level->items.clear();
    level->used = 0;
  }

  void StartNextChunk() {
    // Goes from the innermost level outwards, since a level's items must be in its parent before
    // the parent is wrapped itself. The levels stay on the stack, so later fields of an open
    // sub-message go into a new piece under the same tags, which a parser merges with the earlier
    // one.
    for (size_t depth = levels_.size() - 1; depth > 0; --depth) CloseInto(&levels_[depth], &levels_[depth - 1]);
    Level& top = levels_.front();
    // The length in front of a chunk is not counted in its size.
    out_->WriteVarint32(static_cast<uint32_t>(top.used));
    WriteItems(top.items);
    ++chunks_;
    top.items.clear();
    top.used = 0;
    // Nothing stands before the open levels in the new chunk, so each gets its full room back.
    for (Level& level : levels_) level.room = level.fresh_room;
  }

  // Every size here is at most a chunk's, below 2 GiB.
  void WriteItems(const std::vector<Item>& items) {
    for (const Item& item : items) {
      switch (item.kind) {
        case Kind::kBytes:
          out_->WriteRaw(item.begin, static_cast<int>(item.end - item.begin));
          break;
        case Kind::kRun:
          out_->WriteVarint32(item.number << 3 | 2);
          out_->WriteVarint32(static_cast<uint32_t>(item.content));
          out_->WriteRaw(item.begin, static_cast<int>(item.end - item.begin));
          break;
        case Kind::kPiece:
          out_->WriteVarint32(item.number << 3 | 2);
          // The content was added up while the items were collected, so the length can go out
          // before the children.
          out_->WriteVarint32(static_cast<uint32_t>(item.content));
          WriteItems(item.children);
          break;
      }
    }
  }

  WireFieldTables* const tables_;
  const size_t chunk_bytes_;
  CodedOutputStream* const out_;
  std::vector<Level> levels_;
  int64_t chunks_ = 0;
};

}  // namespace

qarn::ChunkedStatus WriteWireChunks(const Descriptor* type, std::string_view wire,
                                    google::protobuf::io::ZeroCopyOutputStream* out, uint64_t chunk_bytes) {
  qarn::ChunkedStatus status;
  if (chunk_bytes < 1 || chunk_bytes > qarn::kMaxChunkBytes) {
    status.error = "chunk size " + std::to_string(chunk_bytes) + " is not between 1 and " +
                   std::to_string(qarn::kMaxChunkBytes);
    return status;
  }
  const auto* begin = reinterpret_cast<const uint8_t*>(wire.data());
  const uint8_t* end = begin + wire.size();
  WireFieldTables tables;
  // An empty record fits too and becomes one chunk of length 0.
  const bool fits = wire.size() <= chunk_bytes;
  if (!fits) {
    // Refusal writes nothing, so this cutter needs no output, and a refused record leaves `out`
    // untouched.
    status.error = WireCutter(&tables, chunk_bytes, nullptr).Refusal(type, begin, end, chunk_bytes, type->full_name());
    if (!status.ok()) return status;
  }
  // `out` may already hold bytes from before, so the offset is taken as a difference.
  const int64_t start = out->ByteCount();
  {
    CodedOutputStream coded(out);
    if (fits) {
      // fits: wire.size() <= chunk_bytes <= kMaxChunkBytes, checked above.
      static_assert(qarn::kMaxChunkBytes <= static_cast<size_t>(std::numeric_limits<int>::max()));
      coded.WriteVarint32(static_cast<uint32_t>(wire.size()));
      coded.WriteRaw(begin, static_cast<int>(wire.size()));
      status.chunk = 1;
    } else {
      WireCutter cutter(&tables, chunk_bytes, &coded);
      cutter.Cut(type, begin, end);
      status.chunk = cutter.chunks();
    }
    // Hands the unused rest of the buffer back to `out`; without it ByteCount below would include
    // bytes that were never written.
    coded.Trim();
    if (coded.HadError()) {
      status.error = "the output failed";
      status.output_failed = true;
    }
  }
  status.offset = static_cast<uint64_t>(out->ByteCount() - start);
  if (!status.ok()) status.error += " after " + std::to_string(status.offset) + " bytes";
  return status;
}

}  // namespace qarnmsg
