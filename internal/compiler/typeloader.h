// The type loader's side of type registers: the root register of a
// compilation, filled from the builtin catalogue, and the copier that takes a
// private snapshot of loaded registers for the preview and the document cache.
//
// Registers are single-threaded; a `Snapshotter` is used for one copy on the
// thread that owns the source registers, then discarded.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "compiler/element_type.h"
#include "compiler/expression_tree/expression_tree.h"
#include "compiler/object_tree.h"
#include "compiler/typeregister.h"

namespace i_tarno_compiler::typeloader {

// A new root register with the builtin types and the builtin elements, with
// the experimental features of `experimental_features` (bit i: feature i)
// enabled. Elements accepted only as children of other elements are recorded
// as context-restricted, not stored under their names.
typeregister::TypeRegisterRc root_register(std::uint32_t experimental_features);

// Remembers, by identity, which source component and register has which copy.
// Copies of components are held weakly by the maps and strongly by
// `component_pairs`, so discarding the snapshotter releases what it kept.
class Snapshotter {
 public:
  // A new, empty copy of `source` (its id only) registered as its copy.
  std::shared_ptr<object_tree::Component> create_component(const std::shared_ptr<object_tree::Component>& source);
  // The copy of `source`, or null when it was not copied or is gone.
  std::shared_ptr<object_tree::Component> use_component(const std::shared_ptr<object_tree::Component>& source) const;
  // Components replaced by their copies (which must exist); every other
  // element type unchanged.
  element_type::ElementType snapshot_element_type(const element_type::ElementType& type) const;
  // The one copy of `source`, made on first request; a register reached again
  // while it is being copied resolves to the same copy.
  typeregister::TypeRegisterRc snapshot_type_register(const typeregister::TypeRegisterRc& source);

  // Records `copy` as the snapshot's copy of `source`; held weakly.
  void register_element_copy(const object_tree::ElementRc& source, const object_tree::ElementRc& copy);
  // The copy of `source`. Stops the program with "Elements should have been
  // known at this point" when it was not copied, and with "Must be able to
  // upgrade here" when the copy is gone.
  object_tree::ElementRc use_element(const object_tree::ElementRc& source) const;
  // A deep copy whose references and element handles point to the copies of
  // their elements; handles to elements that are gone stay empty.
  expression_tree::Expression snapshot_expression(const expression_tree::Expression& expression);

 private:
  std::map<const object_tree::Element*, object_tree::ElementWeak> copied_elements_;
  std::map<const object_tree::Component*, std::weak_ptr<object_tree::Component>> copied_components_;
  std::map<const typeregister::TypeRegister*, typeregister::TypeRegisterRc> copied_type_registers_;
  std::vector<std::pair<std::shared_ptr<object_tree::Component>, std::shared_ptr<object_tree::Component>>>
      component_pairs_;
};

}  // namespace i_tarno_compiler::typeloader
