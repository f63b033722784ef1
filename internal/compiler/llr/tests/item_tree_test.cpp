/*
 * Checks the value types of the lowered item tree one at a time, on objects built by hand instead
 * of compiled from source. Names, paths and member references are tested for equality, order, hash
 * and debug text, since they serve as keys, and the analysis table is then filled and probed with
 * such references. Tree nodes are flattened into an array whose positions are compared with worked
 * layouts. Expression cells are tested for their borrowing rule. The small builders here make
 * native members and tree nodes, and record what a flattening visits; the tests share no state.
 */
#include "compiler/llr/item_tree.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "compiler/llr/tests/hand_built_unit.h"

namespace i_tarno_compiler::llr {
namespace {

using testing::local_property;

// The name arrives as plain text and becomes part of the member's identity together with the item
// and the kind, so two calls with equal arguments give equal members.
LocalMemberIndex native_member(std::size_t item, std::string name, NativeMemberKind kind) {
  return LocalMemberIndex{LocalMemberIndex::Native{ItemInstanceIdx(item), std::move(name), kind}};
}

TEST(NativeName, OneTextIsOneNameWhereverItComesFromAndNamesOrderByText) {
  // Made first, so an order by creation would put it first.
  const NativeName late("zeta-late-name");
  const std::string text = "alpha-early-name";
  const NativeName from_string(text);
  // The view ends after 16 characters with "-and-more" right behind it and no terminator between,
  // so a constructor that read on to a null character would make a different name.
  const NativeName from_view(std::string_view("alpha-early-name-and-more").substr(0, text.size()));
  NativeName from_thread;
  // The join ends the thread within this statement, so its write to from_thread is complete before
  // the comparisons read it.
  std::thread([&from_thread] { from_thread = NativeName("alpha-early-name"); }).join();

  for (const auto& same : {from_view, from_thread, NativeName(text.c_str())}) {
    EXPECT_EQ(same, from_string);
    EXPECT_EQ(same.hash(), from_string.hash());
    EXPECT_EQ(same.str(), text);
  }
  EXPECT_NE(from_string, late);
  EXPECT_LT(from_string, late);
  // "zeta" is a proper prefix of "zeta-late-name", and the shorter text sorts first.
  EXPECT_GT(late, NativeName("zeta"));
  EXPECT_EQ(NativeName(), NativeName(""));
  EXPECT_LT(NativeName(), from_string);
}

// The two factories must agree: a relative reference at level 0 with an empty path is the same
// value as a local one. The references compared in the loop keep the number 3 but change the
// level, the path, the scope or the kind of member.
TEST(MemberReference, EqualityAndHashFollowLevelPathAndMember) {
  auto level0 = MemberReference::relative(0, local_property({}, 3));
  auto same = MemberReference::local(LocalMemberIndex{PropertyIdx(3)});
  auto level1 = MemberReference::relative(1, local_property({}, 3));
  auto other_path = MemberReference::relative(0, local_property({0}, 3));
  auto global = MemberReference::global(GlobalIdx(0), LocalMemberIndex{PropertyIdx(3)});
  auto callback = MemberReference::local(LocalMemberIndex{CallbackIdx(3)});

  EXPECT_EQ(level0, same);
  EXPECT_EQ(std::hash<MemberReference>{}(level0), std::hash<MemberReference>{}(same));
  for (const auto& different : {level1, other_path, global, callback}) {
    SCOPED_TRACE(debug_string(different));
    EXPECT_NE(level0, different);
  }
  EXPECT_EQ(level0.local(), local_property({}, 3));
}

// local() has an answer only at level 0. The death checks run the call in a child process and
// match its error output, so the test goes on after the stop.
TEST(MemberReferenceDeathTest, LocalOfAParentOrGlobalReferenceStops) {
  auto level1 = MemberReference::relative(1, local_property({}, 3));
  auto global = MemberReference::global(GlobalIdx(2), LocalMemberIndex{CallbackIdx(1)});
  EXPECT_DEATH((void)level1.local(), "internal error: not a local reference");
  EXPECT_DEATH((void)global.local(), "internal error: not a local reference");
}

// Earlier criteria outrank later ones: property 5 sorts before function 0 because the variant
// decides before the index, and item 0 with "b" before item 1 with "a" because the item decides
// before the name. A longer path such as {0, 1, 2, 3, 4} still sorts before {1}.
TEST(LocalMemberReference, OrdersByPathThenVariantThenIndexThenNativeNameAndKind) {
  // Each entry sorts strictly before the next.
  std::vector<LocalMemberReference> sorted = {
      local_property({}, 5),
      {{}, LocalMemberIndex{FunctionIdx(0)}},
      {{}, native_member(0, "b", NativeMemberKind::Callback)},
      {{}, native_member(1, "a", NativeMemberKind::Property)},
      {{}, native_member(1, "a", NativeMemberKind::Callback)},
      {{}, native_member(1, "ab", NativeMemberKind::Property)},
      local_property({0}, 9),
      local_property({0, 1}, 0),
      local_property({0, 1, 2}, 7),
      local_property({0, 1, 2, 3}, 0),
      local_property({0, 1, 2, 3, 4}, 0),
      local_property({1}, 0),
  };
  for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
    SCOPED_TRACE(debug_string(sorted[i]) + " < " + debug_string(sorted[i + 1]));
    EXPECT_LT(sorted[i], sorted[i + 1]);
    EXPECT_NE(sorted[i], sorted[i + 1]);
  }
  // The loop above compares neighbours only; sorting the reversed list also makes the order hold
  // between entries further apart.
  auto shuffled = sorted;
  std::reverse(shuffled.begin(), shuffled.end());
  std::sort(shuffled.begin(), shuffled.end());
  EXPECT_EQ(shuffled, sorted);
}

// Paths keep three indices in line and move longer ones to the heap: every
// edit across that boundary must leave the same sequence a vector would.
TEST(SubComponentPath, EditsAcrossTheInLineLimitKeepTheSequenceOfAVector) {
  SubComponentPath path;
  std::vector<SubComponentInstanceIdx> model;
  // Compares the path with the plain vector after an edit, so both must be edited alike before it
  // is called. The size assertion returns from this lambda only: after a mismatch the later steps
  // of the test still run.
  auto check = [&](const std::string& step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(path.size(), model.size());
    EXPECT_TRUE(std::equal(path.begin(), path.end(), model.begin(), model.end()));
    EXPECT_EQ(SubComponentPath(model), path);
    const SubComponentPath copy = path;
    SubComponentPath moved = copy;
    // The target starts with five indices, past the in-line limit, so the move assignment has to
    // replace heap storage whether the source is in line or spilled.
    SubComponentPath target{SubComponentInstanceIdx(9), SubComponentInstanceIdx(9), SubComponentInstanceIdx(9),
                            SubComponentInstanceIdx(9), SubComponentInstanceIdx(9)};
    target = std::move(moved);
    EXPECT_EQ(target, path);
    // A view over the vector must hash like the reference that owns a path, or a lookup by view
    // would miss an entry stored by reference.
    LocalMemberReference reference{path, LocalMemberIndex{PropertyIdx(1)}};
    EXPECT_EQ(hash_value(MemberReference::relative(2, reference)),
              hash_value(RelativeReferenceView{2, {model, reference.reference}}));
  };
  const std::size_t outer[] = {7, 8};
  for (std::size_t i = 0; i < 3; ++i) {
    path.push_back(SubComponentInstanceIdx(i));
    model.push_back(SubComponentInstanceIdx(i));
    check("appended " + std::to_string(i));
  }
  // [0, 1, 2] becomes [7, 8, 0, 1, 2], so this one insert moves the path from in-line storage to
  // the heap.
  path.insert(path.begin(), std::begin(outer), std::end(outer));
  model.insert(model.begin(), {SubComponentInstanceIdx(7), SubComponentInstanceIdx(8)});
  check("prepended past the limit");
  // The path must be edited before the model, whose first two entries, 7 and 8, are the source
  // here. Both become [7, 7, 8, 8, 0, 1, 2]; with the model edited first, the path would receive 7
  // and 7.
  path.insert(path.begin() + 1, model.begin(), model.begin() + 2);
  model.insert(model.begin() + 1, {SubComponentInstanceIdx(7), SubComponentInstanceIdx(8)});
  check("inserted in the middle of a spilled path");
  path.assign(model.begin(), model.begin() + 1);
  model.resize(1);
  check("assigned back in line");
  // [7] becomes [7, 8, 7], exactly three indices, the longest path that still fits in line.
  path.insert(path.begin(), std::begin(outer), std::end(outer));
  model.insert(model.begin(), {SubComponentInstanceIdx(7), SubComponentInstanceIdx(8)});
  check("prepended up to the limit");
  path.clear();
  model.clear();
  check("cleared");
}

TEST(SubComponentPath, OrdersLexicographicallyWithAPrefixFirst) {
  using P = std::vector<std::size_t>;
  auto make = [](const P& indices) {
    SubComponentPath path;
    for (auto index : indices) path.emplace_back(index);
    return path;
  };
  // The first differing index decides before the length does: {0, 1, 2, 0, 5} comes before {0, 2}.
  // The pair {0, 1, 2} and {0, 1, 2, 0} compares an in-line path with a spilled one.
  const std::vector<P> sorted = {{}, {0}, {0, 0}, {0, 1, 2}, {0, 1, 2, 0}, {0, 1, 2, 0, 5}, {0, 2}, {3}};
  for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
    EXPECT_LT(make(sorted[i]), make(sorted[i + 1])) << i;
    EXPECT_NE(make(sorted[i]), make(sorted[i + 1])) << i;
    EXPECT_EQ(make(sorted[i]), make(sorted[i])) << i;
  }
}

