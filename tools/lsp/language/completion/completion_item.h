// The protocol's completion item, with only the fields completion sets.
// Absent fields stay out of the JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "common/protocol/records.h"

namespace tarno_lsp::language::completion {

// The protocol's item kinds that completion uses.
enum class ItemKind : std::uint8_t {
  // to_json casts these numbers straight onto the wire, so they must keep the protocol's values;
  // inserting or renumbering entries changes what the client shows.
  Method = 2,
  Function = 3,
  Field = 5,
  Variable = 6,
  Class = 7,
  Interface = 8,
  Module = 9,
  Property = 10,
  Value = 12,
  Enum = 13,
  Keyword = 14,
  Snippet = 15,
  Color = 16,
  File = 17,
  Folder = 19,
  EnumMember = 20,
  Constant = 21,
  Struct = 22,
  Event = 23,
  Operator = 24,
  TypeParameter = 25,
};

// Value of insertTextFormat that makes the client read `$1` in insert_text as a cursor stop.
// Without it the text is inserted literally.
inline constexpr std::uint8_t kSnippetFormat = 2;

// Items are built with designated initializers, which C++ accepts only in declaration order, so
// label, kind and detail must keep their relative order. The defaults let a caller name just the
// fields it sets.
struct CompletionItem {
  std::string label;
  std::optional<ItemKind> kind = std::nullopt;
  std::optional<std::string> detail = std::nullopt;
  std::optional<std::string> documentation = std::nullopt;  // Markdown
  std::optional<std::string> sort_text = std::nullopt;
  std::optional<std::string> filter_text = std::nullopt;
  std::optional<std::string> insert_text = std::nullopt;
  std::optional<std::uint8_t> insert_text_format = std::nullopt;
  std::optional<i_tarno_common::protocol::TextEdit> text_edit = std::nullopt;
  std::optional<std::vector<i_tarno_common::protocol::TextEdit>> additional_text_edits = std::nullopt;

  bool operator==(const CompletionItem&) const = default;
};

boost::json::value to_json(const CompletionItem& item);
boost::json::value to_json(const std::optional<std::vector<CompletionItem>>& items);

}  // namespace tarno_lsp::language::completion
