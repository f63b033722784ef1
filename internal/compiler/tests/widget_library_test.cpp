// The sources of the embedded widget library: every file parses without a
// diagnostic, and every document of every style builds its element trees
// without one, with its imports resolved the way the library relies on (the
// bare entry names to the style's directory, the interfaces to common, all
// else relative to the importing file).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "compiler/loader/configuration.h"
#include "compiler/loader/experimental_features.h"
#include "compiler/loader/typeloader.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/from_node.h"
#include "compiler/object_tree/interfaces/interfaces.h"
#include "compiler/passes/import_passes.h"
#include "compiler/syntax/literals.h"
#include "compiler/syntax/names.h"
#include "compiler/syntax/parser/parser.h"
#include "compiler/tests/component_fixture.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler {
namespace {

namespace fs = std::filesystem;

// Goes up two levels from the test cases: /src/tests/cases would give /src/widgets. The path is
// worked out once, on the first call, and the reference stays valid for the rest of the run.
const fs::path& library_dir() {
  static const fs::path dir = fs::path(TARNO_TEST_CASES_DIR).parent_path().parent_path() / "widgets";
  return dir;
}

// Each name serves both as a directory below library_dir() and as the style of a StyleLoader. A
// style added here enters the loops over kStyles, but the table of directories, the list of shared
// files and the list for the type loader are separate and need their own entries.
const std::vector<std::string> kStyles = {"cosmic", "cupertino", "fluent", "material", "qt"};

// Binary mode keeps line endings as they are on disk, which the byte comparison of shared files
// depends on. A file that cannot be opened gives an empty string rather than an error, so load
// checks for the file first and the comparison test rules out empty text.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<fs::path> files_with_extension(std::string_view extension) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(library_dir()))
    if (entry.is_regular_file() && entry.path().extension() == extension) out.push_back(entry.path());
  // Directory iteration has no fixed order; sorting keeps the collected problem texts the same
  // from run to run.
  std::sort(out.begin(), out.end());
  return out;
}

// generic_string uses forward slashes on every platform, so messages read alike everywhere.
std::string library_name(const fs::path& path) { return fs::relative(path, library_dir()).generic_string(); }

// "dir/file.tarno:line:column: level: message", one line per diagnostic.
std::string library_diagnostics(const BuildDiagnostics& diags, const fs::path& path) {
  // An empty result means no diagnostic of any level. Since the tests compare with "", a warning
  // or a note fails them just as an error does.
  std::string out;
  for (const auto& d : diags) {
    std::string_view level = d.level == DiagnosticLevel::Error     ? "error"
                             : d.level == DiagnosticLevel::Warning ? "warning"
                             : d.level == DiagnosticLevel::Note    ? "note"
                                                                   : "info";
    // Stays 0:0 for a diagnostic without a source file or a valid span, so that one is still
    // listed instead of being dropped.
    std::size_t line = 0, column = 0;
    if (d.location.source_file && d.location.span.is_valid())
      std::tie(line, column) = d.location.source_file->line_column(d.location.span.offset, ColumnUnit::Utf8);
    out += fmt::format("{}:{}:{}: {}: {}\n", library_name(path), line, column, level, d.message);
  }
  return out;
}

// Without a string literal the result is empty, and import_names and export_names then leave the
// statement alone without adding a line to problems themselves.
std::optional<std::string> string_literal(const SyntaxNode& node) {
  auto text = node.child_text(SyntaxKind::StringLiteral);
  if (!text) return std::nullopt;
  return unescape_string(*text);
}

// Declared, imported and exported names all pass through normalize_identifier here, so they can be
// compared directly as map keys. A missing child gives an empty name.
std::string identifier(const SyntaxNode& node, SyntaxKind kind) {
  auto child = node.child_node(kind);
  if (!child) return "";
  return normalize_identifier(child->child_text(SyntaxKind::Identifier).value_or(""));
}

// What a document exports under one name: a component or a builtin element
// (the qt style re-exports native globals), or a type.
using Export = std::variant<ElementType, Type>;

