// Running what was posted to the test platform's loop as the preview's loop would, a build
// compiling off the UI thread included.
#pragma once

#include "core/testing/test_platform.h"
#include "lsp/preview/engine/load.h"

namespace tarno_lsp::preview::engine_testing {

// Runs what was posted; a build compiling off the UI thread is waited for and taken, and
// so is every build that follows it.
inline void drain_with_builds(i_tarno_core::testing::TestPlatformState& platform) {
  platform.drain();
  while (wait_for_build_in_flight()) platform.drain();
}

}  // namespace tarno_lsp::preview::engine_testing
