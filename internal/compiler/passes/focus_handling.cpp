// Forward-focus resolution and the rewriting of focus calls.
#include "compiler/passes/focus_handling.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/expression_tree/children.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {

// The same names serve as the functions looked up, the functions generated and the words in the
// error messages, so they must agree with what call_set_focus_function searches for.
std::string_view member_name(FocusCallKind kind) {
  switch (kind) {
    case FocusCallKind::SetFocus: return "focus";
    case FocusCallKind::ClearFocus: return "clear-focus";
  }
  return "focus";
}

BuiltinFunctionKind builtin_function(FocusCallKind kind) {
  switch (kind) {
    case FocusCallKind::SetFocus: return BuiltinFunctionKind::SetFocusItem;
    case FocusCallKind::ClearFocus: return BuiltinFunctionKind::ClearFocusItem;
  }
  return BuiltinFunctionKind::SetFocusItem;
}

// Loops over this array treat focus and clear-focus alike, so a kind added to the enum also needs
// an entry here.
constexpr FocusCallKind kKinds[] = {FocusCallKind::SetFocus, FocusCallKind::ClearFocus};

// A function declared by any element or component along the inheritance chain counts, so an
// instance answers for a function declared on its component's root.
bool declares_member(const Element& element, std::string_view name) {
  return walk_inheritance_chain(element, false,
                                [&](const Element& link) { return link.declaration(name).has_value(); });
}

SourceLocation or_nowhere(const std::optional<SourceLocation>& location) { return location.value_or(SourceLocation{}); }

struct Forward {
  ElementRc target;
  std::optional<SourceLocation> location;
};

// The forwards of one component, in the order they were met, so that the
// messages come out the same in every run.
class LocalFocusForwards {
 public:
  explicit LocalFocusForwards(BuildDiagnostics& diag) : diag_(diag) {}

  void collect(const ComponentRc& component) {
    // Collecting takes bindings, never children: the walk reads them in place.
    recurse_elem<int>(component->root_element, 0, [&](const ElementRc& element, const int&) {
      // Taking the binding out even when it turns out invalid means no "forward-focus" is left on
      // the element for later steps.
      collect_element(element);
      return 0;
    });
  }

  // Rejects forwards whose immediate target can take no focus.
  void check_targets() {
    // Runs before gen_focus_functions, so a target passes only by what it can already do: a
    // function it declares or inherits, or a builtin that accepts focus. A target that merely
    // forwards further is rejected here.
    for (Entry& entry : entries_) {
      if (!entry.forward) continue;
      if (call_set_focus_function(entry.forward->target, std::nullopt, FocusCallKind::SetFocus)) continue;
      diag_.push_error("Cannot forward focus to unfocusable element", or_nowhere(entry.forward->location));
      // The entry itself stays, only emptied, so has_entry still holds and later focus calls on
      // this element are dropped without a second error.
      entry.forward.reset();
    }
  }

  bool empty() const { return entries_.empty(); }

  void gen_focus_functions(const ElementRc& element) {
    // The chain is followed to its end here, so the generated function calls the final target
    // directly instead of hopping through each forward.
    std::optional<Forward> forward = focus_forward_for_element(element);
    if (!forward) return;
    for (FocusCallKind kind : kKinds) {
      std::optional<Expression> call = call_set_focus_function(forward->target, forward->location, kind);
      // The two kinds are independent: a target that declares only "focus" and whose builtin
      // accepts no focus yields a "focus" function and no "clear-focus".
      if (!call) continue;
      std::string name(member_name(kind));
      PropertyDeclaration declaration;
      declaration.property_type = Type::function(std::make_shared<Function>());
      // Public, because code outside the component calls the function through an instance of it.
      declaration.visibility = PropertyVisibility::Public;
      declaration.pure = false;
      // A root that is also a window can come by twice, once as root and once in the walk over
      // windows, so an existing declaration is replaced rather than treated as a clash.
      element->property_declarations.insert_or_assign(name, std::move(declaration));
      BindingExpression binding(std::move(*call));
      binding.priority = 0;
      element->set_binding(std::move(name), std::move(binding));
    }
  }

