// The models of the interpreter whose rows are not values already: a repeater written
// over a number. (Typed models seen as values are `value_model::ValueMapModel`.)
#pragma once

#include <cstddef>
#include <optional>

#include "core/model/model.h"
#include "interpreter/value.h"

namespace tarno_interpreter::value_model {

// Rows 0 .. n - 1, each its own index as a number. Read-only: a write logs, the
// modifications fail as not supported; it never changes.
class IntModel final : public i_tarno_core::model::Model<Value> {
 public:
  explicit IntModel(std::size_t count) : count_(count) {}
  std::size_t row_count() const override { return count_; }
  std::optional<Value> row_data(std::size_t row) const override {
    if (row >= count_) return std::nullopt;
    return Value::number(static_cast<double>(row));
  }

 private:
  std::size_t count_;
};

}  // namespace tarno_interpreter::value_model
