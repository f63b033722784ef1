// Components and the document model: the component that owns an element
// tree, with its popups, timers and menus, and the document of one source
// file with its exports, imports and resources.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/function_ref.h"
#include "compiler/object_tree/element.h"
#include "compiler/object_tree/embedded_resources.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/parser/parser.h"
#include "compiler/types/langtype.h"

namespace i_tarno_compiler {

// One exported name, normalised, with the node that names it: the
// `ExportName` of "as", the `ExportIdentifier`, a declaration's
// `DeclaredIdentifier`, or the document node for an implicit export.
struct ExportedName {
  std::string name;
  SyntaxNode name_ident;

  // The name as written in the source (not normalised).
  std::string original_name() const;
  // The internal name of an `ExportSpecifier` and the name it exports.
  static std::pair<std::string, ExportedName> from_export_specifier(const SyntaxNode& specifier);
};

// An element taken out of its tree by an optimisation whose properties may
// still be referenced.
struct OptimizedElement {
  ElementRc element;
  ElementWeak former_parent;
};

struct PopupWindow {
  ComponentRc component;
  NamedReference x;
  NamedReference y;
  EnumerationValue close_policy;
  ElementRc parent_element;
  bool is_tooltip = false;
  std::optional<NamedReference> is_open;
};

struct Timer {
  NamedReference interval;
  NamedReference triggered;
  NamedReference running;
  ElementWeak element;
};

struct Component {
  std::string id;
  ElementRc root_element;
  // Set when an element instantiates it or an implement statement names it.
  bool used = false;
  std::vector<DeclaredSlot> declared_slots;
  // Slot name to insertion point; "@children" is the default slot.
  NameMap<ChildrenInsertionPoint> child_insertion_points;
  std::optional<SyntaxNode> node;
  InitCode init_code;
  // The element that owns a component made for a repeated element or a popup.
  ElementWeak parent_element_link;
  std::vector<OptimizedElement> optimized_elements;
  LayoutConstraints root_constraints;
  std::vector<PopupWindow> popup_windows;
  std::vector<Timer> timers;
  std::vector<ComponentRc> menu_item_tree;
  bool inherits_popup_window = false;
  std::vector<ExportedName> exported_global_names;
  std::vector<std::pair<std::string, Type>> private_properties;
  bool from_library = false;

  // The component of a `Component` node, registered nowhere yet: its root
  // element tree with slots, every element's `enclosing_component` set.
  static ComponentRc from_node(const SyntaxNode& node, BuildDiagnostics& diag, const TypeRegister& tr);

  // The root element's base type is a global, or a builtin global element.
  bool is_global() const;
  ElementRc parent_element() const { return parent_element_link.lock(); }
  // Repeated elements of the tree, those of instantiated components included.
  std::uint32_t repeater_count() const;
  bool inherits_system_tray_icon() const;
  // Whether a state of any element changes the root's property `name`.
  bool state_changes_root_property(std::string_view name) const;
};

// Names invented by the compiler: a prefix and a running counter. One
// instance per type loader, so names stay unique across its documents.
class SymbolCounters {
 public:
  static std::shared_ptr<SymbolCounters> shared() { return std::make_shared<SymbolCounters>(); }
  std::string generate_name(std::string_view prefix);

  // The fields that conversions of the document being resolved made (defaults filled in,
  // fields rebuilt), which they share a budget of; set to none as each document's
  // resolving begins.
  std::size_t converted_fields = 0;

 private:
  std::uint64_t next_ = 0;
};
using SymbolCountersRc = std::shared_ptr<SymbolCounters>;

using ComponentOrType = std::variant<ComponentRc, Type>;

// A document's export table: sorted by exported name, each name once.
struct Exports {
  std::vector<std::pair<ExportedName, ComponentOrType>> entries;

  // The table of a document: export specifiers, then exported declarations,
  // sorted and without duplicates, plus the deprecated implicit export of the
  // last component.
  static Exports from_node(const SyntaxNode& document, const std::vector<ComponentRc>& components,
                           const TypeRegister& tr, BuildDiagnostics& diag);
  // Inserts re-exported entries; a name exported locally wins, with a warning.
  void add_reexports(std::vector<std::pair<ExportedName, ComponentOrType>> reexports, BuildDiagnostics& diag);

