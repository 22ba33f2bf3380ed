// The records measured by the benchmarks, built once per process.
#ifndef QARN_BENCHMARKS_RECORDS_H_
#define QARN_BENCHMARKS_RECORDS_H_

#include <string>
#include <vector>

#include "concept.pb.h"
#include "spatial.pb.h"
#include "vector.pb.h"

namespace qarn::bench {

// 10,000,000 doubles: one packed block, the bandwidth case.
const Messages::Vector64& BulkRecord();

// A mesh of 1,000,000 cells of four nodes each: packed varints and centres.
const Messages::Topology& MeshRecord();

// 2,000 scripts of 50 commands, each command calling a named function:
// 100,000 small messages with strings.
const Messages::System& TreeRecord();

// One small record of a command log; `index` varies its values.
Messages::Command StreamRecord(int index);

// 1,000,000 stream records, each preceded by its varint length.
const std::string& StreamBytes();
constexpr int kStreamRecords = 1000000;

// The same records at 1/`divisor` of their size, built afresh each call.
Messages::Vector64 MakeBulkRecord(int divisor);
Messages::Topology MakeMeshRecord(int divisor);
Messages::System MakeTreeRecord(int divisor);
std::string MakeStreamBytes(int divisor);

// The mesh with `cells` cells, for records larger than MeshRecord().
Messages::Topology MakeMeshRecordOfCells(int cells);

}  // namespace qarn::bench

#endif  // QARN_BENCHMARKS_RECORDS_H_
