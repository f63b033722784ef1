// A non-owning reference to a callable, for visitors that are called but never
// stored: unlike `std::function` it never allocates, which keeps tree walks on
// the hot path free of heap traffic.
//
// The referenced callable must outlive the `FunctionRef`; pass it down a call,
// never keep it in a field.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace i_tarno_common {

template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, Args...>)
      FunctionRef(F&& f)  // NOLINT: implicit so lambdas pass directly
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* object, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

}  // namespace i_tarno_common
