// A parsed file becomes a document: its components in source order, its
// struct and enum types, its export table with the re-exports merged, its font
// imports, and every construction diagnostic.
#include <algorithm>
#include <map>
#include <numeric>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/loader/experimental_features.h"
#include "compiler/loader/fileaccess.h"
#include "compiler/object_tree/child_nodes.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/from_node.h"
#include "compiler/object_tree/type_declarations.h"
#include "compiler/syntax/names.h"
#include "compiler/syntax/parser/syntax_nodes.h"
#include "compiler/types/native_class.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler {

namespace {

// A diagnostic without a node is still recorded as a warning, only with an empty location.
void push_warning_at(BuildDiagnostics& diag, std::string message, const std::optional<SyntaxNode>& node) {
  if (node)
    diag.push_warning(std::move(message), *node);
  else
    diag.push_diagnostic({std::move(message), {}, DiagnosticLevel::Warning});
}

// Pre-order over the whole tree, with an explicit stack: element nesting is
// as deep as the source.
template <class Visit>
void visit_tree(const ElementRc& root, Visit visit) {
  std::vector<ElementRc> stack{root};
  while (!stack.empty()) {
    // Taking the pointer off the stack first keeps the element alive during the visit, even if the
    // visitor detaches it from its parent.
    ElementRc element = std::move(stack.back());
    stack.pop_back();
    visit(element);
    // Pushed last to first, so the first child is popped next: a root with children a and b, where
    // a holds c, is visited as root, a, c, b. The children are read after the visit, so changes
    // the visitor makes to them are followed.
    for (auto child = element->children.rbegin(); child != element->children.rend(); ++child) stack.push_back(*child);
  }
}

bool holds_component(const ComponentOrType& item, const ComponentRc& component) {
  auto* held = std::get_if<ComponentRc>(&item);
  // Compares pointers, not ids, so two components of the same name in one file stay distinct.
  return held && *held == component;
}

bool is_interface(const ComponentRc& component) {
  return component->root_element && component->root_element->base_type.is(ElementTypeKind::Interface);
}

// The slot checks of a component root whose slots are declared explicitly.
void check_slots(const ComponentRc& component, BuildDiagnostics& diag) {
  // Holds the accepted names for the two comparisons below: used but not declared, and declared
  // but not used. Being sorted by name, it reports unused slots in name order, not in source
  // order.
  std::map<std::string, SyntaxNode> declared;
  for (const DeclaredSlot& slot : component->declared_slots) {
    if (slot.name == "children") {
      diag.push_error(fmt::format("The name '{}' is reserved for the default slot. Use @children instead", slot.name),
                      slot.name_node);
      continue;
    }
    // A repeated name replaces the stored node, so an unused slot declared twice is reported as
    // unused once, at its last declaration. Every repeat gets its own duplicate error.
    auto [it, inserted] = declared.insert_or_assign(slot.name, slot.name_node);
    if (!inserted) diag.push_error(fmt::format("Duplicate slot declaration '{}'", slot.name), slot.name_node);
  }
  for (const auto& [name, point] : component->child_insertion_points) {
    // The default slot needs no declaration.
    if (name == "@children" || declared.contains(name)) continue;
    std::string message = fmt::format("The slot '{}' is used but not declared", name);
    if (point.node)
      diag.push_error(std::move(message), std::visit([](const auto& n) { return n.node; }, point.node->value));
    else
      diag.push_diagnostic({std::move(message), {}, DiagnosticLevel::Error});
  }
  // A slot that is passed on to a slot of a base element cannot carry default content of its own.
  // Slots that have no insertion point, or whose insertion point is a real placeholder, pass this
  // check.
  for (const DeclaredSlot& slot : component->declared_slots) {
    if (!slot.default_content) continue;
    auto point = component->child_insertion_points.find(slot.name);
    if (point == component->child_insertion_points.end() || !point->second.node ||
        !std::holds_alternative<ChildInsertionPointNode::SlotForwarding>(point->second.node->value))
      continue;
    // The insertion point only tells that the slot is forwarded; the target's name for the message
    // is found in the forwardings of the element that holds the point. One error per declaration
    // is enough, hence the break.
    for (const SlotForwarding& forwarding : point->second.parent->slot_forwardings) {
      if (forwarding.forwarded_slot != slot.name) continue;
      diag.push_error(fmt::format("Remove the default content of the forwarded slot '{}'; set it on the target slot "
                                  "'{}' instead",
                                  slot.name, forwarding.base_slot),
                      *slot.default_content);
      break;
    }
  }
  for (const auto& [name, node] : declared) {
    // Clang before 16 cannot capture a structured binding.
    const auto& slot_name = name;
    // A placeholder that was rejected leaves its slot without a use. Skipping such a slot avoids a
    // second error that follows from the first.
    bool rejected =
        std::any_of(component->declared_slots.begin(), component->declared_slots.end(),
                    [&](const DeclaredSlot& slot) { return slot.name == slot_name && slot.has_rejected_placeholder; });
    if (rejected || component->child_insertion_points.contains(name)) continue;
    diag.push_error(fmt::format("The slot '{}' is declared but not used", name), node);
  }
}

// Needs a finished root element, because the decision depends on its base type. Globals,
// interfaces and builtin globals are exempt.
bool checks_slots(const Component& component, const TypeRegister& tr) {
  if (!tr.feature_enabled(ExperimentalFeature::NamedSlots)) return false;
  const ElementType& base = component.root_element->base_type;
  if (base.is(ElementTypeKind::Global) || base.is(ElementTypeKind::Interface)) return false;
  return !(base.is(ElementTypeKind::Builtin) && base.as_builtin() && base.as_builtin()->is_global);
}

// The entry that an exported name stands for, or nothing after reporting why.
std::optional<ComponentOrType> resolve_export(const std::string& name, const SyntaxNode& at, const TypeRegister& tr,
                                              BuildDiagnostics& diag) {
  // Components are tried first, so a name that stands for both a component and a struct or
  // enumeration exports the component.
  auto element = tr.lookup_element(name);
  if (element && element->is(ElementTypeKind::Component)) return ComponentOrType{element->as_component()};
  // The lookup also finds types whose feature is switched off. A component factory is then turned
  // into the invalid type, so the error below says the name was not found instead of revealing
  // that it exists.
  Type type = tr.lookup_including_disabled(name);
  if (type.is(TypeKind::ComponentFactory) && !tr.feature_enabled(ExperimentalFeature::ComponentContainer))
    type = Type::invalid();
  if (type.is(TypeKind::Struct) || type.is(TypeKind::Enumeration)) return ComponentOrType{type};
  // A name that stands for something else, such as an element that is not a component, gets a
  // different message from one that stands for nothing.
  if (element || !type.is(TypeKind::Invalid))
    diag.push_error(fmt::format("Cannot export '{}' because it is not a component", name), at);
  else
    diag.push_error(fmt::format("'{}' not found", name), at);
  return std::nullopt;
}

bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

void collect_font_imports(Document& document, BuildDiagnostics& diag, bool skip_font_check) {
  for (const ImportedTypes& import : document.imports) {
    // Imports with a list of names and re-exports bring in types and are no concern of this
    // function.
    if (import.kind != ImportKind::FileImport) continue;
    const std::string& file = import.file;
    if (ends_with(file, ".ttf") || ends_with(file, ".ttc") || ends_with(file, ".otf")) {
      // A font without a resolved path breaks the contract with the caller and is no mistake in
      // the source, so it is an internal error and not a diagnostic.
      if (!import.resolved_path) i_tarno_common::internal_error("the TypeLoader resolves font imports");
      const SourcePath& path = *import.resolved_path;
      // URLs are not looked up as files. When the check is skipped, the import is recorded whether
      // or not the file exists.
      if (!path.as_url() && !skip_font_check && !find_file(path)) {
        diag.push_error(fmt::format("File {} not found", import.uri_token.text()), import.uri_token);
        continue;
      }
      document.font_imports.emplace_back(path, import.uri_token);
    } else if (ends_with(file, ".tarno")) {
      diag.push_error("Import names are missing. Please specify which types you would like to import",
                      import.uri_token.parent());
    } else {
      diag.push_error(fmt::format("Unsupported foreign import \"{}\"", file), import.uri_token);
    }
  }
}

}  // namespace

