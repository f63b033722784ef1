# Writes OUTPUT, a C++ source holding the editing UI's fonts as byte arrays: INTER, then
# MONOSPACE, with their family names, for `lsp/preview/ui/embedded_fonts.h`.
set(arrays "")
set(table "")
set(index 0)
foreach(pair IN ITEMS "Inter|${INTER}" "Source Code Pro|${MONOSPACE}")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 family)
  list(GET pair 1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "// ${path}\nconst std::uint8_t font_${index}[] = {${bytes}0};\n")
  string(APPEND table "    {\"${family}\", {font_${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Made by the build from the editing UI's fonts; do not edit.
#include \"lsp/preview/ui/embedded_fonts.h\"

namespace tarno_lsp::preview::ui::embedded {

namespace {
${arrays}
const EmbeddedFont font_table[] = {
${table}};
}  // namespace

std::span<const EmbeddedFont> fonts() { return font_table; }

}  // namespace tarno_lsp::preview::ui::embedded
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
