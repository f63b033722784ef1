// Box layouts of one child, placed by plain expressions.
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
#include "compiler/passes/lower_layout/parts.h"
#include "compiler/types/builtin_structs.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {


}  // namespace

namespace {

// Replaces the solver call of a box layout that has one child by plain position and size
// expressions on that child. The entry point collects the matching bindings of each element; each
// is then checked in full before the first write, so a layout that does not qualify keeps its
// solver call. For one that does, the child's bindings are rewritten, the solved property is
// dropped, and the layout's own horizontal and vertical infos are rebuilt from the child's where
// possible. Marking the cells of repeated elements is a separate walk over the expressions.
struct SingleCell {
  NameKey name;
  BoxLayout layout;
};

// Replaces what a binding computes, keeping a debug hook around it.
void replace_expression(BindingExpression& binding, Expression value) {
  if (auto* hook = binding.expression.as<Expression::DebugHook>())
    *hook->expression = std::move(value);
  else
    binding.expression = std::move(value);
}

// The child's position and size must already be bound when this is called; a missing binding is an
// internal error and is not created here.
BindingExpression& own_binding(const ElementRc& element, std::string_view name) {
  BindingExpression* binding = element->binding_mut(name);
  if (!binding)
    i_tarno_common::internal_error(fmt::format("the layout set no '{}' on its only child", name));
  return *binding;
}

// An element with layout info properties gives a reference to the one for the axis, others an
// implicit layout info call. The horizontal variant at the element's own height is taken only when
// it exists and is marked as used.
std::optional<Expression> child_layout_info(const ElementRc& child, Orientation orientation) {
  if (const auto& info = child->layout_info_prop) {
    if (orientation == Orientation::Vertical) return reference(info->second);
    if (child->layout_info_h_at_own_height && child->layout_info_h_uses_own_height)
      return reference(*child->layout_info_h_at_own_height);
    return reference(info->first);
  }
  return implicit_layout_info_call(child, orientation, false, std::nullopt);
}

// One field of the cell's layout info: its constraint, else the field of the
// child's information where that can be read at compile time.
std::optional<Expression> single_cell_box_layout(const std::optional<Expression>& info,
                                                 const std::optional<NamedReference>& constraint,
                                                 std::string_view field) {
  // The constraint wins over the child's info. A reference is read field by field at run time, a
  // struct literal hands out the field's expression, and for other forms the result is none, which
  // makes the caller give up.
  if (constraint) return reference(*constraint);
  if (!info) return std::nullopt;
  if (info->is<Expression::PropertyReference>()) return Expression::StructFieldAccess{*info, std::string(field)};
  if (const auto* literal = info->as<Expression::Struct>()) {
    auto found = literal->values.find(std::string(field));
    if (found != literal->values.end()) return found->second;
  }
  return std::nullopt;
}

// Where the fields of the child's info come from: a property reference or the values of a struct
// literal. With neither, only constraints can supply a value.
struct InfoSource {
  bool is_reference = false;
  std::optional<std::map<std::string, Expression>> fields;
};

// Reads a referenced info through the local "cell_layout_info" and raises `local_used`, so that
// the caller stores the variable only when something reads it.
std::optional<Expression> single_cell_layout_info_binding(const InfoSource& source, bool& local_used,
                                                          const Type& info_type, std::string_view field) {
  if (source.is_reference) {
    local_used = true;
    return Expression::StructFieldAccess{Expression::ReadLocalVariable{"cell_layout_info", info_type},
                                         std::string(field)};
  }
  if (source.fields) {
    auto found = source.fields->find(std::string(field));
    if (found != source.fields->end()) return found->second;
  }
  return std::nullopt;
}

// The constraints of one axis, as pointers into the LayoutConstraints they were picked from, which
// must outlive this struct.
struct AxisConstraints {
  const std::optional<NamedReference>* min;
  const std::optional<NamedReference>* max;
  const std::optional<NamedReference>* preferred;
  const std::optional<NamedReference>* stretch;
  // When set, the child's own size property stands in for min, max and preferred.
  bool fixed;
};

AxisConstraints axis_constraints(const LayoutConstraints& c, Orientation orientation) {
  if (orientation == Orientation::Horizontal)
    return {&c.min_width, &c.max_width, &c.preferred_width, &c.horizontal_stretch, c.fixed_width};
  return {&c.min_height, &c.max_height, &c.preferred_height, &c.vertical_stretch, c.fixed_height};
}

// A percentage cannot be compared with lengths. On the layout's axis it stops the optimization; on
// the other axis the child's info is used in its place.
bool is_percent(const std::optional<NamedReference>& reference) {
  return reference && reference->ty().kind() == TypeKind::Percent;
}

// (stretch, factor) of the alignment, or none when it is not a constant the
// cell can be placed by.
std::optional<std::pair<bool, double>> alignment_factor(const std::optional<NamedReference>& alignment) {
  // No alignment means stretch. The factor is the share of the free space that goes before the
  // child.
  if (!alignment) return std::pair{true, 0.0};
  const ElementRc owner = alignment->element();
  // A property that is set somewhere may change at run time, so its binding does not tell the
  // alignment.
  if (auto analysis = owner->property_analysis.find(alignment->name());
      analysis != owner->property_analysis.end() && (analysis->second.is_set || analysis->second.is_set_in_derived))
    return std::nullopt;
  const BindingExpression* binding = owner->binding(alignment->name());
  // With a two-way binding the value can come from the other side, so it is not treated as a
  // constant.
  if (!binding || !binding->two_way_bindings.empty()) return std::nullopt;
  const auto* value = through_debug_hook(binding->expression).as<Expression::EnumerationValue>();
  if (!value) return std::nullopt;
  const std::string_view name = value->value.to_string();
  if (name == "stretch") return std::pair{true, 0.0};
  // With a single child there is no gap between items, so space-between acts like start, while
  // space-around and space-evenly leave equal room on both sides and act like center.
  if (name == "start" || name == "space-between") return std::pair{false, 0.0};
  if (name == "center" || name == "space-around" || name == "space-evenly") return std::pair{false, 0.5};
  if (name == "end") return std::pair{false, 1.0};
  return std::nullopt;
}

Expression min_of(Expression a, Expression b) { return min_max_expression(std::move(a), std::move(b), MinMaxOp::Min); }
Expression max_of(Expression a, Expression b) { return min_max_expression(std::move(a), std::move(b), MinMaxOp::Max); }

// Rebuilds one of the layout's two infos from the child's. Each early return leaves the existing
// binding in place, which stays valid because it does not depend on the outcome for the other
// axis.
void rewrite_cell_layout_info(const ElementRc& layout_element, const SingleCell& cell, const ElementRc& child,
                              Orientation orientation, bool stretch) {
  const LayoutItem& item = cell.layout.elems.front();
  const NamedReference& target =
      orientation == Orientation::Horizontal ? layout_element->layout_info_prop->first
                                             : layout_element->layout_info_prop->second;
  const AxisConstraints c = axis_constraints(item.constraints, orientation);
  const std::optional<Expression> info = child_layout_info(child, orientation);
  InfoSource source;
  if (info && info->is<Expression::PropertyReference>()) source.is_reference = true;
  if (info && info->is<Expression::Struct>()) source.fields = info->as<Expression::Struct>()->values;
  const Type info_type = layout_info_type();
  bool local_used = false;
  // The order of preference is the fixed size, then a constraint that is no percentage, then the
  // child's info.
  auto field = [&](const std::optional<NamedReference>& constraint, std::string_view name) -> std::optional<Expression> {
    if (c.fixed) return Expression::ReadLocalVariable{"cell_size", Type::simple(TypeKind::LogicalLength)};
    if (constraint && !is_percent(constraint)) return reference(*constraint);
    return single_cell_layout_info_binding(source, local_used, info_type, name);
  };
  std::optional<Expression> m = field(*c.min, "min");
  std::optional<Expression> big_m = field(*c.max, "max");
  std::optional<Expression> p = field(*c.preferred, "preferred");
  if (!m || !big_m || !p) return;
  std::optional<Expression> s;
  if (*c.stretch)
    s = reference(**c.stretch);
  else
    s = single_cell_layout_info_binding(source, local_used, info_type, "stretch");
  // Without a stretch value only these four builtins are taken to have 0; with another child the
  // info is not rewritten.
  if (!s) {
    auto builtin = child->builtin_type();
    const std::string_view name = builtin ? std::string_view(builtin->name) : std::string_view();
    if (name != "Text" && name != "Image" && name != "TextInput" && name != "StyledText") return;
    s = number(0);
  }
  const bool horizontal = orientation == Orientation::Horizontal;
  const std::optional<NamedReference>& start =
      horizontal ? cell.layout.geometry.padding.left : cell.layout.geometry.padding.top;
  const std::optional<NamedReference>& end =
      horizontal ? cell.layout.geometry.padding.right : cell.layout.geometry.padding.bottom;
  std::optional<Expression> padding;
  if (start && end)
    padding = binary(reference(*start), reference(*end), U'+');
  else if (start)
    padding = reference(*start);
  else if (end)
    padding = reference(*end);
  // The padding is read from a local variable, so the sum of both sides is computed once although
  // several fields add it.
  auto plus_padding = [&](Expression value) {
    if (!padding) return value;
    return binary(std::move(value), Expression::ReadLocalVariable{"layout_padding", Type::simple(TypeKind::LogicalLength)},
                  U'+');
  };
  Expression::Struct result{get(BuiltinStruct::LayoutInfo), {}};
  result.values.emplace("min", plus_padding(*m));
  if (orientation == cell.layout.orientation) {
    // Without stretch the child need not fill the layout, so the child's maximum does not limit it
    // and a huge constant is used.
    result.values.emplace("max", stretch ? max_of(plus_padding(*big_m), plus_padding(*m))
                                         : number(3.4028234663852886e38, Unit::Px));
    // The minimum is applied last and wins. With preferred 50, max 40, min 10 and padding 8 this
    // gives 40 + 8 = 48; with min 60 it gives 60 + 8 = 68.
    result.values.emplace("preferred", plus_padding(max_of(min_of(*p, *big_m), *m)));
  } else {
    // Across the layout's axis the maximum is first raised to the minimum: max 40 and min 60 give
    // 60, and a preferred 50 then becomes 60 too.
    result.values.emplace("max", plus_padding(max_of(*big_m, *m)));
    result.values.emplace("preferred", plus_padding(max_of(min_of(*p, max_of(*big_m, *m)), *m)));
  }
  result.values.emplace("min_percent", number(0));
  result.values.emplace("max_percent", number(100));
  result.values.emplace("stretch", std::move(*s));
  Expression::CodeBlock block;
  // The locals are stored ahead of the result that reads them. A fixed child can still need
  // "cell_layout_info", for its stretch value.
  if (source.is_reference && local_used)
    block.statements.emplace_back(Expression::StoreLocalVariable{"cell_layout_info", *info});
  if (c.fixed)
    block.statements.emplace_back(
        Expression::StoreLocalVariable{"cell_size", reference(child, horizontal ? "width" : "height")});
  if (padding) block.statements.emplace_back(Expression::StoreLocalVariable{"layout_padding", std::move(*padding)});
  Expression value = std::move(result);
  // The struct goes in as the last statement, which gives the block its value. Without locals no
  // block is needed.
  if (!block.statements.empty()) {
    block.statements.push_back(std::move(value));
    value = std::move(block);
  }
  const ElementRc owner = target.element();
  if (BindingExpression* binding = owner->binding_mut(target.name())) replace_expression(*binding, std::move(value));
}

void optimize_single_cell(const ElementRc& layout_element, const SingleCell& cell) {
  const LayoutItem& item = cell.layout.elems.front();
  const ElementRc& child = item.element;
  // A repeated child can have any number of instances, so one pair of expressions could not place
  // it.
  if (!child || child->repeated) return;
  const std::optional<std::pair<bool, double>> alignment = alignment_factor(cell.layout.geometry.alignment);
  if (!alignment) return;
  const auto [stretch, factor] = *alignment;
  const Orientation o = cell.layout.orientation;
  const AxisConstraints c = axis_constraints(item.constraints, o);
  if (is_percent(*c.min) || is_percent(*c.max) || is_percent(*c.preferred)) return;
  std::optional<Expression> preferred, min, max;
  // A fixed child keeps its own size binding and only its position is computed. The preferred size
  // matters only without stretch, where it caps the size.
  if (!c.fixed) {
    const std::optional<Expression> info = child_layout_info(child, o);
    if (!stretch) {
      preferred = single_cell_box_layout(info, *c.preferred, "preferred");
      if (!preferred) return;
    }
    min = single_cell_box_layout(info, *c.min, "min");
    max = single_cell_box_layout(info, *c.max, "max");
    if (!min || !max) return;
  }
  const AxisNames names = axis_names(o);
  const bool horizontal = o == Orientation::Horizontal;
  const std::optional<NamedReference>& start =
      horizontal ? cell.layout.geometry.padding.left : cell.layout.geometry.padding.top;
  const std::optional<NamedReference>& end =
      horizontal ? cell.layout.geometry.padding.right : cell.layout.geometry.padding.bottom;
  Expression position = start ? reference(*start) : number(0, Unit::Px);
  // For size 100, padding 10 on both sides and a child of 40, the free space is 80 - 40 = 40:
  // center gives 10 + 20 = 30 and end gives 10 + 40 = 50. The lower bound of 0 keeps an oversized
  // child at the leading padding.
  if (factor != 0) {
    Expression free_space = max_of(number(0, Unit::Px),
                                   binary(size_minus_padding(layout_element, names.main_size, start, end),
                                          reference(child, names.main_size), U'-'));
    position = binary(std::move(position), binary(std::move(free_space), number(factor), U'*'), U'+');
  }
  replace_expression(own_binding(child, names.main_position), std::move(position));
  if (!c.fixed) {
    // The bounds are applied in this order so that the minimum wins even over the available space:
    // space 80, preferred 50, max 40 and min 60 go 50, 40, 60.
    Expression size = size_minus_padding(layout_element, names.main_size, start, end);
    if (preferred) size = min_of(std::move(size), std::move(*preferred));
    size = min_of(std::move(size), std::move(*max));
    size = max_of(std::move(size), std::move(*min));
    replace_expression(own_binding(child, names.main_size), std::move(size));
  }
  // The solved property goes, binding and declaration together, once the child has its new
  // expressions. `cell` holds a copy of the layout, so it can still be used below.
  layout_element->take_binding_including_synthetic(cell.name);
  layout_element->property_declarations.erase(cell.name);
  if (!layout_element->layout_info_prop) return;
  for (Orientation orientation : {Orientation::Horizontal, Orientation::Vertical})
    rewrite_cell_layout_info(layout_element, cell, child, orientation, stretch);
}

}  // namespace

