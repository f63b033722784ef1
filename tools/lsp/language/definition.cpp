/*
 * Turns the token at a position into the answer to a go-to-definition request. The request handler
 * looks up what the token stands for and tries a declaring node first, then an import path, then
 * an image path. Both kinds of path go through one helper that prefers a loaded document to the
 * file on disk, and one function builds the JSON for all outcomes. A step that finds nothing ends
 * the request with null rather than an error.
 */
#include "lsp/language/definition.h"

#include <filesystem>
#include <optional>
#include <string>

#include <boost/json/object.hpp>

#include "editor-preview/protocol_ranges.h"
#include "editor-preview/token_info.h"
#include "lsp/language/token_descr.h"

namespace tarno_lsp::language {
namespace json = boost::json;
namespace {

namespace ep = i_tarno_editor_preview;
using i_tarno_common::protocol::Range;
using i_tarno_common::protocol::to_json;

json::value link(std::string_view uri, i_tarno_common::protocol::Position target, std::optional<Range> origin) {
  json::object result;
  // Without an origin the key is left out, which lets the editor choose the source range itself.
  if (origin) result["originSelectionRange"] = to_json(*origin);
  result["targetUri"] = uri;
  result["targetRange"] = to_json(Range{target, target});
  result["targetSelectionRange"] = to_json(Range{target, target});
  return json::array{std::move(result)};
}

// The link to a file named by a path string: its document when one is
// loaded, else the file when it exists on disk.
json::value file_link(const Context& context, const i_tarno_compiler::SourcePath& path, const TokenDescr& descr) {
  const ep::DocumentCache& cache = context.editor_session.document_cache();
  const auto columns = column_unit(context);
  if (const auto* document = cache.get_document_by_path(path)) {
    // A loaded document without a tree ends the search here; the disk is not tried instead.
    if (!document->node) return nullptr;
    auto url = ep::url_of_source_path(path);
    if (!url) return nullptr;
    const auto& root = *document->node;
    return link(*url, ep::offset_to_lsp_position(root.source_file(), root.text_range().start, columns), std::nullopt);
  }
  const std::filesystem::path* file = path.as_file();
  // The overload with an error code returns false on a failed lookup, where the other would throw.
  std::error_code ignored;
  if (file == nullptr || !std::filesystem::is_regular_file(*file, ignored)) return nullptr;
  auto url = path.to_url();
  if (!url) return nullptr;
  return link(url->text(), {0, 0}, ep::token_to_lsp_range(descr.token, columns));
}

}  // namespace

RequestResult goto_definition(const TextDocumentPositionParams& params, Context& context) {
  auto descr = token_descr(context, params.uri, params.position);
  if (!descr) return nullptr;
  const auto& loader = context.editor_session.document_cache().type_loader();
  auto info = ep::token_info(loader, descr->token);
  if (!info) return nullptr;
  if (auto declaration = info->declaration(loader)) {
    auto target = ep::node_to_url_and_lsp_range(*declaration, column_unit(context));
    if (!target) return nullptr;
    return link(target->first.text(), target->second.start, std::nullopt);
  }
  if (const auto* import = info->as<ep::TokenInfo::ImportPath>()) return file_link(context, import->path, *descr);
  if (const auto* image = info->as<ep::TokenInfo::ImagePath>()) return file_link(context, image->path, *descr);
  return nullptr;
}

}  // namespace tarno_lsp::language
