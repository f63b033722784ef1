/*
 * Turns marked-up test source into plain code plus named byte offsets. The constructor makes one
 * pass, copying ordinary characters and recording each mark at the current length of the output,
 * so offsets refer to the text without marks. The lookups then read those results by name, the
 * empty name standing for unnamed marks.
 */
#include "helpers/testing/annotations.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>

#include "common/protocol/text_position.h"

namespace tarno_testing {

namespace {

[[noreturn]] void broken(std::string_view what) {
  ADD_FAILURE() << "broken test annotation: " << what;
  std::abort();
}

}  // namespace

Annotations::Annotations(std::string_view marked) {
  struct Open {
    std::string name;
    std::size_t begin;
  };
  std::vector<Open> open;
  std::string name;
  for (std::size_t i = 0; i < marked.size();) {
    char c = marked[i];
    if (c == '$') {
      std::size_t j = i + 1;
      while (j < marked.size() && (std::isalnum(static_cast<unsigned char>(marked[j])) || marked[j] == '_')) ++j;
      // A dollar sign counts only when a mark directly follows its name; otherwise it stays in the
      // code as text.
      if (j < marked.size() && (marked[j] == '^' || marked.substr(j, 2) == "[[")) {
        name = std::string(marked.substr(i + 1, j - i - 1));
        i = j;
        continue;
      }
    }
    if (c == '^') {
      // For example, "a$x[[b^c]]" leaves "abc", with an unnamed point at 2 and range x from 1 to
      // 3.
      points_[name].push_back(code_.size());
      name.clear();
      ++i;
      continue;
    }
    if (marked.substr(i, 2) == "[[") {
      open.push_back({name, code_.size()});
      name.clear();
      i += 2;
      continue;
    }
    // Closes the innermost open range, so nested ranges are stored inner first; with none open,
    // the brackets are plain text.
    if (marked.substr(i, 2) == "]]" && !open.empty()) {
      ranges_[open.back().name].push_back({open.back().begin, code_.size()});
      open.pop_back();
      i += 2;
      continue;
    }
    code_ += c;
    ++i;
  }
  if (!open.empty()) broken("unclosed [[");
}

const std::vector<std::size_t>& Annotations::points(std::string_view name) const {
  // Static because the caller gets a reference that must outlive this call.
  static const std::vector<std::size_t> none;
  auto it = points_.find(name);
  return it == points_.end() ? none : it->second;
}

const std::vector<Range>& Annotations::ranges(std::string_view name) const {
  static const std::vector<Range> none;
  auto it = ranges_.find(name);
  return it == ranges_.end() ? none : it->second;
}

std::size_t Annotations::point(std::string_view name) const {
  const auto& all = points(name);
  if (all.size() != 1) broken("expected exactly one point named '" + std::string(name) + "'");
  return all[0];
}

Range Annotations::range(std::string_view name) const {
  const auto& all = ranges(name);
  if (all.size() != 1) broken("expected exactly one range named '" + std::string(name) + "'");
  return all[0];
}

i_tarno_common::protocol::Position Annotations::position_at(std::size_t offset) const {
  namespace protocol = i_tarno_common::protocol;
  // The offset counts bytes, the resulting column UTF-16 units, so they differ after non-ASCII
  // text.
  return protocol::LineIndex(code_).position_of(code_, offset, protocol::PositionEncoding::Utf16);
}

}  // namespace tarno_testing
