/*
 * Lists the properties an element can show, finds the values bound to them, and makes the text
 * edits that set or remove a binding. get_properties collects declarations along the chain of base
 * components, adds fixed groups for the builtin and for geometry, layout and accessibility, sorts
 * by name, and then fills in the binding's place and value. property_binding_edit relies on that
 * order to place a new binding beside its neighbours. Offsets come from
 * find_property_binding_offset, and left_extend and right_extend decide which comments belong to a
 * binding.
 */
#include "lsp/preview/panels/properties.h"

#include <algorithm>
#include <utility>

#include "compiler/object_tree/component.h"
#include "compiler/object_tree/element.h"
#include "compiler/types/builtin_structs.h"
#include "compiler/types/native_class.h"
#include "compiler/types/typeregister.h"
#include "editor-preview/editing.h"
#include "editor-preview/indentation.h"
#include "editor-preview/protocol_ranges.h"
#include "lsp/preview/state/element_geometry.h"
#include "lsp/preview/state/element_syntax.h"

namespace tarno_lsp::preview {

using i_tarno_common::protocol::TextEdit;
using i_tarno_common::protocol::WorkspaceEdit;
using i_tarno_compiler::Element;
using i_tarno_compiler::ElementRc;
using i_tarno_compiler::ElementTypeKind;
using i_tarno_compiler::Expression;
using i_tarno_compiler::PropertyLookupMode;
using i_tarno_compiler::PropertyVisibility;
using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::SyntaxNode;
using i_tarno_compiler::SyntaxToken;
using i_tarno_compiler::Type;
using i_tarno_compiler::TypeKind;
using i_tarno_compiler::syntax_tree::TextRange;
using i_tarno_editor_preview::ElementRcNode;

namespace {

// Visibilities under which a base component's property is offered on an element that uses it; the
// selected element's own declarations skip this test.
bool shown_from_base(PropertyVisibility visibility) {
  return visibility != PropertyVisibility::Private && visibility != PropertyVisibility::Output;
}

// Describes a property that has no declaration in source, so declared_at stays unset. It is marked
// InOut; add_builtin_group overwrites that where the builtin's table says otherwise.
PropertyInformation fixed_property(std::string name, Type type, std::string_view group, std::uint32_t group_priority,
                                   std::uint32_t priority = 1000, std::optional<Expression> default_value = {}) {
  PropertyInformation info;
  info.name = std::move(name);
  info.property_type = std::move(type);
  info.group = std::string(group);
  info.group_priority = group_priority;
  info.priority = priority;
  info.default_value = std::move(default_value);
  info.visibility = PropertyVisibility::InOut;
  return info;
}

Type simple(TypeKind kind) { return Type::simple(kind); }

// The main content property of these elements gets 100, below the 1000 that fixed_property uses by
// default.
std::uint32_t builtin_priority(std::string_view element, std::string_view property) {
  if (element == "Text" && property == "text") return 100;
  if (element == "TextInput" && (property == "text" || property == "placeholder")) return 100;
  if (element == "Image" && property == "source") return 100;
  return 1000;
}

// Lists the properties of the builtin at the end of the base chain under priority g. The owner is
// the element directly based on that builtin, and the defaults are built for it.
void add_builtin_group(const ElementRc& owner, const i_tarno_compiler::BuiltinElement& builtin, std::uint32_t g,
                       std::vector<PropertyInformation>& out) {
  const std::string_view group = builtin.name;
  for (const auto& [name, info] : builtin.properties) {
    // These four are listed by add_common_groups in the geometry group; taking them here as well
    // would show them twice.
    if (name == "x" || name == "y" || name == "width" || name == "height") continue;
    if (!info.ty.is_property_type() || info.property_visibility == PropertyVisibility::Output) continue;
    PropertyInformation property = fixed_property(name, info.ty, group, g, builtin_priority(builtin.name, name),
                                                  Expression::from_builtin_default(info.default_value, owner));
    property.visibility = info.property_visibility;
    out.push_back(std::move(property));
  }
  const Type length = simple(TypeKind::LogicalLength);
  const Type number = simple(TypeKind::Float32);
  // From here on the names are added by hand and not read from builtin.properties. Shadow and clip
  // rows go to Rectangle only, and padding rows to the four layouts below.
  if (builtin.name == "Rectangle") {
    out.push_back(fixed_property("clip", simple(TypeKind::Bool), group, g, 1000,
                                 Expression(Expression::BoolLiteral{false})));
    for (const char* name : {"drop-shadow-offset-x", "drop-shadow-offset-y", "drop-shadow-blur", "drop-shadow-spread"})
      out.push_back(fixed_property(name, length, group, g));
    out.push_back(fixed_property("drop-shadow-color", simple(TypeKind::Color), group, g));
    out.push_back(fixed_property("backdrop-blur", length, group, g));
  }
  out.push_back(fixed_property("opacity", number, group, g, 1000, Expression(Expression::NumberLiteral{1.0})));
  out.push_back(fixed_property("visible", simple(TypeKind::Bool), group, g, 1000,
                               Expression(Expression::BoolLiteral{true})));
  out.push_back(fixed_property("transform-rotation", simple(TypeKind::Angle), group, g));
  // An element not scaled keeps its size: without a default the panel would read 0.
  for (const char* name : {"transform-scale-x", "transform-scale-y", "transform-scale"})
    out.push_back(fixed_property(name, number, group, g, 1000, Expression(Expression::NumberLiteral{1.0})));
  out.push_back(fixed_property(
      "transform-origin",
      Type::structure(i_tarno_compiler::get(i_tarno_compiler::BuiltinStruct::Point)), group, g));
  if (builtin.name == "GridLayout" || builtin.name == "FlexboxLayout" || builtin.name == "VerticalLayout" ||
      builtin.name == "HorizontalLayout")
    for (const char* name : {"padding", "padding-left", "padding-right", "padding-top", "padding-bottom"})
      out.push_back(fixed_property(name, length, group, g));
}

// Adds the groups shared by elements whatever their builtin. The argument last is the priority of
// the deepest base component, or 0 without one, and the large offsets keep these groups after it.
// With two base components, last is 20, so geometry gets 1030, layout 2030 and accessibility
// 10030.
void add_common_groups(const Element& element, ParentLayoutKind layout_kind, std::uint32_t last,
                       std::vector<PropertyInformation>& out) {
  const Type length = simple(TypeKind::LogicalLength);
  const Type number = simple(TypeKind::Float32);
  const std::uint32_t geometry = last + 1010;
  // A position that the parent layout controls is not offered: kinds 1, 3 and 4 drop x, and kinds
  // 2, 3 and 4 drop y. Kind 0 keeps both.
  if (layout_kind != 1 && layout_kind != 3 && layout_kind != 4)
    out.push_back(fixed_property("x", length, "geometry", geometry, 200));
  if (layout_kind != 2 && layout_kind != 3 && layout_kind != 4)
    out.push_back(fixed_property("y", length, "geometry", geometry, 300));
  out.push_back(fixed_property("width", length, "geometry", geometry, 400));
  out.push_back(fixed_property("height", length, "geometry", geometry, 500));
  out.push_back(fixed_property("z", number, "geometry", geometry, 1000));

  const std::uint32_t layout = last + 2010;
  const std::pair<const char*, std::uint32_t> lengths[] = {{"min-width", 200},       {"min-height", 250},
                                                            {"preferred-width", 300}, {"preferred-height", 350},
                                                            {"max-width", 400},       {"max-height", 450}};
  for (const auto& [name, priority] : lengths) out.push_back(fixed_property(name, length, "layout", layout, priority));
  out.push_back(fixed_property("horizontal-stretch", number, "layout", layout, 500));
  out.push_back(fixed_property("vertical-stretch", number, "layout", layout, 550));
  // Kind 3 is the grid; only its children get cell properties. property_binding_edit passes 3
  // explicitly to find them.
  if (layout_kind == 3) {
    for (const char* name : {"col", "row"})
      out.push_back(fixed_property(name, simple(TypeKind::Int32), "layout", layout));
    // A cell not spanned takes one column and one row.
    for (const char* name : {"colspan", "rowspan"})
      out.push_back(fixed_property(name, simple(TypeKind::Int32), "layout", layout, 1000,
                                   Expression(Expression::NumberLiteral{1.0})));
  }

  const std::uint32_t accessibility = last + 10010;
  const Type role = i_tarno_compiler::reserved_property("accessible-role").property_type;
  out.push_back(fixed_property("accessible-role", role, "accessibility", accessibility, 900));
  // The role itself is always offered, but the other accessibility properties appear only when a
  // role is set on the element or somewhere in its inheritance chain.
  const bool has_role = element.any_in_inheritance_chain(
      [](const Element& e) { return e.is_binding_set("accessible-role", true); });
  if (!has_role) return;
  for (const auto& reserved : i_tarno_compiler::reserved_accessibility_properties()) {
    // The role is listed above already; a second row of it would be edited twice.
    if (reserved.name == "accessible-role") continue;
    out.push_back(fixed_property(std::string(reserved.name), reserved.ty, "accessibility", accessibility));
  }
}

// The node that holds the bound value, walking up from the token at `offset` to the
// `Binding` or `PropertyDeclaration` around it; none at an element's boundary.
std::optional<std::pair<SyntaxNode, SyntaxNode>> binding_at(const SyntaxNode& element_node, std::uint32_t offset) {
  // When the offset lies between two tokens, the right one is taken, since a binding's offset
  // marks where it starts.
  std::optional<SyntaxToken> token = SyntaxNode::wrap(element_node.cursor().token_at_offset(offset).right_biased());
  if (!token) return std::nullopt;
  std::optional<SyntaxNode> recorded;
  for (std::optional<SyntaxNode> node = token->parent(); node; node = node->parent()) {
    switch (node->kind()) {
      case SyntaxKind::BindingExpression: {
        // The walk goes outwards, so an enclosing binding expression replaces what an inner one
        // recorded. If its first child is neither a code block nor an expression, nothing stays
        // recorded.
        recorded.reset();
        auto children = node->children();
        if (children.begin() != children.end()) {
          SyntaxNode first = *children.begin();
          if (first.kind() == SyntaxKind::CodeBlock || first.kind() == SyntaxKind::Expression) recorded = first;
        }
        break;
      }
      case SyntaxKind::Binding:
      case SyntaxKind::PropertyDeclaration:
        // The binding was reached without passing through a usable value, so there is no node
        // whose text an edit could replace.
        if (!recorded) return std::nullopt;
        return std::pair{*node, *recorded};
      // Stopping here keeps a token of a nested element from being credited to a binding further
      // out.
      case SyntaxKind::Element:
        return std::nullopt;
      default:
        break;
    }
  }
  return std::nullopt;
}

// Turns the property's binding offset into the places an edit needs: the binding itself, the same
// range widened by the comments that belong to it, and the value node. None when the element does
// not bind the property in its own source text.
std::optional<BindingSite> binding_site(const ElementRcNode& element, std::string_view name) {
  std::optional<std::uint32_t> offset = find_property_binding_offset(element, name);
  if (!offset) return std::nullopt;
  const SyntaxNode node = element.node();
  auto found = binding_at(node, *offset);
  if (!found) return std::nullopt;
  const auto& [binding, value] = *found;
  std::optional<SyntaxToken> first = binding.first_token();
  std::optional<SyntaxToken> last = binding.last_token();
  if (!first || !last) return std::nullopt;
  return BindingSite{binding.text_range(),
                     TextRange{left_extend(*first).text_range().start, right_extend(*last).text_range().end}, value};
}

}  // namespace

// Appends the properties declared directly on this element. Names in known_names are skipped,
// because a declaration nearer to the selected element hides them; the caller must extend that set
// between calls, as it is not changed here.
void add_element_properties(const Element& element, std::string_view group, std::uint32_t group_priority,
                            bool is_selected, const std::set<std::string>& known_names,
                            std::vector<PropertyInformation>& out) {
  for (const auto& [key, declaration] : element.property_declarations) {
    if (!declaration.property_type.is_property_type()) continue;
    if (!is_selected && !shown_from_base(declaration.visibility)) continue;
    // A declaration without a type node has no place in the source to point to, so it is not
    // listed.
    std::optional<SyntaxNode> type_node = declaration.type_node();
    if (!type_node) continue;
    // The name as the user wrote it is preferred to the map's key, since it is shown and later
    // compared with the name to edit.
    std::string name = declaration.written_name ? std::string(*declaration.written_name) : std::string(key);
    if (known_names.contains(name)) continue;
    const TextRange range = type_node->text_range();
    if (range.start > range.end) continue;
    PropertyInformation info;
    info.declared_at = DeclarationSite{type_node->source_file()->path(), range.start};
    info.property_type = declaration.property_type;
    info.name = std::move(name);
    info.group = std::string(group);
    info.group_priority = group_priority;
    info.visibility = declaration.visibility;
    out.push_back(std::move(info));
  }
}

std::vector<PropertyInformation> get_properties(const ElementRcNode& element, ParentLayoutKind layout_kind) {
  std::vector<PropertyInformation> result;
  std::set<std::string> known_names;
  const ElementRc& selected = element.element_handle();
  add_element_properties(*selected, "", 0, true, known_names, result);
  // Added only after the selected element's own declarations are listed; doing it earlier would
  // make them hide themselves.
  for (const auto& [written, key] : selected->written_name_keys) known_names.insert(std::string(written));

  std::uint32_t g = 10;
  std::uint32_t last = 0;
  ElementRc owner = selected;
  // Each base component gets its own group, with priorities 10, 20 and so on towards the builtin.
  // Afterwards last is the final component's priority, g is the builtin's, and owner is the
  // element whose base ended the chain.
  i_tarno_compiler::ElementType base = selected->base_type;
  // A component that inherits itself is reported by the loader; here it ends the chain.
  for (std::size_t steps = 0; base.is(ElementTypeKind::Component) && base.as_component() && steps < 1024; ++steps) {
    const auto& component = base.as_component();
    const ElementRc& root = component->root_element;
    if (!root) break;
    add_element_properties(*root, component->id, g, false, known_names, result);
    for (const auto& [written, key] : root->written_name_keys) {
      auto declaration = root->property_declarations.find(key);
      if (declaration == root->property_declarations.end()) continue;
      // A private declaration with a written name does not hide anything: a property of that name
      // further down the chain can still be listed.
      if (!declaration->second.written_name || declaration->second.visibility != PropertyVisibility::Private)
        known_names.insert(std::string(written));
    }
    last = g;
    g += 10;
    // The owner has to move along with base, because the builtin's defaults are created for the
    // element directly based on it.
    owner = root;
    base = root->base_type;
  }

  // The Component case is reached when the chain stopped early, at a missing root or at the step
  // limit. The builtin group is then unknown, but geometry, layout and accessibility still apply.
  switch (base.kind()) {
    case ElementTypeKind::Builtin:
      if (base.as_builtin()) add_builtin_group(owner, *base.as_builtin(), g, result);
      add_common_groups(*selected, layout_kind, last, result);
      break;
    case ElementTypeKind::Component:
    case ElementTypeKind::Error:
    case ElementTypeKind::Interface:
      add_common_groups(*selected, layout_kind, last, result);
      break;
    // A global has no geometry, layout or accessibility, so it shows nothing but its declarations.
    case ElementTypeKind::Global:
      break;
  }

  // property_binding_edit looks for the nearest bound neighbours in this order, so changing it
  // changes where new bindings are inserted.
  std::stable_sort(result.begin(), result.end(),
                   [](const PropertyInformation& a, const PropertyInformation& b) { return a.name < b.name; });
  for (PropertyInformation& property : result) {
    // The site is looked up on the selected element alone, while the value below may come from a
    // base component. A property can therefore have a value and no defined_at.
    property.defined_at = binding_site(element, property.name);
    // Starts at 0 for each property, so a long chain of links in one does not use up the allowance
    // of the next.
    int depth = 0;
    std::optional<Expression> value = binding_value(selected, property.name, depth);
    if (!value && (property.name == "transform-scale-x" || property.name == "transform-scale-y")) {
      // An axis not scaled of its own follows the scale of both axes.
      int scale_depth = 0;
      value = binding_value(selected, "transform-scale", scale_depth);
    }
    // Replaces the preset default only when a value was found; otherwise an unbound opacity would
    // lose its 1.0.
    if (value) property.default_value = std::move(value);
  }
  return result;
}

// Gives the binding's offset in the file, not relative to the element. The name is resolved first,
// because bindings are stored under the resolved name.
std::optional<std::uint32_t> find_property_binding_offset(const ElementRcNode& element, std::string_view name) {
  const SyntaxNode node = element.node();
  const TextRange range = node.text_range();
  const Element& e = *element.element_handle();
  const std::string resolved(e.lookup_property(name, PropertyLookupMode::Local).resolved_name);
  const i_tarno_compiler::BindingExpression* binding = e.binding(resolved);
  if (binding == nullptr || !binding->span || !binding->span->span.is_valid()) return std::nullopt;
  const auto& file = binding->span->source_file;
  // An offset into another file, or outside this element's text, would point at unrelated source
  // once it is used on this node, so both cases count as not found.
  if (!file || file->path() != node.source_file()->path()) return std::nullopt;
  const std::size_t offset = binding->span->span.offset;
  if (offset < range.start || offset >= range.end) return std::nullopt;
  return static_cast<std::uint32_t>(offset);
}

namespace {

// The expression of a binding with one debug hook looked through; null for the invalid one.
const Expression* real_expression(const i_tarno_compiler::BindingExpression& binding) {
  // Callers treat null as no expression of its own and go on to the two-way links.
  const Expression* expression = &binding.expression;
  if (const auto* hook = expression->as<Expression::DebugHook>()) expression = &*hook->expression;
  if (expression->is<Expression::Invalid>()) return nullptr;
  return expression;
}

// Wraps the value in one field access per name, first name innermost: value a with fields b and c
// becomes a.b.c.
Expression with_fields(Expression value, const std::vector<std::string>& fields) {
  for (const std::string& field : fields) value = Expression(Expression::StructFieldAccess{std::move(value), field});
  return value;
}

// Looks for a value in a fixed order: the element's own expression, its two-way links, the base
// component's root, and last the builtin's default. depth counts the links followed, and
// base_steps the base components passed.
std::optional<Expression> binding_value_in_chain(const ElementRc& element, std::string_view name, int& depth,
                                                 std::size_t base_steps) {
  if (++depth > kMaxBindingValueDepth || !element) return std::nullopt;
  // Local lookup turns the name as given, possibly an alias, into the name under which bindings
  // and builtin properties are stored.
  const std::string resolved(element->lookup_property(name, PropertyLookupMode::Local).resolved_name);
  if (const i_tarno_compiler::BindingExpression* binding = element->binding(resolved)) {
    if (const Expression* expression = real_expression(*binding)) return *expression;
    // The links are tried in order, and the first that leads to a value wins. A property link
    // without a value falls through to the next one.
    for (const auto& link : binding->two_way_bindings) {
      if (const auto* property = std::get_if<i_tarno_compiler::TwoWayBinding::Property>(&link.value)) {
        // A link to an element that is gone gives no value.
        if (auto value = binding_value_in_chain(property->property.try_element(), property->property.name(), depth, 0))
          return with_fields(std::move(*value), property->field_access);
      } else {
        // A link to model data has no expression of its own. A reference to the repeater's model,
        // narrowed by the field names, stands for it and ends the search.
        const auto& model = std::get<i_tarno_compiler::TwoWayBinding::ModelData>(link.value);
        return with_fields(Expression(Expression::RepeaterModelReference{model.repeated_element}), model.field_access);
      }
    }
  }
  const i_tarno_compiler::ElementType& base = element->base_type;
  if (base.is(ElementTypeKind::Component) && base.as_component()) {
    // Base chains are finite unless they loop, which the loader reports.
    if (base_steps >= 1024) return std::nullopt;
    // The base gets a counter of its own, so links already followed on this element do not shorten
    // the search there; base_steps grows instead.
    int fresh = 0;
    return binding_value_in_chain(base.as_component()->root_element, resolved, fresh, base_steps + 1);
  }
  if (base.is(ElementTypeKind::Builtin) && base.as_builtin()) {
    const auto& properties = base.as_builtin()->properties;
    auto found = properties.find(resolved);
    // A property unknown to the builtin has no default, so the result is empty and get_properties
    // keeps the preset one.
    if (found == properties.end()) return std::nullopt;
    return Expression::from_builtin_default(found->second.default_value, element);
  }
  return std::nullopt;
}

// State of one search along two-way links. The element pointers serve only for comparison and are
// not kept beyond the search.
struct LinkWalk {
  int steps = 0;
  std::vector<std::pair<const Element*, std::string>> visited;
};

// The stricter counterpart of binding_value_in_chain: it takes the name as it stands, follows only
// property links, and looks at neither base components nor builtin defaults. An empty result
// therefore means that nothing is bound, not even through a link.
std::optional<Expression> find_linked_expression(const ElementRc& element, std::string_view name, LinkWalk& walk) {
  if (!element || ++walk.steps > kMaxBindingValueDepth) return std::nullopt;
  const std::pair<const Element*, std::string> place{element.get(), std::string(name)};
  // Two properties linked to each other would lead back here: from a to b and then to a again,
  // where the search stops and gives no value. A place stays marked for the whole search, so a
  // second path to it is not tried either.
  if (std::find(walk.visited.begin(), walk.visited.end(), place) != walk.visited.end()) return std::nullopt;
  walk.visited.push_back(place);
  const i_tarno_compiler::BindingExpression* binding = element->binding(name);
  if (binding == nullptr) return std::nullopt;
  if (const Expression* expression = real_expression(*binding)) return *expression;
  for (const auto& link : binding->two_way_bindings) {
    const auto* property = std::get_if<i_tarno_compiler::TwoWayBinding::Property>(&link.value);
    if (property == nullptr) continue;
    if (auto value = find_linked_expression(property->property.try_element(), property->property.name(), walk))
      return with_fields(std::move(*value), property->field_access);
  }
  return std::nullopt;
}

}  // namespace

// The caller owns depth and should start it at 0; it is raised by one for this element and for
// each link followed from it.
std::optional<Expression> binding_value(const ElementRc& element, std::string_view name, int& depth) {
  return binding_value_in_chain(element, name, depth, 0);
}

// Each call starts with an empty walk, so separate lookups do not affect one another. The palette
// uses this one, so an unbound property of a global has no value there.
std::optional<Expression> find_binding_expression(const ElementRc& element, std::string_view name) {
  LinkWalk walk;
  return find_linked_expression(element, name, walk);
}

// Finds the first token of the comments that belong to the given one. A comment counts only once a
// line break is found before it, which shows that it starts its line. With "a: 1; // note", then
// "// about b", then "b: 2;" on separate lines, the result for b is "// about b"; "// note" stays
// with a.
SyntaxToken left_extend(const SyntaxToken& token) {
  SyntaxToken result = token;
  SyntaxToken candidate = token;
  for (std::optional<SyntaxToken> t = token.prev_token(); t; t = t->prev_token()) {
    if (t->kind() == SyntaxKind::Comment) {
      candidate = *t;
      continue;
    }
    if (t->kind() != SyntaxKind::Whitespace) break;
    const std::size_t breaks = line_breaks(t->text());
    if (breaks == 0) continue;
    result = candidate;
    // Two line breaks mean a blank line, and comments above that are not attached to the token.
    if (breaks >= 2) break;
  }
  return result;
}

SyntaxToken right_extend(const SyntaxToken& token) {
  SyntaxToken candidate = token;
  for (std::optional<SyntaxToken> t = token.next_token(); t; t = t->next_token()) {
    if (t->kind() == SyntaxKind::Whitespace) {
      if (line_breaks(t->text()) == 0) continue;
      return candidate;
    }
    if (t->kind() == SyntaxKind::Comment) {
      candidate = *t;
      continue;
    }
    if (t->kind() == SyntaxKind::RBrace) return candidate;
    return token;
  }
  return token;
}

// Makes the edit that sets a property. A property already bound in the element has only its value
// replaced; otherwise a whole binding line is inserted next to the closest bound neighbour by
// name, or right after the opening brace when there is none. No edit results for a name the
// element does not offer.
std::optional<WorkspaceEdit> property_binding_edit(const i_tarno_compiler::Url& uri,
                                                   std::optional<std::int32_t> version, const ElementRcNode& element,
                                                   std::string_view name, std::string_view value,
                                                   i_tarno_compiler::ColumnUnit columns) {
  std::vector<PropertyInformation> properties = get_properties(element, 0);
  auto named = [&] {
    return std::find_if(properties.begin(), properties.end(),
                        [&](const PropertyInformation& p) { return p.name == name; });
  };
  auto found = named();
  // A grid cell's col, row and spans are listed for a grid's child alone, and the panel
  // offers them there: the cache's elements know no layouts, so they are looked up as such.
  if (found == properties.end()) {
    properties = get_properties(element, 3);
    found = named();
  }
  if (found == properties.end()) return std::nullopt;
  const SyntaxNode node = element.node();
  auto edit_at = [&](TextRange range, std::string text) {
    return i_tarno_editor_preview::editing::create_workspace_edit(
        uri, version,
        {TextEdit{i_tarno_editor_preview::text_range_to_lsp_range(node.source_file(), range, columns), std::move(text)}});
  };
  // Only the value node's text is replaced, so the name, the comments and what follows the value
  // stay as they are.
  if (found->defined_at) return edit_at(found->defined_at->code_block_or_expression.text_range(), std::string(value));

  // New lines are indented four spaces deeper than the element; an element without a known indent
  // counts as unindented.
  const std::string indent = i_tarno_editor_preview::find_indent(node).value_or("") + "    ";
  const std::string binding = std::string(name) + ": " + std::string(value) + ";";
  const std::ptrdiff_t i = found - properties.begin();
  std::optional<std::ptrdiff_t> before;
  // Searches outwards for the nearest property on each side that is bound in this element's own
  // text, since only those have a position to insert at.
  for (std::ptrdiff_t b = i - 1; b >= 0; --b)
    if (properties[static_cast<std::size_t>(b)].defined_at) {
      before = b;
      break;
    }
  std::optional<std::ptrdiff_t> after;
  for (std::ptrdiff_t a = i + 1; a < static_cast<std::ptrdiff_t>(properties.size()); ++a)
    if (properties[static_cast<std::size_t>(a)].defined_at) {
      after = a;
      break;
    }
  // The closer neighbour wins, and a tie goes to the one before. For index 5 with bound neighbours
  // at 2 and 7, the distances 3 and 2 choose the later one; at 2 and 8 the earlier one is chosen.
  if (after && (!before || *after - i < i - *before)) {
    // The start includes the neighbour's leading comments, so the new line goes above them and
    // does not split them off. The indentation already there serves the new binding, and the
    // neighbour gets a fresh one after the line break.
    const std::uint32_t at = properties[static_cast<std::size_t>(*after)].defined_at->selection_range.start;
    return edit_at({at, at}, binding + "\n" + indent);
  }
  if (before) {
    // The end includes a trailing comment on the neighbour's line, so the new line starts after
    // it.
    const std::uint32_t at = properties[static_cast<std::size_t>(*before)].defined_at->selection_range.end;
    return edit_at({at, at}, "\n" + indent + binding);
  }
  std::optional<SyntaxToken> brace = node.child_token(SyntaxKind::LBrace);
  // Both braces must be there: an element still being typed has no reliable body to insert into.
  if (!brace || !node.child_token(SyntaxKind::RBrace)) return std::nullopt;
  const std::uint32_t at = brace->text_range().end;
  return edit_at({at, at}, "\n" + indent + binding);
}

namespace {

bool is_whitespace_with_line_break(const std::optional<SyntaxToken>& token) {
  return token && token->kind() == SyntaxKind::Whitespace && line_breaks(token->text()) > 0;
}

// Covers the part of a property declaration that gives its value, leaving the declaration itself.
// For "property <int> a: 5;" the range runs from the colon up to the semicolon, and "property
// <int> a;" remains.
tl::expected<TextRange, std::string> declaration_value_range(const SyntaxNode& declaration) {
  std::optional<SyntaxNode> expression = declaration.child_node(SyntaxKind::BindingExpression);
  if (!expression) return tl::unexpected(std::string("property declaration has no binding"));
  std::optional<SyntaxToken> colon = declaration.child_token(SyntaxKind::Colon);
  if (!colon) return tl::unexpected(std::string("property declaration has no colon"));
  const std::uint32_t start = colon->text_range().start;
  if (std::optional<SyntaxToken> semicolon = expression->child_token(SyntaxKind::Semicolon))
    return TextRange{start, semicolon->text_range().start};
  // A code block closes the value without a semicolon, so the range runs through its closing
  // brace, and remove_binding writes the missing semicolon.
  if (std::optional<SyntaxNode> block = expression->child_node(SyntaxKind::CodeBlock))
    if (std::optional<SyntaxToken> brace = block->child_token(SyntaxKind::RBrace))
      return TextRange{start, brace->text_range().end};
  return tl::unexpected(std::string("Could not find end of range to delete."));
}

// Covers a binding with its attached comments and, where it stands on lines of its own, the
// indentation before it and one line break after it. Deleting the range then leaves no empty line
// behind.
tl::expected<TextRange, std::string> binding_lines_range(const SyntaxNode& binding) {
  std::optional<SyntaxToken> first = binding.first_token();
  std::optional<SyntaxToken> last = binding.last_token();
  if (!first || !last) return tl::unexpected(std::string("empty binding"));
  const SyntaxToken left = left_extend(*first);
  std::uint32_t start = left.text_range().start;
  if (std::optional<SyntaxToken> before = left.prev_token(); is_whitespace_with_line_break(before)) {
    const std::string_view text = before->text();
    // Only the text after the last line break is this line's indentation: a line break followed by
    // four spaces gives 5 - 0 - 1 = 4. Blank lines before it are kept.
    const std::uint32_t indentation = static_cast<std::uint32_t>(text.size() - text.rfind('\n') - 1);
    if (start >= indentation) start -= indentation;
  }
  const SyntaxToken right = right_extend(*last);
  std::uint32_t end = right.text_range().end;
  // The range ends just past the first line break, so the indentation of the following line is
  // untouched.
  if (std::optional<SyntaxToken> after = right.next_token(); is_whitespace_with_line_break(after))
    end = after->text_range().start + static_cast<std::uint32_t>(after->text().find('\n')) + 1;
  return TextRange{start, end};
}

}  // namespace

// Removes the value the element itself gives a property. Walking up from the binding's offset, a
// plain binding loses its whole text, while a property declaration loses only its value, because
// other code may still use the property. Failures are returned as messages.
tl::expected<WorkspaceEdit, std::string> remove_binding(const i_tarno_compiler::Url& uri,
                                                         std::optional<std::int32_t> version,
                                                         const ElementRcNode& element, std::string_view name,
                                                         i_tarno_compiler::ColumnUnit columns) {
  std::optional<std::uint32_t> offset = find_property_binding_offset(element, name);
  if (!offset) return tl::unexpected(std::string("Could not find property to delete."));
  const SyntaxNode node = element.node();
  std::optional<SyntaxToken> token = SyntaxNode::wrap(node.cursor().token_at_offset(*offset).right_biased());
  if (!token) return tl::unexpected(std::string("Could not find range to delete."));
  for (std::optional<SyntaxNode> n = token->parent(); n; n = n->parent()) {
    tl::expected<TextRange, std::string> range;
    std::string replacement;
    switch (n->kind()) {
      // Reaching the element means that the offset lay in neither kind of binding; going further
      // would delete something from an outer element.
      case SyntaxKind::Element:
        return tl::unexpected(std::string("Could not find range to delete."));
      case SyntaxKind::PropertyDeclaration:
        range = declaration_value_range(*n);
        // A code block has no semicolon of its own: the declaration needs one.
        if (range && !n->child_node(SyntaxKind::BindingExpression)->child_token(SyntaxKind::Semicolon))
          replacement = ";";
        break;
      case SyntaxKind::Binding:
        range = binding_lines_range(*n);
        break;
      default:
        // Continues the walk with the parent node, since the continue applies to the for loop
        // around the switch. The code after the switch runs only once a range was tried.
        continue;
    }
    if (!range) return tl::unexpected(std::move(range.error()));
    return i_tarno_editor_preview::editing::create_workspace_edit(
        uri, version,
        {TextEdit{i_tarno_editor_preview::text_range_to_lsp_range(node.source_file(), *range, columns),
                  std::move(replacement)}});
  }
  return tl::unexpected(std::string("Could not find range to delete."));
}

}  // namespace tarno_lsp::preview
