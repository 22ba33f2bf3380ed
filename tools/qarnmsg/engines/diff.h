// Field-by-field differences of two records, or of two streams record by
// record, with a summary of the numeric differences.
#pragma once

#include <cstdint>
#include <string>

#include <google/protobuf/message.h>

namespace qarnmsg {

struct DiffOptions {
  // Without a tolerance, float and double values compare bit for bit: -0
  // differs from +0, a NaN equals only a NaN of the same bits (so a record
  // always equals itself). With one, values of other bits compare as
  // numbers: equal when |a - b| <= margin or |a - b| <= fraction * max(|a|,
  // |b|); -0 equals +0, a NaN still equals only a NaN of the same bits.
  bool tolerant = false;
  double margin = 0;    // >= 0
  double fraction = 0;  // in [0, 1)
  // Lines written at most; the summary still counts every difference.
  uint64_t max_lines = UINT64_MAX;
};

struct DiffResult {
  bool equal = false;
  std::string report;  // one line per difference
};

// Compares pairs of records one after another and keeps what the summary
// needs across them.
class RecordDiffer {
 public:
  explicit RecordDiffer(const DiffOptions& options = {});

  // Appends a line per difference of `a` and `b` to the report. A record
  // index of 0 or more starts each line with "record N: ". Where two
  // floating-point values would print alike, a line adds their bits. Lists
  // of numbers of different lengths take one line, at the first index
  // where they part. Returns whether the records are equal.
  bool Compare(const google::protobuf::Message& a, const google::protobuf::Message& b, int64_t record = -1);
  // A difference found outside the records, such as a stream that goes on
  // after the other ends.
  void AddDifference(const std::string& line);

  // Whether every pair so far was equal and nothing else differed.
  bool equal() const { return equal_; }
  uint64_t differences() const { return differences_; }
  const std::string& report() const { return report_; }
  // Whether max_lines held lines back.
  bool cut() const { return differences_ > options_.max_lines; }
  // "summary: N fields differ", with how many lines were shown when that
  // was fewer, and the largest absolute and relative difference of two
  // finite float or double values with their paths.
  std::string Summary() const;

  // The largest difference of one kind so far; `where` is empty for none.
  struct Largest {
    double value = 0;
    std::string where;
  };

 private:
  friend class DiffReporter;
  // Counts a difference; whether its line is to be written.
  bool Count() { return ++differences_ <= options_.max_lines; }
  void Measure(double a, double b, const std::string& where);

  DiffOptions options_;
  bool equal_ = true;
  uint64_t differences_ = 0;
  std::string report_;
  Largest absolute_;
  Largest relative_;
};

// One pair of records, without a tolerance or a line limit.
DiffResult DiffRecords(const google::protobuf::Message& a, const google::protobuf::Message& b);

}  // namespace qarnmsg
