// Nesting of the self-referring types: reading stops at the input's
// recursion limit (100 by default); building and writing have no limit.
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "concept.pb.h"
#include "deep_records.h"
#include "base/limits.h"

namespace qarn::contract {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

using qarnmsg::kRecursionLimit;

// A root with `depth` messages nested below it through `link`; the innermost
// one carries a name, so that a lost level shows.
std::unique_ptr<Message> Chain(const FieldDescriptor* link, int depth) {
  // NestedThrough hands back the last message of the chain here; it belongs to `root` and must not
  // outlive it.
  Message* innermost = nullptr;
  std::unique_ptr<Message> root = qarn::test::NestedThrough(link, depth, &innermost);
  const Descriptor* type = innermost->GetDescriptor();
  for (int i = 0; i < type->field_count(); ++i) {
    // Takes the first singular string field in declaration order, whatever it is called, so that
    // one function serves all link types. Bytes fields do not match TYPE_STRING.
    if (type->field(i)->type() == FieldDescriptor::TYPE_STRING && !type->field(i)->is_repeated()) {
      innermost->GetReflection()->SetString(innermost, type->field(i), "innermost");
      break;
    }
  }
  return root;
}

// False means either that the parser refused the input or that the message read differs from the
// one written.
bool ReadsBackUnchanged(const Message& written, const std::string& bytes, int recursion_limit) {
  std::unique_ptr<Message> read(written.New());
  google::protobuf::io::CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()),
                                               static_cast<int>(bytes.size()));
  // The limit belongs to the stream, not to the message, and has to be set before parsing starts.
  input.SetRecursionLimit(recursion_limit);
  if (!read->ParseFromCodedStream(&input)) return false;
  return google::protobuf::util::MessageDifferencer::Equals(*read, written);
}

// `depth` counts the messages below the root, and `reads` says whether a parse with the default
// limit accepts them.
struct DepthCase {
  int depth;
  bool reads;
};

void PrintTo(const DepthCase& depth_case, std::ostream* out) { *out << depth_case.depth; }

// The rows close in on the limit from both sides: 100 messages below the root still parse and 101
// do not. Depth 0 is a root alone.
const DepthCase kDepthCases[] = {
    {0, true}, {1, true}, {99, true}, {100, true}, {101, false}, {102, false}, {300, false},
};

// (self link, depth)
class RecursionLimitTest : public testing::TestWithParam<std::tuple<const FieldDescriptor*, DepthCase>> {
 protected:
  const FieldDescriptor* Link() const { return std::get<0>(GetParam()); }
  const DepthCase& Depth() const { return std::get<1>(GetParam()); }
};

// Writes a chain and reads it through a string, an array and a coded stream with an explicit
// limit. All three must agree on whether the depth is accepted.
TEST_P(RecursionLimitTest, DefaultParseEntryPoints) {
  const std::unique_ptr<Message> chain = Chain(Link(), Depth().depth);
  const std::string bytes = chain->SerializeAsString();
  std::unique_ptr<Message> from_string(chain->New());
  EXPECT_EQ(from_string->ParseFromString(bytes), Depth().reads);
  std::unique_ptr<Message> from_array(chain->New());
  EXPECT_EQ(from_array->ParseFromArray(bytes.data(), static_cast<int>(bytes.size())),
            Depth().reads);
  // A refused parse can leave a partly filled message behind, so content is compared only where
  // reading should succeed.
  if (Depth().reads) {
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*from_string, *chain));
    EXPECT_EQ(from_string->SerializeAsString(), bytes);
  }
  EXPECT_EQ(ReadsBackUnchanged(*chain, bytes, kRecursionLimit), Depth().reads);
}

// Each self-referring field is combined with each of the seven depths. The depth is part of the
// test name, so no depth may appear twice in the table.
INSTANTIATE_TEST_SUITE_P(
    SelfLinks, RecursionLimitTest,
    testing::Combine(testing::ValuesIn(qarn::test::SelfReferringFields()), testing::ValuesIn(kDepthCases)),
    [](const testing::TestParamInfo<RecursionLimitTest::ParamType>& param_info) {
      return qarn::test::SelfReferringFieldTestName(std::get<0>(param_info.param)) + "_Depth" +
             std::to_string(std::get<1>(param_info.param).depth);
    });

// The tool refuses up front what the runtime would; the depths above are
// written around this one number.
TEST(RecursionLimit, TheToolsLimitIsTheRuntimesDefault) {
  EXPECT_EQ(kRecursionLimit, google::protobuf::io::CodedInputStream::GetDefaultRecursionLimit());
}

// Pins the fields that the suite above runs over. If the search for them found nothing or missed
// one, those tests would shrink without failing; this one notices.
TEST(RecursionLimit, TheSelfReferringFieldsAreFoundInTheTypeList) {
  std::vector<std::string> names;
  for (const FieldDescriptor* field : qarn::test::SelfReferringFields()) names.push_back(field->full_name());
  EXPECT_EQ(names, (std::vector<std::string>{"Messages.DirentNode.subdirs", "Messages.Command.before",
                                             "Messages.Command.after", "Messages.Script.before",
                                             "Messages.Script.after", "Messages.Model.sub_models"}));
}

// One level costs exactly one unit of the limit: 5000 nested messages read with a limit of 5000
// and fail with 4999.
TEST(RecursionLimit, ARaisedLimitOfTheInputReadsDeeper) {
  const FieldDescriptor* link = Messages::Script::descriptor()->FindFieldByName("before");
  const std::unique_ptr<Message> chain = Chain(link, 5000);
  const std::string bytes = chain->SerializeAsString();
  EXPECT_TRUE(ReadsBackUnchanged(*chain, bytes, 5000));
  EXPECT_FALSE(ReadsBackUnchanged(*chain, bytes, 4999));
}

// Every level below the root counts, whatever the types on the way.
TEST(RecursionLimit, LevelsAboveTheChainCount) {
  Messages::System system;
  Messages::Script* script = system.add_script();
  // The script added to the system is already level 1, so the loop starts there and adds 99 more
  // for a limit of 100, which puts the innermost script exactly at the limit.
  for (int level = 1; level < kRecursionLimit; ++level) script = script->mutable_before();
  script->set_name("innermost");
  const std::string at_limit = system.SerializeAsString();
  Messages::System read;
  EXPECT_TRUE(read.ParseFromString(at_limit));

  // The new element is empty, but entering it still takes a level, the 101st, and the same tree is
  // now refused.
  script->add_sequence();
  EXPECT_FALSE(read.ParseFromString(system.SerializeAsString()));
}

}  // namespace
}  // namespace qarn::contract
