// A map of a few entries that forgets the least recently used one when full.
//
// The preview keeps verdicts that cost a compile each (may this element move here, may
// this drop happen) for the handful of places a pointer hovers over during one drag.
// Capacities are that small, so entries sit in one vector ordered from the most to the
// least recently used and are found by a linear search with the key's `==`: no hash or
// order is asked of keys. Single-threaded.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace tarno_lsp::preview {

template <class Key, class Value>
class LruCache {
 public:
  // `capacity` at least 1.
  explicit LruCache(std::size_t capacity) : capacity_(capacity) { entries_.reserve(capacity); }

  // The value of `key`, which becomes the most recently used entry; null when absent.
  // The pointer holds until the next change of the cache.
  Value* get(const Key& key) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (!(entries_[i].first == key)) continue;
      move_to_front(i);
      return &entries_.front().second;
    }
    return nullptr;
  }

  // Stores `value` under `key` as the most recently used entry, replacing the old value
  // of that key; when the cache is full and the key is new, the least recently used
  // entry leaves first.
  void put(Key key, Value value) {
    if (Value* old = get(key)) {
      *old = std::move(value);
      return;
    }
    if (entries_.size() == capacity_) entries_.pop_back();
    entries_.insert(entries_.begin(), {std::move(key), std::move(value)});
  }

  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }
  std::size_t capacity() const { return capacity_; }

 private:
  void move_to_front(std::size_t i) {
    for (; i > 0; --i) std::swap(entries_[i], entries_[i - 1]);
  }

  std::size_t capacity_;
  std::vector<std::pair<Key, Value>> entries_;
};

}  // namespace tarno_lsp::preview
