#include "wire/chunk_joiner.h"

#include <google/protobuf/io/coded_stream.h>

namespace qarnmsg {

using google::protobuf::Descriptor;

ChunkJoiner::ChunkJoiner(const Descriptor* type, WireFieldTables* tables, const std::vector<uint64_t>& joined_sizes,
                         StreamWriter* out)
    : type_(type), tables_(tables), joined_sizes_(joined_sizes), out_(out) {}

namespace {

// How far apart the reports are, and the slices a long stretch is copied in
// between them.
constexpr size_t kReportStep = size_t{8} << 20;
constexpr size_t kSliceBytes = size_t{1} << 20;

}  // namespace

void ChunkJoiner::Add(std::string_view chunk, const std::function<void(uint64_t)>& walked) {
  chunk_begin_ = reinterpret_cast<const uint8_t*>(chunk.data());
  chunk_end_ = chunk_begin_ + chunk.size();
  walked_ = walked ? &walked : nullptr;
  next_report_ = kReportStep;
  JoinMessage(type_, chunk_begin_, chunk_end_, 0, true);
  walked_ = nullptr;
}

// Bytes of the chunk, written in order, so what lies behind the last write
// is done with.
void ChunkJoiner::Write(const uint8_t* begin, const uint8_t* end) {
  while (begin < end) {
    const uint8_t* stop = static_cast<size_t>(end - begin) > kSliceBytes ? begin + kSliceBytes : end;
    out_->Write(std::string_view(reinterpret_cast<const char*>(begin), static_cast<size_t>(stop - begin)));
    begin = stop;
    const auto done = static_cast<uint64_t>(stop - chunk_begin_);
    if (walked_ != nullptr && done >= next_report_) {
      (*walked_)(done);
      next_report_ = done + kReportStep;
    }
  }
}

// The key of what reaches the end of the chunk, and its whole length.
void ChunkJoiner::WriteHead(const uint8_t* key, const uint8_t* key_end) {
  Write(key, key_end);
  uint8_t length[10];
  const uint8_t* length_end =
      google::protobuf::io::CodedOutputStream::WriteVarint64ToArray(joined_sizes_[next_joined_++], length);
  out_->Write(std::string_view(reinterpret_cast<const char*>(length), static_cast<size_t>(length_end - length)));
}

// `continuing`: this message was left open by the chunk before, so its
// first field may go on with the sub-message or list that chunk ended in.
void ChunkJoiner::JoinMessage(const Descriptor* type, const uint8_t* p, const uint8_t* end, size_t depth,
                              bool continuing) {
  const WireFieldTable& table = tables_->Of(type);
  bool first = true;
  while (p < end && !out_->failed()) {
    const uint8_t* key = p;
    const uint32_t tag = static_cast<uint32_t>(wire::ReadVarint(&p));
    const int wire_type = static_cast<int>(tag & 7);
    const WireField* field = table.Find(tag >> 3, wire_type);
    const uint8_t* key_end = p;
    const bool message = field != nullptr && field->kind == ValueKind::kMessage && !field->repeated;
    const bool list = field != nullptr && wire_type == 2 && field->packable;
    const bool continues = first && continuing &&
                           ((message && open_.size() > depth && open_[depth] == field) ||
                            (list && open_.size() == depth && open_list_ == field));
    first = false;
    if (!continues) {
      if (open_.size() > depth) open_.resize(depth);
      open_list_ = nullptr;
    }
    if (!message && !list) {
      p = wire::SkipValue(tag, p);
      Write(key, p);
      continue;
    }
    const uint64_t length = wire::ReadVarint(&p);
    const uint8_t* body = p;
    p += length;
    if (!continues && p != chunk_end_) {
      Write(key, p);
    } else if (message) {
      if (!continues) {
        WriteHead(key, key_end);
        open_.push_back(field);
      }
      JoinMessage(field->field->message_type(), body, p, depth + 1, continues);
    } else {
      if (!continues) {
        WriteHead(key, key_end);
        open_list_ = field;
      }
      Write(body, p);
    }
  }
}

}  // namespace qarnmsg
