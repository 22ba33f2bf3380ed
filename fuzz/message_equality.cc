/*
 * Compares two messages with a MessageDifferencer that takes NaN as equal to NaN.
 */
#include "message_equality.h"

#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/message_differencer.h>

namespace qarn_fuzz {

bool EqualTreatingNanAsEqual(const google::protobuf::Message& a, const google::protobuf::Message& b) {
  google::protobuf::util::DefaultFieldComparator comparator;
  comparator.set_treat_nan_as_equal(true);
  google::protobuf::util::MessageDifferencer differencer;
  // The differencer does not own the comparator, which is declared first to outlive it.
  differencer.set_field_comparator(&comparator);
  return differencer.Compare(a, b);
}

}  // namespace qarn_fuzz
