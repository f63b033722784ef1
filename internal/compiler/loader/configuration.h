// The options of one compilation: search paths, style, edition, embedding,
// experimental features and the editor's file loader. Made from the
// environment once at start-up, then adjusted by the command line, the
// project file and the caller, and moved into a type loader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "compiler/loader/fileaccess.h"
#include "compiler/support/task.h"
#include "compiler/syntax/source_location.h"
#include "compiler/syntax/source_path.h"
#include "compiler/syntax/tarno_edition.h"

namespace i_tarno_compiler {

// What a file loader gives for a path: nothing (read the file system
// instead), the text, or the error of reading it.
using FileLoadResult = std::optional<tl::expected<std::string, ReadError>>;
using FileLoader = std::shared_ptr<std::function<Task<FileLoadResult>(const SourcePath&)>>;
using ResourceUrlMapper = std::shared_ptr<std::function<Task<std::optional<std::string>>(std::string_view)>>;

enum class EmbedResourcesKind { Nothing, OnlyBuiltinResources, ListAllResources, EmbedAllResources, EmbedTextures };
enum class DefaultTranslationContext { ComponentName, None };

struct ComponentSelection {
  struct ExportedWindows {};
  struct LastExported {};
  struct Named {
    std::string name;
  };
  struct Nothing {};
  std::variant<ExportedWindows, LastExported, Named, Nothing> value;
};

// What shapes the documents a type loader loads: a session that keeps loaded imports
// and the widget library between builds keeps them while these compare equal. A setting
// that changes what loading a document makes belongs here, where the defaulted
// comparison takes it in.
struct LoadingSettings {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> debug_hooks;
  std::vector<std::filesystem::path> include_paths;
  std::vector<std::string> unknown_experimental_features;
  std::vector<SourcePath> project_roots;
  std::optional<std::string> style;
  std::optional<std::string> translation_domain;
  std::optional<std::string> library_name;
  std::optional<std::string> rust_module;
  std::optional<float> const_scale_factor;
  std::map<std::string, std::filesystem::path> library_paths;
  std::optional<TarnoEdition> edition;
  std::uint32_t experimental_features = 0;  // bit i: feature i enabled
  bool inline_all_elements = true;
  bool non_wasm_target = true;
  bool accessibility = true;
  DefaultTranslationContext default_translation_context = DefaultTranslationContext::ComponentName;
  bool binding_analysis_switch = false;
  bool debug_info = false;
  // The live preview draws menu bars itself rather than asking the platform.
  bool no_native_menu = false;
  // The document runs on its own, without a host application behind it.
  bool uses_mock_data = false;
  EmbedResourcesKind embed_resources = EmbedResourcesKind::Nothing;

  bool operator==(const LoadingSettings&) const = default;
};

// The loading settings, and beside them what concerns the root's build alone and the
// callbacks a build asks anew, which no comparison can see into.
struct CompilerConfiguration : LoadingSettings {
  std::optional<SourceLocation> edition_location;
  ComponentSelection component_selection;
  FileLoader import_fallback;
  ResourceUrlMapper resource_url_mapper;
  // The binding analysis walks the inside of a component once and reads only what
  // that walk reached outside for the other instances; off, it walks every instance.
  // The result is the same: tests compare the two.
  bool binding_analysis_instance_summaries = true;
  // The binding analysis ends at its first report of a dependency chain too deep, the
  // same report the whole analysis makes first; the marks it leaves are then partial,
  // for a caller that wants that report alone.
  bool binding_analysis_ends_at_too_deep_a_chain = false;
  // A literal the live preview expects to change with the next keystrokes: the string,
  // number or colour token starting at `offset` of `path` is compiled as a value no pass
  // folds (a number with its unit, but a percentage, as that value times one unit), so
  // that the program built holds it in the places it reaches and it can be replaced
  // there.
  struct EditedLiteral {
    SourcePath path;
    std::uint32_t offset = 0;
  };
  std::optional<EditedLiteral> edited_literal;
  // Asked by the build's owner from any thread to give the build up (the live preview
  // ending while it compiles): the loader runs no pass pipeline once asked, the pipeline
  // ends at its next step, and the caller lowers nothing of what is left, which is no
  // build to use. A default token is never asked.
  std::stop_token stop;

  // A configuration from the process environment. A malformed
  // TARNO_EMBED_RESOURCES or TARNO_INLINING is the error text: read it once
  // at start-up and stop there, never in the middle of a session.
  static tl::expected<CompilerConfiguration, std::string> from_environment();
  // The same from another environment (name to value; absent: unset).
  static tl::expected<CompilerConfiguration, std::string> from_environment(
      const std::function<std::optional<std::string>(const char*)>& getenv);
};

}  // namespace i_tarno_compiler
