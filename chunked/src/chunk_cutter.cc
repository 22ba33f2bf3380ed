/*
 * Tests whether a message can be cut at a given chunk size, and cuts it in one walk over its set
 * fields. The walk keeps a stack of open messages, each with its room in the current chunk, and
 * collects items that point into the message; bytes are written only when a chunk closes, because
 * a piece's length precedes its contents. Refusal has to accept the same message and chunk size
 * before Cut runs, since Cut reports no failure and relies on items fitting into a fresh chunk.
 * The message must stay unchanged until Cut returns.
 */
#include "chunk_cutter.h"

#include <utility>

#include <google/protobuf/unknown_field_set.h>
#include <google/protobuf/wire_format.h>
#include <google/protobuf/wire_format_lite.h>

#include "packed_list.h"

namespace qarn::chunked_internal {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using google::protobuf::internal::WireFormat;
using google::protobuf::internal::WireFormatLite;
using google::protobuf::io::CodedOutputStream;

size_t LengthDelimitedTagBytes(const FieldDescriptor* field) {
  return WireFormatLite::TagSize(field->number(), WireFormatLite::TYPE_BYTES);
}

// Counts tag, length prefix and payload: a 300-byte string with a one-byte tag takes 1 + 2 + 300 =
// 303 bytes. For a message, ByteSizeLong also leaves the cached sizes that WriteMessage later
// writes from.
size_t ElementBytes(const Message& message, const FieldDescriptor* field, int index, std::string* scratch) {
  const Reflection* reflection = message.GetReflection();
  const size_t length = field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE
                            ? reflection->GetRepeatedMessage(message, field, index).ByteSizeLong()
                            : reflection->GetRepeatedStringReference(message, field, index, scratch).size();
  return LengthDelimitedTagBytes(field) + WireFormatLite::LengthDelimitedSize(length);
}

std::vector<const FieldDescriptor*> SetFields(const Message& message) {
  std::vector<const FieldDescriptor*> fields;
  message.GetReflection()->ListFields(message, &fields);
  return fields;
}

size_t UnknownBytes(const Message& message) {
  return WireFormat::ComputeUnknownFieldsSize(message.GetReflection()->GetUnknownFields(message));
}

// A lower bound on the bytes of `message`, without a pass over its lists:
// it settles that a large sub-message must be entered without sizing it.
}  // namespace

// Works from element counts: 1000 doubles count as 8000 bytes, 1000 int32 values as 1000, since a
// varint takes at least one byte. A result above the room settles that the message does not fit; a
// smaller one settles nothing, and callers then compute the exact size.
size_t SizeAtLeast(const Message& message) {
  const Reflection* reflection = message.GetReflection();
  size_t bytes = 0;
  for (const FieldDescriptor* field : SetFields(message)) {
    if (!field->is_repeated()) {
      if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        bytes += 2 + SizeAtLeast(reflection->GetMessage(message, field));
      }
      // Other singular fields count as nothing, which keeps the sum a lower bound.
      continue;
    }
    const auto count = static_cast<size_t>(reflection->FieldSize(message, field));
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_DOUBLE:
      case FieldDescriptor::CPPTYPE_INT64:
      case FieldDescriptor::CPPTYPE_UINT64:
        bytes += count * (field->type() == FieldDescriptor::TYPE_DOUBLE || field->type() == FieldDescriptor::TYPE_FIXED64 ||
                                  field->type() == FieldDescriptor::TYPE_SFIXED64
                              ? 8
                              : 1);
        break;
      case FieldDescriptor::CPPTYPE_FLOAT:
        bytes += count * 4;
        break;
      case FieldDescriptor::CPPTYPE_MESSAGE:
      case FieldDescriptor::CPPTYPE_STRING:
        // An element takes at least a tag byte and a length byte, even when it is empty.
        bytes += count * 2;
        break;
      default:
        bytes += count * (field->type() == FieldDescriptor::TYPE_FIXED32 || field->type() == FieldDescriptor::TYPE_SFIXED32 ? 4 : 1);
        break;
    }
  }
  return bytes;
}