// tr holds what can be named inside the document, imports included, while exports holds only what
// other documents may take, under the name it was exported as. A component declared without export
// is therefore found in tr and components but not in exports.
struct LoadedDocument {
  fs::path path;
  std::optional<SyntaxNode> root;
  TypeRegisterRc tr;
  std::map<std::string, Export> exports;
  std::vector<ComponentRc> components;
};

// A stand-in for the type loader, enough to give every document of one style
// the components and types it imports.
class StyleLoader {
 public:
  // One loader serves one style only. A document in common that imports an entry file gets the one
  // of this style, so the documents cached here would be wrong for another style.
  explicit StyleLoader(std::string style) : style_(std::move(style)) {}

  // What went wrong anywhere in the loads so far, one problem a line.
  std::string problems;

  // Works depth first: build comes back here for each import before its own document is cached.
  // The result is null, with a line added to problems, for a cycle or a missing file. Otherwise
  // documents_ owns the document, and the pointer stays valid as long as the loader, since nothing
  // is erased from that map.
  const LoadedDocument* load(const fs::path& path) {
    // Brings different spellings of a path to one key, for example fluent/../common/menus.tarno
    // and common/menus.tarno. Without this the same file could be built twice, giving two distinct
    // sets of components.
    const fs::path key = path.lexically_normal();
    if (auto found = documents_.find(key); found != documents_.end()) return found->second.get();
    // insert fails when the path is still being built further up the call chain. If A imports B
    // and B imports A, the inner request for A ends here and B goes on without those names. The
    // entry belongs to the outer call, so it must not be erased on this path. Two documents
    // importing the same finished file are no cycle, as the lookup above answers the second one.
    if (!loading_.insert(key).second) {
      problems += fmt::format("{}: recursive import\n", library_name(key));
      return nullptr;
    }
    if (!fs::is_regular_file(key)) {
      problems += fmt::format("{}: no such file\n", library_name(key));
      // Taken out again so that another import of the same missing file is reported as missing
      // too, not as a recursive import.
      loading_.erase(key);
      return nullptr;
    }
    auto document = build(key, read_file(key));
    loading_.erase(key);
    return documents_.emplace(key, std::move(document)).first->second.get();
  }

  // A document that is not in the library, as an application writes it.
  std::unique_ptr<LoadedDocument> load_text(const fs::path& path, std::string text) {
    // The caller owns the result. It is not put into documents_, so loaded() does not know it and
    // no other document can import it, but whatever it imports is cached as usual.
    return build(path, std::move(text));
  }

  // True once the document has been built, even if that produced diagnostics; those have to be
  // checked through problems. The path is normalized as in load, or directory entries might miss
  // their key.
  bool loaded(const fs::path& path) const { return documents_.count(path.lexically_normal()) != 0; }

 private:
  fs::path resolve(const fs::path& importer, const std::string& name) const {
    // Only the bare names match. Under fluent, style-base.tarno imported from a file in common
    // gives fluent/style-base.tarno, while ../common/layout.tarno imported from
    // fluent/button.tarno does not match and becomes fluent/../common/layout.tarno, which load
    // then normalizes.
    if (name == "std-widgets.tarno" || name == "std-widgets-impl.tarno" || name == "style-base.tarno")
      return library_dir() / style_ / name;
    if (name == "std-widget-interfaces.tarno") return library_dir() / "common" / name;
    return importer.parent_path() / name;
  }

  void add(LoadedDocument& doc, const std::string& name, const Export& value) {
    // Elements and types go into the register by different calls, so the variant has to be taken
    // apart here. An element added under a name already present replaces the earlier entry.
    if (const auto* element = std::get_if<ElementType>(&value))
      doc.tr->elements.insert_or_assign(name, *element);
    else
      doc.tr->insert_type_with_name(std::get<Type>(value), name);
  }

