#include "interpreter/debug_hook.h"

#include <utility>

#include "common/internal_error.h"
#include "interpreter/api.h"
#include "interpreter/instance.h"
#include "interpreter/instance_tree.h"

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
  ++running_;
  struct Release {
    int& running;
    ~Release() { --running; }
  } release{running_};
  return hook_(id);
}

void set_debug_hook(const ComponentInstance& instance, DebugHook hook) {
  const std::shared_ptr<GlobalStorage>& storage = instance.instance().globals;
  if (!storage) i_tarno_common::internal_error("a live instance without global storage");
  storage->debug_hook.replace(std::move(hook));
}

std::optional<Value> trigger_debug_hook(const std::weak_ptr<GlobalStorage>& storage, std::string_view id) {
  std::shared_ptr<GlobalStorage> alive = storage.lock();
  if (!alive) return std::nullopt;
  return alive->debug_hook.call(id);
}

}  // namespace tarno_interpreter
