// Document-wide facts of binding analysis that the expression queries read.
//
// The record lives with the expressions because the queries below the passes
// read it; binding analysis, above them, fills it and constant propagation
// hands it back to `is_constant`.
#pragma once

#include <cstdint>
#include <optional>

namespace i_tarno_compiler {

// What is known, once every element was seen, of the `default-font-size` of
// the document's windows.
struct WindowFontSizeFact {
  enum class State : std::uint8_t {
    // No window was seen.
    NoWindow,
    // Every window sets it to the same literal in px: `px`.
    KnownPx,
    // Every window sets it to a value fixed for the run, not all to one literal.
    Constant,
    // Some window leaves it unset, and none sets it to a changing value.
    SomeUnset,
    // Some window sets it to a value that changes at run time.
    Varies,
  };
  State state = State::NoWindow;
  float px = 0;

  static WindowFontSizeFact known_px(float value) { return {State::KnownPx, value}; }
  // Only a value every window fixes is constant: an unset one is the
  // run-time default, which the compiler does not know.
  bool is_constant() const { return state == State::KnownPx || state == State::Constant; }
  bool operator==(const WindowFontSizeFact&) const = default;
};

struct BindingAnalysisSummary {
  // The scale factor fixed by the compiler configuration.
  std::optional<float> const_scale_factor;
  WindowFontSizeFact window_default_font_size;
  // Set unless the compilation targets the "wasm" family, where image files
  // cannot be read at compile time.
  bool image_sizes_known = false;
};

}  // namespace i_tarno_compiler
