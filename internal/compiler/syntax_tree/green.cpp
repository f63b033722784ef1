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

TextBuffer::~TextBuffer() { std::free(data_); }

void TextBuffer::grow(std::size_t more) {
  constexpr std::size_t kMaxSize = std::numeric_limits<TextSize>::max();
  if (more > kMaxSize - size_) i_tarno_common::internal_error("syntax tree text longer than 4 GiB");
  std::size_t capacity = capacity_ < kBlockSize ? kBlockSize : capacity_;
  while (capacity - size_ < more) capacity *= 2;
  char* data = nullptr;
  if (capacity >= kHugeBlockSize) {
    // Whole huge pages, like the arena's large blocks: grown in place, the
    // buffer of each new tree came back from the system page by page.
    capacity = (capacity + kHugeBlockSize - 1) / kHugeBlockSize * kHugeBlockSize;
    data = static_cast<char*>(std::aligned_alloc(kHugeBlockSize, capacity));
    if (data) {
      ::madvise(data, capacity, MADV_HUGEPAGE);
      if (size_ > 0) std::memcpy(data, data_, size_);
      std::free(data_);
    }
  } else {
    data = static_cast<char*>(std::realloc(data_, capacity));
  }
  if (!data) i_tarno_common::internal_error("out of memory for the syntax tree's text");
  data_ = data;
  capacity_ = capacity > kMaxSize ? kMaxSize : capacity;
}

namespace {

// Small nodes keyed by kind and child elements (node pointers and token
// words), in a small direct-mapped table that stays in the near caches.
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
    // One multiply: the odd factors keep the children's order apart, and the
    // top bits of the product mix all of them.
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
  NodeTable nodes;
};

GreenNodeBuilder::GreenNodeBuilder() : tree_(std::make_shared<GreenTree>()) {}
GreenNodeBuilder::~GreenNodeBuilder() = default;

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
  const auto end = static_cast<TextSize>(text_.size());
  const TextSize start = count == 0 ? end : children[0].start;
  const TextSize len = end - start;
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
  tree_->text = std::move(text_);
  text_ = TextBuffer();
  pending_.clear();
  // It points into the tree just handed out.
  cache_.reset();
  auto result = std::move(tree_);
  tree_ = std::make_shared<GreenTree>();
  return result;
}

}  // namespace i_tarno_compiler::syntax_tree
