#include "compiler/llr/lower_layout_expression.h"

#include <map>

#include "common/internal_error.h"
#include "compiler/builtin_structs.h"

namespace i_tarno_compiler::llr::lowering {

using i_tarno_common::internal_error;
using L = expression::Expression;
using T = expression_tree::Expression;

expression::Expression make_struct(langtype::BuiltinStruct structure,
                                   std::vector<std::pair<std::string, expression::Expression>> values) {
  std::map<std::string, L> fields;
  for (auto& [name, value] : values) fields.insert_or_assign(std::move(name), std::move(value));
  return L::Struct{builtin_structs::get(structure), std::move(fields)};
}

namespace {

bool any_restriction(const layout::LayoutConstraints& constraints, Orientation orientation) {
  return !constraints.for_each_restrictions(orientation).empty();
}

L override_layout_info(L base, ExpressionLoweringCtx& ctx, const layout::LayoutConstraints& constraints,
                       Orientation orientation, const std::optional<NamedReference>& fixed_size) {
  auto layout_info = builtin_structs::get(langtype::BuiltinStruct::LayoutInfo);
  auto layout_info_type = langtype::Type::structure(layout_info);
  std::map<std::string, L> values;
  for (const auto& [field, type] : layout_info->fields) {
    values.emplace(field, L::StructFieldAccess{L::ReadLocalVariable{"layout_info", layout_info_type}, field});
  }
  for (const auto& [property, field] : constraints.for_each_restrictions(orientation)) {
    values.insert_or_assign(std::string(field), L::PropertyReference{ctx.map_property_reference(property)});
  }
  if (fixed_size) values.insert_or_assign("preferred", L::PropertyReference{ctx.map_property_reference(*fixed_size)});
  std::vector<L> block;
  block.emplace_back(L::StoreLocalVariable{"layout_info", std::move(base)});
  block.emplace_back(L::Struct{layout_info, std::move(values)});
  return L::CodeBlock{std::move(block)};
}

T required(std::optional<T> expression) {
  if (!expression) internal_error("called `Option::unwrap()` on a `None` value");
  return std::move(*expression);
}

}  // namespace

expression::Expression get_layout_info(const ElementRc& element, ExpressionLoweringCtx& ctx,
                                       const layout::LayoutConstraints& constraints, Orientation orientation,
                                       std::optional<expression_tree::Expression> cross_size) {
  L base;
  if (orientation == Orientation::Vertical && cross_size && element->layout_info_v_with_constraint) {
    std::vector<T> arguments;
    arguments.push_back(std::move(*cross_size));
    base = lower_expression(
        T::FunctionCall{expression_tree::Callable{expression_tree::Callable::Function{*element->layout_info_v_with_constraint}},
                        std::move(arguments), std::nullopt},
        ctx);
  } else if (element->layout_info_prop) {
    const auto& [horizontal, vertical] = *element->layout_info_prop;
    const NamedReference* reference = &vertical;
    if (orientation == Orientation::Horizontal) {
      reference = element->layout_info_h_at_own_height && element->layout_info_h_uses_own_height
                      ? &*element->layout_info_h_at_own_height
                      : &horizontal;
    }
    base = L::PropertyReference{ctx.map_property_reference(*reference)};
  } else {
    std::optional<T> info;
    if (!cross_size) {
      if (auto property = layout::implicit_layout_info_prop(element, orientation)) info = T::PropertyReference{*property};
    }
    if (!info) info = layout::implicit_layout_info_call(element, orientation, false, std::move(cross_size));
    base = lower_expression(required(std::move(info)), ctx);
  }
  if (!any_restriction(constraints, orientation)) return base;
  return override_layout_info(std::move(base), ctx, constraints, orientation, std::nullopt);
}

std::optional<expression::Expression> get_fixed_size_root_layout_info(const ElementRc& element,
                                                                      ExpressionLoweringCtx& ctx,
                                                                      const layout::LayoutConstraints& constraints,
                                                                      Orientation orientation) {
  const bool horizontal = orientation == Orientation::Horizontal;
  const auto& minimum = horizontal ? constraints.min_width : constraints.min_height;
  const auto& maximum = horizontal ? constraints.max_width : constraints.max_height;
  const bool fixed = horizontal ? constraints.fixed_width : constraints.fixed_height;
  if (!minimum || !fixed || !maximum || !(*minimum == *maximum)) return std::nullopt;
  if (!minimum->ty().is(langtype::TypeKind::LogicalLength)) return std::nullopt;
  std::optional<T> info;
  if (auto property = layout::implicit_layout_info_prop(element, orientation)) info = T::PropertyReference{*property};
  if (!info) info = layout::implicit_layout_info_call(element, orientation, false, std::nullopt);
  L base = lower_expression(required(std::move(info)), ctx);
  return override_layout_info(std::move(base), ctx, constraints, orientation, minimum);
}

}  // namespace i_tarno_compiler::llr::lowering
