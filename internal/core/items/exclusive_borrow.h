// The exclusive use of an item's lazily created state by one entry point at a time. A
// nested use means an entry point re-entered itself through a callback it should have
// run after letting go, which is a broken invariant.
#pragma once

#include "common/internal_error.h"

namespace i_tarno_core::items {

class ExclusiveBorrow {
 public:
  explicit ExclusiveBorrow(bool& borrowed) : borrowed_(borrowed) {
    if (borrowed) i_tarno_common::internal_error("already borrowed");
    borrowed = true;
  }
  ~ExclusiveBorrow() { borrowed_ = false; }
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;

 private:
  bool& borrowed_;
};

}  // namespace i_tarno_core::items
