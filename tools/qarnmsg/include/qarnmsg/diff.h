// Field-by-field differences of two records.
#pragma once

#include <string>

#include <google/protobuf/message.h>

namespace qarnmsg {

struct DiffResult {
  bool equal = false;
  std::string report;  // one line per difference
};

// NaN equals NaN, so that a record always equals itself.
DiffResult DiffRecords(const google::protobuf::Message& a, const google::protobuf::Message& b);

}  // namespace qarnmsg
