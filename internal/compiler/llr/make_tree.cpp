// The static item tree of a component: one node per native item or dynamic
// sub-tree, with nested instances flattened into the root of the component
// they instantiate.
//
// Element trees are as deep as the source nests them, so nodes are built
// from a work list into slots reserved in their parent. An instance chain
// (an instance whose component's root is itself an instance) becomes one
// node: the innermost root's children first, then each outer element's own.
#include <optional>
#include <vector>

#include "common/internal_error.h"
#include "compiler/llr/lower_sub_component.h"
#include "compiler/object_tree/component.h"

namespace i_tarno_compiler::llr {

using i_tarno_common::internal_error;
using L = llr::Expression;

namespace {

struct Segment {
  const Element* element;
  const LoweredSubComponent* lowered;
  std::vector<SubComponentInstanceIdx> path;
};

const LoweredElement& lowered_element(const LoweredSubComponent& lowered, const Element& element) {
  auto found = lowered.mapping.element_mapping.find(&element);
  if (found == lowered.mapping.element_mapping.end()) internal_error("called `Option::unwrap()` on a `None` value");
  return found->second;
}

ZSource zero() { return {ZSource::Expression{MutExpression(L(L::NumberLiteral{0}))}}; }

// The z sources of the element's children, or none when no child has one.
std::optional<std::vector<ZSource>> children_z_order(const LoweringState& state, const Segment& segment) {
  const auto& children = segment.element->children;
  bool any = false;
  for (const auto& child : children) any = any || child->z_order.has_value();
  if (!any) return std::nullopt;
  std::vector<ZSource> list;
  list.reserve(children.size());
  for (const auto& child : children) {
    if (!child->z_order) {
      list.push_back(zero());
      continue;
    }
    const auto& value = child->z_order->value;
    if (const auto* constant = std::get_if<ZOrder::Constant>(&value)) {
      list.push_back({ZSource::Expression{MutExpression(L(L::NumberLiteral{static_cast<double>(constant->value)}))}});
    } else if (const auto* own = std::get_if<ZOrder::OwnProperty>(&value)) {
      auto member = segment.lowered->mapping.map_property_reference(own->reference, state);
      if (auto* relative = std::get_if<MemberReference::Relative>(&member.value)) {
        LocalMemberReference local{segment.path, std::move(relative->local_reference.reference)};
        const auto& inner = relative->local_reference.sub_component_path;
        local.sub_component_path.insert(local.sub_component_path.end(), inner.begin(), inner.end());
        member = MemberReference::relative(0, std::move(local));
      }
      list.push_back({ZSource::Expression{MutExpression(L(L::PropertyReference{std::move(member)}))}});
    } else {
      list.push_back({ZSource::RepeatedRoot{}});
    }
  }
  return list;
}

}  // namespace

TreeNode make_tree(const LoweringState& state, const ElementRc& element, const LoweredSubComponent& lowered,
                   const std::vector<SubComponentInstanceIdx>& path) {
  struct Task {
    Segment segment;
    TreeNode* out;
  };
  TreeNode root;
  std::vector<Task> pending{{{element.get(), &lowered, path}, &root}};
  // Scratch lists of one node, kept from one node to the next.
  std::vector<Segment> chain;
  std::vector<const Segment*> contributing;
  std::vector<std::optional<std::vector<ZSource>>> z_lists;
  while (!pending.empty()) {
    Task task = std::move(pending.back());
    pending.pop_back();

    // Follow the instance chain down to the element that gives the node.
    chain.clear();
    chain.push_back(std::move(task.segment));
    while (const auto* instance = std::get_if<LoweredElement::SubComponent>(
               &lowered_element(*chain.back().lowered, *chain.back().element).value)) {
      const Segment& outer = chain.back();
      const auto& base = outer.element->base_type;
      if (outer.element->repeated || !base.is(ElementTypeKind::Component)) {
        internal_error("entered unreachable code");
      }
      const auto& component = base.as_component();
      auto index = state.sub_component_idx(*component);
      if (index.value >= state.sub_components.size()) internal_error("sub-component index out of range");
      Segment inner{component->root_element.get(), &state.sub_components[index.value], outer.path};
      inner.path.push_back(instance->sub_component_index);
      chain.push_back(std::move(inner));
    }

    TreeNode& node = *task.out;
    const Segment& innermost = chain.back();
    node.sub_component_path = innermost.path;
    const auto& kind = lowered_element(*innermost.lowered, *innermost.element).value;
    // Segments whose children become children of this node, innermost first.
    contributing.clear();
    if (const auto* item = std::get_if<LoweredElement::NativeItem>(&kind)) {
      node.item_index = item->item_index;
      contributing.push_back(&innermost);
    } else {
      node.item_index = static_cast<std::uint32_t>(std::get<LoweredElement::Repeated>(kind).repeated_index.value);
    }
    for (std::size_t i = chain.size() - 1; i-- > 0;) contributing.push_back(&chain[i]);

    bool any_z = false;
    z_lists.clear();
    for (const Segment* segment : contributing) {
      z_lists.push_back(children_z_order(state, *segment));
      any_z = any_z || z_lists.back().has_value();
      node.is_accessible = node.is_accessible || !segment->element->accessibility_props.properties.empty();
    }
    if (any_z) {
      node.z_order.emplace();
      for (std::size_t s = 0; s < contributing.size(); ++s) {
        if (z_lists[s]) {
          for (auto& source : *z_lists[s]) node.z_order->push_back(std::move(source));
        } else {
          for (std::size_t c = 0; c < contributing[s]->element->children.size(); ++c) node.z_order->push_back(zero());
        }
      }
    }

    std::size_t count = 0;
    for (const Segment* segment : contributing) count += segment->element->children.size();
    // Sized once: the tasks below point into this list.
    node.children.resize(count);
    std::size_t slot = 0;
    for (const Segment* segment : contributing) {
      for (const auto& child : segment->element->children) {
        pending.push_back({{child.get(), segment->lowered, segment->path}, &node.children[slot++]});
      }
    }
  }
  return root;
}

}  // namespace i_tarno_compiler::llr
