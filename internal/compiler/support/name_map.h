// A map keyed by names, stored as one sorted vector of entries: the members
// of an element (bindings, declarations, analysis records, change handlers).
//
// Iteration is in byte order of the names, as output order depends on it.
// An element holds a few dozen members at most, so a contiguous, sorted
// vector searched by halving beats a tree of heap nodes on every walk and
// lookup.
//
// Keys are `NameKey`s: a name of up to 31 bytes sits inside the key, so a
// map costs no allocation per member even when a root takes the members of
// a whole inlined tree under names such as "rectangle-123-layoutinfo-h".
// A key owns its bytes: copying a map or an element between documents, or
// using maps on several threads at once, leaves no view into shared storage.
//
// Values of more than 64 bytes (declarations, bindings) live in nodes of
// their own, the entries holding their addresses: a root that takes the
// members of a whole inlined tree takes their nodes as they are, and no
// value moves. The map owns its nodes; copies copy them. Beside each address
// an entry keeps its key's first eight bytes, so that a search reads the
// nodes of the keys that share them with the one sought and no others.
//
// The trap: unlike `std::map`, an insertion or erase moves the entries.
// References, pointers and iterators into the map are invalidated by any
// insertion or erase in the same map; take what is needed before changing it.
// So is a `std::string_view` of a key: a short name lives inside its entry.
// A large value stays in its node here, but no caller may count on that.
//
// A key is not a `std::string`: binding one to a `const std::string&` (an
// `entry.first` passed where a string reference is taken, `const std::string&
// name = entry.first`) builds a temporary copy, which allocates for a long
// name and dies at the end of the full expression, so a view or pointer kept
// from that reference dangles. Take a `std::string_view` (`entry.first` reads
// as one, and `find`, `at` and `contains` take one).
// Builds with assertions make that loud: the entries are a checked vector
// whose iterators abort once invalid, and every change moves all entries,
// and the values in nodes, to fresh storage, so that a reference kept across
// one is a use after free for the address sanitizer, also when the change
// would not have moved it here.
#pragma once

#include <algorithm>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>
#ifndef NDEBUG
#include <debug/vector>
#endif

#include <fmt/core.h>

#include "common/internal_error.h"

namespace i_tarno_compiler {

namespace name_key_detail {

// Eight bytes of a name as a number that orders as the bytes do.
inline std::uint64_t word_at(const char* bytes) noexcept {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

// Byte order of two names.
std::strong_ordering compare(std::string_view a, std::string_view b) noexcept;

inline bool equal(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && compare(a, b) == 0;
}

// Bytes `8 * index` on of a name as `word_at` reads them, zero past its end.
std::uint64_t order_word_of(std::string_view text, std::size_t index) noexcept;

}  // namespace name_key_detail

// The name of a member as a map key: read as a `std::string_view`, compared
// by its bytes. Up to `kInline` bytes are kept in the key itself, a longer
// name in one allocation of its own.
class NameKey {
 public:
  static constexpr std::size_t kInline = 31;

  NameKey() noexcept { set_inline_size(0); }
  NameKey(std::string_view text) { assign(text); }
  NameKey(const char* text) : NameKey(std::string_view(text)) {}
  NameKey(const std::string& text) : NameKey(std::string_view(text)) {}
  // An inline name copies as its 32 bytes, with no look at its length.
  NameKey(const NameKey& other) {
    if (other.on_heap())
      copy_from_heap(other);
    else
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  }
  NameKey(NameKey&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.set_inline_size(0);
  }
  NameKey& operator=(const NameKey& other) {
    if (this == &other) return *this;
    if (!on_heap() && !other.on_heap()) {
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      return *this;
    }
    NameKey copy(other);
    swap(copy);
    return *this;
  }
  NameKey& operator=(NameKey&& other) noexcept {
    if (this != &other) {
      release();
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      other.set_inline_size(0);
    }
    return *this;
  }
  ~NameKey() { release(); }

  void swap(NameKey& other) noexcept {
    alignas(char*) char held[sizeof bytes_];
    std::memcpy(held, bytes_, sizeof bytes_);
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    std::memcpy(other.bytes_, held, sizeof bytes_);
  }

