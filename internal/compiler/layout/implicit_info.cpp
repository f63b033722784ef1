// The implicit layout info of layout items and the questions layout
// lowering asks about a cell.
#include <algorithm>
#include <limits>

#include <boost/container/small_vector.hpp>

#include "common/internal_error.h"
#include "compiler/expression_tree/children.h"
#include "compiler/layout/layout.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/members/members.h"
#include "compiler/types/builtin_structs.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler {

namespace {

using Orientation = Orientation;

// The elements a walk along a base chain has met, to stop on a cycle: chains
// are a few links long, so a short list searched in line does, where a tree
// cost an allocation per link.
class Met {
 public:
  // Used by walks that insert the starting element themselves, as the loops in
  // implicit_layout_info_call and is_layout do on entry.
  Met() = default;
  // Counts the first element as met already, for a walk that begins at its base; a chain that
  // leads back to the start then stops there.
  explicit Met(const Element* first) { met_.push_back(first); }
  // Returns false when the element was met before, which the walks take as their signal to stop.
  bool insert(const Element* element) {
    if (std::find(met_.begin(), met_.end(), element) != met_.end()) return false;
    met_.push_back(element);
    return true;
  }

 private:
  boost::container::small_vector<const Element*, 8> met_;
};

// Gives null for a base that is no component, for an empty component pointer and for a component
// without a root, so a walk needs just one test to know the chain has ended. The pointer is
// borrowed from the component.
const Element* component_root(const ElementType& type) {
  if (!type.is(ElementTypeKind::Component) || !type.as_component()) return nullptr;
  return type.as_component()->root_element.get();
}

Expression layout_number(double value, Unit unit = Unit::None) { return Expression::NumberLiteral{value, unit}; }

// Builds an info that leaves the size free: 0px to the largest float, preferred 0px, 0 to 100
// percent. Only the stretch differs between callers.
Expression constant_layout_info(double stretch) {
  Expression::Struct info{get(BuiltinStruct::LayoutInfo), {}};
  info.values.emplace("min", layout_number(0, Unit::Px));
  info.values.emplace("max", layout_number(std::numeric_limits<float>::max(), Unit::Px));
  info.values.emplace("preferred", layout_number(0, Unit::Px));
  info.values.emplace("min_percent", layout_number(0));
  info.values.emplace("max_percent", layout_number(100));
  info.values.emplace("stretch", layout_number(stretch));
  return info;
}

// Tells the run-time builtin call, the last resort of implicit_layout_info_call, from its other
// answers: a property, a component's function or a constant struct.
bool is_implicit_layout_info_call(const Expression& expression) {
  const auto* call = expression.as<Expression::FunctionCall>();
  if (!call) return false;
  const auto* builtin = std::get_if<Callable::Builtin>(&call->function.value);
  return builtin && builtin->function.kind == BuiltinFunctionKind::ImplicitLayoutInfo;
}

// Returns the slot itself, so that implicit_layout_info can store the property it creates there.
std::optional<NamedReference>& implicit_field(Element& element, Orientation orientation) {
  return orientation == Orientation::Horizontal ? element.implicit_layout_info_h : element.implicit_layout_info_v;
}
const std::optional<NamedReference>& implicit_field(const Element& element, Orientation orientation) {
  return orientation == Orientation::Horizontal ? element.implicit_layout_info_h : element.implicit_layout_info_v;
}

}  // namespace

// Declares the property without binding it; that is left to the caller. If the name already
// resolves on the element, a unique one is made instead, so callers must go on with the name in
// the returned reference and not the one they passed.
NamedReference create_new_prop(const ElementRc& element, std::string_view name, Type type) {
  const bool taken = element->lookup_property_type(name, PropertyLookupMode::ByKey) != Type::invalid();
  std::string key = taken ? unique_member_name(*element, name) : std::string(name);
  PropertyDeclaration declaration;
  declaration.property_type = std::move(type);
  declaration.synthesized = true;
  element->property_declarations.insert_or_assign(key, std::move(declaration));
  return NamedReference::make(element, key);
}