  std::optional<Export> local(const LoadedDocument& doc, const std::string& name) const {
    // Elements are tried before types, so an element wins if both have the name. The register
    // answers for imported names as well as for the document's own, which lets a document export
    // again what it has imported. An unknown type name shows as the Invalid type, not as an empty
    // result.
    if (auto element = doc.tr->lookup_element(name)) return Export{*element};
    if (auto type = doc.tr->lookup(name); !type.is(TypeKind::Invalid)) return Export{type};
    return std::nullopt;
  }

  void import_names(LoadedDocument& doc, const SyntaxNode& import) {
    auto file = string_literal(import);
    if (!file) return;
    // The file is loaded before the list of names is looked at, so an import without names still
    // builds it and collects its problems.
    const LoadedDocument* imported = load(resolve(doc.path, *file));
    if (!imported) return;
    auto list = import.child_node(SyntaxKind::ImportIdentifierList);
    if (!list) return;
    for (const auto& item : list->children()) {
      if (item.kind() != SyntaxKind::ImportIdentifier) continue;
      // The external name is looked up in the other document's exports, the internal one is what
      // this document will use. Importing Button under the name Base looks for Button and
      // registers Base; without an internal name both are the same.
      std::string external = identifier(item, SyntaxKind::ExternalName);
      std::string internal =
          item.child_node(SyntaxKind::InternalName) ? identifier(item, SyntaxKind::InternalName) : external;
      // Only exports is consulted, not the other document's register, so a name that exists there
      // but is not exported is reported. The loop then goes on, and one wrong name does not hide
      // the next.
      auto found = imported->exports.find(external);
      if (found == imported->exports.end()) {
        problems += fmt::format("{}: '{}' is not exported by {}\n", library_name(doc.path), external, *file);
        continue;
      }
      add(doc, internal, found->second);
    }
  }

  // What the import passes check of every implement statement.
  static void check_implementations(const ElementRc& root, BuildDiagnostics& diag) {
    for (const auto& entry : root->implemented_interfaces) {
      // An interface implemented without a child is checked on the root itself. With a child, the
      // element of that id below the root is checked instead, and an id that finds no element is
      // passed over.
      ElementRc target = root;
      // A conforming child's members are forwarded to the root; checking the
      // child is what reports one that does not conform.
      if (entry.child) target = find_element_by_id(root, entry.child->id);
      if (!target) continue;
      validate_interface_implementation(*target, entry.interface_root, entry.interface_name,
                                        entry.node.to_source_location(), entry.child, diag);
    }
  }

  void build_component(LoadedDocument& doc, const SyntaxNode& node, BuildDiagnostics& diag, bool exported) {
    // Created before its tree because from_node is given the component's insertion points and
    // slots through the context. The component is registered only after the tree is built and
    // checked, so its name becomes available to the declarations that follow it, not to its own
    // body.
    auto component = std::make_shared<Component>();
    component->id = identifier(node, SyntaxKind::DeclaredIdentifier);
    component->node = node;
    const ElementTreeContext context{component->child_insertion_points, component->declared_slots, false, diag,
                                     *doc.tr};
    component->root_element = i_tarno_compiler::from_node(*node.child_node(SyntaxKind::Element), "root",
                                                          testing::root_parent_type(node), context);
    component->root_element->enclosing_component = component;
    check_implementations(component->root_element, diag);
    doc.tr->add_with_name(component->id, component);
    doc.components.push_back(component);
    if (exported) doc.exports.insert_or_assign(component->id, ElementType::component(component));
  }

  void build_struct(LoadedDocument& doc, const SyntaxNode& node, BuildDiagnostics& diag, bool exported) {
    const std::string name = identifier(node, SyntaxKind::DeclaredIdentifier);
    // The record is copied before it gets its name, which leaves the type returned by
    // type_from_node as it was. Registration comes last, so structs and components further down
    // can use the new name.
    auto record = std::make_shared<Struct>(type_from_node(node, diag, *doc.tr).struct_record());
    record->name.value = StructName::User{name, {}, {}, {}};
    const auto type = Type::structure(std::move(record));
    doc.tr->insert_type_with_name(type, name);
    if (exported) doc.exports.insert_or_assign(name, type);
  }

