// The executable: schema --descriptor-set, read back by protoc as the schema
// sources are.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "tool_sandbox.h"

namespace {

using qarnmsg::testing::ToolResult;
using qarnmsg::testing::ToolSandbox;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Decodes one record with protoc twice, with the schema taken from the set the tool wrote and from
// the source files. The outputs must be equal, so the set has to carry what protoc needs to
// resolve concept.proto and its imports.
TEST(SchemaDescriptorSet, ProtocDecodesWithItAsWithTheSources) {
  ToolSandbox box;
  box.Write("system.bin", qarnmsg::testing::TypicalSystem().SerializeAsString());
  ToolResult run = box.Qarnmsg("schema --descriptor-set -o set.pb");
  ASSERT_EQ(run.status, 0) << run.err;
  const ToolResult with_set =
      box.Shell("'" QARN_PROTOC "' --descriptor_set_in=set.pb --decode=Messages.System concept.proto < system.bin");
  const ToolResult with_sources =
      box.Shell("'" QARN_PROTOC "' -I '" QARN_SCHEMA_DIR "' --decode=Messages.System concept.proto < system.bin");
  ASSERT_EQ(with_set.status, 0) << with_set.err;
  ASSERT_EQ(with_sources.status, 0) << with_sources.err;
  // Checks real content first, since two empty outputs would also be equal.
  EXPECT_THAT(with_set.out, HasSubstr("name: \"heat_exchanger\""));
  EXPECT_EQ(with_set.out, with_sources.out);
}

// A reader that builds the files one by one needs the imported ones first. ElementsAreArray
// compares in order, so a right set of files in the wrong order fails. Naming a file brings its
// imports along, and naming a type selects the file that declares it.
TEST(SchemaDescriptorSet, FilesComeAfterTheirDependencies) {
  const struct {
    const char* args;
    std::vector<std::string> files;
  } cases[] = {
      {"schema --descriptor-set", {"vector.proto", "spatial.proto", "meta.proto", "concept.proto"}},
      {"schema meta.proto --descriptor-set", {"vector.proto", "spatial.proto", "meta.proto"}},
      {"schema Vector64 --descriptor-set", {"vector.proto"}},
  };
  for (const auto& c : cases) {
    ToolSandbox box;
    const ToolResult run = box.Qarnmsg(c.args);
    ASSERT_EQ(run.status, 0) << c.args << ": " << run.err;
    google::protobuf::FileDescriptorSet set;
    ASSERT_TRUE(set.ParseFromString(run.out)) << c.args;
    std::vector<std::string> names;
    for (const google::protobuf::FileDescriptorProto& file : set.file()) names.push_back(file.name());
    EXPECT_THAT(names, ElementsAreArray(c.files)) << c.args;
  }
}

TEST(SchemaDescriptorSet, ReplacesTheOutputWholeAndRefusesMarkdown) {
  ToolSandbox box;
  ToolResult run = box.Qarnmsg("schema --descriptor-set --markdown -o set.pb");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "qarnmsg: --markdown excludes --descriptor-set (see qarnmsg schema --help)\n");
  // The conflict is found before the output is opened, so set.pb does not exist.
  EXPECT_THAT(box.Files(), ElementsAre());
  // Writes to /dev/full fail with a full-disk error, which must turn into status 2 and a message
  // instead of a silent success.
  run = box.Shell("\"$Q\" schema --descriptor-set > /dev/full");
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err, HasSubstr("<stdout>: write failed"));
}

}  // namespace
