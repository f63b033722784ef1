// Whole-program facts of binding analysis that the expression queries read.
//
// The record lives with the expressions because the queries below the passes
// read it; the binding-loop pass, above them, fills it.
#pragma once

#include <cstdint>
#include <optional>

namespace i_tarno_compiler::expression_tree {

// What is known of the window's default font size.
enum class DefaultFontSize : std::uint8_t {
  Unknown,
  // Never set: the run-time default applies, which the compiler knows.
  NotSet,
  // Set to one logical value for the whole program.
  LogicalValue,
  Const,
  NotConst,
};

struct ProgramAnalysis {
  // The scale factor fixed by the compiler configuration.
  std::optional<float> const_scale_factor;
  DefaultFontSize default_font_size = DefaultFontSize::Unknown;
  // Set unless the compilation targets the "wasm" family, where image files
  // cannot be read at compile time.
  bool image_size_known_at_compile_time = false;

  bool default_font_size_is_known() const {
    return default_font_size == DefaultFontSize::NotSet || default_font_size == DefaultFontSize::LogicalValue;
  }
};

}  // namespace i_tarno_compiler::expression_tree
