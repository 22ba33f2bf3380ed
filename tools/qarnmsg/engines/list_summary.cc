/*
 * Decodes the numbers of a repeated field straight from wire bytes and condenses them into
 * extremes, counts, plots or a short text. ForEachElement does the decoding and hands a callback
 * int64_t, uint64_t or double, so integers reach the extremes unrounded. SummarizeList runs it
 * twice, because the histogram's bins need the range found in the first pass. ListExtremes::Add
 * runs it once for a piece and keeps its totals between calls.
 */
#include "engines/list_summary.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include <google/protobuf/wire_format_lite.h>

#include "formats/number_format.h"
#include "wire/wire_fields.h"

namespace qarnmsg {

using google::protobuf::FieldDescriptor;
using google::protobuf::internal::WireFormatLite;

namespace {

template <typename To, typename From>
To BitCast(From from) {
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

constexpr uint64_t kProgressBytes = uint64_t{8} << 20;

// Calls `each` with every element as int64_t, uint64_t or double, as the
// field's type reads it.
template <typename Each>
void ForEachElement(const FieldDescriptor* field, std::string_view bytes, bool packed, Each each,
                    const std::function<void(uint64_t)>& progress = {}) {
  // The end is checked between elements, not within one, so the bytes must already be checked by
  // the walk and whole elements must be readable, even where the view itself ends inside one.
  const auto* const begin = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t* p = begin;
  const uint8_t* const end = p + bytes.size();
  const int wire_type =
      WireFormatLite::WireTypeForFieldType(static_cast<WireFormatLite::FieldType>(field->type()));
  // Without `progress` the mark is the end, which the loop never reaches. A packed list of doubles
  // of 20 MiB reports at 8 and 16 MiB; the end itself is not reported.
  const uint8_t* report_at = progress ? begin + std::min<uint64_t>(kProgressBytes, bytes.size()) : end;
  while (p < end) {
    if (p >= report_at) {
      progress(static_cast<uint64_t>(p - begin));
      report_at = p + std::min<uint64_t>(kProgressBytes, static_cast<uint64_t>(end - p));
    }
    if (!packed) wire::ReadVarint(&p);
    const uint64_t raw = wire::ReadScalar(wire_type, &p);
    switch (field->type()) {
      case FieldDescriptor::TYPE_DOUBLE: each(BitCast<double>(raw)); break;
      case FieldDescriptor::TYPE_FLOAT: each(static_cast<double>(BitCast<float>(static_cast<uint32_t>(raw)))); break;
      case FieldDescriptor::TYPE_INT32:
      case FieldDescriptor::TYPE_SFIXED32:
      // A negative int32 travels as a sign-extended 64-bit varint: -1 arrives as 64 one bits, and
      // the low 32 give -1 again.
      case FieldDescriptor::TYPE_ENUM: each(int64_t{static_cast<int32_t>(raw)}); break;
      case FieldDescriptor::TYPE_INT64:
      case FieldDescriptor::TYPE_SFIXED64: each(static_cast<int64_t>(raw)); break;
      case FieldDescriptor::TYPE_SINT32:
        each(int64_t{WireFormatLite::ZigZagDecode32(static_cast<uint32_t>(raw))});
        break;
      case FieldDescriptor::TYPE_SINT64: each(WireFormatLite::ZigZagDecode64(raw)); break;
      case FieldDescriptor::TYPE_UINT32:
      case FieldDescriptor::TYPE_FIXED32: each(uint64_t{static_cast<uint32_t>(raw)}); break;
      case FieldDescriptor::TYPE_BOOL: each(uint64_t{raw != 0}); break;
      default: each(raw); break;
    }
  }
}

std::string Format(const FieldDescriptor* field, double value) {
  char text[kMaxNumberChars];
  // Floats were widened exactly, so narrowing restores the value before it is written with a
  // float's digits.
  char* end = field->type() == FieldDescriptor::TYPE_FLOAT ? FormatTextFloat(static_cast<float>(value), text)
                                                          : FormatTextDouble(value, text);
  return std::string(text, end);
}

template <typename Integer>
std::string Format(const FieldDescriptor* field, Integer value) {
  if (field->type() == FieldDescriptor::TYPE_BOOL) return value != 0 ? "true" : "false";
  char text[kMaxNumberChars];
  return std::string(text, FormatInteger(value, text));
}

}  // namespace

std::string NumberExtremes::Text(const FieldDescriptor* field, bool high) const {
  if (!any) return {};
  if (is_double) return Format(field, high ? high_double : low_double);
  if (is_signed) return Format(field, high ? high_signed : low_signed);
  return Format(field, high ? high_unsigned : low_unsigned);
}

void ListExtremes::Add(std::string_view bytes, bool packed) {
  ForEachElement(field_, bytes, packed, [this](auto value) {
    ++count_;
    const double number = static_cast<double>(value);
    if (std::isnan(number)) {
      ++nans_;
    } else if (std::isinf(number)) {
      ++infinities_;
    } else {
      // The value goes in with its own type, not as `number`: as a double, 9007199254740993 would
      // become 9007199254740992.
      extremes_.Add(value);
    }
  });
}

bool IsNumericList(const FieldDescriptor* field) {
  return field->is_repeated() && field->is_packable();
}

ListSummary SummarizeList(const FieldDescriptor* field, std::string_view bytes, bool packed, uint64_t count,
                          const std::function<void(uint64_t)>& progress) {
  ListSummary summary;
  summary.count = count;
  const bool exact = count <= ListSummary::kExactValues;
  if (exact) {
    summary.values.reserve(count);
  } else {
    // NaN stands for a bucket without a finite number yet.
    summary.envelope_min.assign(ListSummary::kEnvelopeBuckets, std::nan(""));
    summary.envelope_max.assign(ListSummary::kEnvelopeBuckets, std::nan(""));
    summary.envelope_nans.assign(ListSummary::kEnvelopeBuckets, 0);
  }
  NumberExtremes extremes;
  uint64_t index = 0;
  ForEachElement(field, bytes, packed, [&](auto value) {
    const double number = static_cast<double>(value);
    if (exact) summary.values.push_back(number);
    // For 2048 elements, indices 0 and 1 go to bucket 0 and 2047 to 1023. `count` must match the
    // elements, or the bucket could pass the last one. A count of 0 is exact and never divides.
    const size_t bucket = exact ? 0 : static_cast<size_t>(index * ListSummary::kEnvelopeBuckets / count);
    ++index;
    if (std::isnan(number)) {
      ++summary.nans;
      if (!exact) ++summary.envelope_nans[bucket];
      return;
    }
    if (std::isinf(number)) {
      ++summary.infinities;
      return;
    }
    extremes.Add(value);
    if (exact) return;
    double& low = summary.envelope_min[bucket];
    double& high = summary.envelope_max[bucket];
    // Negated so that the first number replaces the initial NaN, with which every ordered
    // comparison is false.
    if (!(number >= low)) low = number;
    if (!(number <= high)) high = number;
  }, progress);
  if (!extremes.any) return summary;
  summary.min = extremes.Text(field, false);
  summary.max = extremes.Text(field, true);
  summary.low = extremes.Low();
  summary.high = extremes.High();
  // Equal ends would give bins of zero width. Large 64-bit integers that differ can also be equal
  // here, as `low` and `high` are doubles.
  const int bins = summary.low == summary.high ? 1 : ListSummary::kHistogramBins;
  summary.histogram.assign(static_cast<size_t>(bins), 0);
  // In halves, so that the span of -DBL_MAX to DBL_MAX stays finite.
  const double half_width = (summary.high / 2 - summary.low / 2) / bins;
  ForEachElement(field, bytes, packed, [&](auto value) {
    const double number = static_cast<double>(value);
    if (!std::isfinite(number)) return;
    // From 0 to 64, half_width is 32 / 64 = 0.5: the value 10 gives 5 / 0.5 = bin 10, and 64 gives
    // 64, one past the last bin, which the clamp turns into 63.
    const int bin = bins == 1 ? 0 : static_cast<int>(std::min<double>((number / 2 - summary.low / 2) / half_width, bins));
    ++summary.histogram[static_cast<size_t>(std::clamp(bin, 0, bins - 1))];
  }, progress);
  return summary;
}

std::string PreviewList(const FieldDescriptor* field, std::string_view bytes, bool packed, uint64_t limit) {
  std::string out;
  uint64_t shown = 0;
  // An element takes at most 16 bytes with its key: the cut view holds the
  // first `limit` whole, and an element it cuts is whole in `bytes`.
  ForEachElement(field, bytes.substr(0, std::min<size_t>(bytes.size(), limit * 16)), packed, [&](auto value) {
    // Short elements leave more than `limit` in the view: with a limit of 3, 48 bytes may hold 48
    // one-byte values, and those after the third are skipped.
    if (shown++ >= limit) return;
    if (!out.empty()) out += ", ";
    out += Format(field, value);
  });
  return out;
}

}  // namespace qarnmsg
