// Walks one record's wire bytes with the registered descriptors, following
// the rules of the protobuf runtime's parser, and reports where it fails.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>

#include "base/limits.h"

namespace qarnmsg {

enum class Fault {
  kNone,
  kTruncated,          // input or enclosing message ends inside a key or value
  kMalformedVarint,    // more than ten bytes, or a key or length beyond its limit
  kBadPackedLength,    // packed float or double block not a multiple of 4 or 8
  kInvalidUtf8,        // string field that is not valid UTF-8
  kTooDeep,            // nesting beyond the runtime's recursion limit
  kEndGroup,           // end-group key with no matching start group
  kBadWireType,        // wire type 6 or 7
  kFieldNumberZero,    // key with field number 0
  kUnterminatedGroup,  // group without its end-group key
  kTooLarge,           // record beyond the runtime's 2 GiB limit
};

// How a field path names a field number the schema does not know, the one
// form that check, stats and decode's warnings share.
std::string UnknownFieldStep(uint32_t number);

// The last step of a path to a field of `type` that the runtime keeps as
// unknown: a known number with another wire type is named as the field it
// was meant to be, "name (wire type varint where the schema says
// length-delimited)"; otherwise, or without a wire type, UnknownFieldStep.
std::string UnknownFieldStep(const google::protobuf::Descriptor* type, uint32_t number, int wire_type);

// "varint", "fixed64", "length-delimited", "group", "fixed32".
const char* WireTypeName(int wire_type);

// The position inside the record: the chain of message fields from the
// root, each with its element index when repeated.
class WirePath {
 public:
  struct Step {
    const google::protobuf::FieldDescriptor* field;  // null for the root
    const google::protobuf::Descriptor* type;
    int64_t index;  // -1 for a singular field
  };

  const std::vector<Step>& steps() const { return steps_; }
  const google::protobuf::Descriptor* type() const { return steps_.back().type; }
  size_t depth() const { return steps_.size() - 1; }

  // "Messages.System.models[0].sub_models[1]", optionally followed by a
  // field of the innermost message and its index.
  std::string Render(const google::protobuf::FieldDescriptor* leaf = nullptr,
                     int64_t leaf_index = -1) const;
  // "Messages.System.<unknown field 40>": a field the schema does not know,
  // or "Messages.Meta.name (wire type varint where the schema says
  // length-delimited)" for a known number with another wire type (see
  // UnknownFieldStep).
  std::string RenderUnknown(uint32_t number, int wire_type = -1) const;

  void Push(Step step) { steps_.push_back(step); }
  void Pop() { steps_.pop_back(); }
  void Clear() { steps_.clear(); }

 private:
  std::vector<Step> steps_;
};

// Receives what the walk reads, in wire order. `bytes` counts the key,
// the length prefix and the payload.
class WireVisitor {
 public:
  virtual ~WireVisitor() = default;
  // One occurrence of a known field, or one packed block of `elements`.
  virtual void OnField(const WirePath& path, const google::protobuf::FieldDescriptor* field,
                       uint64_t offset, uint64_t bytes, uint64_t elements);
  // A sub-message's fields follow until the matching OnLeaveMessage.
  virtual void OnEnterMessage(const WirePath& path);
  virtual void OnLeaveMessage(const WirePath& path);
  // A field the schema does not know (or with another wire type).
  virtual void OnUnknownField(const WirePath& path, uint32_t number, int wire_type,
                              uint64_t offset, uint64_t bytes);
};

struct WalkFailure {
  Fault fault = Fault::kNone;
  uint64_t offset = 0;  // where the fault is, from the start of the record
  std::string path;     // field path from the root
  std::string reason;   // one line
};

struct WalkOptions {
  uint64_t base_offset = 0;  // added to every reported offset
  int recursion_limit = kRecursionLimit;
  // Called now and then with the bytes walked so far.
  std::function<void(uint64_t)> progress;
};

// Walks records one after another, keeping what it builds for one record
// for the next; for streams of records.
class RecordWalker {
 public:
  RecordWalker();
  ~RecordWalker();
  RecordWalker(const RecordWalker&) = delete;
  RecordWalker& operator=(const RecordWalker&) = delete;

  // As WalkRecord.
  WalkFailure Walk(const google::protobuf::Descriptor* type, std::string_view bytes, WireVisitor* visitor,
                   const WalkOptions& options = {});

 private:
  class Walker;
  std::unique_ptr<Walker> walker_;
};

// Returns a failure with fault kNone when the runtime would accept the
// record.
WalkFailure WalkRecord(const google::protobuf::Descriptor* type, std::string_view bytes,
                       WireVisitor* visitor, const WalkOptions& options = {});

const char* FaultName(Fault fault);

}  // namespace qarnmsg