  void export_names(LoadedDocument& doc, const SyntaxNode& list) {
    // Without a module the names come from this document; with one they come from the loaded file.
    // Names passed on from a module go into exports only, not into tr, so this document cannot use
    // them itself without importing them.
    const LoadedDocument* from = &doc;
    if (auto module = list.child_node(SyntaxKind::ExportModule)) {
      auto file = string_literal(*module);
      from = file ? load(resolve(doc.path, *file)) : nullptr;
      if (!from) return;
    }
    for (const auto& specifier : list.children()) {
      if (specifier.kind() != SyntaxKind::ExportSpecifier) continue;
      std::string name = identifier(specifier, SyntaxKind::ExportIdentifier);
      std::string as =
          specifier.child_node(SyntaxKind::ExportName) ? identifier(specifier, SyntaxKind::ExportName) : name;
      std::optional<Export> value;
      // For its own names the document may use anything its register knows, imports and unexported
      // declarations included. Another document offers only its exports.
      if (from == &doc) {
        value = local(doc, name);
      } else if (auto found = from->exports.find(name); found != from->exports.end()) {
        value = found->second;
      }
      if (!value) {
        problems += fmt::format("{}: cannot export '{}'\n", library_name(doc.path), name);
        continue;
      }
      doc.exports.insert_or_assign(as, *value);
    }
  }

  // Takes the top-level nodes in source order, so a name has to be imported or declared above the
  // place that uses it. It returns a document even when there were diagnostics; these end up in
  // problems.
  std::unique_ptr<LoadedDocument> build(const fs::path& path, std::string text) {
    auto doc = std::make_unique<LoadedDocument>();
    doc->path = path;
    BuildDiagnostics diag;
    doc->root = i_tarno_compiler::parse(std::move(text), SourcePath::file(path), diag);
    // Each document gets a register of its own below the root register, so what it imports or
    // declares does not become visible in other documents.
    doc->tr = TypeRegister::child_of(root_register(kAllFeatures));
    // The library may use the internal elements and types.
    doc->tr->expose_internal_types = true;
    // Lists of names wait until all declarations are handled, since they may stand above the
    // components they export. They could not be resolved earlier, as local finds only what is
    // already registered.
    std::vector<SyntaxNode> export_lists;
    for (const auto& node : doc->root->children()) {
      switch (node.kind()) {
        case SyntaxKind::ImportSpecifier: import_names(*doc, node); break;
        case SyntaxKind::Component: build_component(*doc, node, diag, false); break;
        case SyntaxKind::StructDeclaration: build_struct(*doc, node, diag, false); break;
        case SyntaxKind::ExportsList:
          // An export can wrap the declaration itself, which is then built and exported in one
          // step; anything else is a list of names.
          if (auto component = node.child_node(SyntaxKind::Component))
            build_component(*doc, *component, diag, true);
          else if (auto record = node.child_node(SyntaxKind::StructDeclaration))
            build_struct(*doc, *record, diag, true);
          else
            export_lists.push_back(node);
          break;
        default: break;
      }
    }
    for (const auto& list : export_lists) export_names(*doc, list);
    // Added after the imports have run, so the problems of an imported file stand before those of
    // the file importing it.
    problems += library_diagnostics(diag, path);
    return doc;
  }

  std::string style_;
  // Finished documents live here and paths under construction in loading_. A path is never in
  // both, because load drops it from the second before adding it to the first.
  std::map<fs::path, std::unique_ptr<LoadedDocument>> documents_;
  std::set<fs::path> loading_;
};

TEST(WidgetLibrary, EveryFileParsesCleanly) {
  const auto files = files_with_extension(".tarno");
  // With a wrong directory the loop below would have nothing to do and the test would pass without
  // parsing anything.
  ASSERT_FALSE(files.empty()) << library_dir();
  std::string problems;
  for (const auto& path : files) {
    BuildDiagnostics diag;
    i_tarno_compiler::parse(read_file(path), SourcePath::file(path), diag);
    problems += library_diagnostics(diag, path);
  }
  EXPECT_EQ(problems, "");
}

