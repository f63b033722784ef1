// List-view row visibility.
#include "compiler/passes/listview.h"

#include <utility>
#include <vector>

#include "compiler/object_tree/component.h"
#include "compiler/object_tree/typed_slots/typed_slots.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/types/native_class.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::passes {

namespace {

// Checks and then fills in the function that scrolls a list view to a row.
// `check_children_in_flickable` follows the component's `@children` through its bases with
// `children_type` and reports an error unless they end in a builtin Flickable.
// `lower_ensure_row_visible` later walks the used components and, for a repeated element that
// carries a list view's function, replaces that function's empty body with a builtin call. A body
// with statements of its own is an error and stays as it is.
bool is_list_view(const Component& component) {
  return component.id == "ListView" && component.root_element->declares_ensure_row_visible();
}

bool is_builtin_flickable(const ElementType& type) {
  return type.is(ElementTypeKind::Builtin) && type.as_builtin() && type.as_builtin()->name == "Flickable";
}

// Only a code block with no statements counts as empty; any other expression is taken for a body
// written by the user.
bool is_empty_body(const Expression& expression) {
  const auto* block = expression.as<Expression::CodeBlock>();
  return block && block->statements.empty();
}

// Recognizes the call built by `ensure_row_visible_call`, so that meeting the same function again
// changes nothing.
bool is_lowered_body(const Expression& expression) {
  const auto* call = expression.as<Expression::FunctionCall>();
  if (!call) return false;
  const auto* builtin = std::get_if<Callable::Builtin>(&call->function.value);
  return builtin && builtin->function.kind == BuiltinFunctionKind::ListViewEnsureRowVisible;
}

Expression ensure_row_visible_call(const ElementRc& repeated, const ElementRc& flickable) {
  std::vector<Expression> arguments;
  arguments.emplace_back(Expression::ElementReference{repeated});
  arguments.emplace_back(Expression::ElementReference{flickable});
  // Indices 0 and 1 forward the declared function's own parameters, so its declaration must take
  // an Int32 and then a ScrollBehavior.
  arguments.emplace_back(Expression::FunctionParameterReference{0, Type::simple(TypeKind::Int32)});
  arguments.emplace_back(Expression::FunctionParameterReference{
      1, Type::enumeration(builtin_types().enumeration(BuiltinEnum::ScrollBehavior))});
  return Expression::FunctionCall{Callable{Callable::Builtin{BuiltinFunctionKind::ListViewEnsureRowVisible}},
                                  std::move(arguments), std::nullopt};
}

// The body changed belongs to the element that the repeater's reference names, not to `repeated`
// itself.
void lower_listview_row(const ElementRc& repeated, const ElementRc& parent, BuildDiagnostics& diag) {
  if (!repeated->repeated || !repeated->repeated->listview || !repeated->repeated->listview->ensure_row_visible)
    return;
  const NamedReference& function = *repeated->repeated->listview->ensure_row_visible;
  const ElementRc list_view = function.element();
  BindingExpression* body = list_view->binding_mut(function.name());
  // Must come before the empty test: a body already lowered is a call, not an empty block, and
  // would be reported as the user's.
  if (!body || is_lowered_body(body->expression)) return;
  if (!is_empty_body(body->expression)) {
    diag.push_error("Remove the body of 'ensure-row-visible', the compiler provides it for a 'ListView'",
                    body->to_source_location());
    return;
  }
  const auto flickable = parent ? parent->builtin_type() : nullptr;
  // Under any other parent the body stays empty, so a later repeated element naming the same
  // function can still fill it.
  if (flickable && flickable->name == "Flickable") body->expression = ensure_row_visible_call(repeated, parent);
}

}  // namespace

ElementType children_type(const ElementType& type) {
  ElementType current = type;
  // A component inheriting itself through its imports ends the walk.
  for (std::size_t depth = 0; depth < 4096 && current.is(ElementTypeKind::Component); ++depth) {
    const ComponentRc& component = current.as_component();
    if (!component) break;
    auto children = component->child_insertion_points.find("@children");
    const ElementRc& holder =
        children != component->child_insertion_points.end() ? children->second.parent : component->root_element;
    // If `@children` sits in a Flickable element, one step gives the builtin type and the loop
    // ends. Without an insertion point the root's base is followed instead.
    current = holder->base_type;
  }
  return current;
}

void check_children_in_flickable(const ComponentRc& component, BuildDiagnostics& diag) {
  if (!is_list_view(*component)) return;
  if (is_builtin_flickable(children_type(ElementType::component(component)))) return;
  constexpr const char* kMessage =
      "Place '@children' directly in a 'Flickable' so that 'ensure-row-visible' can scroll this 'ListView'";
  auto children = component->child_insertion_points.find("@children");
  // The error goes to the most precise place known: the insertion point, else the component's
  // declared name, else its root element.
  if (children != component->child_insertion_points.end() && children->second.node) {
    diag.push_error(kMessage, insertion_point_syntax(*children->second.node));
  } else if (std::optional<SyntaxNode> name =
                 component->node ? component->node->child_node(SyntaxKind::DeclaredIdentifier) : std::nullopt) {
    diag.push_error(kMessage, *name);
  } else {
    diag.push_error(kMessage, component->root_element->to_source_location());
  }
  if (const BindingExpression* body = component->root_element->binding("ensure-row-visible"))
    diag.push_note("'ensure-row-visible' is declared here", body->to_source_location());
}

void lower_ensure_row_visible(const Document& document, BuildDiagnostics& diag) {
  document.visit_all_used_components([&](const ComponentRc& component) {
    // The element returned becomes `parent` for its children; the walk starts with null, which
    // `lower_listview_row` has to accept.
    recurse_elem_including_sub_components<ElementRc>(component, nullptr,
                                                     [&](const ElementRc& element, const ElementRc& parent) {
                                                       lower_listview_row(element, parent, diag);
                                                       return element;
                                                     });
  });
}

}  // namespace i_tarno_compiler::passes
