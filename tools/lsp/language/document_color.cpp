#include "lsp/language/document_color.h"

#include <cmath>

#include <boost/json/object.hpp>

#include "common/color_parsing.h"
#include "editor-preview/protocol_ranges.h"
#include "lsp/language/token_descr.h"

namespace tarno_lsp::language {
namespace json = boost::json;

std::uint8_t channel_byte(double channel) {
  if (std::isnan(channel)) return 0;
  // A channel read back from JSON can lie a hair below the byte it was written
  // from (3 / 255 reads as 2.9999999 once scaled): the picker then offered #020202
  // for the #030303 the server had reported. The hair is far below the 0.5 that
  // truncation is asked to keep (127.5 stays 127).
  const double scaled = channel * 255.0 + 1e-6;
  if (scaled <= 0) return 0;
  if (scaled >= 255) return 255;
  return static_cast<std::uint8_t>(scaled);
}

std::string color_label(const Color& color) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string label = "#";
  auto put = [&](double channel) {
    const std::uint8_t byte = channel_byte(channel);
    label.push_back(digits[byte >> 4]);
    label.push_back(digits[byte & 0xF]);
  };
  put(color.red);
  put(color.green);
  put(color.blue);
  if (!std::isnan(color.alpha) && color.alpha < 1.0) put(color.alpha);
  return label;
}

RequestResult document_color(const TextDocumentParams& params, Context& context) {
  json::array colors;
  const auto* document = context.editor_session.document_cache().get_document(params.uri);
  if (document == nullptr || !document->node) return colors;
  const auto columns = column_unit(context);
  for (auto token = document->node->first_token(); token; token = token->next_token()) {
    if (token->kind() != i_tarno_compiler::SyntaxKind::ColorLiteral) continue;
    auto argb = i_tarno_common::parse_color_literal(token->text());
    if (!argb) continue;
    auto channel = [&](int shift) { return static_cast<double>((*argb >> shift) & 0xFF) / 255.0; };
    colors.push_back(json::object{
        {"range", i_tarno_common::protocol::to_json(i_tarno_editor_preview::token_to_lsp_range(*token, columns))},
        {"color",
         json::object{{"red", channel(16)}, {"green", channel(8)}, {"blue", channel(0)}, {"alpha", channel(24)}}}});
  }
  return colors;
}

RequestResult color_presentation(const ColorPresentationParams& params, Context&) {
  return json::array{json::object{{"label", color_label(params.color)}}};
}

}  // namespace tarno_lsp::language
