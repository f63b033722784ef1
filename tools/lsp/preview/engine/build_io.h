// What a build of the previewed source takes and gives: the text with its configuration
// and the reader every file of the build comes through, and the diagnostics, the program
// and the versions of what it read. Shared by the build and the literal road, which
// answers for a build when a keystroke changed one literal only.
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

struct BuildInput : BuildSettings {
  std::optional<std::int32_t> version;
  std::string source;
  CacheReader cache_reader;
};

struct BuildOutput {
  std::vector<i_tarno_compiler::Diagnostic> diagnostics;
  std::optional<tarno_interpreter::ComponentDefinition> component;
  CacheReader cache_reader;
  SourceFileVersions source_file_versions;
};

}  // namespace tarno_lsp::preview
