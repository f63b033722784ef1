/*
 * Filters the palette and log lists by a query. Both public filters hand one shared routine a
 * function that turns a row into its search text; the routine scores the texts, orders the hits
 * and builds a new model from the chosen rows, leaving the source model untouched. The row
 * functions use the same text builders the header offers, so a list row and a separately built
 * text match alike.
 */
#include "lsp/preview/panels/ui_filters.h"

#include <optional>
#include <utility>
#include <vector>

#include "common/color_parsing.h"
#include "interpreter/default_values.h"
#include "lsp/preview/panels/fuzzy_matcher.h"
#include "lsp/preview/ui/api_types.h"

namespace tarno_lsp::preview {

namespace {

using tarno_interpreter::Value;

// The value must be a declared enumerator, because its number indexes the name table directly.
template <class Enum>
std::string_view enum_name(Enum value) {
  return i_tarno_core::items::EnumTraits<Enum>::variants[static_cast<std::size_t>(value)];
}

// The rows of `model` whose text matches, best first.
ui::Model filtered(const ui::Model& model, std::string_view query, std::string (*text_of)(const Value&)) {
  const FuzzyPattern pattern = FuzzyPattern::parse(query);
  std::vector<Value> rows;
  std::vector<std::pair<std::size_t, std::uint32_t>> scored;
  for (std::size_t row = 0; row < model.row_count(); ++row) {
    std::optional<Value> value = model.row_data(row);
    // The first row the model cannot give ends the reading; rows read before it still take part.
    if (!value) break;
    // The size before the push is this row's own index: the third row read is scored as 2. The
    // text is taken before the value is moved away.
    if (std::optional<std::uint32_t> score = pattern.score(text_of(*value))) scored.emplace_back(rows.size(), *score);
    rows.push_back(std::move(*value));
  }
  std::vector<Value> kept;
  for (std::size_t row : sort_and_cut(std::move(scored))) kept.push_back(rows[row]);
  return tarno_interpreter::eval::model_from_vec(std::move(kept));
}

std::string palette_row_text(const Value& row) {
  const auto* record = row.get_if<tarno_interpreter::Struct>();
  if (record == nullptr) return {};
  const std::string name = ui::field_or<std::string>(*record, "name", "");
  const auto value = ui::field_or<tarno_interpreter::Struct>(*record, "value", {});
  // A record without a kind is described as Code, hence as "%is_brush:no".
  return palette_search_text(name, ui::field_or<ui::PropertyValueKind>(value, "kind", ui::PropertyValueKind::Code));
}

std::string log_row_text(const Value& row) {
  // The conversion takes an rvalue, so it gets a copy; the caller still needs the row for its
  // result.
  std::optional<ui::LogMessage> message = tarno_interpreter::ValueConversion<ui::LogMessage>::from_value(Value(row));
  return message ? log_message_search_text(*message) : std::string();
}

}  // namespace

std::string palette_search_text(std::string_view name, ui::PropertyValueKind kind) {
  const bool brush = kind == ui::PropertyValueKind::Brush || kind == ui::PropertyValueKind::Color;
  return std::string(name) + " %kind:" + std::string(enum_name(kind)) + " %is_brush:" + (brush ? "yes" : "no");
}

std::string log_message_search_text(const ui::LogMessage& message) {
  return message.message + " %level:" + std::string(enum_name(message.level)) + " %file:" + message.file;
}

ui::Model filter_palettes(const ui::Model& entries, std::string_view query) {
  return filtered(entries, query, palette_row_text);
}

ui::Model filter_log_messages(const ui::Model& messages, std::string_view query) {
  return filtered(messages, query, log_row_text);
}

bool is_css_color(std::string_view name) {
  constexpr std::string_view kPrefix = "Colors.";
  // "Colors.red" is looked up as "red"; at most one prefix comes off.
  if (name.size() >= 7 && name.starts_with(kPrefix)) name.remove_prefix(kPrefix.size());
  return i_tarno_common::named_colors().contains(name);
}

}  // namespace tarno_lsp::preview
