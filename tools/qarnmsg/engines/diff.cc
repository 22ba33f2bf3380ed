#include "engines/diff.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/message_differencer.h>

namespace qarnmsg {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::util::FieldComparator;
using google::protobuf::util::MessageDifferencer;
using SpecificField = MessageDifferencer::SpecificField;

namespace {

bool IsFloatingPoint(const FieldDescriptor* field) {
  return field != nullptr && (field->cpp_type() == FieldDescriptor::CPPTYPE_DOUBLE ||
                              field->cpp_type() == FieldDescriptor::CPPTYPE_FLOAT);
}

bool IsNumber(const FieldDescriptor* field) {
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
    case FieldDescriptor::CPPTYPE_INT64:
    case FieldDescriptor::CPPTYPE_UINT32:
    case FieldDescriptor::CPPTYPE_UINT64:
    case FieldDescriptor::CPPTYPE_FLOAT:
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return true;
    default:
      return false;
  }
}

// A float or double value; `index` is -1 for a singular field.
double Value(const Message& message, const FieldDescriptor* field, int index) {
  const google::protobuf::Reflection* reflection = message.GetReflection();
  if (field->cpp_type() == FieldDescriptor::CPPTYPE_DOUBLE) {
    return index < 0 ? reflection->GetDouble(message, field) : reflection->GetRepeatedDouble(message, field, index);
  }
  return index < 0 ? reflection->GetFloat(message, field) : reflection->GetRepeatedFloat(message, field, index);
}

// The bits of a float or double value, read as stored: through a double, a
// signalling float NaN would come back quiet.
uint64_t Bits(const Message& message, const FieldDescriptor* field, int index) {
  const google::protobuf::Reflection* reflection = message.GetReflection();
  if (field->cpp_type() == FieldDescriptor::CPPTYPE_DOUBLE) {
    const double value =
        index < 0 ? reflection->GetDouble(message, field) : reflection->GetRepeatedDouble(message, field, index);
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    return bits;
  }
  const float value =
      index < 0 ? reflection->GetFloat(message, field) : reflection->GetRepeatedFloat(message, field, index);
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof value);
  return bits;
}

std::string Text(const Message& message, const FieldDescriptor* field, int index) {
  std::string text;
  google::protobuf::TextFormat::PrintFieldValueToString(message, field, index, &text);
  return text;
}

// The path as the runtime's reporter prints it: its printer only writes to
// its stream, and the summary needs the path as a string.
std::string PathText(const std::vector<SpecificField>& path) {
  std::string text;
  for (const SpecificField& part : path) {
    if (!text.empty()) text += '.';
    if (part.field == nullptr) {
      text += std::to_string(part.unknown_field_number);
    } else if (part.field->is_extension()) {
      text += "[" + part.field->full_name() + "]";
    } else {
      text += part.field->name();
    }
    if (part.index >= 0) text += "[" + std::to_string(part.index) + "]";
  }
  return text;
}

// The runtime's comparator only knows numeric equality, for which -0 equals
// +0, and optionally one NaN equals any other: both would hide a change the
// library keeps on the wire. Equal bits are equal; other bits differ, or,
// with a tolerance, go to the runtime's comparison within a margin.
class FloatComparator : public google::protobuf::util::SimpleFieldComparator {
 public:
  explicit FloatComparator(const DiffOptions& options) : tolerant_(options.tolerant) {
    within_.set_float_comparison(SimpleFieldComparator::APPROXIMATE);
    within_.SetDefaultFractionAndMargin(options.fraction, options.margin);
  }

  ComparisonResult Compare(const Message& message_1, const Message& message_2, const FieldDescriptor* field,
                           int index_1, int index_2,
                           const google::protobuf::util::FieldContext* field_context) override {
    if (!IsFloatingPoint(field)) return SimpleCompare(message_1, message_2, field, index_1, index_2, field_context);
    if (Bits(message_1, field, index_1) == Bits(message_2, field, index_2)) return SAME;
    if (!tolerant_) return DIFFERENT;
    return within_.Compare(message_1, message_2, field, index_1, index_2, field_context);
  }

