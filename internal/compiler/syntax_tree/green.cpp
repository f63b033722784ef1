#include "compiler/syntax_tree/green.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "common/internal_error.h"

namespace i_tarno_compiler::syntax_tree {

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
// A tree starts small and doubles its blocks up to `kBlockSize`, so that a
// small document, of which an editor keeps hundreds, costs what it holds and
// not a whole block.
constexpr std::size_t kFirstBlockSize = 1024;
// A large tree takes whole huge pages: a large document otherwise takes one
// page fault per 4 KiB of tree, a tenth of its parse. Only the pages it is
// sure to fill, though: the system zeroes a huge page whole at its first
// touch, and a few used bytes of one then cost as much as two megabytes.
// Huge pages are taken where the arena expects to fill them, and past a
// few megabytes.
constexpr std::size_t kHugeBlockSize = 2 * 1024 * 1024;
constexpr std::size_t kHugeAfter = 4 * 1024 * 1024;
constexpr std::size_t kMaxTextSize = std::numeric_limits<TextSize>::max();

// `size` bytes in whole huge pages, or null when the system has no such
// block; freed with `std::free`. The pages are only a hint to the system.
void* huge_page_block(std::size_t size) {
  void* block = std::aligned_alloc(kHugeBlockSize, size);
  if (block) ::madvise(block, size, MADV_HUGEPAGE);
  return block;
}

// Asks for huge pages under the whole huge pages of `bytes` at `data`, not
// yet touched; a hint only.
void advise_huge_pages(void* data, std::size_t bytes) {
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kHugeBlockSize - 1) / kHugeBlockSize * kHugeBlockSize;
  const std::uintptr_t last = (start + bytes) / kHugeBlockSize * kHugeBlockSize;
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

void Arena::FreeBlock::operator()(std::byte* block) const { std::free(block); }

void* Arena::allocate_in_new_block(std::size_t bytes) {
  std::byte* block = nullptr;
  std::size_t size = 0;
  if ((used_ >= kHugeAfter || used_ + kHugeBlockSize <= expected_) && bytes <= kHugeBlockSize) {
    size = kHugeBlockSize;
    block = static_cast<std::byte*>(huge_page_block(kHugeBlockSize));
  }
  if (!block) {
    size = std::clamp(used_, kFirstBlockSize, kBlockSize);
    if (size < bytes) size = bytes;
    block = static_cast<std::byte*>(std::malloc(size));  // not zeroed: every byte is written before use
    if (!block) i_tarno_common::internal_error("out of memory for the syntax tree");
  }
  blocks_.emplace_back(block);
  reserved_ += size;
  next_ = blocks_.back().get() + bytes;
  left_ = size - bytes;
  used_ += bytes;
  return blocks_.back().get();
}

TextBuffer::~TextBuffer() { std::free(data_); }

// A longer text is refused by `grow` as it comes.
void TextBuffer::reserve(std::size_t total) {
  if (total > capacity_ && total <= kMaxTextSize) resize_to(total);
}

void TextBuffer::grow(std::size_t more) {
  if (more > kMaxTextSize - size_) i_tarno_common::internal_error("syntax tree text longer than 4 GiB");
  std::size_t capacity = capacity_ < kFirstBlockSize ? kFirstBlockSize : capacity_;
  while (capacity - size_ < more) capacity *= 2;
  resize_to(capacity);
}

void TextBuffer::resize_to(std::size_t capacity) {
  char* data = nullptr;
  if (capacity >= kHugeBlockSize) {
    // Whole huge pages, like the arena's large blocks: grown in place, the
    // buffer of each new tree came back from the system page by page.
    capacity = (capacity + kHugeBlockSize - 1) / kHugeBlockSize * kHugeBlockSize;
    data = static_cast<char*>(huge_page_block(capacity));
    if (data) {
      if (size_ > 0) std::memcpy(data, data_, size_);
      std::free(data_);
    }
  } else {
    data = static_cast<char*>(std::realloc(data_, capacity));
  }
  if (!data) i_tarno_common::internal_error("out of memory for the syntax tree's text");
  data_ = data;
  capacity_ = capacity > kMaxTextSize ? kMaxTextSize : capacity;
}

namespace {

// Small nodes keyed by kind and child elements (node pointers and token
// words), in a small direct-mapped table that stays in the near caches.
class NodeTable {
 public:
  static constexpr std::size_t kMaxChildren = 3;
  NodeTable() : slots_(kSlots) {}
  // The node of `kind` with these children (at most kMaxChildren), or null,
  // and the slot where it is or goes. The key is built and compared field by
  // field so that it stays in registers.
  template <class Child>
  const GreenNode* find(RawKind kind, const Child* children, std::size_t count, std::size_t& slot_index) const {
    // No child element is zero, so zeros after the last child tell the count.
    const std::uint64_t c0 = count > 0 ? children[0].element.bits() : 0;
    const std::uint64_t c1 = count > 1 ? children[1].element.bits() : 0;
    const std::uint64_t c2 = count > 2 ? children[2].element.bits() : 0;
    // One multiply: the odd factors keep the children's order apart, and the
    // top bits of the product mix all of them.
    const std::uint64_t h = (kind + c0 + 3 * c1 + 5 * c2) * 0x9e3779b97f4a7c15ULL;
    slot_index = (h >> 40) & (kSlots - 1);
    const Slot& slot = slots_[slot_index];
    const bool hit = slot.node_and_kind != 0 && slot.node_and_kind >> kKindShift == kind && slot.children[0] == c0 &&
                     slot.children[1] == c1 && slot.children[2] == c2;
    return hit ? reinterpret_cast<const GreenNode*>(slot.node_and_kind & kNodeMask) : nullptr;
  }
  // Puts `node` into the slot that `find` gave for its key.
  template <class Child>
  void insert(std::size_t slot_index, const GreenNode* node, const Child* children, std::size_t count) {
    const auto address = reinterpret_cast<std::uintptr_t>(node);
    // User addresses fit below the kind; one that did not is only not shared.
    if ((address & ~kNodeMask) != 0) return;
    Slot& slot = slots_[slot_index];
    slot.children[0] = count > 0 ? children[0].element.bits() : 0;
    slot.children[1] = count > 1 ? children[1].element.bits() : 0;
    slot.children[2] = count > 2 ? children[2].element.bits() : 0;
    slot.node_and_kind = address | std::uint64_t{node->kind} << kKindShift;
  }

