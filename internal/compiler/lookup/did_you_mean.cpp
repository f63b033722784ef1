/*
 * Finds the known name closest to one that failed to resolve and renders it as the tail of an
 * error message. A ClosestName converts the query once; each candidate then passes a length check,
 * the conversion and the bounded edit distance in improvement, and choose records a winner whose
 * distance becomes the limit for later candidates. did_you_mean_entry drives this over a scope and
 * calls the two steps separately, so that an entry's result is built only when its name is about
 * to win. enum_or_color_suggestions measures nothing: it lists qualified forms of the same bare
 * name.
 */
#include "compiler/lookup/did_you_mean.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "common/color_parsing.h"
#include "compiler/lookup/builtin_lookup.h"
#include "compiler/lookup/scopes.h"
#include "compiler/lookup/type_specific_lookup.h"
#include "compiler/syntax/lexer.h"
#include "compiler/syntax/names.h"

namespace i_tarno_compiler {

std::optional<std::size_t> edit_distance(std::span<const char32_t> a, std::span<const char32_t> b, std::size_t max,
                                         DistanceRows& rows) {
  // Subtracts the smaller size from the larger because the sizes are unsigned and would wrap. Each
  // insertion or deletion changes the length by one, so this difference is a lower bound on the
  // distance.
  std::size_t length_difference = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (length_difference > max) return std::nullopt;

  std::size_t columns = b.size() + 1;
  // Stale entries of the row before the previous one are harmless: the transposition term
  // only reads it from the second row on, after a row of this call has rotated into it.
  rows.before_previous.resize(columns);
  rows.current.resize(columns);
  rows.previous.resize(columns);
  // Row 0: building the first j characters of `b` from nothing takes j insertions.
  for (std::size_t j = 0; j < columns; ++j) rows.previous[j] = j;

  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::vector<std::size_t>& current = rows.current;
    const std::vector<std::size_t>& previous = rows.previous;
    const std::vector<std::size_t>& before_previous = rows.before_previous;
    current[0] = i;
    std::size_t row_minimum = i;
    for (std::size_t j = 1; j < columns; ++j) {
      std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      std::size_t value = std::min({substitution, previous[j] + 1, current[j - 1] + 1});
      // Swapped neighbours cost one edit instead of two substitutions. For "form" and "from", i =
      // 3 and j = 3 read the 0 stored for "f" against "f" two rows back and give 1, where the
      // other three terms give 2.
      if (i >= 2 && j >= 2 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        value = std::min(value, before_previous[j - 2] + 1);
      current[j] = value;
      row_minimum = std::min(row_minimum, value);
    }
    // Stopping is sound although a transposition reaches back two rows. A row's minimum exceeds
    // that of the row before by at most 1, so the row before holds nothing below `max`, and a
    // transposition from it costs at least `max` + 1.
    if (row_minimum > max) return std::nullopt;
    // The order of the swaps matters: the old previous row is saved first, then the finished row
    // takes its place, and the oldest buffer becomes the next one to overwrite.
    std::swap(rows.before_previous, rows.previous);
    std::swap(rows.previous, rows.current);
  }
  // The last rotation left the final row in `previous`. With an empty `a` the loop never runs, and
  // row 0 gives the length of `b`.
  std::size_t distance = rows.previous[b.size()];
  if (distance > max) return std::nullopt;
  return distance;
}

void comparison_form(std::string_view name, std::vector<char32_t>& out) {
  out.clear();
  for (std::size_t pos = 0; pos < name.size();) {
    char32_t character = static_cast<unsigned char>(name[pos]);
    // Identifiers are nearly always ASCII: decode only what is not.
    if (character < 0x80) {
      ++pos;
    } else {
      auto [decoded, length] = decode_utf8(name, pos);
      character = decoded;
      pos += length;
    }
    if (character >= 'A' && character <= 'Z') {
      if (!out.empty()) out.push_back('-');
      out.push_back(character - 'A' + 'a');
      continue;
    }
    out.push_back(character);
  }
}

// Integer division gives 0 for lengths up to 2, 1 from 3, 2 from 6 and 3 from 9 on.
std::size_t suggestion_bound(std::size_t length) { return std::min<std::size_t>(length / 3, 3); }

std::string did_you_mean_text(std::string_view name) { return fmt::format(". Did you mean '{}'?", name); }

// The bound follows the converted form, not the raw text: "fontSize" has 8 characters but
// "font-size" has 9, which allows 3 edits instead of 2.
ClosestName::ClosestName(std::string_view query) {
  comparison_form(query, query_form_);
  bound_ = suggestion_bound(query_form_.size());
}

void ClosestName::offer(std::string_view candidate) {
  if (auto distance = improvement(candidate)) choose(candidate, *distance);
}

namespace {

// The length of an ASCII name's comparison form, without writing the form;
// none for other names.
std::optional<std::size_t> ascii_form_length(std::string_view name) {
  std::size_t length = name.size();
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    // Must count just as comparison_form writes, or improvement would turn away candidates that
    // are close enough. In an ASCII name, `i > 0` holds exactly when that function has already
    // written something.
    if (c >= 'A' && c <= 'Z' && i > 0) ++length;
  }
  return length;
}

}  // namespace