  // Bottom-up over the tree: a call is rewritten after its arguments. The
  // stacks are kept from one expression to the next: most trees are small.
  void resolve_focus_calls_in_expression(const Component& component, Expression& expression,
                                         SharedNodeVisitor also_visit) {
    stack_.clear();
    stack_.push_back({&expression, false});
    while (!stack_.empty()) {
      // A copy, not a reference: the pushes below may reallocate the stack.
      Frame frame = stack_.back();
      stack_.pop_back();
      if (frame.children_done) {
        resolve_focus_call(*frame.expression);
        continue;
      }
      also_visit(component, *frame.expression);
      // The node goes back beneath its children and is rewritten only once they are done. The
      // child pointers stay valid because no parent is replaced while its children are still on
      // the stack.
      stack_.push_back({frame.expression, true});
      const std::size_t first = stack_.size();
      for_each_child(*frame.expression, [&](Expression& child) { stack_.push_back({&child, false}); });
      // Children were pushed first to last, so the reversal puts the first on top. For f(a, b) the
      // visitor sees f, a, b, and the rewrite handles a, b, f.
      std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(first), stack_.end());
    }
  }

 private:
  // An empty `forward` marks a rejected one, which differs from having no entry at all.
  struct Entry {
    const Element* element;
    std::optional<Forward> forward;
  };

  void collect_element(const ElementRc& element) {
    std::optional<BindingExpression> binding = element->take_binding_including_synthetic("forward-focus");
    if (!binding) return;
    const Expression& expression = binding->expression;
    // A synthetic hook does not count as a forward; any other hook is looked through to the
    // expression inside.
    if (const auto* hook = expression.as<Expression::DebugHook>(); hook && hook->synthetic) return;
    const auto* reference = through_debug_hook(expression).as<Expression::ElementReference>();
    if (!reference) return;
    ElementRc target = reference->element.lock();
    if (!target) i_tarno_common::internal_error("forward-focus: reference to a dead element");
    const std::optional<SourceLocation>& location = binding->span;
    // No entry is made, so focus calls on this element are later resolved as if it forwarded
    // nothing.
    if (target == element) {
      diag_.push_error("forward-focus can't refer to itself", or_nowhere(location));
      return;
    }
    // entries_.size() is the position the new entry takes in the push below, which must follow
    // directly for the index to stay right.
    auto [it, inserted] = index_.try_emplace(element.get(), entries_.size());
    if (inserted) {
      entries_.push_back({element.get(), Forward{std::move(target), location}});
      return;
    }
    // The later binding wins, though the error is reported either way.
    entries_[it->second].forward = Forward{std::move(target), location};
    diag_.push_error("only one forward-focus binding can point to an element", or_nowhere(location));
  }

  bool has_entry(const Element* element) const { return index_.contains(element); }

  // Null both without an entry and for a rejected forward. The pointer leads into entries_, so it
  // holds only while no entry is added.
  const std::optional<Forward>* get(const Element* element) const {
    auto it = index_.find(element);
    if (it == index_.end() || !entries_[it->second].forward) return nullptr;
    return &entries_[it->second].forward;
  }

  // The last element of the forward chain with the location of the last
  // forward followed; nothing without a forward, for a rejected one and for
  // a loop (reported).
  std::optional<Forward> focus_forward_for_element(const ElementRc& element) {
    // With A to B and B to C, the result for A is C with the location of B's forward. If B's
    // forward was rejected, the chain stops at B.
    const std::optional<Forward>* next = get(element.get());
    if (!next) return std::nullopt;
    Forward forward = **next;
    std::unordered_set<const Element*> visited;
    while (true) {
      // Only targets are recorded, not the start. For A to B and B to A, the set takes B, then A,
      // and the second arrival at B reports the loop at A's forward.
      if (!visited.insert(forward.target.get()).second) {
        diag_.push_error("forward-focus loop", or_nowhere(forward.location));
        return std::nullopt;
      }
      next = get(forward.target.get());
      if (!next) return forward;
      forward = **next;
    }
  }

  void resolve_focus_call(Expression& expression) {
    auto* call = expression.as<Expression::FunctionCall>();
    if (!call) return;
    const auto* builtin = std::get_if<Callable::Builtin>(&call->function.value);
    if (!builtin) return;
    for (FocusCallKind kind : kKinds) {
      if (builtin->function.kind != builtin_function(kind)) continue;
      // A wrong count is tolerated only when errors were already reported; otherwise it is a bug
      // in the compiler.
      if (call->arguments.size() != 1) {
        if (diag_.has_errors()) return;
        i_tarno_common::internal_error(fmt::format("Invalid argument generated for {} call", member_name(kind)));
      }
      const auto* argument = call->arguments.front().as<Expression::ElementReference>();
      if (!argument) return;
      ElementRc element = argument->element.lock();
      if (!element)
        i_tarno_common::internal_error("internal compiler error: weak focus/clear-focus parameter cannot be dangling");
      // Tests for an entry, not a usable forward: a rejected or looping forward leaves the call as
      // it is, its error already reported, instead of focusing the element itself.
      if (has_entry(element.get())) {
        std::optional<Forward> forward = focus_forward_for_element(element);
        if (!forward) return;
        element = forward->target;
      }
      // Copied out because `call` points into `expression`, which the assignment below overwrites;
      // nothing may read `call` or `builtin` after that.
      std::optional<SourceLocation> location = call->source_location;
      std::optional<Expression> replacement = call_set_focus_function(element, location, kind);
      if (!replacement) {
        diag_.push_error(fmt::format("{}() can only be called on focusable elements", member_name(kind)),
                         or_nowhere(location));
        return;
      }
      expression = std::move(*replacement);
      return;
    }
  }

  struct Frame {
    Expression* expression;
    bool children_done;
  };

  BuildDiagnostics& diag_;
  std::vector<Frame> stack_;
  std::vector<Entry> entries_;
  // Maps an element to its position in entries_; the vector keeps the order of messages, the map
  // makes lookups quick.
  std::unordered_map<const Element*, std::size_t> index_;
};

