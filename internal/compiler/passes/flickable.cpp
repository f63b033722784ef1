// A repeated child of a list view scrolls by its own "y": its rows are
// placed by the list view, so the viewport's "y" and "height" stay unlinked
// there and each row's root reads "actual-y" less the content position.
#include "compiler/passes/flickable.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/internal_error.h"
#include "compiler/builtin_macros/builtin_macros.h"
#include "compiler/layout/layout.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/expression_builders.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {

bool builtin_is_layout(const Element& element) {
  std::shared_ptr<const BuiltinElement> builtin = element.builtin_type();
  return builtin && is_layout(ElementType::builtin(builtin));
}

// Editions before 1.19 counted only plain layouts; later ones also the
// repeaters of layouts, except the rows of a list view.
bool is_layout_child(const Element& child) {
  std::optional<TarnoEdition> edition = child.edition();
  if (edition && *edition >= TarnoEdition{1, 19})
    return is_layout(child.base_type) && (!child.repeated || !child.repeated->listview);
  return !child.repeated && builtin_is_layout(child);
}

// A repeated child that reports no preferred size counts as unbounded, or
// one such row would limit the Flickable to nothing.
Expression unbounded_when_zero(Expression preferred) {
  const Type length = Type::simple(TypeKind::LogicalLength);
  Expression::CodeBlock block;
  block.statements.emplace_back(Expression::StoreLocalVariable{"repeated_preferred", std::move(preferred)});
  Expression::Condition condition{
      Expression::BinaryExpression{Expression::ReadLocalVariable{"repeated_preferred", length},
                                   Expression::NumberLiteral{0, Unit::Px}, U'=', std::nullopt},
      Expression::NumberLiteral{3.4028234663852886e38, Unit::Px},
      Expression::ReadLocalVariable{"repeated_preferred", length}, std::nullopt};
  block.statements.emplace_back(std::move(condition));
  return block;
}

// A repeated layout child is measured as one made once would be: without its own bound size,
// which may follow the Flickable's and would make the Flickable's size depend on itself.
Expression layout_child_scalar(const ElementRc& child, Orientation orientation, std::string_view property,
                               std::string_view field) {
  if (!child->repeated) return reference(child, property);
  Expression access =
      Expression::StructFieldAccess{repeated_element_layout_info(child, orientation, true), std::string(field)};
  if (field == "preferred") return unbounded_when_zero(std::move(access));
  return access;
}

// The smallest of the layout children's terms, when there is a layout child
// and the property is not set outside states already.
void set_binding_if_not_explicit(const ElementRc& flickable, std::string_view property, Orientation orientation,
                                 std::string_view field) {
  if (flickable->is_binding_set_outside_states(property, false)) return;
  std::optional<Expression> result;
  for (const ElementRc& child : flickable->children) {
    if (!is_layout_child(*child)) continue;
    Expression term = layout_child_scalar(child, orientation, property, field);
    result = result ? min_max_expression(std::move(*result), std::move(term), MinMaxOp::Min) : std::move(term);
  }
  if (!result) return;
  flickable->set_binding_if_not_set(std::string(property), [&] { return std::move(*result); });
}

// The content is at least as large as the Flickable and as the smallest size
// of each layout child.
void set_content_size(const ElementRc& flickable, std::string_view content, std::string_view size,
                      std::string_view min_property, Orientation orientation) {
  if (flickable->is_binding_set_outside_states(content, false)) return;
  Expression result = reference(flickable, size);
  for (const ElementRc& child : flickable->children) {
    if (!is_layout_child(*child)) continue;
    Expression term =
        child->repeated
            ? Expression(Expression::StructFieldAccess{repeated_element_layout_info(child, orientation, true), "min"})
            : reference(child, min_property);
    result = min_max_expression(std::move(result), std::move(term), MinMaxOp::Max);
  }
  flickable->set_binding_if_not_set(std::string(content), [&] { return std::move(result); });
}

