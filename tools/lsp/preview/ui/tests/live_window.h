// The editing UI live in a window of the test platform: its clock, its input,
// and where its elements lie.
#pragma once

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/context/tarno_context.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "core/window/window_event.h"
#include "interpreter/highlight.h"
#include "lsp/preview/ui/preview_ui.h"
#include "lsp/preview/ui/tests/pointer.h"
#include "lsp/preview/ui/ui_sources.h"

namespace tarno_lsp::preview::ui::testing {

inline const tarno_interpreter::ComponentDefinition& root_definition() {
  static const UiBuild build = compile_preview_ui();
  if (!build.root) {
    for (const auto& diagnostic : build.diagnostics) ADD_FAILURE() << diagnostic.to_string();
    std::abort();
  }
  return *build.root;
}

// The rectangles, in the window, of the element of the source `file` that
// follows the first `marker` ("if root.show-outline: "), past its id if it has one.
inline std::vector<tarno_interpreter::HighlightedRect> element_rects(const PreviewUi& ui, std::string_view marker,
                                                                     std::string_view file = kRootSource) {
  std::string_view source = *ui_file(file);
  std::size_t at = source.find(marker);
  if (at == std::string_view::npos) {
    ADD_FAILURE() << "no element after \"" << marker << "\" in " << file;
    return {};
  }
  at += marker.size();
  std::size_t name_end = at;
  while (name_end < source.size() && (std::isalnum(static_cast<unsigned char>(source[name_end])) ||
                                      source[name_end] == '-' || source[name_end] == '_'))
    ++name_end;
  if (source.substr(name_end, 4) == " := ") at = name_end + 4;
  return ui.instance().component_positions(ui_path(file), static_cast<std::uint32_t>(at));
}

struct LiveWindow {
  std::shared_ptr<i_tarno_core::testing::TestPlatformState> state = i_tarno_core::testing::TestPlatform::install();
  std::shared_ptr<i_tarno_core::testing::TestWindowAdapter> adapter = i_tarno_core::testing::TestWindowAdapter::make();
  PreviewUi ui = *PreviewUi::create_from(root_definition(), adapter);
  Pointer<LiveWindow> pointer{*this};

  LiveWindow(float width, float height) { resize(width, height); }
  // With an adapter of one's own, for one that measures text.
  LiveWindow(float width, float height, std::shared_ptr<i_tarno_core::testing::TestWindowAdapter> with)
      : adapter(std::move(with)) {
    resize(width, height);
  }

  void advance(int milliseconds = 0) {
    state->now += std::chrono::milliseconds(milliseconds);
    i_tarno_core::context::current_context()->update_timers_and_animations();
    // As before a frame: conditional sub-trees follow their conditions.
    adapter->inner().ensure_tree_instantiated();
  }
  // Long enough for the UI's animations to arrive.
  void settle() {
    advance(250);
    advance();
  }
  void dispatch(decltype(i_tarno_core::window::WindowEvent::kind) kind) {
    adapter->window().dispatch_event({std::move(kind)});
  }
  void resize(float width, float height) {
    dispatch(i_tarno_core::window::WindowEvent::Resized{{width, height}});
    advance();
  }
  void press(i_tarno_core::LogicalPosition at) { pointer.press(at); }
  void move_by(float dy) { pointer.move({pointer.at().x, pointer.at().y + dy}); }
  void release() { pointer.release(); }
  void click(i_tarno_core::LogicalPosition at) { pointer.click(at); }
  // The one rectangle of the element after `marker`; an empty one when it is absent.
  tarno_interpreter::HighlightedRect rect(std::string_view marker, std::string_view file = kRootSource) const {
    auto rects = element_rects(ui, marker, file);
    return rects.size() == 1 ? rects[0] : tarno_interpreter::HighlightedRect{};
  }
  bool exists(std::string_view marker, std::string_view file = kRootSource) const {
    return !element_rects(ui, marker, file).empty();
  }
  // Each key pressed and released, in turn.
  void type(std::string_view text) {
    for (char c : text) {
      const std::string key(1, c);
      dispatch(i_tarno_core::window::WindowEvent::KeyPressed{key});
      dispatch(i_tarno_core::window::WindowEvent::KeyReleased{key});
    }
    advance();
  }
};

}  // namespace tarno_lsp::preview::ui::testing
