/*
 * Builds one line per call by taking fragments on trial and either adding them to the current line
 * or rewinding. State survives between calls: a fragment that did not fit may already open the
 * next line, and flags remember how the last line ended. Lines must be drawn in order from one
 * breaker.
 */
#include "core/textlayout/linebreaker.h"

#include <utility>

#include "core/textlayout/pixel_arithmetic.h"

namespace i_tarno_core::textlayout {

std::int32_t TextLine::width_including_trailing_whitespace() const {
  // Leading white space alone counts as 0, so it never pushes the first word off a line.
  return text_width <= 0 ? 0 : saturating_add(text_width, trailing_whitespace);
}

void TextLine::add_fragment(const TextFragment& fragment) {
  if (byte_range.empty())
    byte_range = fragment.byte_range;
  else if (!fragment.byte_range.empty())
    byte_range.end = fragment.byte_range.end;
  if (glyph_range.empty())
    glyph_range = fragment.glyph_range;
  else
    glyph_range.end = fragment.glyph_range.end;
  // Text after white space makes that space interior: width 30 with 5 trailing, plus a fragment of
  // 20 with 4 trailing, becomes 55 with 4.
  if (!fragment.byte_range.empty()) {
    text_width = saturating_add(text_width, trailing_whitespace);
    trailing_whitespace = 0;
    trailing_whitespace_bytes = 0;
  }
  text_width = saturating_add(text_width, fragment.width);
  trailing_whitespace = saturating_add(trailing_whitespace, fragment.trailing_whitespace_width);
  trailing_whitespace_bytes += fragment.trailing_whitespace_bytes;
}

TextLine TextLineBreaker::emit() {
  ++num_emitted_lines_;
  return std::exchange(current_line_, TextLine{});
}

std::optional<TextLine> TextLineBreaker::next() {
  if (finished_ || (max_lines_ && num_emitted_lines_ >= *max_lines_)) return std::nullopt;
  bool previous_ended_with_mandatory_break = std::exchange(last_line_ended_with_mandatory_break_, false);
  if (pending_line_) {
    pending_line_ = false;
    last_line_ended_with_mandatory_break_ = true;
    return emit();
  }
  fragments_.break_anywhere = false;

  while (true) {
    // A fragment taken on trial: given back by rewinding unless it joins a line.
    const TextFragmentIterator::Position before = fragments_.position();
    std::optional<TextFragment> fragment = fragments_.next();
    if (!fragment) {
      fragments_.rewind(before);
      break;
    }
    if (wrap_ == items::TextWrap::char_wrap && !fragment->trailing_mandatory_break && !fragments_.break_anywhere) {
      fragments_.rewind(before);
      fragments_.break_anywhere = true;
      continue;
    }
    // The fragment's own trailing white space is not counted and may hang over the edge. With 100
    // available and 65 used, a width of 35 fits and 36 does not.
    bool fits = !available_width_ ||
                wrapping_add(current_line_.width_including_trailing_whitespace(), fragment->width) <= *available_width_;
    if (!fits) {
      if (!current_line_.is_empty()) {
        // A fragment that would fill or exceed a whole line goes back, so the next call can cut it
        // if needed.
        if (fragment->width >= *available_width_ || wrap_ == items::TextWrap::char_wrap || fragments_.break_anywhere) {
          fragments_.rewind(before);
          return emit();
        }
        // The finished line must leave first, since emit() clears current_line_ for the fragment
        // that opens the next one.
        TextLine line = emit();
        current_line_.add_fragment(*fragment);
        pending_line_ = fragment->trailing_mandatory_break;
        return line;
      }
      if (!fragments_.break_anywhere) {
        fragments_.rewind(before);
        fragments_.break_anywhere = true;
        continue;
      }
      // A single cluster wider than the line is placed anyway; otherwise the walk would never
      // advance.
      current_line_.add_fragment(*fragment);
      last_line_ended_with_mandatory_break_ = fragment->trailing_mandatory_break;
      return emit();
    }
    current_line_.add_fragment(*fragment);
    if (fragments_.width_overflowed) {
      finished_ = true;
      return emit();
    }
    if (fragment->trailing_mandatory_break) {
      last_line_ended_with_mandatory_break_ = true;
      return emit();
    }
  }

  // Empty text still yields one line, and "ab\n" a second, empty one at offset 3. White space left
  // after a soft wrap has an empty byte range and is dropped here.
  if (current_line_.is_empty() && num_emitted_lines_ > 0 && !previous_ended_with_mandatory_break) return std::nullopt;
  if (current_line_.glyph_range.empty()) {
    current_line_.byte_range = {text_len_, text_len_};
    current_line_.glyph_range = {glyph_count_, glyph_count_};
  }
  return emit();
}

}  // namespace i_tarno_core::textlayout
