// The tests' fonts: the pinned DejaVu faces behind a private fontconfig configuration, so
// that shaping and measuring give the same numbers on every machine.
#pragma once

#include <cstdlib>
#include <string>

#include "common/sharedfonts.h"
#include "core/textlayout/sharedrichtext/font_context.h"

namespace i_tarno_core::test_fonts {

inline const std::string directory = TARNO_TEST_FONTS_DIR;

inline void use_test_fonts() {
  setenv("FONTCONFIG_FILE", (directory + "/fonts.conf").c_str(), 1);
  unsetenv("TARNO_DEFAULT_FONT");
  unsetenv("TARNO_FONT_PATH");
}

inline i_tarno_common::sharedfonts::Collection collection() {
  use_test_fonts();
  return i_tarno_common::sharedfonts::init_collection(
      i_tarno_common::sharedfonts::FontCollection::with_platform_fonts(), true);
}

}  // namespace i_tarno_core::test_fonts
