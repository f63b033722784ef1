#include "compiler/syntax_tree/green.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "common/internal_error.h"

namespace i_tarno_compiler::syntax_tree {

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
// Past a few megabytes a tree takes whole huge pages: a large document
// otherwise takes one page fault per 4 KiB of tree, a tenth of its parse.
constexpr std::size_t kHugeBlockSize = 2 * 1024 * 1024;
constexpr std::size_t kHugeAfter = 4 * 1024 * 1024;

}  // namespace

void Arena::FreeBlock::operator()(std::byte* block) const { std::free(block); }

void* Arena::allocate_in_new_block(std::size_t bytes) {
  std::byte* block = nullptr;
  std::size_t size = 0;
  if (used_ >= kHugeAfter && bytes <= kHugeBlockSize) {
    size = kHugeBlockSize;
    block = static_cast<std::byte*>(std::aligned_alloc(kHugeBlockSize, kHugeBlockSize));
    // Only a hint: without it the block is plain pages.
    if (block) ::madvise(block, kHugeBlockSize, MADV_HUGEPAGE);
  }
  if (!block) {
    size = bytes > kBlockSize ? bytes : kBlockSize;
    block = static_cast<std::byte*>(std::malloc(size));  // not zeroed: every byte is written before use
    if (!block) i_tarno_common::internal_error("out of memory for the syntax tree");
  }
  blocks_.emplace_back(block);
  next_ = blocks_.back().get() + bytes;
  left_ = size - bytes;
  used_ += bytes;
  return blocks_.back().get();
}

