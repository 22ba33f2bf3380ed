// Where a write goes before it is renamed into place: a hidden name beside
// the target, in the same folder so that the rename cannot cross a disk.
#pragma once

#include <string>

namespace qarnmsg {

// The folder of `path`: "." when it has no slash, "/" for a name at the root.
std::string DirectoryOf(const std::string& path);

// "DIR/.NAME.qarnmsg-XXXXXX" for mkostemp or mkdtemp, NAME shortened so that
// the whole stays within the folder's limit for a name.
std::string TempNameBeside(const std::string& target);

}  // namespace qarnmsg