TEST(WidgetLibrary, EveryStyleExportsTheSameNames) {
  // Compared as a whole set, so an extra export fails the test just as a missing one does. A
  // widget added to the library has to be added here and in the entry file of every style.
  const std::set<std::string> expected = {
      "AboutTarno",      "StandardButton", "StyleMetrics",     "ScrollView",        "Button",
      "Palette",         "CheckBox",       "ComboBox",         "GroupBox",          "LineEdit",
      "RadioGroup",      "ListView",       "StandardListView", "ProgressIndicator", "Slider",
      "SpinBox",         "Spinner",        "TabWidget",        "VerticalBox",       "HorizontalBox",
      "GridBox",         "Switch",         "TextEdit",         "TimePickerPopup",   "Time",
      "DatePickerPopup", "Date",           "StandardTableView"};
  for (const auto& style : kStyles) {
    SCOPED_TRACE(style);
    StyleLoader loader(style);
    const auto* doc = loader.load(library_dir() / style / "std-widgets.tarno");
    ASSERT_NE(doc, nullptr) << loader.problems;
    std::set<std::string> names;
    for (const auto& [name, value] : doc->exports) names.insert(name);
    EXPECT_EQ(names, expected);
  }
}

TEST(WidgetLibrary, ImplementationEntryHasWhatTheCompilerLoads) {
  // A lower limit, unlike the exact set of the public entry: further exports are allowed.
  const char* required[] = {"StyleMetrics",
                            "Palette",
                            "MenuBarImpl",
                            "PopupMenuImpl",
                            "ToolTipImpl",
                            "TabWidgetImpl",
                            "TabImpl",
                            "TabBarHorizontalImpl",
                            "TabBarVerticalImpl",
                            "RadioGroupImpl",
                            "RadioButtonImpl",
                            "Button",
                            "ScrollView",
                            "ListItem",
                            "LineEdit",
                            "MenuBarItem",
                            "MenuBar",
                            "MenuFrame",
                            "MenuItem"};
  for (const auto& style : kStyles) {
    SCOPED_TRACE(style);
    StyleLoader loader(style);
    const auto* doc = loader.load(library_dir() / style / "std-widgets-impl.tarno");
    ASSERT_NE(doc, nullptr) << loader.problems;
    for (const char* name : required) EXPECT_TRUE(doc->exports.count(name)) << name;
    // The material widgets that the library's own sources take from there.
    if (style == "material") {
      EXPECT_TRUE(doc->exports.count("CheckBox"));
      EXPECT_TRUE(doc->exports.count("Switch"));
    }
  }
}

// Each style's documents, from its two entries down, build without a
// diagnostic; together they reach every source of the style and of common.
TEST(WidgetLibrary, EveryStyleBuildsItsElementTrees) {
  for (const auto& style : kStyles) {
    SCOPED_TRACE(style);
    StyleLoader loader(style);
    // Both entries go through the same loader. The second reuses what the first has cached, and
    // loaded() then answers for the two together.
    loader.load(library_dir() / style / "std-widgets.tarno");
    loader.load(library_dir() / style / "std-widgets-impl.tarno");
    EXPECT_EQ(loader.problems, "");
    // Reads the directory instead of a fixed list, so a new source that no entry reaches, directly
    // or through other imports, fails here. Icons are skipped, as they are never loaded as
    // documents.
    for (const auto& entry : fs::directory_iterator(library_dir() / style)) {
      if (entry.path().extension() != ".tarno") continue;
      EXPECT_TRUE(loader.loaded(entry.path())) << library_name(entry.path()) << " is not reached from the entries";
    }
  }
}

