#include "qarnmsg/diff.h"

#include <cinttypes>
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
using google::protobuf::util::MessageDifferencer;

namespace {

bool IsFloatingPoint(const FieldDescriptor* field) {
  return field != nullptr && (field->cpp_type() == FieldDescriptor::CPPTYPE_DOUBLE ||
                              field->cpp_type() == FieldDescriptor::CPPTYPE_FLOAT);
}

// The bits of a float or double value; `index` is -1 for a singular field.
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

// The runtime's comparator only knows numeric equality, for which -0 equals
// +0, and optionally one NaN equals any other: both would hide a change the
// library keeps on the wire.
class BitwiseFloatComparator : public google::protobuf::util::SimpleFieldComparator {
 public:
  ComparisonResult Compare(const Message& message_1, const Message& message_2, const FieldDescriptor* field,
                           int index_1, int index_2,
                           const google::protobuf::util::FieldContext* field_context) override {
    if (!IsFloatingPoint(field)) return SimpleCompare(message_1, message_2, field, index_1, index_2, field_context);
    return ResultFromBoolean(Bits(message_1, field, index_1) == Bits(message_2, field, index_2));
  }
};

// The runtime's report, but where both values would print alike (as any two
// NaNs do) each value is followed by its bits.
class Reporter : public MessageDifferencer::StreamReporter {
 public:
  using StreamReporter::StreamReporter;

  void ReportModified(const Message& message_1, const Message& message_2,
                      const std::vector<MessageDifferencer::SpecificField>& field_path) override {
    const MessageDifferencer::SpecificField& leaf = field_path.back();
    with_bits_ = IsFloatingPoint(leaf.field) &&
                 Text(message_1, leaf.field, leaf.index) == Text(message_2, leaf.field, leaf.new_index);
    StreamReporter::ReportModified(message_1, message_2, field_path);
    with_bits_ = false;
  }

 protected:
  void PrintValue(const Message& message, const std::vector<MessageDifferencer::SpecificField>& field_path,
                  bool left_side) override {
    StreamReporter::PrintValue(message, field_path, left_side);
    if (!with_bits_) return;
    const MessageDifferencer::SpecificField& leaf = field_path.back();
    const bool is_double = leaf.field->cpp_type() == FieldDescriptor::CPPTYPE_DOUBLE;
    char bits[32];
    std::snprintf(bits, sizeof bits, " (bits 0x%0*" PRIx64 ")", is_double ? 16 : 8,
                  Bits(message, leaf.field, left_side ? leaf.index : leaf.new_index));
    Print(bits);
  }

 private:
  static std::string Text(const Message& message, const FieldDescriptor* field, int index) {
    std::string text;
    google::protobuf::TextFormat::PrintFieldValueToString(message, field, index, &text);
    return text;
  }

  bool with_bits_ = false;
};

}  // namespace

DiffResult DiffRecords(const Message& a, const Message& b) {
  DiffResult result;
  BitwiseFloatComparator comparator;
  {
    // The reporter flushes into `report` when it goes, after the
    // differencer that uses it.
    google::protobuf::io::StringOutputStream output(&result.report);
    Reporter reporter(&output);
    MessageDifferencer differencer;
    differencer.set_field_comparator(&comparator);
    differencer.ReportDifferencesTo(&reporter);
    result.equal = differencer.Compare(a, b);
  }
  return result;
}

}  // namespace qarnmsg
