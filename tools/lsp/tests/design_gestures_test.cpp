// Design mode as a hand uses it, end to end: the real executable over pipes as an
// editor runs it, its preview window on a private X server, elements found on the
// screen by their colours and dragged, dropped and right-clicked with real input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

#include <boost/json/serialize.hpp>

#include "helpers/testing/text_lines.h"
#include "lsp_client.h"
#include "preview_road.h"

namespace tarno_lsp {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using std::chrono::milliseconds;
using tarno_testing::event_limit;
using tarno_testing::with_lines_swapped;
using testing::Area;
using testing::bounds_of;
using testing::line_of;
using testing::LspClient;
using testing::Rgb;
using testing::Screen;

const fs::path project = TARNO_DESIGN_GESTURES_PROJECT;

// The design's colours, as main.tarno writes them.
constexpr Rgb free_colour{0xc8, 0x32, 0x32};
constexpr Rgb first_in_row{0x32, 0xa0, 0x32};
constexpr Rgb first_in_column{0xa0, 0x32, 0xa0};
constexpr Rgb inner_colour{0x50, 0x50, 0x78};
constexpr Rgb outer_colour{0xb4, 0xb4, 0xb4};
constexpr Rgb first_repeated{0x1e, 0x8c, 0x8c};
constexpr Rgb frame_colour = testing::picked_frame_color;

class DesignGestures : public testing::DesignRoadTest {
 public:
  DesignGestures() : DesignRoadTest(project, "main.tarno", "Gestures") {}

 protected:
  // The editor's session with the design in the preview; false when it did not come.
  bool open_the_design() {
    if (!show_the_session_design()) return false;
    read_around_the_design(server_->screenshot(window_));
    return true;
  }

  // The window made `width` by `height`, too small for the whole design, and the part of
  // the design it shows once it has laid out again; false when it did not.
  bool shrink_the_window(int width, int height) {
    XResizeWindow(server_->display(), window_, width, height);
    XSync(server_->display(), False);
    // Laid out again: the design is centred in the narrower canvas, the same twice in a row.
    std::optional<Area> shown, seen_before;
    const bool shrunk = testing::wait_for(
        [&] {
          seen_before = shown;
          const Screen now = server_->screenshot(window_);
          if (now.rgba.empty() || now.height != height) return false;
          shown = testing::design_area(now);
          return shown && shown->x < design_.x && shown->height < design_.height && shown == seen_before;
        },
        event_limit, milliseconds(50));
    if (!shrunk) return false;
    design_ = *shown;
    around_ = {0, 0, width, height - console_bar};
    return true;
  }

  // The design found again where it stands now (a panel opened beside it moves it).
  bool find_the_design_again() {
    const Screen whole = server_->screenshot(window_);
    const std::optional<Area> area = whole.rgba.empty() ? std::nullopt : testing::design_area(whole);
    if (!area) return false;
    design_ = *area;
    read_around_the_design(whole);
    return true;
  }

  // The part read: the design and `margin` around it, above the console's bar. The bar's
  // status line is text, whose antialiased greys can be any of the design's colours.
  void read_around_the_design(const Screen& whole) {
    const int left = std::max(0, design_.x - margin), top = std::max(0, design_.y - margin);
    around_ = {left, top, std::min(whole.width, design_.x + design_.width + margin) - left,
               std::min(whole.height - console_bar, design_.y + design_.height + margin) - top};
  }

  // `text` typed over what the panel's field at `box` holds, and Return: each key once
  // the field shows the one before it.
  void type_in_the_field(const Area& box, std::string_view text) const {
    const auto field = [&] { return server_->screenshot(window_, box.x, box.y, box.width, box.height); };
    const Screen before = field();
    server_->click(window_, box.centre_x(), box.centre_y());
    ASSERT_TRUE(testing::wait_for([&] { return field().rgba != before.rgba; }, event_limit))
        << "the field did not take the focus";
    const Screen focused = field();
    server_->key(XK_a, true);
    server_->type(text);
    ASSERT_TRUE(testing::wait_for_typed_field(field, focused, event_limit));
    server_->key(XK_Return);
  }

  // The window around the design, with room for a frame dragged off it.
  Screen around_the_design() const {
    return server_->screenshot(window_, around_.x, around_.y, around_.width, around_.height);
  }
  // Where the element of that colour is, in the window; none while it is not shown.
  std::optional<Area> element(Rgb colour) const { return in_window(bounds_of(around_the_design(), colour)); }
  std::optional<Area> frame() const { return element(frame_colour); }
  // The selected row of the selection popup opened by a right-click at (x, y): the popup
  // stands 10px right of and below the pointer, 250px wide, its rows below its filter
  // row, and the selected row is filled in the accent, found down a column right of its
  // text with a row's height (the focused filter field's thinner underline is not it).
  // None once the event limit passes.
  std::optional<Area> selected_popup_row(int x, int y) const {
    std::optional<Area> selected_row;
    const bool shown = testing::wait_for(
        [&] {
          const Screen now = server_->screenshot(window_);
          const int column = x + 10 + 200;
          if (now.rgba.empty() || column >= now.width) return false;
          int top = -1;
          for (int row = y + 10; row <= now.height && !selected_row; ++row) {
            const bool filled = row < now.height && testing::is_accent(testing::rgb_at(now, column, row));
            if (filled && top < 0) top = row;
            if (!filled && top >= 0 && row - top >= 20) selected_row = Area{x + 10, top, 250, row - top};
            if (!filled) top = -1;
          }
          return selected_row.has_value();
        },
        event_limit);
    return shown ? selected_row : std::nullopt;
  }
  std::optional<Area> in_window(std::optional<Area> area) const {
    if (area) {
      area->x += around_.x;
      area->y += around_.y;
    }
    return area;
  }

  // Design mode switched on and the element of that colour selected by a click,
  // which shows it in the editor at the line that starts with `written`; its frame
  // once it is drawn. The click is a quarter into the element, further from its centre
  // than a double click reaches: a press there that follows at once is one of its own.
  std::optional<Area> select(Rgb colour, std::string_view written) {
    std::optional<Area> shown_at;
    EXPECT_TRUE(testing::wait_for([&] { return (shown_at = element(colour)).has_value(); }, event_limit))
        << "the element is not on the screen";
    if (!shown_at) return std::nullopt;
    EXPECT_TRUE(switch_design_mode_on(window_)) << "design mode did not come on";
    server_->click(window_, shown_at->x + shown_at->width / 4, shown_at->y + shown_at->height / 4);
    std::optional<json::value> shown = receive_shown_document(*client_, event_limit);
    EXPECT_TRUE(shown) << "no show-document request";
    if (!shown) return std::nullopt;
    EXPECT_EQ(shown->at("params").at("selection").at("start").at("line").as_int64(), line_of(main_text, written));
    std::optional<Area> framed;
    EXPECT_TRUE(testing::wait_for([&] { return (framed = frame()).has_value(); }, event_limit)) << "no frame";
    return framed;
  }

  // The element of that colour drawn at `at` and framed: the build of the last edit is in
  // and its element selected. The handles of a resizable element stand out 4px around
  // it (the size label below it), an element without them is framed along its edges.
  bool framed_at(Rgb colour, const Area& at, bool with_handles = true) const {
    const int out = with_handles ? 4 : 0;
    return testing::wait_for(
        [&] {
          const std::optional<Area> shown = element(colour), around = frame();
          return shown == at && around && std::abs(around->x - (at.x - out)) <= 1 &&
                 std::abs(around->y - (at.y - out)) <= 1 && std::abs(around->right() - (at.right() + out)) <= 1 &&
                 (with_handles ? around->bottom() >= at.bottom() + out - 1 : std::abs(around->bottom() - at.bottom()) <= 1);
        },
        event_limit);
  }

  // The selected element's frame dragged from `from` to `to`; `before_release` is
  // asked before the button goes up.
  void drag(std::pair<int, int> from, std::pair<int, int> to, const std::function<void()>& before_release = {}) {
    int step = 0;
    server_->drag(window_, from, to, steps, [&] {
      if (++step > steps && before_release) before_release();
    });
  }

  // The element moved, as the editor sees it: the edit applied, the text it gives, and
  // the editor shown the line of the moved element that starts with `written` there.
  std::optional<std::string> moved_text(std::string_view written) {
    std::optional<std::string> edited = apply_next_edit(*client_, main_text, 2);
    EXPECT_TRUE(edited) << "no workspace edit of main.tarno";
    if (!edited) return std::nullopt;
    // The show-document requests of the hover are past: the next one comes after the
    // edited text's build.
    std::optional<json::value> shown = receive_shown_document(*client_, event_limit);
    EXPECT_TRUE(shown) << "the editor was not shown the moved element";
    if (shown) {
      EXPECT_EQ(shown->at("params").at("uri").as_string(), main_url);
      EXPECT_EQ(shown->at("params").at("selection").at("start").at("line").as_int64(), line_of(*edited, written));
    }
    return edited;
  }