// Unequal values may share a hash in general; the last check holds because the kind is mixed into
// it.
TEST(MemberReference, NativeReferencesDifferingInKindDifferAndHashApart) {
  auto property = MemberReference::local(native_member(2, "text", NativeMemberKind::Property));
  auto callback = MemberReference::local(native_member(2, "text", NativeMemberKind::Callback));
  EXPECT_NE(property, callback);
  EXPECT_NE(std::hash<MemberReference>{}(property), std::hash<MemberReference>{}(callback));
}

TEST(MemberReference, DebugForm) {
  struct Case {
    MemberReference reference;
    std::string expected;
  };
  const Case cases[] = {
      {MemberReference::relative(1, local_property({0, 2}, 3)),
       "Relative { parent_level: 1, local_reference: LocalMemberReference { sub_component_path: "
       "[SubComponentInstanceIdx(0), SubComponentInstanceIdx(2)], reference: Property(PropertyIdx(3)) } }"},
      {MemberReference::global(GlobalIdx(2), LocalMemberIndex{CallbackIdx(1)}),
       "Global { global_index: GlobalIdx(2), member: Callback(CallbackIdx(1)) }"},
      {MemberReference::local(native_member(4, "x", NativeMemberKind::Callback)),
       "Relative { parent_level: 0, local_reference: LocalMemberReference { sub_component_path: [], reference: "
       "Native { item_index: ItemInstanceIdx(4), prop_name: \"x\", kind: Callback } } }"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_string(c.reference), c.expected);
}

TreeNode item(std::size_t index, std::vector<TreeNode> children = {}) {
  TreeNode node;
  node.item_index = ItemInstanceIdx(index);
  node.children = std::move(children);
  return node;
}

struct Visit {
  std::size_t item;
  // Array position where the node's children begin. A leaf has one too: the position where the
  // next children would go.
  std::uint32_t first_child;
  // Array position of the parent; the root gives 0, its own position.
  std::uint32_t parent;
  bool operator==(const Visit&) const = default;
};

// Visits are appended in the order they come, so a row's place in the result is the node's array
// position. The nodes must hold an item index, as those from item() do, or std::get throws.
std::vector<Visit> flatten(const TreeNode& root) {
  std::vector<Visit> visits;
  root.visit_in_array([&](const TreeNode& node, std::uint32_t first_child, std::uint32_t parent) {
    visits.push_back({std::get<ItemInstanceIdx>(node.item_index).value, first_child, parent});
  });
  return visits;
}

TEST(PropAnalysisTable, EachMemberHasItsOwnEntryFoundByReferenceAndByView) {
  // The first is an own declared property, the fifth a native member of an
  // own item; each of the others differs from one of them in one thing, and
  // none may share its entry.
  const std::vector<MemberReference> members = {
      MemberReference::local(LocalMemberIndex{PropertyIdx(2)}),
      MemberReference::relative(1, local_property({}, 2)),
      MemberReference::relative(0, local_property({0}, 2)),
      MemberReference::local(LocalMemberIndex{CallbackIdx(2)}),
      MemberReference::local(native_member(2, "x", NativeMemberKind::Property)),
      MemberReference::local(native_member(2, "y", NativeMemberKind::Property)),
      MemberReference::local(native_member(2, "x", NativeMemberKind::Callback)),
      MemberReference::local(native_member(0, "x", NativeMemberKind::Property)),
      MemberReference::relative(
          0, LocalMemberReference{{SubComponentInstanceIdx(0)}, native_member(2, "x", NativeMemberKind::Property)}),
      MemberReference::relative(1, LocalMemberReference{{}, native_member(2, "x", NativeMemberKind::Property)}),
      MemberReference::global(GlobalIdx(0), LocalMemberIndex{PropertyIdx(2)}),
  };
  PropAnalysisTable table;
  for (std::size_t i = 0; i < members.size(); ++i) {
    auto [entry, added] = table.try_emplace(members[i]);
    EXPECT_TRUE(added);
    // The loop number marks the entry, so reading it back below shows that no later insertion
    // shared or overwrote it.
    entry->property_init = i;
  }
  EXPECT_FALSE(table.try_emplace(members[0]).second);
  EXPECT_FALSE(table.try_emplace(members[5]).second);
  EXPECT_EQ(table.size(), members.size());
  // Own properties are stored by index: property 2 needs slots 0 to 2, although only one of them
  // holds an entry. The table's size counts entries, not slots.
  EXPECT_EQ(table.own_properties.size(), 3u);
  for (std::size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(debug_string(members[i]));
    EXPECT_EQ(table.at(members[i]).property_init, i);
    if (const auto* relative = std::get_if<MemberReference::Relative>(&members[i].value)) {
      const auto& local = relative->local_reference;
      // Compares pointers, so both forms of lookup must reach the very same entry. The global
      // reference has no relative part and is left out.
      EXPECT_EQ(table.find(RelativeReferenceView{relative->parent_level, {local.sub_component_path, local.reference}}),
                table.find(members[i]));
    }
  }
  // The misses cover an empty slot below a stored index, an index past the end, an item between
  // two known ones, and an unknown name on a known item.
  EXPECT_EQ(table.find(MemberReference::local(LocalMemberIndex{PropertyIdx(1)})), nullptr);
  EXPECT_EQ(table.find(MemberReference::local(LocalMemberIndex{PropertyIdx(9)})), nullptr);
  EXPECT_EQ(table.find(MemberReference::local(LocalMemberIndex{CallbackIdx(1)})), nullptr);
  EXPECT_EQ(table.find(MemberReference::local(native_member(1, "x", NativeMemberKind::Property))), nullptr);
  EXPECT_EQ(table.find(MemberReference::local(native_member(2, "z", NativeMemberKind::Property))), nullptr);
  EXPECT_EQ(table.find(MemberReference::local(native_member(9, "x", NativeMemberKind::Property))), nullptr);
  table.clear();
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.find(members[4]), nullptr);
}

