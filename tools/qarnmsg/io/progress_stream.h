// Pass a stream through and report the bytes that went through so far.
#pragma once

#include <cstdint>
#include <functional>

#include <google/protobuf/io/zero_copy_stream.h>

namespace qarnmsg {

// Borrows `in`, which must outlive this object. An empty `progress` is allowed and reports
// nothing.
class ProgressInputStream : public google::protobuf::io::ZeroCopyInputStream {
 public:
  ProgressInputStream(google::protobuf::io::ZeroCopyInputStream* in, std::function<void(uint64_t)> progress)
      : in_(in), progress_(std::move(progress)) {}

  bool Next(const void** data, int* size) override {
    if (!in_->Next(data, size)) return false;
    // Counts the block just handed out, before the caller has read it. BackUp and Skip report
    // nothing themselves: after 4096 bytes and BackUp(1000), a next block of 1000 reports 4096
    // again.
    if (progress_) progress_(static_cast<uint64_t>(in_->ByteCount()));
    return true;
  }
  void BackUp(int count) override { in_->BackUp(count); }
  bool Skip(int count) override { return in_->Skip(count); }
  int64_t ByteCount() const override { return in_->ByteCount(); }

 private:
  google::protobuf::io::ZeroCopyInputStream* in_;
  std::function<void(uint64_t)> progress_;
};

// Also borrows its stream, so flushing and closing stay with the owner of `out`.
class ProgressOutputStream : public google::protobuf::io::ZeroCopyOutputStream {
 public:
  ProgressOutputStream(google::protobuf::io::ZeroCopyOutputStream* out, std::function<void(uint64_t)> progress)
      : out_(out), progress_(std::move(progress)) {}

  bool Next(void** data, int* size) override {
    if (!out_->Next(data, size)) return false;
    // The buffer just handed out is still unfilled here, so the report can run ahead of the data;
    // a later BackUp lowers the count silently.
    if (progress_) progress_(static_cast<uint64_t>(out_->ByteCount()));
    return true;
  }
  void BackUp(int count) override { out_->BackUp(count); }
  int64_t ByteCount() const override { return out_->ByteCount(); }

 private:
  google::protobuf::io::ZeroCopyOutputStream* out_;
  std::function<void(uint64_t)> progress_;
};

}  // namespace qarnmsg
