// Builders of workspace edits.
#include "editor-preview/editing.h"

#include <algorithm>

namespace i_tarno_editor_preview::editing {

using i_tarno_common::protocol::TextEdit;
using i_tarno_common::protocol::WorkspaceEdit;
using i_tarno_compiler::ColumnUnit;
using i_tarno_compiler::SourcePath;
using i_tarno_compiler::Url;

using i_tarno_common::protocol::OneOfTextEdit;
using i_tarno_common::protocol::TextDocumentEdit;

namespace {

// Wraps each plain edit in the `OneOfTextEdit` element type of the edit list, keeping the order
// given. An empty list is fine: `create_workspace_edit_from_single_text_edits` starts a document
// that way and appends to it.
TextDocumentEdit document_edit(const Url& url, std::optional<std::int32_t> version, std::vector<TextEdit> edits) {
  TextDocumentEdit document{{std::string(url.text()), version}, {}};
  document.edits.reserve(edits.size());
  for (TextEdit& edit : edits) document.edits.emplace_back(std::move(edit));
  return document;
}

}  // namespace

DocumentSource document_source(const DocumentCache& cache) {
  // Any encoding other than UTF-8 is counted in UTF-16 units.
  const ColumnUnit columns = cache.position_encoding() == i_tarno_common::protocol::PositionEncoding::Utf8
                                 ? ColumnUnit::Utf8
                                 : ColumnUnit::Utf16;
  // The loader and the lambda both refer to `cache` itself. The version is looked up at each call,
  // so one recorded after this point is still seen.
  return {cache.type_loader(), columns, [&cache](const SourcePath& path) { return cache.document_version_by_path(path); }};
}

std::optional<SingleTextEdit> SingleTextEdit::from_path(const DocumentSource& source, const SourcePath& path,
                                                        TextEdit edit) {
  std::optional<Url> url = path.to_url();
  if (!url) return std::nullopt;
  // `version` may be an empty function, and calling that would throw, so it is tested first; the
  // edit then carries no version.
  return SingleTextEdit{std::move(*url), std::move(edit), source.version ? source.version(path) : std::nullopt};
}

WorkspaceEdit create_workspace_edit(const Url& url, std::optional<std::int32_t> version, std::vector<TextEdit> edits) {
  WorkspaceEdit workspace;
  workspace.document_changes = std::vector<TextDocumentEdit>{document_edit(url, version, std::move(edits))};
  return workspace;
}

std::optional<WorkspaceEdit> create_workspace_edit_from_path(const DocumentSource& source, const SourcePath& path,
                                                             std::vector<TextEdit> edits) {
  std::optional<Url> url = path.to_url();
  if (!url) return std::nullopt;
  return create_workspace_edit(*url, source.version ? source.version(path) : std::nullopt, std::move(edits));
}

WorkspaceEdit create_workspace_edit_from_single_text_edits(std::vector<SingleTextEdit> edits) {
  // Few documents per edit: a linear search keeps the order of first edits,
  // which a hashed map would scramble.
  std::vector<TextDocumentEdit> documents;
  for (SingleTextEdit& single : edits) {
    // The version is part of the key: edits to one URL with version 3 and with none end up in two
    // entries.
    auto same = [&](const TextDocumentEdit& document) {
      return document.text_document.uri == single.url.text() && document.text_document.version == single.version;
    };
    auto found = std::find_if(documents.begin(), documents.end(), same);
    // Edits for A, B, A, with equal versions for A, give two entries: A with its two edits, then B
    // with one.
    if (found == documents.end()) {
      documents.push_back(document_edit(single.url, single.version, {}));
      // `push_back` may reallocate the vector and invalidate `found`, so the iterator is taken
      // again.
      found = documents.end() - 1;
    }
    found->edits.emplace_back(std::move(single.edit));
  }
  WorkspaceEdit workspace;
  workspace.document_changes = std::move(documents);
  return workspace;
}

}  // namespace i_tarno_editor_preview::editing
