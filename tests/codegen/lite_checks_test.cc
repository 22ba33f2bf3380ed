// The plugin's checks in LITE_RUNTIME classes, which have no descriptors:
// even a type without fields gets the generated merge and destructor there.
#include <functional>
#include <string>

#include <google/protobuf/arena.h>
#include <gtest/gtest.h>

#include "lite.pb.h"
#include "log_capture.h"

namespace qarn::codegen_test {
namespace {

using google::protobuf::Arena;

// EXPECT_DEATH takes these as regular expressions and looks for them in the dying child's stderr,
// so the parentheses of the checked expression are escaped to match literally.
constexpr char kSelfMerge[] = "CHECK failed: \\(&from\\) != \\(this\\): ";
constexpr char kArenaDelete[] = "CHECK failed: GetArenaNoVirtual\\(\\) == nullptr: ";

// An exception that leaves a noexcept function ends in std::terminate, so a failed check that
// throws really kills the child process.
void Uncaught(const std::function<void()>& operation) noexcept { operation(); }

Light Filled() {
  Light light;
  // The message's own list is 1, 2; the 3 goes into the child of the map entry "a" and doesn't
  // count towards list_size() of the result.
  light.add_list(1);
  light.add_list(2);
  (*light.mutable_children())["a"].mutable_child()->add_list(3);
  light.mutable_child()->set_text("leaf");
  return light;
}

class LiteChecksTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(LiteChecksTest, MergeOfItselfDies) {
  Light light = Filled();
  EXPECT_DEATH(Uncaught([&] { light.MergeFrom(light); }), kSelfMerge);
  EXPECT_DEATH(Uncaught([&] { light.CheckTypeAndMergeFrom(light); }), kSelfMerge);
  LightNothing nothing;
  EXPECT_DEATH(Uncaught([&] { nothing.MergeFrom(nothing); }), kSelfMerge);
}

TEST_F(LiteChecksTest, DeletingAnArenaMessageDies) {
  Arena arena;
  auto* light = Arena::CreateMessage<Light>(&arena);
  *light = Filled();
  // The delete runs in the child process only, so the parent's message stays intact until its
  // arena releases it.
  EXPECT_DEATH(Uncaught([&] { delete light; }), kArenaDelete);
  auto* nothing = Arena::CreateMessage<LightNothing>(&arena);
  EXPECT_DEATH(Uncaught([&] { delete nothing; }), kArenaDelete);
}

TEST_F(LiteChecksTest, OrdinaryUseRunsNoCheck) {
  qarn::test::LogCapture log;
  const std::string bytes = Filled().SerializeAsString();
  {
    Arena arena;
    auto* light = Arena::CreateMessage<Light>(&arena);
    ASSERT_TRUE(light->ParseFromString(bytes));
    EXPECT_EQ(light->SerializeAsString(), bytes);
    // Replacing the oneof's message and a map value frees them the arena way.
    light->set_text("text");
    (*light->mutable_children())["a"].Clear();
    light->mutable_children()->erase("a");
    Light copy = *light;
    copy.MergeFrom(*light);
    // The copy starts with 1, 2 and the merge appends 1, 2 again, which gives 4 elements; a string
    // is replaced, so the text isn't doubled.
    EXPECT_EQ(copy.list_size(), 4);
    EXPECT_EQ(copy.text(), "text");
  }
  // Read after the arena is gone, so that a message logged while it is destroyed would show up
  // too.
  EXPECT_EQ(log.Text(), "");
}

}  // namespace
}  // namespace qarn::codegen_test