 private:
  static constexpr std::size_t kSlots = 2048;
  static constexpr int kKindShift = 48;
  static constexpr std::uint64_t kNodeMask = (std::uint64_t{1} << kKindShift) - 1;
  // 32 bytes, aligned: a lookup reads one cache line.
  struct alignas(32) Slot {
    std::uint64_t children[kMaxChildren] = {};
    std::uint64_t node_and_kind = 0;  // the node's address, its kind in the top bits; 0 when empty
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
  const auto end = static_cast<TextSize>(text_size_);
  const TextSize start = count == 0 ? end : children[0].start;
  const TextSize len = end - start;
  // The lookup stays in here: it runs for most nodes, a call would cost more
  // than the lookup itself.
  const GreenNode* node = nullptr;
  if (count <= NodeTable::kMaxChildren) {
    if (!cache_) cache_ = std::make_unique<Cache>();
    std::size_t slot = 0;
    node = cache_->nodes.find(open.kind, children, count, slot);
    if (!node) {
      node = new_node(open.kind, children, count, len);
      cache_->nodes.insert(slot, node, children, count);
    }
  } else {
    node = new_node(open.kind, children, count, len);
  }
  std::uint32_t child_nodes = 0;
  const std::uint32_t first_child = place_children(children, count, child_nodes);
  const Pending finished{GreenElement(node), start, len, first_child, child_nodes};
  if (count == 0) {
    pending_.push(finished);
    return;
  }
  children[0] = finished;
  pending_.truncate(open.first_child + 1);
}

namespace {

// A large tree has a place per four bytes of text: in pages of 4 KiB, its
// places cost a fault per page and, grown as a vector grows, copies of all.
// They start at a quarter of the source's size, in huge pages, and grow
// into huge pages.
[[gnu::noinline]] void make_room_for_places(std::vector<NodePlace>& places, std::size_t more,
                                            std::size_t source_size) {
  std::vector<NodePlace> larger;
  larger.reserve(std::max({2 * places.capacity(), places.size() + more, source_size / 4}));
  advise_huge_pages(larger.data(), larger.capacity() * sizeof(NodePlace));
  larger.insert(larger.end(), places.begin(), places.end());
  places.swap(larger);
}

}  // namespace

std::uint32_t GreenNodeBuilder::place_children(const Pending* children, std::size_t count, std::uint32_t& child_nodes) {
  const auto first = static_cast<std::uint32_t>(places_.size());
  if (places_.size() + count >= NodePlace::kNone) i_tarno_common::internal_error("syntax tree with too many nodes");
  const auto source_size = static_cast<std::size_t>(source_end_ - source_start_);
  if (places_.capacity() - places_.size() < count || places_.capacity() < source_size / 4) [[unlikely]]
    make_room_for_places(places_, count, source_size);
  for (std::size_t i = 0; i < count; ++i) {
    const Pending& child = children[i];
    const GreenNode* green = child.element.node();
    if (!green) continue;
    const auto place = static_cast<std::uint32_t>(places_.size());
    for (std::uint32_t k = 0; k < child.child_nodes; ++k) places_[child.first_child + k].parent = place;
    places_.push_back(NodePlace{green, child.start, NodePlace::kNone, static_cast<std::uint32_t>(i), child.first_child,
                                child.child_nodes, green->kind});
  }
  child_nodes = static_cast<std::uint32_t>(places_.size()) - first;
  return first;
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

void GreenNodeBuilder::start_run(std::string_view text) {
  if (const auto size = static_cast<std::size_t>(run_end_ - run_start_); size > 0)
    std::memcpy(text_.extend(size), run_start_, size);
  const auto start = reinterpret_cast<std::uintptr_t>(text.data());
  const bool in_source = source_start_ != nullptr && start >= reinterpret_cast<std::uintptr_t>(source_start_) &&
                         start <= reinterpret_cast<std::uintptr_t>(source_end_) &&
                         text.size() <= static_cast<std::size_t>(source_end_ - text.data());
  if (in_source) {
    run_start_ = text.data();
    run_end_ = text.data() + text.size();
    return;
  }
  if (!text.empty()) std::memcpy(text_.extend(text.size()), text.data(), text.size());
  run_start_ = nullptr;
  run_end_ = nullptr;
}

std::shared_ptr<const GreenTree> GreenNodeBuilder::finish() {
  if (!open_.empty()) i_tarno_common::internal_error("finish with open nodes");
  if (pending_.size() != 1 || !pending_[0].element.is_node())
    i_tarno_common::internal_error("finish needs exactly one root node");
  start_run({});
  source_start_ = nullptr;
  source_end_ = nullptr;
  tree_->root = pending_[0].element.node();
  std::uint32_t root_children = 0;
  place_children(pending_.data(), 1, root_children);
  tree_->places = std::move(places_);
  places_ = {};
  tree_->text = std::move(text_);
  text_ = TextBuffer();
  text_size_ = 0;
  pending_.clear();
  // It points into the tree just handed out.
  cache_.reset();
  auto result = std::move(tree_);
  tree_ = std::make_shared<GreenTree>();
  return result;
}

}  // namespace i_tarno_compiler::syntax_tree