namespace {

std::string TooLarge(const std::string& what, size_t bytes, size_t room) {
  return what + " takes " + std::to_string(bytes) + " bytes, more than the " + std::to_string(room) +
         " that a chunk has room for there";
}

// Every item must fit into a fresh chunk at its depth, where `room` is left.
std::string CheckMessage(const Message& message, size_t room, const std::string& path) {
  std::string scratch;
  for (const FieldDescriptor* field : SetFields(message)) {
    const std::string name = path + "." + field->name();
    if (!field->is_repeated()) {
      const bool is_message = field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE;
      if (!is_message || SizeAtLeast(message.GetReflection()->GetMessage(message, field)) <= room) {
        // A sub-message that fits whole is not looked into, so a list inside it that is not packed
        // is accepted: it will not have to be split.
        const size_t bytes = WireFormat::FieldByteSize(field, message);
        if (bytes <= room) continue;
        if (!is_message) return TooLarge(name, bytes, room);
      }
      const Message& sub = message.GetReflection()->GetMessage(message, field);
      // Entered, an empty sub-message writes nothing and would be lost.
      if (sub.ByteSizeLong() == 0) return TooLarge(name, WireFormat::FieldByteSize(field, message), room);
      // Enter derives fresh_room by the same RoomInside steps, so check and cut agree on the room
      // at each depth.
      std::string refusal = CheckMessage(sub, RoomInside(room, LengthDelimitedTagBytes(field)), name);
      if (!refusal.empty()) return refusal;
    } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE ||
               field->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
      const int count = message.GetReflection()->FieldSize(message, field);
      for (int i = 0; i < count; ++i) {
        const size_t bytes = ElementBytes(message, field, i, &scratch);
        if (bytes > room) return TooLarge(name + "[" + std::to_string(i) + "]", bytes, room);
      }
    } else if (!field->is_packed()) {
      return name + " is a list that is not packed, which cannot be cut";
    } else {
      // Wider than any element: no need to look at each.
      constexpr size_t kWidestEncoding = 10;
      const size_t tag = LengthDelimitedTagBytes(field);
      // A varint takes at most 10 bytes, and its length prefix then one. With a one-byte tag, a
      // room of 12 or more passes here; below that the widest element actually present decides.
      if (tag + 1 + kWidestEncoding <= room) continue;
      const size_t widest = PackedList(message, field).WidestElement();
      const size_t bytes = tag + CodedOutputStream::VarintSize64(widest) + widest;
      if (bytes > room) return TooLarge("an element of " + name, bytes, room);
    }
  }
  const size_t unknown = UnknownBytes(message);
  if (unknown > room) return TooLarge("the unknown fields of " + path, unknown, room);
  return "";
}

}  // namespace

// Sets aside a length prefix wide enough for all that is left, so the piece fits whatever its
// final length. With room 130 and a one-byte tag, 129 are left, their varint takes 2, and 127
// remain. The result is 0, not a wrapped value, when the tag uses up the room.
size_t RoomInside(size_t room, size_t tag) {
  if (room <= tag) return 0;
  const size_t left = room - tag;
  return left - CodedOutputStream::VarintSize64(left);
}

// The path starts at the type's full name and grows by field, so a refusal names the place, as in
// pkg.Type.field[3].
std::string Refusal(const Message& message, size_t chunk_bytes) {
  return CheckMessage(message, chunk_bytes, message.GetDescriptor()->full_name());
}

ChunkCutter::ChunkCutter(size_t chunk_bytes, CodedOutputStream* out) : chunk_bytes_(chunk_bytes), out_(out) {}

// The last chunk is still open after the walk, so it is closed here. For an empty message this
// writes one chunk of length 0, keeping the stream at one chunk at least.
void ChunkCutter::Cut(const Message& message) {
  levels_.push_back(Level{&message, nullptr, chunk_bytes_, chunk_bytes_, 0, {}});
  CutMessage(message);
  StartNextChunk();
  levels_.clear();
}

void ChunkCutter::CutMessage(const Message& message) {
  const Reflection* reflection = message.GetReflection();
  std::string scratch;
  for (const FieldDescriptor* field : SetFields(message)) {
    if (field->is_repeated()) {
      if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE &&
          field->cpp_type() != FieldDescriptor::CPPTYPE_STRING) {
        CutList(message, field);
        continue;
      }
      const int count = reflection->FieldSize(message, field);
      for (int i = 0; i < count; ++i) {
        AddWhereItFits(Item{Kind::kElement, &message, field, i, i + 1, 0, {}},
                       ElementBytes(message, field, i, &scratch));
      }
      continue;
    }
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      const Message& sub = reflection->GetMessage(message, field);
      // The test is against a fresh chunk, not the room left: a sub-message that would fit into a
      // fresh one stays whole. The cheap bound comes first to spare sizing a large sub-message
      // that is entered anyway.
      if (SizeAtLeast(sub) > levels_.back().fresh_room ||
          WireFormat::FieldByteSize(field, message) > levels_.back().fresh_room) {
        Enter(sub, field);
        continue;
      }
    }
    AddWhereItFits(Item{Kind::kField, &message, field, 0, 0, 0, {}}, WireFormat::FieldByteSize(field, message));
  }
  if (const size_t unknown = UnknownBytes(message)) {
    AddWhereItFits(Item{Kind::kUnknown, &message, nullptr, 0, 0, 0, {}}, unknown);
  }
}

