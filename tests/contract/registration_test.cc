// The four schema files as the generated pool knows them.
#include <ostream>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "message_types.h"

namespace qarn::contract {
namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;
using google::protobuf::FileDescriptorProto;
using google::protobuf::FileOptions;
using google::protobuf::util::MessageDifferencer;

// What one schema file must look like in the pool. `imports` is in the order of the file's import
// statements, and `descriptor_length` is the size in bytes of its serialized FileDescriptorProto.
struct SchemaFileCase {
  std::string name;
  std::vector<std::string> imports;
  bool enables_arenas;
  size_t descriptor_length;
};

void PrintTo(const SchemaFileCase& file_case, std::ostream* out) { *out << file_case.name; }

const SchemaFileCase kSchemaFiles[] = {
    {"vector.proto", {}, true, 1481},
    {"spatial.proto", {"vector.proto"}, false, 1642},
    {"meta.proto", {"vector.proto", "spatial.proto"}, false, 1874},
    {"concept.proto", {"vector.proto", "spatial.proto", "meta.proto"}, false, 2416},
};

class SchemaFileTest : public testing::TestWithParam<SchemaFileCase> {
 protected:
  const FileDescriptor* File() const {
    // The result is dropped on purpose. Nothing else in these tests refers to the library's types,
    // and the lookup by name below gives null for a file that was not registered.
    AllMessageTypes();
    return DescriptorPool::generated_pool()->FindFileByName(GetParam().name);
  }
};

// The name must carry no directory, since importing files refer to it by this exact string.
TEST_P(SchemaFileTest, IsRegisteredUnderItsBareName) {
  const FileDescriptor* file = File();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->name(), GetParam().name);
  EXPECT_EQ(file->package(), "Messages");
  EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO3);
}

TEST_P(SchemaFileTest, ImportsInOrder) {
  const FileDescriptor* file = File();
  ASSERT_NE(file, nullptr);
  std::vector<std::string> imports;
  // Collected by index, so a changed order of imports fails just as a missing one does.
  for (int i = 0; i < file->dependency_count(); ++i) imports.push_back(file->dependency(i)->name());
  EXPECT_EQ(imports, GetParam().imports);
  EXPECT_EQ(file->public_dependency_count(), 0);
  EXPECT_EQ(file->weak_dependency_count(), 0);
}

TEST_P(SchemaFileTest, CarriesOnlyTheArenaOption) {
  const FileDescriptor* file = File();
  ASSERT_NE(file, nullptr);
  FileOptions expected;
  // Equality here includes presence: for the other files an option explicitly set to false would
  // differ from the empty expectation too.
  if (GetParam().enables_arenas) expected.set_cc_enable_arenas(true);
  EXPECT_TRUE(MessageDifferencer::Equals(file->options(), expected))
      << file->options().ShortDebugString();
}

TEST_P(SchemaFileTest, SerializedDescriptorLength) {
  const FileDescriptor* file = File();
  ASSERT_NE(file, nullptr);
  FileDescriptorProto record;
  // CopyTo leaves out source locations and JSON names. Both would add bytes, so their absence is
  // checked before the length is compared.
  file->CopyTo(&record);
  EXPECT_FALSE(record.has_source_code_info());
  for (const auto& message : record.message_type()) {
    for (const auto& field : message.field()) EXPECT_FALSE(field.has_json_name()) << field.name();
  }
  // A single number for the whole file: a renamed field or an added option usually changes it,
  // even where no other check looks.
  EXPECT_EQ(record.SerializeAsString().size(), GetParam().descriptor_length);
}

TEST_P(SchemaFileTest, HasNoEnumServiceOrExtension) {
  const FileDescriptor* file = File();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->enum_type_count(), 0);
  EXPECT_EQ(file->service_count(), 0);
  EXPECT_EQ(file->extension_count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, SchemaFileTest, testing::ValuesIn(kSchemaFiles),
                         [](const testing::TestParamInfo<SchemaFileCase>& param_info) {
                           // Cuts "vector.proto" down to "vector", because a test name may not
                           // contain a dot.
                           return param_info.param.name.substr(0, param_info.param.name.find('.'));
                         });

}  // namespace
}  // namespace qarn::contract
