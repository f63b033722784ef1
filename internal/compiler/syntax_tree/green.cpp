#include "compiler/syntax_tree/green.h"

#include <cstring>
#include <limits>
#include <string>

#include "common/internal_error.h"

namespace i_tarno_compiler::syntax_tree {

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

std::size_t align8(std::size_t n) { return (n + 7) & ~std::size_t{7}; }

}  // namespace

void* Arena::allocate(std::size_t bytes) {
  bytes = align8(bytes);
  if (bytes > left_) {
    std::size_t size = bytes > kBlockSize ? bytes : kBlockSize;
    blocks_.emplace_back(new std::byte[size]);  // not zeroed: every byte is written before use
    next_ = blocks_.back().get();
    left_ = size;
  }
  void* result = next_;
  next_ += bytes;
  left_ -= bytes;
  used_ += bytes;
  return result;
}

namespace {

// Interned elements keyed by a precomputed hash; the element itself is the key,
// so nothing is copied. Bounded: 4-way sets, newest first, and a full set
// forgets its oldest entry. What repeats (punctuation, keywords, blanks, the
// names of one component) repeats nearby and stays; a table that grew with the
// document would make every lookup of a large document a cache miss.
class InternTable {
 public:
  InternTable() : slots_(kSets * kWays) {}
  template <class Equal>
  const void* find(std::uint64_t hash, Equal equal) const {
    const Slot* set = &slots_[(hash & (kSets - 1)) * kWays];
    for (std::size_t way = 0; way < kWays && set[way].item; ++way)
      if (set[way].hash == hash && equal(set[way].item)) return set[way].item;
    return nullptr;
  }
  void insert(std::uint64_t hash, const void* item) {
    Slot* set = &slots_[(hash & (kSets - 1)) * kWays];
    for (std::size_t way = kWays - 1; way > 0; --way) set[way] = set[way - 1];
    set[0] = {hash, item};
  }

 private:
  static constexpr std::size_t kSets = 2048;
  static constexpr std::size_t kWays = 4;
  struct Slot {
    std::uint64_t hash = 0;
    const void* item = nullptr;
  };
  std::vector<Slot> slots_;
};

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

// Tokens are looked up always, nodes only with up to three children: larger
// nodes rarely repeat, and hashing their child lists would cost more than it saves.
struct GreenNodeBuilder::Cache {
  static constexpr std::size_t kMaxCachedChildren = 3;
  InternTable tokens;
  InternTable nodes;
};

namespace {

std::uint64_t token_hash(RawKind kind, std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ kind;  // FNV-1a: token texts are short
  for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  return mix(h);
}

std::uint64_t element_bits(const GreenElement& element) {
  return element.is_token() ? reinterpret_cast<std::uintptr_t>(element.token()) | 1u
                            : reinterpret_cast<std::uintptr_t>(element.node());
}

std::uint64_t node_hash(RawKind kind, const GreenElement* children, std::size_t count) {
  std::uint64_t h = mix(kind * 131 + count);
  for (std::size_t i = 0; i < count; ++i) h = mix(h ^ element_bits(children[i]));
  return h;
}

}  // namespace

GreenNodeBuilder::GreenNodeBuilder() : tree_(std::make_shared<GreenTree>()) {}
GreenNodeBuilder::~GreenNodeBuilder() = default;

void GreenNodeBuilder::token(RawKind kind, std::string_view text) {
  if (text.size() > std::numeric_limits<TextSize>::max())
    i_tarno_common::internal_error("token text longer than 4 GiB");
  std::uint64_t hash = token_hash(kind, text);
  if (!cache_) cache_ = std::make_unique<Cache>();  // made on first use: its tables are not small
  const void* found = cache_->tokens.find(hash, [&](const void* item) {
    auto* token = static_cast<const GreenToken*>(item);
    return token->kind == kind && token->text() == text;
  });
  if (found) {
    pending_.emplace_back(static_cast<const GreenToken*>(found));
    return;
  }
  void* memory = tree_->arena.allocate(sizeof(GreenToken) + text.size());
  auto* token = new (memory) GreenToken{kind, static_cast<TextSize>(text.size())};
  if (!text.empty()) std::memcpy(token + 1, text.data(), text.size());
  cache_->tokens.insert(hash, token);
  pending_.emplace_back(token);
}

void GreenNodeBuilder::start_node(RawKind kind) { open_.push_back({kind, pending_.size()}); }

void GreenNodeBuilder::start_node_at(Checkpoint checkpoint, RawKind kind) {
  if (checkpoint > pending_.size())
    i_tarno_common::internal_error("checkpoint no longer valid, was finish_node called early?");
  if (!open_.empty() && checkpoint < open_.back().first_child)
    i_tarno_common::internal_error("checkpoint lies before the first child of the innermost open node");
  open_.push_back({kind, checkpoint});
}

void GreenNodeBuilder::finish_node() {
  if (open_.empty()) i_tarno_common::internal_error("finish_node without an open node");
  Open open = open_.back();
  open_.pop_back();
  const GreenNode* node = make_node(open.kind, pending_.data() + open.first_child, pending_.size() - open.first_child);
  pending_.resize(open.first_child);
  pending_.emplace_back(node);
}

const GreenNode* GreenNodeBuilder::make_node(RawKind kind, const GreenElement* children, std::size_t count) {
  bool cacheable = count <= Cache::kMaxCachedChildren;
  std::uint64_t hash = 0;
  if (cacheable) {
    hash = node_hash(kind, children, count);
    if (!cache_) cache_ = std::make_unique<Cache>();
    const void* found = cache_->nodes.find(hash, [&](const void* item) {
      auto* node = static_cast<const GreenNode*>(item);
      if (node->kind != kind || node->child_count != count) return false;
      for (std::size_t i = 0; i < count; ++i)
        if (!(node->child(static_cast<std::uint32_t>(i)).element == children[i])) return false;
      return true;
    });
    if (found) return static_cast<const GreenNode*>(found);
  }
  void* memory = tree_->arena.allocate(sizeof(GreenNode) + count * sizeof(GreenChild));
  auto* node = new (memory) GreenNode{kind, 0, static_cast<std::uint32_t>(count)};
  auto* slots = reinterpret_cast<GreenChild*>(node + 1);
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < count; ++i) {
    slots[i] = GreenChild{static_cast<TextSize>(offset), children[i]};
    offset += children[i].text_len();
  }
  if (offset > std::numeric_limits<TextSize>::max()) i_tarno_common::internal_error("node text longer than 4 GiB");
  node->text_len = static_cast<TextSize>(offset);
  if (cacheable) cache_->nodes.insert(hash, node);
  return node;
}

std::shared_ptr<const GreenTree> GreenNodeBuilder::finish() {
  if (!open_.empty()) i_tarno_common::internal_error("finish with open nodes");
  if (pending_.size() != 1 || !pending_[0].is_node())
    i_tarno_common::internal_error("finish needs exactly one root node");
  tree_->root = pending_[0].node();
  pending_.clear();
  cache_.reset();  // it points into the tree just handed out
  auto result = std::move(tree_);
  tree_ = std::make_shared<GreenTree>();
  return result;
}

}  // namespace i_tarno_compiler::syntax_tree
