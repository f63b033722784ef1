/*
 * Takes a snapshot of the window through its renderer and compares the pixels, four bytes each,
 * with the golden PNG of the given name in the cases directory. A snapshot that fails comes back
 * as an assertion failure with its error.
 */
#include "lsp/preview/ui/tests/screen_window.h"

#include <cstdint>
#include <span>
#include <string>

#include "core/testing/golden_picture.h"

namespace tarno_lsp::preview::ui::testing {

::testing::AssertionResult shows_case_picture(i_tarno_backend_desktop::DesktopWindowAdapter& adapter,
                                              const std::string& name) {
  auto snapshot = adapter.renderer().take_snapshot();
  if (!snapshot) return ::testing::AssertionFailure() << "no snapshot: " << snapshot.error().to_string();
  return i_tarno_core::testing::matches_golden_png(
      std::string(TARNO_PREVIEW_UI_CASES) + "/" + name, snapshot->size.width, snapshot->size.height,
      std::span<const std::uint8_t>(snapshot->pixels.get(), snapshot->size.width * snapshot->size.height * 4));
}

}  // namespace tarno_lsp::preview::ui::testing
