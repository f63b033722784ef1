// SubComponentInstance: the state of one instantiated sub-component of the interpreter,
// its dynamically typed properties by position and the repeaters of its repeated
// sub-trees.
//
// Instances are shared (`std::shared_ptr`): bindings that outlive them hold them weakly. A
// repeated instance knows its parent weakly and which of the parent's repeaters made it,
// so that writes to its model data reach the model. Properties and repeaters never move.
// UI thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "common/internal_error.h"
#include "core/model/repeater.h"
#include "core/properties/property.h"
#include "interpreter/value.h"

namespace tarno_interpreter {

class SubComponentInstance {
 public:
  SubComponentInstance(std::size_t property_count, std::size_t repeater_count)
      : properties_(property_count), repeaters_(repeater_count) {}
  SubComponentInstance(const SubComponentInstance&) = delete;
  SubComponentInstance& operator=(const SubComponentInstance&) = delete;

  i_tarno_core::properties::Property<Value>& property(std::size_t index) {
    if (index >= properties_.size()) i_tarno_common::internal_error("property index out of range");
    return properties_[index];
  }
  i_tarno_core::model::Repeater<Value>& repeater(std::size_t index) {
    if (index >= repeaters_.size()) i_tarno_common::internal_error("repeater index out of range");
    return repeaters_[index];
  }

  // Set for the instances of a repeated sub-tree.
  std::weak_ptr<SubComponentInstance> parent;
  std::size_t repeater_in_parent = 0;

 private:
  // Sized once and never resized: the elements keep their addresses.
  std::vector<i_tarno_core::properties::Property<Value>> properties_;
  std::vector<i_tarno_core::model::Repeater<Value>> repeaters_;
};

}  // namespace tarno_interpreter
