#include "compiler/llr/item_tree.h"

#include <unordered_map>

#include "common/internal_error.h"

namespace i_tarno_compiler::llr::item_tree {

MutExpression& MutExpression::operator=(const MutExpression& other) {
  if (this == &other) return *this;
  Expression copy = other.borrow();
  if (borrowed_) i_tarno_common::internal_error("already mutably borrowed");
  expression_ = std::move(copy);
  return *this;
}

const Expression& MutExpression::borrow() const {
  if (borrowed_) i_tarno_common::internal_error("already mutably borrowed");
  return expression_;
}

MutExpression::BorrowMut MutExpression::borrow_mut() const {
  if (borrowed_) i_tarno_common::internal_error("already mutably borrowed");
  return BorrowMut(*this);
}

namespace {

// Everything of a node but its children.
void copy_fields(TreeNode& to, const TreeNode& from) {
  to.sub_component_path = from.sub_component_path;
  to.item_index = from.item_index;
  to.is_accessible = from.is_accessible;
  to.z_order = from.z_order;
}

}  // namespace

TreeNode::TreeNode(const TreeNode& other) {
  copy_fields(*this, other);
  std::vector<std::pair<const TreeNode*, TreeNode*>> pending{{&other, this}};
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    // Reserved up front, so the addresses pushed below stay valid.
    to->children.reserve(from->children.size());
    for (const auto& child : from->children) {
      copy_fields(to->children.emplace_back(), child);
      pending.emplace_back(&child, &to->children.back());
    }
  }
}

TreeNode& TreeNode::operator=(const TreeNode& other) {
  if (this != &other) *this = TreeNode(other);
  return *this;
}

TreeNode::~TreeNode() {
  if (children.empty()) return;
  std::vector<TreeNode> detached = std::move(children);
  // Flatten level by level: each round moves the grandchildren out before
  // their parents go, so no destructor sees a deep subtree.
  while (!detached.empty()) {
    TreeNode node = std::move(detached.back());
    detached.pop_back();
    for (auto& child : node.children) detached.push_back(std::move(child));
    node.children.clear();
  }
}

std::size_t TreeNode::children_count() const {
  std::size_t count = 0;
  std::vector<const TreeNode*> stack{this};
  while (!stack.empty()) {
    const TreeNode* node = stack.back();
    stack.pop_back();
    count += node->children.size();
    for (const auto& child : node->children) stack.push_back(&child);
  }
  return count;
}

void TreeNode::visit_in_array(
    const std::function<void(const TreeNode& node, std::uint32_t first_child, std::uint32_t parent)>& visitor) const {
  struct Frame {
    const TreeNode* node;
    std::uint32_t position;
    std::uint32_t first_child;
  };
  // Descendant counts of every node, in one pass: asking each child for its
  // count would be quadratic on a deep chain.
  std::unordered_map<const TreeNode*, std::uint32_t> descendants;
  {
    std::vector<std::pair<const TreeNode*, bool>> order{{this, false}};
    while (!order.empty()) {
      auto [node, expanded] = order.back();
      order.pop_back();
      if (!expanded) {
        order.emplace_back(node, true);
        for (const auto& child : node->children) order.emplace_back(&child, false);
        continue;
      }
      std::uint32_t count = 0;
      for (const auto& child : node->children) count += 1 + descendants[&child];
      descendants[node] = count;
    }
  }
  visitor(*this, 1, 0);
  std::vector<Frame> stack{{this, 0, 1}};
  std::vector<Frame> children;
  while (!stack.empty()) {
    Frame frame = stack.back();
    stack.pop_back();
    const auto& list = frame.node->children;
    // A child's own children follow all of its siblings and the subtrees of
    // the siblings before it.
    auto offset = frame.first_child + static_cast<std::uint32_t>(list.size());
    children.clear();
    for (std::size_t i = 0; i < list.size(); ++i) {
      auto position = frame.first_child + static_cast<std::uint32_t>(i);
      visitor(list[i], offset, frame.position);
      children.push_back({&list[i], position, offset});
      offset += descendants[&list[i]];
    }
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
}

}  // namespace i_tarno_compiler::llr::item_tree