TEST(PropAnalysisTableDeathTest, AnAbsentEntryStopsAt) {
  PropAnalysisTable table;
  table.try_emplace(MemberReference::local(LocalMemberIndex{PropertyIdx(2)}));
  // Property 1 lies below the stored property 2, so a check of the bounds alone would not catch
  // that it has no entry.
  EXPECT_DEATH((void)table.at(MemberReference::local(LocalMemberIndex{PropertyIdx(1)})), "internal error: no analysis");
}

TEST(TreeNode, FlattensChildrenContiguouslyAndSubtreesAfterTheirSiblings) {
  // root(0) { A(1) { A1(3), A2(4) { A2a(5) } }, B(2) { B1(6) } }: all of A's
  // descendants come before B's children, so B's first child is at 6.
  TreeNode root = item(0, {item(1, {item(3), item(4, {item(5)})}), item(2, {item(6)})});
  // Counts the descendants at every depth, not just the two direct children.
  EXPECT_EQ(root.children_count(), 6u);
  EXPECT_EQ(root.children[1].children[0].children_count(), 0u);
  // Item numbers equal array positions here, so row i describes item i. The leaf A1 has 5 as its
  // first child, where A2's child stands, and the last leaf has 7, one past the end.
  const std::vector<Visit> expected = {
      {0, 1, 0}, {1, 3, 0}, {2, 6, 0}, {3, 5, 1}, {4, 5, 1}, {5, 6, 4}, {6, 7, 2},
  };
  EXPECT_EQ(flatten(root), expected);
}

