// Did-you-mean proposals for names that resolve nowhere: a bounded edit distance between
// names, and the choice of the one closest candidate, rendered as the tail of an error
// sentence.
//
// Names are compared by characters, never bytes, in a form where a CamelCase capital reads
// as "-" plus its lower-case letter, so "textColor" meets "text-color" at distance 0. The
// choice is the minimum of (distance, text), so it never depends on the order in which a
// scope hands out its candidates. Nothing here reports a diagnostic or keeps state between
// calls; callers append the returned tail to their own messages.
#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/lookup/lookup_object.h"

namespace i_tarno_compiler {

// Scratch rows of one distance computation, lent to `edit_distance` again and again so that
// comparing a name against many candidates allocates only when a longer one turns up. The
// three rows swap roles as the computation advances; their contents between calls mean
// nothing.
struct DistanceRows {
  std::vector<std::size_t> before_previous;
  std::vector<std::size_t> previous;
  std::vector<std::size_t> current;
};

// Optimal string alignment distance of `a` and `b`: insertion, deletion, substitution and
// transposition of two adjacent characters each cost 1, no substring edited twice. Gives
// the distance when it is at most `max`, otherwise none; gives none without computing a
// row when the lengths alone differ by more than `max`, and stops at the first row whose
// every entry exceeds `max`. O(len(a) * len(b)) at worst; touches nothing but `rows`.
std::optional<std::size_t> edit_distance(std::span<const char32_t> a, std::span<const char32_t> b, std::size_t max,
                                         DistanceRows& rows);

// Replaces `out` with the characters of `name` in comparison form: an ASCII capital becomes
// its lower-case letter, preceded by "-" unless nothing has been written yet. Everything
// else, non-ASCII capitals included, is kept. Invalid UTF-8 reads as U+FFFD per bad byte.
void comparison_form(std::string_view name, std::vector<char32_t>& out);

// The largest distance worth proposing for a query of `length` characters in comparison
// form: a third of it, never more than 3, so short names only match on case and dashes.
std::size_t suggestion_bound(std::size_t length);

// ". Did you mean '<name>'?": the tail appended to a message that has no final punctuation.
std::string did_you_mean_text(std::string_view name);

// The running choice among the candidates offered for one query: the smallest distance
// within the bound wins, and the byte-wise smallest text among equal distances. Holds the
// query's comparison form, one candidate buffer and the distance rows for its lifetime, so
// offering many candidates reuses them. Offers every candidate as given; skipping the
// query's own text is the caller's choice.
class ClosestName {
 public:
  explicit ClosestName(std::string_view query);

  void offer(std::string_view candidate);
  // The candidate's distance when offering it would make it the choice; none
  // otherwise. Lets a caller test a name before it decides on the candidate.
  std::optional<std::size_t> improvement(std::string_view candidate);
  // Makes `candidate`, at the distance `improvement` gave, the choice.
  void choose(std::string_view candidate, std::size_t distance);

  // The chosen candidate as it was offered, or none.
  const std::optional<std::string>& best() const { return best_; }
  // `did_you_mean_text` of the chosen candidate, or the empty string.
  std::string suggestion() const;

 private:
  std::vector<char32_t> query_form_;
  std::vector<char32_t> candidate_form_;
  DistanceRows rows_;
  std::size_t bound_;
  std::optional<std::string> best_;
  std::size_t best_distance_ = 0;
};

// The did-you-mean tail for `name` among `candidates`, or the empty string when none is
// close enough. A candidate byte-equal to `name` is never proposed. Any sequence of things
// viewable as text will do (a vector, a chain of views); it is walked once.
template <std::ranges::input_range Candidates>
requires std::convertible_to<std::ranges::range_reference_t<Candidates>, std::string_view> std::string did_you_mean(
    std::string_view name, Candidates&& candidates) {
  ClosestName closest(name);
  for (auto&& candidate : candidates) {
    std::string_view text = candidate;
    // Before any conversion: the name itself is what failed to resolve.
    if (text == name) continue;
    closest.offer(text);
  }
  return closest.suggestion();
}

// The did-you-mean tail for `name` among the names `scope` lists, less those
// of deprecated values. Results are built only for names that would be
// chosen, to see whether they are deprecated. Empty when the context's
// diagnostics are discarded.
std::string did_you_mean_entry(const LookupCtx& ctx, const LookupObject& scope, std::string_view name);

// The qualified forms that would have resolved the bare identifier `name`
// (normalised here): "Colors.{}" for a named colour, "{Enum}.{}" for a value
// of every enumeration the register knows; sorted by bytes, without repeats.
std::vector<std::string> enum_or_color_suggestions(const LookupCtx& ctx, std::string_view name);

// The tail listing qualified forms that would have resolved, each quoted:
// ". Did you mean 'A'?" for one, ". Did you mean 'A', 'B' or 'C'?" for more; the empty
// string for none.
std::string qualified_suggestion_text(std::span<const std::string> qualified_names);

}  // namespace i_tarno_compiler
