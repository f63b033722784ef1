// ItemCache: a renderer's cache of one value per item (a texture, a layer image, shaped
// paragraphs), each under its own dependency tracker, so that a value is computed again
// exactly when something its computation read has changed.
//
// Items are keyed by the address of their item tree's object (`ItemTreeRef::object`) and
// their index. Each tree's entries hold the tree weakly, which keeps its block, and so its
// address, from going to another tree while they live: a tree made later never finds a
// freed one's values. Renderers drop a destroyed tree's entries (`component_destroyed`
// with that address); entries of trees that went without it are swept as the cache grows.
// Update functions run with the cache not borrowed; using the cache while a reference from
// it is held stops the program. UI thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "common/internal_error.h"
#include "core/item_tree/item_rc.h"
#include "core/item_tree/item_window.h"
#include "core/properties/property_tracker.h"

namespace i_tarno_core::item_rendering {

template <class T>
struct CachedGraphicsData {
  T data;
  // Boxed: a tracker never moves once evaluated.
  std::unique_ptr<properties::PropertyTracker<>> tracker;
};

template <class T>
class ItemCache {
 public:
  using Entries = std::unordered_map<std::uint32_t, CachedGraphicsData<T>>;
  struct TreeEntries {
    item_tree::ItemTreeWeak owner;
    Entries items;
  };

  ItemCache() = default;
  ItemCache(const ItemCache&) = delete;
  ItemCache& operator=(const ItemCache&) = delete;

  // The item's value, computed by `update` when absent or stale; a copy.
  template <class F>
  T get_or_update_cache_entry(const item_tree::ItemRc& item, F&& update) {
    return *get_or_update(item, std::forward<F>(update), [](const T&) { return false; });
  }

  // As above, but the stored value itself; the cache counts as borrowed until `release_ref`.
  template <class F>
  T& get_or_update_cache_entry_ref(const item_tree::ItemRc& item, F&& update) {
    return get_or_update_cache_entry_ref_unless(item, std::forward<F>(update), [](const T&) { return false; });
  }
  // As above; a stored value for which `stale` answers true is computed again even when
  // its tracker is clean.
  template <class F, class Stale>
  T& get_or_update_cache_entry_ref_unless(const item_tree::ItemRc& item, F&& update, Stale&& stale) {
    T* value = get_or_update(item, std::forward<F>(update), std::forward<Stale>(stale));
    borrow();
    return *value;
  }
  void release_ref() { borrowed_ = false; }

  // The entry when it exists, without computing anything.
  CachedGraphicsData<T>* find(const item_tree::ItemRc& item) {
    auto tree = map_.find(key(item));
    if (tree == map_.end()) return nullptr;
    auto entry = tree->second.items.find(item.index());
    return entry == tree->second.items.end() ? nullptr : &entry->second;
  }

  // The entries of the item's tree, made empty when the tree is new to the cache.
  Entries& tree_entries(const item_tree::ItemRc& item) {
    const void* tree = key(item);
    if (auto found = map_.find(tree); found != map_.end()) return found->second.items;
    if (map_.size() >= sweep_at_) sweep_dead_trees();
    return map_.emplace(tree, TreeEntries{item.item_tree().downgrade(), {}}).first->second.items;
  }

  void release(const item_tree::ItemRc& item) {
    borrow_check();
    if (auto tree = map_.find(key(item)); tree != map_.end()) tree->second.items.erase(item.index());
  }
  void component_destroyed(const void* item_tree) {
    borrow_check();
    map_.erase(item_tree);
  }
  void clear_all() {
    borrow_check();
    map_.clear();
  }
  // Empties the cache when the window's scale factor changed since the last call.
  void clear_on_scale_factor_change(const item_tree::ItemWindow& window) {
    if (!scale_factor_tracker_->is_dirty()) return;
    scale_factor_tracker_->evaluate_as_dependency_root([&] { return window.scale_factor(); });
    clear_all();
  }

  // Every entry, by item tree, for walks such as pruning.
  std::unordered_map<const void*, TreeEntries>& entries() { return map_; }

  // A tree's entries are under the address of its object, the one an ItemTreeRef holds
  // and renderers are handed when the tree is destroyed.
  static const void* key(const item_tree::ItemRc& item) { return item.item_tree().borrow().object; }

 private:
  void borrow_check() const {
    if (borrowed_) i_tarno_common::internal_error("the item cache is already borrowed");
  }
  void borrow() {
    borrow_check();
    borrowed_ = true;
  }
  void sweep_dead_trees() {
    std::erase_if(map_, [](const auto& tree) { return !tree.second.owner.upgrade(); });
    sweep_at_ = std::max<std::size_t>(16, map_.size() * 2);
  }

  template <class F, class Stale>
  T* get_or_update(const item_tree::ItemRc& item, F&& update, Stale&& stale) {
    borrow_check();
    const void* tree = key(item);
    Entries& entries = tree_entries(item);
    auto found = entries.find(item.index());
    std::unique_ptr<properties::PropertyTracker<>> tracker;
    if (found != entries.end()) tracker = std::move(found->second.tracker);
    if (!tracker) tracker = std::make_unique<properties::PropertyTracker<>>();
    std::optional<T> computed;
    // The update runs with the cache unborrowed; it may insert entries elsewhere, so the
    // entry is looked up again afterwards.
    if (found == entries.end() || tracker->is_dirty() || stale(std::as_const(found->second.data)))
      computed.emplace(tracker->evaluate_as_dependency_root(update));
    tracker->register_as_dependency_to_current_binding();
    auto tree_entries = map_.find(tree);
    if (tree_entries == map_.end()) i_tarno_common::internal_error("an item cache's entries vanished during an update");
    CachedGraphicsData<T>& entry = tree_entries->second.items[item.index()];
    if (computed) entry.data = std::move(*computed);
    entry.tracker = std::move(tracker);
    return &entry.data;
  }

  std::unique_ptr<properties::PropertyTracker<>> scale_factor_tracker_ =
      std::make_unique<properties::PropertyTracker<>>();
  std::unordered_map<const void*, TreeEntries> map_;
  std::size_t sweep_at_ = 16;
  bool borrowed_ = false;
};

}  // namespace i_tarno_core::item_rendering