void fixup_geometry(const ElementRc& flickable) {
  if (!flickable->is_binding_set_outside_states("height", false)) {
    set_binding_if_not_explicit(flickable, "max-height", Orientation::Vertical, "max");
    set_binding_if_not_explicit(flickable, "preferred-height", Orientation::Vertical, "preferred");
  }
  if (!flickable->is_binding_set_outside_states("width", false)) {
    set_binding_if_not_explicit(flickable, "max-width", Orientation::Horizontal, "max");
    set_binding_if_not_explicit(flickable, "preferred-width", Orientation::Horizontal, "preferred");
  }
  set_content_size(flickable, "content-width", "width", "min-width", Orientation::Horizontal);
  set_content_size(flickable, "content-height", "height", "min-height", Orientation::Vertical);
}

BindingExpression link_to(const ElementRc& element, std::string_view name) {
  BindingExpression binding(Expression::Invalid{});
  binding.priority = 0;
  binding.two_way_bindings.push_back(TwoWayBinding{TwoWayBinding::Property{NamedReference::make(element, name), {}}});
  return binding;
}

// Each row's root reads its own "actual-y", which the list view sets, less
// the content position recorded first for the list view.
void place_list_view_rows(const std::vector<ElementRc>& children, const NamedReference& content_y) {
  for (const ElementRc& child : children) {
    if (!child->repeated || !child->base_type.is(ElementTypeKind::Component)) continue;
    const ComponentRc& component = child->base_type.as_component();
    if (!component) continue;
    const ElementRc& root = component->root_element;
    NamedReference actual_y = create_new_prop(root, "actual-y", Type::simple(TypeKind::LogicalLength));
    actual_y.mark_as_set();
    BindingExpression y(Expression::BinaryExpression{Expression::PropertyReference{actual_y},
                                                     Expression::PropertyReference{content_y}, U'-',
                                                     std::nullopt});
    y.priority = 0;
    root->set_binding("y", std::move(y));
    if (!root->geometry_props) i_tarno_common::internal_error("a list view row without geometry");
    root->geometry_props->y = actual_y;
  }
}

void create_viewport(const ElementRc& flickable, const i_tarno_compiler::TypeRegister& type_register) {
  std::vector<ElementRc> children = std::exchange(flickable->children, {});
  std::optional<NamedReference> list_view_content_y;
  for (const ElementRc& child : children) {
    if (child->repeated && child->repeated->listview) {
      list_view_content_y = child->repeated->listview->content_y;
      break;
    }
  }
  if (list_view_content_y) place_list_view_rows(children, *list_view_content_y);

  Element viewport;
  viewport.id = flickable->id + "-content";
  viewport.base_type = type_register.get_empty_type();
  viewport.children = std::move(children);
  viewport.enclosing_component = flickable->enclosing_component;
  viewport.lowering_flags.is_flickable_viewport = true;
  const std::shared_ptr<const BuiltinElement>& builtin = flickable->base_type.as_builtin();
  if (!builtin) i_tarno_common::internal_error("a Flickable without its builtin element");
  constexpr std::string_view kPrefix = "content-";
  for (const auto& [name, info] : builtin->properties) {
    if (!name.starts_with(kPrefix)) continue;
    std::string suffix = name.substr(kPrefix.size());
    if (list_view_content_y && (suffix == "y" || suffix == "height")) continue;
    viewport.bindings.emplace(std::move(suffix), link_to(flickable, name));
  }
  viewport.property_analysis["y"].is_set_in_derived = true;
  viewport.property_analysis["x"].is_set_in_derived = true;
  ElementRc viewport_rc = Element::make_rc(std::move(viewport));

  ComponentRc component = flickable->enclosing_component.lock();
  if (!component) i_tarno_common::internal_error("a Flickable without its component");
  for (auto& [name, point] : component->child_insertion_points)
    if (point.parent == flickable) point.parent = viewport_rc;
  flickable->children.push_back(std::move(viewport_rc));
}

}  // namespace

bool is_flickable_element(const Element& element) {
  return element.base_type.is(ElementTypeKind::Builtin) && element.base_type.as_builtin() &&
         element.base_type.as_builtin()->name == "Flickable";
}

void handle_flickable(const ComponentRc& component, const i_tarno_compiler::TypeRegister& type_register) {
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    if (!is_flickable_element(*element)) return 0;
    fixup_geometry(element);
    create_viewport(element, type_register);
    return 0;
  });
}

}  // namespace i_tarno_compiler::passes