bool is_window_or_popup(const Element& element) {
  const auto builtin = element.builtin_type();
  return builtin && (builtin->name == "Window" || builtin->name == "PopupWindow");
}

}  // namespace

std::optional<Expression> call_set_focus_function(const ElementRc& element,
                                                  const std::optional<SourceLocation>& location, FocusCallKind kind) {
  std::string_view name = member_name(kind);
  // A declared function goes before the builtin, so a component decides itself where its focus
  // goes. It takes no arguments, while the builtin is passed the element.
  if (declares_member(*element, name))
    return Expression::FunctionCall{Callable{Callable::Function{NamedReference::make(element, name)}}, {}, location};
  const auto builtin = element->builtin_type();
  if (!builtin || !builtin->accepts_focus) return std::nullopt;
  std::vector<Expression> arguments;
  arguments.emplace_back(Expression::ElementReference{element});
  return Expression::FunctionCall{Callable{Callable::Builtin{BuiltinFunction(builtin_function(kind))}},
                                  std::move(arguments), location};
}

void call_focus_on_init(const ComponentRc& component) {
  // A root that only forwards has a "focus" function once the forwarding pass has generated it, so
  // that pass must have run before.
  std::optional<Expression> call =
      call_set_focus_function(component->root_element, std::nullopt, FocusCallKind::SetFocus);
  if (call) component->init_code.focus_setting_code.push_back(std::move(*call));
}

void replace_forward_focus_bindings_with_focus_functions(const Document& document, BuildDiagnostics& diag,
                                                         SharedNodeVisitor also_visit) {
  for (const ComponentRc& component : document.components) {
    // Forwards are local to one component. The order matters: all are collected before targets are
    // checked, and checked before functions are generated or calls resolved.
    LocalFocusForwards forwards(diag);
    forwards.collect(component);
    forwards.check_targets();
    // Focus functions are made only for elements that forward focus.
    if (!forwards.empty()) {
      forwards.gen_focus_functions(component->root_element);
      recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
        if (is_window_or_popup(*element)) forwards.gen_focus_functions(element);
        return 0;
      });
    }
    // Runs without forwards too: calls on plain elements still need resolving or rejecting, and
    // `also_visit` expects every node.
    visit_all_expressions_dyn(component, [&](Expression& expression, TypeCallable) {
      forwards.resolve_focus_calls_in_expression(*component, expression, also_visit);
    });
  }
}

}  // namespace i_tarno_compiler::passes
