// The validating walk before a record is written as text or JSON: the
// checker's verdict, what the output would lose, and whether the wire is
// in the form the direct writers assume.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>

#include "base/format.h"
#include "wire/wire_walk.h"

namespace qarnmsg {

// The first few paths of a kind of loss and how many there were.
struct LossList {
  static constexpr size_t kListed = 5;
  std::vector<std::string> paths;
  uint64_t count = 0;
};

struct Survey {
  WalkFailure failure;   // fault kNone when the runtime accepts the record
  LossList unknown_fields;  // "Messages.Revision.<unknown field 3>"
  LossList altered_nans;    // "Messages.Extrema.min[3]"
  // Known fields in ascending number order, each singular field once and
  // each repeated field in one run: parse-then-print then writes the fields
  // exactly as they come.
  bool canonical = true;
};

// Keeps its tables from one record to the next.
class RecordSurveyor {
 public:
  RecordSurveyor();
  ~RecordSurveyor();
  RecordSurveyor(const RecordSurveyor&) = delete;
  RecordSurveyor& operator=(const RecordSurveyor&) = delete;

  // NaNs count as altered when `format` cannot carry them: JSON writes any
  // NaN as the positive quiet NaN; text keeps the sign but not a payload.
  // `progress`, when set, hears now and then how many leading bytes the
  // walk has left behind.
  Survey Run(const google::protobuf::Descriptor* type, std::string_view bytes, Format format,
             uint64_t base_offset, const std::function<void(uint64_t)>& progress = {});

  // One nesting level of the walk.
  struct Level;

 private:
  RecordWalker walker_;
  std::vector<Level> levels_;
};

}  // namespace qarnmsg
