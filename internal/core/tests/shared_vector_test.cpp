/*
 * Pins down how SharedVector shares, grows and copies its block of elements. Vectors that were
 * never filled point at one static header, while filled ones count their owners in the block, so a
 * write through one owner first detaches it by cloning the elements. The tests watch this from
 * outside through block(), use_count() and capacity(), and use shared_ptr elements to see whether
 * an element was cloned, moved or released.
 */
#include "core/sharedvector/shared_vector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <fmt/format.h>

#include "core/string/shared_string.h"

namespace i_tarno_core {
namespace {

using ::testing::ElementsAre;

TEST(SharedVector, EmptyVectorsAndStringsShareTheStaticHeader) {
  SharedVector<int> empty;
  string::SharedString text;
  EXPECT_EQ(empty.block(), &SHARED_NULL);
  EXPECT_EQ(text.as_vector().block(), &SHARED_NULL);
  {
    SharedVector<int> copy = empty;
    string::SharedString text_copy = text;
    // The static header keeps a count of -1, which copies neither raise nor lower, so an empty
    // vector reports -1 owners.
    EXPECT_EQ(copy.use_count(), -1);
  }
  EXPECT_EQ(SHARED_NULL.refcount.load(), -1);
  EXPECT_EQ(SHARED_NULL.size, 0u);
}

TEST(SharedVector, GrowthRule) {
  SharedVector<std::uint64_t> wide;
  wide.push(1);
  EXPECT_EQ(wide.capacity(), 4u);
  // The first push reserved four places, so three of these fit and the fifth element doubles the
  // capacity to 8.
  for (int i = 0; i < 4; ++i) wide.push(i);
  EXPECT_EQ(wide.capacity(), 8u);
  SharedVector<std::uint8_t> bytes;
  bytes.push(1);
  EXPECT_EQ(bytes.capacity(), 8u);
}

TEST(SharedVector, DetachOfSharedBlockClonesWithExactCapacity) {
  SharedVector<std::shared_ptr<int>> original;
  for (int i = 0; i < 3; ++i) original.push(std::make_shared<int>(i));
  SharedVector<std::shared_ptr<int>> copy = original;
  EXPECT_EQ(original.use_count(), 2);
  copy.make_mut_slice()[0] = std::make_shared<int>(10);
  // The clone gets room for just the 3 elements present, without the spare room that pushing
  // leaves.
  EXPECT_EQ(copy.capacity(), 3u);
  EXPECT_EQ(original.use_count(), 1);
  EXPECT_EQ(*original[0], 0);
  EXPECT_EQ(*copy[0], 10);
  EXPECT_EQ(copy[1], original[1]);  // clones share the pointee
  EXPECT_EQ(original[1].use_count(), 2);
}

TEST(SharedVector, DetachOfUniqueBlockWithRoomKeepsIt) {
  SharedVector<int> vector{1, 2};
  vector.push(3);
  const void* block = vector.block();
  vector.detach(3);
  vector.make_mut_slice()[0] = 7;
  EXPECT_EQ(vector.block(), block);
  EXPECT_THAT(vector.as_span(), ElementsAre(7, 2, 3));
}

TEST(SharedVector, DetachToSmallerCapacityKeepsLeadingElements) {
  SharedVector<std::shared_ptr<int>> vector;
  auto dropped = std::make_shared<int>(3);
  vector.push(std::make_shared<int>(1));
  vector.push(std::make_shared<int>(2));
  vector.push(dropped);
  {
    // A unique block with room is left alone whatever the capacity asked for.
    vector.detach(2);
    EXPECT_EQ(vector.size(), 3u);
  }
  auto other_owner = vector;
  // The block now has two owners, so the same call clones, and only the first two elements go to
  // the new block.
  vector.detach(2);
  other_owner = {};
  EXPECT_EQ(vector.size(), 2u);
  EXPECT_EQ(vector.capacity(), 2u);
  EXPECT_EQ(*vector[1], 2);
  // Emptying other_owner released the old block, the last holder of the third element besides the
  // local variable.
  EXPECT_EQ(dropped.use_count(), 1);
}

TEST(SharedVector, FromEmptySliceAllocates) {
  SharedVector<int> vector = SharedVector<int>::from(std::span<const int>());
  EXPECT_NE(vector.block(), &SHARED_NULL);
  EXPECT_EQ(vector.use_count(), 1);
  EXPECT_EQ(vector.capacity(), 0u);
}

TEST(SharedVector, EqualityIgnoresCapacity) {
  SharedVector<int> exact{1, 2, 3};
  SharedVector<int> grown;
  for (int i = 1; i <= 3; ++i) grown.push(i);
  EXPECT_NE(exact.capacity(), grown.capacity());
  EXPECT_EQ(exact, grown);
  EXPECT_NE(exact, (SharedVector<int>{1, 2}));
  // One side is the static header and the other an allocated block of capacity 0; equality looks
  // at the elements only.
  EXPECT_EQ(SharedVector<int>(), SharedVector<int>::from(std::span<const int>()));
}

TEST(SharedVector, IterationByValue) {
  auto first = std::make_shared<int>(1);
  auto second = std::make_shared<int>(2);
  SharedVector<std::shared_ptr<int>> shared{first, second};
  {
    SharedVector<std::shared_ptr<int>> copy = shared;
    auto iter = std::move(copy).into_iter();
    auto item = iter.next();
    ASSERT_TRUE(item);
    EXPECT_EQ(*item, first);
    EXPECT_EQ(shared[0], first);  // the other owner keeps its elements
  }
  EXPECT_EQ(shared.use_count(), 1);
  EXPECT_EQ(first.use_count(), 2);
  {
    // With a single owner the elements leave the block itself, so first is held by the local
    // variable and by item.
    auto iter = std::move(shared).into_iter();
    auto item = iter.next();
    EXPECT_EQ(first.use_count(), 2);  // moved out, not cloned
    // Dropped before the end: the rest goes with the iterator.
  }
  EXPECT_EQ(first.use_count(), 1);
  EXPECT_EQ(second.use_count(), 1);
}

TEST(SharedVector, ExtendAndFromIter) {
  std::vector<int> source{1, 2, 3, 4, 5};
  // The second argument is smaller than the source and still every element arrives, so it does not
  // limit the length.
  auto vector = SharedVector<int>::from_iter(source, 2);
  EXPECT_THAT(vector.as_span(), ElementsAre(1, 2, 3, 4, 5));
  vector.extend(std::vector<int>{6}, 1);
  EXPECT_EQ(vector.size(), 6u);
}

TEST(SharedVector, DebugRendering) {
  SharedVector<int> vector{1, 2};
  EXPECT_EQ(fmt::format("{}", vector), "[1, 2]");
  EXPECT_EQ(fmt::format("{:#}", vector), "[\n    1,\n    2,\n]");
  EXPECT_EQ(fmt::format("{}", SharedVector<int>()), "[]");
  SharedVector<std::uint8_t> bytes{7, 200};
  EXPECT_EQ(fmt::format("{}", bytes.as_slice()), "[7, 200]");
  EXPECT_EQ(fmt::format("{}", Slice<std::uint8_t>()), "[]");
}

}  // namespace
}  // namespace i_tarno_core
