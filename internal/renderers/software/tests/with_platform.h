// The set-up the renderer's tests that need fonts or windows share.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "core/context/platform.h"
#include "core/testing/test_fonts.h"
#include "core/testing/test_platform.h"

namespace i_tarno_renderer_software {

// Runs `body` on a fresh thread with the headless platform, and so with the pinned test fonts.
template <class Body>
void with_platform(Body&& body) {
  i_tarno_core::testing::use_test_fonts();
  i_tarno_core::testing::on_fresh_thread([&] {
    auto state = std::make_shared<i_tarno_core::testing::TestPlatformState>();
    ASSERT_TRUE(i_tarno_core::context::set_platform(std::make_unique<i_tarno_core::testing::TestPlatform>(state, false)));
    body();
  });
}

}  // namespace i_tarno_renderer_software
