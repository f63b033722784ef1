# Writes OUTPUT, a C++ source holding every file under WIDGETS_DIR (its own
# files under the directory "", then one level of directories, as the embedded
# library has) as a byte array, with a table sorted by directory and file name,
# in the namespace NAMESPACE (the widget library's by default). With HEADER, the
# table's type comes from that header, so that the reader shares one definition.
if(NOT DEFINED NAMESPACE)
  set(NAMESPACE "i_tarno_compiler::embedded")
endif()
if(DEFINED HEADER)
  set(table_type "#include \"${HEADER}\"

namespace ${NAMESPACE} {
")
else()
  set(table_type "#include <cstddef>

namespace ${NAMESPACE} {

struct EmbeddedFile {
  const char* directory;
  const char* name;
  const unsigned char* data;
  std::size_t size;
};
")
endif()
file(GLOB directories LIST_DIRECTORIES true RELATIVE "${WIDGETS_DIR}" "${WIDGETS_DIR}/*")
list(SORT directories)
list(PREPEND directories ".")
set(arrays "")
set(table "")
set(index 0)
foreach(directory IN LISTS directories)
  if(NOT IS_DIRECTORY "${WIDGETS_DIR}/${directory}")
    continue()
  endif()
  file(GLOB files LIST_DIRECTORIES false RELATIVE "${WIDGETS_DIR}/${directory}" "${WIDGETS_DIR}/${directory}/*")
  set(shown_directory "${directory}")
  if(directory STREQUAL ".")
    set(shown_directory "")
  endif()
  list(SORT files)
  foreach(name IN LISTS files)
    file(READ "${WIDGETS_DIR}/${directory}/${name}" hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND arrays "const unsigned char file_${index}[] = {${bytes}0};\n")
    string(APPEND table "    {\"${shown_directory}\", \"${name}\", file_${index}, ${size}},\n")
    math(EXPR index "${index} + 1")
  endforeach()
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Made by the build from embedded sources; do not edit.
${table_type}
namespace {
${arrays}
const EmbeddedFile table[] = {
${table}    {nullptr, nullptr, nullptr, 0},
};
}  // namespace

const EmbeddedFile* files() { return table; }
std::size_t file_count() { return ${index}; }

}  // namespace ${NAMESPACE}
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
