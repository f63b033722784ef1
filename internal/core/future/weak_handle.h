// WeakHandle: a weak handle to a component that remembers the thread it was made on, so
// that other threads can hand work to the component without ever touching it themselves.
//
// Upgrading on any other thread gives nothing; upgrade_in_event_loop posts the work to the
// UI thread, where the handle is upgraded and the work runs only if the component lives.
#pragma once

#include <memory>
#include <thread>
#include <utility>

#include <tl/expected.hpp>

#include "core/context/platform.h"

namespace i_tarno_core {

template <class T>
class WeakHandle {
 public:
  explicit WeakHandle(const std::shared_ptr<T>& component)
      : component_(component), thread_(std::this_thread::get_id()) {}

  // Null on another thread than the one the handle was made on, or when the component is gone.
  std::shared_ptr<T> upgrade() const {
    if (std::this_thread::get_id() != thread_) return nullptr;
    return component_.lock();
  }

  // Posts `work` to the event loop, where it is called with the component if it still
  // lives; the posting result is returned. Any thread.
  template <class F>
  tl::expected<void, context::EventLoopError> upgrade_in_event_loop(F work) const {
    return context::invoke_from_event_loop([handle = *this, work = std::move(work)]() mutable {
      if (std::shared_ptr<T> component = handle.upgrade()) work(component);
    });
  }

 private:
  std::weak_ptr<T> component_;
  std::thread::id thread_;
};

}  // namespace i_tarno_core
