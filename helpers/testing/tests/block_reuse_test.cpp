// Freed aligned blocks come back for the next allocation of their size while a BlockReuse
// lives.
#include "helpers/testing/block_reuse.h"

#include <gtest/gtest.h>

#include <new>

namespace tarno_testing {
namespace {

void* allocate(std::size_t size) { return ::operator new(size, std::align_val_t(16)); }
void release(void* block, std::size_t size) { ::operator delete(block, size, std::align_val_t(16)); }

TEST(BlockReuse, AFreedBlockComesBackForItsSizeOnly) {
  BlockReuse reuse;
  void* freed = allocate(48);
  release(freed, 48);
  void* other_size = allocate(64);
  EXPECT_NE(other_size, freed);
  void* same_size = allocate(48);
  EXPECT_EQ(same_size, freed);
  EXPECT_EQ(reuse.reused(), 1u);
  release(same_size, 48);
  release(other_size, 64);
}

}  // namespace
}  // namespace tarno_testing