  static constexpr int margin = 60;
  // The closed console's bar and the line under it, at the bottom of the window.
  static constexpr int console_bar = 29;
  static constexpr int steps = 12;
  // The part of the window that is read: the design and up to `margin` around it.
  Area around_;
};

// A 100x60 rectangle dragged by +60,+40: its x and y change by that much, its size
// does not.
TEST_F(DesignGestures, AFreeMoveChangesXAndYAndNothingElse) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  const std::optional<Area> framed = select(free_colour, "free := Rectangle");
  ASSERT_TRUE(framed);
  const auto [x, y] = element(free_colour)->centre();
  drag({x, y}, {x + 60, y + 40});
  const std::optional<std::string> edited = moved_text("free := Rectangle");
  ASSERT_TRUE(edited);
  std::string expected = main_text;
  expected.replace(expected.find("x: 20px; y: 20px;"), 17, "x: 80px; y: 60px;");
  EXPECT_EQ(*edited, expected);
}

// The editor gives its text a new version without changing it (an edit that changed
// nothing): the move made next names that version, which the editor checks it against.
TEST_F(DesignGestures, AMoveAfterAnUnchangedTextNamesTheEditorsNewVersion) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  ASSERT_TRUE(select(free_colour, "free := Rectangle"));
  change_main_text(*client_, main_text, 2);
  // The same text again changes nothing on the screen: the problems of version 2 come
  // twice, from the server's own check and from the preview once it has the version.
  int told = 0;
  while (told < 2) {
    std::optional<json::value> diagnostics = client_->receive_method("textDocument/publishDiagnostics", event_limit);
    ASSERT_TRUE(diagnostics) << "the preview did not tell that it has version 2";
    const json::object& params = diagnostics->at("params").as_object();
    if (params.at("uri") == json::value(main_url) && params.contains("version") && params.at("version") == json::value(2))
      ++told;
  }
  const auto [x, y] = element(free_colour)->centre();
  drag({x, y}, {x + 60, y + 40});
  std::optional<json::value> move = client_->receive_method("workspace/applyEdit", event_limit);
  ASSERT_TRUE(move) << "the drag sent no edit";
  const json::value& document = move->at("params").at("edit").at("documentChanges").at(0).at("textDocument");
  EXPECT_EQ(document.at("version"), json::value(2)) << json::serialize(document);
  client_->send(json::object{{"jsonrpc", "2.0"}, {"id", move->at("id")}, {"result", json::object{{"applied", true}}}});
}

// In a canvas too small for the design, which scrolls, a drag of the selected element
// still moves it: the canvas does not pan under the hand.
TEST_F(DesignGestures, AFreeMoveInACanvasThatScrollsMovesTheElement) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  ASSERT_TRUE(shrink_the_window(design_.width + 200, 420)) << "the window did not shrink";
  const std::optional<Area> framed = select(free_colour, "free := Rectangle");
  ASSERT_TRUE(framed);
  const Area design_before = design_;
  const auto [x, y] = element(free_colour)->centre();
  drag({x, y}, {x + 60, y + 40});
  const std::optional<std::string> edited = moved_text("free := Rectangle");
  ASSERT_TRUE(edited) << "the drag sent no move";
  std::string expected = main_text;
  expected.replace(expected.find("x: 20px; y: 20px;"), 17, "x: 80px; y: 60px;");
  EXPECT_EQ(*edited, expected);
  const std::optional<Area> design_after = testing::design_area(server_->screenshot(window_));
  ASSERT_TRUE(design_after);
  // A frame along the design's edge may cover its outermost pixels; a pan is the drag's 40px.
  EXPECT_NEAR(design_after->y, design_before.y, 2) << "the canvas panned";
}

// In a canvas that scrolls, a handle's drag resizes the element, and the frame does not
// keep the colour of a pressed handle.
TEST_F(DesignGestures, AResizeInACanvasThatScrollsResizesTheElement) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  ASSERT_TRUE(shrink_the_window(design_.width + 200, 420)) << "the window did not shrink";
  ASSERT_TRUE(select(free_colour, "free := Rectangle"));
  const Area shown = *element(free_colour);
  // The bottom right handle, on the element's corner (the frame's line covers the
  // element's outermost pixels).
  drag({shown.right(), shown.bottom()}, {shown.right() + 20, shown.bottom() + 10});
  const std::optional<std::string> edited = apply_next_edit(*client_, main_text, 2);
  ASSERT_TRUE(edited) << "the handle's drag sent no resize";
  std::string expected = main_text;
  expected.replace(expected.find("width: 100px; height: 60px;"), 27, "width: 120px; height: 70px;");
  EXPECT_EQ(*edited, expected);
  EXPECT_TRUE(framed_at(free_colour, {shown.x, shown.y, shown.width + 20, shown.height + 10}))
      << "the resized element is not framed as it is";
}

// Undo and redo from the keyboard one after another, with no click between: each build
// puts a new frame where the one that had the keyboard was, and the keys go on reaching
// the editing UI.
TEST_F(DesignGestures, UndoAndRedoKeysGoOnWorkingAfterEachBuild) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  const std::optional<Area> framed = select(free_colour, "free := Rectangle");
  ASSERT_TRUE(framed);
  const Area original = *element(free_colour);
  // A click on the frame gives it the keyboard, as Delete wants.
  server_->click(window_, original.centre_x(), original.centre_y());
  const auto [x, y] = original.centre();
  drag({x, y}, {x + 60, y + 40});
  const std::optional<std::string> moved = moved_text("free := Rectangle");
  ASSERT_TRUE(moved);
  const Area there{original.x + 60, original.y + 40, original.width, original.height};
  ASSERT_TRUE(framed_at(free_colour, there));
  struct Step {
    bool redo;
    const std::string* from;
    const std::string* to;
    const Area* at;
  };
  std::int64_t version = 3;
  for (const Step& step : {Step{false, &*moved, &main_text, &original}, Step{true, &main_text, &*moved, &there},
                           Step{false, &*moved, &main_text, &original}}) {
    SCOPED_TRACE(step.redo ? "redo" : "undo");
    server_->key(XK_z, true, step.redo);
    const std::optional<std::string> edited = apply_next_edit(*client_, *step.from, version++);
    ASSERT_TRUE(edited) << "the key sent no edit";
    EXPECT_EQ(*edited, *step.to);
    ASSERT_TRUE(framed_at(free_colour, *step.at)) << "the edit's build did not show";
  }
}

// An element written with an id stays selected through the move's build: its frame and
// handles are on it, not on its parent, and Delete deletes it.
TEST_F(DesignGestures, AMovedElementWithAnIdStaysSelectedAndDeleteDeletesIt) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  ASSERT_TRUE(select(free_colour, "free := Rectangle"));
  const Area original = *element(free_colour);
  const auto [x, y] = original.centre();
  drag({x, y}, {x + 60, y + 40});
  const std::optional<std::string> moved = moved_text("free := Rectangle");
  ASSERT_TRUE(moved);
  ASSERT_TRUE(framed_at(free_colour, {original.x + 60, original.y + 40, original.width, original.height}))
      << "the moved element is not the one selected";
  server_->key(XK_Delete);
  const std::optional<std::string> deleted = apply_next_edit(*client_, *moved, 3);
  ASSERT_TRUE(deleted) << "Delete sent no edit";
  EXPECT_EQ(deleted->find("free :="), std::string::npos) << *deleted;
  EXPECT_NE(deleted->find("outer := Rectangle"), std::string::npos) << *deleted;
}

// An element whose id is renamed in the property panel stays selected through the
// rename's build, and Delete deletes it.
TEST_F(DesignGestures, AnElementWhoseIdIsRenamedStaysSelected) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  ASSERT_TRUE(select(free_colour, "free := Rectangle"));
  // The id's field comes first.
  const std::vector<Area> boxes = open_panel(window_, testing::properties_toggle);
  ASSERT_FALSE(boxes.empty()) << "no properties panel";
  ASSERT_TRUE(find_the_design_again());
  const Area at = *element(free_colour);
  ASSERT_NO_FATAL_FAILURE(type_in_the_field(boxes[0], "freed"));
  const std::optional<std::string> renamed = apply_next_edit(*client_, main_text, 2);
  ASSERT_TRUE(renamed) << "the rename sent no edit";
  EXPECT_NE(renamed->find("freed := Rectangle"), std::string::npos) << *renamed;
  ASSERT_TRUE(framed_at(free_colour, at)) << "the renamed element is not the one selected";
  // The keyboard back to the frame, from the field, and Delete; the rename's build may
  // still be on its way (the frame stands where it stood), which refuses every edit
  // meanwhile, so the key is pressed again until an edit comes.
  std::optional<std::string> deleted;
  const auto end = std::chrono::steady_clock::now() + event_limit;
  while (!deleted && std::chrono::steady_clock::now() < end) {
    server_->click(window_, at.centre_x(), at.centre_y());
    server_->key(XK_Delete);
    deleted = apply_next_edit(*client_, *renamed, 3, milliseconds(1000));
  }
  ASSERT_TRUE(deleted) << "Delete sent no edit";
  EXPECT_EQ(deleted->find("freed :="), std::string::npos) << *deleted;
  EXPECT_NE(deleted->find("outer := Rectangle"), std::string::npos) << *deleted;
}

