// Compiling the previewed source. The preview never reads the workspace itself: the
// server sends the text of every document, and the state's source cache holds them.
// `parse_source` configures the interpreter's compiler for previewing, routes every file
// the compilation reads (imports, the project file) through a cache reader, and returns
// the diagnostics, the compiled component and what the preview area needs to build a
// document cache for the new instance. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "compiler/loader/fileaccess.h"
#include "compiler/loader/project_file.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/source_path.h"
#include "compiler/syntax/tarno_edition.h"
#include "editor-preview/document_cache.h"
#include "interpreter/api.h"

namespace tarno_lsp::preview {

// The editor version of a text (none when the editor gave none) and the text.
using CachedText = std::pair<std::optional<std::int32_t>, std::string>;
using CacheReadResult = tl::expected<CachedText, i_tarno_compiler::ReadError>;
// The build's file loader: an answer for each path, or none to let the compiler read
// the file itself. The preview's reader always answers.
using CacheReader = std::shared_ptr<std::function<std::optional<CacheReadResult>(const i_tarno_compiler::SourcePath&)>>;
// The editor version of every source a build read; shared with the document cache of
// the instance it made.
using SourceFileVersions = i_tarno_editor_preview::DocumentVersions;

// What a build of the previewed text is made for. A build kept for other settings is
// not reused, so every setting of a build belongs here: a change to any field, a new
// one included, builds again.
struct BuildSettings {
  i_tarno_compiler::SourcePath path;
  // None previews the last exported component.
  std::optional<std::string> component;
  // Empty when no style is chosen.
  std::string style;
  i_tarno_compiler::Overrides project_data;
  std::map<std::string, i_tarno_compiler::TarnoEdition> editions;

  bool operator==(const BuildSettings&) const = default;
};

struct ParseSourceInput : BuildSettings {
  std::optional<std::int32_t> version;
  std::string source;
  CacheReader cache_reader;
};

struct ParseSourceResult {
  std::vector<i_tarno_compiler::Diagnostic> diagnostics;
  std::optional<tarno_interpreter::ComponentDefinition> component;
  CacheReader cache_reader;
  SourceFileVersions source_file_versions;
};

// Never fails as a whole: every compile problem is a diagnostic. Reads `project_root`
// and the build cache of the state under a short borrow (the cache keeps the widget
// library and the unchanged imports, so only changed files are compiled again; it gives
// what a compilation from scratch gives), and the sources through the reader (which may
// borrow the state), so no caller may hold a borrow meanwhile. Synchronous: the
// interpreter's build completes within the call.
ParseSourceResult parse_source(ParseSourceInput input);

// The cached text of `url`, or the not-found error "File not found". Records `url` in
// the state's `dependencies` either way. Borrows the state exclusively.
CacheReadResult get_url_from_cache(const std::string& url);

// The reader a build hands to `parse_source`: `get_url_from_cache` for the path's URL,
// or the not-found error "Failed to convert path to URL" when the path has none.
CacheReader make_cache_reader();

// The preview's current document cache and instance, as new handles; none when there is
// none. Borrow the state for reading.
std::shared_ptr<i_tarno_editor_preview::DocumentCache> document_cache();
std::optional<tarno_interpreter::ComponentInstance> component_instance();

}  // namespace tarno_lsp::preview
