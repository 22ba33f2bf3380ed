// Field-by-field differences of two records, or of two streams record by
// record, as text lines or JSON Lines, with a summary of what was compared.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <google/protobuf/message.h>

namespace qarnmsg {

struct DiffOptions {
  // Without a tolerance, float and double values compare bit for bit: -0
  // differs from +0, a NaN equals only a NaN of the same bits (so a record
  // always equals itself). With one, finite values of other bits compare as
  // numbers, in double precision whatever the field's type: equal when
  // |a - b| <= margin or |a - b| <= fraction * max(|a|, |b|); -0 equals +0,
  // an infinity or a NaN still equals only the same bits.
  bool tolerant = false;
  double margin = 0;    // >= 0, infinity allowed
  double fraction = 0;  // in [0, 1)
  // Lines written at most; the summary still counts every difference.
  uint64_t max_lines = UINT64_MAX;
  // JSON Lines, one object per difference, instead of text lines.
  bool json = false;
  // Text: strings keep their UTF-8 instead of octal escapes.
  bool utf8 = false;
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
  // index of 0 or more names the record in a stream. Paths start with the
  // type ("Messages.System.meta.name"), values are written as decode writes
  // them, and where two values would print alike (NaNs of other bits) each
  // is followed by its bits. Lists of numbers of different lengths take one
  // line, at the first index where they part. Returns whether the records
  // are equal.
  bool Compare(const google::protobuf::Message& a, const google::protobuf::Message& b, int64_t record = -1);
  // `count` records from index `first` that only stream A (or B) has.
  void AddOnlyIn(bool in_a, uint64_t first, uint64_t count);

  // Whether every pair so far was equal and neither stream went on alone.
  bool equal() const { return differences_ == 0 && only_in_a_ == 0 && only_in_b_ == 0; }
  // Fields that differ; records of one stream only are counted apart.
  uint64_t differences() const { return differences_; }
  const std::string& report() const { return report_; }
  // The lines so far, which leave the report: a stream's lines can be
  // written as they come, memory bounded by the record.
  std::string TakeReport() { return std::exchange(report_, {}); }
  // Whether max_lines held lines back.
  bool cut() const { return lines_ > options_.max_lines; }
  // One line: how many fields differ (and how many lines were shown when
  // that was fewer), the records of one stream only, how many float and
  // double values were compared and how many of those were within the
  // tolerance, and the largest absolute and relative difference over all
  // of them with where.
  std::string Summary() const;

  // The largest difference of one kind so far; `path` is empty for none.
  struct Largest {
    double value = 0;
    std::string path;
    int64_t record = -1;
  };

 private:
  friend class DiffReporter;
  friend class FloatComparator;
  // Counts a line; whether it is to be written.
  bool CountLine() { return ++lines_ <= options_.max_lines; }
  // `path` is called only when the pair is the largest so far.
  template <typename PathOf>
  void Measure(double a, double b, bool within_tolerance, const PathOf& path);

  DiffOptions options_;
  int64_t record_ = -1;  // of the pair being compared
  uint64_t differences_ = 0;
  uint64_t lines_ = 0;
  uint64_t only_in_a_ = 0;
  uint64_t only_in_b_ = 0;
  uint64_t compared_ = 0;
  uint64_t within_tolerance_ = 0;
  std::string report_;
  Largest absolute_;
  Largest relative_;
};

// One pair of records, without a tolerance or a line limit, as text.
DiffResult DiffRecords(const google::protobuf::Message& a, const google::protobuf::Message& b);

}  // namespace qarnmsg
