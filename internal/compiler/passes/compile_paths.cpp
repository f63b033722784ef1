// Literal commands are parsed by the same parser as the run time's, so a
// path draws the same whether its commands are known ahead or computed.
// It reads "commands" literals as written: declared in resolving/literals_read_as_written.def.
#include "compiler/passes/compile_paths.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "common/path_commands.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/types/builtin_structs.h"

namespace i_tarno_compiler::passes {

namespace {

using i_tarno_common::BuiltPath;
using i_tarno_common::PathPoint;

// Wraps an expression the pass made itself; whatever priority the constructor gave is replaced by
// 0.
BindingExpression structural(Expression expression) {
  BindingExpression binding(std::move(expression));
  binding.priority = 0;
  return binding;
}

// Takes the binding out, whatever it holds; a synthetic hook counts as none.
std::optional<BindingExpression> take_real_binding(Element& element, std::string_view name) {
  // The binding leaves the element even when it is a synthetic hook, so an empty result does not
  // mean the element was left untouched.
  std::optional<BindingExpression> binding = element.take_binding_including_synthetic(name);
  if (binding && is_synthetic_debug_hook(binding->expression)) return std::nullopt;
  return binding;
}

// Gives a non-null element or ends in an internal error, which is why the callers dereference the
// result unchecked.
std::shared_ptr<const BuiltinElement> lookup_path(const i_tarno_compiler::TypeRegister& type_register) {
  auto path = type_register.lookup_element("Path");
  if (path && path->is(ElementTypeKind::Builtin) && path->as_builtin()) return path->as_builtin();
  if (path && path->is(ElementTypeKind::Component))
    i_tarno_common::internal_error("This should not happen because of inlining");
  i_tarno_common::internal_error("invalid type");
}

bool is_path(const Element& element) {
  std::shared_ptr<const BuiltinElement> builtin = element.builtin_type();
  return builtin && builtin->name == "Path";
}

// Dash lengths repeat in pairs of dash and gap: an odd list is doubled.
void compile_dash_array(Element& element, BuildDiagnostics& diag) {
  std::optional<BindingExpression> binding = take_real_binding(element, "stroke-dash-array");
  if (!binding) return;
  // Looks through a debug hook, so a wrapped array literal is still recognised. The reference
  // points into the local binding, which has to outlive the reads below.
  const Expression& expression = through_debug_hook(binding->expression);
  const auto* array = expression.as<Expression::Array>();
  if (!array) {
    if (expression.ty().is(TypeKind::Array)) diag.push_error("`stroke-dash-array` must be an array literal", *binding);
    return;
  }
  std::vector<float> values;
  for (const Expression& item : array->values) {
    const auto* number = item.as<Expression::NumberLiteral>();
    if (number && number->unit == Unit::Px) values.push_back(static_cast<float>(number->value));
  }
  if (values.size() % 2 == 1) {
    // The count is fixed before the loop because each push makes the list longer. Lengths 5, 3, 2
    // become 5, 3, 2, 5, 3, 2, so dash and gap swap roles in the second half.
    const std::size_t count = values.size();
    for (std::size_t i = 0; i < count; ++i) values.push_back(values[i]);
  }
  element.set_binding("stroke-dash-array", structural(Expression::DashArray{std::move(values)}));
}

// Builds the built-in point structure with its coordinates widened from float to double and given
// no unit.
Expression point_expression(PathPoint point) {
  Expression::Struct value{i_tarno_compiler::get(BuiltinStruct::Point), {}};
  value.values.emplace("x", Expression::NumberLiteral{static_cast<double>(point.x), Unit::None});
  value.values.emplace("y", Expression::NumberLiteral{static_cast<double>(point.y), Unit::None});
  return value;
}

// Handles the "commands" binding; false when there is none.
bool compile_commands(const ElementRc& element, const BuiltinElement& path, BuildDiagnostics& diag) {
  std::optional<BindingExpression> commands = take_real_binding(*element, "commands");
  if (!commands) return false;
  for (const ElementRc& child : element->children) {
    if (!path_element_type(*child, path)) continue;
    diag.push_error("Path elements cannot be mixed with the use of the SVG commands property", *child);
    // True means that a "commands" binding was there, not that it compiled: the caller then skips
    // the sub-elements, which here stay among the children. Only the first one met is reported.
    return true;
  }
  std::optional<Path> result;
  if (const auto* literal = commands->expression.as<Expression::StringLiteral>()) {
    auto events = compile_path_from_string_literal(literal->value);
    if (!events) {
      diag.push_error(fmt::format("Error parsing SVG commands ({})", events.error()), *commands);
      return true;
    }
    // From here a literal and a computed string differ only in the kind of path data held: ready
    // events for the first, the whole expression for the second.
    result = Path{std::move(*events)};
  } else if (!commands->expression.ty().is(TypeKind::String)) {
    diag.push_error("The commands property only accepts strings", *element);
    return true;
  } else {
    result = Path{Path::Commands{std::move(commands->expression)}};
  }
  element->set_binding("elements", structural(Expression::PathData{std::move(*result)}));
  return true;
}

// Splits the children in two: path sub-elements become segments in the order written, and the
// others go back to the element, also in their order.
void compile_sub_elements(const ElementRc& element, const BuiltinElement& path, BuildDiagnostics& diag) {
  ComponentRc component = element->enclosing_component.lock();
  if (!component) i_tarno_common::internal_error("a Path without its component");
  std::vector<PathElement> collected;
  // The list is emptied first so that it can be refilled while the old children are walked.
  std::vector<ElementRc> children = std::exchange(element->children, {});
  for (ElementRc& child : children) {
    std::shared_ptr<const BuiltinElement> type = path_element_type(*child, path);
    if (!type) {
      element->children.push_back(std::move(child));
      continue;
    }
    // A repeated sub-element is reported and dropped: it is neither put back among the children
    // nor made a segment.
    if (child->repeated) {
      diag.push_error("Path elements are not supported with `for`-`in` syntax, yet", *child);
      continue;
    }
    PathElement segment{type, {}};
    // Only properties the accepted type declares are moved into the segment; a property without a
    // real binding gets no entry there.
    for (const auto& [name, info] : type->properties) {
      if (std::optional<BindingExpression> binding = take_real_binding(*child, name))
        segment.bindings.emplace(name, std::move(*binding));
    }
    collected.push_back(std::move(segment));
    // The child is kept with its former parent in the component's list of optimized elements. This
    // comes last, as the move leaves `child` empty and its bindings had to be taken before.
    component->optimized_elements.push_back(OptimizedElement{std::move(child), element});
  }
  // Without sub-elements no binding is set, so an "elements" binding already there is not replaced
  // by an empty path.
  if (collected.empty()) return;
  element->set_binding("elements", structural(Expression::PathData{Path{Path::Elements{std::move(collected)}}}));
}

// The syntax node to report a placeholder at, whichever alternative the insertion point holds;
// empty when it has none.
std::optional<SyntaxNode> placeholder_node(const ChildrenInsertionPoint& point) {
  if (!point.node) return std::nullopt;
  return std::visit([](const auto& value) { return std::optional<SyntaxNode>(value.node); }, point.node->value);
}

}  // namespace

// Matches by native class name, not by element name, and returns the Path's own entry for the type
// rather than the element's. An element without a built-in type or native class never matches.
std::shared_ptr<const BuiltinElement> path_element_type(const Element& element, const BuiltinElement& path) {
  std::shared_ptr<const BuiltinElement> builtin = element.builtin_type();
  if (!builtin || !builtin->native_class) return nullptr;
  for (const auto& [name, accepted] : path.additional_accepted_child_types) {
    if (accepted->native_class && accepted->native_class->class_name == builtin->native_class->class_name)
      return accepted;
  }
  return nullptr;
}

bool declares_path_elements(const Element& element, const BuiltinElement& path) {
  std::shared_ptr<const BuiltinElement> builtin = element.builtin_type();
  if (!builtin || builtin->name != path.name) return false;
  // The sub-elements may sit on a base's root instead of on the element: an empty use of a
  // component whose root is a Path with a `LineTo` still gives true.
  return element.any_in_inheritance_chain([&](const Element& link) {
    return std::any_of(link.children.begin(), link.children.end(),
                       [&](const ElementRc& child) { return path_element_type(*child, path) != nullptr; });
  });
}

// Turns the parser's verbs and points into two parallel lists that are read in step: begin takes
// one point, line two, quadratic three, cubic four, and the two ends none. Since every segment
// repeats its start, begin, line, close with points (0,0) and (10,0) gives three events and the
// points (0,0), (0,0), (10,0).
tl::expected<Path::Events, std::string> compile_path_from_string_literal(std::string_view commands) {
  auto built = i_tarno_common::parse_path_commands(commands);
  if (!built) return tl::unexpected(built.error());
  const auto& path_event = builtin_types().enumeration(BuiltinEnum::PathEvent);
  // An event's value is its position in the enumeration, found by name, so reordering the
  // enumeration needs no change here, while renaming a value ends in an internal error.
  auto event = [&](std::string_view name) {
    auto it = std::find(path_event->values.begin(), path_event->values.end(), name);
    if (it == path_event->values.end()) i_tarno_common::internal_error("a path event without value");
    return Expression(Expression::EnumerationValue{
        EnumerationValue{static_cast<std::size_t>(it - path_event->values.begin()), path_event}});
  };
  Path::Events events;
  std::size_t next_point = 0;
  // Where the last step ended, which is the start point of the next segment.
  PathPoint current;
  auto take = [&] {
    // Guards against verbs that ask for more points than the parser delivered.
    if (next_point >= built->points.size()) i_tarno_common::internal_error("a path step without point");
    return built->points[next_point++];
  };
  for (BuiltPath::Verb verb : built->verbs) {
    switch (verb) {
      case BuiltPath::Verb::begin:
        current = take();
        events.events.push_back(event("begin"));
        events.points.push_back(point_expression(current));
        break;
      case BuiltPath::Verb::line:
        events.events.push_back(event("line"));
        // The start has to be written before `current` is replaced, or the segment would start and
        // end at the same point.
        events.points.push_back(point_expression(current));
        current = take();
        events.points.push_back(point_expression(current));
        break;
      case BuiltPath::Verb::quadratic: {
        events.events.push_back(event("quadratic"));
        events.points.push_back(point_expression(current));
        // The control point is passed on without becoming `current`; only the end point does.
        events.points.push_back(point_expression(take()));
        current = take();
        events.points.push_back(point_expression(current));
        break;
      }
      case BuiltPath::Verb::cubic: {
        events.events.push_back(event("cubic"));
        events.points.push_back(point_expression(current));
        // Both control points come first, in the parser's order, then the end point.
        events.points.push_back(point_expression(take()));
        events.points.push_back(point_expression(take()));
        current = take();
        events.points.push_back(point_expression(current));
        break;
      }
      case BuiltPath::Verb::close: events.events.push_back(event("end-closed")); break;
      case BuiltPath::Verb::end_open: events.events.push_back(event("end-open")); break;
    }
  }
  return events;
}

void compile_paths(const ComponentRc& component, const i_tarno_compiler::TypeRegister& type_register,
                   BuildDiagnostics& diag) {
  // Looked up once and held for the whole walk, as the helpers take it by reference.
  const std::shared_ptr<const BuiltinElement> path = lookup_path(type_register);
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    if (!is_path(*element)) return 0;
    // Dashes do not depend on how the shape is given, so they are compiled before the commands can
    // end the work on this element.
    compile_dash_array(*element, diag);
    if (compile_commands(element, *path, diag)) return 0;
    compile_sub_elements(element, *path, diag);
    return 0;
  });
}

