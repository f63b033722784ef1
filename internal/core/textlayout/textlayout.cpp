/*
 * Measures, positions and hit-tests one string by feeding shaped glyphs through a line breaker.
 * `LaidOutLines` shapes the string once, takes lines from the breaker and gives each its position,
 * selection extent and a `LineGlyphs`, which places glyphs as they are asked for and puts in the
 * elision mark. Both hit tests run this same layout, so they follow its alignment and elision. A
 * `LineGlyphs` points into the buffer of its `LaidOutLines` and must be used while that lives.
 */
#include "core/textlayout/textlayout.h"

#include <algorithm>
#include <limits>

#include "core/textlayout/pixel_arithmetic.h"

namespace i_tarno_core::textlayout {
namespace {

constexpr char32_t horizontal_ellipsis = U'\u2026';

// The count is capped before the cast and the product saturates, so a huge text gives the largest
// height rather than a negative one.
std::int32_t line_count_height(std::int32_t line_height, std::size_t count) {
  auto capped = static_cast<std::int32_t>(std::min<std::size_t>(count, std::numeric_limits<std::int32_t>::max()));
  return saturating_mul(line_height, capped);
}

std::optional<std::size_t> smallest(std::optional<std::size_t> a, std::optional<std::size_t> b) {
  if (a && b) return std::min(*a, *b);
  return a ? a : b;
}

}  // namespace

std::pair<std::int32_t, std::int32_t> TextLayout::text_size(std::string_view text,
                                                            std::optional<std::int32_t> max_width, items::TextWrap wrap,
                                                            std::optional<std::size_t> max_lines) const {
  ShapeBuffer buffer(*this, text);
  TextLineBreaker breaker(text, buffer, max_width, max_lines, wrap);
  std::int32_t width = 0;
  std::size_t count = 0;
  while (std::optional<TextLine> line = breaker.next()) {
    width = std::max(width, line->text_width);
    ++count;
  }
  return {width, line_count_height(effective_line_height(), count)};
}

std::pair<std::int32_t, std::int32_t> TextLayout::cursor_band() const {
  std::int32_t line = effective_line_height();
  std::int32_t natural = font->height();
  return {std::min(0, wrapping_sub(line, natural) / 2), std::max(line, natural)};
}

std::optional<PositionedGlyph> LineGlyphs::next() {
  // One result object, filled where it is returned, for the hot loop of drawing.
  std::optional<PositionedGlyph> out;
  if (queued_) {
    out.swap(queued_);
    return out;
  }
  while (!out && index_ < range_.end) {
    const Glyph& glyph = (*glyphs_)[index_++];
    // `glyph_x_` no longer grows past this point, so the rest of the line is skipped too.
    if (glyph_x_ > max_width_) continue;
    // The test uses box coordinates: with `max_width` 100 and a mark of 10 the limit is 90, so at
    // `line_x_` 0 a glyph at 85 of width 8 ends at 93 and the mark takes its place.
    if (elide_ && wrapping_add(wrapping_add(line_x_, glyph_x_), glyph.advance) > width_before_elision_) {
      if (!elision_glyph_) continue;
      out.emplace(
          PositionedGlyph{glyph_x_, 0, elision_glyph_->advance, *elision_glyph_->glyph_id, glyph.text_byte_offset});
      glyph_x_ = wrapping_add(glyph_x_, elision_glyph_->advance);
      elision_glyph_.reset();
      return out;
    }
    if (glyph.glyph_id)
      out.emplace(PositionedGlyph{glyph_x_, 0, glyph.advance, *glyph.glyph_id, glyph.text_byte_offset});
    glyph_x_ = wrapping_add(glyph_x_, glyph.advance);
    // The glyphs fitted but more text follows, so the mark goes behind the last one. A call
    // returns one glyph, hence the queue; if the last glyph had no id the mark goes out at once.
    if (last_line_elision_ && index_ == range_.end && elision_glyph_) {
      PositionedGlyph mark{glyph_x_, 0, elision_glyph_->advance, *elision_glyph_->glyph_id, glyph.text_byte_offset};
      glyph_x_ = wrapping_add(glyph_x_, elision_glyph_->advance);
      elision_glyph_.reset();
      if (out)
        queued_ = mark;
      else
        out = mark;
    }
  }
  return out;
}

namespace {

std::optional<Glyph> elision_glyph_of(const TextParagraphLayout& layout) {
  if (layout.overflow != items::TextOverflow::elide) return std::nullopt;
  std::optional<Glyph> mark = layout.layout.font->glyph_for_char(horizontal_ellipsis);
  // `LineGlyphs::next` reads the mark's id unchecked, so a mark without one is refused here and
  // the text is cut without a mark.
  if (!mark || !mark->glyph_id) return std::nullopt;
  return mark;
}

// The given limit, and when eliding as many lines as the box holds (at least one).
std::optional<std::size_t> line_limit_of(const TextParagraphLayout& layout) {
  if (layout.overflow != items::TextOverflow::elide) return layout.line_limit;
  std::int32_t line_height = layout.layout.effective_line_height();
  // The first case avoids dividing by 0. Otherwise height 50 with lines of 20 gives 2, and height
  // 10 still gives 1.
  std::size_t elision_limit = line_height <= 0 ? std::numeric_limits<std::size_t>::max()
                                               : static_cast<std::size_t>(std::max(1, layout.max_height / line_height));
  return smallest(layout.line_limit, elision_limit);
}

}  // namespace

// Members are initialized in the order the class declares them, and that order matters: the
// breaker needs the buffer and the line limit, and the width before elision needs the mark.
LaidOutLines::LaidOutLines(const TextParagraphLayout& layout, std::optional<Range> selection)
    : layout_(layout),
      selection_(selection),
      buffer_(layout.layout, layout.string),
      elision_glyph_(elision_glyph_of(layout)),
      width_before_elision_(wrapping_sub(layout.max_width, elision_glyph_ ? elision_glyph_->advance : 0)),
      line_limit_(line_limit_of(layout)),
      breaker_(layout.string, buffer_,
               layout.wrap != items::TextWrap::no_wrap ? std::optional(layout.max_width) : std::nullopt, line_limit_,
               layout.wrap),
      line_height_(layout.layout.effective_line_height()) {
  std::int32_t text_height = 0;
  // Centre and bottom need the height up front. Counting uses up the breaker's lines, so they are
  // kept for `next_line` to replay.
  if (layout.vertical_alignment != items::TextVerticalAlignment::top) {
    if (layout.single_line) {
      text_height = line_height_;
    } else {
      while (std::optional<TextLine> line = breaker_.next()) collected_.push_back(*line);
      use_collected_ = true;
      text_height = line_count_height(line_height_, collected_.size());
    }
  }
  switch (layout.vertical_alignment) {
    case items::TextVerticalAlignment::top: y_ = 0; break;
    case items::TextVerticalAlignment::center: y_ = wrapping_sub(layout.max_height / 2, text_height / 2); break;
    case items::TextVerticalAlignment::bottom: y_ = wrapping_sub(layout.max_height, text_height); break;
  }
}

std::optional<TextLine> LaidOutLines::next_line() {
  if (!use_collected_) return breaker_.next();
  if (collected_position_ >= collected_.size()) return std::nullopt;
  return collected_[collected_position_++];
}

std::optional<LaidOutLine> LaidOutLines::next() {
  std::optional<TextLine> line = next_line();
  if (!line) return std::nullopt;
  const TextParagraphLayout& layout = layout_;
  const std::vector<Glyph>& glyphs = buffer_.glyphs;
  bool eliding = layout.overflow == items::TextOverflow::elide;
  bool wrapping = layout.wrap != items::TextWrap::no_wrap;

  bool long_line_elision = eliding && (layout.single_line || !wrapping) && line->text_width > layout.max_width;
  bool more_glyphs = line->glyph_range.end < glyphs.size();
  // Looks one line ahead: at y 20 with lines of 20, a box of 50 is too low for the next line,
  // which would end at 60.
  bool no_further_line_fits = wrapping_add(y_, wrapping_mul(2, line_height_)) > layout.max_height;
  bool at_line_limit = line_limit_ && processed_ + 1 == *line_limit_;
  bool last_line_elision = eliding && more_glyphs && (no_further_line_fits || at_line_limit);

  Range drawn = line->glyph_range;
  // Glyphs from the end of `byte_range` on are trailing whitespace; without them the mark sits
  // right behind the visible text.
  if (last_line_elision) {
    while (drawn.end > drawn.start && glyphs[drawn.end - 1].text_byte_offset >= line->byte_range.end) --drawn.end;
  }

  std::int32_t alignment_width = std::min(layout.max_width, line->text_width);
  // Finds the width that will be drawn, by the same limit as `LineGlyphs::next`. With 100, a mark
  // of 10 and glyphs of 12, 7 fit, so 84 + 10 = 94 and a right-aligned line starts at 6.
  if (long_line_elision || last_line_elision) {
    std::int32_t sum = 0;
    for (std::size_t i = drawn.start; i < drawn.end; ++i) {
      std::int32_t next = wrapping_add(sum, glyphs[i].advance);
      if (next > width_before_elision_) break;
      sum = next;
    }
    alignment_width = wrapping_add(sum, elision_glyph_ ? elision_glyph_->advance : 0);
  }

  LaidOutLine out;
  switch (layout.horizontal_alignment) {
    case items::TextHorizontalAlignment::start:
    case items::TextHorizontalAlignment::left: out.x = 0; break;
    case items::TextHorizontalAlignment::center: out.x = wrapping_sub(layout.max_width / 2, alignment_width / 2); break;
    case items::TextHorizontalAlignment::end:
    case items::TextHorizontalAlignment::right: out.x = wrapping_sub(layout.max_width, alignment_width); break;
  }
  out.y = y_;

  if (selection_ && line->byte_range.start < selection_->end && selection_->start < line->byte_range.end) {
    SelectionExtent extent;
    // Sums over the untrimmed range. With three glyphs of width 10 at offsets 0, 1 and 2, a
    // selection of 1..2 gives start 10 and end 20.
    for (std::size_t i = line->glyph_range.start; i < line->glyph_range.end; ++i) {
      const Glyph& glyph = glyphs[i];
      if (glyph.text_byte_offset >= selection_->end) break;
      if (glyph.text_byte_offset < selection_->start) extent.start = wrapping_add(extent.start, glyph.advance);
      extent.end = wrapping_add(extent.end, glyph.advance);
    }
    out.selection = extent;
  }

  LineGlyphs& line_glyphs = out.glyphs;
  line_glyphs.glyphs_ = &glyphs;
  line_glyphs.range_ = drawn;
  line_glyphs.index_ = drawn.start;
  line_glyphs.line_x_ = out.x;
  line_glyphs.max_width_ = layout.max_width;
  line_glyphs.width_before_elision_ = width_before_elision_;
  line_glyphs.elide_ = long_line_elision || last_line_elision;
  line_glyphs.last_line_elision_ = last_line_elision;
  // Each line gets its own copy, because `LineGlyphs` clears it on use.
  line_glyphs.elision_glyph_ = elision_glyph_;
  out.line = *line;

  y_ = wrapping_add(y_, line_height_);
  ++processed_;
  return out;
}

std::pair<std::int32_t, std::int32_t> TextParagraphLayout::cursor_pos_for_byte_offset(std::size_t offset) const {
  std::pair<std::int32_t, std::int32_t> result{0, 0};
  layout_lines(
      [&](LineGlyphs& glyphs, std::int32_t x, std::int32_t y, const TextLine& line, std::optional<SelectionExtent>) {
        // Set before the search, so the line's end remains the answer when no glyph matches or no
        // further line comes.
        result = {std::min(max_width, wrapping_add(x, line.width_including_trailing_whitespace())), y};
        // An offset at the very end belongs to the next line: with a line of 0..5 and one trailing
        // byte, 5 stays and 6 moves on.
        if (offset >= line.byte_range.end + line.trailing_whitespace_bytes) return LayoutControl::continue_layout;
        while (std::optional<PositionedGlyph> glyph = glyphs.next()) {
          if (glyph->text_byte_offset != offset) continue;
          result.first = std::min(max_width, wrapping_add(x, glyph->x));
          break;
        }
        return LayoutControl::stop;
      });
  return result;
}

std::size_t TextParagraphLayout::byte_offset_for_position(std::int32_t x, std::int32_t y) const {
  std::size_t result = 0;
  std::int32_t line_height = layout.effective_line_height();
  layout_lines([&](LineGlyphs& glyphs, std::int32_t line_x, std::int32_t line_y, const TextLine& line,
                   std::optional<SelectionExtent>) {
    if (y >= wrapping_add(line_y, line_height)) {
      result = line.byte_range.end;
      return LayoutControl::continue_layout;
    }
    if (line.is_empty()) {
      result = line.byte_range.start;
      return LayoutControl::stop;
    }
    result = line.byte_range.end;
    while (std::optional<PositionedGlyph> glyph = glyphs.next()) {
      std::int32_t start = wrapping_add(line_x, glyph->x);
      std::int32_t end = wrapping_add(start, glyph->advance);
      // Both edges count as a hit. For a glyph at 20 of width 10, 24 gives its own offset and 25
      // the next one.
      if (x < start || x > end) continue;
      if (x < wrapping_add(start, glyph->advance / 2)) {
        result = glyph->text_byte_offset;
      } else {
        std::optional<PositionedGlyph> following = glyphs.next();
        result = following ? following->text_byte_offset : line.byte_range.end;
      }
      break;
    }
    return LayoutControl::stop;
  });
  return result;
}

}  // namespace i_tarno_core::textlayout
