/*
 * Decodes the JSON arguments of the server's commands, checks them against the document cache and
 * then acts. Preview requests go straight to the editor session. Populating is split in two: the
 * checks and the building of the edit run at once and can fail the request, while the edit itself
 * travels to the editor in a spawned coroutine whose outcome reaches only the log. The code lens
 * and the populate command share one range function, so the lens is offered for the same range
 * that the command later replaces.
 */
#include "lsp/language/commands.h"

#include <cstdint>
#include <limits>
#include <string>

#include <boost/json/object.hpp>

#include "compiler/syntax/source_path.h"
#include "editor-preview/editing.h"
#include "editor-preview/protocol_ranges.h"
#include "lsp/session/logging.h"

namespace tarno_lsp::language {
namespace json = boost::json;
namespace {

namespace ep = i_tarno_editor_preview;
namespace proto = i_tarno_common::protocol;
using i_tarno_compiler::SourcePath;

LspError invalid(std::string message) { return LspError{LspErrorCode::InvalidParameter, std::move(message)}; }

// Returns none for a wrong shape, while a missing or null version still gives an identifier, just
// without one. Callers can therefore tell "malformed" from "version unknown".
std::optional<proto::OptionalVersionedTextDocumentIdentifier> decode_identifier(const json::value& value) {
  const json::object* object = value.if_object();
  if (object == nullptr) return std::nullopt;
  const json::value* uri = object->if_contains("uri");
  if (uri == nullptr || !uri->is_string()) return std::nullopt;
  proto::OptionalVersionedTextDocumentIdentifier result{std::string(uri->get_string()), std::nullopt};
  if (const json::value* version = object->if_contains("version"); version && !version->is_null()) {
    // The bounds are checked before the narrowing cast: 2147483648 is refused instead of wrapping
    // to a negative version. A version written as a floating-point number is refused too.
    if (!version->is_int64() || version->get_int64() < std::numeric_limits<std::int32_t>::min() ||
        version->get_int64() > std::numeric_limits<std::int32_t>::max())
      return std::nullopt;
    result.version = static_cast<std::int32_t>(version->get_int64());
  }
  return result;
}

// Built outside the coroutine: GCC 12 cannot brace-initialise with string
// literals inside one.
json::value populate_edit_params(const proto::WorkspaceEdit& edit) {
  return json::object{{"label", "Populate empty file"}, {"edit", proto::to_json(edit)}};
}

LspError populate_failed(bool sent) {
  return LspError{LspErrorCode::RequestFailed,
                  sent ? "Failed to apply population edit" : "Failed to send populate edit"};
}

boost::asio::awaitable<tl::expected<void, LspError>> send_populate_edit(const ServerNotifier& notifier,
                                                                        const proto::WorkspaceEdit& edit) {
  // The references stay valid across this suspension because the awaiting coroutine,
  // apply_populate_edit, owns both objects in its frame.
  auto answer = co_await notifier.request(std::string("workspace/applyEdit"), populate_edit_params(edit));
  const json::object* result = answer ? answer->if_object() : nullptr;
  const json::value* applied = result ? result->if_contains("applied") : nullptr;
  // A transport error, an answer that is no object and an answer without a boolean "applied" all
  // end here as "failed to send". Only an explicit false means the editor refused the edit.
  if (applied == nullptr || !applied->is_bool()) co_return tl::unexpected<LspError>(populate_failed(false));
  if (!applied->get_bool()) co_return tl::unexpected<LspError>(populate_failed(true));
  co_return tl::expected<void, LspError>{};
}

// Takes its parameters by value on purpose: populate_command has returned by the time the answer
// arrives, so references to its locals would dangle.
boost::asio::awaitable<void> apply_populate_edit(ServerNotifier notifier, proto::WorkspaceEdit edit) {
  auto done = co_await send_populate_edit(notifier, edit);
  if (!done) server_logger()->error("Error executing populate command: {}", done.error().display());
}

}  // namespace

RequestResult execute_command(const ExecuteCommandParams& params, Context& context) {
  // Starts out as success, which is why an unknown command is logged and still answered with null.
  tl::expected<void, LspError> done;
  if (params.command == show_preview_command_name) {
    done = show_preview_command(params.arguments, context);
  } else if (params.command == populate_command_name) {
    done = populate_command(params.arguments, context);
  } else {
    server_logger()->error("Received unknown command {}", params.command);
  }
  if (!done) return tl::make_unexpected(done.error());
  return nullptr;
}

tl::expected<void, LspError> show_preview_command(const json::array& arguments, Context& context) {
  if (arguments.empty()) return tl::make_unexpected(invalid("url parameter is missing"));
  if (!arguments[0].is_string()) {
    return tl::make_unexpected(
        invalid("url parameter is invalid: " + proto::decoding::type_error(arguments[0], "a string")));
  }
  auto url = i_tarno_compiler::parse_url(std::string_view(arguments[0].get_string()));
  if (!url) return tl::make_unexpected(invalid("url parameter is invalid: relative URL without a base"));
  // Going through SourcePath and back gives the URL the spelling that paths use here, so the
  // preview is asked for the document under that form.
  auto normalised = SourcePath::from_url(*url).to_url();
  if (!normalised) return tl::make_unexpected(invalid("invalid document url"));
  std::optional<std::string> component;
  // The component is optional: a second argument that is missing, empty or not a string leaves it
  // unset and is not an error.
  if (arguments.size() > 1 && arguments[1].is_string() && !arguments[1].get_string().empty())
    component = std::string(arguments[1].get_string());
  const std::string text(normalised->text());
  server_logger()->debug("Show preview: url={}, component={}", text, component ? *component : "None");
  // A document governed by a project file is previewed in that project: the
  // directory holding the file, as a URL ending in "/".
  std::optional<std::string> project_directory;
  const SourcePath document_path = SourcePath::from_url(*normalised);
  if (const auto* file = document_path.as_file()) {
    if (auto project = context.editor_session.find_project_file_path_for(*file)) {
      if (auto project_url = SourcePath::file(*project).to_url()) {
        if (auto directory = i_tarno_compiler::resolve_url(*project_url, "."))
          project_directory = std::string(directory->text());
      }
    }
  }
  context.editor_session.show_preview(i_tarno_live_preview::protocol::PreviewComponent{text, component},
                                      std::move(project_directory));
  return {};
}

tl::expected<void, LspError> populate_command(const json::array& arguments, Context& context) {
  if (arguments.empty()) return tl::make_unexpected(invalid("No textdocument provided"));
  auto document_id = decode_identifier(arguments[0]);
  if (!document_id)
    return tl::make_unexpected(invalid("First parameter is not a OptionalVersionedTextDocumentIdentifier"));
  if (arguments.size() == 1) return tl::make_unexpected(invalid("No code to insert"));
  if (!arguments[1].is_string()) return tl::make_unexpected(invalid("Invalid second parameter"));
  const ep::DocumentCache& cache = context.editor_session.document_cache();
  // Read once and used twice: to compare with the client's version and to stamp the edit, which
  // therefore names the version that the range was computed from.
  const std::optional<std::int32_t> cached_version = cache.document_version(document_id->uri);
  // Without a version from the client nothing is compared. With one, the cache must hold exactly
  // that version, as a range computed on other text could replace the wrong part.
  if (document_id->version) {
    if (!cached_version) {
      return tl::make_unexpected(invalid("Document with uri " + document_id->uri + " not found in cache"));
    }
    if (*cached_version != *document_id->version) return tl::make_unexpected(invalid("Document version mismatch"));
  }
  const auto* document = cache.get_document(document_id->uri);
  if (document == nullptr) return tl::make_unexpected(invalid("Document not in cache"));
  if (!document->node) return tl::make_unexpected(invalid("Document has no node"));
  // Computed anew instead of being taken from the lens, so it matches the syntax tree that is
  // cached now.
  auto range = populate_command_range(*document->node, cache.position_encoding());
  if (!range) return tl::make_unexpected(invalid("No tarno code range in document"));
  auto url = i_tarno_compiler::parse_url(document_id->uri);
  if (!url) return tl::make_unexpected(invalid("Document not in cache"));
  proto::WorkspaceEdit edit = ep::editing::create_workspace_edit(
      *url, cached_version, {proto::TextEdit{*range, std::string(arguments[1].get_string())}});
  // Success means only that the task was started; the edit may still be refused later.
  spawn_local(context, apply_populate_edit(context.server_notifier, std::move(edit)));
  return {};
}

std::optional<i_tarno_common::protocol::Range> populate_command_range(
    const i_tarno_compiler::SyntaxNode& root, i_tarno_common::protocol::PositionEncoding encoding) {
  const std::string text = root.text();
  // Offsets found in the text are relative to the node, so the node's own start is added to make
  // them source file offsets.
  const std::uint32_t start = root.text_range().start;
  std::uint32_t begin = start;
  std::uint32_t end = root.text_range().end;
  // With start 0 and the text U+0002, "ab", U+0003, begin becomes 1 and end 3, which covers just
  // "ab". When the two marks are adjacent the range is empty but valid, a pure insertion point.
  if (auto stx = text.find('\x02'); stx != std::string::npos) begin = start + static_cast<std::uint32_t>(stx) + 1;
  if (auto etx = text.find('\x03'); etx != std::string::npos) end = start + static_cast<std::uint32_t>(etx);
  // If U+0003 stands at 0 and U+0002 at 2, begin is 3 and end 0. Such a range must not reach the
  // conversion.
  if (begin > end) return std::nullopt;
  const auto columns = encoding == i_tarno_common::protocol::PositionEncoding::Utf8
                           ? i_tarno_compiler::ColumnUnit::Utf8
                           : i_tarno_compiler::ColumnUnit::Utf16;
  return ep::text_range_to_lsp_range(root.source_file(), {begin, end}, columns);
}

}  // namespace tarno_lsp::language
