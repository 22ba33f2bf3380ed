/*
 * Checks the wire bytes of one record against its message type and tells a visitor what it finds,
 * stopping at the first fault with its offset, path and reason. RecordWalker::Walk refuses
 * oversized records and passes the rest to Walker, where WalkMessage reads keys and sends each to
 * WalkField or WalkUnknown, which recurse for sub-messages and groups. The steps return false once
 * a fault is recorded, and callers pass that straight up. Path, remaining depth and progress are
 * shared by the whole recursion; field tables and levels outlive the record.
 */
#include "wire/wire_walk.h"

#include <deque>
#include <memory>
#include <unordered_map>

#include <google/protobuf/stubs/common.h>
#include <google/protobuf/wire_format_lite.h>

#include "base/counted.h"

namespace qarnmsg {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::internal::WireFormatLite;

// Empty defaults let a visitor override just what it needs, and let a plain WireVisitor stand in
// when the caller passes none.
void WireVisitor::OnField(const WirePath&, const FieldDescriptor*, uint64_t, uint64_t, uint64_t) {}
void WireVisitor::OnEnterMessage(const WirePath&) {}
void WireVisitor::OnLeaveMessage(const WirePath&) {}
void WireVisitor::OnUnknownField(const WirePath&, uint32_t, int, uint64_t, uint64_t) {}

// The first step is the root and gives its full type name; the others add a field name, with an
// index unless it is negative. A root Messages.Extrema with leaf `min` and index 3 gives
// "Messages.Extrema.min[3]".
std::string WirePath::Render(const FieldDescriptor* leaf, int64_t leaf_index) const {
  std::string out = steps_.front().type->full_name();
  auto append = [&out](const FieldDescriptor* field, int64_t index) {
    out += '.';
    out += field->name();
    if (index >= 0) out += "[" + std::to_string(index) + "]";
  };
  for (size_t i = 1; i < steps_.size(); ++i) append(steps_[i].field, steps_[i].index);
  if (leaf != nullptr) append(leaf, leaf_index);
  return out;
}

const char* WireTypeName(int wire_type) {
  switch (wire_type) {
    case WireFormatLite::WIRETYPE_VARINT: return "varint";
    case WireFormatLite::WIRETYPE_FIXED64: return "fixed64";
    case WireFormatLite::WIRETYPE_LENGTH_DELIMITED: return "length-delimited";
    case WireFormatLite::WIRETYPE_START_GROUP: return "group";
    case WireFormatLite::WIRETYPE_FIXED32: return "fixed32";
    // Besides 6 and 7 this takes in the end-group type, 4.
    default: return "invalid";
  }
}

std::string WirePath::RenderUnknown(uint32_t number, int wire_type) const {
  return Render() + "." + UnknownFieldStep(type(), number, wire_type);
}

std::string UnknownFieldStep(uint32_t number) { return "<unknown field " + std::to_string(number) + ">"; }

// A number the schema does know can still be unknown by its wire type. An int32 field `n` that
// arrives as fixed32 gives "n (wire type fixed32 where the schema says varint)". A negative wire
// type means it is not known, and only the number is named.
std::string UnknownFieldStep(const Descriptor* type, uint32_t number, int wire_type) {
  const FieldDescriptor* field = wire_type < 0 ? nullptr : type->FindFieldByNumber(static_cast<int>(number));
  if (field == nullptr) return UnknownFieldStep(number);
  const auto expected = WireFormatLite::WireTypeForFieldType(static_cast<WireFormatLite::FieldType>(field->type()));
  return field->name() + " (wire type " + WireTypeName(wire_type) + " where the schema says " +
         WireTypeName(expected) + ")";
}

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::kNone: return "none";
    case Fault::kTruncated: return "truncated";
    case Fault::kMalformedVarint: return "malformed varint";
    case Fault::kBadPackedLength: return "bad packed length";
    case Fault::kInvalidUtf8: return "invalid UTF-8";
    case Fault::kTooDeep: return "too deep";
    case Fault::kEndGroup: return "end-group";
    case Fault::kBadWireType: return "bad wire type";
    case Fault::kFieldNumberZero: return "field number 0";
    case Fault::kUnterminatedGroup: return "unterminated group";
    case Fault::kTooLarge: return "too large";
  }
  return "unknown";
}

