// The accessibility queries over item trees and the debug texts of property values.
#include "core/items/accessibility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/items/simple_items.h"
#include "core/rtti/debug_info.h"
#include "core/testing/test_items_tree.h"

namespace i_tarno_core::accessibility {
namespace {

using item_tree::ItemRc;
using item_tree::ItemTreeRc;
using testing::ItemsTree;

// Drains the walker until next() gives an empty optional. The order of visiting is kept, so the
// expected lists check order as well as membership.
std::vector<std::uint32_t> indices(AccessibleDescendents walk) {
  std::vector<std::uint32_t> found;
  while (std::optional<ItemRc> item = walk.next()) found.push_back(item->index());
  return found;
}

// root:0 [ widget:1* [ input:3* ], box:2 [ a:4*, empty repeater:5, b:6* [ c:8* ], wrapper:7 [ d:9 (TextInput) ] ] ]
// (* accessible)
struct Scene {
  ItemTreeRc tree = ItemsTree::make();
  // Indices are handed out in the order of the add calls, starting with the root as 0, and the
  // tests use them as bare numbers. Inserting or moving an add renumbers the items after it and
  // breaks the expectations below.
  Scene() {
    ItemsTree& items = ItemsTree::of(tree);
    items.add<items::Empty>(0);
    const std::uint32_t widget = items.add<items::Empty>(0);
    const std::uint32_t box = items.add<items::Empty>(0);
    items.add<items::TextInput>(widget);
    items.add<items::Empty>(box);
    // The repeater takes index 5 although it has no instances, which is why b is 6 and not 5.
    items.add_dynamic(box);
    const std::uint32_t b = items.add<items::Empty>(box);
    const std::uint32_t wrapper = items.add<items::Empty>(box);
    items.add<items::Empty>(b);
    items.add<items::TextInput>(wrapper);
    // Text input 9 is left out on purpose: it is the one input without an accessible node of its
    // own.
    for (std::uint32_t node : {1u, 3u, 4u, 6u, 8u}) items.set_accessible(node);
    items.init_items(tree);
  }
};

TEST(Accessibility, DescendantsStopAtTheFirstAccessibleItemOfEachBranch) {
  Scene scene;
  // Item 1 is reported and hides its child 3; box 2 is not accessible, so the walk goes through it
  // to 4 and 6, and 6 in turn hides 8.
  EXPECT_EQ(indices(AccessibleDescendents(ItemRc(scene.tree, 0))), (std::vector<std::uint32_t>{1, 4, 6}));
  // The starting item is not part of its own result: 1 is accessible, yet only 3 comes back.
  EXPECT_EQ(indices(AccessibleDescendents(ItemRc(scene.tree, 1))), (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(indices(AccessibleDescendents(ItemRc(scene.tree, 6))), (std::vector<std::uint32_t>{8}));
  EXPECT_TRUE(indices(AccessibleDescendents(ItemRc(scene.tree, 9))).empty());
}

TEST(Accessibility, NearestAccessibleItemStopsAtThePopupRoot) {
  Scene scene;
  // Here the starting item does count, so an accessible item is its own nearest one.
  EXPECT_EQ(nearest_accessible_item(ItemRc(scene.tree, 8)).index(), 8u);
  EXPECT_EQ(nearest_accessible_item(ItemRc(scene.tree, 9)).index(), 0u);  // nothing accessible above: the root
  // A popup declared by the accessible item 4, with nothing accessible inside.
  ItemTreeRc popup = ItemsTree::make_sub_tree(scene.tree, 4);
  ItemsTree::of(popup).add<items::Empty>(0);
  const std::uint32_t inner = ItemsTree::of(popup).add<items::Empty>(0);
  ItemsTree::of(popup).init_items(popup);
  const ItemRc found = nearest_accessible_item(ItemRc(popup, inner));
  // Index 0 exists in both trees, so the tree is compared too. Had the search left the popup, it
  // would have ended at item 4 of the scene.
  EXPECT_TRUE(ItemTreeRc::ptr_eq(found.item_tree(), popup));
  EXPECT_EQ(found.index(), 0u);
}

TEST(Accessibility, TextInputsAreExposedThroughTheirNearestAccessibleNodeOnly) {
  Scene scene;
  // Unlike the exposed lookup below, this search goes down through accessible and plain items
  // alike.
  auto found = find_text_input_with_rc(ItemRc(scene.tree, 2));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first.index(), 9u);
  EXPECT_EQ(find_text_input_with_rc(ItemRc(scene.tree, 0))->first.index(), 3u);  // document order
  // The input of widget 1 is its own accessible node.
  EXPECT_FALSE(find_exposed_text_input(ItemRc(scene.tree, 1)));
  EXPECT_EQ(find_exposed_text_input(ItemRc(scene.tree, 3))->first.index(), 3u);
  // Item 4 has no children and is no text input itself, so there is nothing to expose.
  EXPECT_FALSE(find_exposed_text_input(ItemRc(scene.tree, 4)));
}

TEST(DebugInfo, FormatsValuesShortly) {
  using debug_info::format_float;
  // Whole numbers carry no ".0", large ones no exponent, and 0.1f is not spelled out with the
  // extra digits that it would show when widened to double.
  const std::pair<float, const char*> floats[] = {
      {2.5f, "2.5"},
      {3, "3"},
      {0.1f, "0.1"},
      {-0.5f, "-0.5"},
      {1e10f, "10000000000"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
  };
  for (const auto& [value, text] : floats) EXPECT_EQ(format_float(value).as_str(), text);
  EXPECT_EQ(debug_info::format_integer(-42).as_str(), "-42");
  EXPECT_EQ(debug_info::format_bool(true).as_str(), "true");
  // The alpha comes last in the text: 128 is 0x80. It is written for opaque colours too, as the
  // next line shows.
  EXPECT_EQ(debug_info::format_brush(graphics::Color{0, 0, 255, 128})->as_str(), "#0000ff80");
  EXPECT_EQ(debug_info::format_brush(graphics::Color{255, 0, 0, 255})->as_str(), "#ff0000ff");
  // A gradient has no short text, so the result is empty instead of an empty string.
  EXPECT_FALSE(debug_info::format_brush(graphics::LinearGradientBrush()));
}

}  // namespace
}  // namespace i_tarno_core::accessibility
