// The fuzzy matcher of the editing UI's palette and console filters, and the filter
// that ranks a list with it.
//
// A query is words split at spaces (a space after a backslash belongs to its word);
// every word must match. "!" in front excludes the rows the word matches, "^" in front
// anchors it at the start of the text, "$" at its end anchors it there, "'" in front asks
// for the word as it stands; any other word matches its characters in order with gaps
// allowed. A backslash makes the character after it literal. Texts and query are
// compared after Unicode normalisation (compatibility decomposition without combining
// marks) and without regard to case. Scores are higher for better matches: matches
// right after a blank (bonus 8), after "/" or at the text's start (9), and runs of
// matched characters count more; gaps cost.
//
// Pure functions of their arguments; the cost of a match is linear in the text's length
// and allocates only for texts that are not plain ASCII.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarno_lsp::preview {

// A text as the matcher compares it: code points, normalised and in lower case.
using MatchText = std::u32string;

// `text` normalised and lower-cased.
MatchText match_text(std::string_view text);

enum class QueryWordKind : std::uint8_t { Fuzzy, Substring, Prefix, Suffix, Exact };

struct QueryWord {
  MatchText text;
  QueryWordKind kind = QueryWordKind::Fuzzy;
  bool negated = false;
};

// A parsed query; an empty one matches every text with score 0.
struct FuzzyPattern {
  std::vector<QueryWord> words;

  static FuzzyPattern parse(std::string_view query);
  // The score of `text`, none when it does not match.
  std::optional<std::uint32_t> score(std::string_view text) const;
  std::optional<std::uint32_t> score_normalised(const MatchText& text) const;
};

// The rows to show, best first: matching rows sorted by score (stably), and of ten or
// more only those scoring at least halfway between the best and the worst.
std::vector<std::size_t> fuzzy_filter(const std::vector<std::string>& texts, std::string_view query);

// The ordering and cut of the filter on scored rows (row, score) in list order.
std::vector<std::size_t> sort_and_cut(std::vector<std::pair<std::size_t, std::uint32_t>> scored);

}  // namespace tarno_lsp::preview
