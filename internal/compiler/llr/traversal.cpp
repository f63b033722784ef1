// The walks over a compilation unit that hand every instantiated
// sub-component and every expression to a visitor with its context.
//
// Repeaters nest as deep as the source does, so the walk keeps its pending
// sub-components on an explicit stack; the parent links live in a deque that
// outlasts every visit below them.
#include <deque>

#include "common/internal_error.h"
#include "compiler/llr/evaluation_context.h"
#include "compiler/llr/item_tree.h"

namespace i_tarno_compiler::llr {

using i_tarno_common::internal_error;

namespace {

// Walks each root handed to it with its sub-components below; the stacks and
// the parent links are kept from one root to the next, as a unit has a root
// per used sub-component and every pass walks them all.
class SubComponentWalk {
 public:
  using Visitor = i_tarno_common::FunctionRef<void(SubComponentIdx, const SubComponent&, const EvaluationContext&)>;

  // Holds the unit by reference, so the walk must not outlive it.
  SubComponentWalk(const CompilationUnit& unit, Visitor visitor) : unit_(unit), visitor_(visitor) {}

  // Visits parents before children. Nothing records what was seen, so a sub-component reached by
  // two paths is visited once per path, and the nesting must be free of cycles for the loop to
  // end.
  void walk(SubComponentIdx start) {
    // The links of the previous root are no longer seen by any visit.
    links_.clear();
    pending_.assign(1, {start, nullptr});
    while (!pending_.empty()) {
      // Copied, not referenced: the pop destroys the entry, and the insertion below may move the
      // whole stack.
      Pending current = pending_.back();
      pending_.pop_back();
      if (current.index.value >= unit_.sub_components.size()) internal_error("sub-component index out of range");
      const SubComponent& sub_component = unit_.sub_components[current.index.value];
      visitor_(current.index, sub_component, EvaluationContext::for_sub_component(unit_, current.index, current.parent));

      children_.clear();
      for (std::size_t r = 0; r < sub_component.repeated.size(); ++r) {
        // The link describes the parent's side: which repeater, in which sub-component, under
        // which parent. Children keep its address, which holds because growing a deque at its end
        // leaves existing elements in place; a vector would move them.
        links_.push_back({RepeatedElementIdx(r), current.index, current.parent});
        children_.push_back({sub_component.repeated[r].sub_tree.root, &links_.back()});
      }
      auto add_without_repeater = [&](const ItemTree& tree) {
        links_.push_back({std::nullopt, current.index, current.parent});
        children_.push_back({tree.root, &links_.back()});
      };
      for (const auto& popup : sub_component.popup_windows) add_without_repeater(popup.item_tree);
      for (const auto& menu : sub_component.menu_item_trees) add_without_repeater(menu);
      // Reversed so that the first child is on top of the stack. With children 1 and 3, the stack
      // becomes 3, 1; then 1 is popped, and its own children go above 3 and are finished first.
      pending_.insert(pending_.end(), children_.rbegin(), children_.rend());
    }
  }

 private:
  struct Pending {
    SubComponentIdx index;
    // Null for a root, otherwise an element of links_, valid until the next call of walk().
    const ParentScope* parent;
  };