void mark_repeated_cells_child_of_layout(const ComponentRc& component) {
  // A layout places elements of the tree it is in, so a tree without a
  // repeated element has nothing to mark and its expressions are not walked.
  bool any_repeated = false;
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    // The int passed along is only a placeholder for the walker's state; the answer is collected
    // in the captured flag.
    any_repeated = any_repeated || element->repeated;
    return 0;
  });
  if (!any_repeated) return;
  visit_all_expressions_dyn(component, [](Expression& expression, TypeCallable) {
    // The qualified name reaches the function for a single expression; unqualified, the name would
    // find this one, which takes a component.
    i_tarno_compiler::mark_repeated_cells_child_of_layout(expression);
  });
}

void optimize_single_cell_layouts(const ComponentRc& component) {
  recurse_elem_including_sub_components<int>(component, 0, [](const ElementRc& element, const int&) {
    // Matches are collected first because optimizing a cell removes a binding from the map this
    // loop iterates over.
    std::vector<SingleCell> cells;
    for (const auto& [name, binding] : element->bindings) {
      if (const auto* hook = binding.expression.as<Expression::DebugHook>(); hook && hook->synthetic) continue;
      const auto* solve = through_debug_hook(binding.expression).as<Expression::SolveBoxLayout>();
      // Only a solve along the layout's own axis with exactly one item qualifies.
      if (!solve || solve->orientation != solve->layout->orientation || solve->layout->elems.size() != 1) continue;
      cells.push_back({name, *solve->layout});
    }
    for (const SingleCell& cell : cells) optimize_single_cell(element, cell);
    return 0;
  });
}

}  // namespace i_tarno_compiler::passes
