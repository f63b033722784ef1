// A fresh UI thread with the test platform set over the test fonts, for tests of text that
// needs a run-time context.
#pragma once

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "core/testing/test_fonts.h"
#include "core/testing/test_platform.h"

namespace i_tarno_core::testing {

inline void on_platform(const std::function<void(const context::TarnoContext&)>& body) {
  use_test_fonts();
  testing::on_fresh_thread([&] {
    auto state = std::make_shared<testing::TestPlatformState>();
    ASSERT_TRUE(context::set_platform(std::make_unique<testing::TestPlatform>(state, false)));
    body(*context::current_context());
  });
}

}  // namespace i_tarno_core::testing
