#include "compiler/syntax/snippet.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include "compiler/syntax/lexer.h"
#include "compiler/syntax/snippet_lines.h"

namespace i_tarno_compiler {

namespace {

// More annotated lines than this are folded to their first and last two.
constexpr std::size_t kMaxShownLines = 6;
// A longer line is shown as a window of this many characters, the mark's
// start `kWindowLead` characters in, so that one report stays a few hundred
// bytes also for a file that is one line of megabytes.
constexpr std::size_t kWindowWidth = 120;
constexpr std::size_t kWindowLead = 40;
constexpr std::string_view kCut = "...";

struct Style {
  bool color;
  std::string paint(std::string_view text, std::string_view code) const {
    if (!color) return std::string(text);
    return fmt::format("\x1b[{}m{}\x1b[0m", code, text);
  }
};

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "error";
    case Level::Warning: return "warning";
    case Level::Info: return "info";
    case Level::Note: return "note";
  }
  return "error";
}

std::string_view level_color(Level level) {
  switch (level) {
    case Level::Error: return "1;31";
    case Level::Warning: return "1;33";
    case Level::Info: return "1;34";
    case Level::Note: return "1;32";
  }
  return "1;31";
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Characters in text[from, to).
std::size_t char_count(std::string_view text, std::size_t from, std::size_t to) {
  std::size_t n = 0;
  for (std::size_t i = from; i < to && i < text.size(); ++i)
    if (!is_continuation(text[i])) ++n;
  return n;
}

// Bytes between checkpoints of the character count: a column is counted
// from the last one before it, never from afar.
constexpr std::size_t kCheckpoint = 4096;

}  // namespace

namespace detail {

SourceLines::SourceLines(std::string_view text) : text_(text), bytes_read_(text.size()), line_starts_{0} {
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
    line_starts_.push_back(at + 1);
}

Line SourceLines::line(std::size_t number) const {
  const std::size_t index = std::clamp<std::size_t>(number, 1, line_starts_.size()) - 1;
  const std::size_t start = line_starts_[index];
  std::size_t end = index + 1 < line_starts_.size() ? line_starts_[index + 1] - 1 : text_.size();
  if (end > start && text_[end - 1] == '\r') --end;
  return {index + 1, start, end};
}

Line SourceLines::line_at(std::size_t offset) const {
  const auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  return line(static_cast<std::size_t>(after - line_starts_.begin()));
}

std::size_t SourceLines::counted(std::size_t from, std::size_t to) {
  to = std::min(to, text_.size());
  if (from >= to) return 0;
  bytes_read_ += to - from;
  return i_tarno_compiler::char_count(text_, from, to);
}

std::size_t SourceLines::chars_before(std::size_t offset) {
  if (checkpoints_.empty()) {
    checkpoints_.reserve(text_.size() / kCheckpoint + 1);
    std::size_t chars = 0;
    for (std::size_t at = 0; at <= text_.size(); at += kCheckpoint) {
      checkpoints_.push_back(chars);
      chars += counted(at, at + kCheckpoint);
    }
  }
  offset = std::min(offset, text_.size());
  const std::size_t block = offset / kCheckpoint;
  return checkpoints_[block] + counted(block * kCheckpoint, offset);
}

std::size_t SourceLines::char_count(std::size_t from, std::size_t to) {
  if (to <= from) return 0;
  if (to - from <= 2 * kCheckpoint) return counted(from, to);
  return chars_before(to) - chars_before(from);
}

}  // namespace detail

namespace {

using detail::Line;
using detail::SourceLines;

// The offset `count` characters before (or after) `offset`, within [from, to].
std::size_t step_back(std::string_view text, std::size_t offset, std::size_t from, std::size_t count) {
  while (offset > from && count > 0) {
    --offset;
    if (!is_continuation(text[offset])) --count;
  }
  while (offset > from && is_continuation(text[offset])) --offset;
  return offset;
}
std::size_t step_forward(std::string_view text, std::size_t offset, std::size_t to, std::size_t count) {
  while (offset < to && count > 0) {
    ++offset;
    while (offset < to && is_continuation(text[offset])) ++offset;
    --count;
  }
  return offset;
}

// The part of `line` that is shown: all of it, or a window around `anchor`.
struct Window {
  std::size_t start;
  std::size_t end;
  bool cut_before;
  bool cut_after;
};

Window window_of(std::string_view text, const Line& line, std::size_t anchor) {
  const std::size_t width_end = step_forward(text, line.start, line.end, kWindowWidth);
  if (width_end == line.end) return {line.start, line.end, false, false};
  anchor = std::clamp(anchor, line.start, line.end);
  std::size_t start = step_back(text, anchor, line.start, kWindowLead);
  std::size_t end = step_forward(text, start, line.end, kWindowWidth);
  // Near the line's end the window keeps its width by starting earlier.
  if (end == line.end) start = step_back(text, end, line.start, kWindowWidth);
  return {start, end, start > line.start, end < line.end};
}

// What the terminal is shown of source or message text: tabs widened so the
// underline lines up, and control characters (C0, DEL, C1) spelled out, so that
// a hostile file cannot send escape sequences to the user's terminal.
std::string visible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto [c, len] = i_tarno_compiler::decode_utf8(text, i);
    if (c == '\t')
      out += "    ";
    else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F))
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    else
      out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

