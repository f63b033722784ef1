/*
 * Points fontconfig at the test directory's fonts.conf through environment variables, then builds
 * a font collection from the platform fonts.
 */
#include "core/testing/test_fonts.h"

#include <cstdlib>

namespace i_tarno_core::testing {

const std::string test_fonts_directory = TARNO_TEST_FONTS_DIR;

void use_test_fonts() {
  // The final 1 makes setenv replace a value already present.
  setenv("FONTCONFIG_FILE", (test_fonts_directory + "/fonts.conf").c_str(), 1);
  unsetenv("TARNO_DEFAULT_FONT");
  unsetenv("TARNO_FONT_PATH");
}

i_tarno_common::sharedfonts::Collection test_font_collection() {
  use_test_fonts();
  return i_tarno_common::sharedfonts::init_collection(
      i_tarno_common::sharedfonts::FontCollection::with_platform_fonts(), true);
}

}  // namespace i_tarno_core::testing
