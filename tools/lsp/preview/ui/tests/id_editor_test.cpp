// The selected element's id editor in the properties panel, headless: when it
// is there, what Enter asks of the engine, and what it shows afterwards.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lsp/preview/ui/tests/live_window.h"

namespace tarno_lsp::preview::ui {
namespace {

using i_tarno_core::testing::on_fresh_thread;

constexpr std::string_view kPanel = "property-view.tarno";
// The id row is the first line of the panel's list.
constexpr std::string_view kIdLine = "property-panel-line.tarno";

struct IdEditor : testing::LiveWindow {
  std::vector<std::string> requests;

  IdEditor() : LiveWindow(1280, 800) {
    ui.set_show_properties(true);
    ui.api().on_set_element_id([this](std::string uri, std::int32_t version, std::int32_t offset, std::string id) {
      requests.push_back(uri + " " + std::to_string(version) + " " + std::to_string(offset) + " " + id);
    });
    advance();
  }
  void select(std::string id, std::int32_t offset = 40, std::string uri = "file:///main.tarno") {
    ui.api().set_current_element({"", std::move(id), offset, std::move(uri), 7, "Rectangle"});
    advance();
  }
  bool shown() const { return exists("id-edit := ", kIdLine); }
  // A click into the edit near its left end, the text typed, and Enter.
  void enter(std::string_view text, bool accept = true) {
    auto edit = rect("id-edit := ", kIdLine);
    click({edit.x + 20, edit.y + edit.height / 2});
    type(text);
    if (accept) type("\n");
  }
};

TEST(PropertyIdEditor, IsThereForEverySelectedElementButARoot) {
  on_fresh_thread([] {
    IdEditor live;
    EXPECT_FALSE(live.shown());
    EXPECT_TRUE(live.exists("if !root.has-selection: ", kPanel));
    live.select("box");
    EXPECT_TRUE(live.shown());
    EXPECT_FALSE(live.exists("if !root.has-selection: ", kPanel));
    // 8px in from the panel's edges on either side.
    const auto column = live.rect("right-panel := ");
    const auto edit = live.rect("id-edit := ", kIdLine);
    EXPECT_EQ(edit.x, column.x + 2 + 8);
    EXPECT_EQ(edit.width, 280 - 16);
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

TEST(PropertyIdEditor, EnterAsksForTheIdAndShowsTheStoredOneAgain) {
  on_fresh_thread([] {
    IdEditor live;
    live.select("");
    live.enter("title");
    EXPECT_EQ(live.requests, std::vector<std::string>{"file:///main.tarno 7 40 title"});
    // Until the engine reports the new id the edit shows the old one: none.
    live.enter("");
    ASSERT_EQ(live.requests.size(), 2u);
    EXPECT_EQ(live.requests[1], "file:///main.tarno 7 40 ");
    // Once reported, the new id is what the edit holds.
    live.select("title");
    live.enter("");
    ASSERT_EQ(live.requests.size(), 3u);
    EXPECT_EQ(live.requests[2], "file:///main.tarno 7 40 title");
  });
}

TEST(PropertyIdEditor, ANewSelectionReplacesTypedTextOnlyWhenItsIdDiffers) {
  on_fresh_thread([] {
    IdEditor live;
    live.select("");
    live.enter("typed", false);
    // Another element without id: the typed text stays, the request is for it.
    live.select("", 90);
    live.enter("");
    EXPECT_EQ(live.requests, std::vector<std::string>{"file:///main.tarno 7 90 typed"});
    live.enter("again", false);
    live.select("other", 120);
    live.enter("");
    ASSERT_EQ(live.requests.size(), 2u);
    EXPECT_EQ(live.requests[1], "file:///main.tarno 7 120 other");
  });
}

TEST(PropertyIdEditor, ADocumentWithErrorsTakesNoNewId) {
  on_fresh_thread([] {
    IdEditor live;
    live.select("box");
    live.ui.api().set_diagnostic_summary(DiagnosticSummary::errors);
    live.advance();
    EXPECT_TRUE(live.shown());
    live.enter("x");
    EXPECT_TRUE(live.requests.empty());
    live.ui.api().set_diagnostic_summary(DiagnosticSummary::nothing);
    live.advance();
    live.enter("");
    EXPECT_EQ(live.requests, std::vector<std::string>{"file:///main.tarno 7 40 box"});
  });
}

}  // namespace
}  // namespace tarno_lsp::preview::ui
