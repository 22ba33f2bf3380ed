// The generated descriptor keeps the JSON names the schema declares and no
// others, as --cpp_out writes it: protoc gives the plugin a JSON name for
// every field.
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "constructs.pb.h"

namespace qarn::codegen_test {
namespace {

TEST(GeneratedJsonNames, OnlyDeclaredNamesAreEmbedded) {
  const google::protobuf::Descriptor* leaf = Leaf::descriptor();
  const google::protobuf::FieldDescriptor* declared = leaf->FindFieldByName("display_name");
  ASSERT_NE(declared, nullptr);
  EXPECT_TRUE(declared->has_json_name());
  EXPECT_EQ(declared->json_name(), "shown");
  for (const char* name : {"value", "list", "label"}) {
    const google::protobuf::FieldDescriptor* derived = leaf->FindFieldByName(name);
    ASSERT_NE(derived, nullptr) << name;
    EXPECT_FALSE(derived->has_json_name()) << name;
  }
  const google::protobuf::FieldDescriptor* nested =
      Outer::Middle::descriptor()->FindFieldByName("by_name");
  ASSERT_NE(nested, nullptr);
  EXPECT_FALSE(nested->has_json_name());
  EXPECT_EQ(nested->json_name(), "byName");
}

}  // namespace
}  // namespace qarn::codegen_test
