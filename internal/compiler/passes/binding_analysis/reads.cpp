/*
 * Picks the references, names and elements that the read-reporting templates hand to their
 * handler, and decides whether a size constraint depends on its own element's geometry. The
 * helpers in `reads_detail` each answer one question about an element or a call, and report
 * nothing themselves. The constraint search runs a worklist over property names, finding for each
 * the binding that applies and following the properties it reads. No state outlives a call, so the
 * functions can be called in any order. A broken element or component handle ends in an internal
 * error, while an ordinary absence gives null, false or an empty span.
 */
#include "compiler/object_tree/component.h"
#include "compiler/passes/binding_analysis/reads.h"

#include <utility>

#include <boost/container/small_vector.hpp>

namespace i_tarno_compiler::passes {

namespace reads_detail {

NamedReference own_layout_info_reference(const Element& element, Orientation orientation) {
  if (orientation == Orientation::Vertical) return element.layout_info_prop->second;
  // The flag alone is not enough: the separate reference must be set as well, or the ordinary
  // horizontal one below is used.
  if (element.layout_info_h_at_own_height && element.layout_info_h_uses_own_height)
    return *element.layout_info_h_at_own_height;
  return element.layout_info_prop->first;
}

ElementRc repeated_component_root(const ElementRc& element) {
  const auto& base = element->base_type;
  if (!base.is(ElementTypeKind::Component) || !base.as_component())
    i_tarno_common::internal_error("should be a component because of the repeater_component pass");
  return base.as_component()->root_element;
}

// Null covers both an empty argument list and a first argument of another kind, so callers can
// skip such a call with a plain test. An element reference whose target has expired is not treated
// as absent; it is an internal error.
ElementRc element_argument(const Expression::FunctionCall& call) {
  if (call.arguments.empty()) return nullptr;
  const auto* reference = call.arguments.front().as<Expression::ElementReference>();
  if (!reference) return nullptr;
  ElementRc element = reference->element.lock();
  if (!element) i_tarno_common::internal_error("an element argument of a builtin call is gone");
  return element;
}

ElementRc component_root(const ElementRc& context) {
  ComponentRc component = context->enclosing_component.lock();
  if (!component) i_tarno_common::internal_error("an analysed expression's element has no component");
  return component->root_element;
}

// The spans point into static arrays, so they stay valid after the call and callers may iterate
// them freely. Text gives eight names horizontally and nine vertically, where "line-height-factor"
// joins; StyledText gives the same four for both.
std::span<const std::string_view> implicit_layout_info_names(std::string_view builtin, Orientation orientation) {
  static constexpr std::string_view kTextH[] = {"text", "font-family", "font-size", "font-weight",
                                                "letter-spacing", "wrap", "overflow", "max-lines"};
  static constexpr std::string_view kTextV[] = {"text",           "font-family",        "font-size", "font-weight",
                                                "letter-spacing", "line-height-factor", "wrap",      "overflow",
                                                "max-lines"};
  static constexpr std::string_view kInputH[] = {"text", "font-family", "font-size", "font-weight",
                                                 "letter-spacing", "wrap", "single-line"};
  static constexpr std::string_view kInputV[] = {"text",           "font-family",        "font-size", "font-weight",
                                                 "letter-spacing", "line-height-factor", "wrap",      "single-line"};
  static constexpr std::string_view kImageH[] = {"source", "source-clip-width"};
  static constexpr std::string_view kImageV[] = {"source", "source-clip-width", "source-clip-height"};
  static constexpr std::string_view kStyled[] = {"text", "default-font-family", "default-font-size", "max-lines"};
  const bool vertical = orientation == Orientation::Vertical;
  // The arrays differ in length and so in type; converting one branch to a span gives the
  // conditional a common type.
  if (builtin == "Text") return vertical ? std::span<const std::string_view>(kTextV) : kTextH;
  if (builtin == "TextInput") return vertical ? std::span<const std::string_view>(kInputV) : kInputH;
  if (builtin == "Image") return vertical ? std::span<const std::string_view>(kImageV) : kImageH;
  if (builtin == "StyledText") return kStyled;
  return {};
}

bool is_element_of_implicit_size(std::string_view builtin) {
  for (std::string_view name : {"Text", "TextInput", "Image", "StyledText", "ClippedImage"})
    if (builtin == name) return true;
  return false;
}

bool preferred_size_reads_own_cross_size(const ElementRc& element, std::string_view preferred,
                                         std::string_view cross) {
  // Only direct references count here, unlike in `constraint_reads_own_geometry`. With
  // preferred-height bound to `self.width * 2` and `cross` as "width" the result is true; if the
  // binding goes through another property that reads the width, it is false. The same name on a
  // different element does not match.
  if (!element->is_binding_set(preferred, false)) return false;
  const BindingExpression* binding = element->binding(preferred);
  if (!binding) return false;
  return find_recursive(binding->expression, [&](const Expression& node) {
           const auto* reference = node.as<Expression::PropertyReference>();
           return reference && reference->reference.name() == cross && reference->reference.element() == element;
         }) != nullptr;
}

}  // namespace reads_detail

namespace {

// Whether a binding counts for the constraint search: not a placeholder hook,
// and not an empty expression without links.
bool counts(const BindingExpression& binding) {
  if (const auto* hook = binding.expression.as<Expression::DebugHook>(); hook && hook->synthetic) return false;
  return !binding.expression.is<Expression::Invalid>() || !binding.two_way_bindings.empty();
}

// The binding of `name` that gives `element` its value: its own, else the
// nearest base root's. Null when none counts.
const Element* element_binding_owner(const Element& element, std::string_view name, const BindingExpression*& found) {
  // `found` is written only on success, so it may be used only when the returned owner is not
  // null. The owner can be a base root instead of the element asked about.
  const Element* current = &element;
  // A component cannot inherit itself, but the walk need not trust that.
  for (int guard = 0; current && guard < 4096; ++guard) {
    auto it = current->bindings.find(name);
    // A binding that does not count is passed over and does not hide an inherited one: a
    // placeholder hook on the instance lets the search go on to the base root's real binding.
    if (it != current->bindings.end() && counts(it->second)) {
      found = &it->second;
      return current;
    }
    current = base_root(*current);
  }
  return nullptr;
}

bool is_own_geometry(std::string_view name) { return name == "x" || name == "y" || name == "width" || name == "height"; }

}  // namespace

// Follows names depth first until one of them reads geometry. If max-height reads `limit` and
// `limit` reads `width`, the first round queues `limit` and the second returns true. A reference
// to another element ends that branch, even if that element's geometry is read.
bool constraint_reads_own_geometry(const NamedReference& constraint) {
  using Pair = std::pair<const Element*, std::string>;
  // Holds the element for the whole search, since the worklist keeps raw pointers.
  ElementRc start = constraint.element();
  boost::container::small_vector<Pair, 8> pending{{start.get(), std::string(constraint.name())}};
  std::vector<Pair> seen;
  while (!pending.empty()) {
    Pair pair = std::move(pending.back());
    pending.pop_back();
    // Stops cycles: when `a` reads `b` and `b` reads `a`, the second arrival at `a` is dropped and
    // the list runs empty.
    if (std::find(seen.begin(), seen.end(), pair) != seen.end()) continue;
    seen.push_back(pair);
    const Element* element = pair.first;
    const std::string& name = pair.second;
    const BindingExpression* binding = nullptr;
    const Element* owner = element_binding_owner(*element, name, binding);
    if (!owner) continue;
    bool reads_geometry = false;
    auto meet = [&](const NamedReference& reference) {
      ElementRc target = reference.element();
      // An inherited binding refers to the base root that holds it, so the target is compared with
      // the owner. The name is then queued for the starting element again, so that an override on
      // the instance is preferred over the base's binding.
      if (target.get() != owner) return;
      if (is_own_geometry(reference.name()))
        reads_geometry = true;
      else
        pending.push_back({element, std::string(reference.name())});
    };
    // A two-way link ties the value to the linked property, so it counts like a read. Links of
    // other kinds are not followed.
    for (const TwoWayBinding& link : binding->two_way_bindings)
      if (const auto* property = std::get_if<TwoWayBinding::Property>(&link.value)) meet(property->property);
    visit_recursive(through_debug_hook(binding->expression), [&](const Expression& node) {
      if (const auto* reference = node.as<Expression::PropertyReference>())
        meet(reference->reference);
      else if (const auto* call = node.as<Expression::FunctionCall>())
        if (const auto* function = std::get_if<Callable::Function>(&call->function.value)) meet(function->reference);
    });
    if (reads_geometry) return true;
  }
  return false;
}

}  // namespace i_tarno_compiler::passes
