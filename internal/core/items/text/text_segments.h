// Grapheme and word segmentation of UTF-8 texts for the text items and the text input:
// cursor moves, word selection and the unit by which a pointer selection grows.
//
// Every offset is a byte offset into the UTF-8 text. Grapheme boundaries are extended
// grapheme clusters, words are word segments that hold at least one letter or digit
// (both by Unicode's text segmentation); everything else separates words. An offset past
// the end is treated as the end. Stateless; each call segments the text it is given, so
// it costs linear time in the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/styled_text/styled_text.h"

namespace i_tarno_core::items {

using ByteRange = std::pair<std::size_t, std::size_t>;

// `offset` moved forward to the next character start (at most the length).
std::size_t next_character_start(std::string_view text, std::size_t offset);
// `offset` moved back to the start of the character it falls in.
std::size_t previous_character_start(std::string_view text, std::size_t offset);

// The first grapheme boundary after `offset`, or the length.
std::size_t next_grapheme_boundary(std::string_view text, std::size_t offset);
// The last grapheme boundary before `offset`, or 0.
std::size_t previous_grapheme_boundary(std::string_view text, std::size_t offset);
bool is_grapheme_boundary(std::string_view text, std::size_t offset);

// The words of the text, in order.
std::vector<ByteRange> text_words(std::string_view text);
// The end of the first word that ends at or after `offset`; the length when none does.
std::size_t next_word_boundary(std::string_view text, std::size_t offset);
// The word at `offset`, an offset just behind a word included; between two words, from
// the start of the word before to the end of the word after.
ByteRange word_at(std::string_view text, std::size_t offset);

enum class SelectionUnit : std::uint8_t { character = 1, word = 2, paragraph = 3 };

// The plain text of styled paragraphs is their texts joined by one newline each: the
// selection is widened to whole units at both ends, the anchor kept on its side.
ByteRange selection_by_unit(std::span<const i_tarno_common::StyledTextParagraph> paragraphs, std::size_t anchor,
                            std::size_t cursor, SelectionUnit unit);

}  // namespace i_tarno_core::items
