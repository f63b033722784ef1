// Lossless syntax tree, green layer: immutable nodes and tokens that know their
// kind, text and children but not their position or parent.
//
// Every byte of the parsed text, trivia included, sits in exactly one token, so
// the concatenated token texts give the text back. Kinds are raw 16-bit numbers:
// this library knows no language, the parser binds the numbers to its kinds.
//
// All green elements of one tree live in one arena owned by a `GreenTree`;
// children are plain pointers into it. Identical tokens and small identical nodes
// are mostly built once per builder (the node cache, bounded, so it forgets what
// has not repeated for long), which keeps trees of real sources compact:
// punctuation, keywords and short names repeat a lot, and nearby.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "common/internal_error.h"

namespace i_tarno_compiler::syntax_tree {

using RawKind = std::uint16_t;
using TextSize = std::uint32_t;

struct GreenToken;
struct GreenNode;

// A pointer to a green node or token; the low bit tells which (both are 8-aligned).
class GreenElement {
 public:
  GreenElement() = default;
  explicit GreenElement(const GreenNode* node) : bits_(reinterpret_cast<std::uintptr_t>(node)) {}
  explicit GreenElement(const GreenToken* token)
      : bits_(reinterpret_cast<std::uintptr_t>(token) | 1u) {}

  bool is_token() const { return (bits_ & 1u) != 0; }
  bool is_node() const { return !is_token(); }
  const GreenNode* node() const { return is_token() ? nullptr : reinterpret_cast<const GreenNode*>(bits_); }
  const GreenToken* token() const {
    return is_token() ? reinterpret_cast<const GreenToken*>(bits_ & ~std::uintptr_t{1}) : nullptr;
  }
  RawKind kind() const;
  TextSize text_len() const;
  bool operator==(const GreenElement&) const = default;
  // The pointer and its tag as one number, a key for sharing nodes.
  std::uintptr_t bits() const { return bits_; }

 private:
  std::uintptr_t bits_ = 0;
};

struct alignas(8) GreenToken {
  RawKind kind;
  TextSize len;
  // The text follows the header in the arena.
  std::string_view text() const { return {reinterpret_cast<const char*>(this + 1), len}; }
};

struct GreenChild {
  TextSize rel_offset;  // offset of the child's text inside its parent's text
  GreenElement element;
};

struct alignas(8) GreenNode {
  RawKind kind;
  TextSize text_len;
  std::uint32_t child_count;
  // The children follow the header in the arena.
  const GreenChild* children() const { return reinterpret_cast<const GreenChild*>(this + 1); }
  const GreenChild& child(std::uint32_t i) const { return children()[i]; }
};

inline RawKind GreenElement::kind() const { return is_token() ? token()->kind : node()->kind; }
inline TextSize GreenElement::text_len() const { return is_token() ? token()->len : node()->text_len; }

// Bump allocator for the green elements of one tree; freed all at once.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  // 8-aligned; inline since every node and new token takes one.
  void* allocate(std::size_t bytes) {
    bytes = (bytes + 7) & ~std::size_t{7};
    if (bytes > left_) return allocate_in_new_block(bytes);
    void* result = next_;
    next_ += bytes;
    left_ -= bytes;
    used_ += bytes;
    return result;
  }
  std::size_t bytes_used() const { return used_; }

 private:
  void* allocate_in_new_block(std::size_t bytes);

  struct FreeBlock {
    void operator()(std::byte* block) const;
  };
  std::vector<std::unique_ptr<std::byte, FreeBlock>> blocks_;
  std::byte* next_ = nullptr;
  std::size_t left_ = 0;
  std::size_t used_ = 0;
};

// A finished tree: the arena and its root. Shared (atomically counted) by every
// cursor into the tree, so it may cross threads; it is never modified.
struct GreenTree {
  Arena arena;
  const GreenNode* root = nullptr;
};

using Checkpoint = std::size_t;

