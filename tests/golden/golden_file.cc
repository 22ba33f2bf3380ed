/*
 * Turns a JSON vectors file into a list of cases, or an error string when opening or parsing
 * fails, and shares one loaded result for the project's own file.
 */
#include "golden_file.h"

#include <fstream>
#include <sstream>

#include <google/protobuf/util/json_util.h>

namespace qarn::golden {

GoldenCases LoadGoldenCases(const std::string& path) {
  GoldenCases loaded;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    loaded.error = "cannot open " + path;
    return loaded;
  }
  std::ostringstream json;
  json << in.rdbuf();

  GoldenFile file;
  const auto status = google::protobuf::util::JsonStringToMessage(json.str(), &file);
  if (!status.ok()) {
    loaded.error = path + ": " + status.ToString();
    return loaded;
  }
  loaded.cases.assign(file.cases().begin(), file.cases().end());
  return loaded;
}

const GoldenCases& ProjectGoldenCases() {
  // Initialized on the first call; a failed load is kept too, so later callers see the same error.
  static const GoldenCases cases = LoadGoldenCases(QARN_GOLDEN_VECTORS);
  return cases;
}

}  // namespace qarn::golden