// An element written with an id, selected on the canvas, stays selected through the
// builds of edits made in the editor, the first one included: the editor asks for the
// highlights at the id, where the selection put its cursor, and the frame and its
// handles are on the element once each edit's design is drawn.
TEST_F(DesignGestures, ASelectedElementStaysFramedThroughTheEditorsEdits) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  ASSERT_TRUE(select(free_colour, "free := Rectangle"));
  const Area at = *element(free_colour);
  const int line = line_of(main_text, "free := Rectangle");
  client_->request(2, "textDocument/documentHighlight",
                   json::object{{"textDocument", json::object{{"uri", main_url}}},
                                {"position", json::object{{"line", line}, {"character", 4}}}});
  ASSERT_TRUE(client_->receive_response(2)) << "no highlights";
  // Edits after the element, whose builds show as a new colour of the element below it.
  std::string text = main_text;
  std::int64_t version = 2;
  for (const std::string tint : {"b5", "b6"}) {
    SCOPED_TRACE(tint);
    const std::size_t written = text.find("background: #b4b4");
    ASSERT_NE(written, std::string::npos);
    text.replace(written + 17, 2, tint);
    change_main_text(*client_, text, version++);
    const Rgb shown_tint{0xb4, 0xb4, static_cast<std::uint8_t>(std::stoi(tint, nullptr, 16))};
    ASSERT_TRUE(testing::wait_for([&] { return element(shown_tint).has_value(); }, event_limit))
        << "the edit's build did not show";
    EXPECT_TRUE(framed_at(free_colour, at)) << "the selected element lost its frame";
  }
}

// Once the selected element is deleted nothing is framed, the root least of all, and a
// click on another element selects it.
TEST_F(DesignGestures, AfterTheSelectedElementIsDeletedNothingIsFramedAndClicksSelect) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  ASSERT_TRUE(select(inner_colour, "inner := Rectangle"));
  // The frame takes the keyboard from a click on it, away from the first one.
  const Area inner = *element(inner_colour);
  server_->click(window_, inner.centre_x(), inner.centre_y());
  server_->key(XK_Delete);
  const std::optional<std::string> deleted = apply_next_edit(*client_, main_text, 2);
  ASSERT_TRUE(deleted) << "Delete sent no edit";
  ASSERT_TRUE(testing::wait_for([&] { return !element(inner_colour) && !frame(); }, event_limit))
      << "the element stays, or a frame is drawn";
  const Area outer = *element(outer_colour);
  server_->click(window_, outer.x + outer.width / 4, outer.y + outer.height / 4);
  std::optional<json::value> shown;
  ASSERT_TRUE(testing::wait_for(
      [&] {
        shown = receive_shown_document(*client_, milliseconds(100));
        return shown && shown->at("params").at("selection").at("start").at("line").as_int64() ==
                            line_of(*deleted, "outer := Rectangle");
      },
      event_limit))
      << "the click did not select the element";
}

// One click on an element gives its frame the keyboard: Delete deletes it at once, and
// with the frame gone the keys go on reaching the design, so that Ctrl+Z brings the
// element back and Ctrl+Shift+Z deletes it again, many times in a row.
TEST_F(DesignGestures, DeleteAfterOneClickAndUndoAndRedoAfterItKeepWorking) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  ASSERT_TRUE(select(free_colour, "free := Rectangle"));
  server_->key(XK_Delete);
  const std::optional<std::string> deleted = apply_next_edit(*client_, main_text, 2);
  ASSERT_TRUE(deleted) << "Delete after one click sent no edit";
  EXPECT_EQ(deleted->find("free :="), std::string::npos) << *deleted;
  std::int64_t version = 3;
  for (const bool redo : {false, true, false, true, false}) {
    SCOPED_TRACE(redo ? "redo" : "undo");
    // The last edit's build is on the screen before the next key.
    ASSERT_TRUE(testing::wait_for([&] { return element(free_colour).has_value() == redo; }, event_limit))
        << "the edit's build did not show";
    server_->key(XK_z, true, redo);
    const std::optional<std::string> edited = apply_next_edit(*client_, redo ? main_text : *deleted, version++);
    ASSERT_TRUE(edited) << "the key sent no edit";
    EXPECT_EQ(*edited, redo ? *deleted : main_text);
  }
}

// A move the editor refuses leaves the element where it is, framed there again once the
// preview stops waiting for the moved text: the frames do not stay where the drag left them.
TEST_F(DesignGestures, AMoveTheEditorRefusedPutsTheFrameBackOnTheElement) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  ASSERT_TRUE(select(free_colour, "free := Rectangle"));
  const Area original = *element(free_colour);
  const auto [x, y] = original.centre();
  drag({x, y}, {x + 60, y + 40});
  std::optional<json::value> refused = client_->receive_method("workspace/applyEdit", event_limit);
  ASSERT_TRUE(refused) << "the drag sent no edit";
  ASSERT_TRUE(testing::wait_for(
      [&] {
        const std::optional<Area> around = frame();
        return around && std::abs(around->x - (original.x + 60 - 4)) <= 1;
      },
      event_limit))
      << "the frame did not go with the drag";
  client_->send(json::object{{"jsonrpc", "2.0"},
                             {"id", refused->at("id")},
                             {"result", json::object{{"applied", false}, {"failureReason", "read-only"}}}});
  EXPECT_TRUE(framed_at(free_colour, original)) << "the frame stayed where the drag left it";
}

// A deletion the editor refuses leaves nothing to undo: once the preview stops waiting
// for its text, Delete deletes again, Ctrl+Z brings the element back once, the next
// Ctrl+Z has nothing left, and Ctrl+Shift+Z deletes again. A refused step left on the
// list would be undone next, inserting the element a second time, or would end the
// history as the text it recorded never comes.
TEST_F(DesignGestures, ADeletionTheEditorRefusedIsNotUndone) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  ASSERT_TRUE(select(free_colour, "free := Rectangle"));
  server_->key(XK_Delete);
  std::optional<json::value> refused = client_->receive_method("workspace/applyEdit", event_limit);
  ASSERT_TRUE(refused) << "Delete sent no edit";
  client_->send(json::object{{"jsonrpc", "2.0"},
                             {"id", refused->at("id")},
                             {"result", json::object{{"applied", false}, {"failureReason", "read-only"}}}});
  // The preview waits for the refused text a while, refusing edits meanwhile: the key is
  // pressed again until an edit comes.
  std::optional<std::string> deleted;
  const auto end = std::chrono::steady_clock::now() + event_limit;
  while (!deleted && std::chrono::steady_clock::now() < end) {
    server_->key(XK_Delete);
    deleted = apply_next_edit(*client_, main_text, 2, milliseconds(1000));
  }
  ASSERT_TRUE(deleted) << "Delete sent no edit once the wait was over";
  ASSERT_TRUE(testing::wait_for([&] { return !element(free_colour); }, event_limit)) << "the deletion did not show";
  server_->key(XK_z, true);
  const std::optional<std::string> undone = apply_next_edit(*client_, *deleted, 3);
  ASSERT_TRUE(undone) << "Ctrl+Z sent no edit";
  EXPECT_EQ(*undone, main_text);
  ASSERT_TRUE(testing::wait_for([&] { return element(free_colour).has_value(); }, event_limit))
      << "the undone deletion did not show";
  server_->key(XK_z, true);
  server_->key(XK_z, true, true);
  std::optional<json::value> next = client_->receive_method("workspace/applyEdit", event_limit);
  ASSERT_TRUE(next) << "Ctrl+Shift+Z sent no edit: the history was lost";
  EXPECT_EQ(next->at("params").at("label").as_string(), "Redo \"Delete element\"");
}

// A repeated element placed by a layout has no handles: its frame runs along its edges.
TEST_F(DesignGestures, ARepeatedElementInALayoutHasNoHandles) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  ASSERT_TRUE(select(first_repeated, "for tint in"));
  EXPECT_TRUE(framed_at(first_repeated, *element(first_repeated), false)) << "the frame has handles";
}

// A double-click on an element that is not selected selects it, then the one behind it.
TEST_F(DesignGestures, ADoubleClickSelectsTheElementBehind) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  std::optional<Area> inner;
  ASSERT_TRUE(testing::wait_for([&] { return (inner = element(inner_colour)).has_value(); }, event_limit));
  ASSERT_TRUE(switch_design_mode_on(window_)) << "design mode did not come on";
  server_->click(window_, inner->centre_x(), inner->centre_y());
  // The first click selected the inner element, as the editor is shown; the second
  // follows at once, onto its frame.
  const std::optional<json::value> first = receive_shown_document(*client_, event_limit);
  ASSERT_TRUE(first) << "the first click selected nothing";
  EXPECT_EQ(first->at("params").at("selection").at("start").at("line").as_int64(),
            line_of(main_text, "inner := Rectangle"));
  server_->click(window_, inner->centre_x(), inner->centre_y());
  const std::optional<json::value> second = receive_shown_document(*client_, event_limit);
  ASSERT_TRUE(second) << "the second click selected nothing";
  EXPECT_EQ(second->at("params").at("selection").at("start").at("line").as_int64(),
            line_of(main_text, "outer := Rectangle"));
}