std::string ExportedName::original_name() const {
  // The text comes from the node because the stored name is normalised. A node without an
  // identifier of its own falls back to the stored name.
  if (auto text = name_ident.child_text(SyntaxKind::Identifier)) return std::string(*text);
  return name;
}

std::pair<std::string, ExportedName> ExportedName::from_export_specifier(const SyntaxNode& specifier) {
  SyntaxNode identifier = required_child_node(specifier, SyntaxKind::ExportIdentifier);
  std::string internal = normalized_identifier_of(identifier);
  // Writing "A as B" gives the internal name A and the exported name B. When the part after "as"
  // holds no identifier, the entry is exported under its internal name, as if "as" were not there.
  if (auto exported = specifier.child_node(SyntaxKind::ExportName)) {
    if (exported->child_text(SyntaxKind::Identifier))
      return {internal, ExportedName{normalized_identifier_of(*exported), *exported}};
  }
  return {internal, ExportedName{internal, identifier}};
}

ComponentRc Component::from_node(const SyntaxNode& node, BuildDiagnostics& diag, const TypeRegister& tr) {
  bool is_legacy_syntax = node.child_token(SyntaxKind::ColonEqual).has_value();
  std::string id = normalized_identifier_of(required_child_node(node, SyntaxKind::DeclaredIdentifier));
  SyntaxNode element_node = required_child_node(node, SyntaxKind::Element);
  ElementType parent_type = ElementType::error();
  // Reads an identifier directly below the component node, which is where the keyword stands; the
  // component's own name lies inside its DeclaredIdentifier.
  std::optional<std::string_view> keyword = node.child_text(SyntaxKind::Identifier);
  if (keyword == "global") {
    parent_type = ElementType::global();
  } else if (keyword == "interface") {
    // With the feature off, the error is reported and the parent type stays the error type, but
    // the component is still built so that its body is checked too.
    if (tr.feature_enabled(ExperimentalFeature::Interfaces))
      parent_type = ElementType::interface(nullptr);
    else
      diag.push_error(disabled_message("interface", ExperimentalFeature::Interfaces), node);
  }

  // The component must exist before its tree: the context hands the tree builder the component's
  // own slot tables, which check_slots reads once the tree is complete.
  auto component = std::make_shared<Component>();
  component->id = std::move(id);
  component->node = node;
  ElementTreeContext context{component->child_insertion_points, component->declared_slots, is_legacy_syntax, diag, tr};
  component->root_element = i_tarno_compiler::from_node(element_node, "root", parent_type, context);
  if (checks_slots(*component, tr)) check_slots(component, diag);

  // Looks at the builtin type behind the root, and only at bindings on the root element itself.
  // The bindings are kept; this only warns.
  if (auto builtin = component->root_element->builtin_type();
      builtin && (builtin->name == "Window" || builtin->name == "Dialog")) {
    for (std::string_view property : {"x", "y"}) {
      const BindingExpression* binding = component->root_element->binding(property);
      if (!binding) continue;
      std::string message =
          fmt::format("Setting '{}' on a Window is deprecated, it doesn't affect the position of the window", property);
      diag.push_diagnostic({std::move(message), binding->span.value_or(SourceLocation{}), DiagnosticLevel::Warning});
    }
  }

  // Done once the tree is complete, so elements at every depth get their owner. The debug id is
  // changed in place, "button" in component App becoming "App::button", so a second run over the
  // same tree would add the prefix twice.
  visit_tree(component->root_element, [&](const ElementRc& element) {
    element->enclosing_component = component;
    if (!element->debug.empty() && element->debug.front().element_id)
      element->debug.front().element_id = component->id + "::" + *element->debug.front().element_id;
  });
  return component;
}

