/*
 * Checks that a full cache evicts the entry left unused the longest, that a known key is
 * overwritten in place, and that clear leaves nothing behind. A get returns null for an absent key
 * and otherwise counts as a use, so the reads between the puts decide what is evicted next.
 */
#include "lsp/preview/design/lru_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace tarno_lsp::preview {
namespace {

TEST(LruCacheTest, AFullCacheEvictsTheLeastRecentlyUsedEntry) {
  LruCache<int, std::string> cache(10);
  for (int i = 0; i < 10; ++i) cache.put(i, std::to_string(i));
  // Asking for 0 makes it the most recent one, so 1 is the oldest now.
  ASSERT_NE(cache.get(0), nullptr);
  cache.put(10, "10");
  EXPECT_EQ(cache.size(), 10u);
  EXPECT_EQ(cache.get(1), nullptr);
  ASSERT_NE(cache.get(0), nullptr);
  EXPECT_EQ(*cache.get(0), "0");
  EXPECT_EQ(*cache.get(10), "10");
}

TEST(LruCacheTest, StoringAKnownKeyReplacesItsValueWithoutEvicting) {
  LruCache<int, bool> cache(2);
  cache.put(1, true);
  cache.put(2, true);
  cache.put(1, false);
  // Three puts, two keys: the second put of 1 took no extra slot.
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(*cache.get(1), false);
  cache.put(3, true);
  // 2 was the least recently used.
  EXPECT_EQ(cache.get(2), nullptr);
  EXPECT_NE(cache.get(1), nullptr);
}

TEST(LruCacheTest, ClearForgetsEverything) {
  LruCache<int, bool> cache(3);
  cache.put(1, true);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.get(1), nullptr);
}

}  // namespace
}  // namespace tarno_lsp::preview
