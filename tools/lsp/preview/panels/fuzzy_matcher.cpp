/*
 * Turns a query into typed words, scores texts against them and ranks the rows that match. Query
 * words and texts both go through match_text, so comparisons are between normalised, lower-cased
 * code points. FuzzyPattern::parse splits and classifies the words, score_normalised asks
 * word_score about them one by one, and fuzzy_filter runs that over a list and hands the hits to
 * sort_and_cut. A missing score means no match, which is different from a score of 0.
 */
#include "lsp/preview/panels/fuzzy_matcher.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

namespace tarno_lsp::preview {

namespace {

constexpr int kMatch = 16;
constexpr int kBoundaryWhite = 8;
constexpr int kBoundaryDelimiter = 9;
constexpr int kConsecutive = 4;
constexpr int kGapStart = 3;
constexpr int kGapExtension = 1;

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_white(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || (c > 0x7f && u_isUWhiteSpace(static_cast<UChar32>(c))); }

// The bonus of a match at `i`: the start of the text and a place after "/" count as
// following a delimiter.
int bonus_at(const MatchText& text, std::size_t i) {
  if (i == 0) return kBoundaryDelimiter;
  const char32_t before = text[i - 1];
  if (before == '/') return kBoundaryDelimiter;
  if (is_white(before)) return kBoundaryWhite;
  return 0;
}

// Scans forward greedily for the first place where the whole word is complete, then backwards for
// the latest start. For "ab" in "xaab" the forward scan takes the first "a" and ends at 4; the
// backward scan moves the start to 2, so the window is "ab" without a gap and scores 16 + 20 = 36.
std::optional<int> fuzzy_score(const MatchText& text, const MatchText& word) {
  if (word.empty()) return 0;
  std::size_t w = 0;
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size() && w < word.size(); ++i)
    if (text[i] == word[w]) {
      ++w;
      end = i + 1;
    }
  if (w < word.size()) return std::nullopt;
  // Back from the end of the first complete match: the shortest window that holds it.
  std::size_t start = end;
  // The loop needs no lower bound on start: the forward scan proved that the word's characters
  // occur in order before end.
  for (std::size_t k = word.size(); k > 0;) {
    --start;
    if (text[start] == word[k - 1]) --k;
  }
  int score = 0;
  bool previous_matched = false;
  bool in_gap = false;
  w = 0;
  for (std::size_t i = start; i < end; ++i) {
    if (w < word.size() && text[i] == word[w]) {
      // The larger of the two bonuses counts, not their sum. A fuzzy "abc" at the start of a text
      // gets 25 + 20 + 20 = 65.
      score += kMatch + std::max(bonus_at(text, i), previous_matched ? kConsecutive : 0);
      previous_matched = true;
      in_gap = false;
      ++w;
      continue;
    }
    // The first unmatched character of a gap costs 3 and the following ones 1 each, so a gap of
    // three costs 5.
    score -= in_gap ? kGapExtension : kGapStart;
    in_gap = true;
    previous_matched = false;
  }
  return score;
}

// The place bonus counts twice here, so an unbroken match outranks the same characters matched
// fuzzily: "abc" at the text's start gives 48 + 18 + 8 = 74, against 65 from fuzzy_score.
int contiguous_score(const MatchText& text, std::size_t at, std::size_t length) {
  return static_cast<int>(length) * kMatch + bonus_at(text, at) * 2 +
         static_cast<int>(length > 0 ? length - 1 : 0) * kConsecutive;
}

std::optional<int> word_score(const MatchText& text, const QueryWord& word) {
  const MatchText& w = word.text;
  switch (word.kind) {
    case QueryWordKind::Fuzzy:
      return fuzzy_score(text, w);
    case QueryWordKind::Substring: {
      std::optional<int> best;
      // Searching again from at + 1 also finds overlapping occurrences; the best placed one
      // decides the score.
      for (std::size_t at = text.find(w); at != MatchText::npos; at = text.find(w, at + 1)) {
        best = std::max(best.value_or(0), contiguous_score(text, at, w.size()));
        if (w.empty()) break;
      }
      return best;
    }
    case QueryWordKind::Prefix:
      if (!text.starts_with(w)) return std::nullopt;
      return contiguous_score(text, 0, w.size());
    case QueryWordKind::Suffix:
      if (!text.ends_with(w)) return std::nullopt;
      return contiguous_score(text, text.size() - w.size(), w.size());
    case QueryWordKind::Exact:
      if (text != w) return std::nullopt;
      return contiguous_score(text, 0, w.size());
  }
  return std::nullopt;
}

// One word as written: its characters, each with whether a backslash made it literal.
struct WrittenWord {
  std::string text;
  std::vector<bool> literal;
};

QueryWord parse_word(WrittenWord written) {
  QueryWord word;
  std::size_t first = 0;
  std::size_t last = written.text.size();
  // Captures last by reference, so the check respects a "$" already cut off. A character after a
  // backslash is not a marker, even in a marker's place.
  auto marker = [&](std::size_t i, char c) { return i < last && written.text[i] == c && !written.literal[i]; };
  if (marker(first, '!')) {
    word.negated = true;
    ++first;
  }
  bool prefix = false;
  bool suffix = false;
  if (marker(first, '^')) {
    prefix = true;
    ++first;
  } else if (marker(first, '\'')) {
    word.kind = QueryWordKind::Substring;
    ++first;
  }
  // The check last > first keeps a marker already consumed at the front from being read again as
  // the end marker.
  if (last > first && marker(last - 1, '$')) {
    suffix = true;
    --last;
  }
  // Anchors override the kind set by a quote, so "'foo$" becomes a Suffix word, while "^foo$"
  // becomes Exact.
  if (prefix && suffix) word.kind = QueryWordKind::Exact;
  else if (prefix) word.kind = QueryWordKind::Prefix;
  else if (suffix) word.kind = QueryWordKind::Suffix;
  word.text = match_text(std::string_view(written.text).substr(first, last - first));
  return word;
}

}  // namespace

