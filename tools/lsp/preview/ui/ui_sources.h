// The editing UI's own sources, embedded in the program at build time, under
// "preview-ui:/" paths of their own, and their compilation into the root
// component definition.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "compiler/loader/configuration.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/source_path.h"
#include "interpreter/api.h"

namespace tarno_lsp::preview::ui {

inline constexpr std::string_view kScheme = "preview-ui:";
inline constexpr std::string_view kRootSource = "preview-ui.tarno";

struct UiFile {
  std::string_view name;  // "preview-ui.tarno", "icons/reload.svg"
  std::string_view contents;
};

// Every embedded file, sorted by directory and name.
const std::vector<UiFile>& ui_files();
// The contents of an embedded file by its name below the root.
std::optional<std::string_view> ui_file(std::string_view name);
// "preview-ui:/<name>".
i_tarno_compiler::SourcePath ui_path(std::string_view name);
// The name below the root of a "preview-ui:/" path; none for another path.
std::optional<std::string> ui_name(const i_tarno_compiler::SourcePath& path);

// A key of every embedded file's name and contents: the stored form of the
// compiled editing UI carries the key of the sources it was compiled from.
std::uint64_t ui_sources_key();

// The data URL of an embedded file named by its "preview-ui:/" URL; none for
// another URL.
std::optional<std::string> data_url(std::string_view url);

// How the editing UI is compiled: the fluent style, component containers on,
// its own translation domain, and imports of "preview-ui:/" paths read from
// the embedded files.
i_tarno_compiler::CompilerConfiguration ui_configuration();

// The compiled root, or every error and warning of the build. The sources are
// part of the program, so a diagnostic here is a fault of the program.
struct UiBuild {
  std::optional<tarno_interpreter::ComponentDefinition> root;
  std::vector<i_tarno_compiler::Diagnostic> diagnostics;  // errors and warnings
};
UiBuild compile_preview_ui();
// The root from the form the build compiled and stored in the program; when
// that cannot be read (damaged, or of other sources), compiled from the
// sources as `compile_preview_ui` does, with a warning in the log.
UiBuild load_preview_ui();
// The same from the stored form `stored`.
UiBuild load_preview_ui(std::span<const std::uint8_t> stored);
// The same for any one embedded source, as its own root.
UiBuild compile_ui_source(std::string_view name);

}  // namespace tarno_lsp::preview::ui
