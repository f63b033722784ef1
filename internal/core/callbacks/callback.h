// Callback<Ret(Args...)>: the slot for one handler of a callback of the UI language or of
// a native item.
//
// The callback owns its handler; replacing it or destroying the callback destroys the old
// one. While the handler runs the slot is empty: a recursive call of the same callback
// returns the default result without running anything, and installing a handler from
// inside the running one stops the program. A handler that throws is back in its slot
// as the exception leaves. UI thread only.
#pragma once

#include <new>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/internal_error.h"

namespace i_tarno_core::callbacks {

template <class Signature>
class Callback;

template <class Ret, class... Args>
class Callback<Ret(Args...)> {
  // Callbacks without a result still pass a slot, so one call entry serves every handler.
  using Result = std::conditional_t<std::is_void_v<Ret>, std::monostate, Ret>;

 public:
  Callback() = default;
  Callback(const Callback&) = delete;
  Callback& operator=(const Callback&) = delete;
  ~Callback() { destroy(handler_, table_); }

  // Boxes `handler` (callable with `const Args&...`, returning something convertible to
  // Ret) and installs it, destroying the previous handler afterwards.
  template <class F>
  void set_handler(F handler) {
    auto* box = new (std::nothrow) F(std::move(handler));
    if (box == nullptr) i_tarno_common::internal_error("allocation failed");
    void* old_handler = std::exchange(handler_, box);
    const Table* old_table = std::exchange(table_, &table_for<F>);
    destroy(old_handler, old_table);
  }

  bool has_handler() const { return handler_ != nullptr; }

  // Runs the handler, or returns Ret's default when there is none (also during a
  // recursive call from the handler itself).
  Ret call(const Args&... args) {
    Result result{};
    if (handler_ != nullptr) {
      // Back in its slot however the handler ends: a native handler whose standard-library
      // check throws (the evaluation around the call catches it) keeps its callback working
      // rather than leaving it empty and its handler unowned.
      struct Running {
        Callback& slot;
        void* handler;
        const Table* table;
        ~Running() {
          if (slot.handler_ != nullptr) {
            destroy(slot.handler_, slot.table_);
            i_tarno_common::internal_error("Callback Handler set while called");
          }
          slot.handler_ = handler;
          slot.table_ = table;
        }
      } running{*this, std::exchange(handler_, nullptr), table_};
      running.table->call(running.handler, &result, args...);
    }
    if constexpr (!std::is_void_v<Ret>) return result;
  }

 private:
  struct Table {
    void (*destroy)(void* handler);
    void (*call)(void* handler, Result* result, const Args&... args);
  };

  template <class F>
  static void destroy_box(void* handler) {
    delete static_cast<F*>(handler);
  }
  template <class F>
  static void call_box(void* handler, Result* result, const Args&... args) {
    F& function = *static_cast<F*>(handler);
    if constexpr (std::is_void_v<Ret>)
      function(args...);
    else
      *result = function(args...);
  }
  template <class F>
  static constexpr Table table_for = {&destroy_box<F>, &call_box<F>};

  static void destroy(void* handler, const Table* table) {
    if (handler != nullptr) table->destroy(handler);
  }

  void* handler_ = nullptr;
  const Table* table_ = nullptr;
};

}  // namespace i_tarno_core::callbacks
