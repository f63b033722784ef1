// The shared pieces of every operation that changes source text: property
// changes written into new elements, text edits tied to their documents, and
// the builders of the workspace edits they end up in.
//
// Workspace edits built here always take one form: `documentChanges` with
// one text document edit per document (its version when the editor's is
// known) holding plain text edits; `changes` and annotations absent. Plain
// values, on the caller's thread; used by the language server and the
// preview alike.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/protocol/records.h"
#include "compiler/loader/typeloader.h"
#include "compiler/syntax/source_location.h"
#include "compiler/syntax/source_path.h"
#include "editor-preview/document_cache.h"

namespace i_tarno_editor_preview::editing {

// What the edit engine reads of a document cache: the loaded documents, the
// unit protocol columns count in, and the editor's version of a document
// (none when the editor has not opened it). The cache outlives the value.
struct DocumentSource {
  const i_tarno_compiler::TypeLoader& loader;
  i_tarno_compiler::ColumnUnit columns = i_tarno_compiler::ColumnUnit::Utf16;
  std::function<std::optional<std::int32_t>(const i_tarno_compiler::SourcePath&)> version;
};

// The cache's documents, column unit and editor versions; the cache must
// outlive the value.
DocumentSource document_source(const DocumentCache& cache);

// A property binding to write: its name and its value as source text (a
// quoted string, an array literal...).
struct PropertyChange {
  std::string name;
  std::string value;

  PropertyChange(std::string_view name, std::string value) : name(name), value(std::move(value)) {}
  bool operator==(const PropertyChange&) const = default;
};

// One replacement in one document.
struct SingleTextEdit {
  i_tarno_compiler::Url url;
  i_tarno_common::protocol::TextEdit edit;
  std::optional<std::int32_t> version;

  // None when the path has no URL form: the edit is dropped.
  static std::optional<SingleTextEdit> from_path(const DocumentSource& source, const i_tarno_compiler::SourcePath& path,
                                                 i_tarno_common::protocol::TextEdit edit);
};

i_tarno_common::protocol::WorkspaceEdit create_workspace_edit(const i_tarno_compiler::Url& url,
                                                              std::optional<std::int32_t> version,
                                                              std::vector<i_tarno_common::protocol::TextEdit> edits);
// With the path's URL and the editor's version of it; none without a URL form.
std::optional<i_tarno_common::protocol::WorkspaceEdit> create_workspace_edit_from_path(
    const DocumentSource& source, const i_tarno_compiler::SourcePath& path,
    std::vector<i_tarno_common::protocol::TextEdit> edits);
// One text document edit per (URL, version), in the order of their first
// edit, each with its edits in the order given; an empty list gives an empty
// `documentChanges`.
i_tarno_common::protocol::WorkspaceEdit create_workspace_edit_from_single_text_edits(std::vector<SingleTextEdit> edits);

}  // namespace i_tarno_editor_preview::editing
