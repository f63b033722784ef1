/*
 * Places shaped paragraphs in a box and answers geometric questions about the result. layout()
 * breaks and aligns each paragraph, stacks them downwards, applies the line limit and saves the
 * outcome in a record, which a later call with equal settings reuses. The queries read that record
 * and the paragraphs together, so the two must stay paired. Paragraph positions start at 0 and
 * y_offset moves the whole stack for vertical alignment, so queries subtract it from incoming
 * points and add it to outgoing positions. visible_extent() finds the last line to show, and
 * line_elision() places the ellipsis on a line.
 */
#include "core/textlayout/sharedrichtext/layout.h"

#include <algorithm>
#include <cmath>

#include "common/internal_error.h"

namespace i_tarno_core::sharedrichtext::layout {

engine::Alignment engine_alignment(items::TextHorizontalAlignment alignment) {
  switch (alignment) {
    case items::TextHorizontalAlignment::start:
    case items::TextHorizontalAlignment::left: return engine::Alignment::left;
    case items::TextHorizontalAlignment::end:
    case items::TextHorizontalAlignment::right: return engine::Alignment::right;
    case items::TextHorizontalAlignment::center: return engine::Alignment::center;
  }
  return engine::Alignment::left;
}

namespace {

// Shapes an ellipsis with the text's own builder and keeps the first glyph found. Without a glyph
// the record has no mark, which turns off line_elision() and the height limit in visible_extent().
std::optional<ElisionGlyph> shape_elision_glyph(const shaping::LayoutWithoutLineBreaksBuilder& builder,
                                                FontContext& fonts) {
  engine::Layout mark = builder.ranged_builder(fonts, 3).build("\u2026");
  for (const engine::Run& run : mark.runs()) {
    if (run.glyphs.empty()) continue;
    const engine::Glyph& glyph = run.glyphs.front();
    return ElisionGlyph{run.face, glyph.id, glyph.x_offset, glyph.advance, run.font_size};
  }
  return std::nullopt;
}

}  // namespace

Layout layout(const shaping::LayoutWithoutLineBreaksBuilder& builder, FontContext& fonts,
              std::vector<sharedrichtext::shaping::TextParagraph> paragraphs, float scale_factor,
              const LayoutOptions& options, std::optional<LayoutRecord> previous) {
  Layout result;
  std::optional<float> max_width, max_height;
  if (options.max_width) max_width = *options.max_width * scale_factor;
  if (options.max_height) max_height = *options.max_height * scale_factor;
  engine::Alignment alignment = engine_alignment(options.horizontal_alignment);
  result.max_height = max_height;

  // Line breaks, alignment and paragraph positions live in the paragraphs themselves, so a record
  // is valid only with the paragraphs it was made from. Height and vertical alignment are not
  // compared because they affect only y_offset, which is computed afresh below.
  bool reuse = previous && previous->max_width == max_width && previous->alignment == alignment &&
               previous->max_lines == options.max_lines && previous->overflow == options.overflow;
  if (reuse) {
    result.record = std::move(*previous);
    result.paragraphs = std::move(paragraphs);
  } else {
    LayoutRecord& record = result.record;
    record.max_width = max_width;
    record.max_lines = options.max_lines;
    record.overflow = options.overflow;
    record.alignment = alignment;
    // Elision needs a width to cut at, so a record made here with a mark also has max_width.
    if (max_width && options.overflow == items::TextOverflow::elide)
      record.elision_glyph = shape_elision_glyph(builder, fonts);
    float y = 0;
    std::size_t total_lines = 0;
    for (sharedrichtext::shaping::TextParagraph& paragraph : paragraphs) {
      paragraph.layout.break_lines(max_width);
      paragraph.layout.align(max_width, alignment);
      paragraph.y = y;
      y += paragraph.layout.height();
      total_lines += paragraph.layout.lines().size();
    }
    if (options.max_lines && total_lines > *options.max_lines) {
      std::size_t before = 0;
      bool found = false;
      for (std::size_t k = 0; k < paragraphs.size(); ++k) {
        std::size_t lines = paragraphs[k].layout.lines().size();
        if (before + lines >= *options.max_lines) {
          record.line_limit_cut = LineCut{k, *options.max_lines - 1 - before};
          found = true;
          break;
        }
        before += lines;
      }
      if (!found)
        i_tarno_common::internal_error(
            "entered unreachable code: total_lines > max_lines, so the paragraph with the last kept line exists");
    }
    if (!record.line_limit_cut) {
      for (const sharedrichtext::shaping::TextParagraph& paragraph : paragraphs)
        record.width = std::max(record.width, paragraph.layout.width());
      record.height = paragraphs.empty() ? 0 : paragraphs.back().y + paragraphs.back().layout.height();
    } else {
      const LineCut& cut = *record.line_limit_cut;
      // Paragraphs before the cut count in full, but the cut paragraph only up to its last kept
      // line, so hidden lines cannot widen or heighten the record.
      for (std::size_t k = 0; k < cut.paragraph; ++k) record.width = std::max(record.width, paragraphs[k].layout.width());
      std::span<const engine::Line> lines = paragraphs[cut.paragraph].layout.lines();
      if (cut.line >= lines.size()) i_tarno_common::internal_error("line_limit_cut returns an existing line index");
      for (std::size_t l = 0; l <= cut.line; ++l)
        record.width = std::max(record.width, lines[l].advance - lines[l].trailing_whitespace);
      record.height = paragraphs[cut.paragraph].y + lines[cut.line].bottom();
    }
    result.paragraphs = std::move(paragraphs);
  }
  // Runs for reused records too. Text taller than the box gets a negative offset unless top
  // aligned: height 60 in a box of 50 gives -10 at the bottom and -5 centered.
  if (max_height) {
    switch (options.vertical_alignment) {
      case items::TextVerticalAlignment::top: result.y_offset = 0; break;
      case items::TextVerticalAlignment::bottom: result.y_offset = *max_height - result.record.height; break;
      case items::TextVerticalAlignment::center: result.y_offset = (*max_height - result.record.height) * 0.5f; break;
    }
  }
  return result;
}

// Paragraphs after the line limit's cut are still stored, so queries use this count to stay out of
// them.
std::size_t Layout::candidate_count() const {
  if (record.line_limit_cut) return std::min(paragraphs.size(), record.line_limit_cut->paragraph + 1);
  return paragraphs.size();
}

// Picks the paragraph for a height in item coordinates. Points above the text go to the first
// paragraph and points below to the last, except that a line limit makes everything under the last
// kept line yield none; byte_offset_from_point() relies on that difference.
std::optional<std::size_t> Layout::paragraph_by_y(float y) const {
  if (record.line_limit_cut && y >= record.height + y_offset) return std::nullopt;
  y -= y_offset;
  if (paragraphs.empty()) return std::nullopt;
  if (y < 0) return 0;
  std::size_t count = candidate_count();
  auto end = paragraphs.begin() + static_cast<std::ptrdiff_t>(count);
  // Finds the first paragraph starting below y and steps back one. This needs paragraphs ordered
  // by y, as layout() stacks them. With starts 0, 20 and 50, y = 25 stops at the third and returns
  // index 1.
  auto after =
      std::upper_bound(paragraphs.begin(), end, y,
                       [](float value, const sharedrichtext::shaping::TextParagraph& p) { return value < p.y; });
  if (after == paragraphs.begin()) return 0;
  std::size_t index = static_cast<std::size_t>(after - paragraphs.begin()) - 1;
  if (y < paragraphs[index].y + paragraphs[index].layout.height()) return index;
  return count - 1;
}

Rect Layout::cursor_rect_for_byte_offset(std::size_t offset, engine::Affinity affinity, float cursor_width) const {
  std::size_t count = candidate_count();
  if (count == 0 || offset < paragraphs.front().range.start) return {0, 0, 1, 1};
  std::size_t index = 0;
  // The last paragraph starting at or before the offset wins, and the offset is then clamped to
  // its length. With ranges 0 to 5 and 6 to 9, offset 5 is the end of the first paragraph and 6
  // the start of the second. Offsets in paragraphs past the cut end up in the cut paragraph.
  for (std::size_t k = 0; k < count; ++k)
    if (paragraphs[k].range.start <= offset) index = k;
  const sharedrichtext::shaping::TextParagraph& paragraph = paragraphs[index];
  std::size_t length = paragraph.range.end - paragraph.range.start;
  std::size_t local = std::min(offset - paragraph.range.start, length);
  engine::CursorGeometry cursor = paragraph.layout.cursor(local, affinity, cursor_width);
  return {cursor.x, cursor.y + paragraph.y + y_offset, cursor.width, cursor.height};
}

std::size_t Layout::byte_offset_from_point(float x, float y) const {
  std::optional<std::size_t> index = paragraph_by_y(y);
  // No paragraph means either no text, giving 0, or a point below the line limit, giving the end
  // of the last kept line. Line ranges count from the paragraph's start, hence the added
  // range.start.
  if (!index) {
    if (!record.line_limit_cut) return 0;
    const sharedrichtext::shaping::TextParagraph& paragraph = paragraphs[record.line_limit_cut->paragraph];
    const engine::Line& line = paragraph.layout.lines()[record.line_limit_cut->line];
    return paragraph.range.start + std::min(line.range.end, paragraph.range.end - paragraph.range.start);
  }
  const sharedrichtext::shaping::TextParagraph& paragraph = paragraphs[*index];
  auto [local, affinity] = paragraph.layout.hit_test(x, y - y_offset - paragraph.y);
  return paragraph.range.start + local;
}

// Returns the last line to show, with a flag telling whether it must carry the mark although it
// may fit the width. The line limit and the box height each propose a line and the earlier one
// wins. None means that neither cuts the text.
std::optional<VisibleExtent> Layout::visible_extent() const {
  std::optional<VisibleExtent> by_limit;
  if (record.line_limit_cut)
    by_limit = VisibleExtent{record.line_limit_cut->paragraph, record.line_limit_cut->line, record.elision_glyph.has_value()};
  std::optional<VisibleExtent> by_height;
  if (record.elision_glyph && max_height) {
    // The last paragraph that has lines decides what "the end" is.
    std::optional<std::pair<std::size_t, std::size_t>> last;
    for (std::size_t k = paragraphs.size(); k > 0; --k)
      if (!paragraphs[k - 1].layout.lines().empty()) {
        last = {k - 1, paragraphs[k - 1].layout.lines().size() - 1};
        break;
      }
    // True when the line is not the last of the whole text, so something after it is hidden.
    auto flag = [&](std::size_t p, std::size_t l) { return last && !(p == last->first && l == last->second); };
    // Rounding up keeps a line that overshoots by a fraction: in a top-aligned box of 50.3, three
    // lines of 17 end at 51 and all fit.
    float limit = std::ceil(*max_height);
    for (std::size_t k = paragraphs.size(); k > 0 && !by_height; --k) {
      const sharedrichtext::shaping::TextParagraph& paragraph = paragraphs[k - 1];
      std::span<const engine::Line> lines = paragraph.layout.lines();
      for (std::size_t l = lines.size(); l > 0; --l) {
        float bottom = lines[l - 1].bottom() + paragraph.y + y_offset;
        float top = lines[l - 1].top + paragraph.y + y_offset;
        // Scanning from the end makes the first match the last fitting line. The top test rejects
        // lines starting more than half a pixel above the box, which happens when y_offset is
        // negative.
        if (bottom <= limit && top >= -0.5f) {
          by_height = VisibleExtent{k - 1, l - 1, flag(k - 1, l - 1)};
          break;
        }
      }
    }
    // If no line fits completely, the first line is shown anyway.
    if (!by_height) by_height = VisibleExtent{0, 0, flag(0, 0)};
  }
  if (!by_limit) return by_height;
  if (!by_height) return by_limit;
  auto key = [](const VisibleExtent& e) { return std::make_pair(e.paragraph, e.line); };
  if (key(*by_limit) < key(*by_height)) return by_limit;
  return by_height;
}

// Works out where the mark goes on one line and after which run's glyphs it belongs, or none if
// the line fits and `force` is false. `line` must be a reference into this layout's own
// paragraphs: its owner is found by address, so a copy yields none.
std::optional<LineElision> Layout::line_elision(const engine::Line& line, bool rtl, bool force) const {
  if (!record.elision_glyph) return std::nullopt;
  const ElisionGlyph& mark = *record.elision_glyph;
  float max_width = record.max_width.value_or(0);
  LineElision elision{mark.face, mark.glyph_id, 0, line.baseline, mark.font_size, mark.advance, 0, record.max_width, rtl};
  // The runs of the line, with their glyph x positions in box coordinates.
  struct GlyphAt {
    float x, advance;
    std::size_t run;
  };
  std::vector<GlyphAt> glyphs;
  std::vector<std::pair<float, float>> runs;  // start x, advance
  const sharedrichtext::shaping::TextParagraph* paragraph = nullptr;
  for (const sharedrichtext::shaping::TextParagraph& p : paragraphs)
    for (const engine::Line& l : p.layout.lines())
      if (&l == &line) paragraph = &p;
  if (paragraph == nullptr) return std::nullopt;
  for (std::size_t i = 0; i < line.items.size(); ++i) {
    const engine::LineItem& item = line.items[i];
    const engine::Run& run = paragraph->layout.runs()[item.run];
    float x = line.offset + item.x;
    runs.push_back({x, item.advance});
    for (std::uint32_t step = 0; step < item.cluster_end - item.cluster_start; ++step) {
      // Right-to-left runs are walked from their last cluster back, so glyphs are collected from
      // left to right and the searches below can stop at the first match.
      std::uint32_t c = run.is_rtl() ? item.cluster_end - 1 - step : item.cluster_start + step;
      const engine::Cluster& cluster = run.clusters[c];
      for (std::uint32_t g = 0; g < cluster.glyph_count; ++g) {
        const engine::Glyph& glyph = run.glyphs[cluster.glyph_start + g];
        glyphs.push_back({x, glyph.advance, i});
        x += glyph.advance;
      }
    }
  }
  if (runs.empty()) return std::nullopt;
  if (!rtl) {
    float right_end = line.offset + line.advance - line.trailing_whitespace;
    // Rounding both sides tolerates fractions: a text end of 101.9 in a width of 100.2 compares
    // 101 with 101 and is not elided.
    if (!force && std::floor(right_end) <= std::ceil(max_width)) return std::nullopt;
    float position = right_end;
    for (const GlyphAt& glyph : glyphs)
      if (max_width < glyph.x + glyph.advance + mark.advance) {
        position = std::min(glyph.x, right_end);
        break;
      }
    std::size_t count = 0;
    for (const auto& run : runs)
      if (run.first < position) ++count;
    // Picks the last run starting left of the mark: starts 0, 50 and 80 with the mark at 80 count
    // 2 and give run 1. The count works as an index only while runs are in left-to-right order.
    elision.glyph_run = count == 0 ? 0 : count - 1;
    elision.x = position;
  } else {
    // Mirrored case: trailing whitespace lies on the left and the text overflows below x = 0.
    float start = line.offset + line.trailing_whitespace;
    if (!force && std::ceil(start) >= 0) return std::nullopt;
    float edge = line.offset + line.advance;
    for (const GlyphAt& glyph : glyphs)
      if (glyph.x - mark.advance >= 0) {
        edge = glyph.x;
        break;
      }
    edge = std::max(edge, start);
    std::size_t run_index = runs.size() - 1;
    for (std::size_t i = 0; i < runs.size(); ++i)
      if (runs[i].first + runs[i].second > edge) {
        run_index = i;
        break;
      }
    elision.glyph_run = run_index;
    elision.x = edge - mark.advance;
  }
  if (elision.glyph_run >= runs.size()) return std::nullopt;
  return elision;
}

}  // namespace i_tarno_core::sharedrichtext::layout
