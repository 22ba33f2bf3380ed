// What a numeric list looks like, in a bounded size whatever its length:
// its count, extremes, NaNs and infinities, its values when short, a
// min/max envelope when long, and a histogram.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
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

// Whether SummarizeList takes the field: repeated numbers and bools.
bool IsNumericList(const google::protobuf::FieldDescriptor* field);

}  // namespace qarnmsg