std::uint32_t Component::repeater_count() const {
  std::uint32_t count = 0;
  // Component bases form no cycle once loaded (the loader refuses recursive
  // imports), so following them terminates.
  std::vector<ElementRc> stack{root_element};
  while (!stack.empty()) {
    ElementRc element = std::move(stack.back());
    stack.pop_back();
    // A repeated element counts as one and its component is not entered, but its children still
    // are. A tree with one repeated element and two instances of a component that has two
    // repeaters gives 1 + 2 + 2 = 5.
    if (element->repeated) {
      ++count;
    } else if (element->base_type.is(ElementTypeKind::Component) && element->base_type.as_component()) {
      count += element->base_type.as_component()->repeater_count();
    }
    // Children are pushed in source order and so popped in reverse, which does not matter for a
    // sum.
    for (const auto& child : element->children) stack.push_back(child);
  }
  return count;
}

bool Component::inherits_system_tray_icon() const {
  auto builtin = root_element->builtin_type();
  return builtin && builtin->name == "SystemTrayIcon";
}

bool Component::state_changes_root_property(std::string_view name) const {
  bool found = false;
  // The name alone is not enough, since other elements may have a property of the same name; the
  // reference must also point at this component's root. The walk does not stop at the first match.
  visit_tree(root_element, [&](const ElementRc& element) {
    for (const auto& state : element->states) {
      for (const auto& change : state.property_changes) {
        if (change.property.name() == name && change.property.element() == root_element) found = true;
      }
    }
  });
  return found;
}

