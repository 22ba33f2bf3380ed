/*
 * Cuts an input stream into records that each follow a varint length prefix. Next reads the prefix
 * through Fill, then returns a view into the current chunk, into the contiguous source, or into
 * assembled_ when pieces had to be joined. The view holds until the following call. position_ has
 * to move with every byte consumed, since the reported offsets come from it.
 */
#include "qarnmsg/delimited.h"

#include <algorithm>

#include "qarnmsg/limits.h"

namespace qarnmsg {

bool DelimitedReader::Fill() {
  while (chunk_left_ == 0) {
    const void* data = nullptr;
    int size = 0;
    if (!in_->Next(&data, &size)) return false;
    chunk_ = static_cast<const char*>(data);
    chunk_left_ = static_cast<size_t>(size);
  }
  return true;
}

DelimitedReader::Status DelimitedReader::Fail(Fault fault, uint64_t offset, const std::string& what) {
  fault_ = fault;
  fault_offset_ = offset;
  error_ = what;
  return Status::kError;
}

DelimitedReader::Status DelimitedReader::Truncated(uint64_t length, uint64_t available) {
  return Fail(Fault::kTruncated, prefix_offset_,
              "length prefix announces " + std::to_string(length) + " bytes but the input ends after " +
                  std::to_string(available));
}

DelimitedReader::Status DelimitedReader::Next(std::string_view* record) {
  // next_index_ grows only after a success, so after an error index_ names the record that failed.
  index_ = next_index_;
  prefix_offset_ = position_;
  uint64_t length = 0;
  for (int i = 0;; ++i) {
    if (!Fill()) {
      // Input may end only between records; after a first prefix byte it is cut short.
      if (i == 0) return Status::kEnd;
      return Fail(Fault::kTruncated, prefix_offset_, "input ends inside the length prefix");
    }
    const uint8_t byte = static_cast<uint8_t>(*chunk_);
    ++chunk_;
    --chunk_left_;
    ++position_;
    // The tenth byte carries only the 64th bit.
    if (i == 9 && byte > 1) {
      return Fail(Fault::kMalformedVarint, prefix_offset_, "length prefix overflows 64 bits");
    }
    // Low groups come first: AC 02 gives 44 + (2 << 7) = 300.
    length |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
    if (byte < 0x80) break;
  }
  // Checked before any of the record is read, so an oversized length fails at its prefix.
  if (length > kMaxRecordBytes) {
    return Fail(Fault::kTooLarge, prefix_offset_,
                "length prefix of " + std::to_string(length) +
                    " bytes is beyond the protobuf runtime's 2 GiB limit for a record");
  }
  record_offset_ = position_;
  if (length == 0) {
    *record = {};
  } else if (Fill() && chunk_left_ >= length) {
    *record = std::string_view(chunk_, length);
    chunk_ += length;
    chunk_left_ -= length;
    position_ += length;
  } else if (contiguous_ != nullptr) {
    // Hand the rest of the buffer back and take the record in one view.
    if (chunk_left_ > 0) in_->BackUp(static_cast<int>(chunk_left_));
    chunk_ = nullptr;
    chunk_left_ = 0;
    const char* data = nullptr;
    const uint64_t taken = contiguous_->Take(length, &data);
    position_ += taken;
    if (taken < length) return Truncated(length, taken);
    *record = std::string_view(data, length);
  } else {
    assembled_.clear();
    // Grows with the bytes that arrive, not by the announced length: 10 bytes with 4 left in the
    // chunk take 4, then 6 from the next.
    while (assembled_.size() < length) {
      if (!Fill()) return Truncated(length, assembled_.size());
      const size_t take = std::min<uint64_t>(chunk_left_, length - assembled_.size());
      assembled_.append(chunk_, take);
      chunk_ += take;
      chunk_left_ -= take;
      position_ += take;
    }
    *record = assembled_;
  }
  ++next_index_;
  return Status::kRecord;
}

}  // namespace qarnmsg
