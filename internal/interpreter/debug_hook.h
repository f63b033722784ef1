// The host's override of expressions that the compiler wrapped in a debug hook: held by a
// document's global storage, asked by the evaluator with the expression's id before it
// evaluates the wrapped expression. A leaf: the storage holds the cell, so the cell knows
// nothing of the storage or of instances (the host installs a hook through `api.h`).
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "interpreter/value.h"

namespace tarno_interpreter {

// The value that replaces the expression of a debug id, or none to evaluate it as usual.
using DebugHook = std::function<std::optional<Value>(std::string_view id)>;

// Holds the hook of one global storage. A hook may evaluate expressions that ask it again,
// so calls nest; replacing it while it runs, or calling it while it is being replaced,
// would destroy a running function and stops the program instead.
class DebugHookCell {
 public:
  // An empty hook removes the installed one. The replaced hook is released here.
  void replace(DebugHook hook);
  // None when no hook is installed.
  std::optional<Value> call(std::string_view id);
  bool installed() const { return static_cast<bool>(hook_); }

 private:
  DebugHook hook_;
  int running_ = 0;
  bool replacing_ = false;
};

}  // namespace tarno_interpreter
