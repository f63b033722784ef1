// The project file, tarno-project.json: its content, reading it with
// comments (every rejection a message with line and column, nesting
// bounded), loading it through an editor's file loader, and resolving its
// paths against the project directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "compiler/loader/configuration.h"
#include "compiler/loader/fileaccess.h"
#include "compiler/support/task.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/source_path.h"
#include "compiler/syntax/tarno_edition.h"

namespace i_tarno_compiler {

inline constexpr std::string_view kProjectFileName = "tarno-project.json";
// Deeper JSON is refused: a reader without a bound would recurse into any depth.
inline constexpr std::size_t kMaxNesting = 128;

struct ProjectFileData {
  std::optional<std::string> schema;
  std::optional<std::map<std::string, std::filesystem::path>> library_paths;
  std::optional<std::vector<std::filesystem::path>> include_paths;
  std::optional<std::uint32_t> experimental_features;
  std::optional<std::filesystem::path> main;
  std::optional<TarnoEdition> edition;

  // Paths compare component by component; "metadata" takes no part.
  bool operator==(const ProjectFileData& other) const;
  // "ProjectFileData { schema: None, ... }" for the log.
  std::string debug_string() const;
};

// A rejection of the JSON reader: the message without its position.
struct JsonError {
  std::string message;
  std::size_t line = 0;  // from 1
  std::size_t column = 0;
  // "message at line L column C".
  std::string to_string() const;
};

using LoadError = std::variant<JsonError, ReadError, std::string>;

struct ProjectFile {
  ProjectFileData data;
  SourcePath path;
  std::optional<std::pair<SourcePath, std::pair<std::size_t, std::size_t>>> macro_edition_location;
  TarnoEdition edition;

  bool operator==(const ProjectFile&) const = default;

  // Reads `text` (comments are blanked in place): the edition is checked
  // first, so a newer edition with keys unknown here reports the edition.
  static tl::expected<ProjectFile, LoadError> parse(SourcePath path, std::string text);
  // Reads the file through `loader` (or the file system when it answers nothing).
  static Task<tl::expected<ProjectFile, std::pair<LoadError, std::optional<std::string>>>>
  load_with_file_loader_and_source(SourcePath path, FileLoader loader);
  static Task<tl::expected<ProjectFile, Diagnostic>> load_with_file_loader_diagnostic(SourcePath path,
                                                                                      FileLoader loader);

  // The project with the edition of a Rust source's `edition` attribute, whose
  // value lies at [start, end) in `source`; a project of its own without one.
  static ProjectFile with_rust_macro_edition(std::optional<ProjectFile> project, TarnoEdition edition,
                                             SourcePath source, std::size_t start, std::size_t end);

  // The main file, resolved against the project directory.
  std::optional<SourcePath> main() const;
  // The data with every path resolved against the project directory.
  ProjectFileData resolved_data() const;
};

// Settings that take precedence over the project file: the editor's
// workspace configuration, sent on to the preview.
struct Overrides {
  ProjectFileData project;
  std::optional<std::string> style;
  std::optional<EmbedResourcesKind> embed_resources;
  std::optional<float> const_scale_factor;
  std::optional<DefaultTranslationContext> default_translation_context;
  std::optional<bool> debug_info;
  std::optional<std::string> library_name;
  std::optional<std::string> rust_module;

  bool operator==(const Overrides&) const = default;

  // Every field `other` sets replaces this one's; lists and maps whole.
  void merge(Overrides other);
  // The effective configuration: the project's resolved data under these
  // overrides (their include paths first, their libraries winning, their
  // features replacing the project's), then the scalar settings.
  void apply(const std::optional<ProjectFile>& project, CompilerConfiguration& config) const;
  // "Overrides { project: ProjectFileData { ... }, style: None, ... }" for the log.
  std::string debug_string() const;
};

// The JSON forms in which project data and overrides travel to the preview:
// every field written, null when absent; "metadata" is not written.
std::string write_project_file_data(const ProjectFileData& data);
std::string write_overrides(const Overrides& overrides);
// Overrides from their JSON form: unknown keys are skipped, and an
// enumeration name this version does not know reads as absent.
tl::expected<Overrides, JsonError> read_overrides(std::string_view json);

// Include paths, library paths and the edition replace the configuration's;
// features are added. The schema and the main file are not applied.
void apply_to(const ProjectFileData& data, CompilerConfiguration& config);
// Appends each of `added` not yet in `paths` (as text or component by component).
void append_include_paths(std::vector<std::filesystem::path>& paths, std::vector<std::filesystem::path> added);

// What to compile for a path given on a command line: the path itself, or
// for a project directory (or its project file) the project's main file
// with the project.
tl::expected<std::pair<std::filesystem::path, std::optional<ProjectFile>>, Diagnostic> resolve_input(
    const std::filesystem::path& path);
// Why a project file cannot be the input itself.
std::string project_file_input_error(const SourcePath& path);

// The data of a project file as written (comments blanked); no edition checks.
tl::expected<ProjectFileData, JsonError> read_project_file_data(std::string_view json);
// Blanks "//" and "/* */" comments outside strings, keeping every offset.
void blank_comments(std::string& text);

SourcePath normalize_project_file_path(const SourcePath& path);
SourcePath normalize_project_root(const SourcePath& path);
std::filesystem::path resolve_source_relative_path(const SourcePath& base, const std::filesystem::path& path);
// The diagnostic of a failed load, at the JSON error's position when known.
Diagnostic project_load_error(const SourcePath& path, LoadError error, const std::optional<std::string>& text);
// One input of a compilation, ready to compile: for a Rust source, the text
// with everything outside its `tarno!` macro blanked, so offsets stay the
// file's.
struct LoadedInput {
  std::string text;
  SourcePath path;
  std::optional<ProjectFile> project;
};

struct InputLoad {
  // Every file read, in order, for the caller to watch.
  std::vector<SourcePath> files_read;
  // None when loading failed; the reasons are in the diagnostics.
  std::optional<LoadedInput> input;
};

// The source to compile for `path` (with the editor's `text` when it has
// one) and the project that applies: found under `root`, or for a file on
// disk without text, by `resolve_input`. Reads through `loader` first. A file
// path "-" is no request for standard input here, which is the message
// channel of the server and the preview. `diag` must outlive the task.
Task<InputLoad> load_input(SourcePath path, std::optional<std::string> text, std::optional<SourcePath> root,
                           BuildDiagnostics& diag, FileLoader loader);

// The project file of a directory; nothing when it has none.
Task<tl::expected<std::optional<ProjectFile>, Diagnostic>> load_from_root_with_file_loader(SourcePath root,
                                                                                           FileLoader loader);

}  // namespace i_tarno_compiler