// A stack of plain records whose push is a store and a count: the growth is
// out of line, so the builder's inlined token path keeps no registers free for
// a reallocation it almost never makes.
template <class T>
class RecordStack {
 public:
  void push(const T& record) {
    if (size_ == storage_.size()) grow();
    storage_[size_++] = record;
  }
  T& back() { return storage_[size_ - 1]; }
  void pop() { --size_; }
  // Keeps the first `size` records.
  void truncate(std::size_t size) { size_ = size; }
  void clear() { size_ = 0; }
  T* data() { return storage_.data(); }
  T& operator[](std::size_t i) { return storage_[i]; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  [[gnu::noinline]] void grow() { storage_.resize(storage_.empty() ? 64 : 2 * storage_.size()); }

  std::vector<T> storage_;
  std::size_t size_ = 0;
};

// Builds one tree bottom-up. Open nodes are a stack; children of the innermost
// open node are pending until it finishes. Misuse (finishing with no open node,
// a checkpoint outside the innermost node, finishing with nodes open or with
// other than one root) is a bug of the caller and stops the program.
class GreenNodeBuilder {
 public:
  GreenNodeBuilder();
  ~GreenNodeBuilder();
  GreenNodeBuilder(const GreenNodeBuilder&) = delete;
  GreenNodeBuilder& operator=(const GreenNodeBuilder&) = delete;

  // Inline for the one-byte tokens seen before, about half of all tokens.
  void token(RawKind kind, std::string_view text) {
    if (text.size() == 1) {
      const OneByteSlot& slot = one_byte_[static_cast<unsigned char>(text[0])];
      if (slot.token && slot.kind == kind) {
        add_pending(GreenElement(slot.token), 1);
        return;
      }
    }
    shared_or_new_token(kind, text);
  }
  void start_node(RawKind kind) { open_.push({kind, pending_.size()}); }
  // Makes every child pending since the checkpoint a child of the new node.
  void start_node_at(Checkpoint checkpoint, RawKind kind);
  void finish_node();
  Checkpoint checkpoint() const { return pending_.size(); }
  std::size_t open_nodes() const { return open_.size(); }

  // Ends the build; exactly one root node must be pending.
  std::shared_ptr<const GreenTree> finish();

 private:
  struct Cache;
  // A pending child with its text length and where its text starts among all
  // pending texts: finishing a node neither reads its children nor adds up
  // their lengths.
  struct Pending {
    GreenElement element;
    TextSize start;
    TextSize len;
  };
  void add_pending(GreenElement element, std::size_t len) {
    // No node, the root included, can hold more text than this.
    if (len > std::numeric_limits<TextSize>::max() - pending_end_)
      i_tarno_common::internal_error("node text longer than 4 GiB");
    pending_.push({element, pending_end_, static_cast<TextSize>(len)});
    pending_end_ += static_cast<TextSize>(len);
  }
  void shared_or_new_token(RawKind kind, std::string_view text);
  // Through the token cache, which must exist; `text` at most 16 bytes long.
  // Inlined into both callers in green.cpp, the quick one above all.
  [[gnu::always_inline]] inline void add_shared_token(RawKind kind, std::string_view text);
  // The cases the quick path leaves: a one-byte token not in its table, an
  // empty token, one too long to share, or the first one to make the cache.
  void add_uncommon_token(RawKind kind, std::string_view text);
  const GreenToken* new_token(RawKind kind, std::string_view text);
  const GreenNode* new_node(RawKind kind, const Pending* children, std::size_t count, TextSize len);

  // One-byte tokens (most punctuation, single blanks, short names and digits)
  // keyed by their byte alone need no hash, and almost every byte is only
  // ever lexed as one kind. Points into `tree_`, like the cache.
  struct OneByteSlot {
    RawKind kind = 0;
    const GreenToken* token = nullptr;
  };
  OneByteSlot one_byte_[256];

  std::shared_ptr<GreenTree> tree_;
  std::unique_ptr<Cache> cache_;
  struct Open {
    RawKind kind;
    std::size_t first_child;
  };
  RecordStack<Open> open_;
  RecordStack<Pending> pending_;
  TextSize pending_end_ = 0;  // where the text after the last pending child starts
};

}  // namespace i_tarno_compiler::syntax_tree
