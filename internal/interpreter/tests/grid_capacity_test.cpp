// A grid of more cells than it can place: the cells past those it places are left out,
// and their layout information is never worked out (a text there is never measured).
#include "interpreter/api.h"

#include <memory>
#include <set>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "core/item_rendering/text_source.h"
#include "core/layout/grid_layout.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "interpreter/tests/built_document.h"

namespace tarno_interpreter {
namespace {

using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestWindowAdapter;

// 10 px per byte of a plain text, and a record of the texts measured.
class CountingRenderer : public i_tarno_core::testing::FakeRenderer {
 public:
  i_tarno_core::LogicalSize text_size(const i_tarno_core::item_rendering::RenderString& text,
                                      const i_tarno_core::item_tree::ItemRc&, std::optional<float>,
                                      i_tarno_core::items::TextWrap) override {
    const auto content = text.text();
    const auto* plain = std::get_if<i_tarno_core::string::SharedString>(&content);
    if (plain == nullptr) return {};
    measured.insert(plain->to_std_string());
    return {10.0f * static_cast<float>(plain->as_str().size()), 10.0f};
  }
  std::set<std::string> measured;
};

class CountingAdapter : public TestWindowAdapter {
 public:
  static std::shared_ptr<CountingAdapter> make() {
    std::shared_ptr<CountingAdapter> adapter(new CountingAdapter());
    adapter->attach_window(adapter);
    return adapter;
  }
  i_tarno_core::item_rendering::RendererSealed& renderer() override { return counting; }
  CountingRenderer counting;
};

TEST(GridCapacity, TextsPastThePlacedCellsAreNeverMeasured) {
  constexpr const char* source = R"tarno(
export component Main inherits Window {
    width: 200px;
    height: 100px;
    out property <length> grid-width: grid.preferred-width;
    grid := GridLayout {
        for i in 16390: Text { text: i; col: mod(i, 2); row: i / 2; }
        Text { text: "after the rows and much longer than they are"; }
    }
}
)tarno";
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    const std::shared_ptr<CountingAdapter> adapter = CountingAdapter::make();
    ComponentInstance instance = built_definition(source, {.component = "Main"}).create(adapter);
    instance.item_tree().vtable()->ensure_instantiated(instance.item_tree().borrow());
    // Two columns as wide as the widest placed number (five digits): the long text after
    // the rows is left out.
    EXPECT_EQ(instance.get_property("grid-width"), Value(2 * 50.0));
    const std::size_t placed = i_tarno_core::layout::grid_cell_capacity(1);
    std::set<std::string> expected;
    for (std::size_t i = 0; i < placed; ++i) expected.insert(std::to_string(i));
    EXPECT_EQ(adapter->counting.measured, expected);
  });
}

}  // namespace
}  // namespace tarno_interpreter
