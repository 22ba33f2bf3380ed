/*
 * Splits a target path at its last slash and joins the pieces again as a hidden template, with the
 * base name cut to what the folder's name limit leaves.
 */
#include "io/temp_name.h"

#include <limits.h>
#include <unistd.h>

namespace qarnmsg {

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string TempNameBeside(const std::string& target) {
  static constexpr char kTempSuffix[] = ".qarnmsg-XXXXXX";
  const std::string directory = DirectoryOf(target);
  const size_t slash = target.rfind('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  long limit = ::pathconf(directory.c_str(), _PC_NAME_MAX);
  if (limit <= 0) limit = NAME_MAX;
  // The dot takes 1 byte and the suffix 15, so a limit of 255 leaves 239.
  const size_t room = static_cast<size_t>(limit) - 1 - (sizeof kTempSuffix - 1);
  return directory + "/." + base.substr(0, room) + kTempSuffix;
}

}  // namespace qarnmsg