 private:
  bool tolerant_;
  google::protobuf::util::DefaultFieldComparator within_;
};

// Lists of numbers of different lengths: the runtime would report every
// element after an inserted one. The differencer skips them, and the
// reporter writes one line where they part.
class ListsOfDifferentLengths : public MessageDifferencer::IgnoreCriteria {
 public:
  bool IsIgnored(const Message& message1, const Message& message2, const FieldDescriptor* field,
                 const std::vector<SpecificField>&) override {
    return field->is_repeated() && IsNumber(field) &&
           message1.GetReflection()->FieldSize(message1, field) != message2.GetReflection()->FieldSize(message2, field);
  }
};

}  // namespace

// The runtime's report, each line counted and measured for the summary, and
// written only up to the limit; where two floating-point values would print
// alike (as any two NaNs do) each value is followed by its bits.
class DiffReporter : public MessageDifferencer::StreamReporter {
 public:
  // A record index of 0 or more names the record in a stream.
  DiffReporter(google::protobuf::io::ZeroCopyOutputStream* output, RecordDiffer* differ, FloatComparator* comparator,
               int64_t record)
      : StreamReporter(output), differ_(differ), comparator_(comparator) {
    if (record < 0) return;
    prefix_ = "record " + std::to_string(record) + ": ";
    suffix_ = " of record " + std::to_string(record);
  }

  bool parted() const { return parted_; }

  void ReportAdded(const Message& message_1, const Message& message_2,
                   const std::vector<SpecificField>& field_path) override {
    if (!Count()) return;
    Print(prefix_);
    StreamReporter::ReportAdded(message_1, message_2, field_path);
  }

  void ReportDeleted(const Message& message_1, const Message& message_2,
                     const std::vector<SpecificField>& field_path) override {
    if (!Count()) return;
    Print(prefix_);
    StreamReporter::ReportDeleted(message_1, message_2, field_path);
  }

  void ReportModified(const Message& message_1, const Message& message_2,
                      const std::vector<SpecificField>& field_path) override {
    const SpecificField& leaf = field_path.back();
    // The runtime's reporter writes the leaves of a change, not the
    // messages that hold them.
    if (leaf.field == nullptr ? leaf.unknown_field_type == google::protobuf::UnknownField::TYPE_GROUP
                              : leaf.field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      return;
    }
    if (IsFloatingPoint(leaf.field)) {
      differ_->Measure(Value(message_1, leaf.field, leaf.index), Value(message_2, leaf.field, leaf.new_index),
                       Where(field_path));
    }
    if (!Count()) return;
    with_bits_ = IsFloatingPoint(leaf.field) &&
                 Text(message_1, leaf.field, leaf.index) == Text(message_2, leaf.field, leaf.new_index);
    Print(prefix_);
    StreamReporter::ReportModified(message_1, message_2, field_path);
    with_bits_ = false;
  }

  // Only lists of numbers of different lengths are ignored.
  void ReportIgnored(const Message& message_1, const Message& message_2,
                     const std::vector<SpecificField>& field_path) override {
    parted_ = true;
    const FieldDescriptor* field = field_path.back().field;
    const int size_1 = message_1.GetReflection()->FieldSize(message_1, field);
    const int size_2 = message_2.GetReflection()->FieldSize(message_2, field);
    const int common = std::min(size_1, size_2);
    int index = 0;
    while (index < common &&
           comparator_->Compare(message_1, message_2, field, index, index, nullptr) == FieldComparator::SAME) {
      ++index;
    }
    std::vector<SpecificField> path = field_path;
    path.back().index = index;
    path.back().new_index = index;
    const std::string where = PathText(path);
    if (index < common && IsFloatingPoint(field)) {
      differ_->Measure(Value(message_1, field, index), Value(message_2, field, index), Where(path));
    }
    if (!Count()) return;
    std::string line = prefix_;
    if (index < common) {
      line += "modified: " + where + ": " + Text(message_1, field, index) + " -> " + Text(message_2, field, index);
    } else if (size_2 > size_1) {
      line += "added: " + where + ": " + Text(message_2, field, index);
    } else {
      line += "deleted: " + where + ": " + Text(message_1, field, index);
    }
    Print(line + " (lists of " + std::to_string(size_1) + " and " + std::to_string(size_2) +
          " values part here)\n");
  }