// A free element dragged off the design, where nothing can take it: the frame follows
// the drag, then goes back to the element, and the editor is sent no edit.
TEST_F(DesignGestures, ARefusedDragPutsTheFrameBackOnTheElement) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  const std::optional<Area> framed = select(free_colour, "free := Rectangle");
  ASSERT_TRUE(framed);
  const auto [x, y] = element(free_colour)->centre();
  bool followed = false;
  // Left of the design, further than the element is wide: only the canvas is there.
  drag({x, y}, {design_.x - 30, y}, [&] {
    followed = testing::wait_for([&] { return frame() && frame() != framed; }, event_limit);
  });
  EXPECT_TRUE(followed) << "the frame did not follow the drag";
  EXPECT_TRUE(testing::wait_for([&] { return frame() == framed; }, event_limit))
      << "the frame stayed where the drag ended";
  EXPECT_FALSE(client_->receive_method("workspace/applyEdit", milliseconds(0)));
}

// A right-click where elements overlap opens the selection popup with a row for each
// element under the pointer, the selected one first and marked; the pointer over the next
// row selects that row's element, which the editor is shown.
TEST_F(DesignGestures, ARightClickWhereElementsOverlapListsThemInThePopup) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  ASSERT_TRUE(select(inner_colour, "inner := Rectangle"));
  const auto [x, y] = element(inner_colour)->centre();
  server_->click(window_, x, y, 3);
  const std::optional<Area> selected_row = selected_popup_row(x, y);
  ASSERT_TRUE(selected_row) << "the popup shows no rows";
  // The next row: outer, which holds inner.
  server_->move_pointer(window_, selected_row->centre_x(), selected_row->bottom() + selected_row->height / 2);
  const std::optional<json::value> shown = receive_shown_document(*client_, event_limit);
  ASSERT_TRUE(shown) << "the pointer over the second row selected nothing";
  EXPECT_EQ(shown->at("params").at("selection").at("start").at("line").as_int64(),
            line_of(main_text, "outer := Rectangle"));
}

// The outline opened from its header toggle and its rows in view: the panel stands at the
// window's right edge, 280px wide, its rows 38px high below its 28px title bar, one for
// the root and one for each element in the order main.tarno writes them.
class OutlineGestures : public DesignGestures {
 protected:
  static constexpr std::size_t outline_toggle = 4;
  static constexpr int row_height = 38;

  bool open_the_outline() {
    if (open_panel(window_, outline_toggle).empty()) return false;
    const Screen now = server_->screenshot(window_);
    // Below the header's 1px bottom line and the panel's title bar.
    rows_top_ = testing::shell_of(now).header_bottom + 1 + 28;
    rows_x_ = now.width - 140;
    return true;
  }
  std::pair<int, int> row_centre(int row) const { return {rows_x_, rows_top_ + row * row_height + row_height / 2}; }

  int rows_top_ = 0, rows_x_ = 0;
};

// A row dragged down onto the lower edge of the row below, in a quick stroke whose first
// move already leaves the row: the line under that row shows where it goes, and the
// element goes after its next sibling.
TEST_F(OutlineGestures, ARowDraggedDownInOneQuickStrokeMovesItsElement) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  ASSERT_TRUE(switch_design_mode_on(window_)) << "design mode did not come on";
  ASSERT_TRUE(open_the_outline()) << "the outline did not open";
  // Rows: the root, free, the row layout and its three, the column layout and its
  // three, of which the first is row 7.
  const auto [x, y] = row_centre(7);
  const int below_bottom = row_centre(8).second + row_height / 2 - 3;
  // The last pixel row of row 8, from its indentation on.
  const int line_y = row_centre(8).second + row_height / 2 - 1;
  const auto line_shown = [&] {
    const Screen now = server_->screenshot(window_, x, line_y, 1, 1);
    return !now.rgba.empty() && testing::is_ink(testing::rgb_at(now, 0, 0));
  };
  ASSERT_FALSE(line_shown()) << "a line is drawn there before the drag";
  bool shown = false;
  int step = 0;
  server_->drag(window_, {x, y}, {x, below_bottom}, 2, [&] {
    if (++step == 3) shown = testing::wait_for(line_shown, event_limit);
  });
  EXPECT_TRUE(shown) << "no line showed where the row would go";
  const std::optional<std::string> edited = apply_next_edit(*client_, main_text, 2);
  ASSERT_TRUE(edited) << "the drag sent no edit";
  EXPECT_EQ(*edited, with_lines_swapped(main_text, "Rectangle { background: #a032a0"));
}

// The component library opened from its header toggle: the left panel, its entries under
// their category headings, whose text is lighter than an entry's.
class LibraryGestures : public DesignGestures {
 protected:
  static constexpr std::size_t library_toggle = 2;

  // The library's entry `index` of its first category, once the panel has pushed the
  // design aside; none when it did not open.
  std::optional<std::pair<int, int>> open_the_library_at(std::size_t index) {
    const int design_x = design_.x;
    if (!click_header(window_, library_toggle)) return std::nullopt;
    std::optional<std::pair<int, int>> entry;
    // The canvas takes its new width over a few frames: the design counts as moved once
    // it is found at the same new place twice in a row.
    std::optional<Area> moved, seen_before;
    testing::wait_for(
        [&] {
          const Screen now = server_->screenshot(window_);
          seen_before = std::exchange(moved, now.rgba.empty() ? std::nullopt : testing::design_area(now));
          if (!moved || moved->x == design_x || moved != seen_before) return false;
          // Entries are indented 18px, inside the panel's 240px.
          const int top = testing::shell_of(now).header_bottom + 28;
          const auto lines = testing::text_lines(now, {18, top, 200, now.height - 30 - top});
          if (lines.size() <= index) return false;
          entry = std::pair{lines[index].second.front() + 10, lines[index].first.centre_y()};
          return true;
        },
        event_limit, milliseconds(50));
    if (entry && !find_the_design_again()) return std::nullopt;
    return entry;
  }
};

// Where the keyboard is when the library's search field had it and the design is clicked
// where nothing is selected: the moved element still framed, or nothing framed after a
// Delete.
struct KeyboardBack {
  const char* name;
  bool deleted;
};

void PrintTo(const KeyboardBack& c, std::ostream* out) { *out << c.name; }

class KeyboardBackToTheDesign : public LibraryGestures, public ::testing::WithParamInterface<KeyboardBack> {};

// Keys typed into the library's search field are the field's, Ctrl+Z among them; a click
// on the design, even one on its empty root that changes no selection, hands the keyboard
// back to the design, and Ctrl+Z then undoes the design's last edit.
TEST_P(KeyboardBackToTheDesign, AClickOnTheDesignAfterTheSearchFieldGivesItCtrlZ) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  ASSERT_TRUE(select(free_colour, "free := Rectangle"));
  std::optional<std::string> edited;
  const Area original = *element(free_colour);
  if (GetParam().deleted) {
    server_->key(XK_Delete);
    edited = apply_next_edit(*client_, main_text, 2);
    ASSERT_TRUE(edited) << "Delete sent no edit";
    ASSERT_TRUE(testing::wait_for([&] { return !element(free_colour) && !frame(); }, event_limit))
        << "the element stays, or a frame is drawn";
  } else {
    const auto [x, y] = original.centre();
    drag({x, y}, {x + 60, y + 40});
    edited = moved_text("free := Rectangle");
    ASSERT_TRUE(edited);
    ASSERT_TRUE(framed_at(free_colour, {original.x + 60, original.y + 40, original.width, original.height}));
  }
  ASSERT_TRUE(open_the_library_at(0)) << "the library did not open";
  // The search field fills the panel's title bar between its title and close button.
  const int header_bottom = testing::shell_of(server_->screenshot(window_)).header_bottom;
  server_->click(window_, 150, header_bottom + 14);
  server_->type("rect");
  server_->key(XK_z, true);
  // Right of the free rectangle, wherever it is: nothing but the root.
  server_->click(window_, design_.x + 250, design_.y + 60);
  server_->key(XK_z, true);
  const std::optional<std::string> undone = apply_next_edit(*client_, *edited, 3);
  ASSERT_TRUE(undone) << "Ctrl+Z after the click on the design sent no edit";
  EXPECT_EQ(*undone, main_text);
}

INSTANTIATE_TEST_SUITE_P(Selections, KeyboardBackToTheDesign,
                         ::testing::Values(KeyboardBack{"Framed", false}, KeyboardBack{"NothingFramed", true}),
                         [](const ::testing::TestParamInfo<KeyboardBack>& info) { return std::string(info.param.name); });

