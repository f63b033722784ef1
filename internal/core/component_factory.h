// ComponentFactory: a shared handle to a function that builds a component to embed in a
// ComponentContainer. Copies share it; two factories are equal when both are empty or
// share the same function (identity, never the contents).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "core/item_tree/item_tree.h"

namespace i_tarno_core {

// Where the built component goes: the tree that hosts the container and the index of the
// container's dynamic node in it.
struct FactoryContext {
  item_tree::ItemTreeRc parent_item_tree;
  std::uint32_t parent_item_tree_index = 0;
};

class ComponentFactory {
 public:
  // An empty owner when the function builds nothing.
  using Build = std::function<item_tree::ItemTreeRc(const FactoryContext&)>;

  ComponentFactory() = default;
  explicit ComponentFactory(Build build) : build_(std::make_shared<const Build>(std::move(build))) {}

  bool is_empty() const { return build_ == nullptr; }
  // A new instance; empty for the empty factory.
  item_tree::ItemTreeRc build(const FactoryContext& context) const {
    return build_ ? (*build_)(context) : item_tree::ItemTreeRc();
  }

  friend bool operator==(const ComponentFactory& a, const ComponentFactory& b) { return a.build_ == b.build_; }

 private:
  std::shared_ptr<const Build> build_;
};

}  // namespace i_tarno_core