std::optional<std::size_t> ClosestName::improvement(std::string_view candidate) {
  // Once a candidate is held, only one that ties or beats it is worth finishing.
  std::size_t limit = best_ ? best_distance_ : bound_;
  // Most candidates are too long or too short to be within the limit; a
  // query meets thousands of them, so they are turned away before their
  // form is written.
  if (auto length = ascii_form_length(candidate)) {
    const std::size_t query = query_form_.size();
    if ((*length > query ? *length - query : query - *length) > limit) return std::nullopt;
  }
  comparison_form(candidate, candidate_form_);
  std::optional<std::size_t> distance = edit_distance(query_form_, candidate_form_, limit, rows_);
  if (!distance) return std::nullopt;
  // Equal distances are settled by the text. For "hight", both "light" and "eight" are one
  // substitution away, and "eight" wins whichever is offered first.
  bool better =
      !best_ || *distance < best_distance_ || (*distance == best_distance_ && candidate < std::string_view(*best_));
  if (!better) return std::nullopt;
  return distance;
}

void ClosestName::choose(std::string_view candidate, std::size_t distance) {
  // Keeps its own copy, so the choice outlives the view it was offered through.
  best_ = std::string(candidate);
  best_distance_ = distance;
}

std::string ClosestName::suggestion() const {
  if (!best_) return {};
  return did_you_mean_text(*best_);
}

std::string did_you_mean_entry(const LookupCtx& ctx, const LookupObject& scope, std::string_view name) {
  if (ctx.diagnostics.discards_messages()) return {};
  ClosestName closest(name);
  scope.for_each_entry(ctx, [&](const LookupEntry& entry) {
    // Returning false on each path keeps the walk going to the end of the scope, since a closer
    // name may still come.
    if (entry.name() == name) return false;
    auto distance = closest.improvement(entry.name());
    // The distance is tested first because result() builds the value. A deprecated entry is
    // dropped before choose, so it does not tighten the limit for the others.
    if (!distance || entry.result().is_deprecated()) return false;
    closest.choose(entry.name(), *distance);
    return false;
  });
  return closest.suggestion();
}

std::vector<std::string> enum_or_color_suggestions(const LookupCtx& ctx, std::string_view name) {
  const std::string normalized = normalize_identifier(name);
  std::vector<std::string> suggestions;
  if (i_tarno_common::named_colors().contains(normalized)) {
    auto colors = BuiltinNamespaceLookup().lookup(ctx, "Colors");
    if (const auto* ns = colors ? colors->as<LookupResult::Namespace>() : nullptr)
      suggestions.push_back(fmt::format("{}.{}", display_text(ns->ns), normalized));
  }
  // Without a shared index in the context, one is built for this call; `own` keeps it alive while
  // `index` refers to it.
  std::optional<TypeNameIndex> own;
  TypeNameIndex& index = ctx.type_names ? *ctx.type_names : own.emplace(ctx.type_register);
  const auto& qualified = index.qualified_values(normalized);
  suggestions.insert(suggestions.end(), qualified.begin(), qualified.end());
  // std::unique removes adjacent repeats only, so the sort has to come first.
  std::sort(suggestions.begin(), suggestions.end());
  suggestions.erase(std::unique(suggestions.begin(), suggestions.end()), suggestions.end());
  return suggestions;
}

std::string qualified_suggestion_text(std::span<const std::string> qualified_names) {
  if (qualified_names.empty()) return {};
  auto quoted = [](const std::string& name) { return fmt::format("'{}'", name); };
  if (qualified_names.size() == 1) return fmt::format(". Did you mean {}?", quoted(qualified_names[0]));
  std::string all_but_last;
  for (std::size_t i = 0; i + 1 < qualified_names.size(); ++i) {
    if (i > 0) all_but_last += ", ";
    all_but_last += quoted(qualified_names[i]);
  }
  return fmt::format(". Did you mean {} or {}?", all_but_last, quoted(qualified_names.back()));
}

}  // namespace i_tarno_compiler
