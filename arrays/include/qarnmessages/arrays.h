// Numeric lists of records as flat arrays, read from the wire bytes and
// written into them, without a message ever holding the list: a list of any
// length, as a chunked record carries it, reads into one array.
//
// A list is named by the tool's field path ("values", "cells.element_indices",
// "data[2].values"); "data[*].values" names the values of every element of
// `data`, with their offsets. Reads follow the runtime's parse: a record it
// refuses is refused with the checker's failure text, packed and unpacked
// blocks both read, and the blocks of a list (several in one record, or one
// per chunk) concatenate in wire order, as merging them would.
#ifndef QARNMESSAGES_ARRAYS_H_
#define QARNMESSAGES_ARRAYS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/message.h>

#include "qarnmessages/chunked.h"

namespace qarn {

// How an array holds the elements: the C++ type of the field.
enum class ElementType { kFloat64, kFloat32, kInt32, kInt64, kUInt32, kUInt64, kBool };

size_t ElementBytes(ElementType type);
// NumPy's name of the type: "float64", "bool", ...
const char* ElementTypeName(ElementType type);

// The header of a NumPy .npy file (format 1.0) of `count` values, padded so
// that the values start on a 64-byte boundary.
std::string NpyHeader(ElementType type, uint64_t count);

// A repeated numeric field of a record type, by its path.
class ListPath {
 public:
  struct Step {
    const google::protobuf::FieldDescriptor* field;
    int64_t index;  // -1 for a singular field, kEveryElement for [*]
  };
  static constexpr int64_t kEveryElement = -2;

  // Throws std::invalid_argument with one line when the path names no
  // numeric list, or (unless `every_element_allowed`) uses [*].
  ListPath(const google::protobuf::Descriptor* root, std::string_view path, bool every_element_allowed);

  const google::protobuf::Descriptor* root() const { return root_; }
  // The message fields down to the list's holder, then the list itself.
  const std::vector<Step>& steps() const { return steps_; }
  const google::protobuf::FieldDescriptor* list() const { return steps_.back().field; }
  ElementType element_type() const { return element_type_; }
  // Whether one step is [*].
  bool has_every_element() const { return has_every_element_; }
  // "Messages.Topology.cells.element_indices"
  std::string Render() const;

 private:
  const google::protobuf::Descriptor* root_;
  std::vector<Step> steps_;
  ElementType element_type_;
  bool has_every_element_ = false;
};

// Where the record lies in its input.
enum class RecordForm {
  kPlain,      // the input is the record
  kDelimited,  // record `record` of a stream of length-prefixed records
  kChunked,    // the input is a chunked record
};

struct RecordLocation {
  RecordForm form = RecordForm::kPlain;
  uint64_t record = 0;
};

// Takes the values of a list in order: Room hands out space for up to
// `wanted` values (at least one), Filled says how many were written there.
class ValueSink {
 public:
  virtual ~ValueSink() = default;
  virtual void* Room(uint64_t wanted, uint64_t* room) = 0;
  virtual void Filled(uint64_t count) = 0;
};

// Memory the caller holds for `capacity` values, filled from its start.
class ArraySink : public ValueSink {
 public:
  ArraySink(void* data, ElementType type, uint64_t capacity)
      : data_(static_cast<char*>(data)), width_(ElementBytes(type)), capacity_(capacity) {}
  void* Room(uint64_t, uint64_t* room) override {
    *room = capacity_ - filled_;
    return data_ + filled_ * width_;
  }
  void Filled(uint64_t count) override { filled_ += count; }
  uint64_t filled() const { return filled_; }

 private:
  char* data_;
  size_t width_;
  uint64_t capacity_;
  uint64_t filled_ = 0;
};

// What the first pass finds.
struct ListSurvey {
  std::string error;  // one line when the record does not read; then nothing else is set
  uint64_t count = 0;
  // With [*]: one entry per element and one more, element i's values being
  // [offsets[i], offsets[i+1]).
  std::vector<uint64_t> offsets;
  // When the whole list is one little-endian packed block of fixed width,
  // that block in the input: it is the array.
  const char* block = nullptr;
};

// Makes a fresh stream over the whole input for each pass.
using InputPass = std::function<std::unique_ptr<google::protobuf::io::ZeroCopyInputStream>()>;

// Reads one list out of records, in two passes over an input that can be
// read twice (memory, a mapped file), or in one for an input that cannot.
class ListReader {
 public:
  ListReader(const ListPath& path, RecordLocation location);
  ~ListReader();
  ListReader(const ListReader&) = delete;
  ListReader& operator=(const ListReader&) = delete;

  // First pass: checks the whole record and counts its values. For
  // kPlain, `in` must hold the whole record in one piece or be contiguous.
  ListSurvey Survey(google::protobuf::io::ZeroCopyInputStream* in);
  // Second pass over the same input: the values, in order, to `sink`. An
  // input that no longer reads as surveyed gives an error line.
  std::string Decode(google::protobuf::io::ZeroCopyInputStream* in, ValueSink* sink);
  // One pass: checks each record or chunk before its values go to `sink`,
  // so a fault in a later chunk stops the values after earlier ones.
  // Returns the survey (its block unset).
  ListSurvey SurveyAndDecode(google::protobuf::io::ZeroCopyInputStream* in, ValueSink* sink);

 private:
  class Walk;
  std::unique_ptr<Walk> walk_;
};

// The values of one list for a writer: `count` elements of the path's
// element type at `data`.
struct ListValues {
  const ListPath* path;
  const void* data;
  uint64_t count;
};

// The record bytes of `message` with each list set to its values, as the
// runtime serializes them. Throws std::invalid_argument with one line when a
// list exceeds the runtime's 2^31-1 elements or the record its 2 GiB, or an
// indexed element on a path does not exist.
std::string WriteLists(const google::protobuf::Message& message, const std::vector<ListValues>& lists);
// The same bytes into memory that `allocate` hands out for their size.
using Allocate = std::function<char*(size_t size)>;
void WriteLists(const google::protobuf::Message& message, const std::vector<ListValues>& lists,
                const Allocate& allocate);

// A chunked record of `message` with each list set to its values, of any
// length: the rest of the record is cut as WriteChunked cuts it, and the
// lists follow, a run of their values in each further chunk. A list's
// path must not pass through an element of a repeated message, which
// cannot span chunks (std::invalid_argument).
ChunkedStatus WriteListsChunked(const google::protobuf::Message& message, const std::vector<ListValues>& lists,
                                google::protobuf::io::ZeroCopyOutputStream* out, const ChunkedOptions& options);

}  // namespace qarn

#endif  // QARNMESSAGES_ARRAYS_H_