struct Stroke {
  const char* name;
  // Where it ends, from the design's top left corner: right of the free rectangle, up
  // from the entry; left of the repeated row, down from it. Nothing but the root is at
  // either.
  int x, y;
};

void PrintTo(const Stroke& stroke, std::ostream* out) { *out << stroke.name; }

class LibraryStrokes : public LibraryGestures, public ::testing::WithParamInterface<Stroke> {};

// A Rectangle dragged out of the library onto an empty spot of the design in one diagonal
// stroke of three moves, each of which leaves the 32px entry: it is added to the root, and
// the editor is shown it once its text is built.
TEST_P(LibraryStrokes, ADiagonalStrokeOutOfTheLibraryDropsTheComponent) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  ASSERT_TRUE(switch_design_mode_on(window_)) << "design mode did not come on";
  // ContextMenuArea, DragArea, DropArea, Image, Path, Rectangle.
  const std::optional<std::pair<int, int>> rectangle = open_the_library_at(5);
  ASSERT_TRUE(rectangle) << "the library did not open";
  server_->drag(window_, *rectangle, {design_.x + GetParam().x, design_.y + GetParam().y}, 3);
  const std::optional<std::string> edited = apply_next_edit(*client_, main_text, 2);
  ASSERT_TRUE(edited) << "the stroke dropped nothing";
  std::string expected = main_text;
  expected.insert(expected.rfind("}\n"), "    Rectangle { }\n");
  EXPECT_EQ(*edited, expected);
  std::optional<json::value> shown = receive_shown_document(*client_, event_limit);
  ASSERT_TRUE(shown) << "the editor was not shown the dropped element";
  EXPECT_EQ(shown->at("params").at("uri").as_string(), main_url);
  const json::value& start = shown->at("params").at("selection").at("start");
  EXPECT_EQ(start.at("line").as_int64(), line_of(expected, "Rectangle { }"));
  EXPECT_EQ(start.at("character").as_int64(), 4);
}

INSTANTIATE_TEST_SUITE_P(Diagonals, LibraryStrokes,
                         ::testing::Values(Stroke{"Up", 250, 60}, Stroke{"Down", 150, 500}),
                         [](const ::testing::TestParamInfo<Stroke>& info) { return std::string(info.param.name); });

// A key pressed on the element just dropped, and whether Control goes with it.
struct KeyOnTheDrop {
  const char* name;
  KeySym key;
  bool control;
};

void PrintTo(const KeyOnTheDrop& c, std::ostream* out) { *out << c.name; }

class KeysAfterALibraryDrop : public LibraryGestures, public ::testing::WithParamInterface<KeyOnTheDrop> {};

// The library's search field has the keyboard when a Rectangle is dragged out of the
// library onto the design: the dropped element, selected and framed, has it then, so
// that Delete deletes it and Ctrl+Z undoes the drop, either taking the element away.
TEST_P(KeysAfterALibraryDrop, TheDroppedElementTakesTheKeys) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  ASSERT_TRUE(switch_design_mode_on(window_)) << "design mode did not come on";
  // ContextMenuArea, DragArea, DropArea, Image, Path, Rectangle.
  const std::optional<std::pair<int, int>> rectangle = open_the_library_at(5);
  ASSERT_TRUE(rectangle) << "the library did not open";
  // The search field fills the panel's title bar between its title and close button.
  const int header_bottom = testing::shell_of(server_->screenshot(window_)).header_bottom;
  server_->click(window_, 150, header_bottom + 14);
  ASSERT_FALSE(frame()) << "an element is framed before the drop";
  // Right of the free rectangle: nothing but the root.
  server_->drag(window_, *rectangle, {design_.x + 250, design_.y + 60}, 3);
  const std::optional<std::string> dropped = apply_next_edit(*client_, main_text, 2);
  ASSERT_TRUE(dropped) << "the drop sent no edit";
  ASSERT_NE(dropped->find("Rectangle { }"), std::string::npos) << *dropped;
  // The dropped Rectangle fills the root; its frame is drawn once its build is in.
  ASSERT_TRUE(testing::wait_for([&] { return frame().has_value(); }, event_limit)) << "the dropped element is not framed";
  server_->key(GetParam().key, GetParam().control);
  const std::optional<std::string> edited = apply_next_edit(*client_, *dropped, 3);
  ASSERT_TRUE(edited) << GetParam().name << " on the dropped element sent no edit";
  EXPECT_EQ(edited->find("Rectangle { }"), std::string::npos) << *edited;
}

INSTANTIATE_TEST_SUITE_P(Keys, KeysAfterALibraryDrop,
                         ::testing::Values(KeyOnTheDrop{"Delete", XK_Delete, false}, KeyOnTheDrop{"CtrlZ", XK_z, true}),
                         [](const ::testing::TestParamInfo<KeyOnTheDrop>& info) { return std::string(info.param.name); });

// The library's search field has the keyboard when the selection popup is opened on the
// design and an element chosen in it: the chosen element, framed, has the keyboard then,
// and Delete deletes it.
TEST_F(LibraryGestures, AnElementChosenInTheSelectionPopupTakesDelete) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  ASSERT_TRUE(select(inner_colour, "inner := Rectangle"));
  ASSERT_TRUE(open_the_library_at(0)) << "the library did not open";
  const int header_bottom = testing::shell_of(server_->screenshot(window_)).header_bottom;
  server_->click(window_, 150, header_bottom + 14);
  // Outer, 160px square, holds inner 40px in from its top left corner.
  const Area inner = *element(inner_colour);
  const Area outer{inner.x - 40, inner.y - 40, 160, 160};
  const auto [x, y] = inner.centre();
  server_->click(window_, x, y, 3);
  const std::optional<Area> selected_row = selected_popup_row(x, y);
  ASSERT_TRUE(selected_row) << "the popup shows no rows";
  // The next row: outer, which holds inner.
  server_->click(window_, selected_row->centre_x(), selected_row->bottom() + selected_row->height / 2);
  // Its handles stand out 4px around it.
  ASSERT_TRUE(testing::wait_for(
      [&] {
        const std::optional<Area> around = frame();
        return around && std::abs(around->x - (outer.x - 4)) <= 1 && std::abs(around->y - (outer.y - 4)) <= 1 &&
               std::abs(around->right() - (outer.right() + 4)) <= 1;
      },
      event_limit))
      << "the element chosen is not framed";
  // The pointer over the row and its click each show the editor the element, which
  // answers before the preview sends it anything more.
  for (const char* shown_by : {"the pointer over the row", "the click on it"}) {
    SCOPED_TRACE(shown_by);
    const std::optional<json::value> shown = receive_shown_document(*client_, event_limit);
    ASSERT_TRUE(shown) << "the editor was not shown the element chosen";
    EXPECT_EQ(shown->at("params").at("selection").at("start").at("line").as_int64(),
              line_of(main_text, "outer := Rectangle"));
  }
  server_->key(XK_Delete);
  const std::optional<std::string> deleted = apply_next_edit(*client_, main_text, 2);
  ASSERT_TRUE(deleted) << "Delete after the popup's choice sent no edit";
  EXPECT_EQ(deleted->find("outer :="), std::string::npos) << *deleted;
}

// A design that shows an instance of a component of its own, written in another file.
constexpr const char* kCardsFile = R"tarno(export component Card inherits Rectangle {
    width: 160px;
    height: 120px;
    background: #3070c0;
}
)tarno";
constexpr const char* kCardDesign = R"tarno(import { Card } from "cards.tarno";

export component Main inherits Window {
    preferred-width: 420px;
    preferred-height: 400px;
    background: #f7f7f9;

    Card {
        x: 20px;
        y: 20px;
    }
}
)tarno";
constexpr Rgb card_colour{0x30, 0x70, 0xc0};

class CardGestures : public LibraryGestures {
 public:
  void SetUp() override {
    LibraryGestures::SetUp();
    if (IsSkipped()) return;
    written_ = fs::temp_directory_path() / ("tarno-cards-" + std::to_string(::getpid()));
    fs::remove_all(written_);
    fs::create_directories(written_);
    std::ofstream(written_ / "tarno-project.json") << R"({ "edition": "1.19", "main": "main.tarno" })";
    write_files();
    use_project(written_, "main.tarno", "Main");
  }
  void TearDown() override {
    LibraryGestures::TearDown();
    if (!written_.empty()) fs::remove_all(written_);
  }

 protected:
  virtual void write_files() {
    std::ofstream(written_ / "cards.tarno") << kCardsFile;
    std::ofstream(written_ / "main.tarno") << kCardDesign;
  }

  fs::path written_;
};