// Two checks: first the component's own slots placed inside a populated Path, then the elements
// that add children or commands to a base that is already populated.
void check_derived_paths(const ComponentRc& component, const i_tarno_compiler::TypeRegister& type_register,
                         BuildDiagnostics& diag) {
  const std::shared_ptr<const BuiltinElement> path = lookup_path(type_register);
  for (const auto& [slot, point] : component->child_insertion_points) {
    if (!point.parent || !declares_path_elements(*point.parent, *path)) continue;
    std::string what = slot == "@children" ? std::string("The @children placeholder") : fmt::format("The slot '{}'", slot);
    std::string message = fmt::format("{}: cannot be placed in a Path that already has path elements", what);
    // Without a syntax node the error is still reported, only with no position.
    if (std::optional<SyntaxNode> node = placeholder_node(point))
      diag.push_error(std::move(message), *node);
    else
      diag.push_diagnostic({std::move(message), {}, DiagnosticLevel::Error});
  }
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    if (!element->base_type.is(ElementTypeKind::Component) || !element->base_type.as_component()) return 0;
    // A plain use of a populated base adds nothing and is accepted; only children or a "commands"
    // binding would populate it again.
    if (element->children.empty() && !element->binding("commands")) return 0;
    const ComponentRc& base = element->base_type.as_component();
    // A base with a children placeholder is not reported here: the loop above rejects a
    // placeholder inside a populated Path when it runs on the component that declares it.
    if (base->child_insertion_points.contains("@children")) return 0;
    if (declares_path_elements(*base->root_element, *path))
      diag.push_error("The Path was already populated in the base type and it can't be re-populated again", *element);
    return 0;
  });
}

}  // namespace i_tarno_compiler::passes
