/*
 * Builds the set of cleaned paths for one session and answers each request by cleaning the asked
 * path the same way. The set is a snapshot: a document loaded later needs a new of_session call.
 */
#include "editor-preview/preview_files.h"

#include "compiler/syntax/source_path.h"
#include "editor-preview/editor_session.h"

namespace i_tarno_editor_preview {

using i_tarno_compiler::SourcePath;

using i_tarno_compiler::clean_path;

PreviewFileAccess PreviewFileAccess::of_session(const EditorSession& session) {
  PreviewFileAccess access;
  for (const std::filesystem::path& path : session.document_cache().all_paths_to_watch()) {
    access.paths_.insert(clean_path(path));
  }
  for (const std::string& root : session.document_roots()) {
    std::optional<SourcePath> path = source_path_of_url(root);
    // A root without a file path adds nothing.
    if (!path) continue;
    if (const std::filesystem::path* file = path->as_file()) access.paths_.insert(clean_path(*file));
  }
  return access;
}

bool PreviewFileAccess::allows(const std::filesystem::path& path) const { return paths_.contains(clean_path(path)); }

}  // namespace i_tarno_editor_preview
