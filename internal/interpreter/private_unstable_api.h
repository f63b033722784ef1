// What components compiled ahead of time (the editing UI) need of the run-time library:
// callbacks and property bindings that call into the component without keeping it alive,
// debug output through the context's route, the formatting of translatable texts, and the
// trap for the dynamic-children walk of a component that has none.
//
// The component is held weakly. It owns the callback, so a handler always finds it; a
// binding can outlive it (a property handed elsewhere) and then yields its type's default.
// UI thread only.
#pragma once

#include <memory>
#include <span>
#include <utility>

#include "common/internal_error.h"
#include "core/callbacks/callback.h"
#include "core/context/tarno_context.h"
#include "core/properties/property.h"
#include "core/string/shared_string.h"

namespace tarno_interpreter::private_unstable_api {

// Installs `handler` (called with the component and the callback's arguments) as the
// callback's handler.
template <class Component, class Ret, class... Args, class Handler>
void set_callback_handler(i_tarno_core::callbacks::Callback<Ret(Args...)>& callback,
                          const std::shared_ptr<Component>& component, Handler handler) {
  callback.set_handler([weak = std::weak_ptr<Component>(component), handler = std::move(handler)](const Args&... args) {
    std::shared_ptr<Component> strong = weak.lock();
    if (!strong) i_tarno_common::internal_error("a callback invoked after its component was released");
    return handler(std::move(strong), args...);
  });
}

// Installs `binding` (called with the component, giving the property's value) as the
// property's binding; once the component is released the binding gives the type's
// default value.
template <class Component, class T, class Binding>
void set_property_binding(i_tarno_core::properties::Property<T>& property, const std::shared_ptr<Component>& component,
                          Binding binding) {
  property.set_binding([weak = std::weak_ptr<Component>(component), binding = std::move(binding)]() -> T {
    std::shared_ptr<Component> strong = weak.lock();
    if (!strong) return T{};
    return binding(std::move(strong));
  });
}

// The text as debug output: to the context's log message handler when one is installed,
// else to the platform's debug log.
void debug(const i_tarno_core::context::TarnoContext& context, const i_tarno_core::string::SharedString& text);

// The text with its placeholders filled from `arguments` (plural count 1). No catalogue
// is consulted: the context, domain and plural texts do not change the result.
i_tarno_core::string::SharedString translate(i_tarno_core::string::SharedString text,
                                             i_tarno_core::string::SharedString context,
                                             i_tarno_core::string::SharedString domain,
                                             std::span<const i_tarno_core::string::SharedString> arguments,
                                             i_tarno_core::string::SharedString plural);

// The dynamic-children visit of a component without repeated or conditional children,
// which is never called.
[[noreturn]] void no_dynamic_children();

}  // namespace tarno_interpreter::private_unstable_api
