/*
 * Decides whether a document reaches a given depth, by nested elements or by bindings that read
 * one another, and stops at the first place that does. For each declared component the nesting is
 * measured first, then each binding in its element tree serves as the start of a chain. Both
 * measurements keep their results for the whole call, keyed by raw addresses, so the object tree
 * must not change meanwhile. They go from component to component and from binding to binding with
 * explicit stacks, and cap their numbers at the limit.
 */
#include "compiler/passes/chain_depth.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include "compiler/expression_tree/expression_tree.h"

namespace i_tarno_compiler::passes {

namespace {

// Null both for a base that is not a component and for an empty component pointer, so a caller can
// use the component behind a non-null result without another test.
const ComponentRc* component_of(const Element& element) {
  if (!element.base_type.is(ElementTypeKind::Component) || !element.base_type.as_component()) return nullptr;
  return &element.base_type.as_component();
}

// The nesting depth of one instance of each component met, saturated at `depth`.
class NestingDepth {
 public:
  explicit NestingDepth(std::size_t depth) : limit_(depth) {}

  std::size_t of(const ComponentRc& start) {
    // Post order on a stack of its own: a component once those it uses are known.
    std::vector<const Component*> pending{start.get()};
    while (!pending.empty()) {
      const Component* component = pending.back();
      // Holds when an earlier call has already measured `start`, as results persist between calls.
      if (depths_.contains(component)) {
        pending.pop_back();
        continue;
      }
      bool known = true;
      std::size_t deepest = 0;
      // The root is level 1. An element that instantiates a component of known depth counts its
      // own level plus that depth: at level 2, with a component of depth 3, it gives 5.
      std::vector<std::pair<const Element*, std::size_t>> elements{{component->root_element.get(), 1}};
      while (!elements.empty()) {
        auto [element, level] = elements.back();
        elements.pop_back();
        std::size_t here = level;
        if (const ComponentRc* used = component_of(*element)) {
          if (auto found = depths_.find(used->get()); found != depths_.end()) {
            here = level + found->second;
          } else if (std::find(pending.begin(), pending.end(), used->get()) == pending.end()) {
            known = false;
            pending.push_back(used->get());
          }
          // A component that uses itself is reported elsewhere; it adds nothing here.
        }
        deepest = std::max(deepest, std::min(here, limit_));
        // At level `limit_` the result is already saturated, so deeper children could not change
        // it.
        if (level < limit_)
          for (const ElementRc& child : element->children) elements.emplace_back(child.get(), level + 1);
      }
      // A component used here was just pushed on top. This one stays below it and is walked again
      // from its root later, so the partial `deepest` is dropped.
      if (!known) continue;
      depths_.emplace(component, deepest);
      pending.pop_back();
    }
    return depths_.at(start.get());
  }

 private:
  std::size_t limit_;
  std::unordered_map<const Component*, std::size_t> depths_;
};

// The longest chain of bindings below each binding met, saturated at `depth`.
class ChainDepth {
 public:
  explicit ChainDepth(std::size_t depth) : limit_(depth) {}

  // Whether the chain from the binding of `name` on `element` is `depth` long or longer.
  bool reaches(const BindingExpression& binding) {
    const Key start = &binding;
    if (auto done = heights_.find(start); done != heights_.end()) return done->second >= limit_;
    std::vector<Frame>& stack = stack_;
    stack.clear();
    stack.push_back(frame(binding));
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next < top.reads.size()) {
        // `next` advances before anything is pushed. The `push_back` below may move the frames and
        // leave `top` dangling, so that path returns to the loop head without touching it again.
        const BindingExpression* read = bound(*top.reads[top.next++]);
        if (read == nullptr) continue;
        if (auto done = heights_.find(read); done != heights_.end()) {
          top.height = std::max(top.height, done->second);
          continue;
        }
        // A loop: the bindings before it count.
        if (std::any_of(stack.begin(), stack.end(), [&](const Frame& on) { return on.key == read; })) continue;
        // The stack is itself a chain, and `read` would make it one longer. With a limit of 3,
        // where a reads b and b reads c, this returns true while only a and b have frames.
        if (stack.size() + 1 >= limit_) return true;
        stack.push_back(frame(*read));
        continue;
      }
      // A binding that reads nothing has height 1. Stored heights can meet the limit without a
      // long stack: with a limit of 5, a read of height 4 gives 5 here.
      const std::size_t height = std::min(top.height + 1, limit_);
      heights_.emplace(top.key, height);
      stack.pop_back();
      if (height >= limit_) return true;
      if (!stack.empty()) stack.back().height = std::max(stack.back().height, height);
    }
    return heights_[start] >= limit_;
  }

 private:
  using Key = const BindingExpression*;
  struct Frame {
    Key key;
    boost::container::small_vector<const NamedReference*, 4> reads;
    std::size_t next = 0;
    std::size_t height = 0;
  };

  // Gathers the reads of the whole expression, whichever branch would be evaluated, plus the
  // functions it calls and its two-way links to properties. The frame holds pointers into the
  // binding, not copies.
  static Frame frame(const BindingExpression& binding) {
    Frame made{&binding, {}};
    visit_recursive(binding.expression, [&](const Expression& node) {
      if (const auto* property = node.as<Expression::PropertyReference>()) {
        made.reads.push_back(&property->reference);
      } else if (const auto* call = node.as<Expression::FunctionCall>()) {
        if (const auto* function = std::get_if<Callable::Function>(&call->function.value))
          made.reads.push_back(&function->reference);
      }
    });
    for (const TwoWayBinding& link : binding.two_way_bindings)
      if (const auto* property = std::get_if<TwoWayBinding::Property>(&link.value)) made.reads.push_back(&property->property);
    return made;
  }

  // The binding a read of `reference` evaluates: the element's own, or that of the root of
  // the component it instantiates, and so on.
  const BindingExpression* bound(const NamedReference& reference) const {
    const ElementRc held = reference.try_element();
    const Element* element = held.get();
    const std::string_view name = reference.name();
    // The nearest binding wins, so an element's own value hides that of its component. The step
    // cap ends the walk when components inherit one another in a circle.
    for (std::size_t step = 0; element != nullptr && step < limit_; ++step) {
      if (auto found = element->bindings.find(name); found != element->bindings.end()) return &found->second;
      const ComponentRc* used = component_of(*element);
      if (used == nullptr) return nullptr;
      element = (*used)->root_element.get();
    }
    return nullptr;
  }

  std::size_t limit_;
  boost::unordered_flat_map<Key, std::size_t> heights_;
  std::vector<Frame> stack_;
};

}  // namespace

// A `depth` of 0 gives true as soon as the document has one component; with no components the
// answer is false.
bool nests_or_chains_this_deep(const Document& document, std::size_t depth) {
  NestingDepth nesting(depth);
  ChainDepth chains(depth);
  for (const ComponentRc& component : document.components) {
    if (nesting.of(component) >= depth) return true;
    std::vector<const Element*> pending{component->root_element.get()};
    while (!pending.empty()) {
      const Element* element = pending.back();
      pending.pop_back();
      for (const auto& entry : element->bindings)
        if (chains.reaches(entry.second)) return true;
      for (const ElementRc& child : element->children) pending.push_back(child.get());
    }
  }
  return false;
}

}  // namespace i_tarno_compiler::passes
