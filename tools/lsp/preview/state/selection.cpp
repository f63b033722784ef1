#include "lsp/preview/state/selection.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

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


// The lines of `text`, each with its line break; the last one may have none.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, next - start));
    start = next;
  }
  return lines;
}

// Past this many lines inserted and removed, the stretch is taken as one change.
constexpr int most_line_changes = 256;

// For each line of `a`, the line of `b` it stays as (-1 where it is removed or rewritten),
// by the shortest edit script over whole lines; none when that passes
// `most_line_changes`. Greedy forward passes whose frontiers are kept for the walk back,
// so the cost is the lines times the changes.
std::optional<std::vector<int>> kept_lines(const std::vector<std::string_view>& a,
                                           const std::vector<std::string_view>& b) {
  const int n = static_cast<int>(a.size());
  const int m = static_cast<int>(b.size());
  std::vector<std::size_t> ha(a.size()), hb(b.size());
  std::transform(a.begin(), a.end(), ha.begin(), std::hash<std::string_view>{});
  std::transform(b.begin(), b.end(), hb.begin(), std::hash<std::string_view>{});
  const auto same = [&](int x, int y) { return ha[x] == hb[y] && a[x] == b[y]; };
  const int max = std::min(most_line_changes, n + m);
  const int mid = max + 1;
  std::vector<int> frontier(2 * max + 3, 0);
  std::vector<std::vector<int>> trace;
  int changes = -1;
  for (int d = 0; d <= max && changes < 0; ++d) {
    trace.push_back(frontier);
    for (int k = -d; k <= d; k += 2) {
      int x = (k == -d || (k != d && frontier[mid + k - 1] < frontier[mid + k + 1])) ? frontier[mid + k + 1]
                                                                                     : frontier[mid + k - 1] + 1;
      int y = x - k;
      while (x < n && y < m && same(x, y)) ++x, ++y;
      frontier[mid + k] = x;
      if (x >= n && y >= m) {
        changes = d;
        break;
      }
    }
  }
  if (changes < 0) return std::nullopt;
  std::vector<int> kept(a.size(), -1);
  int x = n, y = m;
  for (int d = changes; d >= 0; --d) {
    const std::vector<int>& v = trace[static_cast<std::size_t>(d)];
    const int k = x - y;
    const int previous_k = (k == -d || (k != d && v[mid + k - 1] < v[mid + k + 1])) ? k + 1 : k - 1;
    const int previous_x = d == 0 ? 0 : v[mid + previous_k];
    const int previous_y = d == 0 ? 0 : previous_x - previous_k;
    while (x > previous_x && y > previous_y) {
      --x, --y;
      kept[static_cast<std::size_t>(x)] = y;
    }
    x = previous_x, y = previous_y;
  }
  return kept;
}

// Where `offset`, inside the stretch `before` and `after` differ in (both starting at a
// line's start), stands once the lines around it are matched: on a line the change kept,
// at that line in `after`; on a rewritten line, as far from the start of the lines written
// in its place as it was from the start of the lines they replace (so a stretch of one
// change keeps it where it was). Offsets relative to the stretches.
std::optional<std::size_t> offset_in_changed_lines(std::string_view before, std::string_view after,
                                                   std::size_t offset) {
  const std::vector<std::string_view> a = lines_of(before);
  const std::vector<std::string_view> b = lines_of(after);
  const auto kept = kept_lines(a, b);
  if (!kept) return std::nullopt;
  const auto start_of = [](const std::vector<std::string_view>& lines, std::string_view text, std::size_t i) {
    return i < lines.size() ? static_cast<std::size_t>(lines[i].data() - text.data()) : text.size();
  };
  std::size_t line = 0;
  while (line + 1 < a.size() && start_of(a, before, line + 1) <= offset) ++line;
  if (line < a.size() && (*kept)[line] >= 0)
    return start_of(b, after, static_cast<std::size_t>((*kept)[line])) + (offset - start_of(a, before, line));
  // The rewritten lines: from the last kept line above to the next kept one below.
  std::size_t first = line;
  while (first > 0 && (*kept)[first - 1] < 0) --first;
  const std::size_t first_after = first == 0 ? 0 : static_cast<std::size_t>((*kept)[first - 1]) + 1;
  return start_of(b, after, first_after) + (offset - start_of(a, before, first));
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
  if (offset < start) return offset;
  if (offset < before.size() - end) {
    // Inside the stretch: it may hold several changes (a format, an edit at many places),
    // the offset's line kept between them.
    const auto moved = offset_in_changed_lines(before.substr(start, before.size() - end - start),
                                               after.substr(start, after.size() - end - start), offset - start);
    if (!moved) return offset;
    return static_cast<std::uint32_t>(std::min(start + *moved, after.size()));
  }
  const std::int64_t moved = std::int64_t(offset) + std::int64_t(after.size()) - std::int64_t(before.size());
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(moved, 0, std::int64_t(after.size())));
}

}  // namespace tarno_lsp::preview
