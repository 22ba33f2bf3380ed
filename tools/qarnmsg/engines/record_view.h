// A record as the page of `qarnmsg view` shows it: a tree of its fields
// with their byte ranges, a summary of each numeric list, and the record's
// bytes (all of them, or the first and last of each field when the record
// is too large to embed). Built in one walk, in memory bounded by the
// limits below, not by the record.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <google/protobuf/descriptor.h>

#include "engines/list_summary.h"
#include "wire/wire_walk.h"

namespace qarnmsg {

struct ViewLimits {
  uint64_t embed_bytes = uint64_t{64} << 20;  // records up to this size carry all their bytes
  size_t nodes = 50000;       // tree nodes; further fields fold into one node per message
  size_t children = 1000;     // shown fields per message; the rest fold
  size_t plotted_lists = 1000;  // lists with values, envelope and histogram; others keep their counts
  uint64_t window_bytes = 32;   // bytes shown at each end of a field of a large record
  uint64_t preview_values = 8;  // values shown in a list's line of the tree
};

enum class ViewKind { kRecord, kMessage, kScalar, kString, kBytes, kList, kUnknown, kFold };

struct ViewNode {
  int64_t parent = -1;  // index of the enclosing node, -1 for the record
  ViewKind kind = ViewKind::kRecord;
  const google::protobuf::FieldDescriptor* field = nullptr;  // null for the record, unknown and fold nodes
  uint32_t number = 0;  // field number, also of an unknown field
  int64_t index = -1;   // element index of a repeated field, first element of a list
  // Key at [start, key_end), length prefix at [key_end, value), value at
  // [value, end); record offsets as check prints them.
  uint64_t start = 0, key_end = 0, value = 0, end = 0;
  uint64_t count = 0;  // elements of a list, fields folded into a fold node
  std::string text;    // the value, or the first values of a list
  int64_t list = -1;   // index into RecordView::lists
  int wire_type = 0;
};

struct RecordView {
  const google::protobuf::Descriptor* type = nullptr;
  uint64_t base_offset = 0;  // of the record in its file
  uint64_t size = 0;
  // The page carries the whole record (handed to it separately, so that a
  // mapped input is not copied)...
  bool embedded = false;
  // ...or these pieces of it: (offset, bytes), sorted, apart.
  std::vector<std::pair<uint64_t, std::string>> windows;
  std::vector<ViewNode> nodes;  // in wire order, each parent before its fields
  std::vector<ListSummary> lists;
  uint64_t folded_fields = 0;    // fields shown only as part of a fold node
  uint64_t unplotted_lists = 0;  // lists beyond plotted_lists, with counts only
};

// Walks a record that check accepts; a fault returns its failure and a
// partial view. `release`, when set, hears how many leading bytes of
// `bytes` the walk will not read again.
WalkFailure BuildRecordView(const google::protobuf::Descriptor* type, std::string_view bytes,
                            const ViewLimits& limits, RecordView* view, uint64_t base_offset = 0,
                            const std::function<void(uint64_t)>& release = {});

}  // namespace qarnmsg
