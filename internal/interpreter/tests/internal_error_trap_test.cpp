// The trap under which a build for preview meets a broken invariant of the compiler as an
// error it reports, not as the end of the preview.
#include "common/internal_error_trap.h"

#include <gtest/gtest.h>

#include "common/internal_error.h"

namespace {

TEST(InternalErrorTrap, ABrokenInvariantUnwindsToTheTrapWhileItLives) {
  std::string caught;
  try {
    i_tarno_common::InternalErrorTrap outer;
    {
      i_tarno_common::InternalErrorTrap inner;
    }
    // The inner trap is gone; the outer one still holds.
    i_tarno_common::internal_error("a node without parent");
  } catch (const i_tarno_common::TrappedInternalError& error) {
    caught = error.message;
  }
  EXPECT_EQ(caught, "internal error: a node without parent");
}

}  // namespace