  operator std::string_view() const noexcept {
    const auto tag = static_cast<unsigned char>(bytes_[kInline]);
    if (tag != kOnHeap) return {bytes_, tag};
    return {heap_data(), heap_size()};
  }
  // A copy, where a `std::string` is wanted (as copying a string key was).
  operator std::string() const { return std::string(view()); }
  std::string_view view() const noexcept { return *this; }
  std::string str() const { return std::string(view()); }
  const char* data() const noexcept { return view().data(); }
  std::size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return size() == 0; }
  bool starts_with(std::string_view prefix) const noexcept { return view().starts_with(prefix); }
  bool ends_with(std::string_view suffix) const noexcept { return view().ends_with(suffix); }

  // `head`, `separator`, `tail`: the key of a member named after its element
  // ("id-name"), written straight into the key when it fits.
  static NameKey joined(std::string_view head, char separator, std::string_view tail);

  // Eight bytes of the name from `8 * index` on, as a number that orders as
  // they do, zero past the name's end: names compare as these words do, in
  // turn, up to the length. Read from the key's words as they are stored.
  std::uint64_t order_word(std::size_t index) const noexcept {
    if (on_heap()) return name_key_detail::order_word_of(view(), index);
    const std::size_t size = inline_size();
    const std::size_t from = 8 * index;
    if (from >= size) return 0;
    const std::uint64_t word = name_key_detail::word_at(bytes_ + from);
    const std::size_t left = size - from;
    return left >= sizeof word ? word : word & (~std::uint64_t{0} << (8 * (sizeof word - left)));
  }

  // A hash of the name's bytes: for a name in line, of the key's four words
  // (the bytes past the name masked off), with no pass over the bytes one by
  // one; `hash_of` gives the same for the name's text.
  std::size_t hash() const noexcept;
  static std::size_t hash_of(std::string_view text) noexcept;

  friend bool operator==(const NameKey& a, std::string_view b) noexcept { return name_key_detail::equal(a, b); }
  friend std::strong_ordering operator<=>(const NameKey& a, std::string_view b) noexcept {
    return name_key_detail::compare(a, b);
  }
  // Two names in line compare as the key's words, the bytes past the names
  // masked off; the last byte, the length, is compared first.
  // Mostly told apart by the length alone, in line at the caller.
  friend bool operator==(const NameKey& a, const NameKey& b) noexcept {
    return a.bytes_[kInline] == b.bytes_[kInline] && a.same_bytes_at_same_length(b);
  }
  friend std::strong_ordering operator<=>(const NameKey& a, const NameKey& b) noexcept {
    return name_key_detail::compare(a, b);
  }
  // Without these a `std::string` would convert either way.
  friend bool operator==(const NameKey& a, const std::string& b) noexcept { return name_key_detail::equal(a, b); }
  friend std::strong_ordering operator<=>(const NameKey& a, const std::string& b) noexcept {
    return name_key_detail::compare(a, b);
  }
  friend bool operator==(const NameKey& a, const char* b) noexcept { return name_key_detail::equal(a, b); }
  friend std::strong_ordering operator<=>(const NameKey& a, const char* b) noexcept {
    return name_key_detail::compare(a, b);
  }

 private:
  // The last byte: the length of an inline name, or this for one on the heap,
  // whose pointer and length then fill the first sixteen bytes.
  static constexpr unsigned char kOnHeap = 0xff;

