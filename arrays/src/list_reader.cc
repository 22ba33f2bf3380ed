#include <string>
#include <vector>

#include "base/limits.h"
#include "base/tool_error.h"
#include "engines/check.h"
#include "engines/record_selection.h"
#include "io/input_file.h"
#include "qarnmessages/arrays.h"
#include "wire/wire_walk.h"
#include "wire_values.h"

namespace qarn {

using google::protobuf::io::ZeroCopyInputStream;

// Follows the walk down the list's path, counting the elements of each
// repeated message on the way as merging would number them: across
// occurrences of a singular sub-message and across chunks.
class ListReader::Walk : public qarnmsg::WireVisitor {
 public:
  Walk(const ListPath& path, RecordLocation location) : path_(path), location_(location) {}

  // Two passes: the first counts (sink null), the second decodes.
  ListSurvey Pass(ZeroCopyInputStream* in, ValueSink* sink) {
    return Run(in, sink == nullptr ? Mode::kCount : Mode::kDecode, sink);
  }
  ListSurvey CountAndDecode(ZeroCopyInputStream* in, ValueSink* sink) { return Run(in, Mode::kBoth, sink); }

 private:
  enum class Mode { kCount, kDecode, kBoth };

  // Where the walk stands on the path; what a chunk's walk starts from.
  struct Position {
    std::vector<int64_t> seen;  // elements of each step's field so far
    int64_t element = -1;       // the [*] element being read
  };

  ListSurvey Run(ZeroCopyInputStream* in, Mode mode, ValueSink* sink) {
    sink_ = sink;
    position_ = Position{std::vector<int64_t>(path_.steps().size(), 0), -1};
    if (mode != Mode::kDecode) {
      count_ = 0;
      occurrences_ = 0;
      element_counts_.clear();
      remembered_.clear();
    }
    decoded_ = 0;
    changed_ = false;
    ListSurvey survey;
    if (mode == Mode::kDecode && DecodeRemembered(in)) return survey;
    try {
      survey.error = WalkPieces(in, mode);
    } catch (const qarnmsg::ToolError& error) {
      // A record past the end of the stream is the caller's to hear as
      // an error line; a failed read or write goes on up as it is.
      if (error.kind() != qarnmsg::ErrorKind::kUsage) throw;
      survey.error = error.what();
    }
    if (survey.error.empty() && mode == Mode::kDecode && (changed_ || decoded_ != count_)) {
      survey.error = "the input changed between the two passes over it";
    }
    if (!survey.error.empty()) return survey;
    survey.count = count_;
    if (path_.has_every_element()) {
      survey.offsets.assign(1, 0);
      for (uint64_t elements : element_counts_) survey.offsets.push_back(survey.offsets.back() + elements);
    }
    if (mode == Mode::kCount && occurrences_ == 1 && contiguous_) {
      survey.block = wire_values::FixedWidthBlock(path_.list(), remembered_.front().at);
    }
    return survey;
  }

  // The first pass kept every occurrence, in memory that stays: the second
  // decodes them without a walk, moving the stream along behind them so
  // that a mapped file's pages are given back as they are done with.
  bool DecodeRemembered(ZeroCopyInputStream* in) {
    auto* contiguous = dynamic_cast<qarnmsg::ContiguousInputStream*>(in);
    if (!contiguous_ || contiguous == nullptr || occurrences_ > kRemembered) return false;
    const void* data = nullptr;
    int window = 0;
    if (!contiguous->Next(&data, &window)) return remembered_.empty();
    contiguous->BackUp(window);
    const char* base = static_cast<const char*>(data);
    for (size_t i = 0; i < remembered_.size(); ++i) {
      if (remembered_[i].at < (i == 0 ? base : remembered_[i - 1].at + remembered_[i - 1].bytes)) return false;
    }
    uint64_t done = 0;
    auto advance_to = [&](const char* end) {
      const char* ignored = nullptr;
      done += contiguous->Take(static_cast<uint64_t>(end - base) - done, &ignored);
      contiguous->Take(0, &ignored);
    };
    for (const Occurrence& occurrence : remembered_) {
      // A block of fixed width goes in slices, each given back once copied.
      const char* block = wire_values::FixedWidthBlock(path_.list(), occurrence.at);
      AdvancingSink sink(sink_, [&](uint64_t values) {
        if (block != nullptr) advance_to(block + values * ElementBytes(path_.element_type()));
      });
      wire_values::Decode(path_.list(), occurrence.at, occurrence.elements, &sink);
      advance_to(occurrence.at + occurrence.bytes);
    }
    return true;
  }