  const ComponentOrType* find(std::string_view name) const;
  // (declared type name, exported name) for structs and enums exported under
  // another name.
  std::vector<std::pair<std::string, std::string>> named_type_aliases() const;
};

struct LibraryInfo {
  std::string name;
  std::string package;
  std::vector<ExportedName> exports;
};

enum class ImportKind { IdentifierList, FileImport, ReexportList };

// One dependency of a document being loaded.
struct ImportedTypes {
  ImportKind kind = ImportKind::FileImport;
  // The `ImportIdentifierList` or `ExportsList` node; absent for a file import.
  std::optional<SyntaxNode> node;
  // The string token's text without its quotes (escapes not interpreted).
  std::string file;
  std::optional<LibraryInfo> library;
  std::optional<SourcePath> resolved_path;
  SyntaxToken uri_token;
};

// What the passes that collect used types record on a document.
struct UsedSubTypes {
  std::vector<ComponentRc> globals;
  std::vector<Type> structs_and_enums;
  std::vector<ComponentRc> sub_components;
  std::vector<std::pair<std::string, LibraryInfo>> library_types_imports;
  std::vector<std::pair<std::string, LibraryInfo>> library_global_imports;
  // The numbered names given to declared types that shared a name.
  std::set<std::string> generated_type_names;
  // (declared name, exported name) of types exported only under another name.
  std::vector<std::pair<std::string, std::string>> exported_type_aliases;
};

// One source file as the compiler's object model.
struct Document {
  std::optional<SyntaxNode> node;
  std::vector<ComponentRc> components;
  // Struct and enumeration types declared in the file, in source order.
  std::vector<Type> types;
  // Child of the register of imported names.
  std::shared_ptr<TypeRegister> local_register;
  std::vector<std::pair<SourcePath, SyntaxToken>> font_imports;
  Exports exports;
  std::vector<ImportedTypes> imports;
  std::map<std::string, LibraryInfo> library_exports;
  std::set<SourcePath> dependency_paths;
  // The image files the document's expressions name, filled by the import
  // passes so that editors can watch them.
  std::set<SourcePath> referenced_image_paths;
  // Filled by the embedding at the end of the full pipeline; an image
  // reference or a font registration names a resource by its position.
  std::vector<i_tarno_compiler::EmbeddedResources> embedded_resources;
  UsedSubTypes used_types;
  ComponentRc extra_component;
  // The style's popup-menu implementation, once menu lowering attached it.
  ComponentRc popup_menu_impl;

  // Builds the document of a parsed file whose imports are resolved into
  // `parent` and whose re-exports are collected. `skip_font_check` accepts
  // font imports without looking for the files.
  static Document from_node(const SyntaxNode& node, std::vector<ImportedTypes> imports, Exports reexports,
                            BuildDiagnostics& diag, const std::shared_ptr<TypeRegister>& parent, bool skip_font_check,
                            const std::shared_ptr<SymbolCounters>& counters);

  // The names under which `component` is exported; its own id first.
  std::vector<std::string> export_names(const ComponentRc& component) const;
  // The exported non-global component named last in the source.
  ComponentRc last_exported_component() const;
  // Exported components that are neither globals nor interfaces, each once.
  std::vector<ComponentRc> exported_roots() const;
  // The used sub-components, the exported roots, the used globals, then the
  // popup-menu implementation, as the lists stand when the call starts.
  void visit_all_used_components(i_tarno_common::FunctionRef<void(const ComponentRc&)> visitor) const;
};

// Whether the node is present and a `Component` node.
bool is_component_root(const std::optional<SyntaxNode>& node);

// The first element in pre-order (root first) whose id is `id`; repeated and
// conditional children are not entered.
ElementRc find_element_by_id(const ElementRc& root, std::string_view id);

struct QualifiedTypeName {
  std::vector<std::string> members;

  // The name parts of a `QualifiedName` node.
  static QualifiedTypeName from_node(const SyntaxNode& node);
  // The parts joined with ".".
  std::string to_string() const;
  // `from_node(node).to_string()`, without the list of parts.
  static std::string text_of(const SyntaxNode& node);
};

// The type a `Type` node names; reports unknown or unusable names and then
// gives `Invalid`.
Type type_from_node(const SyntaxNode& node, BuildDiagnostics& diag, const TypeRegister& tr);

}  // namespace i_tarno_compiler
