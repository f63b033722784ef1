// The vertical layout info of elements whose height depends on their width.
#include "compiler/passes/lower_layout.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <cmath>
#include <utility>
#include <vector>

#include "common/internal_error.h"
#include "compiler/builtin_macros/builtin_macros.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/object_tree/named_reference_visitors.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/expression_builders.h"
#include "compiler/types/builtin_structs.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {


}  // namespace

namespace {

// Builds, for elements whose height depends on their width, a second form of the vertical layout
// info that takes the width as a function parameter. The walk at the end finishes children before
// parents, so a parent's rewritten body can call the function a child already has and pass its own
// width parameter on. Finishing an element copies its vertical info binding, replaces the
// width-dependent parts of the copy and attaches the result to the element. Whether an element
// depends on its width is passed up to its parent even where no function was made.
Expression width_parameter() {
  return Expression::FunctionParameterReference{0, Type::simple(TypeKind::LogicalLength)};
}

// The element's own width-dependent vertical layout info, else its base's.
std::optional<NamedReference> width_dependent_info(const ElementRc& element) {
  // An inherited function is addressed through this element rather than through the base, so the
  // call reads the values of this instance.
  if (element->layout_info_v_with_constraint) return element->layout_info_v_with_constraint;
  if (auto inherited = element->inherited_layout_info_v_with_constraint())
    return NamedReference::make(element, inherited->name());
  return std::nullopt;
}

// The argument is parameter 0 of the function being built, so the call only has a meaning inside a
// body that itself receives a width.
Expression call_with_width(const NamedReference& function) {
  Expression::FunctionCall call{{Callable::Function{function}}, {}, std::nullopt};
  call.arguments.push_back(width_parameter());
  return call;
}

// An empty result means the property is no height constraint; "preferred-height", for example,
// gives "preferred".
std::string_view constraint_field(std::string_view name) {
  if (name == "min-height") return "min";
  if (name == "max-height") return "max";
  if (name == "preferred-height") return "preferred";
  if (name == "vertical-stretch") return "stretch";
  return {};
}

// The vertical layout info of a body, computed for the width parameter.
// A constraint bound to an expression is inlined once per body: a reference
// met again stays a reference, so bindings that read each other end.
void rewrite_layoutinfo_v_for_constraint(Expression& body) {
  // If a's min-height reads b's and b's reads a's, each is expanded once and the next read of a's
  // stays a reference.
  std::set<std::pair<const Element*, std::string>> inlined;
  visit_recursive_mut(body, [&](Expression& expression) {
    if (auto* info = expression.as<Expression::ComputeBoxLayoutInfo>()) {
      // For the vertical axis the cross size is the width. Horizontal infos nested in the same
      // body keep the cross size they have.
      if (info->orientation == Orientation::Vertical) info->cross_axis_size = Box<Expression>(width_parameter());
      return;
    }
    if (auto* info = expression.as<Expression::ComputeGridLayoutInfo>()) {
      if (info->orientation == Orientation::Vertical) info->cross_axis_size = Box<Expression>(width_parameter());
      return;
    }
    if (auto* info = expression.as<Expression::ComputeFlexboxLayoutInfo>()) {
      if (info->orientation == Orientation::Vertical) info->cross_axis_size = Box<Expression>(width_parameter());
      return;
    }
    if (auto* call = expression.as<Expression::FunctionCall>()) {
      const auto* builtin = std::get_if<Callable::Builtin>(&call->function.value);
      if (!builtin || builtin->function.kind != BuiltinFunctionKind::ImplicitLayoutInfo ||
          builtin->function.orientation != Orientation::Vertical || call->arguments.empty())
        return;
      // The element is held weakly: when it is gone, the call stays as it was.
      const auto* target = call->arguments.front().as<Expression::ElementReference>();
      ElementRc element = target ? target->element.lock() : nullptr;
      if (!element) return;
      // An element with its own function has the whole call replaced. A builtin without one gets
      // the width in the second argument, and a call that has no second argument is left alone.
      if (auto function = width_dependent_info(element)) {
        expression = call_with_width(*function);
      } else if (element->is_builtin_height_for_width() && call->arguments.size() > 1) {
        call->arguments[1] = width_parameter();
      }
      return;
    }
    auto* read = expression.as<Expression::PropertyReference>();
    if (!read) return;
    ElementRc element = read->reference.try_element();
    if (!element) return;
    const std::string_view name = read->reference.name();
    if (std::string_view field = constraint_field(name); !field.empty()) {
      // A read of child.min-height becomes the "min" field of the child's function called with the
      // width. Without a function, the binding is inlined so that width-dependent parts inside it
      // are reached as well.
      if (auto function = width_dependent_info(element)) {
        expression = Expression::StructFieldAccess{call_with_width(*function), std::string(field)};
        return;
      }
      const BindingExpression* bound = element->binding(name);
      // The insertion into the set comes last in the test, so a binding refused by the earlier
      // conditions does not use up its one expansion.
      if (bound && !bound->expression.is<Expression::PropertyReference>() &&
          inlined.emplace(element.get(), name).second)
        expression = Expression(bound->expression);
      return;
    }
    // A read of the complete vertical info, not of one field, becomes the call itself.
    if (element->layout_info_prop && name == element->layout_info_prop->second.name())
      if (auto function = width_dependent_info(element)) expression = call_with_width(*function);
  });
}

bool declares_flexbox_with_vertical_cross_axis(const Element& element) {
  // Only the first debug entry is consulted. Each relation other than main axis counts as cross
  // here.
  if (element.debug.empty() || !element.debug.front().layout) return false;
  const auto* flexbox = std::get_if<FlexboxLayout>(&element.debug.front().layout->value);
  return flexbox && flexbox->axis_relation(Orientation::Vertical) != AxisRelation::MainAxis;
}

// Gives the element its width-dependent vertical layout info when it needs
// one; `depends` says whether its children or repeated component do.
bool finish_height_for_width(const ElementRc& element, bool depends) {
  depends = depends || element->is_builtin_height_for_width() || declares_flexbox_with_vertical_cross_axis(*element);
  if (const Element* root = base_root(*element); root && root->layout_info_v_with_constraint) depends = true;
  // The answer is returned even when nothing is made here, because the parent has to learn of the
  // dependence either way.
  if (element->layout_info_v_with_constraint || !depends || !element->layout_info_prop) return depends;
  const BindingExpression* vertical = element->binding(element->layout_info_prop->second.name());
  if (!vertical) return depends;
  // The rewrite works on a copy; the ordinary vertical info binding keeps its expression.
  Expression body = vertical->expression;
  SourceLocation location = vertical->span ? *vertical->span : element->to_source_location();
  rewrite_layoutinfo_v_for_constraint(body);
  synthesize_layoutinfo_v_with_constraint_on(element, std::move(body), location);
  return depends;
}

}  // namespace