 protected:
  void PrintValue(const Message& message, const std::vector<SpecificField>& field_path, bool left_side) override {
    StreamReporter::PrintValue(message, field_path, left_side);
    if (!with_bits_) return;
    const SpecificField& leaf = field_path.back();
    const bool is_double = leaf.field->cpp_type() == FieldDescriptor::CPPTYPE_DOUBLE;
    char bits[32];
    std::snprintf(bits, sizeof bits, " (bits 0x%0*" PRIx64 ")", is_double ? 16 : 8,
                  Bits(message, leaf.field, left_side ? leaf.index : leaf.new_index));
    Print(bits);
  }

 private:
  bool Count() { return differ_->Count(); }
  std::string Where(const std::vector<SpecificField>& path) const { return PathText(path) + suffix_; }

  RecordDiffer* differ_;
  FloatComparator* comparator_;
  std::string prefix_;  // "record N: " before each line
  std::string suffix_;  // " of record N" after a path in the summary
  bool with_bits_ = false;
  bool parted_ = false;
};

RecordDiffer::RecordDiffer(const DiffOptions& options) : options_(options) {}

bool RecordDiffer::Compare(const Message& a, const Message& b, int64_t record) {
  FloatComparator comparator(options_);
  std::string lines;
  bool equal = false;
  bool parted = false;
  {
    // The reporter flushes into `lines` when it goes, after the
    // differencer that uses it.
    google::protobuf::io::StringOutputStream output(&lines);
    DiffReporter reporter(&output, this, &comparator, record);
    {
      MessageDifferencer differencer;
      differencer.set_field_comparator(&comparator);
      differencer.AddIgnoreCriteria(new ListsOfDifferentLengths);  // the differencer owns it
      differencer.ReportDifferencesTo(&reporter);
      equal = differencer.Compare(a, b);
    }
    parted = reporter.parted();
  }
  report_ += lines;
  equal = equal && !parted;
  equal_ = equal_ && equal;
  return equal;
}

void RecordDiffer::AddDifference(const std::string& line) {
  equal_ = false;
  if (Count()) report_ += line + "\n";
}

void RecordDiffer::Measure(double a, double b, const std::string& where) {
  if (!std::isfinite(a) || !std::isfinite(b)) return;
  const double absolute = std::fabs(a - b);
  if (absolute == 0) return;
  const double relative = absolute / std::max(std::fabs(a), std::fabs(b));
  if (absolute > absolute_.value) absolute_ = {absolute, where};
  if (relative > relative_.value) relative_ = {relative, where};
}

namespace {

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

}  // namespace

std::string RecordDiffer::Summary() const {
  std::string line = "summary: " + std::to_string(differences_) + (differences_ == 1 ? " field differs" : " fields differ");
  if (cut()) line += " (" + std::to_string(options_.max_lines) + " shown)";
  if (!absolute_.where.empty()) {
    line += "; largest absolute difference " + Number(absolute_.value) + " at " + absolute_.where +
            "; largest relative difference " + Number(relative_.value) + " at " + relative_.where;
  }
  return line + "\n";
}

DiffResult DiffRecords(const Message& a, const Message& b) {
  RecordDiffer differ;
  DiffResult result;
  result.equal = differ.Compare(a, b);
  result.report = differ.report();
  return result;
}

}  // namespace qarnmsg