namespace {

// Input that stops and a varint that never ends are different faults, so the reader tells them
// apart.
enum class VarintRead { kOk, kTruncated, kTooLong };

std::string Bytes(uint64_t count) { return Counted(count, "byte", "bytes"); }

// The runtime reads keys of at most 5 bytes, lengths of at most 5 bytes
// (the fifth below 8, so under 2 GiB) and values of at most 10 bytes; the
// limits below mirror those so that the verdicts agree.
constexpr int kMaxKeyBytes = 5;
constexpr int kMaxLengthBytes = 5;
constexpr int kMaxVarintBytes = 10;
// The runtime keeps a margin of its slop bytes below INT_MAX for lengths.
constexpr uint64_t kMaxLength = 0x7FFFFFFF - 16;

// What a fault is about, rendered into a path only when one occurs.
struct Where {
  const FieldDescriptor* field = nullptr;  // null: the message itself
  int64_t index = -1;
  uint32_t unknown = 0;  // number of an unknown field, else 0
  int wire_type = -1;    // of the unknown field, when known
};

}  // namespace

// Keeps its tables from one record to the next: a stream of small records
// then costs no allocation and no descriptor lookup per record.
class RecordWalker::Walker {
 public:
  // Resets everything that belongs to one record, which also clears up after a walk that stopped
  // at a fault: that leaves path_ and depth_left_ as they were at that point.
  WalkFailure Walk(const Descriptor* type, std::string_view bytes, WireVisitor* visitor,
                   const WalkOptions& options) {
    begin_ = reinterpret_cast<const uint8_t*>(bytes.data());
    end_ = begin_ + bytes.size();
    visitor_ = visitor;
    options_ = &options;
    depth_left_ = options.recursion_limit;
    next_progress_ = 0;
    failure_ = WalkFailure();
    path_.Clear();
    path_.Push({nullptr, type, -1});
    visitor_->OnEnterMessage(path_);
    // Messages still open when a fault occurs get no OnLeaveMessage, so a visitor cannot count on
    // enter and leave calls pairing up.
    if (WalkMessage(begin_, end_)) visitor_->OnLeaveMessage(path_);
    return std::move(failure_);
  }

 private:
  // Fields of a message by number, for numbers below kDirectNumbers; the
  // descriptor's own lookup answers for the others.
  using FieldTable = std::vector<const FieldDescriptor*>;
  static constexpr int kDirectNumbers = 4096;

  // One nesting level: the message read there last, and how often each of
  // its fields occurred so far.
  struct Level {
    const Descriptor* type = nullptr;
    const FieldTable* fields = nullptr;
    std::vector<int64_t> counts;
  };

  // The map keeps its elements in place as it grows, so a Level can hold on to the table's
  // address. Tables are keyed by descriptor address, so descriptors must outlive the walker.
  const FieldTable& FieldsOf(const Descriptor* type) {
    auto [entry, added] = tables_.try_emplace(type);
    if (added) {
      FieldTable& table = entry->second;
      for (int i = 0; i < type->field_count(); ++i) {
        const FieldDescriptor* field = type->field(i);
        // Left out of the table, so that one high number does not blow it up; FindField asks the
        // descriptor for it.
        if (field->number() >= kDirectNumbers) continue;
        const size_t number = static_cast<size_t>(field->number());
        if (table.size() <= number) table.resize(number + 1, nullptr);
        table[number] = field;
      }
    }
    return entry->second;
  }

  static const FieldDescriptor* FindField(const Descriptor* type, const FieldTable& table, uint32_t number) {
    // Within the table null is the final answer: no field has that number.
    if (number < table.size()) return table[number];
    return type->FindFieldByNumber(static_cast<int>(number));
  }

  uint64_t Offset(const uint8_t* p) const {
    return options_->base_offset + static_cast<uint64_t>(p - begin_);
  }