Exports Exports::from_node(const SyntaxNode& document, const std::vector<ComponentRc>& components,
                           const TypeRegister& tr, BuildDiagnostics& diag) {
  Exports exports;
  auto& entries = exports.entries;
  for (const SyntaxNode& list : document.children()) {
    // Lists that re-export a module are skipped here; their entries arrive through add_reexports.
    if (list.kind() != SyntaxKind::ExportsList || list.child_node(SyntaxKind::ExportModule)) continue;
    for (const SyntaxNode& specifier : list.children()) {
      if (specifier.kind() != SyntaxKind::ExportSpecifier) continue;
      auto [internal, exported] = ExportedName::from_export_specifier(specifier);
      // Errors point at the internal name, the one that failed to resolve, even when the specifier
      // exports it under another name.
      SyntaxNode at = required_child_node(specifier, SyntaxKind::ExportIdentifier);
      if (auto item = resolve_export(internal, at, tr, diag)) entries.emplace_back(std::move(exported), *item);
    }
  }
  // A second pass, so that all specifiers stand before all declarations. When both export one
  // name, the specifier's entry comes first and is the one that survives below.
  for (const SyntaxNode& list : document.children()) {
    if (list.kind() != SyntaxKind::ExportsList) continue;
    std::vector<SyntaxNode> declarations;
    if (auto component = list.child_node(SyntaxKind::Component)) declarations.push_back(*component);
    for (SyntaxKind kind : {SyntaxKind::StructDeclaration, SyntaxKind::EnumDeclaration})
      for (const SyntaxNode& child : list.children())
        if (child.kind() == kind) declarations.push_back(child);
    for (const SyntaxNode& declaration : declarations) {
      SyntaxNode identifier = required_child_node(declaration, SyntaxKind::DeclaredIdentifier);
      std::string name = normalized_identifier_of(identifier);
      // The declaration is resolved by name through the register and not taken from its node. If
      // two components of the file share a name, both exports therefore refer to the component
      // registered under it.
      if (auto item = resolve_export(name, identifier, tr, diag))
        entries.emplace_back(ExportedName{std::move(name), identifier}, *item);
    }
  }
  // Sorted by place, not by moving the entries: GCC 12 takes the moves of a
  // stable sort's rotation for reads of an unset variant.
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stability matters: entries of equal name keep the order in which they were collected, and the
  // first of them is kept. Names b, a, b give the order 1, 0, 2.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return entries[a].first.name < entries[b].first.name; });

  std::vector<std::pair<ExportedName, ComponentOrType>> unique;
  // Each round handles one run of equal names. For the order 1, 0, 2 above, the first run is a
  // alone and the second is both entries of b, which are reported before entry 0 is kept and entry
  // 2 dropped.
  for (std::size_t i = 0; i < order.size();) {
    const std::string& name = entries[order[i]].first.name;
    std::size_t run_end = i + 1;
    while (run_end < order.size() && entries[order[run_end]].first.name == name) ++run_end;
    if (run_end - i > 1) {
      std::string message = fmt::format("Duplicated export '{}'", name);
      // One report per line: two occurrences on one line would underline it twice with one text.
      std::vector<std::pair<const SourceFileInner*, std::size_t>> lines;
      for (std::size_t k = i; k < run_end; ++k) {
        const SyntaxNode& at = entries[order[k]].first.name_ident;
        const SourceFile& file = at.source_file();
        const std::pair<const SourceFileInner*, std::size_t> line{
            file.get(), file ? file->line_column(at.span().offset, ColumnUnit::Utf8).first : 0};
        if (std::find(lines.begin(), lines.end(), line) != lines.end()) continue;
        lines.push_back(line);
        diag.push_error(message, at);
      }
    }
    // The name used above is a reference into this entry, so the move has to come after its last
    // use.
    unique.push_back(std::move(entries[order[i]]));
    i = run_end;
  }
  entries = std::move(unique);

  if (components.empty()) return exports;
  const ComponentRc& last = components.back();
  if (last->is_global()) {
    // For a global, any explicit export, even of a struct, turns the implicit one off.
    if (!entries.empty()) return exports;
    push_warning_at(diag,
                    "Global singleton is implicitly marked for export. This is deprecated and it should be explicitly "
                    "exported",
                    last->node);
    // The document node stands in as the naming node, because no export in the source names the
    // component.
    entries.emplace_back(ExportedName{last->id, document}, last);
    return exports;
  }
  // For an ordinary component only another exported non-global component counts. A file that
  // exports just structs, enumerations or globals still exports its last component implicitly.
  bool exports_component = std::any_of(entries.begin(), entries.end(), [](const auto& entry) {
    auto* component = std::get_if<ComponentRc>(&entry.second);
    return component && !(*component)->is_global();
  });
  if (exports_component) return exports;
  push_warning_at(diag,
                  "Component is implicitly marked for export. This is deprecated and it should be explicitly exported",
                  last->node);
  // Inserted at its sorted place and not appended, because find and add_reexports search the table
  // by bisection.
  auto position = std::upper_bound(entries.begin(), entries.end(), last->id,
                                   [](const std::string& id, const auto& entry) { return id < entry.first.name; });
  entries.insert(position, {ExportedName{last->id, document}, last});
  return exports;
}