// A Rectangle dropped from the library onto the instance of a component becomes the
// instance's last child, on a line of its own; dragged from there onto the design's empty
// part it moves to the root, the instance keeping a placeholder in its place.
TEST_F(CardGestures, ARectangleDroppedOnAnInstanceIsItsChildAndMovesOutWhole) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  ASSERT_TRUE(switch_design_mode_on(window_)) << "design mode did not come on";
  const std::optional<std::pair<int, int>> rectangle = open_the_library_at(5);
  ASSERT_TRUE(rectangle) << "the library did not open";
  const std::optional<Area> card = element(card_colour);
  ASSERT_TRUE(card) << "the card is not on the screen";
  server_->drag(window_, *rectangle, card->centre(), 3);
  const std::optional<std::string> dropped = apply_next_edit(*client_, main_text, 2);
  ASSERT_TRUE(dropped) << "the drop sent no edit";
  std::string expected = main_text;
  expected.insert(expected.find("    }\n}"), "        Rectangle { }\n");
  EXPECT_EQ(*dropped, expected);
  // The new element is selected once its build is in: its frame lies along the card's
  // edges, which it fills, its corner handles 4px beyond them.
  ASSERT_TRUE(testing::wait_for(
      [&] {
        const std::optional<Area> around = frame();
        return around && std::abs(around->x - (card->x - 4)) <= 1 && std::abs(around->y - (card->y - 4)) <= 1 &&
               std::abs(around->right() - (card->right() + 4)) <= 1;
      },
      event_limit))
      << "the dropped element is not framed on the card";
  // Below the card, nothing but the root.
  const auto [x, y] = card->centre();
  drag({x, y}, {x, card->bottom() + 120});
  const std::optional<std::string> moved = apply_next_edit(*client_, *dropped, 3);
  ASSERT_TRUE(moved) << "the drag sent no move";
  // The instance keeps the placeholder of a child it no longer has, on the child's line.
  expected = main_text;
  expected.insert(expected.find("    }\n}"),
                  "        Rectangle { min-width: 16px; min-height: 16px; /* @lsp:ignore-node */ }\n");
  expected.insert(expected.rfind("}\n"), "    Rectangle { }\n");
  EXPECT_EQ(*moved, expected);
}

// The same design with the component written in the design's own file, above it.
constexpr const char* kLocalCardDesign = R"tarno(component Card inherits Rectangle {
    width: 160px;
    height: 120px;
    background: #3070c0;
}

export component Main inherits Window {
    preferred-width: 420px;
    preferred-height: 400px;
    background: #f7f7f9;

    Card {
        x: 20px;
        y: 20px;
    }
}
)tarno";

class LocalCardGestures : public CardGestures {
 protected:
  void write_files() override { std::ofstream(written_ / "main.tarno") << kLocalCardDesign; }
};

// Dropped on an instance of a component the design's file writes, a Rectangle still
// becomes the instance's child, not a child in the component's text, which every
// instance would show.
TEST_F(LocalCardGestures, ARectangleDroppedOnAnInstanceIsItsChildNotTheComponents) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  ASSERT_TRUE(switch_design_mode_on(window_)) << "design mode did not come on";
  const std::optional<std::pair<int, int>> rectangle = open_the_library_at(5);
  ASSERT_TRUE(rectangle) << "the library did not open";
  const std::optional<Area> card = element(card_colour);
  ASSERT_TRUE(card) << "the card is not on the screen";
  server_->drag(window_, *rectangle, card->centre(), 3);
  const std::optional<std::string> dropped = apply_next_edit(*client_, main_text, 2);
  ASSERT_TRUE(dropped) << "the drop sent no edit";
  std::string expected = main_text;
  expected.insert(expected.find("    }\n}"), "        Rectangle { }\n");
  EXPECT_EQ(*dropped, expected);
  ASSERT_TRUE(testing::wait_for(
      [&] {
        const std::optional<Area> around = frame();
        return around && std::abs(around->x - (card->x - 4)) <= 1 && std::abs(around->y - (card->y - 4)) <= 1 &&
               std::abs(around->right() - (card->right() + 4)) <= 1;
      },
      event_limit))
      << "the dropped element is not framed on the card";
}

// A column whose middle children are the rows of one `for`.
constexpr const char* kRowsDesign = R"tarno(export component Rows inherits Window {
    preferred-width: 420px;
    preferred-height: 560px;
    background: #f7f7f9;

    VerticalLayout {
        x: 20px; y: 20px; width: 200px; height: 380px;
        spacing: 10px;
        Rectangle { background: #c83232; }
        for tint in [#1e8c8c, #8c1e8c, #8c8c1e]: Rectangle { background: tint; }
        Rectangle { background: #3232c8; }
    }
}
)tarno";

class RepeatedRows : public LibraryGestures {
 public:
  void SetUp() override {
    LibraryGestures::SetUp();
    if (IsSkipped()) return;
    written_ = fs::temp_directory_path() / ("tarno-rows-" + std::to_string(::getpid()));
    fs::remove_all(written_);
    fs::create_directories(written_);
    std::ofstream(written_ / "tarno-project.json") << R"({ "edition": "1.19", "main": "main.tarno" })";
    std::ofstream(written_ / "main.tarno") << kRowsDesign;
    use_project(written_, "main.tarno", "Rows");
  }
  void TearDown() override {
    LibraryGestures::TearDown();
    if (!written_.empty()) fs::remove_all(written_);
  }

 protected:
  // The rows of the drop mark, bright green, down the column `x` of the window.
  std::vector<int> mark_rows(int x) const {
    const Screen column = server_->screenshot(window_, x, around_.y, 1, around_.height);
    std::vector<int> rows;
    for (int y = 0; y < column.height; ++y) {
      const Rgb c = testing::rgb_at(column, 0, y);
      if (c[1] > 200 && c[0] < 160 && c[2] < 160) rows.push_back(around_.y + y);
    }
    return rows;
  }

  fs::path written_;
};

// A Rectangle dragged from the library to the gap between the second and the third row of
// the `for`: the text has no place between them, so the mark shows the one after the last
// row, and that is where the drop puts it, after the `for` and before the next child.
TEST_F(RepeatedRows, ADropBetweenTwoRowsOfAForGoesAfterThemWhereTheMarkShows) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  ASSERT_TRUE(switch_design_mode_on(window_)) << "design mode did not come on";
  const std::optional<std::pair<int, int>> rectangle = open_the_library_at(5);
  ASSERT_TRUE(rectangle) << "the library did not open";
  const std::optional<Area> second = element({0x8c, 0x1e, 0x8c}), third = element({0x8c, 0x8c, 0x1e}),
                            next = element({0x32, 0x32, 0xc8});
  ASSERT_TRUE(second && third && next) << "the rows are not on the screen";
  const int x = third->centre_x(), gap = (second->bottom() + third->y) / 2;
  std::vector<int> mark;
  int step = 0;
  server_->drag(window_, *rectangle, {x, gap}, 3, [&] {
    if (++step == 4) testing::wait_for([&] { return !(mark = mark_rows(x)).empty(); }, event_limit);
  });
  ASSERT_FALSE(mark.empty()) << "no drop mark showed";
  EXPECT_GE(mark.front(), third->bottom()) << "the mark is not after the last row";
  EXPECT_LE(mark.back(), next->y) << "the mark is not before the next child";
  const std::optional<std::string> edited = apply_next_edit(*client_, main_text, 2);
  ASSERT_TRUE(edited) << "the drop sent no edit";
  std::string expected = main_text;
  expected.insert(expected.find("        Rectangle { background: #3232c8"), "        Rectangle { }\n");
  EXPECT_EQ(*edited, expected);
}

// The drop mark is the canvas's answer to a drag over the design: dragged on into the
// library, the component takes the mark along.
TEST_F(RepeatedRows, TheDropMarkGoesWhenTheDragLeavesTheDesign) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  ASSERT_TRUE(switch_design_mode_on(window_)) << "design mode did not come on";
  const std::optional<std::pair<int, int>> rectangle = open_the_library_at(5);
  ASSERT_TRUE(rectangle) << "the library did not open";
  const std::optional<Area> first = element({0xc8, 0x32, 0x32}), second = element({0x1e, 0x8c, 0x8c});
  ASSERT_TRUE(first && second) << "the rows are not on the screen";
  const int x = first->centre_x(), gap = (first->bottom() + second->y) / 2;
  const auto marked = [&] { return !mark_rows(x).empty(); };
  server_->move_pointer(window_, rectangle->first, rectangle->second);
  server_->press();
  for (int step = 1; step <= 3; ++step)
    server_->move_pointer(window_, rectangle->first + (x - rectangle->first) * step / 3,
                          rectangle->second + (gap - rectangle->second) * step / 3);
  const bool shown = testing::wait_for(marked, event_limit);
  server_->move_pointer(window_, (rectangle->first + x) / 2, rectangle->second);
  server_->move_pointer(window_, rectangle->first, rectangle->second);
  const bool gone = testing::wait_for([&] { return !marked(); }, event_limit);
  server_->release();
  EXPECT_TRUE(shown) << "no drop mark showed over the design";
  EXPECT_TRUE(gone) << "the drop mark stayed when the drag went into the library";
}