  void ReportProgress(const uint8_t* p) {
    options_->progress(Offset(p));
    // Counted from where this report was made, not from a fixed grid, so a late report pushes the
    // next one back too.
    next_progress_ = Offset(p) + kProgressStep;
  }

  // Where the next progress report is due, or `end` when none is asked for.
  const uint8_t* ProgressPoint(const uint8_t* end) const {
    if (!options_->progress) return end;
    // Cannot wrap: next_progress_ starts at 0, so the first key of the record always triggers a
    // report, which moves it past base_offset before a packed block asks. With 8 MiB due, a block
    // ending at 20 MiB gets the point at 8 MiB; one ending at 5 MiB gets its own end.
    const uint64_t due = next_progress_ - options_->base_offset;
    return due < static_cast<uint64_t>(end - begin_) ? begin_ + due : end;
  }

  std::string Render(const Where& where) const {
    if (where.unknown != 0) return path_.RenderUnknown(where.unknown, where.wire_type);
    return path_.Render(where.field, where.index);
  }

  // Returns false so that callers can fail and return in one statement. The path is rendered from
  // path_ as it stands, so it must still hold the messages around the fault.
  bool Fail(Fault fault, const uint8_t* at, const Where& where, std::string reason) {
    failure_.fault = fault;
    failure_.offset = Offset(at);
    failure_.path = Render(where);
    failure_.reason = std::move(reason);
    return false;
  }

  // Reports `what` cut off by the end of the input or of the enclosing
  // message.
  bool FailCut(const uint8_t* at, const uint8_t* limit, const Where& path, const std::string& what) {
    // `limit` is the end of the enclosing message. If that is also the end of the input, the input
    // was cut short; otherwise the value overruns a message that more bytes follow.
    if (limit == end_) return Fail(Fault::kTruncated, at, path, "input ends inside " + what);
    return Fail(Fault::kTruncated, at, path,
                what + " runs past the end of its message at offset " + std::to_string(Offset(limit)));
  }

  // Varints may run past the enclosing message; the caller checks that.
  VarintRead ReadVarint(const uint8_t** p, int max_bytes, uint64_t* value) const {
    // `*p` and `*value` change only on kOk, so after a failure `*p` still points at the first
    // byte. The bytes AC 02 give 0x2C + (2 << 7) = 300.
    uint64_t result = 0;
    for (int i = 0; i < max_bytes; ++i) {
      if (*p + i >= end_) return VarintRead::kTruncated;
      const uint8_t byte = (*p)[i];
      // The tenth byte is shifted by 63, so only its lowest bit counts and the shift stays below
      // 64.
      result |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
      if (byte < 0x80) {
        *p += i + 1;
        *value = result;
        return VarintRead::kOk;
      }
    }
    return VarintRead::kTooLong;
  }

  // Reads a length and checks that its value fits before `limit`.
  bool ReadLength(const uint8_t** p, const uint8_t* limit, const Where& path, uint64_t* length) {
    const uint8_t* at = *p;
    if (!ReadLengthPrefix(p, limit, path, length)) return false;
    // The prefix ended at or before `limit`, so the difference is not negative. Comparing lengths
    // also avoids forming a pointer far past the buffer.
    if (*length > static_cast<uint64_t>(limit - *p)) return FailLength(at, limit, path, *length, *p);
    return true;
  }

  bool FailLength(const uint8_t* at, const uint8_t* limit, const Where& path, uint64_t length,
                  const uint8_t* body) {
    return FailCut(at, limit, path,
                   "a value of " + Bytes(length) + " (" + std::to_string(limit - body) + " left)");
  }

