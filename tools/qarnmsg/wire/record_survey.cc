/*
 * Walks a record once and, from the callbacks of that walk, finds what printing it would lose and
 * whether its fields already come in printing order. RecordSurveyor::Run hands its walker a
 * visitor that fills a Survey; the walker's own verdict becomes the survey's failure. The walker
 * reports where a float field lies but not its values, so the visitor goes back to the bytes to
 * look for NaNs. Its per-depth state belongs to the surveyor and is reused from record to record.
 */
#include "wire/record_survey.h"

#include <cstring>
#include <limits>

#include "wire/wire_fields.h"

namespace qarnmsg {

using google::protobuf::FieldDescriptor;

namespace {

// Renders a path only while it is still among the listed ones.
template <typename Render>
void Note(LossList* list, Render render) {
  if (list->paths.size() < LossList::kListed) list->paths.push_back(render());
  ++list->count;
}

// Only NaNs can be altered, and `value == value` is false for nothing else. Where the quiet NaN is
// 0x7FC00000, a float of 0xFFC00000 differs in its sign alone: text keeps it, JSON does not.
// 0x7FC00001 has a payload and is lost in both.
template <typename Float, typename Bits>
bool Altered(Bits bits, Format format) {
  const Float quiet = std::numeric_limits<Float>::quiet_NaN();
  Bits quiet_bits = 0;
  std::memcpy(&quiet_bits, &quiet, sizeof quiet_bits);
  constexpr Bits kSign = Bits{1} << (sizeof(Bits) * 8 - 1);
  Float value;
  std::memcpy(&value, &bits, sizeof value);
  if (value == value) return false;
  if (format == Format::kText) return (bits & ~kSign) != quiet_bits;
  return bits != quiet_bits;
}

}  // namespace

struct RecordSurveyor::Level {
  int last_number = 0;
  // Float and double elements so far, by field index; cleared at the first
  // such field, as most messages have none.
  bool floats_cleared = false;
  std::vector<int64_t> floats;
};

namespace {

using Level = RecordSurveyor::Level;

class SurveyVisitor : public WireVisitor {
 public:
  SurveyVisitor(const uint8_t* begin, uint64_t base_offset, Format format, Survey* survey,
                std::vector<Level>* levels, const std::function<void(uint64_t)>& progress)
      : begin_(begin),
        base_offset_(base_offset),
        format_(format),
        survey_(survey),
        levels_(*levels),
        progress_(progress) {}

  // Clears what an earlier message at this depth left behind. The resize can move the levels, so
  // callbacks look theirs up again instead of keeping a reference.
  void OnEnterMessage(const WirePath& path) override {
    const size_t depth = path.depth();
    if (levels_.size() <= depth) levels_.resize(depth + 1);
    Level& level = levels_[depth];
    level.last_number = 0;
    level.floats_cleared = false;
  }

  void OnField(const WirePath& path, const FieldDescriptor* field, uint64_t offset, uint64_t,
               uint64_t elements) override {
    Level& level = levels_[path.depth()];
    const int number = field->number();
    // With field 3 repeated, 1, 3, 3 stays canonical; 3, 1 does not, nor does a singular field 2
    // met twice. The flag is never set back to true.
    if (number < level.last_number || (number == level.last_number && !field->is_repeated())) {
      survey_->canonical = false;
    }
    level.last_number = number;
    const FieldDescriptor::CppType type = field->cpp_type();
    if (type != FieldDescriptor::CPPTYPE_FLOAT && type != FieldDescriptor::CPPTYPE_DOUBLE) return;
    if (!level.floats_cleared) {
      level.floats.assign(static_cast<size_t>(path.type()->field_count()), 0);
      level.floats_cleared = true;
    }
    // Counts on across the blocks of one field: after a packed block of 4, the second element of
    // the next block is index 5.
    int64_t& seen = level.floats[static_cast<size_t>(field->index())];
    // `offset` is that of the key, so key and, for a packed block, length are read again. The
    // walker calls OnField only after checking the value's bounds, which these unchecked reads
    // rely on.
    const uint8_t* p = begin_ + (offset - base_offset_);
    const int wire_type = static_cast<int>(wire::ReadVarint(&p) & 7);
    if (wire_type == 2) wire::ReadVarint(&p);
    for (uint64_t i = 0; i < elements; ++i, ++seen) {
      // A block can span most of the record: its pages go as it is read.
      if (progress_ && (i & kProgressElements) == kProgressElements) {
        progress_(static_cast<uint64_t>(p - begin_));
      }
      const bool altered = type == FieldDescriptor::CPPTYPE_FLOAT
                               ? Altered<float>(wire::ReadFixed32(&p), format_)
                               : Altered<double>(wire::ReadFixed64(&p), format_);
      if (altered) NoteNan(path, field, seen);
    }
  }

  void OnUnknownField(const WirePath& path, uint32_t number, int wire_type, uint64_t, uint64_t) override {
    Note(&survey_->unknown_fields, [&] { return path.RenderUnknown(number, wire_type); });
  }

 private:
  void NoteNan(const WirePath& path, const FieldDescriptor* field, int64_t index) {
    Note(&survey_->altered_nans, [&] { return path.Render(field, field->is_repeated() ? index : -1); });
  }

  static constexpr uint64_t kProgressElements = (uint64_t{1} << 19) - 1;

  const uint8_t* begin_;
  uint64_t base_offset_;
  Format format_;
  Survey* survey_;
  std::vector<Level>& levels_;
  const std::function<void(uint64_t)>& progress_;
};

}  // namespace

RecordSurveyor::RecordSurveyor() = default;
RecordSurveyor::~RecordSurveyor() = default;

// After a fault the survey still holds what was noted before it.
Survey RecordSurveyor::Run(const google::protobuf::Descriptor* type, std::string_view bytes, Format format,
                           uint64_t base_offset, const std::function<void(uint64_t)>& progress) {
  Survey survey;
  SurveyVisitor visitor(reinterpret_cast<const uint8_t*>(bytes.data()), base_offset, format, &survey, &levels_,
                        progress);
  WalkOptions options;
  options.base_offset = base_offset;
  // The walker reports stream offsets, the caller wants bytes of this record: with a base of 1000,
  // a report of 5000 becomes 4000.
  if (progress) options.progress = [&progress, base_offset](uint64_t at) { progress(at - base_offset); };
  survey.failure = walker_.Walk(type, bytes, &visitor, options);
  return survey;
}

}  // namespace qarnmsg
