#include "compiler/syntax_tree/green.h"

#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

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

// Tokens are always shared. Nodes only with up to three children: larger nodes
// rarely repeat, and hashing their child lists would cost more than it saves.
struct GreenNodeBuilder::Cache {
  static constexpr std::size_t kMaxCachedChildren = 3;

  struct TokenKey {
    RawKind kind;
    std::string_view text;
    bool operator==(const TokenKey&) const = default;
  };
  struct TokenHash {
    std::size_t operator()(const TokenKey& k) const {
      return std::hash<std::string_view>{}(k.text) * 31 + k.kind;
    }
  };
  struct NodeKey {
    RawKind kind;
    std::uint8_t count;
    GreenElement children[kMaxCachedChildren];
    bool operator==(const NodeKey& o) const {
      if (kind != o.kind || count != o.count) return false;
      for (std::size_t i = 0; i < count; ++i)
        if (!(children[i] == o.children[i])) return false;
      return true;
    }
  };
  struct NodeHash {
    std::size_t operator()(const NodeKey& k) const {
      std::size_t h = k.kind * 131 + k.count;
      for (std::size_t i = 0; i < k.count; ++i)
        h = h * 1000003u ^ std::hash<const void*>{}(k.children[i].is_token()
                                                        ? static_cast<const void*>(k.children[i].token())
                                                        : static_cast<const void*>(k.children[i].node()));
      return h;
    }
  };

  std::unordered_map<TokenKey, const GreenToken*, TokenHash> tokens;
  std::unordered_map<NodeKey, const GreenNode*, NodeHash> nodes;
};

GreenNodeBuilder::GreenNodeBuilder() : tree_(std::make_shared<GreenTree>()), cache_(std::make_unique<Cache>()) {}
GreenNodeBuilder::~GreenNodeBuilder() = default;

void GreenNodeBuilder::token(RawKind kind, std::string_view text) {
  if (text.size() > std::numeric_limits<TextSize>::max())
    i_tarno_common::internal_error("token text longer than 4 GiB");
  auto it = cache_->tokens.find({kind, text});
  if (it != cache_->tokens.end()) {
    pending_.emplace_back(it->second);
    return;
  }
  void* memory = tree_->arena.allocate(sizeof(GreenToken) + text.size());
  auto* token = new (memory) GreenToken{kind, static_cast<TextSize>(text.size())};
  if (!text.empty()) std::memcpy(token + 1, text.data(), text.size());
  cache_->tokens.emplace(Cache::TokenKey{kind, token->text()}, token);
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
  Cache::NodeKey key{kind, static_cast<std::uint8_t>(count), {}};
  bool cacheable = count <= Cache::kMaxCachedChildren;
  if (cacheable) {
    for (std::size_t i = 0; i < count; ++i) key.children[i] = children[i];
    auto it = cache_->nodes.find(key);
    if (it != cache_->nodes.end()) return it->second;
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
  if (cacheable) cache_->nodes.emplace(key, node);
  return node;
}

std::shared_ptr<const GreenTree> GreenNodeBuilder::finish() {
  if (!open_.empty()) i_tarno_common::internal_error("finish with open nodes");
  if (pending_.size() != 1 || !pending_[0].is_node())
    i_tarno_common::internal_error("finish needs exactly one root node");
  tree_->root = pending_[0].node();
  pending_.clear();
  cache_ = std::make_unique<Cache>();
  auto result = std::move(tree_);
  tree_ = std::make_shared<GreenTree>();
  return result;
}

}  // namespace i_tarno_compiler::syntax_tree