MatchText match_text(std::string_view text) {
  MatchText out;
  if (is_ascii(text)) {
    out.reserve(text.size());
    for (char c : text) out.push_back(static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr,
                       &status);
  // Asking for the length with no buffer leaves a buffer overflow status, and ICU calls do nothing
  // when entered with a failure status, so it is cleared before the real conversion.
  status = U_ZERO_ERROR;
  std::u16string source(static_cast<std::size_t>(length), u'\0');
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(source.data()), length, nullptr, text.data(),
                       static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr, &status);
  const UNormalizer2* nfkd = unorm2_getNFKDInstance(&status);
  std::u16string decomposed = source;
  if (U_SUCCESS(status)) {
    const std::int32_t needed = unorm2_normalize(nfkd, reinterpret_cast<const UChar*>(source.data()), length, nullptr,
                                                 0, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) status = U_ZERO_ERROR;
    decomposed.assign(static_cast<std::size_t>(needed), u'\0');
    unorm2_normalize(nfkd, reinterpret_cast<const UChar*>(source.data()), length,
                     reinterpret_cast<UChar*>(decomposed.data()), needed, &status);
    // Failed normalisation falls back to the undecomposed text, which is still lower-cased below.
    if (U_FAILURE(status)) decomposed = source;
  }
  for (std::size_t i = 0; i < decomposed.size();) {
    UChar32 c = 0;
    U16_NEXT(decomposed.data(), i, decomposed.size(), c);
    // Accents and other combining marks are dropped, so "é" matches "e".
    if (u_charType(c) == U_NON_SPACING_MARK) continue;
    out.push_back(static_cast<char32_t>(u_tolower(c)));
  }
  return out;
}

FuzzyPattern FuzzyPattern::parse(std::string_view query) {
  FuzzyPattern pattern;
  WrittenWord current;
  auto finish = [&] {
    if (!current.text.empty()) {
      QueryWord word = parse_word(std::move(current));
      // A word of markers alone, such as "!", has no text left and is dropped; otherwise an empty
      // negated word would match, and so exclude, every text.
      if (!word.text.empty()) pattern.words.push_back(std::move(word));
    }
    current = {};
  };
  for (std::size_t i = 0; i < query.size(); ++i) {
    const char c = query[i];
    // A backslash at the very end of the query has nothing to escape and is kept as an ordinary
    // character.
    if (c == '\\' && i + 1 < query.size()) {
      current.text.push_back(query[++i]);
      current.literal.push_back(true);
      continue;
    }
    if (c == ' ') {
      finish();
      continue;
    }
    current.text.push_back(c);
    current.literal.push_back(false);
  }
  finish();
  return pattern;
}

std::optional<std::uint32_t> FuzzyPattern::score_normalised(const MatchText& text) const {
  int total = 0;
  for (const QueryWord& word : words) {
    std::optional<int> score = word_score(text, word);
    if (word.negated) {
      // A negated word only excludes; it adds nothing to the total.
      if (score) return std::nullopt;
      continue;
    }
    if (!score) return std::nullopt;
    total += *score;
  }
  // Long gaps can make the sum negative; without the clamp the unsigned conversion would turn it
  // into a huge score.
  return static_cast<std::uint32_t>(std::max(total, 0));
}

std::optional<std::uint32_t> FuzzyPattern::score(std::string_view text) const {
  return score_normalised(match_text(text));
}

std::vector<std::size_t> sort_and_cut(std::vector<std::pair<std::size_t, std::uint32_t>> scored) {
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::size_t> rows;
  // This branch also covers the empty list, so front() and back() below have an element to read.
  if (scored.size() < 10) {
    for (const auto& [row, score] : scored) rows.push_back(row);
    return rows;
  }
  const std::uint32_t best = scored.front().second;
  const std::uint32_t worst = scored.back().second;
  // With best 100 and worst 41 the threshold is 100 - 59 / 2 = 71. When all scores are equal, as
  // for an empty query, nothing is cut.
  const std::uint32_t threshold = best - (best - worst) / 2;
  for (const auto& [row, score] : scored) {
    if (score < threshold) break;
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::size_t> fuzzy_filter(const std::vector<std::string>& texts, std::string_view query) {
  const FuzzyPattern pattern = FuzzyPattern::parse(query);
  std::vector<std::pair<std::size_t, std::uint32_t>> scored;
  for (std::size_t row = 0; row < texts.size(); ++row) {
    if (std::optional<std::uint32_t> score = pattern.score(texts[row])) scored.emplace_back(row, *score);
  }
  return sort_and_cut(std::move(scored));
}

}  // namespace tarno_lsp::preview
