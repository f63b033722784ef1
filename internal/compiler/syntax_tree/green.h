// Lossless syntax tree, green layer: immutable nodes that know their kind,
// text length and children but not their position or parent.
//
// Every byte of the parsed text, trivia included, sits in exactly one token, so
// the concatenated token texts give the text back. The tree keeps that text in
// one piece; a token is only its kind and length, held in its parent's child
// slot, and its text is found by its position. Kinds are raw 16-bit numbers:
// this library knows no language, the parser binds the numbers to its kinds.
//
// All green nodes of one tree live in one arena owned by a `GreenTree`;
// children are plain pointers into it. Small identical nodes are mostly built
// once per builder (the node cache, bounded, so it forgets what has not
// repeated for long): since tokens carry no text, nodes of the same shape are
// shared whatever their text, which keeps trees compact. A green node is
// therefore no identity of a place in the text; only its position is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "common/internal_error.h"

namespace i_tarno_compiler::syntax_tree {

using RawKind = std::uint16_t;
using TextSize = std::uint32_t;

struct GreenNode;

// A child slot's element: a pointer to a green node, or a token's kind and
// length. The low bit tells which (nodes are 4-aligned). A token's word is
// the tag, its kind in bits 16-31 and its length in the upper half: reading
// it loads nothing more. Stored 4-aligned, so that a child slot takes 12
// bytes rather than 16; the word is read with one unaligned load.
class GreenElement {
 public:
  GreenElement() = default;
  explicit GreenElement(const GreenNode* node) { set(reinterpret_cast<std::uintptr_t>(node)); }
  static GreenElement token(RawKind kind, TextSize len) {
    GreenElement element;
    element.set(1u | (std::uint64_t{kind} << 16) | (std::uint64_t{len} << 32));
    return element;
  }

  bool is_token() const { return (bits() & 1u) != 0; }
  bool is_node() const { return !is_token(); }
  const GreenNode* node() const { return is_token() ? nullptr : reinterpret_cast<const GreenNode*>(bits()); }
  RawKind kind() const;
  TextSize text_len() const;
  // Kind and length of a token; the element must be one.
  RawKind token_kind() const { return static_cast<RawKind>(bits() >> 16); }
  TextSize token_len() const { return static_cast<TextSize>(bits() >> 32); }
  bool operator==(const GreenElement& other) const { return bits() == other.bits(); }
  // The pointer or token word as one number, a key for sharing nodes.
  std::uint64_t bits() const {
    std::uint64_t bits;
    std::memcpy(&bits, bytes_, sizeof bits);
    return bits;
  }

 private:
  static_assert(sizeof(std::uintptr_t) == 8, "token words need 64-bit elements");
  void set(std::uint64_t bits) { std::memcpy(bytes_, &bits, sizeof bits); }
  alignas(4) unsigned char bytes_[8] = {};
};

struct GreenChild {
  TextSize rel_offset;  // offset of the child's text inside its parent's text
  GreenElement element;
};
static_assert(sizeof(GreenChild) == 12);

struct GreenNode {
  RawKind kind;
  TextSize text_len;
  std::uint32_t child_count;
  // The children follow the header in the arena.
  const GreenChild* children() const { return reinterpret_cast<const GreenChild*>(this + 1); }
  const GreenChild& child(std::uint32_t i) const { return children()[i]; }
};
static_assert(sizeof(GreenNode) == 12 && alignof(GreenNode) == alignof(GreenChild));

inline RawKind GreenElement::kind() const { return is_token() ? token_kind() : node()->kind; }
inline TextSize GreenElement::text_len() const { return is_token() ? token_len() : node()->text_len; }

// Bump allocator for the green nodes of one tree; freed all at once.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  // 4-aligned, as nodes need; inline since every new node takes one.
  void* allocate(std::size_t bytes) {
    bytes = (bytes + 3) & ~std::size_t{3};
    if (bytes > left_) return allocate_in_new_block(bytes);
    void* result = next_;
    next_ += bytes;
    left_ -= bytes;
    used_ += bytes;
    return result;
  }
  std::size_t bytes_used() const { return used_; }
  // What its blocks take, used or not.
  std::size_t bytes_reserved() const { return reserved_; }
  // The arena will hold at least `bytes`: whole huge pages that these fill
  // are asked for from the start.
  void expect(std::size_t bytes) { expected_ = bytes; }

 private:
  void* allocate_in_new_block(std::size_t bytes);

  struct FreeBlock {
    void operator()(std::byte* block) const;
  };
  std::vector<std::unique_ptr<std::byte, FreeBlock>> blocks_;
  std::byte* next_ = nullptr;
  std::size_t left_ = 0;
  std::size_t used_ = 0;
  std::size_t reserved_ = 0;
  std::size_t expected_ = 0;
};

// The texts of all tokens of a tree, appended in order as they come; at most
// 4 GiB, the most a tree can hold.
class TextBuffer {
 public:
  TextBuffer() = default;
  TextBuffer(TextBuffer&& other) noexcept { swap(other); }
  TextBuffer& operator=(TextBuffer other) noexcept {
    swap(other);
    return *this;
  }
  ~TextBuffer();

