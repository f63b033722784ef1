/*
 * Moves byte offsets in UTF-8 text onto character, grapheme and word boundaries, and widens the
 * two ends of a selection to whole words or paragraphs. The grapheme and word functions open a
 * fresh ICU iterator when they need one, so nothing is kept between calls. Words are found in
 * text_words, looked up by offset in word_at, shifted to whole-text offsets in unit_around and
 * joined in selection_by_unit.
 */
#include "core/items/text/text_segments.h"

#include <memory>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace i_tarno_core::items {

namespace {

struct BreakIteratorCloser {
  void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
struct TextCloser {
  void operator()(UText* text) const { utext_close(text); }
};

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// An ICU iterator over UTF-8 text, whose native indices are byte offsets. Null when ICU
// cannot open one (missing data or memory); callers then fall back to code points.
class Segmenter {
 public:
  Segmenter(UBreakIteratorType type, std::string_view text) {
    // ICU calls do nothing when status already holds a failure, so one check after both opens is
    // enough.
    UErrorCode status = U_ZERO_ERROR;
    text_.reset(utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status));
    iterator_.reset(ubrk_open(type, "", nullptr, 0, &status));
    if (U_FAILURE(status)) {
      iterator_.reset();
      return;
    }
    ubrk_setUText(iterator_.get(), text_.get(), &status);
    if (U_FAILURE(status)) iterator_.reset();
  }
  UBreakIterator* get() const { return iterator_.get(); }

 private:
  // Declared before the iterator so that it is destroyed after it. It refers to the caller's bytes
  // without copying them, so they must outlive the segmenter.
  std::unique_ptr<UText, TextCloser> text_;
  std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator_;
};

bool holds_letter_or_digit(std::string_view text, std::size_t start, std::size_t end) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto at = static_cast<std::int32_t>(start);
  const auto stop = static_cast<std::int32_t>(end);
  while (at < stop) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, stop, c);
    // U8_NEXT gives a negative value for ill-formed bytes, which are skipped.
    if (c >= 0 && u_isalnum(c)) return true;
  }
  return false;
}

}  // namespace

// An offset already at a character start is returned unchanged. In the bytes C3 A9, offset 1 gives
// 2.
std::size_t next_character_start(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return text.size();
  while (offset < text.size() && is_continuation(text[offset])) ++offset;
  return offset;
}

std::size_t previous_character_start(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return text.size();
  while (offset > 0 && is_continuation(text[offset])) --offset;
  return offset;
}

std::size_t next_grapheme_boundary(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return text.size();
  Segmenter segmenter(UBRK_CHARACTER, text);
  // The added 1 leaves the current character's first byte; without it the same offset would come
  // back.
  if (segmenter.get() == nullptr) return next_character_start(text, offset + 1);
  const std::int32_t next = ubrk_following(segmenter.get(), static_cast<std::int32_t>(offset));
  return next == UBRK_DONE ? text.size() : static_cast<std::size_t>(next);
}

std::size_t previous_grapheme_boundary(std::string_view text, std::size_t offset) {
  if (offset == 0) return 0;
  offset = std::min(offset, text.size());
  Segmenter segmenter(UBRK_CHARACTER, text);
  if (segmenter.get() == nullptr) return previous_character_start(text, offset - 1);
  const std::int32_t previous = ubrk_preceding(segmenter.get(), static_cast<std::int32_t>(offset));
  return previous == UBRK_DONE ? 0 : static_cast<std::size_t>(previous);
}

bool is_grapheme_boundary(std::string_view text, std::size_t offset) {
  if (offset == 0 || offset >= text.size()) return true;
  Segmenter segmenter(UBRK_CHARACTER, text);
  if (segmenter.get() == nullptr) return !is_continuation(text[offset]);
  return ubrk_isBoundary(segmenter.get(), static_cast<std::int32_t>(offset)) != 0;
}

std::vector<ByteRange> text_words(std::string_view text) {
  std::vector<ByteRange> words;
  if (text.empty()) return words;
  Segmenter segmenter(UBRK_WORD, text);
  if (segmenter.get() == nullptr) return words;
  std::int32_t start = ubrk_first(segmenter.get());
  for (std::int32_t end = ubrk_next(segmenter.get()); end != UBRK_DONE; end = ubrk_next(segmenter.get())) {
    const auto s = static_cast<std::size_t>(start), e = static_cast<std::size_t>(end);
    if (holds_letter_or_digit(text, s, e)) words.emplace_back(s, e);
    // Skipped segments, such as spaces and punctuation, must also move the start on: "one, two"
    // gives {0, 3} and {5, 8}.
    start = end;
  }
  return words;
}

std::size_t next_word_boundary(std::string_view text, std::size_t offset) {
  for (const ByteRange& word : text_words(text))
    if (word.second >= offset) return word.second;
  return text.size();
}

// A word's end counts as inside it. Between words the range runs from the previous word's start to
// the next one's end: in "one, two", offset 3 gives {0, 3} but 4 gives {0, 8}. Past the last word
// it runs from that word's start to the end of the text, and without words it is the whole text.
ByteRange word_at(std::string_view text, std::size_t offset) {
  const std::vector<ByteRange> words = text_words(text);
  std::size_t start_before = 0;
  for (const ByteRange& word : words) {
    if (word.second >= offset) {
      if (word.first <= offset) return word;
      return {start_before, word.second};
    }
    start_before = word.first;
  }
  return {start_before, text.size()};
}

namespace {

// The unit around `offset` inside the first paragraph that ends at or after it.
ByteRange unit_around(std::span<const i_tarno_common::StyledTextParagraph> paragraphs, std::size_t offset,
                      SelectionUnit unit) {
  if (unit == SelectionUnit::character) return {offset, offset};
  std::size_t start = 0;
  for (const i_tarno_common::StyledTextParagraph& paragraph : paragraphs) {
    const std::size_t end = start + paragraph.text.size();
    if (end >= offset) {
      if (unit == SelectionUnit::paragraph) return {start, end};
      // word_at works inside the paragraph, so start is taken off and added back. For "ab" and "cd
      // ef", offset 7 is local 4, and {3, 5} becomes {6, 8}.
      const ByteRange word = word_at(paragraph.text, offset - std::min(offset, start));
      return {start + word.first, start + word.second};
    }
    // Steps over the newline that joins the paragraphs.
    start = end + 1;
  }
  return {offset, offset};
}

}  // namespace

// The result keeps the direction, so first may be greater than second. By words in "one two",
// anchor 1 and cursor 5 give {0, 7}, the reverse {7, 0}; both end words are covered either way.
ByteRange selection_by_unit(std::span<const i_tarno_common::StyledTextParagraph> paragraphs, std::size_t anchor,
                            std::size_t cursor, SelectionUnit unit) {
  const ByteRange anchor_side = unit_around(paragraphs, anchor, unit);
  const ByteRange cursor_side = unit_around(paragraphs, cursor, unit);
  if (anchor > cursor) return {anchor_side.second, cursor_side.first};
  return {anchor_side.first, cursor_side.second};
}

}  // namespace i_tarno_core::items
