// The files a preview may have the server read from disk: those the loaded
// documents of the session depend on, and the session's document roots.
// Anything else a preview asks for is refused, so that a preview (possibly
// on another device) cannot read arbitrary files of the user's machine.
#pragma once

#include <filesystem>
#include <set>

namespace i_tarno_editor_preview {

class EditorSession;

class PreviewFileAccess {
 public:
  // From the cache's files to watch and the roots that are file URLs.
  static PreviewFileAccess of_session(const EditorSession& session);
  // `path` cleaned lexically first.
  bool allows(const std::filesystem::path& path) const;

 private:
  std::set<std::filesystem::path> paths_;
};

}  // namespace i_tarno_editor_preview