// The directories hold exactly the files the loader's table lists.
TEST(WidgetLibrary, DirectoriesHoldTheListedFiles) {
  const std::vector<std::string> style_sources = {
      "button",   "checkbox", "color-scheme", "combobox",          "components",  "datepicker",
      "groupbox", "lineedit", "menu",         "progressindicator", "radiogroup",  "scrollview",
      "slider",   "spinbox",  "spinner",      "std-widgets-impl",  "std-widgets", "style-base",
      "styling",  "switch",   "tableview",    "tabwidget",         "textedit",    "time-picker"};
  // Names are listed without extension; the first list gets .tarno and the second .svg.
  auto sources = [&](std::vector<std::string> names, std::vector<std::string> icons) {
    std::set<std::string> out;
    for (auto& name : names) out.insert(name + ".tarno");
    for (auto& icon : icons) out.insert(icon + ".svg");
    return out;
  };
  // qt has its own set: the 24 common names without color-scheme and components, plus
  // internal-scrollview, which makes 23 sources.
  std::vector<std::string> qt_sources;
  for (const auto& name : style_sources)
    if (name != "color-scheme" && name != "components") qt_sources.push_back(name);
  qt_sources.push_back("internal-scrollview");
  const std::map<std::string, std::set<std::string>> expected = {
      {"common", sources({"about-tarno",    "combobox-base",    "datepicker_base",  "internal-components",
                          "layout",         "lineedit-base",    "listview",         "menu-base",
                          "menus",          "radiobutton-base", "radiogroup-base",  "slider-base",
                          "spinbox-base",   "spinner-base",     "standardbutton",   "std-widget-interfaces",
                          "tabwidget-base", "textedit-base",    "time-picker-base", "tooltip-base"},
                         {"_tarno-logo-dark", "_tarno-logo-light"})},
      {"cosmic", sources(style_sources, {"_arrow_back", "_arrow_down", "_arrow_forward", "_arrow_up", "_calendar",
                                         "_check-mark", "_clock", "_edit", "_edit_clear_symbolic", "_keyboard",
                                         "_pane_down", "_view_conceal", "_view_reveal"})},
      {"cupertino",
       sources(style_sources, {"_arrow-down", "_arrow-up", "_arrow_back", "_arrow_forward", "_calendar", "_check-mark",
                               "_chevron-down", "_chevron-up", "_clear", "_clock", "_down", "_dropdown", "_edit",
                               "_keyboard", "_left", "_right", "_up", "_visibility", "_visibility_off"})},
      {"fluent",
       sources(style_sources, {"_arrow-down", "_arrow-up", "_arrow_back", "_arrow_forward", "_calendar", "_check-mark",
                               "_chevron-down", "_chevron-up", "_clock", "_dismiss", "_down", "_dropdown", "_edit",
                               "_eye_hide", "_eye_show", "_keyboard", "_left", "_right", "_up"})},
      {"interfaces", sources({"button", "checkbox", "combobox", "datepickerpopup", "groupbox", "lineedit", "listview",
                              "progressindicator", "scrollview", "slider", "spinbox", "spinner", "standardbutton",
                              "standardlistview", "standardtableview", "switch", "textedit", "timepickerpopup"},
                             {})},
      {"material",
       sources(style_sources, {"_arrow-downward", "_arrow-drop-down", "_arrow-drop-up", "_arrow-upward", "_arrow_back",
                               "_arrow_forward", "_calendar", "_check-mark", "_clear", "_clock", "_edit",
                               "_expand-more", "_keyboard", "_visibility", "_visibility_off"})},
      {"qt", sources(qt_sources, {"_arrow_back", "_arrow_forward", "_calendar", "_clock", "_dropdown", "_edit",
                                  "_keyboard", "_visibility", "_visibility_off"})},
  };
  std::map<std::string, std::set<std::string>> found;
  // Every entry at the top level is opened as a directory, so a stray file there makes the
  // iterator throw and the test fail. All names inside count, whatever their extension.
  for (const auto& dir : fs::directory_iterator(library_dir())) {
    auto& names = found[dir.path().filename().string()];
    for (const auto& file : fs::directory_iterator(dir.path())) names.insert(file.path().filename().string());
  }
  EXPECT_EQ(found, expected);
  std::size_t total = 0;
  for (const auto& [dir, names] : found) total += names.size();
  // The table adds up to 22 for common, 37 for cosmic, 43 each for cupertino and fluent, 18 for
  // interfaces, 39 for material and 32 for qt. Adding or removing a file means changing both the
  // table and this sum.
  EXPECT_EQ(total, 234u);
}

