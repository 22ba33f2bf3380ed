/*
 * Makes a uniquely named folder, and on destruction restores owner access from the top down before
 * deleting the tree, ignoring errors.
 */
#include "temp_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace qarn::test {

namespace fs = std::filesystem;

TemporaryFolder::TemporaryFolder() {
  char pattern[] = "/tmp/qarn_test_XXXXXX";
  // Fills in the X's in place, hence the writable array.
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  // Tests make folders read-only; their entries go only once they are
  // writable again.
  std::error_code ignored;
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
  std::error_code error;
  // The increment opens the directory just visited, so the body must grant access first.
  for (fs::recursive_directory_iterator it(dir_, error), end; !error && it != end; it.increment(error)) {
    // is_directory follows links; without the symlink test, permissions outside the folder could
    // change.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(dir_, ignored);
}

}  // namespace qarn::test
