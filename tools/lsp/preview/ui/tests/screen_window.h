// Parts of the editing UI in a real window on the X server of the desktop
// backend's tests: the window, its first frame, the turns of the loop after
// it, and its picture against a golden one among the cases. Included after
// the editing UI's headers, as it brings X11's macros.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "backends/desktop/tests/desktop_fixture.h"
#include "core/context/tarno_context.h"
#include "core/testing/golden_picture.h"

namespace tarno_lsp::preview::ui::testing {

// A window of the backend; none, with the failure added, when it cannot be made.
inline std::shared_ptr<i_tarno_backend_desktop::DesktopWindowAdapter> desktop_window(
    i_tarno_backend_desktop::Backend& backend) {
  auto created = backend.create_window_adapter();
  if (!created) {
    ADD_FAILURE() << created.error().to_string();
    return nullptr;
  }
  return std::static_pointer_cast<i_tarno_backend_desktop::DesktopWindowAdapter>(*created);
}

// Shows the window and waits until its first frame is on screen.
inline ::testing::AssertionResult shows_a_frame(i_tarno_backend_desktop::Backend& backend,
                                                i_tarno_backend_desktop::DesktopWindowAdapter& adapter) {
  if (auto shown = adapter.window().show(); !shown)
    return ::testing::AssertionFailure() << "the window does not show: " << shown.error().to_string();
  auto& glue = static_cast<i_tarno_backend_desktop::DesktopSoftwareRenderer&>(adapter.glue());
  if (!i_tarno_backend_desktop::testing::pump_until(backend, [&] { return glue.presented_frames() > 0; }))
    return ::testing::AssertionFailure() << "no frame was presented";
  return ::testing::AssertionSuccess();
}

// Turns of the loop, each after the timers and animations moved on, so that
// change handlers and the frames after them settle.
inline void settle(i_tarno_backend_desktop::Backend& backend, int rounds = 5,
                   std::chrono::milliseconds each = std::chrono::milliseconds(20)) {
  for (int i = 0; i < rounds; ++i) {
    i_tarno_core::context::current_context()->update_timers_and_animations();
    (void)i_tarno_backend_desktop::testing::pump_until(
        backend, [] { return false; }, each);
  }
}

// What the window shows now, against the golden picture `name` among the cases.
::testing::AssertionResult shows_case_picture(i_tarno_backend_desktop::DesktopWindowAdapter& adapter,
                                              const std::string& name);

}  // namespace tarno_lsp::preview::ui::testing
