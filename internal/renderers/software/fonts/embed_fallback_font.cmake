# Writes OUTPUT, a C++ source holding FONT_FILE as a byte array: the face the software
# renderer draws with when a font file cannot be used.
file(READ "${FONT_FILE}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp" "// Made by the build from ${FONT_FILE}; do not edit.
#include <cstddef>
#include <span>

namespace i_tarno_renderer_software {

namespace {
const unsigned char font_bytes[] = {${bytes}0};
}  // namespace

std::span<const unsigned char> embedded_fallback_font() { return {font_bytes, ${size}}; }

}  // namespace i_tarno_renderer_software
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
