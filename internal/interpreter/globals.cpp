/*
 * Makes the globals of a document in two steps: first the instances with default values, then
 * their bindings and callback handlers. The storage keeps the order of the unit, so the same index
 * finds a global in both. The second step works on the finished storage, because the owner given
 * to each binding and handler refers to it.
 */
#include "interpreter/globals.h"

#include <variant>

#include "interpreter/bindings.h"
#include "interpreter/eval.h"

namespace tarno_interpreter {

namespace llr = i_tarno_compiler::llr;

std::shared_ptr<GlobalStorage> make_global_storage(std::shared_ptr<const CompilationUnit> unit,
                                                   std::optional<i_tarno_core::context::TarnoContext> context,
                                                   std::shared_ptr<const Resources> resources) {
  auto storage = std::make_shared<GlobalStorage>();
  storage->globals.reserve(unit->globals.size());
  for (std::size_t index = 0; index < unit->globals.size(); ++index) {
    const llr::GlobalComponent& global = unit->globals[index];
    if (global.is_builtin) {
      // The null entry keeps the later globals at their unit index: with a builtin at 0, the
      // global at 1 still lands in slot 1.
      storage->globals.push_back(nullptr);
      continue;
    }
    auto instance = std::make_shared<GlobalInstance>(unit, index);
    for (std::size_t property = 0; property < global.properties.size(); ++property)
      instance->property(property).set(eval::default_value_for_type(global.properties[property].ty));
    storage->globals.push_back(std::move(instance));
  }
  storage->context = std::move(context);
  // A missing table becomes an empty one, so the new storage has a resource table in either case.
  storage->resources = resources ? std::move(resources) : std::make_shared<const Resources>();
  return storage;
}

void initialize_globals(const std::shared_ptr<GlobalStorage>& storage) {
  for (const std::shared_ptr<GlobalInstance>& instance : storage->globals) {
    if (!instance || instance->native) continue;
    const llr::GlobalComponent& global = instance->compilation_unit->globals.at(instance->global_index);
    bindings::BindingOwner owner{{}, instance->compilation_unit, storage, true};
    for (const auto& [member, binding] : global.init_values) {
      if (const auto* property = std::get_if<llr::PropertyIdx>(&member.value)) {
        // A member index beyond what the instance holds is skipped instead of being looked up.
        if (property->value >= instance->property_count()) continue;
        bindings::install_property_binding(instance->property(property->value), binding, owner,
                                           global.properties.at(property->value).ty);
      } else if (const auto* callback = std::get_if<llr::CallbackIdx>(&member.value)) {
        if (callback->value >= instance->callback_count()) continue;
        instance->callback(callback->value)
            .set_handler(bindings::make_callback_handler(global.callbacks.at(callback->value).args,
                                                         &binding.expression.borrow(), owner));
      }
    }
  }
}

}  // namespace tarno_interpreter
