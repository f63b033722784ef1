/*
 * Turns the override layers, the host macros' editions and the readings of project files into one
 * compiler configuration, plus the warnings the editor shows for settings that lost. A project
 * file's text becomes a ProjectFileState, ProjectFileStore keeps those states beside a path list
 * ordered by depth, and effective_compiler_configuration walks that list to merge them. The order
 * of the merge is the order of precedence: overrides, then macros, then project files from the
 * shallowest down. Each merge starts afresh from the start-up configuration, and the store's
 * answer whether a parsed project changed tells its caller if a new merge is needed.
 */
#include "editor-preview/session_config.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <system_error>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <spdlog/spdlog.h>

#include "common/internal_error.h"
#include "compiler/loader/experimental_features.h"
#include "compiler/support/task.h"
#include "compiler/syntax/debug_text.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/lexer.h"
#include "live-preview/protocol/diagnostics_adapter.h"

namespace i_tarno_editor_preview {

using i_tarno_common::protocol::PositionEncoding;
using i_tarno_compiler::SourcePath;
namespace {

namespace compiler = i_tarno_compiler;
namespace json = boost::json;
using compiler::TarnoEdition;
using i_tarno_live_preview::protocol::to_lsp_diagnostic;
namespace lsp = i_tarno_common::protocol;

constexpr std::string_view kStartupOrigin = "startup configuration override";
constexpr std::string_view kWorkspaceOrigin = "workspace configuration override";

// The answer comes in by value, so the coroutine's frame shares its ownership and it outlives a
// wait before the body runs.
compiler::Task<compiler::FileLoadResult> serve(std::shared_ptr<const compiler::FileLoadResult> answer) {
  co_return *answer;
}

// "{} '{}'".
std::string setting_text(std::string_view name, std::string_view value) {
  return std::string(name) + " '" + std::string(value) + "'";
}
std::string edition_text(const TarnoEdition& edition) { return setting_text("edition", edition.to_string()); }
std::string features_text(std::uint32_t features) {
  return setting_text("experimental features", compiler::display(features));
}
std::string library_text(const std::string& name, const std::filesystem::path& path) {
  return "library '" + name + "' at '" + path.string() + "'";
}

// The text names the ignored setting, the one in force and its origin. No range is set here, so
// the warning does not point at the losing entry.
lsp::Diagnostic conflict_diagnostic(const std::string& ignored, const std::string& in_force,
                                    const std::string& origin) {
  lsp::Diagnostic diagnostic;
  diagnostic.severity = lsp::DiagnosticSeverity::Warning;
  diagnostic.source = "tarno";
  diagnostic.message = "tarno-lsp is ignoring " + ignored + ".\nUsing " + in_force + " from " + origin +
                       "\nThis is a restriction in tarno-lsp - compilation will work normally.";
  return diagnostic;
}

// A setting in force and where it came from.
template <class T>
struct Origined {
  T value;
  // Kept beside the value so that a later source that disagrees can be told where the winning
  // setting came from.
  std::string origin;
};

}  // namespace

// ---- Overrides

std::string SessionConfigOverrides::debug_string() const {
  return std::string("SessionConfigOverrides { hide_ui: ") +
         i_tarno_compiler::debug_optional_with(hide_ui, [](bool hide) { return hide ? "true" : "false"; }) +
         ", compiler: " + compiler.debug_string() + " }";
}

std::string write_session_config_overrides(const SessionConfigOverrides& overrides) {
  // Three states: true, false, and null for unset, which read_session_config_overrides takes the
  // same as a missing member.
  const std::string hide_ui = overrides.hide_ui ? (*overrides.hide_ui ? "true" : "false") : "null";
  return "{\"hide_ui\":" + hide_ui + ",\"compiler\":" + i_tarno_compiler::write_overrides(overrides.compiler) + "}";
}

tl::expected<SessionConfigOverrides, std::string> read_session_config_overrides(std::string_view text) {
  boost::system::error_code error;
  // The error-code form reports malformed text through `error` instead of throwing.
  json::value value = json::parse(text, error);
  if (error) return tl::make_unexpected("invalid JSON: " + error.message());
  const json::object* object = value.if_object();
  if (object == nullptr) return tl::make_unexpected(std::string("expected an object of session overrides"));
  SessionConfigOverrides overrides;
  if (const json::value* hide = object->if_contains("hide_ui"); hide != nullptr && !hide->is_null()) {
    if (!hide->is_bool()) return tl::make_unexpected("hide_ui: expected a boolean, got " + json::serialize(*hide));
    overrides.hide_ui = hide->get_bool();
  }
  if (const json::value* compiler = object->if_contains("compiler"); compiler != nullptr && !compiler->is_null()) {
    // read_overrides takes text, so the parsed member is written out again first. Its errors get
    // the member's name in front.
    auto read = i_tarno_compiler::read_overrides(json::serialize(*compiler));
    if (!read) return tl::make_unexpected("compiler: " + read.error().to_string());
    overrides.compiler = std::move(*read);
  }
  return overrides;
}

SessionConfigOverrides merged_overrides(const SessionConfigOverrides& startup,
                                        const SessionConfigOverrides& workspace) {
  SessionConfigOverrides merged = startup;
  merged.compiler.merge(workspace.compiler);
  // An unset workspace value must not wipe the start-up one, while a workspace false does replace
  // a start-up true.
  if (workspace.hide_ui) merged.hide_ui = workspace.hide_ui;
  return merged;
}

// ---- Project file states

ProjectFileState ProjectFileState::from_contents(const std::filesystem::path& path, std::string contents,
                                                 std::optional<std::int32_t> version, PositionEncoding encoding) {
  // The load goes through a file loader, so the text is wrapped as that loader's answer. It is
  // copied here because the state keeps the original, even when the load fails.
  auto answer = std::make_shared<compiler::FileLoadResult>();
  if (!compiler::first_invalid_utf8(contents)) {
    *answer = compiler::FileLoadResult(contents);
  } else {
    *answer = compiler::FileLoadResult(tl::make_unexpected(compiler::ReadError{
        std::make_error_code(std::errc::illegal_byte_sequence), "stream did not contain valid UTF-8"}));
  }
  // Answers with this text whatever path is asked for, so the project is parsed from what the
  // caller passed and not from the disk.
  compiler::FileLoader loader = std::make_shared<compiler::FileLoader::element_type>(
      [answer](const SourcePath&) { return serve(answer); });
  compiler::ReadyQueue queue;
  auto task = i_tarno_compiler::ProjectFile::load_with_file_loader_diagnostic(
      SourcePath::file(compiler::clean_path(path)), std::move(loader));
  // The loader has its answer ready, so the load can be driven to its end here on a local queue.
  auto loaded = compiler::run_until_done(task, queue);
  // The empty diagnostic fills the variant until one of the branches below sets the real result.
  // `contents` can be moved now that the loader's answer has its own copy.
  ProjectFileState state{std::move(contents), lsp::Diagnostic{}, version};
  if (!loaded) {
    // The loader answers at once; a load left waiting is a broken promise.
    i_tarno_common::internal_error("the project file load did not finish");
  }
  if (*loaded) {
    state.result = std::move(**loaded);
  } else {
    state.result = to_lsp_diagnostic(loaded->error(), encoding == PositionEncoding::Utf16);
  }
  return state;
}

ProjectFileState ProjectFileState::read_error(const std::filesystem::path& path, const compiler::ReadError& error,
                                              PositionEncoding encoding) {
  compiler::Diagnostic diagnostic =
      i_tarno_compiler::project_load_error(project_source_path(path), i_tarno_compiler::LoadError{error}, std::nullopt);
  // With no contents, project_file_contents_message makes the previews forget the file instead of
  // sending text.
  return ProjectFileState{std::nullopt, to_lsp_diagnostic(diagnostic, encoding == PositionEncoding::Utf16),
                          std::nullopt};
}

std::optional<std::string> normalised_url(std::string_view uri) {
  std::optional<SourcePath> path = source_path_of_url(uri);
  if (!path) return std::nullopt;
  return url_of_source_path(*path);
}

std::optional<SourcePath> project_file_source(std::string_view url) {
  std::optional<SourcePath> path = source_path_of_url(url);
  // A path without a file name fails this test too, since an empty optional differs from a filled
  // one.
  if (!path || path->file_name() != std::optional<std::string>(std::string(kProjectFileName))) return std::nullopt;
  return path;
}

SourcePath project_source_path(const std::filesystem::path& path) { return SourcePath::from_path(path); }

std::optional<std::string> project_file_url(const std::filesystem::path& path) {
  return url_of_source_path(project_source_path(path));
}

std::size_t path_depth(const std::filesystem::path& path) {
  // On POSIX, /a/b counts 3: the root directory, a and b.
  return static_cast<std::size_t>(std::distance(path.begin(), path.end()));
}

const ProjectFileState* ProjectFileStore::state(const std::filesystem::path& path) const {
  auto found = states_.find(path);
  // Null also for a known path without a reading, as after `store` was given none. The pointer
  // leads into the map: `store` may overwrite or erase what it points to, and `remove` erases it.
  return found == states_.end() ? nullptr : &found->second;
}

bool ProjectFileStore::knows(const std::filesystem::path& path) const {
  return std::find(paths_.begin(), paths_.end(), path) != paths_.end();
}

bool ProjectFileStore::store(const std::filesystem::path& path, std::optional<ProjectFileState> state) {
  const ProjectFileState* old_state = this->state(path);
  // Points into states_, so the comparison has to come before the entry is overwritten or erased
  // below.
  const i_tarno_compiler::ProjectFile* old_project = old_state != nullptr ? old_state->project() : nullptr;
  bool changed = false;
  if (!state || state->project() == nullptr) {
    // Losing a project is a change. Going from one failed reading to another is not, even if the
    // stored error differs.
    changed = old_project != nullptr;
  } else {
    changed = old_project == nullptr || *old_project != *state->project();
  }
  if (!knows(path)) {
    const std::size_t depth = path_depth(path);
    // The list is sorted by depth, so the first deeper path marks the end of this depth: with
    // depths 2, 3, 3, 4, a new path of depth 3 goes before the 4.
    auto deeper = std::find_if(paths_.begin(), paths_.end(),
                               [depth](const std::filesystem::path& known) { return path_depth(known) > depth; });
    paths_.insert(deeper, path);
  }
  if (!state) {
    // The path stays in the list, so `knows` still answers true and a later reading takes up the
    // same place.
    states_.erase(path);
  } else {
    states_.insert_or_assign(path, std::move(*state));
  }
  return changed;
}

void ProjectFileStore::remove(const std::filesystem::path& path) {
  paths_.erase(std::remove(paths_.begin(), paths_.end(), path), paths_.end());
  states_.erase(path);
}

// ---- The merge

void merge_project_library_paths(
    std::map<std::string, LibraryEntry>& table, const std::map<std::string, std::filesystem::path>& project,
    const std::string& origin, const std::optional<std::string>& override_label,
    const std::function<void(const std::string&, const std::string&, const std::string&)>& conflict) {
  // A map iterates in byte order of the names already.
  for (const auto& [name, path] : project) {
    auto found = table.find(name);
    // A new name joins even when the overrides set library paths: they win name by name, not as a
    // whole table.
    if (found == table.end()) {
      table.emplace(name, LibraryEntry{path, origin});
      continue;
    }
    if (found->second.path == path) continue;
    // An override beats a project file without a warning; an entry that came from another project
    // file does raise one.
    if (override_label && found->second.origin == *override_label) continue;
    conflict(library_text(name, path), library_text(name, found->second.path), found->second.origin);
  }
}

std::optional<std::pair<std::size_t, std::size_t>> edition_entry_span(std::string_view original) {
  std::string text(original);
  // Offsets found in the blanked copy are returned for the original text, so this depends on
  // blanking that leaves the other bytes where they were.
  i_tarno_compiler::blank_comments(text);
  std::size_t depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // A stray closing bracket leaves the depth at 0 instead of wrapping the unsigned count.
      if (depth > 0) --depth;
    } else if (c == '"') {
      const std::size_t start = i;
      // Strings are skipped whole, so brackets inside them do not change the depth. A backslash
      // also skips the byte after it, so an escaped quote does not end the string.
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      if (i >= text.size()) return std::nullopt;
      // Depth 1 is the inside of the outermost object, which leaves out an edition key of a nested
      // one. `i` now sits on the closing quote, so the scan goes on right after the string.
      if (depth != 1 || text.substr(start, i + 1 - start) != "\"edition\"") continue;
      std::size_t at = text.find_first_not_of(" \t\r\n", i + 1);
      // With no colon after it, the string is a value that happens to read "edition", not the key.
      if (at == std::string::npos || text[at] != ':') continue;
      at = text.find_first_not_of(" \t\r\n", at + 1);
      if (at == std::string::npos) return std::nullopt;
      std::size_t end = at;
      if (text[at] == '"') {
        for (end = at + 1; end < text.size() && text[end] != '"'; ++end) {
          if (text[end] == '\\') ++end;
        }
        // The end is one past the closing quote: {"edition": "x"} gives 1 to 15. A value whose
        // quote is never closed is cut at the end of the text.
        end = std::min(end + 1, text.size());
      } else {
        end = text.find_first_of(",}\r\n \t", at);
        if (end == std::string::npos) end = text.size();
      }
      return std::pair{start, end};
    }
  }
  return std::nullopt;
}

