// The tests' fonts: the pinned DejaVu faces behind a private fontconfig configuration, so
// that shaping and measuring give the same numbers on every machine.
#pragma once

#include <cstdlib>
#include <string>

#include "common/sharedfonts.h"
#include "core/textlayout/sharedrichtext/font_context.h"

namespace i_tarno_core::testing {

inline const std::string test_fonts_directory = TARNO_TEST_FONTS_DIR;

inline void use_test_fonts() {
  setenv("FONTCONFIG_FILE", (test_fonts_directory + "/fonts.conf").c_str(), 1);
  unsetenv("TARNO_DEFAULT_FONT");
  unsetenv("TARNO_FONT_PATH");
}

inline i_tarno_common::sharedfonts::Collection test_font_collection() {
  use_test_fonts();
  return i_tarno_common::sharedfonts::init_collection(
      i_tarno_common::sharedfonts::FontCollection::with_platform_fonts(), true);
}

}  // namespace i_tarno_core::testing
