// The configuration side of the editor session: the overrides of the command
// line and of the editor, the project files the session knows with their
// last reading, and the merge of all of them (with the host macros'
// editions) into the one compiler configuration every document is compiled
// with.
//
// Conflicting settings never fail: the first source keeps its value, and the
// ignored setting is reported as a warning on the project file that carries
// it (or in the log for a host macro). Nothing here touches the disk but the
// search for a project file and its reading; nothing here compiles.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "common/protocol/records.h"
#include "compiler/loader/project_file.h"
#include "compiler/syntax/source_path.h"
#include "compiler/syntax/tarno_edition.h"
#include "editor-preview/document_cache.h"

namespace i_tarno_editor_preview {

// The diagnostics of one document as the editor is to see them.
struct DocumentDiagnostics {
  std::string uri;
  std::optional<std::int32_t> version;
  std::vector<i_tarno_common::protocol::Diagnostic> diagnostics;
};
using DiagnosticsList = std::vector<DocumentDiagnostics>;

// Overrides of one layer (the command line, or the editor's configuration
// section); unset members leave the choice to the other layers.
struct SessionConfigOverrides {
  std::optional<bool> hide_ui;
  i_tarno_compiler::Overrides compiler;

  // "SessionConfigOverrides { hide_ui: None, compiler: Overrides { ... } }".
  std::string debug_string() const;
};
// {"hide_ui":..,"compiler":{..}} with the compiler's own form of its overrides.
std::string write_session_config_overrides(const SessionConfigOverrides& overrides);
// The inverse; unknown keys are skipped, a missing member is unset.
tl::expected<SessionConfigOverrides, std::string> read_session_config_overrides(std::string_view json);

inline constexpr std::string_view kProjectFileName = i_tarno_compiler::kProjectFileName;

// The last reading of one project file.
struct ProjectFileState {
  // None when the file could not be read.
  std::optional<std::string> contents;
  // The parsed project, or why it could not be read or parsed, ready for the editor.
  std::variant<i_tarno_compiler::ProjectFile, i_tarno_common::protocol::Diagnostic> result;
  // The editor's version when the text came from its buffer.
  std::optional<std::int32_t> version;

  const i_tarno_compiler::ProjectFile* project() const { return std::get_if<i_tarno_compiler::ProjectFile>(&result); }
  const i_tarno_common::protocol::Diagnostic* error() const {
    return std::get_if<i_tarno_common::protocol::Diagnostic>(&result);
  }
  // Same text, version and load result: every field, so that a new one counts too.
  bool operator==(const ProjectFileState&) const = default;

  // Parses `contents` as the project file at `path`; text that is not UTF-8
  // is a load error like any other.
  static ProjectFileState from_contents(const std::filesystem::path& path, std::string contents,
                                        std::optional<std::int32_t> version,
                                        i_tarno_common::protocol::PositionEncoding encoding);
  static ProjectFileState read_error(const std::filesystem::path& path, const i_tarno_compiler::ReadError& error,
                                     i_tarno_common::protocol::PositionEncoding encoding);
};

// A URL through its source path and back; none when that has no URL form.
std::optional<std::string> normalised_url(std::string_view uri);

// The source path of a project file's URL: its file name is exactly the
// project file's name (compared as bytes), else none.
std::optional<i_tarno_compiler::SourcePath> project_file_source(std::string_view url);
// A written path as a source path: a URL when it parses as one, else the
// cleaned file path.
i_tarno_compiler::SourcePath project_source_path(const std::filesystem::path& path);
// The URL text of a project file path, when it has one.
std::optional<std::string> project_file_url(const std::filesystem::path& path);
// The number of components of `path`, its root ones included.
std::size_t path_depth(const std::filesystem::path& path);

// The project files the session knows, fewest path components first (a new
// one goes after all of its depth), each with its last reading when it has
// one. Paths compare component by component.
class ProjectFileStore {
 public:
  const std::vector<std::filesystem::path>& paths() const { return paths_; }
  const std::map<std::filesystem::path, ProjectFileState>& states() const { return states_; }
  const ProjectFileState* state(const std::filesystem::path& path) const;
  bool knows(const std::filesystem::path& path) const;

  // Stores the new reading (none: the file is gone) and answers whether the
  // parsed project changed; the path joins the list when it is new.
  bool store(const std::filesystem::path& path, std::optional<ProjectFileState> state);
  // Forgets the path (its state goes too); the others keep their order.
  void remove(const std::filesystem::path& path);

 private:
  std::vector<std::filesystem::path> paths_;
  std::map<std::filesystem::path, ProjectFileState> states_;
};

// Everything the effective configuration is made of.
struct ConfigurationSources {
  const CacheConfiguration& startup;
  const SessionConfigOverrides& startup_overrides;
  const SessionConfigOverrides& workspace_overrides;
  // By URL text; the first in that order wins.
  const std::map<std::string, i_tarno_compiler::TarnoEdition>& rust_macro_editions;
  const ProjectFileStore& project_files;
  const std::vector<std::filesystem::path>& workspace_roots;
};

struct EffectiveConfiguration {
  CacheConfiguration configuration;
  // One entry per known project file with a URL, in list order; an empty
  // list clears what the editor showed for it.
  DiagnosticsList project_diagnostics;
};

// The workspace layer over the start-up one, field by field; `hide_ui` too.
SessionConfigOverrides merged_overrides(const SessionConfigOverrides& startup, const SessionConfigOverrides& workspace);

EffectiveConfiguration effective_compiler_configuration(const ConfigurationSources& sources);

// A library in force with where its setting came from.
struct LibraryEntry {
  std::filesystem::path path;
  std::string origin;
};
// Adds a project's libraries (in name order) to `table`: a new name joins
// with `origin`; the same path (by components) is no news; another path is
// ignored, silently when the entry came from `override_label`, else
// reported through `conflict` (the ignored text, the text in force, its
// origin).
void merge_project_library_paths(
    std::map<std::string, LibraryEntry>& table, const std::map<std::string, std::filesystem::path>& project,
    const std::string& origin, const std::optional<std::string>& override_label,
    const std::function<void(const std::string& ignored, const std::string& in_force, const std::string& origin)>&
        conflict);

// The byte range of the top-level "edition" member (key to value) of a
// project file's text; none when it has no such member.
std::optional<std::pair<std::size_t, std::size_t>> edition_entry_span(std::string_view text);

}  // namespace i_tarno_editor_preview
