// BlockReuse: while one lives, blocks freed by the aligned `operator delete` are kept and
// handed back by the next aligned `operator new` of the same size, newest first. An item
// tree's block is such an allocation, so a test can free a tree and make another at the
// same address: what an allocator may do at any time, made certain.
//
// Linking this file replaces the aligned forms of `operator new` and `operator delete` of
// the whole test executable; outside a BlockReuse they allocate and free as usual.
#pragma once

#include <cstddef>

namespace tarno_testing {

class BlockReuse {
 public:
  BlockReuse();
  ~BlockReuse();
  BlockReuse(const BlockReuse&) = delete;
  BlockReuse& operator=(const BlockReuse&) = delete;

  // How many allocations got a kept block back.
  std::size_t reused() const;
};

}  // namespace tarno_testing
