/*
 * Builds small compilation units by hand, runs the walks of CompilationUnit over them and compares
 * what the visitor saw with a fixed list, which pins both the set of visits and their order. Cells
 * are recognised by the string literals tag() puts in them and name_of() reads back, contexts by
 * the text where() makes of their scope and parent links. Several tests start from a fresh
 * nested_unit() and add to it. The deep-chain tests check counts, depths and indices instead of
 * names.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/llr/evaluation_context.h"
#include "compiler/llr/item_tree.h"

namespace i_tarno_compiler::llr {
namespace {

using X = Expression;

// Each visited expression is a string literal naming itself.
MutExpression tag(std::string name) { return Expression(X::StringLiteral{std::move(name)}); }

// Empty for the untagged defaults (the layout information of every sub-component).
std::string name_of(const MutExpression& cell) {
  const auto* literal = cell.borrow().get_if<X::StringLiteral>();
  return literal != nullptr ? literal->value : std::string();
}

// Where a context sits: "S2<r0:S1<r1:S0" is sub-component 2, made by
// repeater 0 of 1, itself made by repeater 1 of 0; "G0" a global.
std::string where(const EvaluationContext& context) {
  if (const auto* global = std::get_if<EvaluationScope::Global>(&context.current_scope.value)) {
    return "G" + std::to_string(global->index.value);
  }
  // A scope that is neither a global nor a sub-component would make std::get throw, which fails
  // the test.
  std::string text = "S" + std::to_string(std::get<EvaluationScope::SubComponent>(context.current_scope.value).index.value);
  for (const ParentScope* link = context.parent; link != nullptr; link = link->parent) {
    text += "<";
    // A link without a repeater index, as a popup makes, prints "p", so popup 3 of the root reads
    // "S3<p:S0".
    text += link->repeater_index ? "r" + std::to_string(link->repeater_index->value) : std::string("p");
    text += ":S" + std::to_string(link->sub_component.value);
  }
  return text;
}

// Sets the root index alone; the node tree keeps its defaults and adds no z-order expression until
// a test fills it in.
ItemTree tree_of(std::size_t root) {
  ItemTree tree;
  tree.root = SubComponentIdx(root);
  return tree;
}

// 0 root { repeated 1 { repeated 2 }, popup 3 }; public component at 0.
CompilationUnit nested_unit() {
  CompilationUnit unit;
  // Sized before root and row are taken, since both refer into this vector and a later growth
  // would leave them dangling.
  unit.sub_components.resize(4);
  auto& root = unit.sub_components[0];
  root.repeated.emplace_back().sub_tree = tree_of(1);
  root.repeated.back().model = tag("model of 1");
  root.popup_windows.push_back({tree_of(3), tag("popup position"), false});
  auto& row = unit.sub_components[1];
  row.repeated.emplace_back().sub_tree = tree_of(2);
  row.repeated.back().model = tag("model of 2");
  unit.sub_components[2].init_code.push_back(tag("init of 2"));
  unit.sub_components[3].setup_code.push_back(tag("setup of 3"));
  unit.public_components.emplace_back().item_tree = tree_of(0);
  return unit;
}

// Sub-component 2 comes before popup 3 although the popup belongs to the root: the whole subtree
// of a repeater is walked before the next sibling.
TEST(ForEachSubComponents, VisitsRepeatedAndPopupTreesWithTheirParentChains) {
  auto unit = nested_unit();
  std::vector<std::string> visits;
  unit.for_each_sub_components(
      [&](SubComponentIdx, const SubComponent&, const EvaluationContext& context) { visits.push_back(where(context)); });
  const std::vector<std::string> expected = {"S0", "S1<r0:S0", "S2<r0:S1<r0:S0", "S3<p:S0"};
  EXPECT_EQ(visits, expected);
}

TEST(ForEachExpression, VisitsEveryExpressionOnceInContextButPopupPositions) {
  auto unit = nested_unit();
  // Makes 2 a root of its own, walked before the public component and without a parent, hence the
  // plain "S2" of the first visit.
  unit.used_sub_components = {SubComponentIdx(2)};
  std::vector<std::string> visits;
  unit.for_each_expression([&](const MutExpression& cell, const EvaluationContext& context) {
    if (!name_of(cell).empty()) visits.push_back(name_of(cell) + " @" + where(context));
  });
  // Sub-component 2 is reached twice: as a used sub-component and as a repeater.
  const std::vector<std::string> expected = {"init of 2 @S2", "model of 1 @S0", "model of 2 @S1<r0:S0",
                                             "init of 2 @S2<r0:S1<r0:S0", "setup of 3 @S3<p:S0"};
  EXPECT_EQ(visits, expected);
}

// Names are recorded unfiltered here, so a visit to an untagged cell would show up as an empty
// string and fail the comparison.
TEST(ForEachExpression, VisitsASubComponentsExpressionsInTheFixedOrder) {
  CompilationUnit unit;
  auto& s = unit.sub_components.emplace_back();
  unit.used_sub_components = {SubComponentIdx(0)};
  s.setup_code.push_back(tag("setup"));
  s.init_code.push_back(tag("init"));
  BindingExpression binding;
  binding.expression = tag("binding");
  // Neither this animation nor the entry in s.animations is expected among the visits; only the
  // binding's own expression is.
  binding.animation = Animation{Animation::Static{X::StringLiteral{"binding animation"}}};
  s.property_init.emplace_back(MemberReference::local(LocalMemberIndex{PropertyIdx(0)}), std::move(binding));
  s.layout_info_h = tag("layout h");
  s.layout_info_v = tag("layout v");
  s.flexbox_layout_item_info = tag("flex item");
  s.layout_order = std::pair{Orientation::Horizontal, tag("order")};
  s.layout_info_v_at_width = tag("v at width");
  // Inserted against key order on purpose: "value" (key 0) is expected before "label" (key 1), so
  // the visits follow the keys and not the insertion. The global's init_values below do the same.
  s.accessible_prop[{1, "Label"}] = tag("label");
  s.accessible_prop[{0, "Value"}] = tag("value");
  s.geometries = {std::nullopt, tag("geometry 1")};
  s.change_callbacks.emplace_back(MemberReference::local(LocalMemberIndex{PropertyIdx(0)}), tag("changed"));
  s.row_child_layout_infos.emplace_back(tag("row h"), tag("row v"));
  s.timers.push_back({tag("interval"), tag("running"), tag("triggered")});
  s.animations[LocalMemberReference{{}, LocalMemberIndex{PropertyIdx(0)}}] = X::StringLiteral{"animation"};
  // Its use count stays at zero, so its body must be missing from the visits.
  s.functions.push_back({"unused", Type::void_type(), {}, tag("unused function")});
  s.functions.push_back({"used", Type::simple(TypeKind::Int32), {Type::simple(TypeKind::String)}, tag("function")});
  s.functions.back().use_count = 1;

  auto& global = unit.globals.emplace_back();
  global.init_values[LocalMemberIndex{PropertyIdx(1)}].expression = tag("global 1");
  global.init_values[LocalMemberIndex{PropertyIdx(0)}].expression = tag("global 0");
  global.change_callbacks[PropertyIdx(0)] = tag("global changed");

  std::vector<std::string> visits;
  std::vector<std::size_t> argument_counts;
  unit.for_each_expression([&](const MutExpression& cell, const EvaluationContext& context) {
    visits.push_back(name_of(cell));
    argument_counts.push_back(context.argument_types.size());
    if (name_of(cell) == "function") {
      // The parameter's type can be resolved only if the body's context carries the argument types
      // of the function.
      EXPECT_EQ(X(X::FunctionParameterReference{0}).ty(context), Type::simple(TypeKind::String));
      EXPECT_EQ(context.parent, nullptr);
    }
  });
  const std::vector<std::string> expected = {
      "setup", "init",    "binding", "layout h", "layout v",  "flex item", "order",     "v at width",
      "value", "label",   "geometry 1", "changed", "row h",   "row v",     "interval",  "running",
      "triggered", "function", "global 0", "global 1", "global changed"};
  EXPECT_EQ(visits, expected);
  std::vector<std::size_t> expected_counts(expected.size(), 0);
  // Index 17 is "function" in the list above, the one visit with an argument; inserting a name
  // before it means moving this index too.
  expected_counts[17] = 1;
  EXPECT_EQ(argument_counts, expected_counts);
}

// Sub-component 0 exists but is neither used, public nor reached from another, so its init code
// stays unvisited, while globals need no root.
TEST(ForEachExpression, AUnitWithoutComponentsVisitsOnlyItsGlobals) {
  CompilationUnit unit;
  unit.sub_components.emplace_back().init_code.push_back(tag("unreached"));
  unit.globals.emplace_back().init_values[LocalMemberIndex{PropertyIdx(0)}].expression = tag("global");
  std::vector<std::string> visits;
  unit.for_each_expression([&](const MutExpression& cell, const EvaluationContext& context) {
    if (!name_of(cell).empty()) visits.push_back(name_of(cell) + " @" + where(context));
  });
  EXPECT_EQ(visits, std::vector<std::string>{"global @G0"});
}

TEST(ForEachZOrderExpression, WalksEachItemTreeDepthFirstInItsRootsContext) {
  auto unit = nested_unit();
  auto z_node = [](std::size_t item, std::vector<std::string> names) {
    TreeNode node;
    node.item_index = ItemInstanceIdx(item);
    node.z_order.emplace();
    for (auto& name : names) node.z_order->push_back({ZSource::Expression{tag(std::move(name))}});
    // Ends each list with a source that holds no expression, which the walk has to pass over.
    node.z_order->push_back({ZSource::RepeatedRoot{}});
    return node;
  };
  auto& root_tree = unit.public_components[0].item_tree.tree;
  root_tree = z_node(0, {"root a", "root b"});
  root_tree.children.push_back(z_node(1, {"child"}));
  root_tree.children[0].children.push_back(z_node(2, {"grandchild"}));
  root_tree.children.push_back(z_node(3, {"second child"}));
  // This tree is stored in sub-component 1 but its root is 2, so its expression is expected in the
  // context of 2.
  unit.sub_components[1].repeated[0].sub_tree.tree = z_node(0, {"in 2"});

  std::vector<std::string> visits;
  unit.for_each_z_order_expression([&](const MutExpression& cell, const EvaluationContext& context) {
    visits.push_back(name_of(cell) + " @" + where(context));
  });
  const std::vector<std::string> expected = {"root a @S0", "root b @S0", "child @S0", "grandchild @S0",
                                             "second child @S0", "in 2 @S2<r0:S1<r0:S0"};
  EXPECT_EQ(visits, expected);
}

// Each sub-component repeats the next, so visit n must be index n with n parent links. Counting
// the links on every visit takes about 200 million steps at this depth and grows with its square.
TEST(ForEachSubComponents, DeeplyNestedRepeatersAreWalkedWithoutRecursionPerLevel) {
  constexpr std::size_t kDepth = 20000;
  CompilationUnit unit;
  unit.sub_components.resize(kDepth);
  for (std::size_t i = 0; i + 1 < kDepth; ++i) unit.sub_components[i].repeated.emplace_back().sub_tree = tree_of(i + 1);
  unit.public_components.emplace_back().item_tree = tree_of(0);
  std::size_t visits = 0;
  std::size_t deepest_chain = 0;
  unit.for_each_sub_components([&](SubComponentIdx index, const SubComponent&, const EvaluationContext& context) {
    EXPECT_EQ(index.value, visits);
    ++visits;
    std::size_t chain = 0;
    for (const ParentScope* link = context.parent; link != nullptr; link = link->parent) ++chain;
    deepest_chain = std::max(deepest_chain, chain);
  });
  EXPECT_EQ(visits, kDepth);
  EXPECT_EQ(deepest_chain, kDepth - 1);
}

TEST(TreeNode, DeepChainIsCopiedWithoutDeepRecursion) {
  constexpr std::size_t kDepth = 100000;
  TreeNode root;
  root.item_index = ItemInstanceIdx(0);
  // Wraps the chain from the inside out: the leaf has index 0 and the final root 99999. Moving the
  // chain at each step avoids copying all the nodes below it again.
  for (std::size_t i = 1; i < kDepth; ++i) {
    TreeNode parent;
    parent.item_index = ItemInstanceIdx(i);
    parent.is_accessible = i % 2 == 0;
    parent.children.push_back(std::move(root));
    root = std::move(parent);
  }
  // Covers copy construction, then copy assignment from that copy; the comparison below therefore
  // fails if either loses something.
  TreeNode copy = root;
  TreeNode assigned;
  assigned = copy;
  std::size_t depth = 0;
  // Steps down both chains in parallel. The sizes are asserted equal before the step, so testing a
  // for children is enough to know that b has one too.
  for (const TreeNode* a = &root, *b = &assigned;; a = &a->children[0], b = &b->children[0]) {
    ASSERT_EQ(a->item_index, b->item_index);
    ASSERT_EQ(a->is_accessible, b->is_accessible);
    ASSERT_EQ(a->children.size(), b->children.size());
    ++depth;
    if (a->children.empty()) break;
  }
  EXPECT_EQ(depth, kDepth);
}

}  // namespace
}  // namespace i_tarno_compiler::llr
