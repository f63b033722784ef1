// Fuzz target: the live preview's whole road for a document the editor holds.
// The text is compiled as the preview compiles it (through its source cache,
// with the build cache that keeps the widget library between builds), the
// component is instantiated in a window drawn by the software renderer, shown,
// laid out and drawn into a buffer, then time moves on a frame for its timers
// and animations and the next frame is drawn over the first, each frame a turn of
// the event loop with its budget of steps. Imports of other documents find nothing. Run with a limit of time per input and of memory
// (scripts/run-fuzzer reads them beside this file), so that a slow or greedy
// document is a finding like a crash.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "compiler/syntax/lexer.h"
#include "core/context/tarno_context.h"
#include "core/context/ui_turn.h"
#include "core/testing/test_platform.h"
#include "editor-preview/document_cache.h"
#include "interpreter/step_budget.h"
#include "lsp/preview/engine/compile.h"
#include "lsp/preview/state/preview_state.h"
#include "renderers/software/tests/software_window.h"

namespace {

namespace preview = tarno_lsp::preview;
using i_tarno_renderer_software::PremultipliedRgbaColor;
using i_tarno_renderer_software::RepaintBufferKind;
using i_tarno_renderer_software::SoftwareWindowAdapter;

const std::string kUrl = "file:///tarno-preview-fuzz/main.tarno";
constexpr std::uint32_t kWidth = 640, kHeight = 480;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz target broken: %s\n", what);
  std::abort();
}

// The headless platform of the tests, once for the process.
std::shared_ptr<i_tarno_core::testing::TestPlatformState> platform() {
  static const auto state = [] {
    auto installed = i_tarno_core::testing::TestPlatform::install(false);
    if (!installed) fail("no platform");
    return installed;
  }();
  return state;
}

preview::BuildOutput compile(std::string text) {
  preview::borrow_mut()->source_code[kUrl] = {1, text};
  preview::BuildInput input;
  input.path = *i_tarno_editor_preview::source_path_of_url(kUrl);
  input.version = 1;
  input.source = std::move(text);
  input.cache_reader = preview::make_cache_reader();
  return preview::build_design(std::move(input));
}

}  // namespace

// The preview's first build loads the widget library into its build cache, once per
// process: before the first input, whose time it is not.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)platform();
  // This build runs the interpreter some fifteen times slower than the optimised one, so a
  // frame's budget of steps takes a fifteenth of the time it takes the user: a document that
  // keeps to it stays within the time limit, one that escapes it is a finding.
  static tarno_interpreter::eval::FrameStepBudgetForTesting frame_budget(
      tarno_interpreter::eval::kFrameStepBudget / 15);
  if (!compile("import { Button } from \"std-widgets.tarno\";\nexport component A { Button { } }").component)
    fail("the widget library does not compile");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // The editor's texts travel as JSON strings: never anything but UTF-8.
  if (i_tarno_compiler::first_invalid_utf8(text)) return -1;
  const std::shared_ptr<i_tarno_core::testing::TestPlatformState> state = platform();

  preview::BuildOutput result = compile(std::move(text));
  if (!result.component) return 0;

  i_tarno_core::context::begin_ui_turn();
  auto adapter = SoftwareWindowAdapter::make({kWidth, kHeight});
  adapter->software().set_repaint_buffer_kind(RepaintBufferKind::reused_buffer);
  {
    tarno_interpreter::ComponentInstance instance = result.component->create(adapter);
    (void)adapter->window().show();
    static std::vector<PremultipliedRgbaColor> pixels(std::size_t{kWidth} * kHeight);
    (void)adapter->software().render<PremultipliedRgbaColor>(pixels, kWidth);
    state->now += std::chrono::milliseconds(16);
    i_tarno_core::context::begin_ui_turn();
    i_tarno_core::context::current_context()->update_timers_and_animations();
    (void)adapter->software().render<PremultipliedRgbaColor>(pixels, kWidth);
    (void)adapter->window().hide();
  }
  state->drain();
  return 0;
}
