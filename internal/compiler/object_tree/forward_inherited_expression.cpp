/*
 * Finds the binding that an instance inherits for a property by walking up the roots of its base
 * components, and returns a copy that can stand on the instance itself. References to the base
 * root are redirected to the instance, while references to other elements inside the base go
 * through new properties added to the base root. The search therefore changes the base component,
 * and the cache must be passed along between calls to avoid adding the same property twice.
 */
#include "compiler/object_tree/forward_inherited_expression.h"
#include "compiler/object_tree/component.h"

#include <set>
#include <vector>

namespace i_tarno_compiler {

namespace {

// Only valid for a type that passed `is_component`; nothing is checked here.
const ElementRc& base_root_of(const ElementType& type) { return type.as_component()->root_element; }

bool is_component(const ElementType& type) {
  return type.is(ElementTypeKind::Component) && type.as_component() && type.as_component()->root_element;
}

// An element whose component is gone matches nothing, not even another such element.
bool in_same_component(const Element& a, const Element& b) {
  ComponentRc first = a.enclosing_component.lock();
  return first && first == b.enclosing_component.lock();
}

// The binding of the forwarding property: a read of the inner property, or
// a call passing every parameter through.
Expression forwarding_expression(const NamedReference& inner, const Type& type) {
  const bool callback = type.kind() == TypeKind::Callback;
  if (!callback && type.kind() != TypeKind::Function) return Expression::PropertyReference{inner};
  Expression::FunctionCall call{
      callback ? Callable{Callable::Callback{inner}} : Callable{Callable::Function{inner}}, {}, std::nullopt};
  const auto& args = type.signature().args;
  call.arguments.reserve(args.size());
  // A callback with two arguments gets references to parameters 0 and 1, each with the type from
  // the signature.
  for (std::size_t i = 0; i < args.size(); ++i)
    call.arguments.emplace_back(Expression::FunctionParameterReference{i, args[i]});
  return call;
}

// Makes an inner element's property reachable from outside by declaring a property on the base
// root that is bound to it. The result names the property on the base root; the caller has to move
// it to the instance.
NamedReference forward(const NamedReference& inner, const ElementRc& base_root, SymbolCounters& counters,
                       ForwardedReferenceCache& cache) {
  if (auto found = cache.find(inner); found != cache.end()) return found->second;
  const Type type = inner.ty();
  std::string name = counters.generate_name("forward_reference_");
  PropertyDeclaration declaration;
  declaration.property_type = type;
  declaration.synthesized = true;
  // The generated name must be new on this root, since an existing declaration with that name
  // would be replaced.
  base_root->property_declarations.insert_or_assign(name, std::move(declaration));
  base_root->set_binding(name, BindingExpression(forwarding_expression(inner, type)));
  NamedReference forwarding = NamedReference::make(base_root, name);
  cache.emplace(inner, forwarding);
  return forwarding;
}

// Points into the call, so assigning through it changes the callee in place. Null means the callee
// is of another kind and holds no reference to rewrite.
NamedReference* callee_reference(Expression::FunctionCall& call) {
  if (auto* callback = std::get_if<Callable::Callback>(&call.function.value)) return &callback->reference;
  if (auto* function = std::get_if<Callable::Function>(&call.function.value)) return &function->reference;
  return nullptr;
}

}  // namespace

// With base root `r` and inner element `t`, `r.width` becomes `instance.width`, and `t.text`
// becomes the instance's view of a forwarding property bound to `t.text`. References into other
// components stay as they are.
void rebase_expression_to_instance(Expression& expression, const ElementRc& base_root, const ElementRc& instance,
                                   SymbolCounters& counters, ForwardedReferenceCache& cache) {
  visit_recursive_mut(expression, [&](Expression& node) {
    NamedReference* reference = nullptr;
    if (auto* property = node.as<Expression::PropertyReference>()) reference = &property->reference;
    if (auto* call = node.as<Expression::FunctionCall>()) reference = callee_reference(*call);
    if (!reference) return;
    ElementRc target = reference->element();
    if (target == base_root) {
      *reference = NamedReference::make(instance, reference->name());
    } else if (in_same_component(*target, *base_root)) {
      NamedReference forwarding = forward(*reference, base_root, counters, cache);
      *reference = NamedReference::make(instance, forwarding.name());
    }
  });
}

InheritedExpression forward_inherited_expression(const ElementRc& element, std::string_view property,
                                                 SymbolCounters& counters, ForwardedReferenceCache& cache) {
  if (!is_component(element->base_type)) return {InheritedExpression::NotFound{}};
  // A component that inherits itself through its imports is reported by the
  // loader; here the chain just ends.
  std::set<const Element*> seen;
  ElementRc root = base_root_of(element->base_type);
  while (seen.insert(root.get()).second) {
    // A binding without a real expression does not end the search; the next base may still supply
    // one.
    if (auto found = root->bindings.find(property); found != root->bindings.end()) {
      const BindingExpression& binding = found->second;
      if (!binding.two_way_bindings.empty()) return {InheritedExpression::Linked{root}};
      if (is_real_expression(binding.expression)) {
        // Rewriting works on a copy: the base keeps its own binding, and forwarding may add
        // bindings to this same root meanwhile.
        Expression rebased = binding.expression;
        rebase_expression_to_instance(rebased, root, element, counters, cache);
        return {InheritedExpression::Rebased{std::move(rebased)}};
      }
    }
    if (!is_component(root->base_type)) break;
    root = base_root_of(root->base_type);
  }
  return {InheritedExpression::NotFound{}};
}

}  // namespace i_tarno_compiler