  // Leaves open whether the value fits, because WalkField still wants to look inside a sub-message
  // that is cut off.
  bool ReadLengthPrefix(const uint8_t** p, const uint8_t* limit, const Where& path, uint64_t* length) {
    const uint8_t* at = *p;
    switch (ReadVarint(p, kMaxLengthBytes, length)) {
      case VarintRead::kTruncated: return FailCut(at, limit, path, "a length");
      case VarintRead::kTooLong:
        return Fail(Fault::kMalformedVarint, at, path, "malformed length: more than 5 bytes");
      case VarintRead::kOk: break;
    }
    // The largest length let through is 2147483631. This comes before the check against `limit`,
    // so an excessive length counts as malformed even if its own bytes cross that limit.
    if (*length > kMaxLength) {
      return Fail(Fault::kMalformedVarint, at, path,
                  "length " + std::to_string(*length) + " beyond the 2 GiB limit");
    }
    // The varint was bounded only by the end of the input and may have taken bytes that follow the
    // message.
    if (*p > limit) return FailCut(at, limit, path, "a length");
    return true;
  }

  bool ReadKey(const uint8_t** p, const uint8_t* limit, uint32_t* tag) {
    const uint8_t* at = *p;
    uint64_t value = 0;
    switch (ReadVarint(p, kMaxKeyBytes, &value)) {
      case VarintRead::kTruncated: return FailCut(at, limit, Where{}, "a key");
      case VarintRead::kTooLong:
        return Fail(Fault::kMalformedVarint, at, Where{}, "malformed key: more than 5 bytes");
      case VarintRead::kOk: break;
    }
    if (*p > limit) return FailCut(at, limit, Where{}, "a key");
    // As the runtime reads a key of 5 bytes: the bits past 32 are dropped.
    *tag = static_cast<uint32_t>(value);
    // Catches only a key that is zero as a whole. The byte 0x02, number 0 with wire type 2, gets
    // past this and fails in WalkUnknown.
    if (*tag == 0) return Fail(Fault::kFieldNumberZero, at, Where{}, "key with field number 0");
    return true;
  }

  // Skips a varint, fixed or length-delimited value, bounded by `limit`.
  bool SkipScalar(const uint8_t** p, const uint8_t* limit, int wire_type, const Where& path) {
    const uint8_t* at = *p;
    if (wire_type == WireFormatLite::WIRETYPE_VARINT) {
      uint64_t ignored = 0;
      switch (ReadVarint(p, kMaxVarintBytes, &ignored)) {
        case VarintRead::kTruncated: return FailCut(at, limit, path, "a varint");
        case VarintRead::kTooLong:
          return Fail(Fault::kMalformedVarint, at, path, "malformed varint: more than 10 bytes");
        case VarintRead::kOk: break;
      }
      if (*p > limit) return FailCut(at, limit, path, "a varint");
      return true;
    }
    if (wire_type == WireFormatLite::WIRETYPE_FIXED32 || wire_type == WireFormatLite::WIRETYPE_FIXED64) {
      const int64_t width = wire_type == WireFormatLite::WIRETYPE_FIXED32 ? 4 : 8;
      // Compares what is left before moving, so the pointer never passes `limit`.
      if (limit - *p < width) {
        return FailCut(at, limit, path, width == 4 ? "a 4-byte value" : "an 8-byte value");
      }
      *p += width;
      return true;
    }
    uint64_t length = 0;
    if (!ReadLength(p, limit, path, &length)) return false;
    *p += length;
    return true;
  }

  // The wire type of a single element, also for a field declared packed; callers allow for packed
  // blocks separately.
  static int WireTypeOf(const FieldDescriptor* field) {
    return WireFormatLite::WireTypeForFieldType(
        static_cast<WireFormatLite::FieldType>(field->type()));
  }

