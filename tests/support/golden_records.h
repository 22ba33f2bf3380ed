// The golden cases that read, for suites that replay them through another
// reader or writer.
#pragma once

#include <functional>
#include <string>

#include <google/protobuf/descriptor.h>

#include "golden_file.h"

namespace qarn::test {

// A golden case whose bytes parse, with what it reads and writes back.
struct GoldenRecord {
  const qarn::golden::GoldenCase& golden;
  const google::protobuf::Descriptor* type;
  std::string wire;      // the bytes the case reads
  std::string expected;  // what they serialize to
  // Set by a check that leaves the case out; it does not count as checked.
  bool passed_over = false;
};

// Calls `check` on each golden case that does not fail to parse, stopping at
// the first fatal failure. The test fails if the vectors cannot be read or no
// case was checked, so an emptied or filtered-out file cannot pass unnoticed.
void ForEachGoldenRecord(const std::function<void(GoldenRecord&)>& check);

}  // namespace qarn::test
