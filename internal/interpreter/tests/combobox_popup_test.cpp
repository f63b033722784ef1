// Every style's combo box tells assistive technology whether its list is open, however the
// list closed: by a choice, by Escape or by a click outside it.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/testing/test_fonts.h"
#include "core/testing/test_platform.h"
#include "core/window/popup.h"
#include "core/window/window.h"
#include "core/window/window_event.h"
#include "interpreter/api.h"
#include "interpreter/tests/built_document.h"
#include "interpreter/tests/value_printer.h"
#include "renderers/software/tests/software_window.h"

namespace tarno_interpreter {
namespace {

namespace item_tree = i_tarno_core::item_tree;
namespace items = i_tarno_core::items;
using i_tarno_core::LogicalPosition;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::window::WindowEvent;

constexpr const char* kComboSource = R"tarno(
import { ComboBox } from "std-widgets.tarno";
export component Main inherits Window {
    width: 420px;
    height: 640px;
    out property <string> value: box.current-value;
    box := ComboBox { x: 10px; y: 10px; width: 200px; model: ["a", "b", "c"]; }
}
)tarno";

std::optional<std::uint32_t> combo_box_node(const item_tree::ItemTreeRc& tree) {
  const auto count = static_cast<std::uint32_t>(item_tree::item_tree_nodes(tree).size());
  for (std::uint32_t index = 0; index < count; ++index)
    if (tree.vtable()->accessible_role(tree.borrow(), index) == items::AccessibleRole::combobox) return index;
  return std::nullopt;
}

std::string expanded(const item_tree::ItemTreeRc& tree, std::uint32_t node) {
  i_tarno_core::string::SharedString text;
  if (!tree.vtable()->accessible_string_property(tree.borrow(), node, items::AccessibleTextProperty::expanded, text))
    return "(none)";
  return std::string(text.as_str());
}

class ComboBoxPopup : public ::testing::TestWithParam<const char*> {};

TEST_P(ComboBoxPopup, TheBoxSaysItIsCollapsedHoweverItsListClosed) {
  i_tarno_core::testing::use_test_fonts();
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    DocumentBuild build;
    build.config.style = GetParam();
    auto adapter = i_tarno_renderer_software::SoftwareWindowAdapter::make({420, 640});
    ComponentInstance instance = built_definition(kComboSource, build).create(adapter);
    ASSERT_TRUE(adapter->window().inner().show());
    const item_tree::ItemTreeRc& tree = instance.item_tree();
    const std::optional<std::uint32_t> box = combo_box_node(tree);
    ASSERT_TRUE(box);
    const auto& popups = adapter->window().inner().active_popups();
    const auto key = [&](const char* text) {
      adapter->window().dispatch_event({WindowEvent::KeyPressed{text}});
      adapter->window().dispatch_event({WindowEvent::KeyReleased{text}});
    };
    const auto open = [&] {
      tree.vtable()->accessibility_action(tree.borrow(), *box,
                                          item_tree::AccessibilityAction{item_tree::AccessibilityActionKind::expand, {}, 0, 0});
      ASSERT_EQ(popups.size(), 1u);
      EXPECT_EQ(expanded(tree, *box), "true");
    };
    EXPECT_EQ(expanded(tree, *box), "false");

    open();
    key("\x1b");
    EXPECT_TRUE(popups.empty());
    EXPECT_EQ(expanded(tree, *box), "false") << "closed by Escape";

    open();
    const LogicalPosition outside{400, 600};
    adapter->window().dispatch_event({WindowEvent::PointerPressed{outside}});
    adapter->window().dispatch_event({WindowEvent::PointerReleased{outside}});
    EXPECT_TRUE(popups.empty());
    EXPECT_EQ(expanded(tree, *box), "false") << "closed by a click outside";

    open();
    key("\xef\x9c\x81");  // Down
    key("\n");
    EXPECT_TRUE(popups.empty());
    EXPECT_EQ(expanded(tree, *box), "false") << "closed by a choice";
    EXPECT_EQ(instance.get_property("value"), Value::string("b"));
    // A window left shown keeps its tree alive.
    EXPECT_TRUE(adapter->window().inner().hide());
  });
}

INSTANTIATE_TEST_SUITE_P(Styles, ComboBoxPopup, ::testing::Values("fluent", "material", "cupertino", "cosmic", "qt"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace tarno_interpreter