// The first element dragged into the first of the repeated rows, then Ctrl+Z: the element
// is back above the rows, framed there, and the properties panel shows it as it did
// before the move, each time the move is done again and undone.
TEST_F(RepeatedRows, AMoveIntoARepeatedRowUndoneSelectsTheElementWhereItIsBack) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  ASSERT_TRUE(select(free_colour, "Rectangle { background: #c83232"));
  const std::vector<Area> panel = open_panel(window_, testing::properties_toggle);
  ASSERT_FALSE(panel.empty()) << "no properties panel";
  ASSERT_TRUE(find_the_design_again());
  const std::optional<Area> original = element(free_colour), row = element(first_repeated);
  ASSERT_TRUE(original && row) << "the rows are not on the screen";
  drag(original->centre(), row->centre());
  const std::optional<std::string> moved = moved_text("Rectangle { background: #c83232");
  ASSERT_TRUE(moved);
  // The last child of the row's element, which its line no longer closes.
  std::string expected = main_text;
  expected.erase(expected.find("        Rectangle { background: #c83232; }\n"), 43);
  expected.replace(expected.find("tint; }\n"), 8, "tint;\n            Rectangle { background: #c83232; }\n        }\n");
  ASSERT_EQ(*moved, expected);
  // The element framed along its edges where it is back (the frame's line covers its
  // outermost pixels), and the panel's boxes those it had, once they stay so.
  const auto selected_where_it_was = [&] {
    std::vector<Area> boxes;
    return testing::wait_for(
        [&] {
          const std::vector<Area> before = std::exchange(boxes, testing::panel_boxes(server_->screenshot(window_)));
          const std::optional<Area> shown = element(free_colour), around = frame();
          return shown && around && std::abs(around->x - original->x) <= 1 && std::abs(around->y - original->y) <= 1 &&
                 std::abs(around->right() - original->right()) <= 1 &&
                 std::abs(around->bottom() - original->bottom()) <= 1 && boxes == panel && before == panel;
        },
        event_limit, milliseconds(50));
  };
  std::int64_t version = 3;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    server_->key(XK_z, true);
    const std::optional<std::string> undone = apply_next_edit(*client_, *moved, version++);
    ASSERT_TRUE(undone) << "Ctrl+Z sent no edit";
    ASSERT_EQ(*undone, main_text);
    EXPECT_TRUE(selected_where_it_was()) << "the element is not selected where it is back";
    server_->key(XK_z, true, true);
    const std::optional<std::string> redone = apply_next_edit(*client_, main_text, version++);
    ASSERT_TRUE(redone) << "Ctrl+Shift+Z sent no edit";
    ASSERT_EQ(*redone, *moved);
    // Built: the element covers the rows, and is framed there. Until then the next key
    // would find the redo's edit still on its way, which refuses it.
    ASSERT_TRUE(testing::wait_for([&] { return !element(first_repeated) && frame(); }, event_limit))
        << "the redo's build did not show";
  }
}

// The column of repeated rows with the outline open: its rows are the root, the layout,
// the first element, the `for` and the last element.
class RepeatedRowsOutline : public OutlineGestures {
 public:
  void SetUp() override {
    OutlineGestures::SetUp();
    if (IsSkipped()) return;
    written_ = fs::temp_directory_path() / ("tarno-rows-outline-" + std::to_string(::getpid()));
    fs::remove_all(written_);
    fs::create_directories(written_);
    std::ofstream(written_ / "tarno-project.json") << R"({ "edition": "1.19", "main": "main.tarno" })";
    std::ofstream(written_ / "main.tarno") << kRowsDesign;
    use_project(written_, "main.tarno", "Rows");
  }
  void TearDown() override {
    OutlineGestures::TearDown();
    if (!written_.empty()) fs::remove_all(written_);
  }

 protected:
  fs::path written_;
};

// The first element moved by its row to after the `for`: it stays selected where it went,
// framed on the canvas. The release that ends the drop on the `for`'s row selects nothing
// of the text before the edit, whose lines the move has shifted.
TEST_F(RepeatedRowsOutline, AnElementMovedByItsRowIsFramedWhereItWent) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  ASSERT_TRUE(switch_design_mode_on(window_)) << "design mode did not come on";
  ASSERT_TRUE(open_the_outline()) << "the outline did not open";
  ASSERT_TRUE(find_the_design_again());
  const auto [x, y] = row_centre(2);
  // Onto the lower edge of the `for`'s row, in steps a hand makes.
  server_->drag(window_, {x, y}, {x, row_centre(3).second + row_height / 2 - 3}, 6);
  const std::optional<std::string> edited = apply_next_edit(*client_, main_text, 2);
  ASSERT_TRUE(edited) << "the drag sent no edit";
  EXPECT_EQ(*edited, with_lines_swapped(main_text, "Rectangle { background: #c83232"));
  // Framed after the third row, where it is drawn now, the frame covering its outer pixels.
  EXPECT_TRUE(testing::wait_for(
      [&] {
        const std::optional<Area> around = frame(), moved = element({0xc8, 0x32, 0x32}),
                                  third = element({0x8c, 0x8c, 0x1e});
        return around && moved && third && moved->y > third->bottom() && around->y < moved->y &&
               around->bottom() > moved->bottom() && around->x < moved->x && around->right() > moved->right();
      },
      event_limit))
      << "the moved element is not framed where it went";
}

// The to-do example, its components in the library.
class TodoLibrary : public LibraryGestures {
 public:
  void SetUp() override {
    LibraryGestures::SetUp();
    if (IsSkipped()) return;
    use_project(fs::path(TARNO_EXAMPLES_DIR) / "todo", "main.tarno", "MainWindow");
  }

 protected:
  // The library opened and `text` typed into its search field, which fills the panel's
  // title bar between its title and close button; false when it did not open.
  bool search_the_library(std::string_view text) {
    if (!open_the_library_at(0)) return false;
    header_bottom_ = testing::shell_of(server_->screenshot(window_)).header_bottom;
    server_->click(window_, 150, header_bottom_ + 14);
    server_->type(text);
    return true;
  }
  // The library's entries as the panel shows them, once the same count shows twice in a
  // row (the typed text's last filter is in) and that count is `count`; none otherwise.
  std::optional<std::vector<Area>> entries(std::size_t count) const {
    std::vector<Area> seen;
    std::size_t before = 100;
    const bool settled = testing::wait_for(
        [&] {
          const Screen now = server_->screenshot(window_);
          if (now.rgba.empty()) return false;
          const int top = header_bottom_ + 28;
          before = std::exchange(seen, {}).size();
          for (const auto& line : testing::text_lines(now, {18, top, 200, now.height - 30 - top}))
            seen.push_back(line.first);
          return seen.size() == count && before == count;
        },
        event_limit, milliseconds(50));
    if (!settled) {
      ADD_FAILURE() << seen.size() << " entries are listed, not " << count;
      return std::nullopt;
    }
    return seen;
  }

  // "Show Preview" chosen from the context menu of the only entry listed, and the main
  // window's design, 420px by 560px, given way to a component too low to be taken for a
  // design (the window keeps its size); false when it did not.
  bool show_preview_of_the_entry() {
    const std::optional<std::vector<Area>> listed = entries(1);
    if (!listed) return false;
    const Area entry = listed->front();
    const Screen closed = server_->screenshot(window_);
    if (closed.rgba.empty()) return false;
    server_->move_pointer(window_, 40, entry.centre_y());
    server_->click(window_, 40, entry.centre_y(), 3);
    // The menu opens at the pointer, over the panel: its entries "Show Preview" and
    // "Rename" are the only text right of the entry's name.
    std::optional<Area> show;
    if (!testing::wait_for(
            [&] {
              const Screen now = server_->screenshot(window_);
              if (now.rgba.empty() || entry.y + 100 > now.height) return false;
              const auto lines = testing::text_lines(now, {90, entry.y, 145, 100});
              if (lines.size() != 2) return false;
              show = lines.front().first;
              return true;
            },
            event_limit)) {
      ADD_FAILURE() << "the entry's menu did not open";
      return false;
    }
    server_->move_pointer(window_, show->centre_x(), show->centre_y());
    server_->click(window_, show->centre_x(), show->centre_y());
    if (!testing::wait_for(
            [&] {
              const Screen now = server_->screenshot(window_);
              return !now.rgba.empty() && !testing::design_area(now);
            },
            event_limit, milliseconds(50))) {
      ADD_FAILURE() << "the entry's component is not shown";
      return false;
    }
    return true;
  }

  int header_bottom_ = 0;
};

// "Show Preview" from the context menu of a component's entry shows that component: the
// 44px high task row in place of the main window.
TEST_F(TodoLibrary, ShowPreviewOnAnEntryShowsItsComponent) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  ASSERT_TRUE(search_the_library("TaskRow")) << "the library did not open";
  ASSERT_TRUE(show_preview_of_the_entry());
}

