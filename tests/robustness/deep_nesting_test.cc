// Reading is bounded by the runtime's recursion limit (100 nested levels
// read, 101 fail) for every self-referring type, also when the input comes
// in pieces and when it nests far deeper than any stack could follow. The
// contract suite covers the flat entry points level by level.
#include <memory>
#include <ostream>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include "concept.pb.h"
#include "qarnmsg/check.h"
#include "vector.pb.h"
#include "wire_bytes.h"

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

constexpr int kRecursionLimit = 100;

struct SelfReference {
  const google::protobuf::Descriptor* (*type)();
  const char* field;
};

std::ostream& operator<<(std::ostream& out, const SelfReference& ref) {
  return out << ref.type()->name() << "." << ref.field;
}

const SelfReference kSelfReferences[] = {
    {&Messages::DirentNode::descriptor, "subdirs"}, {&Messages::Command::descriptor, "before"},
    {&Messages::Command::descriptor, "after"},      {&Messages::Script::descriptor, "before"},
    {&Messages::Script::descriptor, "after"},       {&Messages::Model::descriptor, "sub_models"},
};

class RecursionLimit : public testing::TestWithParam<SelfReference> {
 protected:
  void SetUp() override {
    const google::protobuf::Descriptor* type = GetParam().type();
    field_ = type->FindFieldByName(GetParam().field);
    ASSERT_NE(field_, nullptr);
    prototype_ = google::protobuf::MessageFactory::generated_factory()->GetPrototype(type);
  }

  // A root with `levels` messages nested below it through the field, built
  // with reflection; the innermost one carries a mark so that its loss shows.
  std::unique_ptr<Message> BuildNested(int levels) const {
    std::unique_ptr<Message> root(prototype_->New());
    Message* current = root.get();
    for (int level = 0; level < levels; ++level) {
      const auto* reflection = current->GetReflection();
      current = field_->is_repeated() ? reflection->AddMessage(current, field_)
                                      : reflection->MutableMessage(current, field_);
    }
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
  const std::string wire = qarn_robustness::Nest(field_->number(), 1000000);
  EXPECT_FALSE(Parses(wire));

  // The locating reader of `qarnmsg check` stops at the same depth.
  const qarnmsg::CheckResult check = qarnmsg::CheckRecord(prototype_->GetDescriptor(), wire);
  EXPECT_EQ(check.failure.fault, qarnmsg::Fault::kTooDeep) << qarnmsg::DescribeFailure(check);
}

INSTANTIATE_TEST_SUITE_P(SelfReferringFields, RecursionLimit, testing::ValuesIn(kSelfReferences),
                         [](const testing::TestParamInfo<SelfReference>& case_info) {
                           return case_info.param.type()->name() + "_" + case_info.param.field;
                         });

}  // namespace