  // Reads fields until `p` reaches `limit`. The type comes from the last step of path_, so the
  // caller pushes that step first and pops it afterwards.
  bool WalkMessage(const uint8_t* p, const uint8_t* limit) {
    const Descriptor* type = path_.type();
    // A deque keeps the outer levels in place as it grows.
    while (levels_.size() <= path_.depth()) levels_.emplace_back();
    Level& level = levels_[path_.depth()];
    // Sub-messages of one type in a row at the same depth skip the table lookup.
    if (level.type != type) {
      level.type = type;
      level.fields = &FieldsOf(type);
    }
    // Elements of each repeated field so far, for the index a fault names;
    // cleared at the first repeated field, as many messages have none.
    std::vector<int64_t>& counts = level.counts;
    // Until this is set, `counts` may hold numbers from an earlier message at this depth.
    bool counting = false;
    // Singular fields need no count, but WalkField increments through its pointer, so they share
    // this one.
    int64_t singular = 0;
    while (p < limit) {
      if (options_->progress && Offset(p) >= next_progress_) ReportProgress(p);
      const uint8_t* key_at = p;
      uint32_t tag = 0;
      if (!ReadKey(&p, limit, &tag)) return false;
      const int wire_type = static_cast<int>(WireFormatLite::GetTagWireType(tag));
      const uint32_t number = static_cast<uint32_t>(WireFormatLite::GetTagFieldNumber(tag));
      // WalkGroup consumes the end keys of groups it reads, so one that turns up here closes
      // nothing.
      if (wire_type == WireFormatLite::WIRETYPE_END_GROUP) {
        return Fail(Fault::kEndGroup, key_at, Where{},
                    "end-group key of field " + std::to_string(number) + " outside a group");
      }
      const FieldDescriptor* field = FindField(type, *level.fields, number);
      // A packable int32 field is read as single varints or as a packed block, whichever the
      // schema declares. Any other wire type makes it an unknown field, not a fault.
      const bool known = field != nullptr &&
                         (wire_type == WireTypeOf(field) ||
                          (field->is_packable() && wire_type == WireFormatLite::WIRETYPE_LENGTH_DELIMITED));
      if (known) {
        int64_t* count = &singular;
        if (field->is_repeated()) {
          if (!counting) {
            counts.assign(static_cast<size_t>(type->field_count()), 0);
            counting = true;
          }
          count = &counts[static_cast<size_t>(field->index())];
        }
        if (!WalkField(field, wire_type, key_at, &p, limit, count)) return false;
      } else {
        if (!WalkUnknown(number, wire_type, key_at, &p, limit)) return false;
        visitor_->OnUnknownField(path_, number, wire_type, Offset(key_at), static_cast<uint64_t>(p - key_at));
      }
    }
    return true;
  }

