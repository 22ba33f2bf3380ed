// Reading is bounded by the runtime's recursion limit (100 nested levels
// read, 101 fail) for every self-referring type, also when the input comes
// in pieces and when it nests far deeper than any stack could follow. The
// contract suite covers the flat entry points level by level.
#include <memory>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include "deep_records.h"
#include "engines/check.h"
#include "base/limits.h"
#include "wire_bytes.h"

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

using qarnmsg::kRecursionLimit;

class RecursionLimit : public testing::TestWithParam<const FieldDescriptor*> {
 protected:
  void SetUp() override {
    field_ = GetParam();
    prototype_ = google::protobuf::MessageFactory::generated_factory()->GetPrototype(field_->containing_type());
  }

  // A root with `levels` messages nested below it through the field; the
  // innermost one carries a mark so that its loss shows.
  std::unique_ptr<Message> BuildNested(int levels) const {
    Message* current = nullptr;
    std::unique_ptr<Message> root = qarn::test::NestedThrough(field_, levels, &current);
    const FieldDescriptor* mark = current->GetDescriptor()->field(0);
    if (mark->type() == FieldDescriptor::TYPE_STRING) {
      current->GetReflection()->SetString(current, mark, "innermost");
    }
    return root;
  }

  bool Parses(const std::string& wire) const {
    std::unique_ptr<Message> message(prototype_->New());
    return message->ParseFromString(wire);
  }

  // In small chunks, so that nested records cross chunk boundaries.
  bool ParsesFromStream(const std::string& wire) const {
    std::unique_ptr<Message> message(prototype_->New());
    google::protobuf::io::ArrayInputStream stream(wire.data(), static_cast<int>(wire.size()), 64);
    return message->ParseFromZeroCopyStream(&stream);
  }

  const FieldDescriptor* field_ = nullptr;
  const Message* prototype_ = nullptr;
};

TEST_P(RecursionLimit, OneLevelPastTheLimitFailsFromAStream) {
  const std::string at_limit = BuildNested(kRecursionLimit)->SerializeAsString();
  const std::string past_limit = BuildNested(kRecursionLimit + 1)->SerializeAsString();
  EXPECT_TRUE(ParsesFromStream(at_limit));
  EXPECT_FALSE(ParsesFromStream(past_limit));
}

TEST_P(RecursionLimit, MillionLevelsFailWithoutExhaustingTheStack) {
  // Unbounded recursion would need far more than a thread's stack here.
  const std::string wire = qarn::test::Nest(field_->number(), 1000000);
  EXPECT_FALSE(Parses(wire));

  // The locating reader of `qarnmsg check` stops at the same depth.
  const qarnmsg::CheckResult check = qarnmsg::CheckRecord(prototype_->GetDescriptor(), wire);
  EXPECT_EQ(check.failure.fault, qarnmsg::Fault::kTooDeep) << qarnmsg::DescribeFailure(check);
}

INSTANTIATE_TEST_SUITE_P(SelfReferringFields, RecursionLimit, testing::ValuesIn(qarn::test::SelfReferringFields()),
                         [](const testing::TestParamInfo<const FieldDescriptor*>& case_info) {
                           return qarn::test::SelfReferringFieldTestName(case_info.param);
                         });

}  // namespace
