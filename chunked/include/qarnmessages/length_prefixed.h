// Reads a stream of length-prefixed records, each a varint length and that
// many bytes, as SerializeDelimitedToZeroCopyStream writes them: the framing
// of a chunked record, shared by every reader of it so that all of them take
// and refuse the same streams with the same words.
#ifndef QARNMESSAGES_LENGTH_PREFIXED_H_
#define QARNMESSAGES_LENGTH_PREFIXED_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <google/protobuf/io/zero_copy_stream.h>

namespace qarn {

// The runtime keeps sizes in signed 32-bit integers: no record, and so no
// chunk, may be larger.
inline constexpr uint64_t kMaxRecordBytes = std::numeric_limits<int32_t>::max();

// A stream over memory that holds the whole input in one piece, so that any
// number of its next bytes can be handed out as one view.
class ContiguousInputStream : public google::protobuf::io::ZeroCopyInputStream {
 public:
  // Consumes up to `length` next bytes, points `data` at them and returns
  // how many there were. The view stays valid until the next call on the
  // stream.
  virtual uint64_t Take(uint64_t length, const char** data) = 0;
};

class LengthPrefixedReader {
 public:
  enum class Result { kRecord, kEnd, kError };
  enum class Fault {
    kNone,
    kTruncated,  // the input ends inside the prefix or the record
    kOverlong,   // the prefix is longer than a 64-bit varint
    kTooLarge,   // the length is beyond kMaxRecordBytes
  };

  explicit LengthPrefixedReader(google::protobuf::io::ZeroCopyInputStream* in);
  // Unread bytes go back to the stream.
  ~LengthPrefixedReader();
  LengthPrefixedReader(const LengthPrefixedReader&) = delete;
  LengthPrefixedReader& operator=(const LengthPrefixedReader&) = delete;

  // The view stays valid until the next call. A record that lies in one
  // buffer of the stream, or anywhere in a ContiguousInputStream, is not
  // copied. kEnd only where a prefix would start; after an error, every
  // call returns kError.
  Result Next(std::string_view* record);

  // Index of the record returned last (or of the one that failed).
  uint64_t index() const { return index_; }
  // Stream offset of its length prefix, and of its first byte after it.
  uint64_t prefix_offset() const { return prefix_offset_; }
  uint64_t record_offset() const { return record_offset_; }
  // Bytes consumed so far; after kEnd, the records read.
  uint64_t position() const { return position_; }
  uint64_t records() const { return next_index_; }
  // After kError: what failed, one line without its location (which is the
  // prefix offset), and its kind.
  const std::string& error() const { return error_; }
  Fault fault() const { return fault_; }

 private:
  bool Fill();
  Result Fail(Fault fault, std::string what);
  Result Truncated(uint64_t length, uint64_t available);

  google::protobuf::io::ZeroCopyInputStream* in_;
  ContiguousInputStream* contiguous_;
  const char* buffer_ = nullptr;
  size_t buffer_left_ = 0;
  std::string assembled_;
  uint64_t index_ = 0;
  uint64_t next_index_ = 0;
  uint64_t prefix_offset_ = 0;
  uint64_t record_offset_ = 0;
  uint64_t position_ = 0;
  std::string error_;
  Fault fault_ = Fault::kNone;
};

}  // namespace qarn

#endif  // QARNMESSAGES_LENGTH_PREFIXED_H_