  bool WalkField(const FieldDescriptor* field, int wire_type, const uint8_t* key_at, const uint8_t** p,
                 const uint8_t* limit, int64_t* count) {
    // Taken before the count goes up, so it is the zero-based index of this element, or of the
    // first one in a packed block.
    const int64_t index = field->is_repeated() ? *count : -1;
    if (wire_type != WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
      if (!SkipScalar(p, limit, wire_type, Where{field, index})) return false;
      ++*count;
      visitor_->OnField(path_, field, Offset(key_at), static_cast<uint64_t>(*p - key_at), 1);
      return true;
    }
    const uint8_t* length_at = *p;
    uint64_t length = 0;
    if (!ReadLengthPrefix(p, limit, Where{field, index}, &length)) return false;
    const uint8_t* body = *p;
    if (length > static_cast<uint64_t>(limit - body)) {
      // Where the input ends inside a sub-message, the deepest field it cuts
      // says more than the sub-message's length.
      if (limit == end_ && field->type() == FieldDescriptor::TYPE_MESSAGE && --depth_left_ >= 0) {
        path_.Push({field, field->message_type(), index});
        visitor_->OnEnterMessage(path_);
        // Walks to the end of the input, as the declared end lies beyond it. If 40 of 100 bytes
        // are there and the cut falls inside a varint, the fault names that varint's field. If it
        // falls between two fields the walk succeeds, and the sub-message's own length is reported
        // below.
        if (!WalkMessage(body, end_)) return false;
        visitor_->OnLeaveMessage(path_);
        // Popped before failing, so that the path names the sub-message as a field of its parent.
        path_.Pop();
      }
      return FailLength(length_at, limit, Where{field, index}, length, body);
    }
    *p += length;
    const uint64_t bytes = static_cast<uint64_t>(*p - key_at);

    // An empty block is valid: it leaves the count alone and reaches OnField with 0 elements.
    if (field->is_packable()) {
      uint64_t elements = 0;
      const int element_wire_type = WireTypeOf(field);
      if (element_wire_type == WireFormatLite::WIRETYPE_VARINT) {
        // A block can span most of the record: progress inside it too.
        const uint8_t* report_at = ProgressPoint(*p);
        for (const uint8_t* q = body; q < *p; ++elements) {
          if (q >= report_at) {
            ReportProgress(q);
            // The report moved the next one 8 MiB on, which may lie beyond this block.
            report_at = ProgressPoint(*p);
          }
          const uint8_t* at = q;
          uint64_t ignored = 0;
          const VarintRead read = ReadVarint(&q, kMaxVarintBytes, &ignored);
          if (read == VarintRead::kTooLong) {
            return Fail(Fault::kMalformedVarint, at, Where{field, index + static_cast<int64_t>(elements)},
                        "malformed varint: more than 10 bytes");
          }
          // ReadVarint stops at the end of the input, not of the block. In a block of one byte,
          // 0x96, it goes on into the byte after the block, and only `q > *p` shows that.
          if (read == VarintRead::kTruncated || q > *p) {
            return Fail(Fault::kTruncated, at, Where{field, index + static_cast<int64_t>(elements)},
                        "packed block of " + Bytes(length) + " ends inside an element");
          }
        }
      } else {
        const uint64_t width = element_wire_type == WireFormatLite::WIRETYPE_FIXED32 ? 4 : 8;
        // For 4-byte elements a length of 12 gives 3 elements, while 10 leaves 2 bytes over and
        // fails. No index is given, as the block as a whole is at fault.
        if (length % width != 0) {
          return Fail(Fault::kBadPackedLength, length_at, Where{field},
                      "packed block length " + std::to_string(length) + " is not a multiple of " +
                          std::to_string(width));
        }
        elements = length / width;
      }
      *count += static_cast<int64_t>(elements);
      visitor_->OnField(path_, field, Offset(key_at), bytes, elements);
      return true;
    }

    ++*count;
    // Fields of type bytes are not checked. The length fits an int because ReadLengthPrefix capped
    // it.
    if (field->type() == FieldDescriptor::TYPE_STRING &&
        !google::protobuf::internal::IsStructurallyValidUTF8(reinterpret_cast<const char*>(body),
                                                             static_cast<int>(length))) {
      return Fail(Fault::kInvalidUtf8, body, Where{field, index},
                  "invalid UTF-8 in a string field (" + Bytes(length) + ")");
    }
    // For a sub-message this comes before OnEnterMessage, while the path still ends at the parent.
    visitor_->OnField(path_, field, Offset(key_at), bytes, 1);
    if (field->type() != FieldDescriptor::TYPE_MESSAGE) return true;

    // A limit of 100 admits 100 levels below the root and fails the 101st. Groups draw on the same
    // budget.
    if (--depth_left_ < 0) {
      return Fail(Fault::kTooDeep, key_at, Where{field, index},
                  "nesting deeper than the recursion limit of " + std::to_string(options_->recursion_limit));
    }
    path_.Push({field, field->message_type(), index});
    visitor_->OnEnterMessage(path_);
    if (!WalkMessage(body, *p)) return false;
    visitor_->OnLeaveMessage(path_);
    path_.Pop();
    // Given back so that the limit bounds nesting, not the number of sub-messages side by side.
    ++depth_left_;
    return true;
  }

  // A field the message does not know: stored by the runtime as an unknown
  // field, a group read to its end key.
  bool WalkUnknown(uint32_t number, int wire_type, const uint8_t* key_at, const uint8_t** p,
                   const uint8_t* limit) {
    if (number == 0) return Fail(Fault::kFieldNumberZero, key_at, Where{}, "key with field number 0");
    switch (wire_type) {
      case WireFormatLite::WIRETYPE_VARINT:
      case WireFormatLite::WIRETYPE_FIXED64:
      case WireFormatLite::WIRETYPE_LENGTH_DELIMITED:
      case WireFormatLite::WIRETYPE_FIXED32:
        return SkipScalar(p, limit, wire_type, Where{nullptr, -1, number, wire_type});
      case WireFormatLite::WIRETYPE_START_GROUP:
        return WalkGroup(number, key_at, p, limit);
      // Left here are wire types 6 and 7, since both callers deal with end-group keys themselves.
      default:
        return Fail(Fault::kBadWireType, key_at, Where{},
                    "wire type " + std::to_string(wire_type) + " (unknown field " + std::to_string(number) + ")");
    }
  }

