/*
 * Names record files by index and lists a folder of them in record order. A name is accepted only
 * if formatting its parsed index gives the same name back, and the sorted indexes must run from 0
 * without a gap.
 */
#include "commands/record_folder.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/tool_error.h"

namespace qarnmsg {

std::string RecordFileName(uint64_t index) {
  // Enough for any index: at most 20 digits, \".bin\" and the terminating zero make 25.
  char name[32];
  std::snprintf(name, sizeof name, "%06llu.bin", static_cast<unsigned long long>(index));
  return name;
}

namespace {

// The index whose RecordFileName is `name`, if there is one.
bool IndexOf(const std::string& name, uint64_t* index) {
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return false;
  const auto [end, error] = std::from_chars(name.data(), name.data() + dot, *index);
  // Comparing the name again rejects other spellings: 7.bin parses as 7, but the name of 7 is
  // 000007.bin.
  return error == std::errc() && end == name.data() + dot && RecordFileName(*index) == name;
}

}  // namespace

std::vector<std::string> RecordFolderFiles(const std::string& folder) {
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) throw IoError(folder + ": cannot read the folder: " + std::strerror(errno));
  std::vector<std::pair<uint64_t, std::string>> found;
  std::string foreign;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    uint64_t index = 0;
    if (!IndexOf(name, &index)) {
      foreign = name;
      // Leaves the loop instead of throwing here, so that closedir still runs.
      break;
    }
    found.emplace_back(index, name);
  }
  ::closedir(listing);
  if (!foreign.empty()) {
    throw InvalidInput(prefix + foreign + ": not a record file as split names them (000000.bin, 000001.bin, ...)");
  }
  // Sorts by number, since as text 1000000.bin would come before 999999.bin.
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  for (const auto& [index, name] : found) {
    // paths.size() is the next index expected: with 0, 1 and 3 present, it is 2 when 3 arrives,
    // and 000002.bin is reported.
    if (index != paths.size()) {
      throw InvalidInput(prefix + RecordFileName(paths.size()) + ": missing, where " + name + " follows");
    }
    paths.push_back(prefix + name);
  }
  return paths;
}

}  // namespace qarnmsg
