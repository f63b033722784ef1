/*
 * Runs and replaces the hook, with a count and a flag that keep the two from overlapping.
 */
#include "interpreter/debug_hook.h"

#include <utility>

#include "common/internal_error.h"

namespace tarno_interpreter {

void DebugHookCell::replace(DebugHook hook) {
  if (running_ != 0 || replacing_) i_tarno_common::internal_error("the debug hook was replaced while it runs");
  replacing_ = true;
  DebugHook old = std::exchange(hook_, std::move(hook));
  // Whatever the old hook owned goes now, still under the replacement.
  old = nullptr;
  replacing_ = false;
}

std::optional<Value> DebugHookCell::call(std::string_view id) {
  if (replacing_) i_tarno_common::internal_error("the debug hook was called while it is being replaced");
  if (!hook_) return std::nullopt;
  // A count, since calls nest: after an inner call 2 falls to 1 and replacing stays barred. The
  // guard lowers it even when the hook throws.
  ++running_;
  struct Release {
    int& running;
    ~Release() { --running; }
  } release{running_};
  return hook_(id);
}

}  // namespace tarno_interpreter
