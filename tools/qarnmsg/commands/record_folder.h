// The folder of record files that split writes and cat reads back:
// DIR/000000.bin, DIR/000001.bin, ..., one file per record of a stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qarnmsg {

// Six digits keep the names in order for a shell glob up to a million
// records; past that they grow.
std::string RecordFileName(uint64_t index);

// The paths of the folder's record files in record order. A name that is
// not RecordFileName of some index, or an index missing below the largest,
// is invalid input naming that file: a stream joined from such a folder
// would lose or add records.
std::vector<std::string> RecordFolderFiles(const std::string& folder);

}  // namespace qarnmsg