  const CompilationUnit& unit_;
  Visitor visitor_;
  std::deque<ParentScope> links_;
  std::vector<Pending> pending_;
  // Scratch list of one sub-component's children in visiting order, emptied for each visit and
  // kept as a member to reuse its storage.
  std::vector<Pending> children_;
};

void visit_optional(const std::optional<MutExpression>& cell, const EvaluationContext& context,
                    i_tarno_common::FunctionRef<void(const MutExpression&, const EvaluationContext&)> visitor) {
  if (cell) visitor(*cell, context);
}

// The order of these lines is the order passes see, and the tests compare it exactly. Popup
// positions and animations are not handed out, so a pass that needs them has to reach them by
// itself.
void visit_sub_component_expressions(
    const CompilationUnit& unit, SubComponentIdx index, const SubComponent& sub_component,
    const EvaluationContext& context,
    i_tarno_common::FunctionRef<void(const MutExpression&, const EvaluationContext&)> visitor) {
  for (const auto& code : sub_component.setup_code) visitor(code, context);
  for (const auto& code : sub_component.init_code) visitor(code, context);
  for (const auto& [target, binding] : sub_component.property_init) visitor(binding.expression, context);
  visitor(sub_component.layout_info_h, context);
  visitor(sub_component.layout_info_v, context);
  visit_optional(sub_component.grid_layout_input_for_repeated, context, visitor);
  visit_optional(sub_component.flexbox_layout_item_info, context, visitor);
  if (sub_component.cross_axis_self_alignment) visitor(sub_component.cross_axis_self_alignment->second, context);
  if (sub_component.layout_order) visitor(sub_component.layout_order->second, context);
  visit_optional(sub_component.flexbox_layout_item_info_v, context, visitor);
  visit_optional(sub_component.layout_info_at_cross_width, context, visitor);
  visit_optional(sub_component.layout_info_v_at_width, context, visitor);
  for (const auto& [key, value] : sub_component.accessible_prop) visitor(value, context);
  for (const auto& geometry : sub_component.geometries) visit_optional(geometry, context, visitor);
  for (const auto& [target, callback] : sub_component.change_callbacks) visitor(callback, context);
  for (const auto& [horizontal, vertical] : sub_component.row_child_layout_infos) {
    visitor(horizontal, context);
    visitor(vertical, context);
  }
  // The model belongs to the sub-component that holds the repeater, not to the repeated one: the
  // model of 1 is visited in the context of 0.
  for (const auto& repeated : sub_component.repeated) visitor(repeated.model, context);
  for (const auto& timer : sub_component.timers) {
    visitor(timer.interval, context);
    visitor(timer.running, context);
    visitor(timer.triggered, context);
  }
  for (const auto& function : sub_component.functions) {
    if (function.use_count == 0) continue;
    // Built from the scope and argument types alone, so a body has no parent links even when its
    // sub-component was reached through a repeater. The context lives for this one call; a visitor
    // must not keep a pointer to it.
    auto body = EvaluationContext::for_function_body(unit, {EvaluationScope::SubComponent{index}}, function.args);
    visitor(function.code, body);
  }
}

// The index is not checked here; the caller's loop keeps it below the number of globals.
void visit_global_expressions(
    const CompilationUnit& unit, GlobalIdx index,
    i_tarno_common::FunctionRef<void(const MutExpression&, const EvaluationContext&)> visitor) {
  const auto& global = unit.globals[index.value];
  auto context = EvaluationContext::for_global(unit, index);
  for (const auto& [member, binding] : global.init_values) visitor(binding.expression, context);
  for (const auto& [property, callback] : global.change_callbacks) visitor(callback, context);
  for (const auto& function : global.functions) {
    if (function.use_count == 0) continue;
    auto body = EvaluationContext::for_function_body(unit, {EvaluationScope::Global{index}}, function.args);
    visitor(function.code, body);
  }
}

// `pending` is the caller's, kept from one tree to the next.
void walk_z_order(const TreeNode& root, const EvaluationContext& context,
                  i_tarno_common::FunctionRef<void(const MutExpression&, const EvaluationContext&)> visitor,
                  std::vector<const TreeNode*>& pending) {
  // Replaces whatever the previous tree left, so the vector passes on its storage but no nodes.
  pending.assign(1, &root);
  while (!pending.empty()) {
    const TreeNode* node = pending.back();
    pending.pop_back();
    if (node->z_order) {
      for (const auto& source : *node->z_order) {
        // Other kinds of source, such as RepeatedRoot, carry no expression and are skipped.
        if (const auto* expression = std::get_if<ZSource::Expression>(&source.value)) {
          visitor(expression->expression, context);
        }
      }
    }
    // Pushed last to first, so a node's first child and everything below it come before the second
    // child.
    for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) pending.push_back(&*child);
  }
}

}  // namespace

// Roots are walked in a fixed order: used sub-components, public components, then the popup menu.
// One that is both used and nested in a public component is visited again there, with its parents.
void CompilationUnit::for_each_sub_components(
    i_tarno_common::FunctionRef<void(SubComponentIdx, const SubComponent&, const EvaluationContext&)> visitor) const {
  SubComponentWalk walk(*this, visitor);
  for (auto index : used_sub_components) walk.walk(index);
  for (const auto& component : public_components) walk.walk(component.item_tree.root);
  if (popup_menu) walk.walk(popup_menu->item_tree.root);
}

// Z-order expressions come last, after the globals, in a second walk over the sub-components.
void CompilationUnit::for_each_expression(
    i_tarno_common::FunctionRef<void(const MutExpression&, const EvaluationContext&)> visitor) const {
  for_each_sub_components([&](SubComponentIdx index, const SubComponent& sub_component,
                              const EvaluationContext& context) {
    visit_sub_component_expressions(*this, index, sub_component, context, visitor);
  });
  for (std::size_t g = 0; g < globals.size(); ++g) visit_global_expressions(*this, GlobalIdx(g), visitor);
  for_each_z_order_expression(visitor);
}

// Item trees are stored with whoever instantiates them, not with their root sub-component. So a
// table from root index to tree is filled first, and the walk then looks up each visited
// sub-component to get its context.
void CompilationUnit::for_each_z_order_expression(
    i_tarno_common::FunctionRef<void(const MutExpression&, const EvaluationContext&)> visitor) const {
  // Null stays for a sub-component that is the root of no recorded tree; the walk below passes
  // over it.
  std::vector<const TreeNode*> trees(sub_components.size(), nullptr);
  auto record = [&](const ItemTree& tree) {
    if (tree.root.value >= trees.size()) internal_error("sub-component index out of range");
    // Points into the unit, and a later tree with the same root replaces an earlier one.
    trees[tree.root.value] = &tree.tree;
  };
  for (const auto& component : public_components) record(component.item_tree);
  if (popup_menu) record(popup_menu->item_tree);
  // Goes through all sub-components, reachable or not; an entry for an unreachable one is simply
  // not looked up.
  for (const auto& sub_component : sub_components) {
    for (const auto& repeated : sub_component.repeated) record(repeated.sub_tree);
    for (const auto& popup : sub_component.popup_windows) record(popup.item_tree);
  }
  std::vector<const TreeNode*> pending;
  for_each_sub_components([&](SubComponentIdx index, const SubComponent&, const EvaluationContext& context) {
    // The index needs no check: the walk has tested it against sub_components, and the table has
    // the same size.
    if (const TreeNode* tree = trees[index.value]) walk_z_order(*tree, context, visitor, pending);
  });
}

}  // namespace i_tarno_compiler::llr