// With the task row shown, the main window, whose file imports the row's, is not dropped
// into it (its import would make the two files import each other); a Rectangle dropped
// after it is.
TEST_F(TodoLibrary, AComponentWhoseFileImportsTheShownOneIsNotDropped) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  ASSERT_TRUE(switch_design_mode_on(window_)) << "design mode did not come on";
  ASSERT_TRUE(search_the_library("TaskRow")) << "the library did not open";
  ASSERT_TRUE(show_preview_of_the_entry());
  // The check mark, drawn in the accent, right of the library.
  std::optional<Area> mark;
  ASSERT_TRUE(testing::wait_for(
      [&] {
        const Screen now = server_->screenshot(window_);
        if (now.rgba.empty() || now.width <= 240) return false;
        mark = bounds_of(server_->screenshot(window_, 240, 0, now.width - 240, now.height), Rgb{0x3d, 0x7e, 0xff});
        if (mark) mark->x += 240;
        return mark && mark->width >= 16;
      },
      event_limit))
      << "the check mark is not on the screen";
  for (std::string_view dragged : {"MainWindow", "Rectangle"}) {
    SCOPED_TRACE(dragged);
    server_->click(window_, 150, header_bottom_ + 14);
    server_->key(XK_a, true);
    server_->type(dragged);
    const std::optional<std::vector<Area>> listed = entries(1);
    ASSERT_TRUE(listed);
    server_->drag(window_, {40, listed->front().centre_y()}, mark->centre(), 3);
  }
  const std::optional<json::value> request = client_->receive_method("workspace/applyEdit", event_limit);
  ASSERT_TRUE(request) << "neither drop sent an edit";
  const std::string edit = json::serialize(request->at("params").at("edit"));
  EXPECT_THAT(edit, ::testing::HasSubstr("Rectangle { }"));
  EXPECT_THAT(edit, ::testing::Not(::testing::HasSubstr("MainWindow")));
  client_->send(json::object{{"jsonrpc", "2.0"}, {"id", request->at("id")}, {"result", json::object{{"applied", false}}}});
}

struct Reorder {
  const char* name;
  Rgb colour;
  const char* written;
  bool horizontal;
};

void PrintTo(const Reorder& reorder, std::ostream* out) { *out << reorder.name; }

class DesignReorders : public DesignGestures, public ::testing::WithParamInterface<Reorder> {};

// Dropped just before the end of the next sibling (well inside it, it would go into it).
TEST_P(DesignReorders, ADropAtTheEndOfTheNextSiblingSwapsThemAndNothingElse) {
  const Reorder& c = GetParam();
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  ASSERT_TRUE(select(c.colour, "Rectangle { background: " + std::string(c.written)));
  const Area moved = *element(c.colour);
  const auto [x, y] = moved.centre();
  const std::pair<int, int> to =
      c.horizontal ? std::pair{moved.x + 2 * moved.width - 2, y} : std::pair{x, moved.y + 2 * moved.height - 2};
  drag({x, y}, to);
  const std::optional<std::string> edited = moved_text("Rectangle { background: " + std::string(c.written));
  ASSERT_TRUE(edited);
  EXPECT_EQ(*edited, with_lines_swapped(main_text, c.written));
}

// The element reordered in its layout keeps its properties panel as the user left it: a
// group collapsed before the move is still collapsed once the move is built.
TEST_F(DesignGestures, AReorderedElementKeepsItsPanelAsItWas) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  ASSERT_TRUE(select(first_in_column, "Rectangle { background: #a032a0"));
  const std::vector<Area> expanded = open_panel(window_, testing::properties_toggle);
  ASSERT_GE(expanded.size(), 2u) << "no properties panel";
  ASSERT_TRUE(find_the_design_again());
  // The panel's boxes once they are found the same twice in a row, and not `unlike`.
  const auto settled_boxes = [&](const std::vector<Area>& unlike) {
    std::vector<Area> boxes, last;
    testing::wait_for(
        [&] {
          last = std::move(boxes);
          boxes = testing::panel_boxes(server_->screenshot(window_));
          if (boxes != last) std::this_thread::sleep_for(milliseconds(100));
          return !boxes.empty() && boxes == last && boxes != unlike;
        },
        event_limit);
    return boxes;
  };
  // The first group's chevron: its header follows the id's field, 11px into the 280px
  // panel at the window's right edge.
  const int width = server_->screenshot(window_).width;
  server_->click(window_, width - 280 + 11, expanded[0].bottom() + 27);
  // Away from the header, whose hover would be read as a box.
  server_->move_pointer(window_, design_.x - 20, design_.y);
  const std::vector<Area> collapsed = settled_boxes(expanded);
  ASSERT_NE(collapsed, expanded) << "the group did not collapse";
  const Area moved = *element(first_in_column);
  const auto [x, y] = moved.centre();
  drag({x, y}, {x, moved.y + 2 * moved.height - 2});
  const std::optional<std::string> edited = moved_text("Rectangle { background: #a032a0");
  ASSERT_TRUE(edited);
  EXPECT_EQ(*edited, with_lines_swapped(main_text, "#a032a0"));
  EXPECT_EQ(settled_boxes({}), collapsed) << "the panel was made anew";
}

INSTANTIATE_TEST_SUITE_P(Layouts, DesignReorders,
                         ::testing::Values(Reorder{"Horizontal", first_in_row, "#32a032", true},
                                           Reorder{"Vertical", first_in_column, "#a032a0", false}),
                         [](const ::testing::TestParamInfo<Reorder>& info) { return std::string(info.param.name); });

// Two free rectangles, the second written right after the first, on lines of their own.
const char* const kSiblingsDesign =
    "export component Siblings inherits Window {\n"
    "    preferred-width: 420px;\n"
    "    preferred-height: 360px;\n"
    "    background: #f7f7f9;\n"
    "\n"
    "    box := Rectangle {\n"
    "        x: 20px;\n"
    "        y: 20px;\n"
    "        width: 240px;\n"
    "        height: 200px;\n"
    "        background: #b4b4b4;\n"
    "    }\n"
    "    Rectangle {\n"
    "        x: 300px;\n"
    "        y: 40px;\n"
    "        width: 80px;\n"
    "        height: 60px;\n"
    "        background: #1e78e6;\n"
    "    }\n"
    "}\n";
constexpr Rgb box_colour{0xb4, 0xb4, 0xb4};
constexpr Rgb sibling_colour{0x1e, 0x78, 0xe6};

class SiblingGestures : public DesignGestures {
 public:
  void SetUp() override {
    DesignGestures::SetUp();
    if (IsSkipped()) return;
    written_ = fs::temp_directory_path() / ("tarno-siblings-" + std::to_string(::getpid()));
    fs::remove_all(written_);
    fs::create_directories(written_);
    std::ofstream(written_ / "tarno-project.json") << R"({ "edition": "1.19", "main": "main.tarno" })";
    std::ofstream(written_ / "main.tarno") << kSiblingsDesign;
    use_project(written_, "main.tarno", "Siblings");
  }
  void TearDown() override {
    DesignGestures::TearDown();
    if (!written_.empty()) fs::remove_all(written_);
  }

 protected:
  fs::path written_;
};

// An element dragged into the sibling written just before it goes in as its last child,
// and stays selected there: framed with its handles where it now stands, shown in the
// editor at its new line, and Delete deletes it, not the sibling.
TEST_F(SiblingGestures, AnElementDraggedIntoTheSiblingBeforeItStaysSelected) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  std::optional<Area> unframed;
  ASSERT_TRUE(testing::wait_for([&] { return (unframed = element(sibling_colour)).has_value(); }, event_limit));
  const std::optional<Area> box = element(box_colour);
  ASSERT_TRUE(box) << "the box is not on the screen";
  ASSERT_TRUE(select(sibling_colour, "Rectangle {"));
  // What of the element its frame leaves to be seen.
  const Area framed = *element(sibling_colour);
  const auto [x, y] = framed.centre();
  drag({x, y}, box->centre());
  const std::optional<std::string> moved = moved_text("Rectangle {");
  ASSERT_TRUE(moved);
  std::string expected = main_text;
  const std::size_t sibling = expected.find("    Rectangle {");
  expected.erase(sibling, expected.find("    }\n", sibling) + 6 - sibling);
  expected.insert(expected.find("    }\n"),
                  "        Rectangle {\n"
                  "            width: 80px;\n"
                  "            height: 60px;\n"
                  "            background: #1e78e6;\n"
                  "        }\n");
  EXPECT_EQ(*moved, expected);
  // Without its x and y it stands in the middle of the box.
  const Area there{box->x + (box->width - unframed->width) / 2 + framed.x - unframed->x,
                   box->y + (box->height - unframed->height) / 2 + framed.y - unframed->y, framed.width, framed.height};
  ASSERT_TRUE(framed_at(sibling_colour, there)) << "the moved element is not the one selected";
  server_->key(XK_Delete);
  const std::optional<std::string> deleted = apply_next_edit(*client_, *moved, 3);
  ASSERT_TRUE(deleted) << "Delete sent no edit";
  // The blanks before it stay, as a deletion leaves them.
  EXPECT_EQ(*deleted, main_text.substr(0, main_text.find("    }\n")) + "        \n    }\n}\n");
}

}  // namespace
}  // namespace tarno_lsp