// Walks down the base chain and takes the first answer: a component's width-constrained function,
// a component's layout info property, a builtin's constant info. Failing these it falls back to
// the ImplicitLayoutInfo call. The result is empty only if the caller wants implicitly sized
// elements and the builtin reached is not one. Names found on a root further down are referenced
// through the starting element, since that is the instance being asked about.
std::optional<Expression> implicit_layout_info_call(const ElementRc& element, Orientation orientation,
                                                    bool only_if_implicit_size, std::optional<Expression> constraint) {
  const bool own_height = element->layout_info_h_uses_own_height;
  Met seen;
  // The loop has no step of its own: a component moves on to its root, anything else breaks out. A
  // cycle ends it too and leads to the builtin call.
  for (const Element* current = element.get(); current && seen.insert(current);) {
    if (const Element* root = component_root(current->base_type)) {
      // Must come before the property test, because a plain property could not take the width into
      // account.
      if (orientation == Orientation::Vertical && constraint && root->layout_info_v_with_constraint) {
        Expression::FunctionCall call{
            {Callable::Function{NamedReference::make(element, root->layout_info_v_with_constraint->name())}},
            {*constraint},
            std::nullopt};
        return call;
      }
      if (auto property = current->base_layout_info_prop(orientation, own_height))
        return Expression::PropertyReference{NamedReference::make(element, property->name())};
      current = root;
      continue;
    }
    if (current->base_type.is(ElementTypeKind::Builtin) && current->base_type.as_builtin()) {
      const auto& builtin = *current->base_type.as_builtin();
      if (only_if_implicit_size && builtin.default_size_binding != DefaultSizeBinding::ImplicitSize)
        return std::nullopt;
      if (builtin.constant_layout_info_stretch) return constant_layout_info(*builtin.constant_layout_info_stretch);
    }
    break;
  }
  Expression::FunctionCall call{
      {Callable::Builtin{{BuiltinFunctionKind::ImplicitLayoutInfo, orientation}}}, {}, std::nullopt};
  call.arguments.emplace_back(Expression::ElementReference{element});
  // No constraint is passed as -1. Moving the constraint is fine here, as the loop that copies
  // from it has ended.
  call.arguments.push_back(constraint ? std::move(*constraint) : layout_number(-1));
  return call;
}

// Finds a property that implicit_layout_info has stored on the element or on the root of any
// component it derives from, the nearest one first. Nothing is created.
std::optional<NamedReference> implicit_layout_info_prop(const ElementRc& element, Orientation orientation) {
  if (const auto& own = implicit_field(*element, orientation)) return own;
  Met seen(element.get());
  for (const Element* root = component_root(element->base_type); root && seen.insert(root);
       root = component_root(root->base_type)) {
    if (const auto& cached = implicit_field(*root, orientation)) return NamedReference::make(element, cached->name());
  }
  return std::nullopt;
}

// Puts the builtin call behind a property, so that repeated questions share one binding. The first
// horizontal query on an element creates the property and fills the slot; the second finds it and
// returns a reference. Other kinds of answer are returned as they are, and so is the call of a
// repeated element, which gets no property.
std::optional<Expression> implicit_layout_info(const ElementRc& element, Orientation orientation,
                                               bool only_if_implicit_size) {
  std::optional<Expression> call = implicit_layout_info_call(element, orientation, only_if_implicit_size, std::nullopt);
  if (!call || !is_implicit_layout_info_call(*call) || element->repeated) return call;
  if (auto cached = implicit_layout_info_prop(element, orientation)) return Expression::PropertyReference{*cached};
  const bool horizontal = orientation == Orientation::Horizontal;
  // The type has to be read from the call here, before the binding below takes the expression
  // over.
  NamedReference property =
      create_new_prop(element, horizontal ? "implicit-layoutinfo-h" : "implicit-layoutinfo-v", call->ty());
  BindingExpression binding(std::move(*call));
  binding.span = element->to_source_location();
  element->bindings.insert_or_assign(property.name(), std::move(binding));
  implicit_field(*element, orientation) = property;
  return Expression::PropertyReference{property};
}

// An element with its own layout info property counts only if a constrained function exists on it
// or on its base component's root, hence the order of the tests. For the rest the question is put
// without a constraint, and only an answer that ends in the builtin call means yes; a constant or
// a property means no.
bool is_height_for_width_cell(const ElementRc& element) {
  if (element->layout_info_v_with_constraint) return true;
  if (const Element* root = component_root(element->base_type); root && root->layout_info_v_with_constraint)
    return true;
  if (element->layout_info_prop) return false;
  auto call = implicit_layout_info_call(element, Orientation::Vertical, false, std::nullopt);
  return call && is_implicit_layout_info_call(*call);
}

// Yields the width only when minimum and maximum are the same reference, it is a logical length
// and the element's edition is at least 1.19. An element with no known edition gets nothing.
std::optional<NamedReference> fixed_cell_width(const ElementRc& element, const LayoutConstraints& constraints) {
  if (!constraints.fixed_width || !constraints.min_width || !constraints.max_width) return std::nullopt;
  if (!(*constraints.min_width == *constraints.max_width)) return std::nullopt;
  if (constraints.min_width->ty().kind() != TypeKind::LogicalLength) return std::nullopt;
  auto edition = element->edition();
  if (!edition || *edition < TarnoEdition{1, 19}) return std::nullopt;
  return constraints.min_width;
}