  // 32 bytes set, then 32 clear: the 32 from `32 - n` on keep a name of n bytes.
  static constexpr char kPrefixMask[2 * (kInline + 1)] = {
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

  bool same_bytes_at_same_length(const NameKey& b) const noexcept {
    if (on_heap()) return name_key_detail::equal(*this, b);
    std::uint64_t x[4], y[4], keep[4];
    std::memcpy(x, bytes_, sizeof x);
    std::memcpy(y, b.bytes_, sizeof y);
    std::memcpy(keep, kPrefixMask + (kInline + 1 - inline_size()), sizeof keep);
    return (((x[0] ^ y[0]) & keep[0]) | ((x[1] ^ y[1]) & keep[1]) | ((x[2] ^ y[2]) & keep[2]) |
            ((x[3] ^ y[3]) & keep[3])) == 0;
  }


  void set_inline_size(std::size_t size) noexcept { bytes_[kInline] = static_cast<char>(size); }
  std::size_t inline_size() const noexcept { return static_cast<unsigned char>(bytes_[kInline]); }
  bool on_heap() const noexcept { return static_cast<unsigned char>(bytes_[kInline]) == kOnHeap; }
  char* heap_data() const noexcept {
    char* data;
    std::memcpy(&data, bytes_, sizeof data);
    return data;
  }
  std::size_t heap_size() const noexcept {
    std::size_t size;
    std::memcpy(&size, bytes_ + sizeof(char*), sizeof size);
    return size;
  }
  void assign(std::string_view text);
  // Stores a name of over `kInline` bytes, in `data` (from `new char[]`),
  // which the key then owns.
  void take_heap(char* data, std::size_t size) noexcept {
    std::memcpy(bytes_, &data, sizeof data);
    std::memcpy(bytes_ + sizeof data, &size, sizeof size);
    bytes_[kInline] = static_cast<char>(kOnHeap);
  }
  // Out of line, so that copying a key in line stays a few instructions at
  // the caller.
  void copy_from_heap(const NameKey& other);
  void release() noexcept {
    if (on_heap()) delete[] heap_data();
  }

  alignas(char*) char bytes_[kInline + 1];
};

std::string operator+(const NameKey& a, std::string_view b);
std::string operator+(std::string_view a, const NameKey& b);

namespace name_map_detail {

// Values larger than this live in nodes of their own, the entries holding
// their addresses: a root that takes the members of a whole inlined tree
// then takes each node whole, where moving the values (declarations,
// bindings) would cost most of the step and every byte of it a write to
// fresh memory. Smaller values stay in the entries, one block per map.
inline constexpr std::size_t kLargestInline = 64;

// A boxed map's entry: the node, and its key's first eight bytes as
// `NameKey::order_word(0)` gives them. Keys whose words differ order as their
// words do.
template <class Node>
struct BoxedEntry {
  std::uint64_t word;
  Node* node;
};

// An iterator over a boxed map's node addresses that reads as one over its
// entries. `Base` is the entries' own iterator: with assertions a checked
// one, so that a kept iterator still aborts once invalid.
template <class Base, class Entry>
class BoxIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = std::remove_const_t<Entry>;
  using difference_type = std::ptrdiff_t;
  using pointer = Entry*;
  using reference = Entry&;

  BoxIterator() = default;
  explicit BoxIterator(Base at) : at_(at) {}
  // A mutable iterator reads as a constant one.
  template <class OtherBase, class OtherEntry>
    requires(std::is_convertible_v<OtherBase, Base> && !std::is_same_v<OtherBase, Base>)
  BoxIterator(const BoxIterator<OtherBase, OtherEntry>& other) : at_(other.base()) {}

  const Base& base() const { return at_; }
  reference operator*() const { return *(*at_).node; }
  pointer operator->() const { return (*at_).node; }
  reference operator[](difference_type n) const { return *at_[n].node; }
  BoxIterator& operator++() {
    ++at_;
    return *this;
  }
  BoxIterator operator++(int) { return BoxIterator(at_++); }
  BoxIterator& operator--() {
    --at_;
    return *this;
  }
  BoxIterator operator--(int) { return BoxIterator(at_--); }
  BoxIterator& operator+=(difference_type n) {
    at_ += n;
    return *this;
  }
  BoxIterator& operator-=(difference_type n) {
    at_ -= n;
    return *this;
  }
  friend BoxIterator operator+(BoxIterator at, difference_type n) { return at += n; }
  friend BoxIterator operator+(difference_type n, BoxIterator at) { return at += n; }
  friend BoxIterator operator-(BoxIterator at, difference_type n) { return at -= n; }
  template <class OtherBase, class OtherEntry>
  difference_type operator-(const BoxIterator<OtherBase, OtherEntry>& other) const {
    return at_ - other.base();
  }
  template <class OtherBase, class OtherEntry>
  bool operator==(const BoxIterator<OtherBase, OtherEntry>& other) const {
    return at_ == other.base();
  }
  template <class OtherBase, class OtherEntry>
  auto operator<=>(const BoxIterator<OtherBase, OtherEntry>& other) const {
    return at_ <=> other.base();
  }