EffectiveConfiguration effective_compiler_configuration(const ConfigurationSources& sources) {
  // Begins as a copy of the start-up configuration; `config` refers into it, so the merge writes
  // straight into the result.
  EffectiveConfiguration result{sources.startup, {}};
  compiler::CompilerConfiguration& config = result.configuration.config;
  const bool utf16 = sources.startup.position_encoding == PositionEncoding::Utf16;

  // The override layers, and what of their project data the merge takes.
  i_tarno_compiler::Overrides merged =
      merged_overrides(sources.startup_overrides, sources.workspace_overrides).compiler;
  const i_tarno_compiler::ProjectFileData& workspace_project = sources.workspace_overrides.compiler.project;
  // The workspace layer wins wherever it sets a field, so its having a value is enough to name the
  // origin.
  const auto label = [](bool workspace) { return std::string(workspace ? kWorkspaceOrigin : kStartupOrigin); };
  std::optional<std::vector<std::filesystem::path>> include_paths = std::move(merged.project.include_paths);
  std::map<std::string, LibraryEntry> libraries;
  std::optional<std::string> override_library_label;
  // The label is set even when the override's table is empty, and the library table at the end is
  // then written although it may hold nothing.
  if (merged.project.library_paths) {
    override_library_label = label(workspace_project.library_paths.has_value());
    for (auto& [name, path] : *merged.project.library_paths) {
      libraries.emplace(name, LibraryEntry{path, *override_library_label});
    }
  }
  std::optional<Origined<std::uint32_t>> features;
  if (merged.project.experimental_features) {
    features = {*merged.project.experimental_features, label(workspace_project.experimental_features.has_value())};
  }
  std::optional<Origined<TarnoEdition>> edition;
  if (merged.project.edition) edition = {*merged.project.edition, label(workspace_project.edition.has_value())};
  // The project settings now live in the locals above. They are emptied here so that the last
  // `apply` carries just the remaining overrides.
  merged.project = {};

  // With no edition in the overrides, the macro whose URL sorts first sets it: if a.rs and b.rs
  // disagree, a.rs wins and b.rs is logged. With one, each macro that differs from it is logged.
  for (const auto& [url, macro_edition] : sources.rust_macro_editions) {
    std::string origin = "the tarno! macro in " + url;
    if (!edition) {
      edition = {macro_edition, std::move(origin)};
    } else if (edition->value != macro_edition) {
      spdlog::warn("tarno-lsp is ignoring {} of the tarno! macro in {}. Using {} from {}", edition_text(macro_edition),
                   url, edition_text(edition->value), edition->origin);
    }
  }

  // Shallow files come first, so for a single-valued setting an outer project file beats one
  // nested below it.
  for (const std::filesystem::path& path : sources.project_files.paths()) {
    const SourcePath source = project_source_path(path);
    std::optional<std::string> url = url_of_source_path(source);
    // Without a URL there is no document to attach diagnostics to, and the file's settings stay
    // out of the merge as well. Its path still counts as a project root below.
    if (!url) continue;
    const ProjectFileState* state = sources.project_files.state(path);
    DocumentDiagnostics entry{*url, state != nullptr ? state->version : std::nullopt, {}};
    if (state != nullptr && state->error() != nullptr) entry.diagnostics.push_back(*state->error());
    if (const i_tarno_compiler::ProjectFile* project = state != nullptr ? state->project() : nullptr) {
      const i_tarno_compiler::ProjectFileData data = project->resolved_data();
      const std::string origin = "project file " + project->path.display();
      // Pushes into this file's own entry, so the warning lands on the file whose setting lost and
      // names the winner as origin.
      const auto conflict = [&entry](const std::string& ignored, const std::string& in_force,
                                     const std::string& origin_in_force) {
        entry.diagnostics.push_back(conflict_diagnostic(ignored, in_force, origin_in_force));
      };
      // Include paths add up over the override and the project files instead of conflicting, in
      // the order of the walk.
      if (data.include_paths) {
        if (!include_paths) include_paths.emplace();
        i_tarno_compiler::append_include_paths(*include_paths, *data.include_paths);
      }
      if (data.library_paths) {
        merge_project_library_paths(libraries, *data.library_paths, origin, override_library_label, conflict);
      }
      if (data.experimental_features) {
        if (!features) {
          features = {*data.experimental_features, origin};
        } else if (features->value != *data.experimental_features) {
          conflict(features_text(*data.experimental_features), features_text(features->value), features->origin);
        }
      }
      if (data.edition) {
        if (!edition) {
          edition = {*data.edition, origin};
        } else if (edition->value != *data.edition) {
          conflict(edition_text(*data.edition), edition_text(edition->value), edition->origin);
        }
      }
      if (std::optional<std::string> warning = project->edition.behavior_change_warning("edition")) {
        // Located on the edition entry of the text read, so that the editor
        // shows it on that line.
        compiler::SourceLocation location;
        // An edition that came from a macro is located in that macro's source. Its range is a
        // start and an end, while a span takes a start and a length.
        if (const auto& macro = project->macro_edition_location) {
          location.source_file = std::make_shared<const compiler::SourceFileInner>(macro->first);
          location.span = {macro->second.first, macro->second.second - macro->second.first};
        } else if (state->contents) {
          location.source_file = std::make_shared<const compiler::SourceFileInner>(source, *state->contents);
          // The range 1 to 15 becomes a span at 1 of length 14. When no entry is found, the
          // warning goes to the start of the file.
          auto span = edition_entry_span(*state->contents);
          location.span = span ? compiler::Span{span->first, span->second - span->first} : compiler::Span{0, 0};
        } else {
          location.source_file = std::make_shared<const compiler::SourceFileInner>(source);
          location.span = {0, 0};
        }
        entry.diagnostics.push_back(
            to_lsp_diagnostic({std::move(*warning), std::move(location), compiler::DiagnosticLevel::Warning}, utf16));
      }
    }
    result.project_diagnostics.push_back(std::move(entry));
  }

  i_tarno_compiler::ProjectFileData data;
  data.include_paths = std::move(include_paths);
  if (features) data.experimental_features = features->value;
  // Left unset when neither an override nor a project file names libraries, which is not the same
  // as an empty table.
  if (!libraries.empty() || override_library_label) {
    data.library_paths.emplace();
    for (auto& [name, library] : libraries) data.library_paths->emplace(name, std::move(library.path));
  }
  if (edition) data.edition = edition->value;
  i_tarno_compiler::apply_to(data, config);

  // The start-up roots are replaced, not extended. Workspace roots count just while no project
  // file is known; the first known one takes their place.
  config.project_roots.clear();
  if (!sources.project_files.paths().empty()) {
    for (const std::filesystem::path& path : sources.project_files.paths()) {
      config.project_roots.push_back(i_tarno_compiler::normalize_project_root(project_source_path(path)));
    }
  } else {
    for (const std::filesystem::path& root : sources.workspace_roots) {
      config.project_roots.push_back(project_source_path(root));
    }
  }
  // Runs last, so the remaining overrides are laid over both the start-up values and the project
  // data.
  merged.apply(std::nullopt, config);
  return result;
}

}  // namespace i_tarno_editor_preview
