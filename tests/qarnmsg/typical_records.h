// Records of many types as their writers typically fill them, for judging
// how well identify tells the types apart.
#pragma once

#include <string>
#include <vector>

namespace qarnmsg::testing {

struct TypicalRecord {
  std::string name;
  std::string type;  // full name of the type that wrote it
  std::string bytes;
  bool delimited = false;  // a stream of records, each length-prefixed
  // The bytes read as well as another type: the writer's type may share the
  // first rank, which must then be shown as a tie.
  bool may_tie = false;
};

// About thirty records: golden cases that read, and hand-built ones of the
// types that look alike on the wire.
std::vector<TypicalRecord> TypicalRecords();

}  // namespace qarnmsg::testing
