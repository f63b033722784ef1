// Repeater: the run-time side of a repeated sub-tree, one instance per row of its model.
//
// Holds the model as a property, so that a binding (the `for` expression) can supply it
// and readers follow its replacement. This is the part that writers of model data need;
// the instances and their refresh on row changes belong to the item tree. UI thread only.
#pragma once

#include <utility>

#include "core/model/model.h"
#include "core/properties/property.h"

namespace i_tarno_core::model {

template <class Data>
class Repeater {
 public:
  // The current model, read with dependency registration; empty without a model.
  ModelRc<Data> model() const { return model_property.get(); }

  properties::Property<ModelRc<Data>> model_property;
};

}  // namespace i_tarno_core::model