// Files that the styles share are the same bytes in every directory.
TEST(WidgetLibrary, SharedFilesAreIdentical) {
  // A directory missing from a row is simply not compared. Whoever edits one of the listed files
  // has to copy the change to the other directories of its row.
  const std::vector<std::pair<std::string, std::vector<std::string>>> shared = {
      {"color-scheme.tarno", {"cosmic", "cupertino", "fluent", "material"}},
      {"std-widgets-impl.tarno", {"cosmic", "cupertino", "fluent"}},
      {"std-widgets.tarno", {"cosmic", "fluent"}},
  };
  for (const auto& [file, dirs] : shared) {
    SCOPED_TRACE(file);
    const std::string first = read_file(library_dir() / dirs.front() / file);
    // Unreadable files read as empty and would all compare equal, so the reference copy has to
    // have content.
    EXPECT_FALSE(first.empty());
    for (const auto& dir : dirs) EXPECT_EQ(read_file(library_dir() / dir / file), first) << dir;
  }
}

// What an application writes: every exported name with its usual properties
// and callbacks. Building it finds every property, callback and child the
// widgets must take.
constexpr const char* kApplication = R"(
import { AboutTarno, StandardButton, StyleMetrics, ScrollView, Button, Palette, CheckBox, ComboBox, GroupBox,
         LineEdit, RadioGroup, ListView, StandardListView, ProgressIndicator, Slider, SpinBox, Spinner, TabWidget,
         VerticalBox, HorizontalBox, GridBox, Switch, TextEdit, TimePickerPopup, Time, DatePickerPopup, Date,
         StandardTableView } from "std-widgets.tarno";

export component App inherits Window {
    property <Date> day: { year: 2024, month: 2, day: 29 };
    property <Time> noon: { hour: 12, minute: 0, second: 0 };
    background: Palette.background;
    default-font-size: StyleMetrics.layout-padding;

    VerticalBox {
        HorizontalBox {
            Button { text: "Go"; primary: true; checkable: true; icon-size: 16px; clicked => { } }
            StandardButton { kind: ok; clicked => { } }
            CheckBox { text: "Check"; checked: true; toggled => { } }
            Switch { text: "Switch"; toggled => { } }
        }
        GridBox {
            ComboBox { model: ["a", "b"]; current-index: 1; selected(value) => { } }
            LineEdit { placeholder-text: "Name"; input-type: password; accepted(text) => { } edited(text) => { } }
            SpinBox { minimum: 1; maximum: 9; value: 3; edited(value) => { } }
            Slider { minimum: 0; maximum: 10; value: 4; orientation: vertical; changed(value) => { } released(value) => { } }
        }
        GroupBox {
            title: "Group";
            content-padding: 4px;
            RadioGroup {
                title: "Pick";
                RadioButton { text: "One"; checked: true; }
                RadioButton { text: "Two"; }
            }
        }
        ProgressIndicator { progress: 0.5; indeterminate: false; }
        Spinner { indeterminate: true; }
        TabWidget {
            Tab { title: "First"; Text { text: "1"; } }
            Tab { title: "Second"; Text { text: "2"; } }
        }
        ScrollView { vertical-scrollbar-policy: always-on; Rectangle { height: 400px; } }
        ListView { for item in 10 : Text { text: item; } }
        StandardListView { model: [{ text: "x" }]; current-item: 0; current-item-changed(index) => { } }
        StandardTableView {
            columns: [{ title: "A" }, { title: "B" }];
            rows: [[{ text: "1" }, { text: "2" }]];
            sort-ascending(column) => { }
            current-row-changed(row) => { }
        }
        TextEdit { text: "Lines"; wrap: word-wrap; read-only: false; edited(text) => { } }
        AboutTarno { }
    }

    DatePickerPopup { date: root.day; title: "When"; accepted(date) => { } canceled => { } }
    TimePickerPopup { time: root.noon; use-24-hour-format: true; accepted(time) => { } canceled => { } }
}
)";

