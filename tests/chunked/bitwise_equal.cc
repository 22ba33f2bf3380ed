/*
 * Compares two messages by handing MessageDifferencer a field comparator that looks at raw bits
 * for float and double fields and leaves other fields to the library. The differencer walks both
 * messages and calls the comparator field by field, and what it reports becomes the returned
 * string.
 */
#include "bitwise_equal.h"

#include <cstdint>
#include <cstring>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/message_differencer.h>

namespace qarn::test {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::util::FieldComparator;

// 0.0 == -0.0 holds although the sign bits differ, and a NaN never == itself. Comparing storage
// reverses both answers.
template <typename T>
bool SameBits(T a, T b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

class BitwiseComparator : public google::protobuf::util::SimpleFieldComparator {
 public:
  ComparisonResult Compare(const Message& message_1, const Message& message_2, const FieldDescriptor* field,
                           int index_1, int index_2, const google::protobuf::util::FieldContext* context) override {
    const auto* r1 = message_1.GetReflection();
    const auto* r2 = message_2.GetReflection();
    // The indices mean something only for repeated fields, and reflection has separate getters for
    // the two kinds.
    const bool repeated = field->is_repeated();
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_DOUBLE:
        return SameBits(repeated ? r1->GetRepeatedDouble(message_1, field, index_1) : r1->GetDouble(message_1, field),
                        repeated ? r2->GetRepeatedDouble(message_2, field, index_2) : r2->GetDouble(message_2, field))
                   ? SAME
                   : DIFFERENT;
      case FieldDescriptor::CPPTYPE_FLOAT:
        return SameBits(repeated ? r1->GetRepeatedFloat(message_1, field, index_1) : r1->GetFloat(message_1, field),
                        repeated ? r2->GetRepeatedFloat(message_2, field, index_2) : r2->GetFloat(message_2, field))
                   ? SAME
                   : DIFFERENT;
      default:
        // For a sub-message this asks the differencer to recurse, so nested floating-point fields
        // come back to this method.
        return SimpleCompare(message_1, message_2, field, index_1, index_2, context);
    }
  }
};

}  // namespace

std::string BitwiseDifferences(const Message& a, const Message& b) {
  BitwiseComparator comparator;
  google::protobuf::util::MessageDifferencer differencer;
  differencer.set_field_comparator(&comparator);
  std::string differences;
  // This only registers the string. Compare fills it, so it must run afterwards.
  differencer.ReportDifferencesToString(&differences);
  if (!differencer.Compare(a, b) && differences.empty()) differences = "the messages differ";
  return differences;
}

}  // namespace qarn::test
