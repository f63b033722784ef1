#include "compiler/syntax/snippet.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "compiler/syntax/lexer.h"

namespace i_tarno_compiler::snippet {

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

struct Line {
  std::size_t number;  // 1-based
  std::size_t start;   // byte offset of its first byte
  std::size_t end;     // byte offset of its '\n' (or the text end), '\r' excluded
};

Line line_at(std::string_view text, std::size_t offset) {
  std::size_t start = offset == 0 ? 0 : text.rfind('\n', offset - 1);
  start = start == std::string_view::npos ? 0 : (offset == 0 ? 0 : start + 1);
  std::size_t number = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + start, '\n'));
  std::size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  if (end > start && text[end - 1] == '\r') --end;
  return {number, start, end};
}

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

Line next_line(std::string_view text, const Line& line) {
  std::size_t start = text.find('\n', line.start);
  start = start == std::string_view::npos ? text.size() : start + 1;
  return line_at(text, start);
}

// What the terminal is shown of source or message text: tabs widened so the
// underline lines up, and control characters (C0, DEL, C1) spelled out, so that
// a hostile file cannot send escape sequences to the user's terminal.
std::string visible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto [c, len] = lexer::decode_utf8(text, i);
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

void render_one(const Report& report, const Style& style, std::string& out) {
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
  Line first = line_at(text, start);
  Line last = end > start ? line_at(text, end - 1) : first;
  if (last.number < first.number) last = first;

  std::size_t gutter = std::to_string(last.number).size();
  std::string pad(gutter, ' ');
  std::size_t column = char_count(text, first.start, start) + 1;
  out += fmt::format("\n{}{} {}:{}:{}", pad, style.paint("-->", "1;34"), visible(report.origin), first.number, column);
  out += fmt::format("\n{} {}", pad, style.paint("|", "1;34"));

  std::size_t shown = last.number - first.number + 1;
  Line line = first;
  for (std::size_t i = 0; i < shown; ++i, line = next_line(text, line)) {
    bool folded = shown > kMaxShownLines && i >= 2 && i + 2 < shown;
    if (folded) {
      if (i == 2) out += fmt::format("\n{}", style.paint("...", "1;34"));
      continue;
    }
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

std::string render(const std::vector<Report>& reports, bool color) {
  Style style{color};
  std::string out;
  for (const Report& report : reports) {
    if (!out.empty()) out += "\n\n";
    render_one(report, style, out);
  }
  return out;
}

}  // namespace i_tarno_compiler::snippet
