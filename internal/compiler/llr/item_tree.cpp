#include "compiler/llr/item_tree.h"

#include <algorithm>

#include <boost/unordered/unordered_flat_map.hpp>

#include "common/internal_error.h"

namespace i_tarno_compiler::llr {

MutExpression& MutExpression::operator=(const MutExpression& other) {
  if (this == &other) return *this;
  Expression copy = other.borrow();
  if (borrowed_) already_borrowed();
  expression_ = std::move(copy);
  return *this;
}

void MutExpression::already_borrowed() { i_tarno_common::internal_error("already mutably borrowed"); }

namespace {

// The number of an own declared property (level 0, no path), if that is what
// the reference names.
const PropertyIdx* own_property(const RelativeReferenceView& reference) {
  if (reference.parent_level != 0 || !reference.local_reference.sub_component_path.empty()) return nullptr;
  return std::get_if<PropertyIdx>(&reference.local_reference.reference.value);
}

const PropertyIdx* own_property(const MemberReference& reference) {
  const auto* relative = std::get_if<MemberReference::Relative>(&reference.value);
  if (relative == nullptr) return nullptr;
  return own_property(RelativeReferenceView{
      relative->parent_level, {relative->local_reference.sub_component_path, relative->local_reference.reference}});
}

// The native member of an own item, if that is what the reference names.
const LocalMemberIndex::Native* own_native(const RelativeReferenceView& reference) {
  if (reference.parent_level != 0 || !reference.local_reference.sub_component_path.empty()) return nullptr;
  return std::get_if<LocalMemberIndex::Native>(&reference.local_reference.reference.value);
}

const LocalMemberIndex::Native* own_native(const MemberReference& reference) {
  const auto* relative = std::get_if<MemberReference::Relative>(&reference.value);
  if (relative == nullptr) return nullptr;
  return own_native(RelativeReferenceView{
      relative->parent_level, {relative->local_reference.sub_component_path, relative->local_reference.reference}});
}

// The entry of an own item's native member; none when absent.
template <class Table>
auto* native_entry(Table& table, const LocalMemberIndex::Native& native) {
  using Entry = std::conditional_t<std::is_const_v<Table>, const PropAnalysisTable::NativeEntry,
                                   PropAnalysisTable::NativeEntry>;
  Entry* found = nullptr;
  if (native.item_index.value >= table.first_native.size()) return found;
  for (std::size_t at = table.first_native[native.item_index.value]; at != PropAnalysisTable::kNoEntry;
       at = table.own_natives[at].next) {
    Entry& entry = table.own_natives[at];
    if (entry.name == native.prop_name && entry.kind == native.kind) return &entry;
  }
  return found;
}

template <class Reference>
const PropAnalysis* find_in(const PropAnalysisTable& table, const Reference& reference) {
  if (const auto* property = own_property(reference)) {
    if (property->value >= table.own_properties.size() || !table.own_properties[property->value]) return nullptr;
    return &*table.own_properties[property->value];
  }
  if (const auto* native = own_native(reference)) {
    const auto* entry = native_entry(table, *native);
    return entry == nullptr ? nullptr : &entry->analysis;
  }
  if (table.others.empty()) return nullptr;
  auto found = table.others.find(reference);
  return found == table.others.end() ? nullptr : &found->second;
}

}  // namespace

const PropAnalysis* PropAnalysisTable::find(const RelativeReferenceView& reference) const {
  return find_in(*this, reference);
}

const PropAnalysis* PropAnalysisTable::find(const MemberReference& reference) const {
  return find_in(*this, reference);
}

std::pair<PropAnalysis*, bool> PropAnalysisTable::try_emplace(const MemberReference& reference) {
  if (const auto* property = own_property(reference)) {
    if (property->value >= own_properties.size()) own_properties.resize(property->value + 1);
    auto& entry = own_properties[property->value];
    const bool added = !entry.has_value();
    if (added) entry.emplace();
    return {&*entry, added};
  }
  if (const auto* native = own_native(reference)) {
    if (auto* entry = native_entry(*this, *native)) return {&entry->analysis, false};
    const std::size_t item = native->item_index.value;
    // Most sub-components bind a dozen native members or more: the lists
    // start at that size rather than grow to it.
    if (own_natives.empty()) {
      own_natives.reserve(16);
      first_native.reserve(16);
    }
    if (item >= first_native.size()) first_native.resize(item + 1, kNoEntry);
    // In front of the item's others: the order within an item does not show.
    own_natives.push_back({native->prop_name, native->kind, {}, first_native[item]});
    first_native[item] = own_natives.size() - 1;
    return {&own_natives.back().analysis, true};
  }
  auto [entry, added] = others.try_emplace(reference);
  return {&entry->second, added};
}

const PropAnalysis& PropAnalysisTable::at(const MemberReference& reference) const {
  const auto* found = find(reference);
  if (found == nullptr) i_tarno_common::internal_error("no analysis for " + debug_string(reference));
  return *found;
}

void PropAnalysisTable::insert_or_assign(const MemberReference& reference, PropAnalysis analysis) {
  *try_emplace(reference).first = std::move(analysis);
}

std::size_t PropAnalysisTable::size() const {
  return others.size() + own_natives.size() +
         static_cast<std::size_t>(std::count_if(own_properties.begin(), own_properties.end(),
                                                [](const auto& entry) { return entry.has_value(); }));
}

void PropAnalysisTable::clear() {
  own_properties.clear();
  own_natives.clear();
  first_native.clear();
  others.clear();
}

void PropAnalysisTable::rekey_others(i_tarno_common::FunctionRef<void(MemberReference&)> rekey) {
  auto analyses = std::move(others);
  others.clear();
  others.reserve(analyses.size());
  for (auto& [key, analysis] : analyses) {
    MemberReference reference = key;
    rekey(reference);
    others.insert_or_assign(std::move(reference), std::move(analysis));
  }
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
  // Flat: an instance's tree has a node per item, and each is counted once.
  boost::unordered_flat_map<const TreeNode*, std::uint32_t> descendants;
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

}  // namespace i_tarno_compiler::llr
