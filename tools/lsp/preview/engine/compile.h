// Compiling the previewed source. The preview never reads the workspace itself: the
// server sends the text of every document, and the state's source cache holds them.
// `build_design` configures the interpreter's compiler for previewing, routes every file
// the compilation reads (imports, the project file) through a cache reader, and returns
// the diagnostics, the compiled component and what the preview area needs to build a
// document cache for the new instance. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "editor-preview/document_cache.h"
#include "interpreter/api.h"
#include "interpreter/build_cache.h"
#include "lsp/preview/engine/build_io.h"

namespace tarno_lsp::preview {

class LiteralEdits;

// What the build keeps from one build to the next, both made by the first build: the
// widget library and the unchanged imports, so that a build compiles only what changed,
// and what the last build leaves for keystrokes inside one string literal.
struct KeptBuild {
  std::shared_ptr<tarno_interpreter::BuildCache> build_cache;
  std::shared_ptr<LiteralEdits> literal_edits;
};

// The build's record on this thread (UI thread only).
KeptBuild& kept_build();

// Never fails as a whole: every compile problem is a diagnostic. Reads `project_root`
// of the state under a short borrow and builds with the kept build cache (only changed
// files are compiled again; it gives what a compilation from scratch gives), and the
// sources through the reader (which may
// borrow the state), so no caller may hold a borrow meanwhile. Synchronous: the
// interpreter's build completes within the call.
BuildOutput build_design(BuildInput input);

// The cached text of `url`, or the not-found error "File not found". Records `url` in
// the state's `dependencies` either way. Borrows the state exclusively.
CacheReadResult get_url_from_cache(const std::string& url);

// The reader a build hands to `build_design`: `get_url_from_cache` for the path's URL,
// or the not-found error "Failed to convert path to URL" when the path has none.
CacheReader make_cache_reader();

}  // namespace tarno_lsp::preview
