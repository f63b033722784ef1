// A local variable of an evaluation bound for a scope: the earlier value of the name, or
// its absence, comes back when the scope ends.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "interpreter/eval.h"

namespace tarno_interpreter::eval {

class LocalBinding {
 public:
  LocalBinding(EvalContext& context, std::string name, Value value) : context_(context), name_(std::move(name)) {
    if (auto found = context_.local_variables.find(name_); found != context_.local_variables.end()) {
      earlier_ = std::move(found->second);
      found->second = std::move(value);
    } else {
      context_.local_variables.emplace(name_, std::move(value));
    }
  }
  LocalBinding(const LocalBinding&) = delete;
  LocalBinding& operator=(const LocalBinding&) = delete;
  ~LocalBinding() {
    if (earlier_) {
      context_.local_variables.insert_or_assign(name_, std::move(*earlier_));
    } else {
      context_.local_variables.erase(name_);
    }
  }

 private:
  EvalContext& context_;
  std::string name_;
  std::optional<Value> earlier_;
};

}  // namespace tarno_interpreter::eval
