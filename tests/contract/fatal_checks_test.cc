// The two fatal checks: merging a message into itself and deleting a message
// that lives on an arena.
#include <functional>
#include <memory>
#include <string>

#include <google/protobuf/arena.h>
#include <google/protobuf/stubs/common.h>
#include <gtest/gtest.h>

#include "concept.pb.h"
#include "log_capture.h"
#include "message_filler.h"
#include "message_types.h"

namespace qarn::contract {
namespace {

using google::protobuf::Arena;
using google::protobuf::Descriptor;
using google::protobuf::FatalException;
using google::protobuf::Message;
using qarn::test::LogCapture;
using qarn::test::LogEntry;

// The same text in two forms: plain for comparing strings, and escaped for EXPECT_DEATH, which
// reads a regular expression.
constexpr char kSelfMergeText[] = "CHECK failed: (&from) != (this): ";
constexpr char kSelfMergePattern[] = "CHECK failed: \\(&from\\) != \\(this\\): ";
constexpr char kArenaDeletePattern[] = "CHECK failed: GetArenaNoVirtual\\(\\) == nullptr: ";

// A FATAL log throws FatalException once the log handler has run. A caller
// that does not catch it ends in std::terminate; GoogleTest would instead
// trap the exception as a test failure, so the operation runs where no
// exception can leave.
void Uncaught(const std::function<void()>& operation) noexcept { operation(); }

class FatalCheckTest : public testing::TestWithParam<const Descriptor*> {
 protected:
  // The threadsafe style starts the test program anew for each death test instead of only forking,
  // which is the sounder choice when threads may exist.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  // Returns a filled heap message that the caller owns, so the self-merge has content that it
  // could damage.
  std::unique_ptr<Message> Filled() const {
    std::unique_ptr<Message> message(Prototype(GetParam()).New());
    FillEveryField(message.get(), 1);
    return message;
  }
};

TEST_P(FatalCheckTest, MergeOfItselfThroughMessageDies) {
  std::unique_ptr<Message> message = Filled();
  // The merge happens in the child process; the message of this process isn't touched.
  EXPECT_DEATH(Uncaught([&] { message->MergeFrom(*message); }), kSelfMergePattern);
}

TEST_P(FatalCheckTest, MergeOfItselfThroughMessageLiteDies) {
  std::unique_ptr<Message> message = Filled();
  // CheckTypeAndMergeFrom is the entry point of MessageLite, so this shows that the check is also
  // reached without the Message interface.
  EXPECT_DEATH(Uncaught([&] { message->CheckTypeAndMergeFrom(*message); }), kSelfMergePattern);
}

// Stays in this process and catches the exception, because after a death test neither the message
// nor the log entries of the child could be examined.
TEST_P(FatalCheckTest, MergeOfItselfLogsFatalAndChangesNothing) {
  std::unique_ptr<Message> message = Filled();
  const std::string before = message->SerializeAsString();
  LogCapture log;
  try {
    message->MergeFrom(*message);
    // Reached only if the merge comes back without throwing.
    ADD_FAILURE() << "MergeFrom of itself returned";
  } catch (const FatalException& fatal) {
    EXPECT_STREQ(fatal.what(), kSelfMergeText);
  }
  const std::vector<LogEntry> entries = log.Take();
  // Exactly one entry is expected: the check logs once, and nothing else is logged before the
  // exception leaves.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, google::protobuf::LOGLEVEL_FATAL);
  EXPECT_EQ(entries[0].message, kSelfMergeText);
  // The check must fail before the merge has written anything, so the bytes are the same as before
  // the attempt.
  EXPECT_EQ(message->SerializeAsString(), before);
}

TEST_P(FatalCheckTest, DeletingAnArenaMessageDies) {
  Arena arena;
  // The arena owns this message and releases it at the end of the test; the delete below happens
  // in the child only.
  Message* message = Prototype(GetParam()).New(&arena);
  FillEveryField(message, 1);
  EXPECT_DEATH(Uncaught([&] { delete message; }), kArenaDeletePattern);
}

TEST_P(FatalCheckTest, DeletingAHeapMessageIsFine) {
  LogCapture log;
  // Filled() returns a temporary owner, and reset() deletes the message while the log is being
  // captured.
  Filled().reset();
  EXPECT_TRUE(log.Take().empty());
}

INSTANTIATE_TEST_SUITE_P(AllTypes, FatalCheckTest, testing::ValuesIn(AllMessageTypes()),
                         [](const testing::TestParamInfo<const Descriptor*>& param_info) {
                           return TypeTestName(param_info.param);
                         });

class TypedFatalCheckTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Calls the generated MergeFrom(const T&) directly, an overload that the tests through Message and
// MessageLite don't name.
template <class T>
void ExpectTypedSelfMergeDies() {
  T message;
  FillEveryField(&message, 1);
  EXPECT_DEATH(Uncaught([&] { message.MergeFrom(message); }), kSelfMergePattern)
      << T::descriptor()->full_name();
}

TEST_F(TypedFatalCheckTest, MergeOfItselfDies) {
  ExpectTypedSelfMergeDies<Messages::Extrema>();
  ExpectTypedSelfMergeDies<Messages::Record64>();
  ExpectTypedSelfMergeDies<Messages::Zone>();
  ExpectTypedSelfMergeDies<Messages::Script>();
  ExpectTypedSelfMergeDies<Messages::System>();
}

// Without the check the lists would be appended to themselves.
TEST_F(TypedFatalCheckTest, ExtremaKeepsItsListsWhenMergedIntoItself) {
  Messages::Extrema extrema;
  extrema.add_min(1);
  extrema.add_min(2);
  // Caught in this process, so that the list can be read afterwards; a merge that ran would have
  // left 1, 2, 1, 2.
  EXPECT_THROW(extrema.MergeFrom(extrema), FatalException);
  ASSERT_EQ(extrema.min_size(), 2);
  EXPECT_EQ(extrema.min(0), 1);
  EXPECT_EQ(extrema.min(1), 2);
}

// Here delete sees the concrete type and not a Message pointer, and the arena check has to stop it
// just the same.
TEST_F(TypedFatalCheckTest, DeletingATypedArenaMessageDies) {
  Arena arena;
  auto* zone = Arena::CreateMessage<Messages::Zone>(&arena);
  EXPECT_DEATH(Uncaught([&] { delete zone; }), kArenaDeletePattern);
  auto* extrema = Arena::CreateMessage<Messages::Extrema>(&arena);
  EXPECT_DEATH(Uncaught([&] { delete extrema; }), kArenaDeletePattern);
}

}  // namespace
}  // namespace qarn::contract
