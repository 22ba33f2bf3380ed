/*
 * Splits a byte stream into records that each follow their length, written as a varint. Next
 * decodes the prefix byte by byte, then returns the record as a view into the stream's current
 * buffer, as one view taken from a contiguous stream, or as a copy gathered from several buffers.
 * The first fault is kept and ends the reading. A view must be used before the next call, and the
 * stream must outlive the reader.
 */
#include "qarnmessages/length_prefixed.h"

#include <algorithm>

namespace qarn {

LengthPrefixedReader::LengthPrefixedReader(google::protobuf::io::ZeroCopyInputStream* in)
    : in_(in), contiguous_(dynamic_cast<ContiguousInputStream*>(in)) {}

LengthPrefixedReader::~LengthPrefixedReader() {
  // Returns what was buffered but not consumed, so that the stream stands right after the last
  // byte used.
  if (buffer_left_ > 0) in_->BackUp(static_cast<int>(buffer_left_));
}

bool LengthPrefixedReader::Fill() {
  // A ZeroCopyInputStream may succeed with an empty buffer, so one call may not be enough.
  while (buffer_left_ == 0) {
    const void* data = nullptr;
    int size = 0;
    if (!in_->Next(&data, &size)) return false;
    buffer_ = static_cast<const char*>(data);
    buffer_left_ = static_cast<size_t>(size);
  }
  return true;
}

LengthPrefixedReader::Result LengthPrefixedReader::Fail(Fault fault, std::string what) {
  fault_ = fault;
  error_ = std::move(what);
  return Result::kError;
}

LengthPrefixedReader::Result LengthPrefixedReader::Truncated(uint64_t length, uint64_t available) {
  return Fail(Fault::kTruncated, "length prefix announces " + std::to_string(length) +
                                     " bytes but the input ends after " + std::to_string(available));
}

LengthPrefixedReader::Result LengthPrefixedReader::Next(std::string_view* record) {
  if (fault_ != Fault::kNone) return Result::kError;
  index_ = next_index_;
  prefix_offset_ = position_;
  // Read here rather than by CodedInputStream so that a record that lies
  // whole in the stream's buffer is handed out where it lies.
  uint64_t length = 0;
  for (int i = 0;; ++i) {
    if (!Fill()) {
      // Input that stops before the first byte of a prefix is the normal end; *record stays as it
      // was.
      if (i == 0) return Result::kEnd;
      return Fail(Fault::kTruncated, "input ends inside the length prefix");
    }
    const auto byte = static_cast<uint8_t>(*buffer_);
    ++buffer_;
    --buffer_left_;
    ++position_;
    // The tenth byte carries only the 64th bit.
    if (i == 9 && byte > 1) return Fail(Fault::kOverlong, "length prefix overflows 64 bits");
    // The low seven bits come first: bytes 0xAC 0x02 give 44 + (2 << 7) = 300.
    length |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
    if (byte < 0x80) break;
  }
  if (length > kMaxRecordBytes) {
    return Fail(Fault::kTooLarge, "length prefix of " + std::to_string(length) +
                                      " bytes is beyond the protobuf runtime's 2 GiB limit for a record");
  }
  record_offset_ = position_;
  if (length == 0) {
    *record = {};
  } else if (Fill() && buffer_left_ >= length) {
    *record = std::string_view(buffer_, length);
    buffer_ += length;
    buffer_left_ -= length;
    position_ += length;
  } else if (contiguous_ != nullptr) {
    // Hand the rest of the buffer back and take the record in one view.
    if (buffer_left_ > 0) in_->BackUp(static_cast<int>(buffer_left_));
    // Forgotten so that the destructor does not hand the same bytes back a second time.
    buffer_ = nullptr;
    buffer_left_ = 0;
    const char* data = nullptr;
    const uint64_t taken = contiguous_->Take(length, &data);
    position_ += taken;
    if (taken < length) return Truncated(length, taken);
    *record = std::string_view(data, length);
  } else {
    assembled_.clear();
    // Grows with the bytes that arrive, so a false length does not allocate up front.
    while (assembled_.size() < length) {
      if (!Fill()) return Truncated(length, assembled_.size());
      const size_t take = std::min<uint64_t>(buffer_left_, length - assembled_.size());
      assembled_.append(buffer_, take);
      buffer_ += take;
      buffer_left_ -= take;
      position_ += take;
    }
    *record = assembled_;
  }
  ++next_index_;
  return Result::kRecord;
}

}  // namespace qarn
