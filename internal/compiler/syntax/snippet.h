// Terminal rendering of diagnostic snippets: a title line, an origin line, and
// the source lines under an annotation with a gutter of line numbers.
//
// Knows nothing of the compiler's types: callers hand it plain reports. Byte
// ranges beyond the text are clamped; columns count characters.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace i_tarno_compiler {

enum class Level { Error, Warning, Info, Note };

// A byte range [start, end) of the report's source, underlined without a label.
struct Annotation {
  std::size_t start = 0;
  std::size_t end = 0;
};

struct Report {
  Level level = Level::Error;
  std::string title;
  std::string origin;                      // empty: no origin line
  std::optional<std::string_view> source;  // the whole text, lines numbered from 1
  std::optional<Annotation> annotation;    // only with a source
};

// All reports, separated by blank lines, without a trailing newline; the empty
// string for no reports.
std::string render(const std::vector<Report>& reports, bool color);

}  // namespace i_tarno_compiler
