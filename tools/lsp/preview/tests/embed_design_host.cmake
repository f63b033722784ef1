# Writes OUTPUT, a C++ source holding SOURCE_FILE, the design host's Tarno source, as text.
file(READ "${SOURCE_FILE}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp" "// Made by the build from ${SOURCE_FILE}; do not edit.
#include <cstddef>
#include <string_view>

namespace tarno_lsp::preview {

namespace {
const char source_bytes[] = {${bytes}0};
}  // namespace

std::string_view design_host_source() { return {source_bytes, ${size}}; }

}  // namespace tarno_lsp::preview
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
