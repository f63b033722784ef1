// Texts as a test expects them after an edit of whole lines.
#pragma once

#include <string>
#include <string_view>

namespace tarno_testing {

// `text` with the line that holds `first` and the line after it swapped.
inline std::string with_lines_swapped(std::string text, std::string_view first) {
  const std::size_t start = text.rfind('\n', text.find(first)) + 1;
  const std::size_t second = text.find('\n', start) + 1;
  const std::size_t end = text.find('\n', second) + 1;
  const std::string one = text.substr(start, second - start);
  const std::string two = text.substr(second, end - second);
  return text.replace(start, end - start, two + one);
}

}  // namespace tarno_testing
