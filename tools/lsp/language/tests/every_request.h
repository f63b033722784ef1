// Every language request at a place of one document, and the check that an
// answer has the protocol's shape with its ranges inside the text: shared by
// the property test over broken documents and the fuzz target.
#pragma once

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "common/protocol/json_rpc.h"
#include "common/protocol/records.h"
#include "common/protocol/text_position.h"
#include "compiler/syntax/lexer.h"

namespace tarno_lsp::language::testing {

struct Request {
  const char* method;
  boost::json::value params;
};

// The requests about the place `position` of the document `uri`.
inline std::vector<Request> requests_at(const std::string& uri, i_tarno_common::protocol::Position at) {
  namespace json = boost::json;
  const json::object document{{"uri", uri}};
  const json::object position{{"line", at.line}, {"character", at.character}};
  const json::object range{{"start", position}, {"end", position}};
  const json::object place{{"textDocument", document}, {"position", position}};
  auto with = [&](json::object params, std::initializer_list<std::pair<json::string_view, json::value>> more) {
    for (const auto& [key, value] : more) params[key] = value;
    return params;
  };
  return {
      {"textDocument/definition", place},
      {"textDocument/hover", place},
      {"textDocument/signatureHelp", place},
      {"textDocument/completion", place},
      {"textDocument/codeAction",
       with({{"textDocument", document}}, {{"range", range}, {"context", json::object{{"diagnostics", json::array{}}}}})},
      {"textDocument/documentHighlight", place},
      {"textDocument/rename", with(place, {{"newName", "n"}})},
      {"textDocument/prepareRename", place},
      {"textDocument/colorPresentation",
       with({{"textDocument", document}},
            {{"color", json::object{{"red", 1}, {"green", 0}, {"blue", 0}, {"alpha", 1}}}, {"range", range}})},
  };
}

// The requests about the document `uri` as a whole.
inline std::vector<Request> requests_of_document(const std::string& uri) {
  namespace json = boost::json;
  const json::object document{{"textDocument", json::object{{"uri", uri}}}};
  json::object formatting = document;
  formatting["options"] = json::object{{"tabSize", 4}, {"insertSpaces", true}};
  return {
      {"textDocument/documentColor", document},
      {"textDocument/documentSymbol", document},
      {"textDocument/codeLens", document},
      {"textDocument/semanticTokens/full", document},
      {"textDocument/formatting", formatting},
      {"workspace/executeCommand",
       json::object{{"command", "tarno/showPreview"}, {"arguments", json::array{uri, "A"}}}},
  };
}

// The offsets of every `step`th token start of `text`, and its end.
inline std::vector<std::size_t> token_boundaries(const std::string& text, std::size_t step) {
  std::vector<std::size_t> offsets{text.size()};
  i_tarno_compiler::LexerState state;
  std::vector<i_tarno_compiler::TokenStart> tokens;
  i_tarno_compiler::lex_tokens(text, 0, state, tokens, text.size() + 1);
  for (std::size_t i = 0; i < tokens.size(); i += step) offsets.push_back(tokens[i].offset);
  return offsets;
}

// The first `range`, `selectionRange` or `targetRange` anywhere in `value`
// that does not decode, is reversed or ends past `lines` lines, as its JSON;
// empty when all are well. Walked with a stack: answers can nest deeply.
inline std::string bad_range(const boost::json::value& value, std::size_t lines) {
  namespace json = boost::json;
  std::vector<const json::value*> stack{&value};
  while (!stack.empty()) {
    const json::value* current = stack.back();
    stack.pop_back();
    if (const auto* array = current->if_array()) {
      for (const auto& item : *array) stack.push_back(&item);
      continue;
    }
    const auto* object = current->if_object();
    if (object == nullptr) continue;
    for (const auto& [key, member] : *object) {
      stack.push_back(&member);
      if (key != "range" && key != "selectionRange" && key != "targetRange") continue;
      auto range = i_tarno_common::protocol::decode_range(member);
      if (!range || range->end.line >= lines ||
          std::tie(range->end.line, range->end.character) < std::tie(range->start.line, range->start.character))
        return json::serialize(member);
    }
  }
  return {};
}

inline std::string bad_range(i_tarno_common::protocol::Result answer, std::size_t lines) {
  return bad_range(i_tarno_common::protocol::result_value(std::move(answer)), lines);
}

}  // namespace tarno_lsp::language::testing