// The value of wrap is not looked at: for Text and TextInput it is enough that it is bound, or
// that the analysis saw it set here or in a derived element. Other builtins, and elements without
// one, answer no.
bool builtin_height_depends_on_width(const ElementRc& element) {
  auto builtin = element->builtin_type();
  if (!builtin) return false;
  const std::string& name = builtin->name;
  if (name == "Image" || name == "StyledText") return true;
  if (name != "Text" && name != "TextInput") return false;
  if (element->is_binding_set("wrap", false)) return true;
  auto analysis = element->property_analysis.find("wrap");
  return analysis != element->property_analysis.end() &&
         (analysis->second.is_set || analysis->second.is_set_in_derived);
}

// Besides building the expression, this replaces the constraints of the component's root with ones
// built under the given ignore_explicit_size.
Expression repeated_element_layout_info(const ElementRc& element, Orientation orientation, bool ignore_explicit_size) {
  const auto& base = element->base_type;
  if (!base.is(ElementTypeKind::Component) || !base.as_component())
    i_tarno_common::internal_error("entered unreachable code: a repeated element's base_type is always Component");
  const ComponentRc& component = base.as_component();
  BuildDiagnostics unused;
  component->root_constraints =
      LayoutConstraints::build(component->root_element, unused, std::nullopt, ignore_explicit_size);
  BoxLayout box;
  // The box runs across the axis asked about, so the instances are merged and not added up: a
  // horizontal query makes a vertical box with the repeated element as its single item.
  box.orientation = orientation == Orientation::Horizontal ? Orientation::Vertical : Orientation::Horizontal;
  box.elems.push_back(LayoutItem{element, {}, std::nullopt, std::nullopt});
  box.is_synthesized_repeated_merge = true;
  return Expression::ComputeBoxLayoutInfo{std::move(box), orientation, std::nullopt};
}

// The search is used only to reach the nodes. The predicate returns false even after marking,
// since a true would end the walk before later box infos were seen.
void mark_repeated_cells_child_of_layout(const Expression& expression) {
  // Every node is asked, so the test is made in line rather than through a
  // call per node: a search that finds nothing visits them all.
  find_node(
      expression,
      [](const Expression& node) {
        const auto* info = node.as<Expression::ComputeBoxLayoutInfo>();
        if (!info) return false;
        for (const LayoutItem& item : info->layout->elems) {
          if (!item.element || !item.element->repeated) continue;
          const auto& base = item.element->base_type;
          if (base.is(ElementTypeKind::Component) && base.as_component() && base.as_component()->root_element)
            base.as_component()->root_element->child_of_layout = true;
        }
        return false;
      },
      false);
}

// Adds a function from a width to a LayoutInfo and records it in the field that
// implicit_layout_info_call and is_height_for_width_cell read. The body refers to its argument as
// the first and only one, a logical length.
void synthesize_layoutinfo_v_with_constraint_on(const ElementRc& element, Expression body,
                                                const SourceLocation& location) {
  auto signature = std::make_shared<Function>();
  signature->return_type = Type::structure(get(BuiltinStruct::LayoutInfo));
  signature->args = {Type::simple(TypeKind::LogicalLength)};
  signature->arg_names = {"width"};
  NamedReference function =
      create_new_prop(element, "layoutinfo-v-with-constraint", Type::function(std::move(signature)));
  BindingExpression binding(std::move(body));
  binding.span = location;
  binding.priority = 0;
  // Uses the name of the reference, as create_new_prop may have had to choose another than the one
  // asked for.
  element->set_binding(function.name(), std::move(binding));
  element->layout_info_v_with_constraint = function;
}

// Follows component bases until a builtin settles the question by its name. A missing root or a
// cycle answers no.
bool is_layout(const ElementType& type) {
  Met seen;
  const ElementType* current = &type;
  while (true) {
    if (current->is(ElementTypeKind::Builtin) && current->as_builtin()) {
      const std::string& name = current->as_builtin()->name;
      return name == "GridLayout" || name == "HorizontalLayout" || name == "VerticalLayout" || name == "FlexboxLayout";
    }
    const Element* root = component_root(*current);
    if (!root || !seen.insert(root)) return false;
    // A layout that was already lowered has Empty as its base and is known only by the layout kept
    // in its debug info. This has to be tested before stepping on, or the walk would reach Empty
    // and answer no.
    const bool lowered_layout =
        root->base_type.is(ElementTypeKind::Builtin) && root->base_type.as_builtin() &&
        root->base_type.as_builtin()->name == "Empty" &&
        std::any_of(root->debug.begin(), root->debug.end(), [](const auto& info) { return info.layout.has_value(); });
    if (lowered_layout) return true;
    current = &root->base_type.get();
  }
}

}  // namespace i_tarno_compiler
