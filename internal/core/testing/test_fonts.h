// The tests' fonts: the pinned DejaVu faces behind a private fontconfig configuration, so
// that shaping and measuring give the same numbers on every machine.
#pragma once

#include <string>

#include "common/sharedfonts.h"

namespace i_tarno_core::testing {

// The directory of the configuration and of the font files.
extern const std::string test_fonts_directory;

void use_test_fonts();

i_tarno_common::sharedfonts::Collection test_font_collection();

}  // namespace i_tarno_core::testing
