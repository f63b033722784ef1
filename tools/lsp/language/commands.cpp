#include "lsp/language/commands.h"

#include "compiler/syntax/source_path.h"
#include "lsp/logging.h"

namespace tarno_lsp::language {
namespace json = boost::json;

tl::expected<void, LspError> show_preview_command(const json::array& arguments, Context& context) {
  if (arguments.empty())
    return tl::make_unexpected(LspError{LspErrorCode::InvalidParameter, "url parameter is missing"});
  if (!arguments[0].is_string()) {
    return tl::make_unexpected(LspError{LspErrorCode::InvalidParameter, "url parameter is invalid: not a string"});
  }
  const std::string url(arguments[0].get_string());
  if (!i_tarno_compiler::source_path::parse_url(url)) {
    return tl::make_unexpected(
        LspError{LspErrorCode::InvalidParameter, "url parameter is invalid: not an absolute URL"});
  }
  std::optional<std::string> component;
  if (arguments.size() > 1 && arguments[1].is_string()) component = std::string(arguments[1].get_string());
  logging::logger("tarno_lsp")->debug("Show preview: url={}, component={}", url, component.value_or(""));
  // Without projects yet, every document is previewed without a project root.
  context.editor_session.show_preview(i_tarno_live_preview::protocol::PreviewComponent{url, component}, std::nullopt);
  return {};
}

}  // namespace tarno_lsp::language
