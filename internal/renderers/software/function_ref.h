// A non-owning reference to a callable, for callbacks that run during the call they are
// passed to: unlike std::function it never allocates, whatever the lambda captures, so
// per-primitive callbacks cost nothing in a frame.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace i_tarno_renderer_software {

template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>>>
  FunctionRef(F&& callable)  // NOLINT: converts like std::function
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
        call_([](void* object, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

}  // namespace i_tarno_renderer_software