  // Hears how many values of an occurrence went to the sink so far.
  class AdvancingSink : public ValueSink {
   public:
    AdvancingSink(ValueSink* sink, std::function<void(uint64_t)> advance) : sink_(sink), advance_(std::move(advance)) {}
    void* Room(uint64_t wanted, uint64_t* room) override { return sink_->Room(wanted, room); }
    void Filled(uint64_t count) override {
      sink_->Filled(count);
      advance_(filled_ += count);
    }

   private:
    ValueSink* sink_;
    std::function<void(uint64_t)> advance_;
    uint64_t filled_ = 0;
  };

  std::string Invalid(const qarnmsg::CheckResult& result, std::string_view unit) const {
    return "not a valid " + std::string(chunked() ? "chunked " : "") + path_.root()->full_name() + ": " +
           qarnmsg::DescribeFailure(result, unit);
  }

  bool chunked() const { return location_.form == RecordForm::kChunked; }

  std::string WalkPieces(ZeroCopyInputStream* in, Mode mode) {
    auto* contiguous = dynamic_cast<qarnmsg::ContiguousInputStream*>(in);
    contiguous_ = contiguous != nullptr;
    if (location_.form == RecordForm::kPlain) {
      const std::string_view record = WholeInput(in, contiguous);
      qarnmsg::CheckResult result;
      result.failure = WalkPiece(record, 0, mode);
      if (result.failure.fault == qarnmsg::Fault::kNone) return {};
      return Invalid(result, "record");
    }
    qarnmsg::RecordSelection selection;
    if (location_.form == RecordForm::kDelimited) selection.record = location_.record;
    const qarnmsg::CheckResult result = qarnmsg::WalkStream(
        in, selection, [&](std::string_view piece, uint64_t offset) { return WalkPiece(piece, offset, mode); });
    if (!result.valid) return Invalid(result, chunked() ? "chunk" : "record");
    if (chunked() && result.records == 0) {
      return "not a valid chunked " + path_.root()->full_name() +
             ": the input holds no chunk: even an empty record is one chunk of 0 bytes";
    }
    return {};
  }

  // The plain record in one piece: the rest of a contiguous input, else
  // read to its end (the walk refuses more than the runtime takes).
  std::string_view WholeInput(ZeroCopyInputStream* in, qarnmsg::ContiguousInputStream* contiguous) {
    if (contiguous != nullptr) {
      const char* data = nullptr;
      const uint64_t size = contiguous->Take(UINT64_MAX, &data);
      return std::string_view(data, size);
    }
    assembled_.clear();
    const void* data = nullptr;
    int size = 0;
    while (assembled_.size() <= qarnmsg::kMaxRecordBytes && in->Next(&data, &size)) {
      assembled_.append(static_cast<const char*>(data), static_cast<size_t>(size));
    }
    return assembled_;
  }

  // A piece in kBoth mode is walked twice: checked and counted first, then,
  // from the same position on the path, decoded.
  qarnmsg::WalkFailure WalkPiece(std::string_view piece, uint64_t offset, Mode mode) {
    piece_ = piece.data();
    base_ = offset;
    options_.base_offset = offset;
    if (mode != Mode::kBoth) return WalkOnce(piece, mode);
    const Position start = position_;
    qarnmsg::WalkFailure failure = WalkOnce(piece, Mode::kCount);
    if (failure.fault != qarnmsg::Fault::kNone) return failure;
    position_ = start;
    return WalkOnce(piece, Mode::kDecode);
  }

