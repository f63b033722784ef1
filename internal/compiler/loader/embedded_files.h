// The widget library's files, compiled into the program by the build.
#pragma once

#include <cstddef>

namespace i_tarno_compiler::embedded {

struct EmbeddedFile {
  const char* directory;
  const char* name;
  const unsigned char* data;
  std::size_t size;
};

// The table of `file_count()` files sorted by directory and name, ended by an entry of nulls.
const EmbeddedFile* files();
std::size_t file_count();

}  // namespace i_tarno_compiler::embedded
