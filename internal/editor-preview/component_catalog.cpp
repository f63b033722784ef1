// Catalogue entries, their categories and default bindings, library forms of
// URLs and import file names.
#include "editor-preview/component_catalog.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

#include "common/internal_error.h"
#include "compiler/loader/experimental_features.h"
#include "compiler/object_tree/component.h"
#include "compiler/types/native_class.h"

namespace i_tarno_editor_preview {

using i_tarno_compiler::TypeLoader;
using i_tarno_compiler::Url;

using editing::PropertyChange;
using i_tarno_compiler::ComponentRc;
using i_tarno_compiler::ElementTypeKind;
using i_tarno_compiler::SourcePath;

namespace {

// The parts of a URL; its text is a normal form, which always parses again.
boost::urls::url structure_of(const Url& url) {
  // The parsed view borrows the text held by `url`; the copy built from it owns its characters, so
  // the result can be changed or outlive the argument. The dereference relies on `internal_error`
  // not returning.
  auto view = boost::urls::parse_uri(url.text());
  if (!view) i_tarno_common::internal_error("a normalised URL that does not parse again");
  return boost::urls::url(*view);
}

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Property values are kept as source text, so a string value needs its own quotes: `Button`
// becomes `"Button"`, quotes included. The name is not escaped.
std::string in_double_quotes(std::string_view name) { return "\"" + std::string(name) + "\""; }

// Category, default bindings and flags of a builtin element; none for the
// windows, which are never placed.
std::optional<ComponentInformation> builtin_entry(const std::string& name) {
  ComponentInformation entry;
  entry.name = name;
  entry.category = "Basic Elements";
  // No entry is the signal to leave the element out; `builtin_components` skips the name then.
  if (is_one_of(name, {"Window", "Dialog", "PopupWindow"})) return std::nullopt;
  if (name == "Text") {
    entry.default_properties.emplace_back("text", in_double_quotes(name));
  } else if (name == "TextInput") {
    entry.category = "Keyboard Input";
    entry.default_properties.emplace_back("text", in_double_quotes(name));
    entry.is_interactive = true;
  } else if (name == "Image") {
    entry.default_properties.emplace_back("source", "@image-url(\"EDIT_ME.png\")");
  } else if (name == "StyledText") {
    entry.default_properties.emplace_back("text", "@markdown(\"Text\")");
  } else if (name == "FocusScope") {
    entry.category = "Keyboard Input";
    entry.is_interactive = true;
  } else if (is_one_of(name, {"Flickable", "TouchArea", "SwipeGestureHandler"})) {
    entry.category = "Gestures";
    entry.is_interactive = true;
  } else if (is_one_of(name, {"DragArea", "DropArea", "WindowMoveArea", "ScaleRotateGestureHandler"})) {
    // Only the flag is set here, so these four stay under "Basic Elements", unlike the gesture
    // elements of the branch above.
    entry.is_interactive = true;
  } else if (is_one_of(name, {"GridLayout", "FlexboxLayout", "VerticalLayout", "HorizontalLayout"})) {
    entry.category = "Basic Layouts";
    entry.is_layout = true;
  } else if (name.ends_with("Layout")) {
    // Reached only by layout names not listed in the branch before it: they share the category,
    // but `is_layout` stays false. Swapping the two branches would take the flag from the four
    // listed layouts.
    entry.category = "Basic Layouts";
  }
  return entry;
}

// Works from the exported name alone, so the caller must set `entry.name` first. A widget that is
// not listed here keeps an empty list of defaults and remains a valid entry.
void add_std_widget_defaults(ComponentInformation& entry) {
  const std::string& name = entry.name;
  if (is_one_of(name, {"Button", "Switch", "CheckBox", "LineEdit", "TextEdit"})) {
    entry.default_properties.emplace_back("text", in_double_quotes(name));
  } else if (is_one_of(name, {"Slider", "SpinBox"})) {
    // The three bindings are appended in this order, and the value 42 lies inside the range 0 to
    // 100 that they set up.
    entry.default_properties.emplace_back("minimum", "0");
    entry.default_properties.emplace_back("value", "42");
    entry.default_properties.emplace_back("maximum", "100");
  } else if (name == "ComboBox") {
    entry.default_properties.emplace_back("model", "[\"first\", \"second\", \"third\"]");
  } else if (name == "StandardButton") {
    // An unquoted value, because `ok` is written as an expression and not as a string.
    entry.default_properties.emplace_back("kind", "ok");
  } else if (is_one_of(name, {"GridBox", "VerticalBox", "HorizontalBox"})) {
    entry.is_layout = true;
  }
}

bool is_interface(const ComponentRc& component) {
  return component->root_element && component->root_element->base_type.is(ElementTypeKind::Interface);
}

// A component without a node gives 0, which can't be told apart from a node that starts at the
// beginning of the file.
std::uint32_t node_start(const ComponentRc& component) {
  return component->node ? component->node->text_range().start : 0;
}

// Decides how `all_exported_components` treats the exports of a file: the first two kinds get
// fixed categories, `LibraryInternal` exports are left out, and `User` exports are listed under
// the URL of their file.
enum class FileKind { StdWidgets, Interfaces, LibraryInternal, User };

FileKind classify(const Url& url, bool interfaces_enabled) {
  // Any scheme other than "builtin" counts as user code, which includes files of configured
  // libraries.
  if (url.scheme() != "builtin") return FileKind::User;
  // Kept in a named local because `path` below is a view into its buffer.
  const boost::urls::url parts = structure_of(url);
  std::string_view path = parts.encoded_path();
  if (path.ends_with("/std-widgets.tarno")) return FileKind::StdWidgets;
  // With the feature off, the interfaces file falls through to `LibraryInternal`, so its exports
  // are not listed.
  if (interfaces_enabled && path.ends_with("/std-widget-interfaces.tarno")) return FileKind::Interfaces;
  return FileKind::LibraryInternal;
}

// The library form of a path's display text for one configured library, if
// it lies inside it.
std::optional<std::string> library_form(const TypeLoader& loader, const SourcePath& path, const std::string& file,
                                        const std::string& name, const std::filesystem::path& library) {
  // A library configured by its project file exposes just its main file, under the bare name
  // `@name`. Every other path gets no form here, and `libraryize_url` then goes on to its later
  // checks.
  if (library.filename() == "tarno-project.json") {
    const auto* project = loader.library_project(library);
    if (project && project->is_main(path)) return "@" + name;
    return std::nullopt;
  }
  const std::string root = SourcePath::from_path(library).display();
  if (!file.starts_with(root)) return std::nullopt;
  // The configured library path may be a single file; that file is the library itself and has no
  // remainder to append.
  if (file.size() == root.size()) return "@" + name;
  // A shared prefix is not enough. With the root `/libs/foo`, the file `/libs/foobar/x.tarno` also
  // starts with it, but the next character is `b`, so it lies outside. For `/libs/foo/sub/x.tarno`
  // and the name `foo` the result is `@foo/sub/x.tarno`.
  const char separator = file[root.size()];
  if (separator != '/' && separator != '\\') return std::nullopt;
  std::string rest = file.substr(root.size() + 1);
  // Display paths may use backslashes, while the result becomes part of a URL path.
  std::replace(rest.begin(), rest.end(), '\\', '/');
  return "@" + name + "/" + rest;
}

// Gives at least one part, also for empty text, and keeps empty parts: `/a/b` becomes an empty
// part, `a` and `b`. The parts are views, so the text behind them must outlive the result.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// The reference from the document at `from` to `to`, as an import writes it.
std::optional<std::string> relative_reference(const boost::urls::url& from, const boost::urls::url& to) {
  // Without a shared scheme, host and port no relative path can lead from one document to the
  // other. The check for a leading slash also guarantees that `from_slash` below is found.
  if (!from.path().starts_with("/") || from.scheme() != to.scheme() || from.host() != to.host() ||
      from.port() != to.port())
    return std::nullopt;
  const std::string from_path = from.path();
  const std::string to_path = to.path();
  const std::size_t from_slash = from_path.rfind('/');
  const std::size_t to_slash = to_path.rfind('/');
  // The directories are views into `from_path` and `to_path`, which is why both are named locals.
  // From `/a/b/c.tarno` to `/a/d/e.tarno`, the lists are (empty, `a`, `b`) and (empty, `a`, `d`),
  // so `common` ends at 2.
  std::vector<std::string_view> from_dirs = split(std::string_view(from_path).substr(0, from_slash), '/');
  std::vector<std::string_view> to_dirs =
      to_slash == std::string::npos ? std::vector<std::string_view>{} : split(std::string_view(to_path).substr(0, to_slash), '/');
  const std::string_view from_file = std::string_view(from_path).substr(from_slash + 1);
  const std::string_view to_file = to_slash == std::string::npos ? std::string_view(to_path) : std::string_view(to_path).substr(to_slash + 1);
  std::size_t common = 0;
  while (common < from_dirs.size() && common < to_dirs.size() && from_dirs[common] == to_dirs[common]) ++common;
  std::vector<std::string_view> parts;
  // One step up for each directory of the importing file that is not shared; in the example `b`
  // gives one `..`, and `d` is then appended. The empty part before the leading slash is no
  // directory, so the loop stops at it.
  for (std::size_t i = common; i < from_dirs.size() && !from_dirs[i].empty(); ++i) parts.push_back("..");
  parts.insert(parts.end(), to_dirs.begin() + static_cast<std::ptrdiff_t>(std::min(common, to_dirs.size())),
               to_dirs.end());
  std::string result;
  for (std::string_view part : parts) result += (result.empty() ? "" : "/") + std::string(part);
  const bool written = !parts.empty();
  // The example ends as `../d/e.tarno`. Two files in one directory have no parts, so only the file
  // name is written, and a document referring to itself adds nothing here.
  if (written || from_file != to_file) {
    if (written) result += "/";
    result += to_file.empty() ? std::string(written ? "" : "/") : std::string(to_file);
  }
  if (to.has_query()) result += "?" + std::string(to.query());
  if (to.has_fragment()) result += "#" + std::string(to.fragment());
  return result;
}

}  // namespace

void builtin_components(const i_tarno_compiler::TypeRegister& global, std::vector<ComponentInformation>& out) {
  for (const auto& [name, type] : global.all_elements()) {
    // The register also holds types that are not builtin elements, and these are passed over.
    if (!type.is(ElementTypeKind::Builtin) || !type.as_builtin()) continue;
    const auto& builtin = *type.as_builtin();
    if (builtin.is_internal || builtin.is_non_item_type) continue;
    std::optional<ComponentInformation> entry = builtin_entry(name);
    if (!entry) continue;
    entry->is_builtin = true;
    entry->is_exported = true;
    entry->is_global = builtin.is_global;
    out.push_back(std::move(*entry));
  }
}

// Files are settled before their exports: one without a URL, a loaded document or an importable
// URL is skipped whole. `accept` sees a completely filled entry, so it may test the category and
// flags, and it is not asked about exports dropped earlier.
void all_exported_components(const TypeLoader& loader, Predicate accept, std::vector<ComponentInformation>& out) {
  // The feature's enum value is used as a bit position in the configured mask.
  const bool interfaces = (loader.config.experimental_features >>
                           static_cast<unsigned>(i_tarno_compiler::ExperimentalFeature::Interfaces)) &
                          1u;
  for (const auto& [path, entry] : loader.documents) {
    std::optional<Url> url = path.to_url();
    const auto* document = loader.get_document(path);
    if (!url || !document) continue;
    const FileKind kind = classify(*url, interfaces);
    std::optional<Url> library_url = libraryize_url(loader, *url);
    if (!library_url) continue;
    for (const auto& [exported, target] : document->exports.entries) {
      // An export may be something other than a component, such as a type, and has no place in the
      // catalogue.
      const auto* component = std::get_if<ComponentRc>(&target);
      if (!component || !*component) continue;
      ComponentInformation info;
      info.name = exported.original_name();
      info.is_exported = true;
      info.is_global = (*component)->is_global();
      switch (kind) {
        case FileKind::StdWidgets:
          // Helper names such as `ButtonImpl` are exported by the widget file but not offered.
          // Inside the switch, `continue` moves on to the next export, past the call of `accept`.
          if (info.name.ends_with("Impl") || info.name.ends_with("Popup") || info.name == "PopupWindow") continue;
          info.category = "Std-Widgets";
          info.is_std_widget = true;
          add_std_widget_defaults(info);
          break;
        case FileKind::Interfaces:
          info.category = "Std-Widget-Interfaces";
          info.is_std_widget_interface = true;
          info.is_interface = true;
          break;
        case FileKind::LibraryInternal: continue;
        case FileKind::User:
          // The library form is used for both category and location, so a file in a configured
          // library is grouped and later imported by its `@` path.
          info.category = std::string(library_url->text());
          info.defined_at.emplace(*library_url, node_start(*component));
          info.is_interface = is_interface(*component);
          break;
      }
      if (accept(info)) out.push_back(std::move(info));
    }
  }
}

void file_local_components(const TypeLoader& loader, const Url& url, std::vector<ComponentInformation>& out) {
  std::optional<Url> library_url = libraryize_url(loader, url);
  // The path differs only when the file was given a library form, so equality means the file lies
  // outside the configured libraries.
  if (!library_url || library_url->path() != url.path()) return;
  const auto* document = loader.get_document(SourcePath::from_url(url));
  if (!document) return;
  // Compared by identity and not by name, because a component may be exported under a name other
  // than its `id`.
  std::set<const i_tarno_compiler::Component*> exported;
  for (const auto& [name, target] : document->exports.entries)
    if (const auto* component = std::get_if<ComponentRc>(&target)) exported.insert(component->get());
  for (const ComponentRc& component : document->components) {
    if (exported.contains(component.get())) continue;
    ComponentInformation info;
    // There is no exported name to use here, and `is_exported` keeps its default of false.
    info.name = component->id;
    info.category = std::string(url.text());
    info.defined_at.emplace(url, node_start(component));
    info.is_global = component->is_global();
    info.is_interface = is_interface(component);
    out.push_back(std::move(info));
  }
}

std::optional<Url> libraryize_url(const TypeLoader& loader, const Url& url) {
  const SourcePath path = SourcePath::from_url(url);
  const std::string file = path.display();
  // The first library that contains the file decides. If its form does not parse as a URL, the
  // result is none and later libraries are not tried.
  for (const auto& [name, library] : loader.config.library_paths) {
    std::optional<std::string> form = library_form(loader, path, file, name, library);
    if (!form) continue;
    boost::urls::url changed = structure_of(url);
    // Only the path is replaced, so scheme and host survive. The leading `/@` is the mark by which
    // `import_file_name_for_url` recognises a library form.
    changed.set_path("/" + *form);
    if (auto parsed = i_tarno_compiler::parse_url(changed.buffer())) return parsed;
    return std::nullopt;
  }
  const auto* project = loader.library_project_of(path);
  if (!project) return url;
  const auto& roots = loader.config.project_roots;
  // A file of a project that is itself among the configured roots may be imported freely; for any
  // other library project only the main file may.
  if (std::find(roots.begin(), roots.end(), project->root) != roots.end() || project->is_main(path)) return url;
  return std::nullopt;
}

std::optional<std::string> import_file_name_for_url(const std::optional<Url>& component, bool is_std_widget,
                                                    const std::optional<Url>& importing) {
  // Tested before `component`, since catalogue entries of std widgets carry no location.
  if (is_std_widget) return "std-widgets.tarno";
  if (!component) return std::nullopt;
  const std::string path = component->path();
  // Drops the slash that `libraryize_url` put in front: `/@foo/sub/x.tarno` gives
  // `@foo/sub/x.tarno`, the same from any importing document.
  if (path.starts_with("/@")) return "@" + path.substr(2);
  if (!importing) return SourcePath::from_url(*component).display();
  return relative_reference(structure_of(*importing), structure_of(*component));
}

std::optional<std::string> ComponentInformation::import_file_name(const std::optional<Url>& importing) const {
  // Interfaces have neither a location nor the `is_std_widget` flag, so without this case they
  // would end up with no import name, as builtins do.
  if (is_std_widget_interface) return "std-widget-interfaces.tarno";
  return import_file_name_for_url(defined_at ? std::optional<Url>(defined_at->first) : std::nullopt, is_std_widget,
                                  importing);
}

}  // namespace i_tarno_editor_preview