void ChunkCutter::CutList(const Message& message, const FieldDescriptor* field) {
  const PackedList list(message, field);
  for (int begin = 0; begin < list.size();) {
    size_t content = 0;
    const int end = list.LongestRun(begin, Room(), &content);
    if (end == begin) {
      // Not even one element fits, so the same position is tried again in a fresh chunk. Refusal
      // has checked that an element fits there, which is what lets the loop advance.
      StartNextChunk();
      continue;
    }
    Add(Item{Kind::kRun, &message, field, begin, end, content, {}},
        LengthDelimitedTagBytes(field) + WireFormatLite::LengthDelimitedSize(content));
    begin = end;
  }
}

void ChunkCutter::Add(Item item, size_t bytes) {
  levels_.back().items.push_back(std::move(item));
  levels_.back().used += bytes;
}

void ChunkCutter::AddWhereItFits(Item item, size_t bytes) {
  // One new chunk is enough, because the item fits into the fresh room of its level.
  if (bytes > Room()) StartNextChunk();
  Add(std::move(item), bytes);
}

// With chunks of 100 bytes, 40 of them used, and a one-byte tag, the new level gets 100 - 1 - 1 =
// 98 as fresh room and 60 - 1 - 1 = 58 for the current chunk.
void ChunkCutter::Enter(const Message& message, const FieldDescriptor* field) {
  const size_t tag = LengthDelimitedTagBytes(field);
  const Level& parent = levels_.back();
  levels_.push_back(Level{&message, field, RoomInside(parent.fresh_room, tag),
                          RoomInside(parent.room - parent.used, tag), 0, {}});
  CutMessage(message);
  // The parent is looked up again because nested calls may have grown levels_ and moved its
  // elements.
  CloseInto(&levels_.back(), &levels_[levels_.size() - 2]);
  levels_.pop_back();
}

void ChunkCutter::CloseInto(Level* level, Level* parent) {
  // Without items there is no piece, so a sub-message entered just before a chunk ends leaves no
  // empty record there.
  if (level->items.empty()) return;
  const size_t bytes = LengthDelimitedTagBytes(level->field) + WireFormatLite::LengthDelimitedSize(level->used);
  parent->items.push_back(Item{Kind::kPiece, parent->message, level->field, 0, 0, level->used, std::move(level->items)});
  parent->used += bytes;
  level->items.clear();
  level->used = 0;
}

// Closes the open levels from the innermost out, so that each one's size is counted in its parent
// before the parent is closed. The levels stay on the stack: later items go under the same tags in
// the next chunk, and merging joins the pieces.
void ChunkCutter::StartNextChunk() {
  for (size_t depth = levels_.size() - 1; depth > 0; --depth) CloseInto(&levels_[depth], &levels_[depth - 1]);
  Level& top = levels_.front();
  out_->WriteVarint32(static_cast<uint32_t>(top.used));
  WriteItems(top.items);
  ++chunks_;
  top.items.clear();
  top.used = 0;
  for (Level& level : levels_) level.room = level.fresh_room;
}

void ChunkCutter::WriteItems(const std::vector<Item>& items) {
  std::string scratch;
  for (const Item& item : items) {
    const Reflection* reflection = item.owner->GetReflection();
    switch (item.kind) {
      case Kind::kField:
        // Relies on the sizes cached when FieldByteSize measured this field.
        WireFormat::SerializeFieldWithCachedSizes(item.field, *item.owner, out_);
        break;
      case Kind::kElement:
        if (item.field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
          WireFormatLite::WriteMessage(item.field->number(),
                                       reflection->GetRepeatedMessage(*item.owner, item.field, item.begin), out_);
        } else {
          WireFormatLite::WriteString(
              item.field->number(),
              reflection->GetRepeatedStringReference(*item.owner, item.field, item.begin, &scratch), out_);
        }
        break;
      case Kind::kRun:
        PackedList(*item.owner, item.field).WriteRun(item.begin, item.end, item.content, out_);
        break;
      case Kind::kUnknown:
        WireFormat::SerializeUnknownFields(reflection->GetUnknownFields(*item.owner), out_);
        break;
      case Kind::kPiece:
        WireFormatLite::WriteTag(item.field->number(), WireFormatLite::WIRETYPE_LENGTH_DELIMITED, out_);
        // The length is that of the items in this piece, not of the whole sub-message, whose
        // cached size would be wrong here.
        out_->WriteVarint32(static_cast<uint32_t>(item.content));
        WriteItems(item.children);
        break;
    }
  }
}

}  // namespace qarn::chunked_internal