 private:
  Base at_{};
};

}  // namespace name_map_detail

template <class V>
class NameMap {
 public:
  using key_type = NameKey;
  using mapped_type = V;
  // The key is not const, so that entries can move when others are inserted;
  // changing a key through an iterator breaks the order.
  using value_type = std::pair<NameKey, V>;
  // Whether entries live in nodes of their own, which `release_if` and
  // `adopt_sorted_run` pass between maps.
  static constexpr bool kBoxed = sizeof(V) > name_map_detail::kLargestInline;

 private:
  using Stored = std::conditional_t<kBoxed, name_map_detail::BoxedEntry<value_type>, value_type>;
#ifdef NDEBUG
  using Entries = std::vector<Stored>;
#else
  using Entries = __gnu_debug::vector<Stored>;
#endif

 public:
  using iterator = std::conditional_t<kBoxed, name_map_detail::BoxIterator<typename Entries::iterator, value_type>,
                                      typename Entries::iterator>;
  using const_iterator =
      std::conditional_t<kBoxed, name_map_detail::BoxIterator<typename Entries::const_iterator, const value_type>,
                         typename Entries::const_iterator>;
  using size_type = std::size_t;

  NameMap() = default;
  // Like `std::map`, the first of equal keys wins.
  NameMap(std::initializer_list<value_type> entries) {
    entries_.reserve(entries.size());
    for (const value_type& entry : entries) try_emplace(entry.first, entry.second);
  }
  NameMap(const NameMap& other) {
    if constexpr (kBoxed) {
      entries_.reserve(other.entries_.size());
      for (const Stored& entry : other.entries_) entries_.push_back({entry.word, new value_type(*entry.node)});
    } else {
      entries_ = other.entries_;
    }
  }
  NameMap(NameMap&& other) noexcept : entries_(std::move(other.entries_)) { other.entries_.clear(); }
  NameMap& operator=(const NameMap& other) {
    if (this != &other) {
      NameMap copy(other);
      entries_.swap(copy.entries_);
    }
    return *this;
  }
  NameMap& operator=(NameMap&& other) noexcept {
    if (this != &other) {
      clear();
      entries_.swap(other.entries_);
    }
    return *this;
  }
  ~NameMap() { destroy(entries_.begin(), entries_.end()); }

