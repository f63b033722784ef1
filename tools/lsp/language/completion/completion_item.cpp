/*
 * Turns completion items into the JSON the client receives: one overload writes a single item and
 * adds an optional field only when it is set, the other maps a whole answer through the first.
 */
#include "lsp/language/completion/completion_item.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace tarno_lsp::language::completion {
namespace json = boost::json;

boost::json::value to_json(const CompletionItem& item) {
  json::object out;
  out["label"] = item.label;
  // The enum's values are the wire numbers, so the cast is the whole mapping: ItemKind::Method
  // goes out as 2.
  if (item.kind) out["kind"] = static_cast<int>(*item.kind);
  if (item.detail) out["detail"] = *item.detail;
  if (item.documentation)
    out["documentation"] = json::object{{"kind", "markdown"}, {"value", *item.documentation}};
  if (item.sort_text) out["sortText"] = *item.sort_text;
  if (item.filter_text) out["filterText"] = *item.filter_text;
  if (item.insert_text) out["insertText"] = *item.insert_text;
  if (item.insert_text_format) out["insertTextFormat"] = *item.insert_text_format;
  if (item.text_edit) out["textEdit"] = i_tarno_common::protocol::to_json(*item.text_edit);
  if (item.additional_text_edits) {
    json::array edits;
    for (const auto& edit : *item.additional_text_edits) edits.push_back(i_tarno_common::protocol::to_json(edit));
    out["additionalTextEdits"] = std::move(edits);
  }
  return out;
}

boost::json::value to_json(const std::optional<std::vector<CompletionItem>>& items) {
  // No answer becomes JSON null, while an engaged but empty vector passes this check and becomes
  // `[]`.
  if (!items) return nullptr;
  json::array out;
  out.reserve(items->size());
  for (const auto& item : *items) out.push_back(to_json(item));
  return out;
}

}  // namespace tarno_lsp::language::completion
