// UniqueFunction: a move-only boxed closure, for callbacks that run once or that carry
// values which cannot be copied (closures posted to the UI thread, one-shot timers).
//
// std::function would demand copyable captures; the standard's move-only wrapper is not
// in C++20. Empty after a move; calling an empty one is a broken invariant.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "common/internal_error.h"

namespace i_tarno_core::context {

template <class Signature>
class UniqueFunction;

template <class R, class... Args>
class UniqueFunction<R(Args...)> {
 public:
  UniqueFunction() = default;
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, UniqueFunction> &&
                                              std::is_invocable_r_v<R, F&, Args...>>>
  UniqueFunction(F function) : callable_(std::make_unique<Model<F>>(std::move(function))) {}

  explicit operator bool() const { return callable_ != nullptr; }

  R operator()(Args... args) const {
    if (!callable_) i_tarno_common::internal_error("empty function called");
    return callable_->call(std::forward<Args>(args)...);
  }

 private:
  struct Concept {
    virtual ~Concept() = default;
    virtual R call(Args... args) = 0;
  };
  template <class F>
  struct Model final : Concept {
    explicit Model(F f) : function(std::move(f)) {}
    R call(Args... args) override { return function(std::forward<Args>(args)...); }
    F function;
  };

  std::unique_ptr<Concept> callable_;
};

}  // namespace i_tarno_core::context
