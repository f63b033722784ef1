/*
 * Tests the owners of a VRc block by recording when the object is destroyed and when its memory is
 * freed. The tables' drop and dealloc slots log to the Events that `events` points at, then call
 * the standard entries, so blocks are really released. VRcTest sets that pointer around each test,
 * and the tests compare the log and the freed layout after owners go.
 */
#include "helpers/vtable/vrc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using tarno_vtable::Layout;
using tarno_vtable::VRc;
using tarno_vtable::VRefMut;
using tarno_vtable::VWeak;

struct Events {
  std::vector<const char*> log;
  Layout freed;
};

struct TestVTable {
  int (*value)(tarno_vtable::VRef<TestVTable>);
  Layout (*drop_in_place)(VRefMut<TestVTable>);
  void (*dealloc)(const TestVTable*, std::byte*, Layout);
};

Events* events = nullptr;

template <class T>
Layout logged_drop(VRefMut<TestVTable> self) {
  events->log.push_back("drop");
  return tarno_vtable::drop_in_place<TestVTable, T>(self);
}
void logged_dealloc(const TestVTable* table, std::byte* block, Layout layout) {
  events->log.push_back("dealloc");
  events->freed = layout;
  tarno_vtable::dealloc(table, block, layout);
}

struct Small {
  int value = 0;
  static const TestVTable& static_vtable();
};
const TestVTable small_table{[](auto self) { return self.template as<Small>().value; }, &logged_drop<Small>,
                             &logged_dealloc};
// Hands out the one table object, since `downcast` compares table addresses, not contents.
const TestVTable& Small::static_vtable() { return small_table; }

// The alignment rounds the size from 40 up to 64 bytes.
struct alignas(32) Aligned {
  std::uint8_t bytes[40] = {};
  static const TestVTable& static_vtable();
};
const TestVTable aligned_table{[](auto) { return 32; }, &logged_drop<Aligned>, &logged_dealloc};
const TestVTable& Aligned::static_vtable() { return aligned_table; }

class VRcTest : public ::testing::Test {
 protected:
  void SetUp() override { events = &recorded; }
  // Runs after the test body's locals are gone, so owners released at its end still have a log to
  // write to.
  void TearDown() override { events = nullptr; }
  Events recorded;
};

TEST(VRcLayout, BlockHasHeaderThenObjectAtItsAlignment) {
  // Header: table pointer, two 32-bit counts, a 16-bit offset: 18 bytes on 64-bit targets.
  EXPECT_EQ(tarno_vtable::data_offset<TestVTable>(8), 24u);
  EXPECT_EQ(tarno_vtable::data_offset<TestVTable>(32), 32u);
  // The object starts at 32 and ends at 72, which rounds up to 96, a multiple of 32.
  EXPECT_EQ((tarno_vtable::block_layout<TestVTable>({40, 32})), (Layout{96, 32}));
  EXPECT_EQ((tarno_vtable::block_layout<TestVTable>({24, 8})), (Layout{48, 8}));
  // A tiny object still leaves room for the stored layout.
  EXPECT_EQ((tarno_vtable::block_layout<TestVTable>({4, 4})), (Layout{40, 8}));
}

TEST_F(VRcTest, LastStrongOwnerDropsAndFreesWhenNoWeakOwnerIsLeft) {
  {
    VRc<TestVTable, Small> rc = VRc<TestVTable, Small>::make(Small{7});
    VRc<TestVTable> erased = rc;
    EXPECT_EQ(erased.vtable()->value(erased.borrow()), 7);
    EXPECT_TRUE(VRc<TestVTable>::ptr_eq(erased, VRc<TestVTable>(rc)));
    // The temporary owner in the line above is gone by now, so only `rc` and `erased` count.
    EXPECT_EQ(rc.strong_count(), 2u);
    // No VWeak exists: this one is the count all strong owners hold together.
    EXPECT_EQ(rc.weak_count(), 1u);
  }
  EXPECT_EQ(recorded.log, (std::vector<const char*>{"drop", "dealloc"}));
  EXPECT_EQ(recorded.freed, (Layout{40, 8}));
}

TEST_F(VRcTest, WeakOwnerOutlivesTheObjectAndFreesTheBlockWithTheStoredLayout) {
  VWeak<TestVTable> weak;
  {
    auto rc = VRc<TestVTable, Aligned>::make();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(rc.get()) % 32, 0u);
    weak = VRc<TestVTable>(rc).downgrade();
    EXPECT_TRUE(weak.upgrade());
  }
  // The object is destroyed, but `weak` still holds the block, which now stores its own layout: 32
  // + 64 = 96 bytes.
  EXPECT_EQ(recorded.log, (std::vector<const char*>{"drop"}));
  EXPECT_FALSE(weak.upgrade());
  weak.reset();
  EXPECT_EQ(recorded.log, (std::vector<const char*>{"drop", "dealloc"}));
  EXPECT_EQ(recorded.freed, (Layout{96, 32}));
}

TEST_F(VRcTest, DowncastChecksTheTableAndChangesNoCountOnAMiss) {
  VRc<TestVTable> erased = VRc<TestVTable, Small>::make(Small{3});
  // The block carries Small's table, so the miss returns before the strong count is raised.
  EXPECT_FALSE(erased.downcast<Aligned>(Aligned::static_vtable()));
  EXPECT_EQ(erased.strong_count(), 1u);
  VRc<TestVTable, Small> typed = erased.downcast<Small>(Small::static_vtable());
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->value, 3);
  EXPECT_EQ(erased.strong_count(), 2u);
}

TEST_F(VRcTest, MappedOwnerKeepsTheBlockAliveAndFailsToUpgradeAfterwards) {
  auto rc = VRc<TestVTable, Small>::make(Small{5});
  tarno_vtable::VStrongMapped<TestVTable, int> mapped(rc, &rc->value);
  tarno_vtable::VWeakMapped<TestVTable, int> weak = mapped.downgrade();
  // `mapped` took its own strong count through `parent_`, so the object stays and nothing is
  // logged.
  rc.reset();
  EXPECT_TRUE(recorded.log.empty());
  EXPECT_EQ(*weak.upgrade(), 5);
  // Assigning an empty owner lets the last strong count go. `weak` still holds the block, so only
  // the drop is logged here and the dealloc comes when `weak` is destroyed.
  mapped = {};
  EXPECT_EQ(recorded.log, (std::vector<const char*>{"drop"}));
  EXPECT_FALSE(weak.upgrade());
}

}  // namespace
