// The host's override of expressions that the compiler wrapped in a debug hook: installed
// on a live instance (so on its document's global storage), asked by the evaluator with
// the expression's id before it evaluates the wrapped expression.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "interpreter/value.h"

namespace tarno_interpreter {

class ComponentInstance;
struct GlobalStorage;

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

// Installs `hook` on the global storage `instance` shares with the rest of its document's
// instances; an empty hook removes it. Expressions evaluated from now on consult it;
// values already computed stay until their dependencies change.
void set_debug_hook(const ComponentInstance& instance, DebugHook hook);

// The hook's answer for `id`; none when the storage is gone or has no hook.
std::optional<Value> trigger_debug_hook(const std::weak_ptr<GlobalStorage>& storage, std::string_view id);

}  // namespace tarno_interpreter
