// Layouts of texts measured only once the window can measure them, whatever order their
// geometry is first read in.
#include "interpreter/api.h"

#include <memory>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "core/item_rendering/text_source.h"
#include "core/properties/property.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "interpreter/tests/built_document.h"

namespace tarno_interpreter {
namespace {

using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestWindowAdapter;

// Measures nothing until it can, then 10 px per byte of a plain text; whether it can is a
// property, as a window's fonts and scale are, so measurements made before depend on it.
class MeasuringRenderer : public i_tarno_core::testing::FakeRenderer {
 public:
  i_tarno_core::LogicalSize text_size(const i_tarno_core::item_rendering::RenderString& text,
                                      const i_tarno_core::item_tree::ItemRc&, std::optional<float>,
                                      i_tarno_core::items::TextWrap) override {
    if (!can_measure.get()) return {};
    const auto content = text.text();
    const auto* plain = std::get_if<i_tarno_core::string::SharedString>(&content);
    return {plain != nullptr ? 10.0f * static_cast<float>(plain->as_str().size()) : 0.0f, 10.0f};
  }
  i_tarno_core::properties::Property<bool> can_measure{false};
};

class MeasuringAdapter : public TestWindowAdapter {
 public:
  static std::shared_ptr<MeasuringAdapter> make() {
    std::shared_ptr<MeasuringAdapter> adapter(new MeasuringAdapter());
    adapter->attach_window(adapter);
    return adapter;
  }
  i_tarno_core::item_rendering::RendererSealed& renderer() override { return measuring; }
  MeasuringRenderer measuring;
};

// A hidden group keeps its place in the row: the button after it follows its texts' width
// once they are measured. The row's size is asked first, as a window asks for its limits;
// that reaches the texts' horizontal information, which must not read the widths that the
// row's layout is about to place and so leave the row solved for the texts' first width.
TEST(TextLayoutOrder, AHiddenGroupOfTextsKeepsItsMeasuredPlace) {
  constexpr const char* source = R"tarno(
export component Main inherits Window {
    in property <bool> shown: true;
    width: 300px;
    height: 40px;
    out property <length> after-x: after.x;
    out property <length> group-width: group.width;
    out property <length> row-width: row.preferred-width;
    HorizontalLayout {
        padding: 0px;
        row := HorizontalLayout {
            visible: shown;
            spacing: 8px;
            padding: 0px;
            alignment: center;
            group := HorizontalLayout {
                visible: false;
                horizontal-stretch: 1;
                spacing: 4px;
                padding: 0px;
                Text { text: "Interact"; }
                Text { text: "Edit"; }
            }
            after := Rectangle { width: 40px; }
        }
    }
}
)tarno";
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    std::shared_ptr<MeasuringAdapter> adapter = MeasuringAdapter::make();
    ComponentInstance instance = built_definition(source, {.component = "Main"}).create(adapter);
    EXPECT_EQ(*instance.get_property("row-width"), Value(52.0));
    // Nothing measured yet: the group is its 4 px of spacing, the row 4 + 8 + 40 px.
    EXPECT_EQ(*instance.get_property("after-x"), Value(136.0));
    adapter->measuring.can_measure.set(true);
    // 80 + 4 + 40 px of texts beside the button: the row of 172 px starts at 64.
    EXPECT_EQ(*instance.get_property("after-x"), Value(196.0));
    EXPECT_EQ(*instance.get_property("group-width"), Value(124.0));
    EXPECT_EQ(*instance.get_property("row-width"), Value(172.0));
  });
}

}  // namespace
}  // namespace tarno_interpreter