// Returns whether the root's height depends on its width.
bool synthesize_layoutinfo_v_with_constraint(const ElementRc& root) {
  // Children first, then a repeated element's component; trees are as deep as
  // the source nests them, hence the stack. The children are read in place:
  // finishing an element adds to its members only.
  struct Frame {
    ElementRc element;
    std::size_t next = 0;
    bool depends = false;
    // Set before the component's root is pushed, so the component is not entered again when this
    // frame is back on top.
    bool entered_component = false;
  };
  std::vector<Frame> stack;
  stack.push_back({root});
  bool result = false;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.element->children.size()) {
      // The child is copied and the index advanced before the push, since growing the stack can
      // move the frames and leave `top` dangling.
      ElementRc child = top.element->children[top.next++];
      stack.push_back({std::move(child)});
      continue;
    }
    if (!top.entered_component) {
      top.entered_component = true;
      if (top.element->repeated && top.element->base_type.is(ElementTypeKind::Component) &&
          top.element->base_type.as_component()) {
        ElementRc component_root = top.element->base_type.as_component()->root_element;
        stack.push_back({std::move(component_root)});
        continue;
      }
    }
    // The frame is popped only afterwards, as `top` still refers to it. The root's answer becomes
    // the result; others are merged into the frame below, which for a component root is the
    // repeated element.
    const bool depends = finish_height_for_width(top.element, top.depends);
    stack.pop_back();
    if (stack.empty())
      result = depends;
    else
      stack.back().depends = stack.back().depends || depends;
  }
  return result;
}

}  // namespace i_tarno_compiler::passes