TEST(TreeNode, FlattensTheExampleTree) {
  // root { A { a1, a2 }, B { b1 } } is root, A, B, a1, a2, b1.
  TreeNode root = item(0, {item(1, {item(3), item(4)}), item(2, {item(5)})});
  const std::vector<Visit> expected = {{0, 1, 0}, {1, 3, 0}, {2, 5, 0}, {3, 5, 1}, {4, 5, 1}, {5, 6, 2}};
  EXPECT_EQ(flatten(root), expected);
  EXPECT_EQ(root.children_count(), 5u);
}

TEST(TreeNode, DeepChainIsCountedFlattenedAndFreedWithoutDeepRecursion) {
  constexpr std::size_t kDepth = 100000;
  TreeNode root = item(0);
  for (std::size_t i = 1; i < kDepth; ++i) {
    TreeNode parent = item(i);
    // The chain grows from the leaf upwards: the old root becomes the only child of a new one, so
    // building it needs no recursion either. The root's destruction at the end of the test belongs
    // to what is tested.
    parent.children.push_back(std::move(root));
    root = std::move(parent);
  }
  EXPECT_EQ(root.children_count(), kDepth - 1);
  std::uint32_t visits = 0;
  root.visit_in_array([&](const TreeNode&, std::uint32_t first_child, std::uint32_t) {
    // With one child per node, the child stands right after its parent, and the leaf at 99999
    // gives 100000.
    EXPECT_EQ(first_child, visits + 1);
    ++visits;
  });
  EXPECT_EQ(visits, kDepth);
}

