// Field-by-field differences of two records.
#pragma once

#include <string>

#include <google/protobuf/message.h>

namespace qarnmsg {

struct DiffResult {
  bool equal = false;
  std::string report;  // one line per difference
};

// Float and double values compare bit for bit: -0 differs from +0, a NaN
// equals only a NaN of the same bits (so a record always equals itself).
// Where two such values would print alike, the report adds their bits.
DiffResult DiffRecords(const google::protobuf::Message& a, const google::protobuf::Message& b);

}  // namespace qarnmsg