TEST(WidgetLibrary, AnApplicationUsingEveryWidgetBuilds) {
  for (const auto& style : kStyles) {
    SCOPED_TRACE(style);
    StyleLoader loader(style);
    // No file of this name is needed on disk. The path serves to name the application in messages,
    // and its single import is a bare entry name, so the loader's style alone decides which
    // widgets it gets. The returned document is dropped, as only problems matters.
    loader.load_text(library_dir() / "app.tarno", kApplication);
    EXPECT_EQ(loader.problems, "");
  }
}

// The compiler's own loader, reading the library built into the program:
// under every style and every alias the application loads without a
// diagnostic, and the implementation entry gives each component the later
// passes ask for.
TEST(WidgetLibrary, TheTypeLoaderLoadsTheEmbeddedLibraryUnderEveryStyleAndAlias) {
  // The five styles and the light and dark aliases of all but qt, 13 in total. They are kept apart
  // from kStyles because an alias has no directory of its own, which StyleLoader would need.
  const char* styles[] = {"cosmic",        "cupertino",       "fluent",        "material",    "qt",
                          "cosmic-light",  "cosmic-dark",     "fluent-light",  "fluent-dark", "material-light",
                          "material-dark", "cupertino-light", "cupertino-dark"};
  const char* components[] = {"MenuBarImpl",        "PopupMenuImpl",  "ToolTipImpl",
                              "TabWidgetImpl",      "TabImpl",        "TabBarHorizontalImpl",
                              "TabBarVerticalImpl", "RadioGroupImpl", "RadioButtonImpl"};
  for (const char* style : styles) {
    SCOPED_TRACE(style);
    CompilerConfiguration config;
    // Has to be set before the configuration is moved into the loader.
    config.style = style;
    BuildDiagnostics setup;
    TypeLoader loader(std::move(config), passes::run_import_passes, setup);
    BuildDiagnostics diag;
    const auto app = library_dir() / "app.tarno";
    // load_file and import_component only yield their result through run. Both share diag, so the
    // comparison at the end covers the application and the implementation entry together.
    EXPECT_TRUE(loader.run(loader.load_file(SourcePath::file(app), kApplication, false, diag)));
    for (const char* name : components) {
      auto component = loader.run(loader.import_component("std-widgets-impl.tarno", name, diag));
      // Two things can be empty here, the result of the import and the component inside it, and
      // both have to be present.
      EXPECT_TRUE(component && *component) << name;
    }
    std::string problems;
    for (const auto& d : diag) {
      const auto& file = d.location.source_file;
      std::size_t line = 0, column = 0;
      if (file && d.location.span.is_valid())
        std::tie(line, column) = file->line_column(d.location.span.offset, ColumnUnit::Utf8);
      // Prints the path as the loader shows it, because library_name expects files below
      // library_dir(), which need not hold for embedded sources.
      problems += fmt::format("{}:{}:{}: {}\n", file ? file->path().display() : "", line, column, d.message);
    }
    EXPECT_EQ(problems, "");
  }
}

// Icons referenced by a source exist beside it.
TEST(WidgetLibrary, EveryReferencedIconExists) {
  std::string missing;
  for (const auto& path : files_with_extension(".tarno")) {
    const std::string text = read_file(path);
    const std::string marker = "@image-url(\"";
    // A plain text search, so references in comments count too. For @image-url("_edit.svg") in a
    // fluent source, start lies just behind the opening quote, the name runs up to the closing
    // one, and fluent/_edit.svg must exist. Searching on from at + 1 finds further references in
    // the same file.
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
      const auto start = at + marker.size();
      const std::string name = text.substr(start, text.find('"', start) - start);
      if (!fs::is_regular_file(path.parent_path() / name)) missing += library_name(path) + ": " + name + "\n";
    }
  }
  EXPECT_EQ(missing, "");
}

}  // namespace
}  // namespace i_tarno_compiler