TEST(MutExpressionDeathTest, ReadingOrWritingACellBorrowedForWritingStops) {
  MutExpression cell = Expression(Expression::NumberLiteral{1});
  EXPECT_DEATH(
      {
        auto writer = cell.borrow_mut();
        (void)cell.borrow();
      },
      "internal error: already mutably borrowed");
  EXPECT_DEATH(
      {
        auto writer = cell.borrow_mut();
        auto second = cell.borrow_mut();
      },
      "internal error: already mutably borrowed");
}

TEST(MutExpression, PassesRewriteTheExpressionInsideTheCell) {
  std::vector<MutExpression> cells;
  cells.emplace_back(Expression(Expression::NumberLiteral{1}));
  const MutExpression* address = &cells[0];
  {
    // The scope ends the write borrow; a writer still alive at the reads below would make borrow()
    // stop.
    auto writer = cells[0].borrow_mut();
    *writer = Expression::NumberLiteral{2};
  }
  EXPECT_EQ(&cells[0], address);
  EXPECT_EQ(cells[0].borrow(), Expression(Expression::NumberLiteral{2}));
  MutExpression copy = cells[0];
  EXPECT_EQ(copy.borrow(), cells[0].borrow());
}

}  // namespace
}  // namespace i_tarno_compiler::llr