  iterator begin() { return iterator(entries_.begin()); }
  iterator end() { return iterator(entries_.end()); }
  const_iterator begin() const { return const_iterator(entries_.begin()); }
  const_iterator end() const { return const_iterator(entries_.end()); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  size_type size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() {
    destroy(entries_.begin(), entries_.end());
    entries_.clear();
  }
  void reserve(size_type count) { entries_.reserve(count); }

  // The first entry whose key is not less than `key`.
  iterator lower_bound(std::string_view key) { return begin() + position(key, first_word(key)); }
  const_iterator lower_bound(std::string_view key) const { return begin() + position(key, first_word(key)); }

  iterator find(std::string_view key) { return begin() + index_of(key); }
  const_iterator find(std::string_view key) const { return begin() + index_of(key); }
  bool contains(std::string_view key) const { return find(key) != end(); }
  size_type count(std::string_view key) const { return contains(key) ? 1 : 0; }

  // A missing key is a broken invariant of the caller.
  V& at(std::string_view key) {
    auto found = find(key);
    if (found == end()) missing(key);
    return found->second;
  }
  const V& at(std::string_view key) const {
    auto found = find(key);
    if (found == end()) missing(key);
    return found->second;
  }

  template <class K>
  V& operator[](K&& key) {
    return try_emplace(std::forward<K>(key)).first->second;
  }

  // Inserts `V(args...)` under `key` unless the key is present; the arguments
  // are then left untouched (also through `emplace`, unlike `std::map`).
  template <class K, class... Args>
  std::pair<iterator, bool> try_emplace(K&& key, Args&&... args) {
    const std::string_view view(key);
    const std::uint64_t word = first_word(view);
    const std::size_t at = insertion_position(view, word);
    if (at < entries_.size() && order_at(at, view, word) == 0) return {begin() + at, false};
    will_change();
    if constexpr (kBoxed) {
      value_type* entry = new value_type(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                                         std::forward_as_tuple(std::forward<Args>(args)...));
      return {iterator(entries_.insert(entries_.begin() + at, Stored{entry->first.order_word(0), entry})), true};
    } else {
      auto inserted = entries_.emplace(entries_.begin() + at, std::piecewise_construct,
                                       std::forward_as_tuple(std::forward<K>(key)),
                                       std::forward_as_tuple(std::forward<Args>(args)...));
      return {inserted, true};
    }
  }
  template <class K, class M>
  std::pair<iterator, bool> emplace(K&& key, M&& value) {
    return try_emplace(std::forward<K>(key), std::forward<M>(value));
  }
  std::pair<iterator, bool> insert(value_type entry) {
    return try_emplace(std::move(entry.first), std::move(entry.second));
  }
  template <class K, class M>
  std::pair<iterator, bool> insert_or_assign(K&& key, M&& value) {
    auto [found, inserted] = try_emplace(std::forward<K>(key), std::forward<M>(value));
    if (!inserted) found->second = std::forward<M>(value);
    return {found, inserted};
  }

  iterator erase(const_iterator entry) { return erase(entry, std::next(entry)); }
  iterator erase(const_iterator first, const_iterator last) {
    const auto from = first - cbegin();
    const auto to = last - cbegin();
    will_change();
    destroy(entries_.begin() + from, entries_.begin() + to);
    return iterator(entries_.erase(entries_.begin() + from, entries_.begin() + to));
  }
  size_type erase(std::string_view key) {
    auto found = find(key);
    if (found == end()) return 0;
    erase(found);
    return 1;
  }
  // Calls `take` on every entry in order and removes those it returns true
  // for; it may move out of an entry it takes. One pass, order kept.
  template <class Take>
  size_type take_if(Take take) {
    return remove_if([&](value_type& entry) { return take(entry); }, true);
  }
  template <class Predicate>
  friend size_type erase_if(NameMap& map, Predicate predicate) {
    return map.take_if([&](const value_type& entry) { return predicate(entry); });
  }

  // Of a boxed map: calls `release` on every entry in order and removes those
  // it returns true for without destroying them. The caller, who keeps their
  // addresses, owns them then, to give to another map's `adopt_sorted_run`.
  template <class Release>
  size_type release_if(Release release)
    requires kBoxed
  {
    return remove_if([&](value_type& entry) { return release(entry); }, false);
  }
  // Of a boxed map: removes every entry, leaving them to the caller.
  void release_all()
    requires kBoxed
  {
    will_change(false);
    entries_.clear();
  }

  // Of a boxed map: destroys an entry released from a map that no map adopts.
  static void destroy_released(value_type* entry)
    requires kBoxed
  {
    delete entry;
  }

  // An entry to merge: a key and a value, both moved from.
  struct Incoming {
    NameKey& key;
    V& value;
  };
  // Merges `count` entries, the i-th of which is `nth(i)` (an `Incoming`),
  // into the map in one pass: their keys ascend and may repeat. An entry
  // replaces the map's entry of its key, and of equal keys the last wins.
  template <class Nth>
  void merge_replacing(std::size_t count, Nth nth) {
    if (count == 0) return;
    will_change();
    Entries merged;
    merged.reserve(entries_.size() + count);
    auto own = entries_.begin();
    for (std::size_t i = 0; i < count; ++i) {
      Incoming next = nth(i);
      if (i + 1 < count && nth(i + 1).key == next.key) continue;
      while (own != entries_.end() && entry_of(*own).first < next.key) merged.push_back(std::move(*own++));
      if (own != entries_.end() && entry_of(*own).first == next.key) destroy_one(*own++);
      append_new(merged, std::move(next.key), std::move(next.value));
    }
    while (own != entries_.end()) merged.push_back(std::move(*own++));
    entries_.swap(merged);
  }

  // Merges a run of `count` entries whose keys strictly ascend, each call of
  // `next()` giving the next one: anything with a `key` (moved from, so a
  // `NameKey&` gives its bytes up and a `std::string_view` is copied) and a
  // `value` (a `V&`, moved from). An entry replaces the map's entry of its
  // key. Each value moves once; a run past the map's last key is appended
  // in place.
  template <class Next>
  void merge_sorted_run(std::size_t count, Next next) {
    merge_run(count, next, [](Entries& into, auto& entry) {
      append_new(into, std::move(entry.key), std::move(entry.value));
    });
  }

  // Of a boxed map: merges as `merge_sorted_run` does a run of entries
  // released from other maps, each call of `next()` giving a `key` (the
  // entry's key here, moved from as there) and an `entry` (a `value_type*`),
  // which the map owns from then on. No value moves.
  template <class Next>
  void adopt_sorted_run(std::size_t count, Next next)
    requires kBoxed
  {
    merge_run(count, next, [](Entries& into, auto& adopted) {
      value_type* entry = adopted.entry;
      entry->first = std::move(adopted.key);
      into.push_back({entry->first.order_word(0), entry});
    });
  }

  friend bool operator==(const NameMap& a, const NameMap& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  static value_type& entry_of(Stored& stored) {
    if constexpr (kBoxed)
      return *stored.node;
    else
      return stored;
  }
  static const value_type& entry_of(const Stored& stored) {
    if constexpr (kBoxed)
      return *stored.node;
    else
      return stored;
  }
  const NameKey& key_at(std::size_t at) const { return entry_of(entries_[at]).first; }

  template <class K, class M>
  static void append_new(Entries& into, K&& key, M&& value) {
    if constexpr (kBoxed) {
      value_type* node = new value_type(std::forward<K>(key), std::forward<M>(value));
      into.push_back({node->first.order_word(0), node});
    }
    else
      into.emplace_back(std::forward<K>(key), std::forward<M>(value));
  }
  static void destroy_one(Stored& stored) {
    if constexpr (kBoxed) delete stored.node;
  }
  template <class It>
  static void destroy(It first, It last) {
    if constexpr (kBoxed)
      for (; first != last; ++first) delete first->node;
  }

  template <class Remove>
  size_type remove_if(Remove remove, [[maybe_unused]] bool destroying) {
    // Released nodes keep their addresses: the caller holds them.
    will_change(destroying);
    auto kept = entries_.begin();
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
      if (remove(entry_of(*entry))) {
        if constexpr (kBoxed)
          if (destroying) delete entry->node;
        continue;
      }
      if (kept != entry) *kept = std::move(*entry);
      ++kept;
    }
    const auto removed = static_cast<size_type>(entries_.end() - kept);
    entries_.erase(kept, entries_.end());
    return removed;
  }

  // The merge of `merge_sorted_run`, each entry of the run put in the list
  // being built by `append(list, entry)`.
  template <class Next, class Append>
  void merge_run(std::size_t count, Next& next, Append append) {
    if (count == 0) return;
    will_change();
    RunCheck check_ascending;
    auto first = next();
    check_ascending(first.key);
    if (entries_.empty() || entry_of(entries_.back()).first < std::string_view(first.key)) {
      entries_.reserve(entries_.size() + count);
      append(entries_, first);
      for (std::size_t i = 1; i < count; ++i) {
        auto entry = next();
        check_ascending(entry.key);
        append(entries_, entry);
      }
      return;
    }
    Entries merged;
    merged.reserve(entries_.size() + count);
    auto own = entries_.begin();
    // A run is mostly far longer than the map: most of its keys are told
    // to come before the map's next one by their first eight bytes alone.
    std::uint64_t own_word = own != entries_.end() ? entry_of(*own).first.order_word(0) : 0;
    auto place = [&](auto& entry) {
      const std::string_view key(entry.key);
      if (own == entries_.end() || name_key_detail::order_word_of(key, 0) < own_word) {
        append(merged, entry);
        return;
      }
      std::strong_ordering order = std::strong_ordering::less;
      while (own != entries_.end() && (order = name_key_detail::compare(entry_of(*own).first, key)) < 0)
        merged.push_back(std::move(*own++));
      if (own != entries_.end() && order == 0) destroy_one(*own++);
      if (own != entries_.end()) own_word = entry_of(*own).first.order_word(0);
      append(merged, entry);
    };
    place(first);
    for (std::size_t i = 1; i < count; ++i) {
      auto entry = next();
      check_ascending(entry.key);
      place(entry);
    }
    merged.insert(merged.end(), std::make_move_iterator(own), std::make_move_iterator(entries_.end()));
    entries_.swap(merged);
  }

  // What a boxed entry keeps of `key`; nothing for a map in line.
  static std::uint64_t first_word(std::string_view key) {
    return kBoxed ? name_key_detail::order_word_of(key, 0) : 0;
  }
  // The first entry not less than `key`, whose first word is `word`.
  std::size_t position(std::string_view key, [[maybe_unused]] std::uint64_t word) const {
    if constexpr (kBoxed) {
      auto found = std::lower_bound(entries_.begin(), entries_.end(), key, [word](const Stored& entry, std::string_view k) {
        return entry.word != word ? entry.word < word : entry_of(entry).first < k;
      });
      return static_cast<std::size_t>(found - entries_.begin());
    } else {
      auto found = std::lower_bound(entries_.begin(), entries_.end(), key,
                                    [](const Stored& entry, std::string_view k) { return entry_of(entry).first < k; });
      return static_cast<std::size_t>(found - entries_.begin());
    }
  }
  // The order of the entry at `at` against `key`, whose first word is
  // `word`: a boxed entry's node is read only when the words are the same.
  std::strong_ordering order_at(std::size_t at, std::string_view key, [[maybe_unused]] std::uint64_t word) const {
    if constexpr (kBoxed) {
      const std::uint64_t own = entries_[at].word;
      if (own != word) return own <=> word;
    }
    return name_key_detail::compare(key_at(at), key);
  }
  // The index of `key`, or the size if absent: a search that stops at the
  // key, with no second comparison to tell a hit from the next greater key.
  std::size_t index_of(std::string_view key) const {
    std::size_t low = 0;
    std::size_t high = entries_.size();
    const std::uint64_t word = high != 0 ? first_word(key) : 0;
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      const std::strong_ordering order = order_at(middle, key, word);
      if (order < 0)
        low = middle + 1;
      else if (order > 0)
        high = middle;
      else
        return middle;
    }
    return entries_.size();
  }
  // Names mostly arrive in order (copies, sorted sources): appending skips the search.
  std::size_t insertion_position(std::string_view key, std::uint64_t word) const {
    if (entries_.empty()) return 0;
    if (order_at(entries_.size() - 1, key, word) < 0) return entries_.size();
    return position(key, word);
  }
  // With assertions, moves every entry, and with `move_nodes` every value
  // in a node, to fresh storage (see the file comment).
  void will_change([[maybe_unused]] bool move_nodes = true) {
#ifndef NDEBUG
    entries_.reserve(entries_.capacity() + 1);
    if constexpr (kBoxed)
      if (move_nodes)
        for (Stored& entry : entries_) {
          value_type* fresh = new value_type(std::move(*entry.node));
          delete entry.node;
          entry.node = fresh;
        }
#endif
  }
  // With assertions, that a run's keys strictly ascend: its entries are
  // appended and merged with no search among themselves.
  struct RunCheck {
#ifndef NDEBUG
    NameKey previous;
    bool started = false;
#endif
    template <class K>
    void operator()([[maybe_unused]] const K& key) {
#ifndef NDEBUG
      const std::string_view view(key);
      if (started && !(previous < view))
        i_tarno_common::internal_error("a sorted run's keys do not ascend at '" + std::string(view) + "'");
      previous = NameKey(view);
      started = true;
#endif
    }
  };
  [[noreturn]] static void missing(std::string_view key) {
    i_tarno_common::internal_error("no member '" + std::string(key) + "' in a name map");
  }

  Entries entries_;
};

}  // namespace i_tarno_compiler

template <>
struct fmt::formatter<i_tarno_compiler::NameKey> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const i_tarno_compiler::NameKey& key, Context& context) const {
    return fmt::formatter<std::string_view>::format(key.view(), context);
  }
};

template <>
struct std::hash<i_tarno_compiler::NameKey> {
  std::size_t operator()(const i_tarno_compiler::NameKey& key) const noexcept {
    return std::hash<std::string_view>()(key.view());
  }
};