  qarnmsg::WalkFailure WalkOnce(std::string_view piece, Mode mode) {
    mode_ = mode;
    matched_ = 0;
    return walker_.Walk(path_.root(), piece, this, options_);
  }

  void OnEnterMessage(const qarnmsg::WirePath& path) override {
    const size_t depth = path.depth();
    if (depth == 0 || depth != matched_ + 1 || depth >= path_.steps().size()) return;
    const ListPath::Step& want = path_.steps()[depth - 1];
    if (path.steps().back().field != want.field) return;
    if (want.field->is_repeated()) {
      const int64_t index = position_.seen[depth - 1]++;
      if (want.index == ListPath::kEveryElement) {
        position_.element = index;
        for (size_t i = depth; i < position_.seen.size(); ++i) position_.seen[i] = 0;
        if (mode_ == Mode::kCount && element_counts_.size() <= static_cast<uint64_t>(index)) {
          element_counts_.resize(static_cast<size_t>(index) + 1, 0);
        }
      } else if (want.index != index) {
        return;
      }
    }
    matched_ = depth;
  }

  void OnLeaveMessage(const qarnmsg::WirePath& path) override {
    if (path.depth() == matched_ && matched_ > 0) --matched_;
  }

  void OnField(const qarnmsg::WirePath& path, const google::protobuf::FieldDescriptor* field, uint64_t offset,
               uint64_t bytes, uint64_t elements) override {
    if (field != path_.list() || path.depth() != matched_ || matched_ + 1 != path_.steps().size()) return;
    const char* occurrence = piece_ + (offset - base_);
    if (mode_ == Mode::kCount) {
      count_ += elements;
      if (position_.element >= 0) element_counts_[static_cast<size_t>(position_.element)] += elements;
      if (++occurrences_ <= kRemembered) remembered_.push_back({occurrence, bytes, elements});
      return;
    }
    if (changed_ || decoded_ + elements > count_) {
      changed_ = true;
      return;
    }
    wire_values::Decode(field, occurrence, elements, sink_);
    decoded_ += elements;
  }

  const ListPath& path_;
  RecordLocation location_;
  qarnmsg::RecordWalker walker_;
  qarnmsg::WalkOptions options_;
  std::string assembled_;
  Mode mode_ = Mode::kCount;
  ValueSink* sink_ = nullptr;
  const char* piece_ = nullptr;
  uint64_t base_ = 0;
  bool contiguous_ = false;
  size_t matched_ = 0;
  Position position_;
  uint64_t count_ = 0;
  uint64_t occurrences_ = 0;
  // Where the list's blocks are, while there are few: a packed list has
  // one per chunk.
  struct Occurrence {
    const char* at;
    uint64_t bytes;
    uint64_t elements;
  };
  static constexpr uint64_t kRemembered = 4096;
  std::vector<Occurrence> remembered_;
  std::vector<uint64_t> element_counts_;
  uint64_t decoded_ = 0;
  bool changed_ = false;
};

ListReader::ListReader(const ListPath& path, RecordLocation location)
    : walk_(std::make_unique<Walk>(path, location)) {}
ListReader::~ListReader() = default;

ListSurvey ListReader::Survey(ZeroCopyInputStream* in) { return walk_->Pass(in, nullptr); }

std::string ListReader::Decode(ZeroCopyInputStream* in, ValueSink* sink) { return walk_->Pass(in, sink).error; }

ListSurvey ListReader::SurveyAndDecode(ZeroCopyInputStream* in, ValueSink* sink) {
  return walk_->CountAndDecode(in, sink);
}

}  // namespace qarn
