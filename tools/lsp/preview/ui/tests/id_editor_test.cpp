// The selected element's id editor in the properties panel, headless: which
// selections have it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lsp/preview/ui/tests/live_window.h"

namespace tarno_lsp::preview::ui {
namespace {

using i_tarno_core::testing::on_fresh_thread;

constexpr std::string_view kPanel = "property-view.tarno";

struct IdEditor : testing::LiveWindow {
  IdEditor() : LiveWindow(1280, 800) {
    ui.set_show_properties(true);
    advance();
  }
  void select(std::string id, std::int32_t offset = 40, std::string uri = "file:///main.tarno") {
    ui.api().set_current_element({"", std::move(id), offset, std::move(uri), 7, "Rectangle"});
    advance();
  }
  bool shown() const { return exists("id-edit := ", kPanel); }
};

TEST(PropertyIdEditor, IsThereForEverySelectedElementButARoot) {
  on_fresh_thread([] {
    IdEditor live;
    EXPECT_FALSE(live.shown());
    EXPECT_TRUE(live.exists("if !root.has-selection: ", kPanel));
    live.select("box");
    EXPECT_TRUE(live.shown());
    EXPECT_FALSE(live.exists("if !root.has-selection: ", kPanel));
    live.select("root");
    EXPECT_FALSE(live.shown());
    live.select("");
    EXPECT_TRUE(live.shown());
    // Without a selection the hint comes back, whatever the groups hold.
    live.select("", 0, "");
    EXPECT_FALSE(live.shown());
    EXPECT_TRUE(live.exists("if !root.has-selection: ", kPanel));
  });
}

}  // namespace
}  // namespace tarno_lsp::preview::ui
