// How a model tells what changed: reactive bindings through two value-less properties, and
// explicit listeners (repeaters, filter models) through a list of peers told exactly which
// rows were added, removed or changed.
//
// A model calls its notifier after it has changed its rows and let go of them, so listeners
// and re-evaluated bindings may read and even modify the model from their calls. The peer
// list is a dependents list of the property engine whose nodes carry a listener instead of
// a binding. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/properties/property.h"

namespace i_tarno_core::model {

// An explicit listener. The calls come after the change, with the new rows in place.
class ModelChangeListener {
 public:
  virtual void row_changed(std::size_t row) = 0;
  virtual void row_added(std::size_t index, std::size_t count) = 0;
  virtual void row_removed(std::size_t index, std::size_t count) = 0;
  virtual void reset() = 0;

 protected:
  ~ModelChangeListener() = default;
};

// A node of a notifier's peer list: `next` and `prev` as in every dependents list, then the
// listener it stands for (not owned). It unlinks itself when it dies, so a listener may go
// away while still attached.
struct ModelPeerNode {
  std::uintptr_t next = 0;
  std::uintptr_t* prev = nullptr;
  ModelChangeListener* listener = nullptr;

  explicit ModelPeerNode(ModelChangeListener* listener) : listener(listener) {}
  ModelPeerNode(const ModelPeerNode&) = delete;
  ModelPeerNode& operator=(const ModelPeerNode&) = delete;
  ~ModelPeerNode() { properties::unlink_node(this); }
};

// A non-owning handle to one address-stable peer node.
using ModelPeer = ModelPeerNode*;

// What bindings and listeners use to observe a model.
class ModelTracker {
 public:
  // Moves the peer's node to the front of this tracker's peers, out of any other list.
  virtual void attach_peer(ModelPeer peer) const = 0;
  // The binding being evaluated, if any, is woken by insertions, removals and resets.
  virtual void track_row_count_changes() const = 0;
  // The binding being evaluated, if any, is also woken when this row changes.
  virtual void track_row_data_changes(std::size_t row) const = 0;
  // The binding being evaluated, if any, is woken by every change.
  virtual void track_any_change() const = 0;

 protected:
  ~ModelTracker() = default;
};

// The tracker of models that never change and of the empty model handle: does nothing.
const ModelTracker& empty_model_tracker();

// A listener together with the node that represents it. The node is made on the first
// model_peer() and points into this object, which therefore must not move while it exists.
template <class Listener>
class ModelChangeListenerContainer {
 public:
  template <class... Args>
  explicit ModelChangeListenerContainer(Args&&... args) : listener_(std::forward<Args>(args)...) {}
  ModelChangeListenerContainer(const ModelChangeListenerContainer&) = delete;
  ModelChangeListenerContainer& operator=(const ModelChangeListenerContainer&) = delete;

  Listener& listener() { return listener_; }
  const Listener& listener() const { return listener_; }

  ModelPeer model_peer() {
    if (!peer_) peer_.emplace(&listener_);
    return &*peer_;
  }

 private:
  Listener listener_;
  // Declared after the listener so that it unlinks before the listener dies.
  std::optional<ModelPeerNode> peer_;
};

// The notifier a mutable model embeds and hands out as its tracker. Its state lives in one
// heap block that never moves, since peers and registered bindings point into it.
class ModelNotify final : public ModelTracker {
 public:
  ModelNotify();
  ModelNotify(const ModelNotify&) = delete;
  ModelNotify& operator=(const ModelNotify&) = delete;
  // Attached listeners stay valid and hear nothing more; bindings keep working.
  ~ModelNotify();

  // Wakes the bindings that read this row (or any row), then tells every peer.
  void row_changed(std::size_t row) const;
  // Each wakes every row-count and row-data binding, forgets the watched rows (indices have
  // shifted) and tells every peer.
  void row_added(std::size_t index, std::size_t count) const;
  void row_removed(std::size_t index, std::size_t count) const;
  void reset() const;

  void attach_peer(ModelPeer peer) const override;
  void track_row_count_changes() const override;
  void track_row_data_changes(std::size_t row) const override;
  void track_any_change() const override;

 private:
  struct AllRows {};
  struct Inner {
    // Ascending and free of duplicates, or every row once a binding asked for any change.
    std::variant<std::vector<std::size_t>, AllRows> watched_rows;
    properties::Property<std::monostate> row_count_property;
    properties::Property<std::monostate> row_data_property;
    properties::DependencyListHead peers = 0;
  };

  void rows_shifted() const;
  // Calls `tell` on each peer, most recently attached first. The next node is read before
  // each call, so a listener may detach itself from inside its own call.
  template <class F>
  void for_each_peer(F&& tell) const {
    for (std::uintptr_t word = inner_->peers; word != 0;) {
      auto* node = reinterpret_cast<ModelPeerNode*>(word);
      word = node->next;
      tell(*node->listener);
    }
  }

  std::unique_ptr<Inner> inner_;
};

}  // namespace i_tarno_core::model
