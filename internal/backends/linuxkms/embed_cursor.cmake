# Writes OUTPUT, a C++ source holding SVG_FILE as a byte array: the default pointer image.
file(READ "${SVG_FILE}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp" "// Made by the build from ${SVG_FILE}; do not edit.
#include <cstdint>
#include <span>

namespace i_tarno_backend_linuxkms::fullscreenwindowadapter {

namespace {
const std::uint8_t cursor_bytes[] = {${bytes}0};
}  // namespace

std::span<const std::uint8_t> mouse_cursor_svg() { return {cursor_bytes, ${size}}; }

}  // namespace i_tarno_backend_linuxkms::fullscreenwindowadapter
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
