/*
 * Works out what can be written inside an element: bindings to its properties and callbacks,
 * reserved properties, and child elements. The functions that start from an element's syntax node
 * first resolve its type, its parent's type and the file's type register, then build items from
 * the type's property list, the declarations in the syntax tree and the register. accepts_children
 * decides whether child elements and reserved properties fit at all, and is_reserved_prop_valid
 * then narrows the reserved ones by element and parent. No state is kept here between calls.
 */
#include "lsp/language/completion/element_scope.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

#include "compiler/syntax/names.h"
#include "compiler/types/langtype.h"
#include "compiler/types/native_class.h"
#include "editor-preview/position_context.h"
#include "lsp/language/completion/auto_import.h"

namespace tarno_lsp::language::completion {
using i_tarno_compiler::ElementRc;
using i_tarno_compiler::ElementType;
using i_tarno_compiler::ElementTypeKind;
using i_tarno_compiler::PropertyVisibility;
using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::SyntaxNode;
using i_tarno_compiler::SyntaxToken;
using i_tarno_compiler::Type;
using i_tarno_compiler::TypeKind;
using i_tarno_compiler::TypeRegister;
using i_tarno_editor_preview::DocumentCache;

// The document's own register wins; the loader's shared one stands in when the file has no
// document or the document has no local register. The result is a reference into what the cache
// holds, so it must not be kept beyond the cache.
const TypeRegister& register_of(const i_tarno_editor_preview::DocumentCache& cache,
                                const i_tarno_compiler::SourceFile& file) {
  const auto* document = cache.get_document_for_source_file(file);
  if (document && document->local_register) return *document->local_register;
  return *cache.type_loader().type_register;
}

namespace {

// Base chains and the components that receive children are followed by hand;
// a component that inherits itself would loop without this bound.
constexpr std::size_t kMaxBaseChain = 1024;

// Answer for types that can't be followed further: any element plus the reserved properties, so an
// unresolved base leads to a full list instead of an empty one.
ChildrenAcceptance anything() { return {true, true, {}}; }

// The builtin's flags are prohibitions, hence the negations. A builtin that refuses arbitrary
// elements can still name its own child types, and itself through additional_accept_self; those
// travel in extra_child_types, apart from the general yes or no.
ChildrenAcceptance of_builtin(const i_tarno_compiler::BuiltinElement& builtin) {
  ChildrenAcceptance answer{!builtin.disallow_global_types_as_child_elements, !builtin.is_non_item_type, {}};
  for (const auto& [name, type] : builtin.additional_accepted_child_types) answer.extra_child_types.push_back(name);
  if (builtin.additional_accept_self) answer.extra_child_types.push_back(builtin.name);
  return answer;
}

// The name of the builtin element the type finally is; none for the error
// type, globals and interfaces.
std::optional<std::string> builtin_name(const ElementType& type) {
  if (type.is(ElementTypeKind::Builtin) && type.as_builtin()) return type.as_builtin()->name;
  // A component counts as the builtin its root element ends in, so a component built on Rectangle
  // is matched as `Rectangle`.
  if (type.is(ElementTypeKind::Component) && type.as_component() && type.as_component()->root_element)
    if (auto builtin = type.as_component()->root_element->builtin_type()) return builtin->name;
  return std::nullopt;
}

// An absent name matches nothing, so a property tied to certain parents is not offered when there
// is no parent or its builtin is unknown.
bool named_one_of(const std::optional<std::string>& name, std::initializer_list<std::string_view> names) {
  return name && std::find(names.begin(), names.end(), *name) != names.end();
}

// Element types offered as new children: components that are no global or
// interface, builtin elements that are neither internal nor global. Sorted:
// the register's map has no stable order.
std::vector<std::string> placeable_element_names(const TypeRegister& tr) {
  std::vector<std::string> names;
  for (const auto& [name, type] : tr.all_elements()) {
    if (type.is(ElementTypeKind::Component)) {
      const auto& component = type.as_component();
      // Without a root element there is no base to tell a global or interface from a placeable
      // component, so the entry is left out.
      if (!component || !component->root_element) continue;
      const ElementType& base = component->root_element->base_type;
      if (base.is(ElementTypeKind::Global) || base.is(ElementTypeKind::Interface)) continue;
      if (base.is(ElementTypeKind::Builtin) && base.as_builtin() && base.as_builtin()->is_global) continue;
    } else if (type.is(ElementTypeKind::Builtin)) {
      if (!type.as_builtin() || type.as_builtin()->is_internal || type.as_builtin()->is_global) continue;
    } else {
      continue;
    }
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

CompletionItem element_type_item(std::string name, bool with_snippets) {
  CompletionItem item{.label = std::move(name), .kind = ItemKind::Class, .detail = "element"};
  if (with_snippets) {
    // Built from item.label because `name` has already been moved from. `Rectangle` gives
    // `Rectangle {$1}`, with the cursor between the braces.
    item.insert_text = item.label + " {$1}";
    item.insert_text_format = kSnippetFormat;
  }
  return item;
}

// Names of a callback's parameters for its handler snippet, when every
// parameter has one.
std::optional<std::vector<std::string>> parameter_names(const Type& type) {
  if (!type.is(TypeKind::Callback)) return std::nullopt;
  const auto& signature = type.signature();
  // The names are used all or none: two arguments with one name, or with one empty name, give no
  // list, and the handler falls back to the form without parentheses. A callback without arguments
  // ends here too.
  if (signature.arg_names.empty() || signature.arg_names.size() != signature.args.size()) return std::nullopt;
  for (const auto& name : signature.arg_names)
    if (name.empty()) return std::nullopt;
  return signature.arg_names;
}

// Sets the kind and, with snippets, the text to insert; the label must already be set, as the text
// is built from it. A callback `moved` with parameters x and y becomes `moved(x, y) => {$1}`,
// without names `moved => {$1}`, and a property `width` becomes `width: `.
void complete_property_item(CompletionItem& item, const Type& type, bool with_snippets,
                            const std::optional<std::vector<std::string>>& parameters) {
  if (type.is(TypeKind::InferredCallback) || type.is(TypeKind::Callback)) {
    item.kind = ItemKind::Method;
    // With no insert_text the client inserts the label alone, which suits an editor that can't
    // expand `$1`.
    if (!with_snippets) return;
    item.insert_text_format = kSnippetFormat;
    if (!parameters) {
      item.insert_text = item.label + " => {$1}";
      return;
    }
    std::string joined;
    for (const auto& name : *parameters) joined += (joined.empty() ? "" : ", ") + name;
    item.insert_text = item.label + "(" + joined + ") => {$1}";
    return;
  }
  item.kind = ItemKind::Property;
  if (!with_snippets) return;
  item.insert_text_format = kSnippetFormat;
  item.insert_text = item.label + ": ";
}

// None for a declaration that has no name yet, as while it is being typed; callers skip it or fall
// back. The result is a view, so callers copy it into a string before storing it.
std::optional<std::string_view> declared_name(const i_tarno_compiler::SyntaxNode& declaration) {
  auto declared = declaration.child_node(SyntaxKind::DeclaredIdentifier);
  if (!declared) return std::nullopt;
  return declared->child_text(SyntaxKind::Identifier);
}

// Gives the type as written in the source, not resolved; a declaration without a type node shows
// the plain word `property`.
std::string declared_type_text(const i_tarno_compiler::SyntaxNode& declaration) {
  auto type = declaration.child_node(SyntaxKind::Type);
  return type ? type->text() : std::string("property");
}

// Holds the register by reference, so it is meant for use within one request while the cache is
// alive.
struct ElementTypes {
  const TypeRegister& tr;
  ElementType type;
  std::optional<ElementType> parent;
};

ElementTypes element_types_of(const i_tarno_compiler::SyntaxNode& element,
                              const i_tarno_editor_preview::DocumentCache& cache) {
  const TypeRegister& tr = register_of(cache, element.source_file());
  // An unresolved type becomes the error type instead of ending the request: accepts_children then
  // answers permissively, and the element's own declarations are still read from the syntax tree.
  ElementType type = i_tarno_editor_preview::lookup_current_element_type(element, tr).value_or(ElementType::error());
  std::optional<ElementType> parent;
  if (auto node = element.parent()) parent = i_tarno_editor_preview::lookup_current_element_type(*node, tr);
  return {tr, std::move(type), std::move(parent)};
}

// Only a component has declarations from which the written spelling can be recovered; for other
// types the listed name is used as it is.
std::string property_label(const ElementType& type, const std::string& name) {
  if (type.is(ElementTypeKind::Component) && type.as_component() && type.as_component()->root_element)
    return de_normalize_property_name_with_element(type.as_component()->root_element, name);
  return name;
}

}  // namespace

// Follows the type to the element that really receives the children and answers for that one. For
// a component whose `@children` sits in a VerticalLayout, the walk moves to VerticalLayout and
// returns that builtin's rules.
ChildrenAcceptance accepts_children(const ElementType& type, const TypeRegister& tr) {
  const ElementType empty = tr.get_empty_type();
  ElementType current = type;
  for (std::size_t step = 0; step < kMaxBaseChain; ++step) {
    switch (current.kind()) {
      case ElementTypeKind::Builtin:
        if (!current.as_builtin()) return anything();
        return of_builtin(*current.as_builtin());
      case ElementTypeKind::Component: {
        const auto& component = current.as_component();
        if (!component || !component->root_element) return anything();
        // The slot is checked before the base because children placed there end up under the
        // slot's parent, whatever the component inherits.
        if (auto slot = component->child_insertion_points.find("@children");
            slot != component->child_insertion_points.end() && slot->second.parent) {
          current = slot->second.parent->base_type;
          // Inside the switch this continues the for loop, so each hop, through a slot or a base,
          // uses up one step of the bound.
          continue;
        }
        const ElementType& base = component->root_element->base_type;
        // A component on the empty type has no slot and no builtin to take children, so it refuses
        // elements but keeps its reserved properties.
        if (base == empty) return {false, true, {}};
        current = base;
        continue;
      }
      case ElementTypeKind::Error:
      case ElementTypeKind::Global:
      case ElementTypeKind::Interface:
        return anything();
    }
  }
  // Reached only when the bound runs out, as with a component that inherits itself.
  return anything();
}

// Some reserved properties depend on the parent, others on the element itself. `col` is valid for
// a Rectangle inside a GridLayout but not for a GridLayout inside a Rectangle, while `clip` looks
// only at the element. Names that no rule mentions are valid everywhere.
bool is_reserved_prop_valid(std::string_view name, const ElementType& type, const std::optional<ElementType>& parent) {
  static constexpr std::array<std::string_view, 11> kRectangleOnly{
      "backdrop-blur",        "drop-shadow-blur",      "drop-shadow-color",     "drop-shadow-spread",
      "drop-shadow-offset-x", "drop-shadow-offset-y",  "inner-shadow-blur",     "inner-shadow-color",
      "inner-shadow-spread",  "inner-shadow-offset-x", "inner-shadow-offset-y",
  };
  auto parent_name = [&] { return parent ? builtin_name(*parent) : std::nullopt; };
  if (name == "col" || name == "row" || name == "colspan" || name == "rowspan")
    return named_one_of(parent_name(), {"Row", "GridLayout"});
  if (name == "layout-order" || name == "cross-axis-self-alignment")
    return named_one_of(parent_name(), {"HorizontalLayout", "VerticalLayout", "FlexboxLayout"});
  if (name == "dialog-button-role") return named_one_of(parent_name(), {"Dialog"});
  if (name == "clip") return named_one_of(builtin_name(type), {"Path", "Rectangle"});
  if (std::find(kRectangleOnly.begin(), kRectangleOnly.end(), name) != kRectangleOnly.end())
    return named_one_of(builtin_name(type), {"Rectangle"});
  return true;
}

bool accepts_any_child_element(const i_tarno_compiler::SyntaxNode& element,
                               const i_tarno_editor_preview::DocumentCache& cache) {
  ElementTypes types = element_types_of(element, cache);
  // The global check has to come first, since accepts_children answers yes for a global.
  return !types.type.is(ElementTypeKind::Global) && accepts_children(types.type, types.tr).accepts_any_element;
}

// Builds the list in the order inherited or builtin properties, the element's own declarations,
// reserved properties, child elements. Own declarations are collected first so that the later loop
// over the type's properties can skip the same names.
std::optional<std::vector<CompletionItem>> resolve_element_scope(const i_tarno_compiler::SyntaxNode& element,
                                                                 const i_tarno_editor_preview::DocumentCache& cache,
                                                                 bool with_snippets) {
  ElementTypes types = element_types_of(element, cache);

  std::vector<CompletionItem> declared;
  std::unordered_set<std::string> declared_names;
  for (const auto& child : element.children()) {
    if (child.kind() != SyntaxKind::PropertyDeclaration) continue;
    auto name = declared_name(child);
    if (!name) continue;
    CompletionItem item{.label = std::string(*name), .kind = ItemKind::Property, .detail = declared_type_text(child)};
    // `#` sorts before letters, so these items come ahead of reserved properties and elements,
    // which have no sort_text and are ordered by label.
    item.sort_text = "#" + item.label;
    if (with_snippets) {
      item.insert_text = item.label + ": ";
      item.insert_text_format = kSnippetFormat;
    }
    declared.push_back(std::move(item));
  }
  for (const auto& child : element.children()) {
    if (child.kind() != SyntaxKind::CallbackDeclaration) continue;
    auto name = declared_name(child);
    if (!name) continue;
    CompletionItem item{.label = std::string(*name), .kind = ItemKind::Method, .detail = "callback"};
    item.sort_text = "#" + item.label;
    if (with_snippets) {
      item.insert_text = item.label + " => {$1}";
      item.insert_text_format = kSnippetFormat;
    }
    declared.push_back(std::move(item));
  }
  // Compared in normalized form, since the two spellings may differ. This must run before the
  // items are moved into the result, which empties their labels.
  for (const auto& item : declared) declared_names.insert(i_tarno_compiler::normalize_identifier(item.label));

  std::vector<CompletionItem> items;
  for (const auto& [name, type] : types.type.property_list()) {
    if (declared_names.contains(i_tarno_compiler::normalize_identifier(name))) continue;
    // A function is called, never bound: `focus: ` would not compile.
    if (type.is(TypeKind::Function)) continue;
    // Looked up as seen from a derived element, because the binding is written on a use of the
    // type; private and output properties can't be set from there.
    auto visibility =
        types.type.lookup_property(name, i_tarno_compiler::PropertyLookupMode::FromDerived).property_visibility;
    if (visibility == PropertyVisibility::Private || visibility == PropertyVisibility::Output) continue;
    CompletionItem item{.label = property_label(types.type, name), .detail = type.to_string()};
    item.sort_text = "#" + item.label;
    complete_property_item(item, type, with_snippets, with_snippets ? parameter_names(type) : std::nullopt);
    items.push_back(std::move(item));
  }
  items.insert(items.end(), std::make_move_iterator(declared.begin()), std::make_move_iterator(declared.end()));

  // A global takes no child elements and no reserved properties, so its list ends with its own
  // members.
  if (types.type.is(ElementTypeKind::Global)) return items;
  ChildrenAcceptance children = accepts_children(types.type, types.tr);
  if (children.has_reserved_properties) {
    for (const auto& reserved : i_tarno_compiler::reserved_properties()) {
      if (reserved.ty.is(TypeKind::Function)) continue;
      if (!is_reserved_prop_valid(reserved.name, types.type, types.parent)) continue;
      CompletionItem item{.label = std::string(reserved.name), .detail = reserved.ty.to_string()};
      // No parameter names are passed, so a reserved callback always gets the short form `name =>
      // {$1}`.
      complete_property_item(item, reserved.ty, with_snippets, std::nullopt);
      items.push_back(std::move(item));
    }
  }
  // Listed even when arbitrary elements are refused: these are the children the builtin names
  // explicitly.
  for (auto& name : children.extra_child_types) items.push_back(element_type_item(std::move(name), with_snippets));
  if (children.accepts_any_element)
    for (auto& name : placeable_element_names(types.tr)) items.push_back(element_type_item(std::move(name), with_snippets));
  return items;
}

// Items for a place where only a type name is expected, so snippets are off and no braces are
// added. With auto_import, add_components_to_import is handed the same list after the registered
// names are in it.
std::vector<CompletionItem> element_type_completions(const i_tarno_compiler::SyntaxToken& token,
                                                     const i_tarno_editor_preview::DocumentCache& cache,
                                                     bool auto_import) {
  std::vector<CompletionItem> items;
  for (auto& name : placeable_element_names(register_of(cache, token.source_file())))
    items.push_back(element_type_item(std::move(name), false));
  if (auto_import) add_components_to_import(token, cache, items);
  return items;
}

std::optional<std::vector<CompletionItem>> properties_for_changed_callbacks(
    const i_tarno_compiler::SyntaxNode& node, const i_tarno_editor_preview::DocumentCache& cache) {
  // Climbs from the given node, which may itself be the element, to the nearest enclosing one;
  // outside any element there is no answer rather than an empty list.
  std::optional<i_tarno_compiler::SyntaxNode> element = node;
  while (element && element->kind() != SyntaxKind::Element) element = element->parent();
  if (!element) return std::nullopt;
  ElementTypes types = element_types_of(*element, cache);
  std::vector<CompletionItem> items;
  for (const auto& [name, type] : types.type.property_list()) {
    // Callbacks and functions hold no value that could change. Visibility isn't consulted:
    // watching a property doesn't set it, so the output properties that resolve_element_scope
    // drops remain here.
    if (!type.is_property_type()) continue;
    items.push_back(
        CompletionItem{.label = property_label(types.type, name), .kind = ItemKind::Property, .detail = type.to_string()});
  }
  for (const auto& child : element->children()) {
    if (child.kind() != SyntaxKind::PropertyDeclaration) continue;
    if (auto name = declared_name(child))
      items.push_back(
          CompletionItem{.label = std::string(*name), .kind = ItemKind::Property, .detail = declared_type_text(child)});
  }
  for (const auto& reserved : i_tarno_compiler::reserved_properties()) {
    if (!reserved.ty.is_property_type() || !is_reserved_prop_valid(reserved.name, types.type, types.parent)) continue;
    items.push_back(
        CompletionItem{.label = std::string(reserved.name), .kind = ItemKind::Property, .detail = reserved.ty.to_string()});
  }
  return items;
}

// Recovers the spelling used in the source by walking from the element towards its bases; the
// nearest declaration wins. If `foo-bar` is looked up and the declaration found was written
// `foo_bar`, the result is `foo_bar`. When nothing better is found, the name comes back unchanged.
std::string de_normalize_property_name_with_element(const ElementRc& element, std::string_view name) {
  const i_tarno_compiler::Element* current = element.get();
  for (std::size_t step = 0; current && step < kMaxBaseChain; ++step) {
    if (auto found = current->declaration(name)) {
      const auto& node = found->second->node;
      // A declaration without a syntax node has no written form to read.
      if (!node) return std::string(name);
      auto written = declared_name(*node);
      return std::string(written ? *written : name);
    }
    const ElementType& base = current->base_type;
    // Only component bases have a root element to continue with; at a builtin or any other base
    // the search ends.
    if (!base.is(ElementTypeKind::Component) || !base.as_component()) return std::string(name);
    current = base.as_component()->root_element.get();
  }
  return std::string(name);
}

}  // namespace tarno_lsp::language::completion