void Exports::add_reexports(std::vector<std::pair<ExportedName, ComponentOrType>> reexports, BuildDiagnostics& diag) {
  for (auto& pair : reexports) {
    auto position =
        std::lower_bound(entries.begin(), entries.end(), pair.first.name,
                         [](const auto& entry, const std::string& name) { return entry.first.name < name; });
    // Entries inserted by earlier rounds are in the table too, so of two re-exports with the same
    // name the first wins and the second gets this warning.
    if (position != entries.end() && position->first.name == pair.first.name) {
      diag.push_warning(
          fmt::format("'{}' is already exported in this file; it will not be re-exported", pair.first.name),
          pair.first.name_ident);
      continue;
    }
    entries.insert(position, std::move(pair));
  }
}

const ComponentOrType* Exports::find(std::string_view name) const {
  // Relies on the entries being sorted by name. The returned pointer leads into the vector and
  // does not survive an insertion.
  auto position = std::lower_bound(entries.begin(), entries.end(), name,
                                   [](const auto& entry, std::string_view n) { return entry.first.name < n; });
  if (position == entries.end() || position->first.name != name) return nullptr;
  return &position->second;
}

std::vector<std::pair<std::string, std::string>> Exports::named_type_aliases() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [exported, item] : entries) {
    const auto* type = std::get_if<Type>(&item);
    if (!type) continue;
    std::optional<std::string> declared;
    if (type->is(TypeKind::Struct)) {
      // Only structs with a name given by the user qualify; other structs have no declared name to
      // compare.
      if (const auto* user = std::get_if<StructName::User>(&type->shared_struct()->name.value)) declared = user->name;
    } else if (type->is(TypeKind::Enumeration)) {
      declared = type->shared_enumeration()->name;
    }
    // Exporting the struct Color as Tint gives the pair Color, Tint. A type exported under its
    // declared name is left out, and one exported under several other names appears once for each.
    if (declared && *declared != exported.name) out.emplace_back(*declared, exported.name);
  }
  return out;
}

