#include "lsp/preview/state/selection.h"

#include <algorithm>
#include <cstdint>

namespace tarno_lsp::preview {

namespace {

// Whether `before` becomes `after` by whole lines removed with nothing in their place,
// the line `offset` stands on among them: the common start and end of both taken up to
// whole lines, and nothing of `after` left between them.
bool line_removed(std::string_view before, std::string_view after, std::uint32_t offset) {
  if (after.size() >= before.size()) return false;
  std::size_t start = 0;
  while (start < after.size() && before[start] == after[start]) ++start;
  const std::size_t line = before.substr(0, start).rfind('\n');
  start = line == std::string_view::npos ? 0 : line + 1;
  std::size_t end = 0;
  while (end < after.size() - start && before[before.size() - 1 - end] == after[after.size() - 1 - end]) ++end;
  // The common end from the start of a line: after a line break, or at the text's end.
  std::size_t removed_end = before.size() - end;
  while (removed_end < before.size() && removed_end > 0 && before[removed_end - 1] != '\n') ++removed_end;
  const std::size_t removed = before.size() - after.size();
  return removed_end - start == removed && start <= offset && offset < removed_end;
}

}  // namespace

std::optional<std::uint32_t> offset_after_change(std::string_view before, std::string_view after,
                                                 std::uint32_t offset) {
  if (line_removed(before, after, offset)) return std::nullopt;
  const std::size_t shorter = std::min(before.size(), after.size());
  std::size_t start = 0;
  while (start < shorter && before[start] == after[start]) ++start;
  // From the start of its line: lines inserted or removed above count whole, even when
  // they begin as the element's own line does.
  const std::size_t line_end = before.substr(0, start).rfind('\n');
  start = line_end == std::string_view::npos ? 0 : line_end + 1;
  std::size_t end = 0;
  while (end < shorter - start && before[before.size() - 1 - end] == after[after.size() - 1 - end]) ++end;
  if (offset < before.size() - end) return offset;
  const std::int64_t moved = std::int64_t(offset) + std::int64_t(after.size()) - std::int64_t(before.size());
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(moved, 0, std::int64_t(after.size())));
}

}  // namespace tarno_lsp::preview