// Terminal columns of text[from, to) once made visible.
std::size_t display_width(std::string_view text, std::size_t from, std::size_t to) {
  from = std::min(from, text.size());
  to = std::clamp(to, from, text.size());
  std::string shown = visible(text.substr(from, to - from));
  return char_count(shown, 0, shown.size());
}

// The line table of each source, made on its first report: a source is
// known by its text's place and length.
class Sources {
 public:
  SourceLines& of(std::string_view text) {
    auto found = lines_.find({text.data(), text.size()});
    if (found == lines_.end()) found = lines_.emplace(std::pair{text.data(), text.size()}, SourceLines(text)).first;
    return found->second;
  }
  std::size_t bytes_read() const {
    std::size_t total = 0;
    for (const auto& [source, lines] : lines_) total += lines.bytes_read();
    return total;
  }

 private:
  std::map<std::pair<const char*, std::size_t>, SourceLines> lines_;
};

void render_one(const Report& report, const Style& style, Sources& sources, std::string& out) {
  out += style.paint(level_name(report.level), level_color(report.level));
  out += style.paint(fmt::format(": {}", visible(report.title)), "1");
  if (report.origin.empty() && !report.source) return;

  if (!report.source || !report.annotation) {
    out += fmt::format("\n {} {}", style.paint("-->", "1;34"), visible(report.origin));
    return;
  }
  std::string_view text = *report.source;
  std::size_t start = std::min(report.annotation->start, text.size());
  std::size_t end = std::clamp(report.annotation->end, start, text.size());
  SourceLines& lines = sources.of(text);
  Line first = lines.line_at(start);
  Line last = end > start ? lines.line_at(end - 1) : first;
  if (last.number < first.number) last = first;

  std::size_t gutter = std::to_string(last.number).size();
  std::string pad(gutter, ' ');
  std::size_t column = lines.char_count(first.start, start) + 1;
  out += fmt::format("\n{}{} {}:{}:{}", pad, style.paint("-->", "1;34"), visible(report.origin), first.number, column);
  out += fmt::format("\n{} {}", pad, style.paint("|", "1;34"));

  const std::size_t shown = last.number - first.number + 1;
  for (std::size_t i = 0; i < shown; ++i) {
    if (shown > kMaxShownLines && i == 2) {
      // All but the first two and the last two lines are folded.
      out += fmt::format("\n{}", style.paint("...", "1;34"));
      i = shown - 3;
      continue;
    }
    const Line line = lines.line(first.number + i);
    out += fmt::format("\n{}", style.paint(fmt::format("{:>{}} |", line.number, gutter), "1;34"));
    std::size_t mark_from = std::max(start, line.start);
    std::size_t mark_to = std::min(end, line.end);
    const bool marked = mark_to > mark_from;
    const Window window = window_of(text, line, mark_from);
    std::string_view content = text.substr(window.start, window.end - window.start);
    if (!content.empty())
      out += fmt::format(" {}{}{}", window.cut_before ? kCut : "", visible(content), window.cut_after ? kCut : "");

    mark_from = std::clamp(mark_from, window.start, window.end);
    mark_to = std::clamp(mark_to, mark_from, window.end);
    std::size_t lead = (window.cut_before ? kCut.size() : 0) + display_width(text, window.start, mark_from);
    std::size_t marks = std::max<std::size_t>(1, display_width(text, mark_from, mark_to));
    if (!marked && i > 0) continue;  // nothing of the range on this line
    out += fmt::format("\n{} {} {:{}}{}", pad, style.paint("|", "1;34"), "", lead,
                       style.paint(std::string(marks, '^'), level_color(report.level)));
  }
}

}  // namespace

std::string detail::render(const std::vector<Report>& reports, bool color, std::size_t& bytes_read) {
  Style style{color};
  Sources sources;
  std::string out;
  for (const Report& report : reports) {
    if (!out.empty()) out += "\n\n";
    render_one(report, style, sources, out);
  }
  bytes_read += sources.bytes_read();
  return out;
}

std::string render(const std::vector<Report>& reports, bool color) {
  std::size_t bytes_read = 0;
  return detail::render(reports, color, bytes_read);
}

}  // namespace i_tarno_compiler
