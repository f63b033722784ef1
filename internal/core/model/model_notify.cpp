/*
 * Tells bindings and peers of a model's changes: each change marks the reactive properties dirty
 * where needed, then calls the peers. The tracking methods register the current binding with those
 * properties, and row reads also note their index in `watched_rows`, which `row_changed` consults.
 */
#include "core/model/model_notify.h"

#include <algorithm>
#include <type_traits>

namespace i_tarno_core::model {

namespace {

class EmptyModelTracker final : public ModelTracker {
 public:
  void attach_peer(ModelPeer) const override {}
  void track_row_count_changes() const override {}
  void track_row_data_changes(std::size_t) const override {}
  void track_any_change() const override {}
};

}  // namespace

const ModelTracker& empty_model_tracker() {
  static const EmptyModelTracker tracker;
  return tracker;
}

ModelNotify::ModelNotify() : inner_(std::make_unique<Inner>()) {}

// Later nodes point back into the node before them, so only the first needs cutting loose for
// listeners to unlink safely afterwards.
ModelNotify::~ModelNotify() {
  // The first node's back link points into the block about to be freed.
  if (inner_->peers != 0) reinterpret_cast<ModelPeerNode*>(inner_->peers)->prev = nullptr;
  inner_->peers = 0;
}

void ModelNotify::row_changed(std::size_t row) const {
  bool watched = std::visit(
      [row](const auto& rows) {
        if constexpr (std::is_same_v<std::decay_t<decltype(rows)>, AllRows>) {
          return true;
        } else {
          return std::binary_search(rows.begin(), rows.end(), row);
        }
      },
      inner_->watched_rows);
  // Watched rows share one property: with 2 and 5 watched, a change of 5 also wakes the binding
  // that read only 2, while a change of 3 wakes neither.
  if (watched) inner_->row_data_property.handle().mark_dirty();
  for_each_peer([row](ModelChangeListener& listener) { listener.row_changed(row); });
}

void ModelNotify::rows_shifted() const {
  inner_->row_count_property.handle().mark_dirty();
  // Also ends `AllRows`. Cleared before the marking below, so that a row registered during it is
  // kept.
  inner_->watched_rows = std::vector<std::size_t>();
  inner_->row_data_property.handle().mark_dirty();
}

void ModelNotify::row_added(std::size_t index, std::size_t count) const {
  rows_shifted();
  for_each_peer([=](ModelChangeListener& listener) { listener.row_added(index, count); });
}

void ModelNotify::row_removed(std::size_t index, std::size_t count) const {
  rows_shifted();
  for_each_peer([=](ModelChangeListener& listener) { listener.row_removed(index, count); });
}

void ModelNotify::reset() const {
  rows_shifted();
  for_each_peer([](ModelChangeListener& listener) { listener.reset(); });
}

void ModelNotify::attach_peer(ModelPeer peer) const {
  // A node has one pair of links, so it must leave its old list before joining this one.
  properties::unlink_node(peer);
  properties::insert_node(&inner_->peers, peer);
}

void ModelNotify::track_row_count_changes() const { inner_->row_count_property.get(); }

void ModelNotify::track_row_data_changes(std::size_t row) const {
  if (properties::current_binding() == nullptr) return;
  if (auto* rows = std::get_if<std::vector<std::size_t>>(&inner_->watched_rows)) {
    // Keeps the order that the binary search in `row_changed` needs: 5 added to {2, 7} goes before
    // 7.
    auto place = std::lower_bound(rows->begin(), rows->end(), row);
    if (place == rows->end() || *place != row) rows->insert(place, row);
  }
  inner_->row_data_property.get();
}

void ModelNotify::track_any_change() const {
  inner_->row_count_property.get();
  if (properties::current_binding() == nullptr) return;
  inner_->watched_rows = AllRows{};
  inner_->row_data_property.get();
}

}  // namespace i_tarno_core::model