  bool WalkGroup(uint32_t number, const uint8_t* key_at, const uint8_t** p, const uint8_t* limit) {
    if (--depth_left_ < 0) {
      return Fail(Fault::kTooDeep, key_at, Where{},
                  "group of unknown field " + std::to_string(number) +
                      " nests deeper than the recursion limit of " + std::to_string(options_->recursion_limit));
    }
    // A group carries no length, so only its end key or the end of the enclosing message stops the
    // loop.
    while (*p < limit) {
      const uint8_t* inner_at = *p;
      uint32_t tag = 0;
      if (!ReadKey(p, limit, &tag)) return false;
      const uint32_t inner = static_cast<uint32_t>(WireFormatLite::GetTagFieldNumber(tag));
      const int wire_type = static_cast<int>(WireFormatLite::GetTagWireType(tag));
      if (wire_type == WireFormatLite::WIRETYPE_END_GROUP) {
        // Groups must close innermost first: inside group 5, an end key of field 6 is a fault.
        if (inner != number) {
          return Fail(Fault::kEndGroup, inner_at, Where{},
                      "end-group key of field " + std::to_string(inner) + " inside the group of field " +
                          std::to_string(number));
        }
        ++depth_left_;
        return true;
      }
      // Fields inside the group are checked without a schema and not reported one by one;
      // WalkMessage reports the outermost group as a single unknown field.
      if (!WalkUnknown(inner, wire_type, inner_at, p, limit)) return false;
    }
    // Reached when the message ends exactly between two fields of the group; an end inside a field
    // fails as truncated.
    return Fail(Fault::kUnterminatedGroup, key_at, Where{},
                "group of unknown field " + std::to_string(number) + " has no end-group key");
  }

  static constexpr uint64_t kProgressStep = uint64_t{8} << 20;

  const uint8_t* begin_ = nullptr;
  const uint8_t* end_ = nullptr;
  WireVisitor* visitor_ = nullptr;
  const WalkOptions* options_ = nullptr;
  int depth_left_ = 0;
  std::deque<Level> levels_;
  std::unordered_map<const Descriptor*, FieldTable> tables_;
  WirePath path_;
  WalkFailure failure_;
  uint64_t next_progress_ = 0;
};

RecordWalker::RecordWalker() : walker_(std::make_unique<Walker>()) {}
// Defaulted here, where Walker is a complete type, as the unique_ptr needs to delete it.
RecordWalker::~RecordWalker() = default;

WalkFailure RecordWalker::Walk(const Descriptor* type, std::string_view bytes, WireVisitor* visitor,
                               const WalkOptions& options) {
  WireVisitor ignore;
  if (visitor == nullptr) visitor = &ignore;
  // Decided before the walk starts, so the visitor hears nothing of such a record, not even
  // OnEnterMessage.
  if (bytes.size() > kMaxRecordBytes) {
    WalkFailure failure;
    failure.fault = Fault::kTooLarge;
    failure.offset = options.base_offset;
    failure.path = type->full_name();
    failure.reason = RecordTooLarge(bytes.size());
    return failure;
  }
  return walker_->Walk(type, bytes, visitor, options);
}

WalkFailure WalkRecord(const Descriptor* type, std::string_view bytes, WireVisitor* visitor,
                       const WalkOptions& options) {
  // The tables last for this one call; for many records, a RecordWalker that is kept saves
  // rebuilding them.
  return RecordWalker().Walk(type, bytes, visitor, options);
}

}  // namespace qarnmsg
