// The vectors file as a whole: it loads, its names are usable ids, and it
// covers every message type of the library.
#include <map>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <google/protobuf/descriptor.h>

#include "concept.pb.h"
#include "golden_file.h"

namespace qarn::golden {
namespace {

// Every message type of the library: those of "concept.proto" and of the
// files it imports, directly or not.
std::set<std::string> LibraryTypeNames() {
  std::set<std::string> names;
  std::set<const google::protobuf::FileDescriptor*> seen;
  std::vector<const google::protobuf::FileDescriptor*> pending = {Messages::System::descriptor()->file()};
  while (!pending.empty()) {
    const auto* file = pending.back();
    pending.pop_back();
    if (!seen.insert(file).second) continue;
    for (int i = 0; i < file->message_type_count(); ++i) names.insert(file->message_type(i)->name());
    for (int i = 0; i < file->dependency_count(); ++i) pending.push_back(file->dependency(i));
  }
  return names;
}

TEST(GoldenFile, Loads) {
  EXPECT_EQ(ProjectGoldenCases().error, "");
  EXPECT_FALSE(ProjectGoldenCases().cases.empty());
}

TEST(GoldenFile, NamesAreUniqueSnakeCaseIds) {
  const std::regex snake_case("[a-z][a-z0-9]*(_[a-z0-9]+)*");
  std::map<std::string, int> uses;
  for (const auto& golden : ProjectGoldenCases().cases) {
    EXPECT_TRUE(std::regex_match(golden.name(), snake_case)) << "not a snake_case id: \"" << golden.name() << '"';
    ++uses[golden.name()];
  }
  for (const auto& [name, count] : uses) EXPECT_EQ(count, 1) << "name used more than once: " << name;
}

TEST(GoldenFile, EveryMessageTypeHasACase) {
  const std::set<std::string> types = LibraryTypeNames();
  ASSERT_EQ(types.size(), 29u);
  std::map<std::string, int> cases_per_type;
  for (const auto& golden : ProjectGoldenCases().cases) ++cases_per_type[golden.type()];
  for (const auto& type : types) EXPECT_GT(cases_per_type[type], 0) << "no case for " << type;
  for (const auto& [type, count] : cases_per_type)
    EXPECT_EQ(types.count(type), 1u) << count << " case(s) name an unknown type " << type;
}

}  // namespace
}  // namespace qarn::golden
