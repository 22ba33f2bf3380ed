// Every type can live on an arena; a tree on an arena is released with it
// and leaves nothing on the heap.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <google/protobuf/arena.h>
#include <gtest/gtest.h>

#include "concept.pb.h"
#include "heap_counter.h"
#include "message_filler.h"
#include "message_tree.h"

namespace qarn::contract {
namespace {

using google::protobuf::Arena;
using google::protobuf::ArenaOptions;

// Totals over all blocks that arenas with CountedBlocks() options take and give back. They are
// global because the arena's callbacks are plain function pointers without a context argument.
struct BlockCounts {
  std::atomic<int64_t> allocated{0};
  std::atomic<int64_t> released{0};
  std::atomic<int64_t> bytes_allocated{0};
  std::atomic<int64_t> bytes_released{0};
};

BlockCounts blocks;

// Uses malloc, not operator new: the heap counter sees only operator new, so arena blocks never
// appear in HeapAllocationsMade() and a heap use of zero can be expected.
void* AllocateBlock(size_t size) {
  blocks.allocated.fetch_add(1);
  blocks.bytes_allocated.fetch_add(static_cast<int64_t>(size));
  return std::malloc(size);
}

// The arena hands back the size with the block, which lets the test compare bytes as well as block
// counts.
void ReleaseBlock(void* block, size_t size) {
  blocks.released.fetch_add(1);
  blocks.bytes_released.fetch_add(static_cast<int64_t>(size));
  std::free(block);
}

ArenaOptions CountedBlocks() {
  ArenaOptions options;
  // Small blocks make a System tree need several of them, so the release test covers more than the
  // first block.
  options.start_block_size = 256;
  options.max_block_size = 4096;
  options.block_alloc = &AllocateBlock;
  options.block_dealloc = &ReleaseBlock;
  return options;
}

// Longer than any short-string buffer, so that the strings own heap memory.
const std::string kLongText(100, 'x');

// Checks the two ways a tree can grow on an arena: filled field by field, and created by the
// parser. Both trees share one arena, and an empty list from MessagesOffArena means that no
// message of the tree lives elsewhere.
template <class T>
void ExpectTreeOnItsArena() {
  Arena arena;
  T* root = Arena::CreateMessage<T>(&arena);
  EXPECT_EQ(root->GetArena(), &arena);
  FillEveryField(root, 3);
  // A root without sub-messages would pass the next check without testing anything.
  EXPECT_GT(MessagesInTree(*root).size(), 1u);
  EXPECT_EQ(MessagesOffArena(*root, &arena), std::vector<std::string>())
      << T::descriptor()->full_name();

  T* parsed = Arena::CreateMessage<T>(&arena);
  ASSERT_TRUE(parsed->ParseFromString(root->SerializeAsString()));
  EXPECT_EQ(MessagesOffArena(*parsed, &arena), std::vector<std::string>())
      << T::descriptor()->full_name();
}

TEST(ArenaTree, EveryLayerPlacesItsTreeOnTheArena) {
  ExpectTreeOnItsArena<Messages::Record64>();
  ExpectTreeOnItsArena<Messages::Zone>();
  ExpectTreeOnItsArena<Messages::Topology>();
  ExpectTreeOnItsArena<Messages::Meta>();
  ExpectTreeOnItsArena<Messages::System>();
}

TEST(ArenaTree, TypedAccessorsCreateOnTheArena) {
  Arena arena;
  auto* zone = Arena::CreateMessage<Messages::Zone>(&arena);
  EXPECT_EQ(zone->mutable_bounds()->GetArena(), &arena);
  auto* topology = Arena::CreateMessage<Messages::Topology>(&arena);
  EXPECT_EQ(topology->mutable_grid_control()->mutable_bounds()->GetArena(), &arena);
  auto* system = Arena::CreateMessage<Messages::System>(&arena);
  // Each accessor creates its message on the arena of its parent, so checking the last one of the
  // chain covers the whole path.
  EXPECT_EQ(system->add_script()->add_sequence()->mutable_function()->GetArena(), &arena);
  EXPECT_EQ(system->mutable_meta()->mutable_revision()->GetArena(), &arena);
}

// Builds, parses and writes a System tree on a fresh arena.
void BuildOnArena(const ArenaOptions& options, const std::string& text, int64_t* heap_used) {
  Arena arena(options);
  std::string bytes;
  // Reserved before the count begins: otherwise the growing output string would be counted as heap
  // use of the tree.
  bytes.reserve(1 << 20);
  // The difference taken below counts allocations made in between, freed or not, so a temporary
  // allocation shows up as well.
  const int64_t heap_before = HeapAllocationsMade();
  auto* system = Arena::CreateMessage<Messages::System>(&arena);
  FillEveryField(system, 3, text);
  system->SerializeToString(&bytes);
  auto* parsed = Arena::CreateMessage<Messages::System>(&arena);
  parsed->ParseFromString(bytes);
  *heap_used = HeapAllocationsMade() - heap_before;
  EXPECT_GT(bytes.size(), 1000u);
  // Confirms that the reserved 1 << 20 bytes were enough, so that the output string never had to
  // reallocate while the count ran.
  EXPECT_LT(bytes.size(), bytes.capacity());
}

class ArenaReleaseTest : public testing::Test {
 protected:
  void SetUp() override {
    int64_t ignored = 0;
    // The first use completes descriptors and reflection, which stay.
    BuildOnArena(CountedBlocks(), kLongText, &ignored);
    // The warm-up above went through the same callbacks, so its blocks are taken out of the totals
    // before the test body starts.
    blocks.allocated = 0;
    blocks.released = 0;
    blocks.bytes_allocated = 0;
    blocks.bytes_released = 0;
  }
};

TEST_F(ArenaReleaseTest, EveryBlockIsReleasedWithTheArena) {
  int64_t heap_used = 0;
  BuildOnArena(CountedBlocks(), kLongText, &heap_used);
  EXPECT_GT(blocks.allocated.load(), 1);
  // BuildOnArena has destroyed its arena by the time it returns, so every block must be back here.
  EXPECT_EQ(blocks.released.load(), blocks.allocated.load());
  EXPECT_EQ(blocks.bytes_released.load(), blocks.bytes_allocated.load());
}

TEST_F(ArenaReleaseTest, NoHeapAllocationOutlivesTheArena) {
  const int64_t live_before = LiveHeapAllocations();
  int64_t heap_used = 0;
  BuildOnArena(CountedBlocks(), kLongText, &heap_used);
  EXPECT_GT(heap_used, 0) << "long strings keep their characters on the heap";
  EXPECT_EQ(LiveHeapAllocations(), live_before);
}

TEST_F(ArenaReleaseTest, TreeWithShortStringsTakesNothingFromTheHeap) {
  // Starts at -1 so that the expected 0 can only come from BuildOnArena.
  int64_t heap_used = -1;
  // A one-character string fits into the buffer inside the string object, and that object itself
  // lies in the arena's memory.
  BuildOnArena(CountedBlocks(), "s", &heap_used);
  EXPECT_EQ(heap_used, 0);
}

TEST(HeapTree, DeletingAHeapTreeFreesEverything) {
  {
    // What the first use builds and keeps for the process must exist before the live count is
    // taken, or it would look like a leak.
    Messages::System warm_up;
    FillEveryField(&warm_up, 3, kLongText);
  }
  const int64_t live_before = LiveHeapAllocations();
  {
    // The inner scope destroys both trees, the filled one and the parsed one, before the live
    // count is read again.
    Messages::System system;
    FillEveryField(&system, 3, kLongText);
    Messages::System parsed;
    ASSERT_TRUE(parsed.ParseFromString(system.SerializeAsString()));
  }
  EXPECT_EQ(LiveHeapAllocations(), live_before);
}

}  // namespace
}  // namespace qarn::contract
