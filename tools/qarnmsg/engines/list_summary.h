// What a numeric list looks like, in a bounded size whatever its length:
// its count, extremes, NaNs and infinities, its values when short, a
// min/max envelope when long, and a histogram.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <google/protobuf/descriptor.h>

namespace qarnmsg {

struct ListSummary {
  // Lists up to this long keep every value; longer ones an envelope of
  // this many buckets, about one per pixel of a plot.
  static constexpr uint64_t kExactValues = 1024;
  static constexpr uint64_t kEnvelopeBuckets = 1024;
  static constexpr int kHistogramBins = 64;

  uint64_t count = 0;
  uint64_t nans = 0;
  uint64_t infinities = 0;
  // Extremes of the values that are numbers, exact for 64-bit integers;
  // empty when there is none.
  std::string min;
  std::string max;
  // Every value, when count <= kExactValues (NaN included).
  std::vector<double> values;
  // Else bucket i holds the elements [i * count / buckets, (i + 1) * count
  // / buckets): their lowest and highest number (NaN when the bucket holds
  // only NaNs) and how many NaNs.
  std::vector<double> envelope_min;
  std::vector<double> envelope_max;
  std::vector<uint64_t> envelope_nans;
  // Finite values in kHistogramBins equal bins from `low` to `high` (one
  // bin when they are equal); empty when no value is finite.
  double low = 0;
  double high = 0;
  std::vector<uint64_t> histogram;
};

// The elements of a repeated scalar field, from the wire bytes of one
// packed block (its payload, `packed`) or of consecutive unpacked
// occurrences (keys included), already checked by the walk. Each of its two
// passes tells `progress`, when set, now and then how many leading bytes of
// `bytes` it is done with.
ListSummary SummarizeList(const google::protobuf::FieldDescriptor* field, std::string_view bytes, bool packed,
                          uint64_t count, const std::function<void(uint64_t)>& progress = {});

// Up to `limit` first values, as text format writes them, joined by ", ".
std::string PreviewList(const google::protobuf::FieldDescriptor* field, std::string_view bytes, bool packed,
                        uint64_t limit);

// The extremes in the elements' own type, so that 64-bit integers stay exact.
struct NumberExtremes {
  bool any = false;
  bool is_double = false;
  double low_double = 0, high_double = 0;
  int64_t low_signed = 0, high_signed = 0;
  uint64_t low_unsigned = 0, high_unsigned = 0;
  bool is_signed = false;

  void Add(double value) {
    is_double = true;
    if (!any || value < low_double) low_double = value;
    if (!any || value > high_double) high_double = value;
    any = true;
  }
  template <typename Integer>
  void Add(Integer value) {
    if constexpr (std::is_signed_v<Integer>) {
      is_signed = true;
      if (!any || value < low_signed) low_signed = value;
      if (!any || value > high_signed) high_signed = value;
    } else {
      if (!any || value < low_unsigned) low_unsigned = value;
      if (!any || value > high_unsigned) high_unsigned = value;
    }
    any = true;
  }
  double Low() const {
    return is_double ? low_double : is_signed ? static_cast<double>(low_signed) : static_cast<double>(low_unsigned);
  }
  double High() const {
    return is_double ? high_double
                     : is_signed ? static_cast<double>(high_signed) : static_cast<double>(high_unsigned);
  }
  void Merge(const NumberExtremes& other) {
    if (!other.any) return;
    if (other.is_double) {
      Add(other.low_double);
      Add(other.high_double);
    } else if (other.is_signed) {
      Add(other.low_signed);
      Add(other.high_signed);
    } else {
      Add(other.low_unsigned);
      Add(other.high_unsigned);
    }
  }
  // As text format writes the value; empty when there is none.
  std::string Text(const google::protobuf::FieldDescriptor* field, bool high) const;
};

// Count, NaNs, infinities and extremes of the other values of a list read
// piece by piece: a list of a merged record lies in several chunks.
class ListExtremes {
 public:
  explicit ListExtremes(const google::protobuf::FieldDescriptor* field) : field_(field) {}
  // Elements from bytes as SummarizeList takes them.
  void Add(std::string_view bytes, bool packed);
  // The elements of the same field's list in another piece.
  void Merge(const ListExtremes& other) {
    extremes_.Merge(other.extremes_);
    count_ += other.count_;
    nans_ += other.nans_;
    infinities_ += other.infinities_;
  }

  uint64_t count() const { return count_; }
  uint64_t nans() const { return nans_; }
  uint64_t infinities() const { return infinities_; }
  // Empty when no value is finite.
  std::string Min() const { return extremes_.Text(field_, false); }
  std::string Max() const { return extremes_.Text(field_, true); }

 private:
  const google::protobuf::FieldDescriptor* field_;
  NumberExtremes extremes_;
  uint64_t count_ = 0;
  uint64_t nans_ = 0;
  uint64_t infinities_ = 0;
};

// Whether SummarizeList takes the field: repeated numbers and bools.
bool IsNumericList(const google::protobuf::FieldDescriptor* field);

}  // namespace qarnmsg
