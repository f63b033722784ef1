// The parameter records of the requests in the table, read as the protocol
// defines them (members the handlers do not use are ignored).
#pragma once

#include <optional>
#include <string>

#include <boost/json/value.hpp>
#include <tl/expected.hpp>

#include "common/protocol/records.h"

namespace tarno_lsp::language {

// The record for the four requests that concern a whole document: documentColor, documentSymbol,
// codeLens and semanticTokens/full.
struct TextDocumentParams {
  std::string uri;
};

struct TextDocumentPositionParams {
  std::string uri;
  i_tarno_common::protocol::Position position;
};

// The code action handler picks its token from `range.start`, so the end of the range has no
// influence on which token is looked up.
struct CodeActionParams {
  std::string uri;
  i_tarno_common::protocol::Range range;
  boost::json::value context;
};

struct ExecuteCommandParams {
  std::string command;
  boost::json::array arguments;
};

// The protocol's colour: four channels, each nominally in 0..1.
struct Color {
  // The zero defaults make an unset colour fully transparent black, since alpha starts at 0 as
  // well.
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 0;
};

struct ColorPresentationParams {
  std::string uri;
  Color color;
  i_tarno_common::protocol::Range range;
};

struct RenameParams {
  std::string uri;
  i_tarno_common::protocol::Position position;
  std::string new_name;
};

struct DocumentFormattingParams {
  std::string uri;
  boost::json::value options;
};

// The decoders share one shape because `RequestHandler::add` takes them as plain function
// pointers: a capturing lambda would not convert. On failure the string is the bare reason, which
// `add` appends to "error when deserializing request: ".
tl::expected<TextDocumentParams, std::string> decode_text_document_only(const boost::json::value& value);
tl::expected<TextDocumentPositionParams, std::string> decode_text_document_position(const boost::json::value& value);
tl::expected<CodeActionParams, std::string> decode_code_action(const boost::json::value& value);
tl::expected<ExecuteCommandParams, std::string> decode_execute_command(const boost::json::value& value);
tl::expected<ColorPresentationParams, std::string> decode_color_presentation(const boost::json::value& value);
tl::expected<RenameParams, std::string> decode_rename(const boost::json::value& value);
tl::expected<DocumentFormattingParams, std::string> decode_formatting(const boost::json::value& value);

}  // namespace tarno_lsp::language
