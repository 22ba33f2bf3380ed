// A record's wire bytes built in memory, front to back: the length of a
// sub-message or packed list is filled in when it closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace qarnmsg {

class WireBuffer {
 public:
  WireBuffer() = default;
  ~WireBuffer() { std::free(data_); }
  WireBuffer(const WireBuffer&) = delete;
  WireBuffer& operator=(const WireBuffer&) = delete;

  size_t size() const { return size_; }
  std::string_view view() const { return std::string_view(data_, size_); }
  void Clear() { size_ = 0; }
  // Drops what was written from `size` on.
  void Truncate(size_t size) { size_ = size; }

  void Varint(uint64_t value) {
    Reserve(10);
    char* p = data_ + size_;
    while (value >= 0x80) {
      *p++ = static_cast<char>(value | 0x80);
      value >>= 7;
    }
    *p++ = static_cast<char>(value);
    size_ = static_cast<size_t>(p - data_);
  }
  void Fixed32(uint32_t value) { Raw(&value, sizeof value); }
  void Fixed64(uint64_t value) { Raw(&value, sizeof value); }
  void Bytes(std::string_view bytes) { Raw(bytes.data(), bytes.size()); }
  void Byte(char byte) { Raw(&byte, 1); }

  // Starts a length-delimited body; returns where it begins, for Close.
  // Two bytes are kept for the length, which most bodies need at most.
  size_t Open() {
    Reserve(kKept);
    size_ += kKept;
    return size_;
  }

  // Ends the body begun at `body`, writing its length in the fewest bytes.
  void Close(size_t body) {
    const size_t length = size_ - body;
    const size_t needed = VarintSize(length);
    if (needed > kKept) Reserve(needed - kKept);
    if (needed != kKept) {
      std::memmove(data_ + body - kKept + needed, data_ + body, length);
      size_ = size_ - kKept + needed;
    }
    char* p = data_ + body - kKept;
    uint64_t value = length;
    while (value >= 0x80) {
      *p++ = static_cast<char>(value | 0x80);
      value >>= 7;
    }
    *p = static_cast<char>(value);
  }

  static size_t VarintSize(uint64_t value) {
    size_t size = 1;
    while (value >= 0x80) {
      value >>= 7;
      ++size;
    }
    return size;
  }

 private:
  static constexpr size_t kKept = 2;

  void Raw(const void* bytes, size_t size) {
    Reserve(size);
    if (size > 0) std::memcpy(data_ + size_, bytes, size);
    size_ += size;
  }

  void Reserve(size_t more) {
    if (capacity_ - size_ >= more) return;
    // realloc of a large block moves its pages rather than copying them, so
    // growing never holds the record twice.
    size_t capacity = capacity_ < (size_t{1} << 16) ? (size_t{1} << 16) : capacity_ + capacity_ / 2;
    if (capacity - size_ < more) capacity = size_ + more;
    char* grown = static_cast<char*>(std::realloc(data_, capacity));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = grown;
    capacity_ = capacity;
  }

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace qarnmsg