namespace {

// Tokens of up to 16 bytes (punctuation, keywords, blanks, most names) are
// looked up in a small direct-mapped table keyed by their bytes, which stays
// in the first-level caches; longer tokens rarely repeat and are stored anew.
class TokenTable {
 public:
  static constexpr std::size_t kMaxLength = 16;
  struct Key {
    std::uint64_t low;
    std::uint64_t high;
    std::uint64_t meta;  // kind and length
    bool operator==(const Key&) const = default;
  };
  TokenTable() : slots_(kSlots) {}
  // `text` must not be longer than kMaxLength.
  static Key key(RawKind kind, std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    // Two overlapping loads cover any length in range; the length in the key
    // tells which bytes were read twice.
    if (n > 8) {
      low = load64(p);
      high = load64(p + n - 8);
    } else if (n >= 4) {
      low = load32(p) | (std::uint64_t{load32(p + n - 4)} << 32);
    } else if (n > 0) {
      low = static_cast<unsigned char>(p[0]) | (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
            (std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
    }
    return {low, high, (std::uint64_t{kind} << 32) | n};
  }
  // The slot for `key`; `hit` tells whether it already holds that token,
  // otherwise the slot is taken over for the key and must be filled.
  const GreenToken*& slot(const Key& key, bool& hit) {
    std::uint64_t h = (key.low ^ (key.high * 0x9e3779b97f4a7c15ULL) ^ (key.meta * 0xc2b2ae3d27d4eb4fULL)) *
                      0xbf58476d1ce4e5b9ULL;
    Slot& slot = slots_[(h >> 40) & (kSlots - 1)];
    hit = slot.token && slot.key == key;
    if (!hit) slot.key = key;
    return slot.token;
  }

 private:
  static std::uint64_t load64(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  static std::uint32_t load32(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  static constexpr std::size_t kSlots = 2048;
  struct Slot {
    Key key{};
    const GreenToken* token = nullptr;
  };
  std::vector<Slot> slots_;
};

// Small nodes keyed by kind and child pointers, direct-mapped like the tokens.
class NodeTable {
 public:
  static constexpr std::size_t kMaxChildren = 3;
  struct Key {
    std::uint64_t meta;  // kind and child count
    std::uint64_t children[kMaxChildren];
    bool operator==(const Key&) const = default;
  };
  NodeTable() : slots_(kSlots) {}
  // `count` must not be above kMaxChildren. The key is built and compared
  // field by field so that it stays in registers.
  template <class Child>
  const GreenNode*& slot(RawKind kind, const Child* children, std::size_t count, bool& hit) {
    const std::uint64_t meta = (std::uint64_t{kind} << 32) | count;
    const std::uint64_t c0 = count > 0 ? children[0].element.bits() : 0;
    const std::uint64_t c1 = count > 1 ? children[1].element.bits() : 0;
    const std::uint64_t c2 = count > 2 ? children[2].element.bits() : 0;
    // One multiply: the children are distinct pointers, the odd factors keep
    // their order apart, and the top bits of the product mix all of them.
    const std::uint64_t h = (meta + c0 + 3 * c1 + 5 * c2) * 0x9e3779b97f4a7c15ULL;
    Slot& slot = slots_[(h >> 40) & (kSlots - 1)];
    const Key& key = slot.key;
    hit = slot.node && key.meta == meta && key.children[0] == c0 && key.children[1] == c1 && key.children[2] == c2;
    if (!hit) slot.key = {meta, {c0, c1, c2}};
    return slot.node;
  }

 private:
  static constexpr std::size_t kSlots = 2048;
  struct Slot {
    Key key{};
    const GreenNode* node = nullptr;
  };
  std::vector<Slot> slots_;
};

}  // namespace

// Nodes are looked up only with up to three children: larger nodes rarely
// repeat, and hashing their child lists would cost more than it saves.
struct GreenNodeBuilder::Cache {
  TokenTable tokens;
  NodeTable nodes;
};



GreenNodeBuilder::GreenNodeBuilder() : tree_(std::make_shared<GreenTree>()) {}
GreenNodeBuilder::~GreenNodeBuilder() = default;

const GreenToken* GreenNodeBuilder::new_token(RawKind kind, std::string_view text) {
  void* memory = tree_->arena.allocate(sizeof(GreenToken) + text.size());
  auto* token = new (memory) GreenToken{kind, static_cast<TextSize>(text.size())};
  if (!text.empty()) std::memcpy(token + 1, text.data(), text.size());
  return token;
}

void GreenNodeBuilder::add_shared_token(RawKind kind, std::string_view text) {
  bool hit = false;
  const GreenToken*& slot = cache_->tokens.slot(TokenTable::key(kind, text), hit);
  // A miss has already given the slot to this key: it must be filled here.
  if (!hit) slot = new_token(kind, text);
  add_pending(GreenElement(slot), text.size());
}

void GreenNodeBuilder::shared_or_new_token(RawKind kind, std::string_view text) {
  if (text.size() > 1 && text.size() <= TokenTable::kMaxLength && cache_) {
    add_shared_token(kind, text);
    return;
  }
  add_uncommon_token(kind, text);
}

void GreenNodeBuilder::add_uncommon_token(RawKind kind, std::string_view text) {
  if (text.size() > std::numeric_limits<TextSize>::max())
    i_tarno_common::internal_error("token text longer than 4 GiB");
  if (text.size() == 1) {
    OneByteSlot& slot = one_byte_[static_cast<unsigned char>(text[0])];
    slot = {kind, new_token(kind, text)};
    add_pending(GreenElement(slot.token), 1);
    return;
  }
  if (text.size() > TokenTable::kMaxLength) {
    add_pending(GreenElement(new_token(kind, text)), text.size());
    return;
  }
  if (!cache_) cache_ = std::make_unique<Cache>();  // made on first use: its tables are not small
  add_shared_token(kind, text);
}

void GreenNodeBuilder::start_node_at(Checkpoint checkpoint, RawKind kind) {
  if (checkpoint > pending_.size())
    i_tarno_common::internal_error("checkpoint no longer valid, was finish_node called early?");
  if (!open_.empty() && checkpoint < open_.back().first_child)
    i_tarno_common::internal_error("checkpoint lies before the first child of the innermost open node");
  open_.push({kind, checkpoint});
}

void GreenNodeBuilder::finish_node() {
  if (open_.empty()) i_tarno_common::internal_error("finish_node without an open node");
  const Open open = open_.back();
  open_.pop();
  Pending* children = pending_.data() + open.first_child;
  const std::size_t count = pending_.size() - open.first_child;
  const TextSize start = count == 0 ? pending_end_ : children[0].start;
  const TextSize len = pending_end_ - start;
  // The lookup stays in here: it runs for most nodes, a call would cost more
  // than the lookup itself.
  const GreenNode* node = nullptr;
  if (count <= NodeTable::kMaxChildren) {
    if (!cache_) cache_ = std::make_unique<Cache>();
    bool hit = false;
    const GreenNode*& slot = cache_->nodes.slot(open.kind, children, count, hit);
    if (!hit) slot = new_node(open.kind, children, count, len);
    node = slot;
  } else {
    node = new_node(open.kind, children, count, len);
  }
  const Pending finished{GreenElement(node), start, len};
  if (count == 0) {
    pending_.push(finished);
    return;
  }
  children[0] = finished;
  pending_.truncate(open.first_child + 1);
}

const GreenNode* GreenNodeBuilder::new_node(RawKind kind, const Pending* children, std::size_t count, TextSize len) {
  void* memory = tree_->arena.allocate(sizeof(GreenNode) + count * sizeof(GreenChild));
  auto* node = new (memory) GreenNode{kind, len, static_cast<std::uint32_t>(count)};
  auto* slots = reinterpret_cast<GreenChild*>(node + 1);
  TextSize offset = 0;
  for (std::size_t i = 0; i < count; ++i) {
    slots[i] = GreenChild{offset, children[i].element};
    offset += children[i].len;
  }
  return node;
}

std::shared_ptr<const GreenTree> GreenNodeBuilder::finish() {
  if (!open_.empty()) i_tarno_common::internal_error("finish with open nodes");
  if (pending_.size() != 1 || !pending_[0].element.is_node())
    i_tarno_common::internal_error("finish needs exactly one root node");
  tree_->root = pending_[0].element.node();
  pending_.clear();
  pending_end_ = 0;
  // Both point into the tree just handed out.
  cache_.reset();
  for (OneByteSlot& slot : one_byte_) slot = {};
  auto result = std::move(tree_);
  tree_ = std::make_shared<GreenTree>();
  return result;
}

}  // namespace i_tarno_compiler::syntax_tree
