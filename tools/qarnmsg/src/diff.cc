#include "qarnmsg/diff.h"

#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/message_differencer.h>

namespace qarnmsg {

DiffResult DiffRecords(const google::protobuf::Message& a, const google::protobuf::Message& b) {
  DiffResult result;
  google::protobuf::util::DefaultFieldComparator comparator;
  comparator.set_treat_nan_as_equal(true);
  {
    // The reporter flushes into `report` when the differencer goes.
    google::protobuf::util::MessageDifferencer differencer;
    differencer.set_field_comparator(&comparator);
    differencer.ReportDifferencesToString(&result.report);
    result.equal = differencer.Compare(a, b);
  }
  return result;
}

}  // namespace qarnmsg
