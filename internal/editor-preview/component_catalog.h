// The catalogue of components that can be placed into a design or completed
// with an automatic import: builtin elements, the widget library, and the
// components of the project and its libraries, with their categories, flags,
// default bindings and the file name under which they are imported.
//
// Only reads the type loader. Entry order follows hashed and sorted maps of
// the loader and is not defined; consumers sort the list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/function_ref.h"
#include "compiler/loader/typeloader.h"
#include "compiler/syntax/source_path.h"
#include "compiler/types/typeregister.h"
#include "editor-preview/editing.h"

namespace i_tarno_editor_preview {

struct ComponentInformation {
  // As written in a document; for exported components, the exported name.
  std::string name;
  std::string category;
  std::vector<editing::PropertyChange> default_properties;
  // The defining file (in library form where it has one) and the start of
  // the component's node; absent for builtins and the widget library.
  std::optional<std::pair<i_tarno_compiler::Url, std::uint32_t>> defined_at;
  bool is_global = false;
  bool is_builtin = false;
  bool is_std_widget = false;
  bool is_std_widget_interface = false;
  bool is_exported = false;
  bool is_interface = false;
  bool is_interactive = false;
  bool is_layout = false;

  // The text between the quotes of the import that brings it into the
  // document at `importing`; none when it cannot be imported.
  std::optional<std::string> import_file_name(const std::optional<i_tarno_compiler::Url>& importing) const;
};

using Predicate = i_tarno_common::FunctionRef<bool(const ComponentInformation&)>;

// The builtin elements users place: not internal, items only, no windows.
void builtin_components(const i_tarno_compiler::TypeRegister& global, std::vector<ComponentInformation>& out);
// The widget library's widgets, its interfaces (with the "interfaces"
// feature) and the components exported by loaded user and library files
// that `accept` takes.
void all_exported_components(const i_tarno_compiler::TypeLoader& loader, Predicate accept,
                             std::vector<ComponentInformation>& out);
// The components of the document at `url` that it does not export; nothing
// for a file inside a configured library.
void file_local_components(const i_tarno_compiler::TypeLoader& loader, const i_tarno_compiler::Url& url,
                           std::vector<ComponentInformation>& out);

// `url` itself, its library form ("/@lib/sub/file.tarno" as path) when it
// lies in a configured library, or none for a file internal to a library
// project, which must not be imported.
std::optional<i_tarno_compiler::Url> libraryize_url(const i_tarno_compiler::TypeLoader& loader,
                                                    const i_tarno_compiler::Url& url);

// "std-widgets.tarno" for a std widget, "@..." for a library form, the path
// relative to the importing document, or the component file's display path
// when there is no importing document.
std::optional<std::string> import_file_name_for_url(const std::optional<i_tarno_compiler::Url>& component,
                                                    bool is_std_widget,
                                                    const std::optional<i_tarno_compiler::Url>& importing);

}  // namespace i_tarno_editor_preview