  // Makes room for `n` more bytes at the end and returns where they go; the
  // caller fills them.
  char* extend(std::size_t n) {
    if (n > capacity_ - size_) [[unlikely]]
      grow(n);
    char* out = data_ + size_;
    size_ += n;
    return out;
  }
  // Room for `total` bytes in all, so that a text of known size takes one
  // allocation of its size.
  void reserve(std::size_t total);
  std::string_view view() const { return {data_, size_}; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }

 private:
  void swap(TextBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }
  [[gnu::noinline]] void grow(std::size_t more);
  void resize_to(std::size_t capacity);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Where one node of a tree lies: green nodes are shared between places, so
// the builder writes one of these per place, for cursors to stand on. The
// node children of one parent lie side by side, in order, so a cursor steps
// to a sibling or a child without searching or allocating.
struct NodePlace {
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  const GreenNode* green;
  TextSize offset;           // in the whole text
  std::uint32_t parent;      // the parent's place; kNone for the root
  std::uint32_t index;       // among the parent's children, tokens included
  std::uint32_t first_child; // the first child node's place; its siblings follow
  std::uint32_t child_nodes;
  RawKind kind;
};
static_assert(sizeof(NodePlace) == 32);

// A finished tree: the arena of its nodes, its root and its text, at whose
// offsets the tokens lie, and the places of its nodes (the root's last).
// Shared (atomically counted) by every cursor into the tree, so it may cross
// threads; it is never modified.
struct GreenTree {
  Arena arena;
  const GreenNode* root = nullptr;
  TextBuffer text;
  std::vector<NodePlace> places;
};

using Checkpoint = std::size_t;

// A stack of plain records whose push is a store and a count: the growth is
// out of line, so the builder's inlined token path keeps no registers free for
// a reallocation it almost never makes.
template <class T>
class RecordStack {
 public:
  void push(const T& record) {
    if (size_ == capacity_) [[unlikely]]
      grow();
    data_[size_++] = record;
  }
  T& back() { return data_[size_ - 1]; }
  void pop() { --size_; }
  // Keeps the first `size` records.
  void truncate(std::size_t size) { size_ = size; }
  void clear() { size_ = 0; }
  T* data() { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  // The vector only owns the records: its size is kept apart, so that a push
  // compares two counts instead of working one out of two pointers.
  [[gnu::noinline]] void grow() {
    storage_.resize(storage_.empty() ? 64 : 2 * storage_.size());
    data_ = storage_.data();
    capacity_ = storage_.size();
  }

  std::vector<T> storage_;
  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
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

  // Texts of tokens inside `source` are copied run by run, when a run ends,
  // instead of token by token: a parser's tokens lie back to back in its
  // source. `source` must stay unchanged until `finish`, which forgets it.
  // Other texts are copied at once.
  void set_source(std::string_view source) {
    source_start_ = source.data();
    source_end_ = source.data() + source.size();
    text_.reserve(source.size());
    // Most source takes four to seven bytes of nodes per byte: the lower
    // bound is sure to fill the huge pages it asks for.
    tree_->arena.expect(4 * source.size());
    // Source has about one node per six bytes: a large tree's places then
    // take one allocation instead of a dozen copies.
    places_.reserve(source.size() / 6);
  }
  // Inline: a token is a pending child, and most tokens only lengthen the
  // run of source text before them.
  void token(RawKind kind, std::string_view text) {
    if (text.data() == run_end_ && text.size() <= reinterpret_cast<std::uintptr_t>(source_end_) -
                                                      reinterpret_cast<std::uintptr_t>(run_end_)) [[likely]]
      run_end_ += text.size();
    else
      start_run(text);
    // Past 4 GiB the sizes wrap: the copy of the text then stops the program
    // before a tree with them is handed out.
    const auto len = static_cast<TextSize>(text.size());
    pending_.push({GreenElement::token(kind, len), static_cast<TextSize>(text_size_), len, 0, 0});
    text_size_ += text.size();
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
  // A pending child with its text length and where its text starts in the
  // tree's: finishing a node neither reads its children nor adds up their
  // lengths. A node also has the places of its node children, written when
  // it was finished; their parent's place is written with its own.
  struct Pending {
    GreenElement element;
    TextSize start;
    TextSize len;
    std::uint32_t first_child = 0;
    std::uint32_t child_nodes = 0;
  };
  // Writes the places of the node children among `children` side by side and
  // returns the first; `child_nodes` tells how many.
  std::uint32_t place_children(const Pending* children, std::size_t count, std::uint32_t& child_nodes);
  const GreenNode* new_node(RawKind kind, const Pending* children, std::size_t count, TextSize len);

  std::shared_ptr<GreenTree> tree_;
  std::unique_ptr<Cache> cache_;
  std::vector<NodePlace> places_;  // of the tree being built
  struct Open {
    RawKind kind;
    std::size_t first_child;
  };
  RecordStack<Open> open_;
  RecordStack<Pending> pending_;
  // Copies the run not yet copied; then starts a run at `text` when it lies
  // in the source, or copies it too.
  [[gnu::noinline]] void start_run(std::string_view text);

  TextBuffer text_;  // of the tree being built, up to the run not yet copied
  const char* source_start_ = nullptr;
  const char* source_end_ = nullptr;
  // Source text of the last tokens, not yet copied; none when both are null.
  const char* run_start_ = nullptr;
  const char* run_end_ = nullptr;
  std::size_t text_size_ = 0;  // with the run: where the next child starts
};

}  // namespace i_tarno_compiler::syntax_tree