Document Document::from_node(const SyntaxNode& node, std::vector<ImportedTypes> imports, Exports reexports,
                             BuildDiagnostics& diag, const std::shared_ptr<TypeRegister>& parent, bool skip_font_check,
                             const std::shared_ptr<SymbolCounters>& counters) {
  Document document;
  document.node = node;
  // Declarations go into a child register, so the names of this file do not enter the register of
  // imported names.
  document.local_register = TypeRegister::child_of(parent);
  TypeRegister& local = *document.local_register;

  auto declare = [&](const SyntaxNode& child) {
    switch (child.kind()) {
      case SyntaxKind::Component: {
        // The body is built before the component is registered, so lookups in it find imported
        // names and earlier declarations, but not the component itself.
        ComponentRc component = Component::from_node(child, diag, local);
        // Has to be asked before the registration, after which the name is present in either case.
        bool replaces = local.elements.contains(component->id);
        local.add_with_name(component->id, component);
        if (replaces)
          diag.push_warning(fmt::format("Component '{}' is replacing a previously defined component with the same name",
                                        component->id),
                            required_child_node(child, SyntaxKind::DeclaredIdentifier));
        // A replaced component stays in this list. Later lookups by name find the newer one, so
        // the older one can still be reported as unused below.
        document.components.push_back(std::move(component));
        break;
      }
      case SyntaxKind::StructDeclaration: declare_struct(child, diag, local, document.types, counters); break;
      case SyntaxKind::EnumDeclaration: declare_enum(child, diag, local, document.types); break;
      default: break;
    }
  };
  for (const SyntaxNode& child : node.children()) {
    if (child.kind() != SyntaxKind::ExportsList) {
      declare(child);
      continue;
    }
    // Exported declarations are handled where they stand between the others, which keeps
    // components and types in source order and lets later declarations refer to them.
    for (const SyntaxNode& inner : child.children()) declare(inner);
  }

  // Export names are resolved through the local register, so every declaration must be in it by
  // now. This is also why an export list may stand before the declarations it names.
  document.exports = Exports::from_node(node, document.components, local, diag);
  // Merged after the file's own exports, which is what lets a local name win over a re-exported
  // one.
  document.exports.add_reexports(std::move(reexports.entries), diag);
  document.imports = std::move(imports);
  // Reads the imports from the document, so it must follow the move above.
  collect_font_imports(document, diag, skip_font_check);

  // Runs after all components are built, since a later one may be what marks an earlier one as
  // used. An export under another name counts as well, because entries are compared by component
  // and not by name.
  for (const ComponentRc& component : document.components) {
    bool exported = std::any_of(document.exports.entries.begin(), document.exports.entries.end(),
                                [&](const auto& entry) { return holds_component(entry.second, component); });
    if (exported || component->is_global() || component->used) continue;
    push_warning_at(diag, "Component is neither used nor exported", component->node);
  }
  return document;
}

std::vector<std::string> Document::export_names(const ComponentRc& component) const {
  std::vector<std::string> names;
  for (const auto& [exported, item] : exports.entries)
    if (holds_component(item, component)) names.push_back(exported.name);
  auto own = std::find(names.begin(), names.end(), component->id);
  // A swap, not a rotation: for the component C exported as A, B and C, the result is C, B, A.
  // When its own id is not among the exported names, the list stays in name order.
  if (own != names.end()) std::iter_swap(names.begin(), own);
  return names;
}

ComponentRc Document::last_exported_component() const {
  ComponentRc best;
  std::size_t best_end = 0;
  for (const auto& [exported, item] : exports.entries) {
    auto* component = std::get_if<ComponentRc>(&item);
    if (!component || (*component)->is_global()) continue;
    // The table is sorted by name, so its last entry says nothing about the source. The end of the
    // naming node decides, and on equal ends the later entry wins.
    std::size_t end = exported.name_ident.text_range().end;
    if (!best || end >= best_end) {
      best = *component;
      best_end = end;
    }
  }
  return best;
}

std::vector<ComponentRc> Document::exported_roots() const {
  std::vector<ComponentRc> roots;
  for (const auto& [exported, item] : exports.entries) {
    auto* component = std::get_if<ComponentRc>(&item);
    if (!component || (*component)->is_global() || is_interface(*component)) continue;
    // A component exported under two names is listed once, at the place of the name that sorts
    // first.
    if (std::find(roots.begin(), roots.end(), *component) != roots.end()) continue;
    roots.push_back(*component);
  }
  return roots;
}

void Document::visit_all_used_components(i_tarno_common::FunctionRef<void(const ComponentRc&)> visitor) const {
  // Copies: a visitor may change the lists of the document it visits.
  const std::vector<ComponentRc> sub_components = used_types.sub_components;
  // Computed before the first visit, so exports changed by a visitor do not alter this round. A
  // component that is in more than one of the lists is visited once for each.
  const std::vector<ComponentRc> roots = exported_roots();
  const std::vector<ComponentRc> globals = used_types.globals;
  const ComponentRc popup_menu = popup_menu_impl;
  for (const ComponentRc& component : sub_components) visitor(component);
  for (const ComponentRc& component : roots) visitor(component);
  for (const ComponentRc& component : globals) visitor(component);
  if (popup_menu) visitor(popup_menu);
}

}  // namespace i_tarno_compiler
