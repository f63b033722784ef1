// The live preview from the editor, end to end: the real executable over
// pipes as an editor runs it, "Show Preview" on the to-do example, the
// preview child's window on a private X server, read back from the screen
// and given real input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <string>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "core/testing/golden_picture.h"
#include "editor-preview/child_process.h"
#include "helpers/testing/expected_file.h"
#include "helpers/testing/temp_dir.h"
#include "helpers/testing/wait_limits.h"
#include "lsp_client.h"
#include "process.h"
#include "preview_road.h"

namespace tarno_lsp {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using i_tarno_core::testing::Picture;
using std::chrono::milliseconds;
using std::chrono::seconds;
using tarno_testing::event_limit;
using tarno_testing::first_picture_limit;
using testing::Area;
using testing::design_area;
using testing::line_of;
using testing::LspClient;
using testing::message_text;
using testing::PrivateXServer;
using testing::Rgb;
using testing::Screen;
using testing::server_program;

const fs::path todo = fs::path(TARNO_EXAMPLES_DIR) / "todo";
const fs::path goldens = TARNO_PREVIEW_ROAD_GOLDENS;
const fs::path run_script = TARNO_RUN_PREVIEW_SCRIPT;

// The design area of the screenshot, as its own picture.
Picture design_of(const Screen& screen, Area area) {
  Picture picture{std::uint32_t(area.width), std::uint32_t(area.height), {}};
  picture.rgba.reserve(std::size_t(area.width) * area.height * 4);
  for (int y = 0; y < area.height; ++y) {
    const std::uint8_t* row = screen.at(area.x, area.y + y);
    picture.rgba.insert(picture.rgba.end(), row, row + area.width * 4);
  }
  return picture;
}

// Whether rows [from, to) of `a` hold the pixels of rows [from + shift, to + shift) of `b`.
bool same_rows(const Picture& a, const Picture& b, int from, int to, int shift = 0) {
  if (a.width != b.width || int(a.height) < to || from + shift < 0 || int(b.height) < to + shift) return false;
  const std::size_t row = std::size_t(a.width) * 4;
  return std::equal(a.rgba.begin() + from * row, a.rgba.begin() + to * row, b.rgba.begin() + (from + shift) * row);
}

// As above, the rows standing in `b` as they are or moved up or down by a few rows, as
// design mode's frames may move the edge the design is found by.
bool same_rows_nearby(const Picture& a, const Picture& b, int from, int to) {
  for (int shift = -3; shift <= 3; ++shift)
    if (same_rows(a, b, from, to, shift)) return true;
  return false;
}

// The columns of a picture that hold grey ink, text as a field draws it (the accent
// colour of a focus line is no ink).
std::vector<int> grey_ink_columns(const Screen& screen) {
  std::vector<int> columns;
  for (int x = 0; x < screen.width; ++x)
    for (int y = 0; y < screen.height; ++y) {
      const Rgb c = testing::rgb_at(screen, x, y);
      const int high = std::max({c[0], c[1], c[2]}), low = std::min({c[0], c[1], c[2]});
      if (high - low < 24 && testing::is_ink(c)) {
        columns.push_back(x);
        break;
      }
    }
  return columns;
}

// How many ink columns of one picture of a field the other lacks, either way: a caret's
// at most where both show the same text.
std::size_t columns_apart(const std::vector<int>& a, const std::vector<int>& b) {
  std::vector<int> apart;
  std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(apart));
  return apart.size();
}

class PreviewRoad : public testing::PreviewRoadTest {
 public:
  PreviewRoad() : PreviewRoadTest(todo, "main.tarno", "MainWindow") {}

 protected:
  // The editor's session with the design on the screen, its window and the design's area.
  struct Shown {
    std::unique_ptr<LspClient> client;
    ::Window window = 0;
    Area design;
  };
  // None, with the failure reported, when the window or the design did not come.
  std::optional<Shown> show_the_design() {
    Shown shown;
    shown.client = start_editor_session();
    show_preview(*shown.client, 1);
    shown.window = wait_for_window();
    EXPECT_NE(shown.window, 0u) << "no preview window";
    if (shown.window == 0) return std::nullopt;
    const std::optional<Area> design = wait_for_design(shown.window);
    EXPECT_TRUE(design) << "the design is not on the screen";
    if (!design) return std::nullopt;
    shown.design = *design;
    return shown;
  }

  // The design as the window shows it now; none while it is not on the screen.
  std::optional<Picture> design_now(::Window window) const {
    const Screen screen = server_->screenshot(window);
    if (screen.rgba.empty()) return std::nullopt;
    const std::optional<Area> area = design_area(screen);
    if (!area) return std::nullopt;
    return design_of(screen, *area);
  }

  // The title of the design selected in design mode, shown in the editor:
  // its show-document request answered. The title is the first line of text of
  // the design, as it is shown before design mode draws its frames over it.
  void select_the_title(LspClient& client, ::Window window, Area design) const {
    const std::optional<std::pair<int, int>> title = testing::first_line_middle(server_->screenshot(window), design);
    ASSERT_TRUE(title) << "no text in the design";
    ASSERT_TRUE(switch_design_mode_on(window)) << "design mode did not come on";
    server_->click(window, title->first, title->second);
    std::optional<json::value> shown = client.receive_method("window/showDocument", event_limit);
    ASSERT_TRUE(shown) << "no show-document request";
    const json::object& params = shown->at("params").as_object();
    EXPECT_EQ(params.at("uri").as_string(), main_url);
    EXPECT_EQ(params.at("selection").at("start").at("line").as_int64(), line_of(main_text, "Text {"));
    client.send(json::object{{"jsonrpc", "2.0"}, {"id", shown->at("id")}, {"result", json::object{{"success", true}}}});
  }

  // The design shown, its title selected and the properties panel opened beside it: the
  // session and the panel's boxes, at least `least` of them.
  struct TitleProperties {
    Shown shown;
    std::vector<Area> boxes;
  };
  // None, with the failure reported, when any of it did not come.
  std::optional<TitleProperties> show_the_title_properties(std::size_t least) {
    std::optional<Shown> shown = show_the_design();
    if (!shown) return std::nullopt;
    select_the_title(*shown->client, shown->window, shown->design);
    if (HasFatalFailure()) return std::nullopt;
    std::vector<Area> boxes = open_panel(shown->window, testing::properties_toggle);
    EXPECT_GE(boxes.size(), least) << "no properties panel";
    if (boxes.size() < least) return std::nullopt;
    return TitleProperties{std::move(*shown), std::move(boxes)};
  }

  // Waits for the panel's boxes to be found the same twice in a row, and to be `wanted`
  // when that is given; the last found in `boxes`. False when they were not in time.
  bool wait_for_settled_boxes(::Window window, std::vector<Area>& boxes,
                              const std::function<bool(const std::vector<Area>&)>& wanted = {}) const {
    boxes.clear();
    std::vector<Area> last;
    return testing::wait_for(
        [&] {
          last = std::move(boxes);
          boxes = testing::panel_boxes(server_->screenshot(window));
          if (boxes != last) std::this_thread::sleep_for(milliseconds(100));
          return boxes == last && (!wanted || wanted(boxes));
        },
        event_limit);
  }

  // `text` typed into the focused field that `field` shows, each key once the field shows
  // the glyph of the one before: the panel checks every edit, which a slow build takes its
  // time with, and a field seen unchanged for a while may only be waiting for the next key.
  // A key shows when more ink columns change than a blinking caret has. False when one did
  // not show in time.
  bool type_key_by_key(const std::function<Screen()>& field, std::string_view text) const {
    for (char key : text) {
      const std::vector<int> before = grey_ink_columns(field());
      server_->type(std::string_view(&key, 1));
      if (!testing::wait_for([&] { return columns_apart(before, grey_ink_columns(field())) > 2; }, event_limit))
        return false;
    }
    return true;
  }

  // The properties panel opened beside the selected title, its text typed
  // over the title's in the panel's field and entered (unless not to `enter`); the
  // field's box and its picture before it was clicked are kept in `field_box` and
  // `untouched` when given.
  void type_the_title_in_the_panel(::Window window, std::string_view text, Area* field_box = nullptr,
                                   Screen* untouched = nullptr, bool enter = true) const {
    // The id's field comes first, then the Text group's first property, its text.
    const std::vector<Area> boxes = open_panel(window, testing::properties_toggle);
    ASSERT_GE(boxes.size(), 2u) << "no properties panel";
    const Area text_property = boxes[1];
    const auto field = [&] {
      return server_->screenshot(window, text_property.x, text_property.y, text_property.width, text_property.height);
    };
    const auto changes = [&](const Screen& before) {
      return testing::wait_for([&] { return field().rgba != before.rgba; }, event_limit);
    };
    Screen shown = field();
    if (field_box) *field_box = text_property;
    if (untouched) *untouched = shown;
    server_->click(window, text_property.centre_x(), text_property.centre_y());
    ASSERT_TRUE(changes(shown)) << "the text field did not take the focus";
    // All of it selected, drawn in the selection's colours: no grey ink but a caret's.
    server_->key(XK_a, true);
    ASSERT_TRUE(testing::wait_for([&] { return grey_ink_columns(field()).size() <= 2; }, event_limit))
        << "the field's text was not selected";
    ASSERT_TRUE(type_key_by_key(field, text)) << "the field did not show every key typed";
    if (enter) server_->key(XK_Return);
  }

  // The editor's side of a text committed as another element is chosen: the workspace
  // edit applied to `text` and sent as `version`, and the choice's show-document request
  // answered, in whichever order they come, then the build of that version. What came.
  struct CommitAndChoice {
    std::optional<std::string> text;
    std::optional<json::value> shown;
    bool built = false;
  };
  CommitAndChoice receive_commit_and_choice(LspClient& client, const std::string& text, std::int64_t version) const {
    CommitAndChoice result;
    int diagnostics = 0;
    const auto end = std::chrono::steady_clock::now() + event_limit;
    while (!(result.text && result.shown && diagnostics >= 2)) {
      const auto left = std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      std::optional<json::value> message = client.receive(left);
      if (!message) break;
      const json::value* method = message->as_object().if_contains("method");
      if (method == nullptr || !method->is_string()) continue;
      if (method->get_string() == "workspace/applyEdit" && !result.text) {
        result.text = testing::applied(text, message->at("params").at("edit"), main_url);
        client.send(json::object{{"jsonrpc", "2.0"},
                                 {"id", message->at("id")},
                                 {"result", json::object{{"applied", result.text.has_value()}}}});
        if (result.text) change_main_text(client, *result.text, version);
      } else if (method->get_string() == "window/showDocument") {
        client.send(json::object{
            {"jsonrpc", "2.0"}, {"id", message->at("id")}, {"result", json::object{{"success", true}}}});
        if (!result.shown) result.shown = std::move(message);
      } else if (method->get_string() == "textDocument/publishDiagnostics") {
        const json::object& params = message->at("params").as_object();
        if (params.at("uri").as_string() == main_url && params.contains("version") &&
            params.at("version").as_int64() == version)
          ++diagnostics;
      }
    }
    result.built = diagnostics >= 2;
    return result;
  }

  // `text` typed over the text of the panel's field in `field` and entered: the field
  // clicked, once it shows its focus each key typed, and Return once the field has settled
  // with them. False when the field did not take the focus or the keys in time.
  bool commit_in_field(::Window window, Area field, std::string_view text) const {
    const auto picture = [&] { return server_->screenshot(window, field.x, field.y, field.width, field.height); };
    const Screen unfocused = picture();
    server_->click(window, field.centre_x(), field.centre_y());
    if (!testing::wait_for([&] { return picture().rgba != unfocused.rgba; }, event_limit)) return false;
    const Screen focused = picture();
    server_->key(XK_a, true);
    server_->type(text);
    if (!testing::wait_for_typed_field(picture, focused, event_limit)) return false;
    server_->key(XK_Return);
    return true;
  }

  // The properties panel of the selected title opened, the window made tall enough for
  // every row of the outline below it, and the outline opened: the middles of the title's
  // row and of the other Text's row kept in `title_spot` and `other_spot`.
  void open_the_outline(::Window window, std::pair<int, int>& title_spot, std::pair<int, int>& other_spot) const {
    ASSERT_GE(open_panel(window, testing::properties_toggle).size(), 2u) << "no properties panel";
    const Screen small = server_->screenshot(window);
    XMoveResizeWindow(server_->display(), window, 0, 0, small.width, 1150);
    XSync(server_->display(), False);
    ASSERT_TRUE(testing::wait_for([&] { return server_->screenshot(window).height == 1150; }, event_limit))
        << "the window did not take the new size";
    ASSERT_TRUE(testing::wait_for([&] { return click_header(window, testing::outline_toggle); }, event_limit))
        << "no outline toggle in the header";
    // The outline's rows are 38px high, the selected one, the title's, filled in the
    // accent down the middle of the right panel.
    std::optional<Area> title_row;
    ASSERT_TRUE(testing::wait_for(
        [&] {
          const Screen now = server_->screenshot(window);
          if (now.rgba.empty()) return false;
          const int x = now.width - 140;
          const auto rows = testing::runs_of(
              now, false, x, now.height / 2, now.height - 30, [](testing::Rgb c) { return testing::is_accent(c); }, 30);
          if (rows.size() != 1) return false;
          title_row = rows.front();
          return true;
        },
        event_limit))
        << "the outline shows no selected row";
    // The rows down from the title: the filter bar, the scroll view, its layout, the task
    // row, then the Text shown when there are no tasks.
    title_spot = {title_row->x, title_row->centre_y()};
    other_spot = {title_row->x, title_row->centre_y() + 5 * 38};
  }

  // The diagnostics the server publishes next for this version of main.tarno, the
  // others passed over; none when none came in time.
  std::optional<json::value> next_diagnostics(LspClient& client, std::int64_t version) const {
    const auto end = std::chrono::steady_clock::now() + event_limit;
    while (std::chrono::steady_clock::now() < end) {
      std::optional<json::value> published = client.receive_method("textDocument/publishDiagnostics", event_limit);
      if (!published) break;
      const json::object& params = published->at("params").as_object();
      if (params.at("uri").as_string() == main_url && params.contains("version") &&
          params.at("version").as_int64() == version)
        return published;
    }
    return std::nullopt;
  }

  // The errors the server reports for this version of main.tarno.
  std::vector<std::string> errors_of(LspClient& client, std::int64_t version) const {
    const std::optional<json::value> published = next_diagnostics(client, version);
    if (!published) return {"no diagnostics for version " + std::to_string(version)};
    std::vector<std::string> errors;
    for (const json::value& diagnostic : published->at("params").at("diagnostics").as_array())
      if (diagnostic.at("severity").as_int64() == 1) errors.emplace_back(diagnostic.at("message").as_string());
    return errors;
  }

  // The preview's build of this version of main.tarno has finished: the version's
  // diagnostics are published twice, from the server's own check and from the build. The
  // preview installs the build before it handles any input that comes later.
  bool wait_for_build(LspClient& client, std::int64_t version) const {
    return next_diagnostics(client, version) && next_diagnostics(client, version);
  }

  // Edit > Undo chosen from the menu bar: the Edit title clicked and, once its menu shows
  // Undo (its first entry) enabled, drawn in ink, the entry clicked. False, with the menu
  // closed, when it did not show that in time.
  bool choose_undo(::Window window) const {
    const Screen closed = server_->screenshot(window);
    if (closed.rgba.empty()) return false;
    const std::vector<Area> titles = testing::menu_titles(closed);
    if (titles.size() <= testing::edit_menu) return false;
    const Area band = testing::menus_band(closed, titles);
    server_->click(window, titles[testing::edit_menu].centre_x(), titles[testing::edit_menu].centre_y());
    std::optional<Area> undo, menu;
    const bool enabled = testing::wait_for(
        [&] {
          const Screen now = server_->screenshot(window);
          if (now.rgba.empty() || !(menu = testing::open_menu(closed, now, band))) return false;
          // Undo and Redo.
          const std::vector<Area> entries = testing::menu_entries(now, *menu);
          if (entries.size() != 2 || testing::text_lines(now, entries.front()).empty()) return false;
          undo = entries.front();
          return true;
        },
        event_limit);
    if (!enabled) {
      if (menu) server_->key(XK_Escape);
      return false;
    }
    server_->click(window, undo->centre_x(), undo->centre_y());
    return true;
  }
};

TEST_F(PreviewRoad, ShowPreviewShowsTheDesignAsTheSoftwareRendererDrawsIt) {
  auto client = start_editor_session();
  show_preview(*client, 1);
  EXPECT_EQ(message_text(client->receive_response(1)), R"({"jsonrpc":"2.0","id":1,"result":null})");
  const ::Window window = wait_for_window();
  ASSERT_NE(window, 0u) << "no preview window";
  // The design's text field blinks its cursor: the picture is read until it
  // shows the golden's moment.
  const std::optional<Picture> golden = i_tarno_core::testing::read_png(goldens / "todo.png");
  Picture shown;
  testing::wait_for(
      [&] {
        auto design = design_now(window);
        if (!design) return false;
        shown = std::move(*design);
        return !golden || shown == *golden || tarno_testing::updating_expected_files();
      },
      first_picture_limit, milliseconds(20));
  ASSERT_FALSE(shown.rgba.empty()) << "the design is not on the screen";
  if (tarno_testing::updating_expected_files()) {
    // A golden is recorded from a design that has settled.
    std::this_thread::sleep_for(seconds(3));
    shown = design_now(window).value_or(Picture{});
  }
  EXPECT_TRUE(i_tarno_core::testing::matches_golden_png(goldens / "todo.png", shown.width, shown.height, shown.rgba));
  end_session(*client);
}

// The design's text field has the keyboard when the design is first shown, its focus
// line drawn in the accent under it, and has it again in the instance that the build of
// an edit makes.
TEST_F(PreviewRoad, TheDesignsFocusOutlivesABuild) {
  auto client = start_editor_session();
  show_preview(*client, 1);
  const ::Window window = wait_for_window();
  ASSERT_NE(window, 0u) << "no preview window";
  std::optional<Picture> before;
  ASSERT_TRUE(testing::wait_for([&] { return (before = design_now(window)).has_value(); }, first_picture_limit));
  // The accent in the design's last 50 rows, where only the text field is.
  const auto focused = [&] {
    const Screen screen = server_->screenshot(window);
    if (screen.rgba.empty()) return false;
    const std::optional<Area> area = design_area(screen);
    if (!area) return false;
    int accent = 0;
    for (int y = std::max(area->y, area->bottom() - 50); y < area->bottom(); ++y)
      for (int x = area->x; x < area->right(); ++x) accent += testing::is_accent(testing::rgb_at(screen, x, y));
    return accent >= 40;
  };
  ASSERT_TRUE(testing::wait_for(focused, event_limit)) << "the text field is not focused at the first picture";
  std::string text = main_text;
  text.replace(text.find("text: \"Tasks\";"), 14, "text: \"Chores\";");
  change_main_text(*client, text, 2);
  ASSERT_TRUE(testing::wait_for(
      [&] {
        const std::optional<Picture> after = design_now(window);
        return after && !same_rows(*after, *before, 0, 50);
      },
      event_limit))
      << "the title did not change";
  EXPECT_TRUE(testing::wait_for(focused, event_limit)) << "the rebuilt design's text field is not focused";
  end_session(*client);
}

// While the editor's change to a large design builds, the design shown takes the
// keyboard and draws what is typed: a tab widget of 3,000 tabs compiles off the preview's
// UI thread for most of a second, and its design comes after.
TEST_F(PreviewRoad, TheShownDesignTakesTypingWhileALargeEditBuilds) {
  auto client = start_editor_session();
  show_preview(*client, 1);
  const ::Window window = wait_for_window();
  ASSERT_NE(window, 0u) << "no preview window";
  std::optional<Picture> before;
  ASSERT_TRUE(testing::wait_for([&] { return (before = design_now(window)).has_value(); }, first_picture_limit));
  // The text field, focused from the start, in the design's last 50 rows.
  const auto field_ink = [&]() -> std::optional<std::vector<int>> {
    const Screen screen = server_->screenshot(window);
    if (screen.rgba.empty()) return std::nullopt;
    const std::optional<Area> area = design_area(screen);
    if (!area || area->height < 50) return std::nullopt;
    return grey_ink_columns(testing::crop(screen, area->x, area->bottom() - 50, area->width, 50));
  };
  std::optional<std::vector<int>> untyped;
  ASSERT_TRUE(testing::wait_for([&] { return (untyped = field_ink()).has_value(); }, event_limit));
  const std::optional<pid_t> child = testing::preview_child_of(client->pid());
  ASSERT_TRUE(child) << "no preview child";

  std::string tabs = "import { TabWidget } from \"std-widgets.tarno\";\n"
                     "export component MainWindow inherits Window {\n    TabWidget {\n";
  for (int tab = 0; tab < 3000; ++tab)
    tabs += "        Tab { title: \"t" + std::to_string(tab) + "\"; Text { text: \"x\"; } }\n";
  tabs += "    }\n}\n";
  const long at_edit = testing::cpu_ticks(*child);
  change_main_text(*client, tabs, 2);
  // The build is under way once the preview has worked 100 ms since the edit.
  ASSERT_TRUE(testing::wait_for([&] { return testing::cpu_ticks(*child) - at_edit >= 10; }, event_limit));
  server_->type("wwwww");
  bool replaced_first = false;
  ASSERT_TRUE(testing::wait_for(
      [&] {
        const std::optional<Picture> now = design_now(window);
        if (!now || !same_rows(*now, *before, 0, 50)) return replaced_first = true;
        const std::optional<std::vector<int>> ink = field_ink();
        return ink && columns_apart(*untyped, *ink) > 2;
      },
      event_limit))
      << "neither what was typed nor the new design showed";
  EXPECT_FALSE(replaced_first) << "what was typed did not show before the large design replaced the shown one";
  EXPECT_TRUE(testing::wait_for(
      [&] {
        const std::optional<Picture> now = design_now(window);
        return !now || !same_rows(*now, *before, 0, 50);
      },
      event_limit))
      << "the large design never replaced the shown one";
  end_session(*client);
}

// A keystroke in the editor reaches the design: the title changes, the task
// list below it stays as it was.
TEST_F(PreviewRoad, AnEditInTheEditorChangesTheNextFrame) {
  auto client = start_editor_session();
  show_preview(*client, 1);
  const ::Window window = wait_for_window();
  ASSERT_NE(window, 0u) << "no preview window";
  std::optional<Picture> before;
  ASSERT_TRUE(testing::wait_for([&] { return (before = design_now(window)).has_value(); }, first_picture_limit));

  // The title's text as the editor sends it after a keystroke.
  const auto type = [&](const std::string& title, std::int64_t version) {
    std::string text = main_text;
    text.replace(text.find("text: \"Tasks\";"), 14, "text: \"" + title + "\";");
    change_main_text(*client, text, version);
  };
  type("Chores", 2);
  std::optional<Picture> after;
  EXPECT_TRUE(testing::wait_for(
      [&] {
        after = design_now(window);
        return after && !same_rows(*after, *before, 0, 50);
      },
      event_limit))
      << "the title did not change";
  // The task rows, well above the blinking text field.
  ASSERT_TRUE(after);
  EXPECT_TRUE(same_rows(*after, *before, 60, 480));

  // The next keystrokes in the same literal, which the preview takes without a build:
  // each shows, and the text typed back gives the picture it gave.
  type("Chores!", 3);
  std::optional<Picture> typed;
  EXPECT_TRUE(testing::wait_for(
      [&] {
        typed = design_now(window);
        return typed && !same_rows(*typed, *after, 0, 50);
      },
      event_limit))
      << "the next keystroke did not show";
  type("Chores", 4);
  EXPECT_TRUE(testing::wait_for(
      [&] {
        auto now = design_now(window);
        return now && same_rows(*now, *after, 0, 50);
      },
      event_limit))
      << "the title typed back does not look as it did";
  end_session(*client);
}

TEST_F(PreviewRoad, AClickInDesignModeShowsTheElementInTheEditor) {
  std::optional<Shown> shown = show_the_design();
  ASSERT_TRUE(shown);
  const auto& [client, window, design] = *shown;
  const Picture before = *design_now(window);
  select_the_title(*client, window, design);
  // The selection frame is drawn around the title.
  EXPECT_TRUE(testing::wait_for(
      [&] {
        auto now = design_now(window);
        return now && !same_rows(*now, before, 0, 50);
      },
      event_limit));
  end_session(*client);
}

// The child killed: the editor shows the crash, and the next "Show Preview"
// starts a new child with a new window.
TEST_F(PreviewRoad, AKilledPreviewIsReportedAndStartedAnew) {
  auto client = start_editor_session();
  show_preview(*client, 1);
  ASSERT_NE(wait_for_window(), 0u) << "no preview window";
  const std::optional<pid_t> child = testing::preview_child_of(client->pid());
  ASSERT_TRUE(child);
  ::kill(*child, SIGKILL);
  const std::string crashed = R"({"jsonrpc":"2.0","method":"window/showMessage","params":{"type":1,"message":")" +
                              std::string(i_tarno_editor_preview::kCrashText) + R"("}})";
  EXPECT_EQ(message_text(client->receive_method("window/showMessage", event_limit)), crashed);
  EXPECT_TRUE(testing::wait_for([&] { return server_->find_window(window_title) == 0; }, event_limit));

  show_preview(*client, 2);
  EXPECT_NE(wait_for_window(), 0u) << "no new preview window";
  const std::optional<pid_t> restarted = testing::preview_child_of(client->pid());
  ASSERT_TRUE(restarted);
  EXPECT_NE(*restarted, *child);
  end_session(*client);
}

// The window closed and "Show Preview" sent as soon as it is gone, while its child is
// still ending: every time a window opens again, from the old child or a new one.
TEST_F(PreviewRoad, AShowPreviewRightAfterTheWindowClosedOpensAWindowEveryTime) {
  auto client = start_editor_session();
  show_preview(*client, 1);
  ::Window window = wait_for_window();
  ASSERT_NE(window, 0u) << "no preview window";
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    server_->close(window);
    ASSERT_TRUE(testing::wait_for([&] { return server_->find_window(window_title) != window; }, event_limit));
    show_preview(*client, 2 + round);
    window = wait_for_window();
    ASSERT_NE(window, 0u) << "the Show Preview was lost";
    ASSERT_TRUE(wait_for_design(window)) << "the design is not on the screen";
  }
  end_session(*client);
}

// What is typed in the editor while no preview runs is what the next one
// shows: the child is killed, the title edited, and "Show Preview" opens the
// edited design.
TEST_F(PreviewRoad, AnEditMadeWhileThePreviewIsDeadShowsInTheNextOne) {
  auto client = start_editor_session();
  show_preview(*client, 1);
  ::Window window = wait_for_window();
  ASSERT_NE(window, 0u) << "no preview window";
  std::optional<Picture> before;
  ASSERT_TRUE(testing::wait_for([&] { return (before = design_now(window)).has_value(); }, first_picture_limit));
  const std::optional<pid_t> child = testing::preview_child_of(client->pid());
  ASSERT_TRUE(child);
  ::kill(*child, SIGKILL);
  EXPECT_TRUE(client->receive_method("window/showMessage", event_limit));
  ASSERT_TRUE(testing::wait_for([&] { return server_->find_window(window_title) == 0; }, event_limit));

  std::string text = main_text;
  text.replace(text.find("text: \"Tasks\";"), 14, "text: \"Chores\";");
  change_main_text(*client, text, 2);
  show_preview(*client, 2);
  window = wait_for_window();
  ASSERT_NE(window, 0u) << "no new preview window";
  EXPECT_TRUE(testing::wait_for(
      [&] {
        const std::optional<Picture> after = design_now(window);
        return after && after->width == before->width && !same_rows(*after, *before, 0, 50);
      },
      first_picture_limit))
      << "the new preview does not show the edited title";
  end_session(*client);
}

// The preview's X server goes (the user's remote display dropped): the editor is shown why
// the preview ended, not a crash to report.
TEST_F(PreviewRoad, APreviewWhoseXServerGoesIsReportedAsEndedWithItsDisplayNotAsCrashed) {
  tarno_testing::Xvfb own(1024, 768);
  if (!own.display()) GTEST_SKIP() << "no X server of the test's own: " << own.why();
  auto client = start_editor_session({{"DISPLAY", own.name()}});
  show_preview(*client, 1);
  EXPECT_TRUE(testing::wait_for([&] { return testing::find_window_on(own.display(), window_title) != 0; },
                                tarno_testing::first_picture_limit))
      << "no preview window";
  own.stop();
  const std::string ended = R"({"jsonrpc":"2.0","method":"window/showMessage","params":{"type":1,"message":")"
                            R"(Preview Error: Error running desktop event loop: the connection to the X server was lost"}})";
  EXPECT_EQ(message_text(client->receive_method("window/showMessage", event_limit)), ended);
  end_session(*client);
  EXPECT_THAT(client->error_output(),
              ::testing::Not(::testing::HasSubstr(std::string(i_tarno_editor_preview::kCrashText))));
}

// "Show Preview" again while the display is still gone: the new child cannot open it, and
// the editor is shown that reason as for the first, not a crash.
TEST_F(PreviewRoad, AShowPreviewWhileTheDisplayIsStillGoneIsReportedWithWhyItCannotStart) {
  tarno_testing::Xvfb own(1024, 768, tarno_testing::Xvfb::Numbering::far_from_others);
  if (!own.display()) GTEST_SKIP() << "no X server of the test's own: " << own.why();
  auto client = start_editor_session({{"DISPLAY", own.name()}});
  show_preview(*client, 1);
  EXPECT_TRUE(testing::wait_for([&] { return testing::find_window_on(own.display(), window_title) != 0; },
                                tarno_testing::first_picture_limit))
      << "no preview window";
  const std::optional<pid_t> child = testing::preview_child_of(client->pid());
  ASSERT_TRUE(child);
  ASSERT_TRUE(own.stop_keeping_the_number()) << "the display's number was taken: " << own.why();
  const std::string shown = R"({"jsonrpc":"2.0","method":"window/showMessage","params":{"type":1,"message":")";
  EXPECT_EQ(message_text(client->receive_method("window/showMessage", event_limit)),
            shown + R"(Preview Error: Error running desktop event loop: the connection to the X server was lost"}})");
  // Reaped by the server, which then knows it has no preview.
  ASSERT_TRUE(testing::wait_for([&] { return ::kill(*child, 0) != 0 && errno == ESRCH; }, event_limit))
      << "the first child did not end";

  show_preview(*client, 2);
  EXPECT_EQ(message_text(client->receive_method("window/showMessage", event_limit)),
            shown + R"(Preview Error: Error initializing desktop event loop: x11 not available"}})");
  end_session(*client);
  EXPECT_THAT(client->error_output(),
              ::testing::Not(::testing::HasSubstr(std::string(i_tarno_editor_preview::kCrashText))));
}

// The editor goes on sending while the preview ends on its lost display: edits, a hover's
// highlight and "Show Preview" reach a child on its way out, round after round. It ends with
// its reason every time, never a crash; a "Show Preview" sent once the server heard that
// reason starts a new child once the old one is gone, which cannot open the display either
// and says so.
TEST_F(PreviewRoad, MessagesToAPreviewEndingOnItsLostDisplayNeverCrashItAndAShowPreviewStartsANewOne) {
  const std::string shown = R"({"jsonrpc":"2.0","method":"window/showMessage","params":{"type":1,"message":")";
  const std::string lost =
      shown + R"(Preview Error: Error running desktop event loop: the connection to the X server was lost"}})";
  const std::string cannot_start = shown + R"(Preview Error: Error initializing desktop event loop: x11 not available"}})";
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    tarno_testing::Xvfb own(640, 480, tarno_testing::Xvfb::Numbering::far_from_others);
    if (!own.display()) GTEST_SKIP() << "no X server of the test's own: " << own.why();
    auto client = start_editor_session({{"DISPLAY", own.name()}});
    show_preview(*client, 1);
    ASSERT_TRUE(testing::wait_for([&] { return testing::find_window_on(own.display(), window_title) != 0; },
                                  tarno_testing::first_picture_limit))
        << "no preview window";
    ASSERT_TRUE(own.stop_keeping_the_number()) << "the display's number was taken: " << own.why();
    std::int64_t id = 2, version = 2;
    std::optional<json::value> reason;
    const auto until = std::chrono::steady_clock::now() + event_limit;
    for (int sent = 0; !reason && std::chrono::steady_clock::now() < until; ++sent) {
      client->notify("textDocument/didChange",
                     json::object{{"textDocument", json::object{{"uri", main_url}, {"version", version++}}},
                                  {"contentChanges", json::array{json::object{{"text", main_text}}}}});
      const std::int64_t hover = id++;
      client->request(hover, "textDocument/hover",
                      json::object{{"textDocument", json::object{{"uri", main_url}}},
                                   {"position", json::object{{"line", line_of(main_text, "Text {")}, {"character", 8}}}});
      // A few, not one on every turn: each one the ending child keeps starts a child of its
      // own, which is to ask the gone display once, not to flood its number.
      if (sent % 4 == 0 && sent < 16) show_preview(*client, id++);
      // Paced by the hover's answer, as an editor's typing is: a loaded machine must not
      // queue thousands of texts for the server to build before it hears the reason.
      for (auto round_until = std::chrono::steady_clock::now() + event_limit; !reason;) {
        const auto left = std::chrono::duration_cast<milliseconds>(round_until - std::chrono::steady_clock::now());
        std::optional<json::value> message = client->receive(std::max(left, milliseconds(0)));
        if (!message) break;
        const json::object& object = message->as_object();
        if (const json::value* method = object.if_contains("method");
            method != nullptr && method->is_string() && method->get_string() == "window/showMessage")
          reason = std::move(message);
        else if (const json::value* answered = object.if_contains("id");
                 method == nullptr && answered != nullptr && answered->is_int64() && answered->get_int64() == hover)
          break;
      }
    }
    ASSERT_TRUE(reason) << "the preview did not end: " << client->error_output();
    EXPECT_EQ(message_text(reason), lost) << client->error_output();
    show_preview(*client, id++);
    EXPECT_EQ(message_text(client->receive_method("window/showMessage", event_limit)), cannot_start)
        << client->error_output();
    end_session(*client);
    EXPECT_THAT(client->error_output(),
                ::testing::Not(::testing::HasSubstr(std::string(i_tarno_editor_preview::kCrashText))));
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace tarno_lsp

namespace tarno_lsp {
namespace {

// A property changed in the panel comes to the editor as a workspace edit
// whose result compiles, and the design shows it.
TEST_F(PreviewRoad, APropertyChangedInThePanelIsEditedInTheEditor) {
  std::optional<Shown> shown = show_the_design();
  ASSERT_TRUE(shown);
  const auto& [client, window, design] = *shown;
  select_the_title(*client, window, design);
  ASSERT_FALSE(HasFatalFailure());
  const Picture before = *design_now(window);
  type_the_title_in_the_panel(window, "chores");
  ASSERT_FALSE(HasFatalFailure());

  const std::optional<std::string> edited = apply_next_edit(*client, main_text, 2);
  ASSERT_TRUE(edited) << "no workspace edit of main.tarno";
  EXPECT_NE(edited->find("text: \"chores\";"), std::string::npos) << *edited;
  EXPECT_THAT(errors_of(*client, 2), ::testing::IsEmpty());
  // The design follows the editor's new text.
  EXPECT_TRUE(testing::wait_for(
      [&] {
        auto now = design_now(window);
        return now && !same_rows(*now, before, 0, 50);
      },
      event_limit));

  end_session(*client);
}

}  // namespace
}  // namespace tarno_lsp

namespace tarno_lsp {
namespace {

// `make run` with a display: the example project in the live preview until
// its window is closed, then the server shut down and a clean end.
TEST_F(PreviewRoad, TheRunScriptShowsTheExampleUntilItsWindowIsClosed) {
  testing::ProcessOptions options;
  options.args = {server_program().string(), todo.string()};
  options.environment = testing::road_environment(server_->name());
  testing::Process script(run_script, options);
  const ::Window window = wait_for_window();
  ASSERT_NE(window, 0u) << "no preview window";
  ASSERT_TRUE(wait_for_design(window)) << "the design is not on the screen";
  server_->close(window);
  const testing::ProcessResult result = script.wait();
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_THAT(result.out, ::testing::HasSubstr("The live preview of " + (todo / "main.tarno").string() + " is open"));
  EXPECT_EQ(server_->find_window(window_title), 0u);
}

// The run script answers the server as an editor does: a title selected on the
// canvas, whose document the server asks to show, holds up nothing after it; a
// text typed in the panel is written to the project's file, and the
// panel opened meanwhile is saved.
TEST_F(PreviewRoad, TheRunScriptAppliesTheDesignsEditsAndKeepsThePanelsOpened) {
  const fs::path project = own_settings_ / "todo";
  fs::copy(todo, project, fs::copy_options::recursive);
  testing::ProcessOptions options;
  options.args = {server_program().string(), project.string()};
  options.environment = testing::road_environment(server_->name());
  options.environment.emplace_back("XDG_CONFIG_HOME", own_settings_.string());
  testing::Process script(run_script, options);
  const ::Window window = wait_for_window();
  ASSERT_NE(window, 0u) << "no preview window";
  const std::optional<Area> design = wait_for_design(window);
  ASSERT_TRUE(design) << "the design is not on the screen";
  const std::optional<std::pair<int, int>> title = testing::first_line_middle(server_->screenshot(window), *design);
  ASSERT_TRUE(title) << "no text in the design";
  ASSERT_TRUE(switch_design_mode_on(window)) << "design mode did not come on";
  server_->click(window, title->first, title->second);
  ASSERT_NO_FATAL_FAILURE(type_the_title_in_the_panel(window, "things"));
  const fs::path main = project / "main.tarno";
  EXPECT_TRUE(testing::wait_for([&] { return testing::read_file(main).find("text: \"things\";") != std::string::npos; },
                                event_limit))
      << "the file holds:\n" << testing::read_file(main);
  const fs::path stored = own_settings_ / "tarno" / "lsp" / "preview-settings.json";
  EXPECT_TRUE(testing::wait_for(
      [&] { return testing::read_file(stored).find("\"show_properties\": true") != std::string::npos; }, event_limit))
      << "the settings file holds: " << testing::read_file(stored);
  server_->close(window);
  const testing::ProcessResult result = script.wait();
  EXPECT_EQ(result.exit_status, 0) << result.err;
}

}  // namespace
}  // namespace tarno_lsp

namespace tarno_lsp {
namespace {

// A panel edit undone from the Edit menu and redone by the keyboard: each
// comes to the editor as the workspace edit that restores the text, and once
// the undone text is built the task rows show what they showed before the edit,
// nothing the panel drew meanwhile.
TEST_F(PreviewRoad, APanelEditIsUndoneAndRedoneInTheEditor) {
  std::optional<Shown> shown = show_the_design();
  ASSERT_TRUE(shown);
  const auto& [client, window, design] = *shown;
  const std::optional<Picture> unselected = design_now(window);
  ASSERT_TRUE(unselected);
  select_the_title(*client, window, design);
  ASSERT_FALSE(HasFatalFailure());
  // The design as design mode shows it, with the title selected.
  std::optional<Picture> first;
  ASSERT_TRUE(testing::wait_for([&] { return (first = design_now(window)) && !same_rows(*first, *unselected, 0, 50); },
                                event_limit));
  type_the_title_in_the_panel(window, "chores");
  ASSERT_FALSE(HasFatalFailure());
  const std::optional<std::string> edited = apply_next_edit(*client, main_text, 2);
  ASSERT_TRUE(edited) << "no workspace edit of main.tarno";

  // The design shows the panel's value before the edit's build is installed, and until
  // then the preview takes no undo; installing a build closes the window's popups too.
  // Edit > Undo is chosen once the build is in.
  ASSERT_TRUE(wait_for_build(*client, 2)) << "the edited text was not built";
  ASSERT_TRUE(choose_undo(window)) << "no enabled Undo in the Edit menu";
  const std::optional<std::string> undone = apply_next_edit(*client, *edited, 3);
  ASSERT_TRUE(undone) << "Undo sent no workspace edit";
  EXPECT_EQ(*undone, main_text);

  // The body takes the keys once a click on a bare spot of the header gave it the
  // focus; the panel's field would take them first. Until the undone text's build is
  // installed the preview takes no redo, and that build's panel may take the focus again.
  ASSERT_TRUE(wait_for_build(*client, 3)) << "the undone text was not built";
  // The task rows, well above the blinking text field and below the title's frame.
  std::optional<Picture> undone_design;
  EXPECT_TRUE(testing::wait_for(
      [&] { return (undone_design = design_now(window)) && same_rows_nearby(*first, *undone_design, 60, 480); },
      event_limit))
      << "the task rows differ from the first picture after the undo";
  const Screen now = server_->screenshot(window);
  const std::optional<std::pair<int, int>> bare = now.rgba.empty() ? std::nullopt : testing::bare_header_spot(now);
  ASSERT_TRUE(bare) << "no bare spot in the header";
  server_->click(window, bare->first, bare->second);
  server_->key(XK_z, true, true);
  const std::optional<std::string> redone = apply_next_edit(*client, *undone, 4);
  ASSERT_TRUE(redone) << "Redo sent no workspace edit";
  EXPECT_EQ(*redone, *edited);
  EXPECT_THAT(errors_of(*client, 4), ::testing::IsEmpty());

  end_session(*client);
}

}  // namespace
}  // namespace tarno_lsp

namespace tarno_lsp {
namespace {

// `text` with the to-do title's text made `title`, as a commit in the panel edits it.
std::string with_title(std::string text, std::string_view title) {
  constexpr std::string_view written = "text: \"Tasks\";";
  text.replace(text.find(written), written.size(), "text: \"" + std::string(title) + "\";");
  return text;
}

// A text committed in the panel's field and undone without a build (the undo changes
// only the literal the commit changed): the field shows the property's value again, as
// it showed it before the edit (a caret may stand beside it).
TEST_F(PreviewRoad, AnUndonePanelEditShowsThePropertysValueInTheField) {
  std::optional<Shown> shown = show_the_design();
  ASSERT_TRUE(shown);
  const auto& [client, window, design] = *shown;
  select_the_title(*client, window, design);
  ASSERT_FALSE(HasFatalFailure());
  Area field;
  Screen untouched;
  type_the_title_in_the_panel(window, "chores", &field, &untouched);
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<int> title = grey_ink_columns(untouched);
  ASSERT_FALSE(title.empty()) << "the field showed no text";
  const std::optional<std::string> edited = apply_next_edit(*client, main_text, 2);
  ASSERT_TRUE(edited) << "no workspace edit of main.tarno";
  ASSERT_TRUE(wait_for_build(*client, 2)) << "the edited text was not built";
  ASSERT_TRUE(choose_undo(window)) << "no enabled Undo in the Edit menu";
  const std::optional<std::string> undone = apply_next_edit(*client, *edited, 3);
  ASSERT_TRUE(undone) << "Undo sent no workspace edit";
  ASSERT_TRUE(wait_for_build(*client, 3)) << "the undone text was not built";
  // The field may have its focus back from the menu, its text all selected: End leaves
  // the text as it is drawn unselected.
  server_->key(XK_End);
  std::vector<int> now;
  EXPECT_TRUE(testing::wait_for(
      [&] {
        now = grey_ink_columns(server_->screenshot(window, field.x, field.y, field.width, field.height));
        std::vector<int> missing;
        std::set_difference(title.begin(), title.end(), now.begin(), now.end(), std::back_inserter(missing));
        return missing.empty() && now.size() <= title.size() + 2;
      },
      event_limit))
      << "the field shows " << now.size() << " columns of text, " << title.size() << " before the edit";
  end_session(*client);
}

// An edit from the editor while the user types in the panel's field: the field keeps
// what is typed, and Return then commits it.
TEST_F(PreviewRoad, AnEditFromTheEditorKeepsWhatIsTypedInThePanel) {
  std::optional<Shown> shown = show_the_design();
  ASSERT_TRUE(shown);
  const auto& [client, window, design] = *shown;
  select_the_title(*client, window, design);
  ASSERT_FALSE(HasFatalFailure());
  Area field;
  type_the_title_in_the_panel(window, "chores", &field, nullptr, false);
  ASSERT_FALSE(HasFatalFailure());
  const auto field_ink = [&] {
    return grey_ink_columns(server_->screenshot(window, field.x, field.y, field.width, field.height));
  };
  const std::vector<int> typed = field_ink();
  const std::string commented = main_text + "// A note\n";
  change_main_text(*client, commented, 2);
  ASSERT_TRUE(wait_for_build(*client, 2)) << "the editor's text was not built";
  // The field as it was typed, a caret aside.
  std::vector<int> now = field_ink();
  std::vector<int> missing;
  std::set_difference(typed.begin(), typed.end(), now.begin(), now.end(), std::back_inserter(missing));
  EXPECT_LE(missing.size(), 2u) << "the field lost what was typed";
  server_->key(XK_Return);
  const std::optional<std::string> edited = apply_next_edit(*client, commented, 3);
  ASSERT_TRUE(edited) << "no workspace edit of main.tarno";
  EXPECT_NE(edited->find("text: \"chores\";"), std::string::npos) << *edited;
  end_session(*client);
}

// Text typed in a property field and not committed, then another element chosen in the
// outline, which takes no keyboard: the field is left, so the text is committed to the
// element it was typed for, and then shows the other element's value, also once the
// commit is built (the other element stands further down in the text by then). Ctrl+Z
// undoes the commit at once: the keyboard is with the editing UI's body. The other
// element is a Text too, whose panel lists the same properties.
TEST_F(PreviewRoad, AnotherElementChosenInTheOutlineTakesWhatIsTypedToTheFirst) {
  std::optional<Shown> shown = show_the_design();
  ASSERT_TRUE(shown);
  const auto& [client, window, design] = *shown;
  select_the_title(*client, window, design);
  ASSERT_FALSE(HasFatalFailure());
  std::pair<int, int> title_spot, other_spot;
  open_the_outline(window, title_spot, other_spot);
  ASSERT_FALSE(HasFatalFailure());
  std::vector<Area> boxes;
  ASSERT_TRUE(wait_for_settled_boxes(window, boxes, [](const std::vector<Area>& b) { return b.size() >= 2; }));
  const Area field = boxes[1];
  const auto field_ink = [&] {
    return grey_ink_columns(server_->screenshot(window, field.x, field.y, field.width, field.height));
  };
  // The same columns of text, a caret aside.
  const auto shows = [&](const std::vector<int>& expected) { return columns_apart(expected, field_ink()) <= 2; };
  // The field's text, once the panel has settled: the same twice in a row, and not `unlike`.
  const auto settled_ink = [&](const std::vector<int>& unlike) {
    std::vector<int> now, seen_before;
    testing::wait_for(
        [&] {
          seen_before = std::move(now);
          now = field_ink();
          return !now.empty() && now == seen_before && columns_apart(now, unlike) > 2;
        },
        event_limit, milliseconds(200));
    return now;
  };
  const std::vector<int> title = field_ink();
  ASSERT_FALSE(title.empty()) << "the field shows no text";
  // The other Text's value, as the field shows it.
  server_->click(window, other_spot.first, other_spot.second);
  ASSERT_TRUE(receive_shown_document(*client, event_limit)) << "the outline's row selected nothing";
  const std::vector<int> other = settled_ink(title);
  ASSERT_FALSE(other.empty()) << "the field shows the title for the other Text";
  server_->click(window, title_spot.first, title_spot.second);
  ASSERT_TRUE(receive_shown_document(*client, event_limit)) << "the outline's row selected nothing";
  ASSERT_TRUE(testing::wait_for([&] { return shows(title); }, event_limit)) << "the field shows no title";

  const auto picture = [&] { return server_->screenshot(window, field.x, field.y, field.width, field.height); };
  const Screen unfocused = picture();
  server_->click(window, field.centre_x(), field.centre_y());
  ASSERT_TRUE(testing::wait_for([&] { return picture().rgba != unfocused.rgba; }, event_limit))
      << "the field did not take the focus";
  const Screen focused = picture();
  server_->key(XK_a, true);
  server_->type("chores");
  ASSERT_TRUE(testing::wait_for_typed_field(picture, focused, event_limit)) << "the field took no typing";
  server_->click(window, other_spot.first, other_spot.second);
  const CommitAndChoice chosen = receive_commit_and_choice(*client, main_text, 2);
  ASSERT_TRUE(chosen.text) << "leaving the field committed nothing";
  const std::string& edited = *chosen.text;
  EXPECT_EQ(edited, with_title(main_text, "chores"));
  ASSERT_TRUE(chosen.shown) << "the outline's row selected nothing";
  ASSERT_TRUE(chosen.built) << "the edited text was not built";
  EXPECT_TRUE(testing::wait_for([&] { return shows(other); }, event_limit))
      << "the field does not show the other Text's value";

  server_->key(XK_z, true);
  const std::optional<std::string> undone = apply_next_edit(*client, edited, 3);
  ASSERT_TRUE(undone) << "Ctrl+Z sent no workspace edit";
  EXPECT_EQ(*undone, main_text);
  end_session(*client);
}

// Text typed in the title's field and not committed, then the filter bar below it clicked on
// the canvas: the field is left, so the text is committed to the title, and the filter bar
// is selected, also once the commit is built.
TEST_F(PreviewRoad, AnotherElementClickedOnTheCanvasTakesWhatIsTypedToTheFirst) {
  std::optional<TitleProperties> opened = show_the_title_properties(2u);
  ASSERT_TRUE(opened);
  const auto& [client, window, design] = opened->shown;
  const Area field = opened->boxes[1];
  const auto picture = [&] { return server_->screenshot(window, field.x, field.y, field.width, field.height); };
  const Screen unfocused = picture();
  server_->click(window, field.centre_x(), field.centre_y());
  ASSERT_TRUE(testing::wait_for([&] { return picture().rgba != unfocused.rgba; }, event_limit))
      << "the field did not take the focus";
  const Screen focused = picture();
  server_->key(XK_a, true);
  server_->type("chores");
  ASSERT_TRUE(testing::wait_for_typed_field(picture, focused, event_limit)) << "the field took no typing";
  // The filter bar: the second line of text of the design, the buttons' labels.
  const Screen now = server_->screenshot(window);
  const auto lines = testing::text_lines(now, design);
  ASSERT_GE(lines.size(), 2u) << "no filter bar in the design";
  const auto& [bar, columns] = lines[1];
  server_->click(window, (columns.front() + columns.back()) / 2, bar.centre_y());
  const CommitAndChoice chosen = receive_commit_and_choice(*client, main_text, 2);
  ASSERT_TRUE(chosen.text) << "leaving the field committed nothing";
  EXPECT_EQ(*chosen.text, with_title(main_text, "chores"));
  ASSERT_TRUE(chosen.shown) << "the click selected nothing";
  EXPECT_EQ(chosen.shown->at("params").at("selection").at("start").at("line").as_int64(),
            line_of(main_text, "bar :="));
  ASSERT_TRUE(chosen.built) << "the edited text was not built";
  // The id's field shows the filter bar's id, where the title has none.
  EXPECT_TRUE(testing::wait_for(
      [&] {
        std::vector<Area> boxes = testing::panel_boxes(server_->screenshot(window));
        return !boxes.empty() &&
               !grey_ink_columns(server_->screenshot(window, boxes[0].x, boxes[0].y, boxes[0].width, boxes[0].height))
                    .empty();
      },
      event_limit))
      << "the panel does not show the filter bar";
  end_session(*client);
}

// A panel edit committed, the field clicked again, then another element, one with lines of
// other properties, chosen in the outline, which takes no keyboard: the field goes with its
// line, and Ctrl+Z undoes the edit at once, the keyboard with the editing UI's body rather
// than nowhere.
TEST_F(PreviewRoad, CtrlZUndoesAtOnceAfterAnotherElementIsChosenInTheOutline) {
  std::optional<Shown> shown = show_the_design();
  ASSERT_TRUE(shown);
  const auto& [client, window, design] = *shown;
  select_the_title(*client, window, design);
  ASSERT_FALSE(HasFatalFailure());
  std::pair<int, int> title_spot, other_spot;
  open_the_outline(window, title_spot, other_spot);
  ASSERT_FALSE(HasFatalFailure());
  std::vector<Area> boxes;
  ASSERT_TRUE(wait_for_settled_boxes(window, boxes, [](const std::vector<Area>& b) { return b.size() >= 2; }));
  const Area field = boxes[1];
  const auto picture = [&] { return server_->screenshot(window, field.x, field.y, field.width, field.height); };
  const Screen unfocused = picture();
  server_->click(window, field.centre_x(), field.centre_y());
  ASSERT_TRUE(testing::wait_for([&] { return picture().rgba != unfocused.rgba; }, event_limit))
      << "the field did not take the focus";
  const Screen focused = picture();
  server_->key(XK_a, true);
  server_->type("chores");
  ASSERT_TRUE(testing::wait_for_typed_field(picture, focused, event_limit));
  server_->key(XK_Return);
  const std::optional<std::string> edited = apply_next_edit(*client, main_text, 2);
  ASSERT_TRUE(edited) << "no workspace edit of main.tarno";
  ASSERT_TRUE(wait_for_build(*client, 2)) << "the edited text was not built";
  const std::vector<int> typed = grey_ink_columns(picture());

  // The outline after the edit's build, once it has settled: the same twice in a row, the
  // title's row selected.
  const auto outline = [&] {
    const int top = title_spot.second - 60;
    return server_->screenshot(window, title_spot.first, top, 200, other_spot.second + 60 - top);
  };
  std::vector<std::uint8_t> settled, outline_before;
  ASSERT_TRUE(testing::wait_for(
      [&] {
        outline_before = std::move(settled);
        settled = outline().rgba;
        return settled == outline_before &&
               testing::is_accent(testing::rgb_at(server_->screenshot(window), title_spot.first, title_spot.second));
      },
      event_limit, milliseconds(200)))
      << "the outline did not settle with the title selected";

  server_->click(window, field.centre_x(), field.centre_y());
  // The title's layout, the row above it, whose place in the text the edit left as it was.
  server_->click(window, title_spot.first, title_spot.second - 38);
  ASSERT_TRUE(receive_shown_document(*client, event_limit)) << "the outline's row selected nothing";
  // The layout's lines, once the panel has settled: the same twice in a row.
  std::vector<int> other, seen_before;
  ASSERT_TRUE(testing::wait_for(
      [&] {
        seen_before = std::move(other);
        other = grey_ink_columns(picture());
        return !other.empty() && other == seen_before && other != typed;
      },
      event_limit, milliseconds(200)))
      << "the panel shows the title's lines for the layout";
  server_->key(XK_z, true);
  const std::optional<std::string> undone = apply_next_edit(*client, *edited, 3);
  ASSERT_TRUE(undone) << "Ctrl+Z sent no workspace edit";
  EXPECT_EQ(*undone, main_text);
  end_session(*client);
}

// A build that leaves the design's properties as they were keeps the simulation-data
// panel's editors, the one with the keyboard among them, and the keys go on reaching
// the design, so that Ctrl+Shift+Z redoes what Edit > Undo undid while the keyboard was
// in that panel.
TEST_F(PreviewRoad, CtrlShiftZRedoesAfterABuildWithTheKeyboardInTheSimulationData) {
  std::optional<Shown> shown = show_the_design();
  ASSERT_TRUE(shown);
  const auto& [client, window, design] = *shown;
  select_the_title(*client, window, design);
  ASSERT_FALSE(HasFatalFailure());
  type_the_title_in_the_panel(window, "chores");
  ASSERT_FALSE(HasFatalFailure());
  const std::optional<std::string> edited = apply_next_edit(*client, main_text, 2);
  ASSERT_TRUE(edited) << "no workspace edit of main.tarno";
  ASSERT_TRUE(wait_for_build(*client, 2)) << "the edited text was not built";

  // The properties panel closed, the simulation data opened in its place: its editors
  // are the counts' button, the filter's box and the tasks' button.
  const auto design_x = [&]() -> std::optional<int> {
    const Screen now = server_->screenshot(window);
    const std::optional<Area> area = now.rgba.empty() ? std::nullopt : design_area(now);
    if (!area) return std::nullopt;
    return area->x;
  };
  const std::optional<int> aside = design_x();
  ASSERT_TRUE(aside) << "the design is not on the screen";
  ASSERT_TRUE(click_header(window, testing::properties_toggle)) << "no properties toggle in the header";
  ASSERT_TRUE(testing::wait_for(
      [&] {
        const std::optional<int> x = design_x();
        return x && std::abs(*x - *aside) > 3;
      },
      event_limit))
      << "the properties panel did not close";
  const std::vector<Area> editors = open_panel(window, testing::simulation_data_toggle);
  ASSERT_EQ(editors.size(), 3u) << "no simulation data panel";
  const Area filter = editors[1];
  const auto box = [&] { return server_->screenshot(window, filter.x, filter.y, filter.width, filter.height); };
  const Screen unfocused = box();
  // The box's list opened and closed with Escape: the box keeps the keyboard.
  server_->click(window, filter.centre_x(), filter.centre_y());
  ASSERT_TRUE(testing::wait_for([&] { return box().rgba != unfocused.rgba; }, event_limit))
      << "the filter's box did not open";
  server_->key(XK_Escape);
  ASSERT_TRUE(choose_undo(window)) << "no enabled Undo in the Edit menu";
  const std::optional<std::string> undone = apply_next_edit(*client, *edited, 3);
  ASSERT_TRUE(undone) << "Undo sent no workspace edit";
  EXPECT_EQ(*undone, main_text);
  ASSERT_TRUE(wait_for_build(*client, 3)) << "the undone text was not built";
  // The box is the one it was, and keeps the focus it showed.
  const Screen kept = box();
  EXPECT_NE(kept.rgba, unfocused.rgba) << "the filter's box lost the focus in the build";
  server_->key(XK_z, true, true);
  const std::optional<std::string> redone = apply_next_edit(*client, *undone, 4);
  ASSERT_TRUE(redone) << "Ctrl+Shift+Z sent no workspace edit";
  EXPECT_EQ(*redone, *edited);
  end_session(*client);
}

// The colour picker closed with the keyboard in its search field: the keys go on reaching
// the design, and Ctrl+Z undoes the edit made before.
TEST_F(PreviewRoad, CtrlZUndoesAtOnceAfterThePickerIsClosedWithTheKeyboardInIt) {
  std::optional<Shown> shown = show_the_design();
  ASSERT_TRUE(shown);
  const auto& [client, window, design] = *shown;
  select_the_title(*client, window, design);
  ASSERT_FALSE(HasFatalFailure());
  type_the_title_in_the_panel(window, "chores");
  ASSERT_FALSE(HasFatalFailure());
  const std::optional<std::string> edited = apply_next_edit(*client, main_text, 2);
  ASSERT_TRUE(edited) << "no workspace edit of main.tarno";
  ASSERT_TRUE(wait_for_build(*client, 2)) << "the edited text was not built";
  // The id, the text, then the colour, whose field shows the palette's name it is bound to.
  std::vector<Area> boxes;
  ASSERT_TRUE(wait_for_settled_boxes(window, boxes, [](const std::vector<Area>& b) { return b.size() >= 3; }));
  const Area color = boxes[2];
  // A click on the selected title gives its frame the keyboard, away from the panel.
  const std::optional<std::pair<int, int>> title = testing::first_line_middle(server_->screenshot(window), design);
  ASSERT_TRUE(title) << "no text in the design";
  server_->click(window, title->first, title->second);
  const Screen closed = server_->screenshot(window);
  ASSERT_FALSE(closed.rgba.empty());
  // The picker stands 16px into the body, below the menu bar: its mode bar with the close
  // button at its right end, then the palette's search field.
  const int left = 16, top = testing::shell_of(closed).header_top + 16;
  const auto search = [&] { return server_->screenshot(window, left + 16, top + 52, 200, 24); };
  const Screen before = search();
  server_->click(window, color.centre_x(), color.centre_y());
  ASSERT_TRUE(testing::wait_for([&] { return search().rgba != before.rgba; }, event_limit)) << "no picker opened";
  const Screen unfocused = search();
  server_->click(window, left + 120, top + 64);
  ASSERT_TRUE(testing::wait_for([&] { return search().rgba != unfocused.rgba; }, event_limit))
      << "the search field did not take the focus";
  const Screen focused = search();
  server_->type("mut");
  ASSERT_TRUE(testing::wait_for_typed_field(search, focused, event_limit)) << "the search field shows no text";
  server_->click(window, left + 224, top + 21);
  ASSERT_TRUE(testing::wait_for([&] { return search().rgba == before.rgba; }, event_limit)) << "the picker stayed";
  server_->key(XK_z, true);
  const std::optional<std::string> undone = apply_next_edit(*client, *edited, 3);
  ASSERT_TRUE(undone) << "Ctrl+Z sent no workspace edit";
  EXPECT_EQ(*undone, main_text);
  end_session(*client);
}

// A design of its own for the colour picker: two rectangles of literal colours.
constexpr const char* kSwatchesDesign = R"tarno(export component Swatches inherits Window {
    preferred-width: 320px;
    preferred-height: 560px;
    background: #f7f7f9;
    first := Rectangle {
        x: 40px;
        y: 40px;
        width: 200px;
        height: 100px;
        background: #ff0000;
    }
    second := Rectangle {
        x: 40px;
        y: 200px;
        width: 200px;
        height: 100px;
        background: #0000ff;
    }
}
)tarno";

// The swatches design written into a project of its own, which goes with it.
class SwatchesProject {
 public:
  SwatchesProject()
      : directory_(fs::temp_directory_path() / ("tarno-road-swatches-" + std::to_string(::getpid()))) {
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    std::ofstream(directory_ / "tarno-project.json") << R"({ "edition": "1.19", "main": "main.tarno" })";
    std::ofstream(directory_ / "main.tarno") << kSwatchesDesign;
  }
  SwatchesProject(const SwatchesProject&) = delete;
  SwatchesProject& operator=(const SwatchesProject&) = delete;
  ~SwatchesProject() { fs::remove_all(directory_); }
  const fs::path& directory() const { return directory_; }

 private:
  fs::path directory_;
};

// The editor's side of the preview's next workspace edit, as `apply_next_edit` takes it,
// with the label the preview gave it ("Edit property", "Undo ...").
struct LabelledEdit {
  std::string label;
  std::optional<std::string> text;
};

// The colour picker of the first rectangle's background, opened from the swatch of its
// field in the properties panel, with the keyboard: a colour picked and applied, then
// Delete and a text undone in the picker's hex field, which reach nothing behind it, and
// another colour applied; Ctrl+Z undoes that colour, and the picker shows the colour the
// property has again, Ctrl+Shift+Z redoes it. Once Escape closed the picker, Ctrl+Z
// undoes it again from the editing UI's body.
TEST_F(PreviewRoad, TheUndoKeysUndoAndRedoAColourAppliedInTheOpenPicker) {
  const SwatchesProject project;
  use_project(project.directory(), "main.tarno", "Swatches");
  std::optional<Shown> shown = show_the_design();
  ASSERT_TRUE(shown);
  const auto& [client, window, design] = *shown;
  const auto next_edit = [&](const std::string& text, std::int64_t version) {
    LabelledEdit edit;
    std::optional<json::value> request = client->receive_method("workspace/applyEdit", event_limit);
    if (!request) return edit;
    edit.label = request->at("params").at("label").as_string();
    edit.text = testing::applied(text, request->at("params").at("edit"), main_url);
    client->send(json::object{{"jsonrpc", "2.0"},
                              {"id", request->at("id")},
                              {"result", json::object{{"applied", edit.text.has_value()}}}});
    if (edit.text) change_main_text(*client, *edit.text, version);
    return edit;
  };
  ASSERT_TRUE(switch_design_mode_on(window)) << "design mode did not come on";
  server_->click(window, design.x + 140, design.y + 90);
  ASSERT_TRUE(receive_shown_document(*client, event_limit)) << "the rectangle was not selected";
  // id, backdrop-blur, then background, whose swatch at the left of its field opens the picker.
  const std::vector<Area> boxes = open_panel(window, testing::properties_toggle);
  ASSERT_GE(boxes.size(), 3u) << "no properties panel";
  const Area background = boxes[2];

  // The picker stands 16px into the body, below the menu bar: under its 40px mode bar the
  // colour field, 16px in, then the row of the hex field, its swatch at the left, and the
  // Apply button further down.
  const int left = 16, top = testing::shell_of(server_->screenshot(window)).header_top + 16;
  const auto swatch = [&] {
    const Screen spot = server_->screenshot(window, left + 28, top + 288, 1, 1);
    return spot.rgba.empty() ? Rgb{} : testing::rgb_at(spot, 0, 0);
  };
  const Area hex_text{left + 51, top + 279, 120, 18};
  const auto hex_field = [&] { return server_->screenshot(window, hex_text.x, hex_text.y, hex_text.width, hex_text.height); };
  const auto apply = [&] { server_->click(window, left + 120, top + 361); };
  const Rgb red{0xff, 0x00, 0x00};
  server_->click(window, background.x + 16, background.centre_y());
  ASSERT_TRUE(testing::wait_for([&] { return swatch() == red; }, event_limit)) << "no picker of the red background";

  server_->click(window, left + 84, top + 108);
  ASSERT_TRUE(testing::wait_for([&] { return swatch() != red; }, event_limit)) << "the picked colour does not show";
  const Rgb first_colour = swatch();
  apply();
  const LabelledEdit first = next_edit(main_text, 2);
  ASSERT_TRUE(first.text) << "Apply sent no workspace edit";
  EXPECT_NE(*first.text, main_text);
  ASSERT_TRUE(wait_for_build(*client, 2)) << "the applied colour was not built";

  // Delete while the picker has the keyboard, then "12" typed at the end of the hex text
  // and undone there; the next edit is the next colour's, not a deletion or an undo.
  server_->key(XK_Delete);
  server_->click(window, hex_text.x + 40, hex_text.centre_y());
  server_->key(XK_End);
  ASSERT_TRUE(testing::wait_for([&] { return grey_ink_columns(hex_field()).size() > 8; }, event_limit))
      << "the hex field shows no text";
  const Screen before_typing = hex_field();
  const std::vector<int> hex_before = grey_ink_columns(before_typing);
  server_->type("12");
  ASSERT_TRUE(testing::wait_for_typed_field(hex_field, before_typing, event_limit)) << "the hex field took no typing";
  server_->key(XK_z, true);
  EXPECT_TRUE(testing::wait_for([&] { return columns_apart(hex_before, grey_ink_columns(hex_field())) <= 2; },
                                event_limit))
      << "Ctrl+Z did not undo the text typed in the hex field";
  server_->click(window, left + 160, top + 140);
  ASSERT_TRUE(testing::wait_for([&] { return swatch() != first_colour; }, event_limit))
      << "the second colour does not show";
  const Rgb second_colour = swatch();
  apply();
  const LabelledEdit second = next_edit(*first.text, 3);
  ASSERT_TRUE(second.text) << "Apply sent no workspace edit";
  EXPECT_EQ(second.label, "Edit property");
  ASSERT_TRUE(wait_for_build(*client, 3)) << "the second colour was not built";

  server_->key(XK_z, true);
  const LabelledEdit undone = next_edit(*second.text, 4);
  ASSERT_TRUE(undone.text) << "Ctrl+Z sent no workspace edit";
  EXPECT_EQ(*undone.text, *first.text);
  EXPECT_TRUE(testing::wait_for([&] { return swatch() == first_colour; }, event_limit))
      << "the picker does not show the undone colour";
  ASSERT_TRUE(wait_for_build(*client, 4)) << "the undone text was not built";
  server_->key(XK_z, true, true);
  const LabelledEdit redone = next_edit(*undone.text, 5);
  ASSERT_TRUE(redone.text) << "Ctrl+Shift+Z sent no workspace edit";
  EXPECT_EQ(*redone.text, *second.text);
  ASSERT_TRUE(wait_for_build(*client, 5)) << "the redone text was not built";
  // The picker follows the redone text a frame or more after its build: until it shows the
  // second colour again, its spot is no sign of the picker having gone.
  ASSERT_TRUE(testing::wait_for([&] { return swatch() == second_colour; }, event_limit))
      << "the picker does not show the redone colour";

  server_->key(XK_Escape);
  ASSERT_TRUE(testing::wait_for([&] { return swatch() != second_colour; }, event_limit)) << "Escape left the picker";
  server_->key(XK_z, true);
  const LabelledEdit again = next_edit(*redone.text, 6);
  ASSERT_TRUE(again.text) << "Ctrl+Z sent no workspace edit once the picker was closed";
  EXPECT_EQ(*again.text, *first.text);
  end_session(*client);
}

// The colour picker opened on the first rectangle's background: Tab and Shift+Tab, each
// pressed more times than the picker has stops, move its focus ring and never reach the
// editing UI's header or properties panel, whose pixels stay as they were; Escape closes
// it, and the keyboard goes on being heard by the editing UI (Ctrl+Z undoes nothing
// applied, so the picker simply is gone).
TEST_F(PreviewRoad, TabTurnsRoundInsideTheOpenColourPicker) {
  const SwatchesProject project;
  use_project(project.directory(), "main.tarno", "Swatches");
  std::optional<Shown> shown = show_the_design();
  ASSERT_TRUE(shown);
  const auto& [client, window, design] = *shown;
  ASSERT_TRUE(switch_design_mode_on(window)) << "design mode did not come on";
  server_->click(window, design.x + 140, design.y + 90);
  ASSERT_TRUE(receive_shown_document(*client, event_limit)) << "the rectangle was not selected";
  const std::vector<Area> boxes = open_panel(window, testing::properties_toggle);
  ASSERT_GE(boxes.size(), 3u) << "no properties panel";
  const Area background = boxes[2];

  const Screen whole = server_->screenshot(window);
  ASSERT_FALSE(whole.rgba.empty());
  const int header_top = testing::shell_of(whole).header_top;
  const int left = 16, top = header_top + 16;
  const auto swatch = [&] {
    const Screen spot = server_->screenshot(window, left + 28, top + 288, 1, 1);
    return spot.rgba.empty() ? Rgb{} : testing::rgb_at(spot, 0, 0);
  };
  server_->click(window, background.x + 16, background.centre_y());
  ASSERT_TRUE(testing::wait_for([&] { return swatch() == Rgb{0xff, 0x00, 0x00}; }, event_limit))
      << "no picker of the red background";
  server_->park_pointer();
  // The picker is 240px wide; its shadow reaches 40px further. Right of it the properties
  // panel, above it the header: where a focus ring that left the picker would show.
  const int beside = left + 240 + 40;
  const auto outside = [&] {
    const Screen right = server_->screenshot(window, beside, 0, whole.width - beside, whole.height);
    const Screen above = server_->screenshot(window, 0, 0, beside, top - 8);
    return std::make_pair(right.rgba, above.rgba);
  };
  const auto picker = [&] { return server_->screenshot(window, left, top, 240, 400).rgba; };
  ASSERT_TRUE(testing::wait_for([&] { return !picker().empty(); }, event_limit));
  // Settled: the panel's field let go of its press and hover.
  auto still = outside();
  ASSERT_TRUE(testing::wait_for(
      [&] {
        std::this_thread::sleep_for(milliseconds(100));
        auto now = outside();
        const bool same = now == still;
        still = std::move(now);
        return same;
      },
      event_limit));
  for (const bool back : {false, true}) {
    SCOPED_TRACE(back ? "Shift+Tab" : "Tab");
    for (int press = 0; press < 30; ++press) {
      SCOPED_TRACE(press);
      const auto before = picker();
      server_->key(XK_Tab, false, back);
      EXPECT_TRUE(testing::wait_for([&] { return picker() != before; }, event_limit))
          << "the focus ring did not move in the picker";
      ASSERT_TRUE(outside() == still) << "the keyboard left the picker for the controls behind it";
    }
  }
  server_->key(XK_Escape);
  EXPECT_TRUE(testing::wait_for([&] { return swatch() != Rgb{0xff, 0x00, 0x00}; }, event_limit))
      << "Escape left the picker open";
  end_session(*client);
}

// Code committed in a property's code field that makes the property a plain number: the
// row shows the number's own field in place of the code field, which had the keyboard;
// Ctrl+Z still undoes the commit at once.
TEST_F(PreviewRoad, CtrlZUndoesAtOnceAfterTheCodeFieldWithTheKeyboardBecameANumberField) {
  tarno_testing::TempDir project;
  tarno_testing::write_file(project.path() / "tarno-project.json", R"({ "edition": "1.19", "main": "main.tarno" })");
  tarno_testing::write_file(project.path() / "main.tarno", R"tarno(export component Blurred inherits Window {
    preferred-width: 320px;
    preferred-height: 300px;
    background: #f7f7f9;
    Rectangle {
        x: 40px;
        y: 40px;
        width: 200px;
        height: 100px;
        background: #ff0000;
        backdrop-blur: 1px * 2;
    }
}
)tarno");
  use_project(project.path(), "main.tarno", "Blurred");
  std::optional<Shown> shown = show_the_design();
  ASSERT_TRUE(shown);
  const auto& [client, window, design] = *shown;
  ASSERT_TRUE(switch_design_mode_on(window)) << "design mode did not come on";
  server_->click(window, design.x + 140, design.y + 90);
  ASSERT_TRUE(receive_shown_document(*client, event_limit)) << "the rectangle was not selected";
  // The id, then backdrop-blur, shown as code.
  const std::vector<Area> boxes = open_panel(window, testing::properties_toggle);
  ASSERT_GE(boxes.size(), 2u) << "no properties panel";
  ASSERT_TRUE(commit_in_field(window, boxes[1], "3px")) << "the code field took no typing";
  const std::optional<std::string> edited = apply_next_edit(*client, main_text, 2);
  ASSERT_TRUE(edited) << "no workspace edit of main.tarno";
  EXPECT_NE(edited->find("backdrop-blur: 3px;"), std::string::npos) << *edited;
  ASSERT_TRUE(wait_for_build(*client, 2)) << "the edited text was not built";
  // The row's number field has come in place of its code field.
  std::vector<Area> now;
  const auto number_field_shown = [&](const std::vector<Area>& b) { return b.size() > 2 && b[1] != boxes[1]; };
  ASSERT_TRUE(wait_for_settled_boxes(window, now, number_field_shown)) << "the row still shows its code field";
  server_->key(XK_z, true);
  const std::optional<std::string> undone = apply_next_edit(*client, *edited, 3);
  ASSERT_TRUE(undone) << "Ctrl+Z sent no workspace edit";
  EXPECT_EQ(*undone, main_text);
  end_session(*client);
}

// Text typed in the title's field and not committed, then the editor's cursor moved onto
// another element: the field is left, so the text is committed to the title, and the
// other element is selected; Ctrl+Z then undoes the commit from the editing UI's body.
TEST_F(PreviewRoad, TheEditorsCursorOnAnotherElementTakesWhatIsTypedToTheFirst) {
  std::optional<Shown> shown = show_the_design();
  ASSERT_TRUE(shown);
  const auto& [client, window, design] = *shown;
  select_the_title(*client, window, design);
  ASSERT_FALSE(HasFatalFailure());
  Area field;
  type_the_title_in_the_panel(window, "chores", &field, nullptr, false);
  ASSERT_FALSE(HasFatalFailure());
  // The filter bar's type name, where the editor's cursor goes.
  const int bar = line_of(main_text, "bar :=");
  ASSERT_GE(bar, 0);
  client->request(2, "textDocument/documentHighlight",
                  json::object{{"textDocument", json::object{{"uri", main_url}}},
                               {"position", json::object{{"line", bar}, {"character", 16}}}});
  const std::optional<std::string> edited = apply_next_edit(*client, main_text, 2);
  ASSERT_TRUE(edited) << "moving the editor's cursor committed nothing";
  EXPECT_EQ(*edited, with_title(main_text, "chores"));
  ASSERT_TRUE(wait_for_build(*client, 2)) << "the edited text was not built";
  // The id's field shows the filter bar's id, where the title has none.
  EXPECT_TRUE(testing::wait_for(
      [&] {
        std::vector<Area> boxes = testing::panel_boxes(server_->screenshot(window));
        return !boxes.empty() &&
               !grey_ink_columns(server_->screenshot(window, boxes[0].x, boxes[0].y, boxes[0].width, boxes[0].height))
                    .empty();
      },
      event_limit))
      << "the panel does not show the filter bar";
  server_->key(XK_z, true);
  const std::optional<std::string> undone = apply_next_edit(*client, *edited, 3);
  ASSERT_TRUE(undone) << "Ctrl+Z sent no workspace edit";
  EXPECT_EQ(*undone, main_text);
  end_session(*client);
}

// The colour picker of the first rectangle's background open, then the editor's cursor
// moved onto the second rectangle: the picker goes with the first one's panel, as it goes
// when another element is clicked, and nothing is applied to either.
TEST_F(PreviewRoad, TheEditorsCursorOnAnotherElementClosesThePickerOfTheFirst) {
  const SwatchesProject project;
  use_project(project.directory(), "main.tarno", "Swatches");
  std::optional<Shown> shown = show_the_design();
  ASSERT_TRUE(shown);
  const auto& [client, window, design] = *shown;
  ASSERT_TRUE(switch_design_mode_on(window)) << "design mode did not come on";
  server_->click(window, design.x + 140, design.y + 90);
  ASSERT_TRUE(receive_shown_document(*client, event_limit)) << "the rectangle was not selected";
  const std::vector<Area> boxes = open_panel(window, testing::properties_toggle);
  ASSERT_GE(boxes.size(), 3u) << "no properties panel";
  // The swatch of the picker's hex field, as above.
  const int left = 16, top = testing::shell_of(server_->screenshot(window)).header_top + 16;
  const auto swatch = [&] {
    const Screen spot = server_->screenshot(window, left + 28, top + 288, 1, 1);
    return spot.rgba.empty() ? Rgb{} : testing::rgb_at(spot, 0, 0);
  };
  const Rgb red{0xff, 0x00, 0x00};
  server_->click(window, boxes[2].x + 16, boxes[2].centre_y());
  ASSERT_TRUE(testing::wait_for([&] { return swatch() == red; }, event_limit)) << "no picker of the red background";
  server_->click(window, left + 84, top + 108);
  ASSERT_TRUE(testing::wait_for([&] { return swatch() != red; }, event_limit)) << "the picked colour does not show";
  const Rgb picked = swatch();

  client->request(2, "textDocument/documentHighlight",
                  json::object{{"textDocument", json::object{{"uri", main_url}}},
                               {"position", json::object{{"line", line_of(main_text, "second :=")}, {"character", 16}}}});
  EXPECT_TRUE(testing::wait_for([&] { return swatch() != picked; }, event_limit)) << "the picker stayed";
  // The next edit the preview sends is the deletion of the second rectangle, clicked on
  // the canvas: the first one keeps its red.
  const Screen now = server_->screenshot(window);
  const std::optional<Area> second = testing::bounds_of(now, Rgb{0x00, 0x00, 0xff});
  ASSERT_TRUE(second) << "no second rectangle";
  server_->click(window, second->centre_x(), second->centre_y());
  server_->key(XK_Delete);
  const std::optional<std::string> deleted = apply_next_edit(*client, main_text, 2);
  ASSERT_TRUE(deleted) << "Delete sent no workspace edit";
  EXPECT_EQ(deleted->find("second :="), std::string::npos) << *deleted;
  EXPECT_NE(deleted->find("background: #ff0000;"), std::string::npos) << *deleted;
  end_session(*client);
}

// As above with a line the editor inserts above the element, which moves it further down
// its document: the field keeps what is typed, and Return commits it to that element.
TEST_F(PreviewRoad, ALineInsertedAboveTheElementKeepsWhatIsTypedInThePanel) {
  std::optional<Shown> shown = show_the_design();
  ASSERT_TRUE(shown);
  const auto& [client, window, design] = *shown;
  select_the_title(*client, window, design);
  ASSERT_FALSE(HasFatalFailure());
  Area field;
  type_the_title_in_the_panel(window, "chores", &field, nullptr, false);
  ASSERT_FALSE(HasFatalFailure());
  const auto field_ink = [&] {
    return grey_ink_columns(server_->screenshot(window, field.x, field.y, field.width, field.height));
  };
  // What is typed, once every key is in: the same, a blinking caret aside, half a second
  // apart (a loaded machine may take its time with each key).
  std::vector<int> typed, seen_before;
  ASSERT_TRUE(testing::wait_for(
      [&] {
        seen_before = std::move(typed);
        typed = field_ink();
        return !typed.empty() && !seen_before.empty() && columns_apart(typed, seen_before) <= 2;
      },
      event_limit, milliseconds(500)));
  const std::string title = "        Text {\n            text: \"Tasks\";";
  const std::size_t at = main_text.find(title);
  ASSERT_NE(at, std::string::npos) << "main.tarno has no title";
  std::string moved = main_text;
  moved.insert(at, "        // The title.\n");
  change_main_text(*client, moved, 2);
  ASSERT_TRUE(wait_for_build(*client, 2)) << "the editor's text was not built";
  // The field as it was typed, a caret aside, once the panel has taken the build.
  std::size_t differing = 0;
  EXPECT_TRUE(testing::wait_for(
      [&] {
        differing = columns_apart(typed, field_ink());
        return differing <= 2;
      },
      event_limit))
      << "the field lost what was typed: " << differing << " columns differ";
  server_->key(XK_Return);
  const std::optional<std::string> edited = apply_next_edit(*client, moved, 3);
  ASSERT_TRUE(edited) << "no workspace edit of main.tarno";
  EXPECT_EQ(*edited, with_title(moved, "chores"));
  end_session(*client);
}

// The title's text made longer twice in the panel, the second time written into the built
// design without a build: a property bound behind the text in the same element, its font
// size, is still edited where it stands.
TEST_F(PreviewRoad, ALiteralMadeLongerWithoutABuildLeavesThePropertiesBehindItEditable) {
  std::optional<TitleProperties> opened = show_the_title_properties(2u);
  ASSERT_TRUE(opened);
  const auto& [client, window, design] = opened->shown;
  const Area text_field = opened->boxes[1];
  ASSERT_TRUE(commit_in_field(window, text_field, "chores")) << "the text field took no typing";
  const std::optional<std::string> first = apply_next_edit(*client, main_text, 2);
  ASSERT_TRUE(first) << "no workspace edit of main.tarno";
  ASSERT_TRUE(wait_for_build(*client, 2)) << "the edited text was not built";
  ASSERT_TRUE(commit_in_field(window, text_field, "chores and more")) << "the text field took no typing";
  const std::optional<std::string> second = apply_next_edit(*client, *first, 3);
  ASSERT_TRUE(second) << "no workspace edit of main.tarno";
  ASSERT_EQ(*second, with_title(main_text, "chores and more"));
  ASSERT_TRUE(wait_for_build(*client, 3)) << "the edited text was not built";

  // The font size's number: the first box with its unit's box to its right.
  std::vector<Area> boxes;
  ASSERT_TRUE(wait_for_settled_boxes(window, boxes));
  const Screen now = server_->screenshot(window);
  const auto number = std::find_if(boxes.begin(), boxes.end(), [&](const Area& box) {
    return !testing::runs(now, true, box.centre_y(), box.right(), now.width, testing::panel_color(now), 20).empty();
  });
  ASSERT_NE(number, boxes.end()) << "no number beside a unit";
  ASSERT_TRUE(commit_in_field(window, *number, "26")) << "the number field took no typing";
  const std::optional<std::string> third = apply_next_edit(*client, *second, 4);
  ASSERT_TRUE(third) << "the font size's edit was not sent";
  std::string expected = *second;
  expected.replace(expected.find("font-size: 22px;"), 16, "font-size: 26px;");
  EXPECT_EQ(*third, expected);
  end_session(*client);
}

// The properties panel filtered through its search field keeps filtering while the
// field shows the search: after an edit from the editor as it did before.
TEST_F(PreviewRoad, ThePropertySearchKeepsFilteringAfterAnEdit) {
  std::optional<TitleProperties> opened = show_the_title_properties(4u);
  ASSERT_TRUE(opened);
  const auto& [client, window, design] = opened->shown;
  const std::vector<Area>& all = opened->boxes;
  // The search field follows the panel's title in its 28px title bar, the
  // panel 280px wide at the window's right edge.
  const Screen before = server_->screenshot(window);
  const int title_bar = testing::shell_of(before).header_bottom;
  server_->click(window, before.width - 140, title_bar + 14);
  // The Text's own "wrap" alone.
  server_->type("wrap");
  std::vector<Area> filtered;
  ASSERT_TRUE(wait_for_settled_boxes(window, filtered, [&](const std::vector<Area>& boxes) {
    return !boxes.empty() && boxes.size() < all.size();
  })) << "the search did not filter the panel";
  const std::string commented = main_text + "// A note\n";
  change_main_text(*client, commented, 2);
  ASSERT_TRUE(wait_for_build(*client, 2)) << "the editor's text was not built";
  std::vector<Area> after;
  EXPECT_TRUE(wait_for_settled_boxes(window, after));
  EXPECT_EQ(after.size(), filtered.size()) << "the panel lost its filter";
  end_session(*client);
}

// The string editor's details, opened by the chevron left of its field, stay open
// through the build of a change made in them: "Translatable" ticked there.
TEST_F(PreviewRoad, TheStringDetailsStayOpenAfterAChangeMadeInThem) {
  std::optional<TitleProperties> opened = show_the_title_properties(2u);
  ASSERT_TRUE(opened);
  const auto& [client, window, design] = opened->shown;
  const std::vector<Area>& closed = opened->boxes;
  const Area field = closed[1];
  // The panel's boxes once they are found the same twice in a row.
  const auto settled_boxes = [&](const std::vector<Area>& unlike) {
    std::vector<Area> boxes;
    wait_for_settled_boxes(window, boxes, [&](const std::vector<Area>& found) { return found != unlike; });
    return boxes;
  };
  // The chevron in the 16px column left of the field.
  server_->click(window, field.x - 8, field.centre_y());
  const std::vector<Area> open = settled_boxes(closed);
  ASSERT_NE(open, closed) << "the details did not open";
  // "Translatable", the details' first line, 8px below the field and 8px in.
  server_->click(window, field.x + 18, field.bottom() + 8 + 10);
  const std::optional<std::string> edited = apply_next_edit(*client, main_text, 2);
  ASSERT_TRUE(edited) << "no workspace edit of main.tarno";
  EXPECT_NE(edited->find("@tr("), std::string::npos) << *edited;
  ASSERT_TRUE(wait_for_build(*client, 2)) << "the edited text was not built";
  EXPECT_EQ(settled_boxes({}), open) << "the details closed";
  end_session(*client);
}

// An image of the design that cannot be loaded is an error of the preview's build,
// which the editor is told at the image's reference.
TEST_F(PreviewRoad, AnImageThatCannotBeLoadedIsReportedAtItsReference) {
  const fs::path project = fs::temp_directory_path() / ("tarno-road-image-" + std::to_string(::getpid()));
  fs::remove_all(project);
  fs::create_directories(project);
  std::ofstream(project / "tarno-project.json") << R"({ "edition": "1.19", "main": "main.tarno" })";
  std::ofstream(project / "main.tarno") << "export component Shown inherits Window {\n"
                                           "    width: 200px;\n"
                                           "    height: 200px;\n"
                                           "    Image { source: @image-url(\"missing.png\"); }\n"
                                           "}\n";
  use_project(project, "main.tarno", "Shown");
  std::unique_ptr<LspClient> client = start_editor_session();
  show_preview(*client, 1);
  std::optional<json::value> reported;
  const auto end = std::chrono::steady_clock::now() + first_picture_limit;
  while (!reported && std::chrono::steady_clock::now() < end) {
    std::optional<json::value> published = client->receive_method("textDocument/publishDiagnostics", event_limit);
    if (!published) break;
    for (const json::value& diagnostic : published->at("params").at("diagnostics").as_array())
      if (std::string(diagnostic.at("message").as_string()).starts_with("Cannot load image")) reported = diagnostic;
  }
  ASSERT_TRUE(reported) << "no diagnostic of the image";
  EXPECT_EQ(reported->at("severity").as_int64(), 1);
  EXPECT_EQ(reported->at("range").at("start").at("line").as_int64(), 3);
  EXPECT_THAT(std::string(reported->at("message").as_string()), ::testing::HasSubstr("missing.png"));
  end_session(*client);
  fs::remove_all(project);
}

// The selected title's frame is drawn in the picked instance's colour; a
// click on the canvas beside the design takes it away.
TEST_F(PreviewRoad, AClickBesideTheDesignClearsTheSelection) {
  std::optional<Shown> shown = show_the_design();
  ASSERT_TRUE(shown);
  const auto& [client, window, design] = *shown;
  const auto picked_frame_shown = [&] {
    const Screen band = server_->screenshot(window, design.x - 10, design.y - 10, design.width + 20, 80);
    for (int y = 0; y < band.height; ++y)
      for (int x = 0; x < band.width; ++x) {
        const std::uint8_t* pixel = band.at(x, y);
        if (pixel[0] == 0x38 && pixel[1] == 0x84 && pixel[2] == 0xed) return true;
      }
    return false;
  };
  select_the_title(*client, window, design);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(testing::wait_for(picked_frame_shown, event_limit)) << "no frame around the title";
  // On the canvas, further from the title's click than a double click reaches: a click of its own.
  server_->click(window, design.x - 20, design.y + design.height / 2);
  EXPECT_TRUE(testing::wait_for([&] { return !picked_frame_shown(); }, event_limit)) << "the selection stayed";
  end_session(*client);
}

// The title's font size given in points from its unit box, then undone with Ctrl+Z: once
// the undone text is built the box shows pixels again, as the property has them.
TEST_F(PreviewRoad, AUnitChosenInThePanelAndUndoneShowsAsThePropertyHasIt) {
  std::optional<TitleProperties> opened = show_the_title_properties(2u);
  ASSERT_TRUE(opened);
  const auto& [client, window, design] = opened->shown;
  const Screen before = server_->screenshot(window);
  const std::vector<Area>& boxes = opened->boxes;
  // The font size's unit box: the first box to the right of a number's.
  std::optional<Area> unit;
  for (const Area& number : boxes) {
    const std::vector<Area> right =
        testing::runs(before, true, number.centre_y(), number.right(), before.width, testing::panel_color(before), 20);
    if (right.empty()) continue;
    unit = Area{right.front().x, number.y, right.front().width, number.height};
    break;
  }
  ASSERT_TRUE(unit) << "no unit box";
  // The unit's name, inside the box's frame and left of its arrow.
  const auto unit_ink = [&] {
    return grey_ink_columns(server_->screenshot(window, unit->x + 6, unit->y + 6, unit->width / 2, unit->height - 12));
  };
  const std::vector<int> pixels = unit_ink();
  ASSERT_FALSE(pixels.empty()) << "the unit box shows no unit";
  server_->click(window, unit->centre_x(), unit->centre_y());
  // The popup lists px, cm, mm, in, pt, phx and rem, a line each, over the panel beside
  // the box: the fifth line of text of what it changed there, once it is drawn whole.
  std::optional<Area> entry;
  ASSERT_TRUE(testing::wait_for(
      [&] {
        const Screen now = server_->screenshot(window);
        if (now.rgba.empty()) return false;
        const Area beside{unit->x - 20, 0, now.width - (unit->x - 20), now.height};
        const std::optional<Area> popup =
            changed_area(testing::crop(before, beside.x, 0, beside.width, beside.height),
                         testing::crop(now, beside.x, 0, beside.width, beside.height));
        if (!popup) return false;
        const auto lines = testing::text_lines(now, {beside.x + popup->x, popup->y, popup->width, popup->height});
        if (lines.size() != 7) return false;
        entry = lines[4].first;
        return true;
      },
      event_limit))
      << "the unit box did not open";
  server_->click(window, unit->centre_x(), entry->centre_y());
  const std::optional<std::string> edited = apply_next_edit(*client, main_text, 2);
  ASSERT_TRUE(edited) << "no workspace edit of main.tarno";
  ASSERT_NE(edited->find("font-size: 22pt;"), std::string::npos) << *edited;
  ASSERT_TRUE(wait_for_build(*client, 2)) << "the edited text was not built";
  // The unit's name as the box shows it: px and pt are much alike, so the picture of it.
  const auto unit_name = [&] {
    return server_->screenshot(window, unit->x + 6, unit->y + 6, unit->width / 2, unit->height - 12).rgba;
  };
  // The box with the points chosen, once it has settled: the same twice in a row.
  std::vector<std::uint8_t> points, seen_before;
  ASSERT_TRUE(testing::wait_for(
      [&] {
        seen_before = std::move(points);
        points = unit_name();
        return points == seen_before;
      },
      event_limit, milliseconds(200)));
  server_->key(XK_z, true);
  const std::optional<std::string> undone = apply_next_edit(*client, *edited, 3);
  ASSERT_TRUE(undone) << "Ctrl+Z sent no workspace edit";
  ASSERT_EQ(*undone, main_text);
  ASSERT_TRUE(wait_for_build(*client, 3)) << "the undone text was not built";
  EXPECT_TRUE(testing::wait_for([&] { return unit_name() != points && columns_apart(unit_ink(), pixels) <= 2; },
                                event_limit))
      << "the box shows the undone unit";
  end_session(*client);
}

// The title's font-italic ticked in the panel, then undone with Ctrl+Z: once the undone
// text is built the check box is empty again, as the property has it.
TEST_F(PreviewRoad, ATickInThePanelUndoneShowsAsThePropertyHasIt) {
  std::optional<TitleProperties> opened = show_the_title_properties(5u);
  ASSERT_TRUE(opened);
  const auto& [client, window, design] = opened->shown;
  // id, text, colour, font family, then below the font family's field, after its name,
  // font-italic's check box, at the fields' left edge (its name stands left of them).
  const Area family = opened->boxes[3];
  const Area next = opened->boxes[4];
  const Area band{family.x, family.bottom() + 2, 30, next.y - family.bottom() - 4};
  const Screen now = server_->screenshot(window);
  const std::optional<std::pair<int, int>> box = testing::first_line_middle(now, band);
  ASSERT_TRUE(box) << "no check box below the font family";
  const auto ticked = [&] {
    const Screen part = server_->screenshot(window, band.x, band.y, band.width, band.height);
    for (int y = 0; y < part.height; ++y)
      for (int x = 0; x < part.width; ++x)
        if (testing::is_accent(testing::rgb_at(part, x, y))) return true;
    return false;
  };
  ASSERT_FALSE(ticked()) << "font-italic is ticked already";
  server_->click(window, box->first, box->second);
  const std::optional<std::string> edited = apply_next_edit(*client, main_text, 2);
  ASSERT_TRUE(edited) << "no workspace edit of main.tarno";
  ASSERT_NE(edited->find("font-italic: true;"), std::string::npos) << *edited;
  ASSERT_TRUE(wait_for_build(*client, 2)) << "the edited text was not built";
  ASSERT_TRUE(testing::wait_for(ticked, event_limit)) << "the check box shows no tick";
  server_->key(XK_z, true);
  const std::optional<std::string> undone = apply_next_edit(*client, *edited, 3);
  ASSERT_TRUE(undone) << "Ctrl+Z sent no workspace edit";
  ASSERT_EQ(*undone, main_text);
  ASSERT_TRUE(wait_for_build(*client, 3)) << "the undone text was not built";
  EXPECT_TRUE(testing::wait_for([&] { return !ticked(); }, event_limit)) << "the check box keeps the undone tick";
  end_session(*client);
}

// The selected title deleted in the editor: once that text is built nothing is selected,
// where the selection used to land on the element now at the title's place (the filter
// bar, framed).
TEST_F(PreviewRoad, TheSelectedElementDeletedInTheEditorLeavesNothingSelected) {
  std::optional<Shown> shown = show_the_design();
  ASSERT_TRUE(shown);
  const auto& [client, window, design] = *shown;
  const auto picked_frame_shown = [&] {
    const Screen band = server_->screenshot(window, design.x - 10, design.y - 10, design.width + 20, 120);
    return !band.rgba.empty() && testing::bounds_of(band, testing::picked_frame_color).has_value();
  };
  select_the_title(*client, window, design);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(testing::wait_for(picked_frame_shown, event_limit)) << "no frame around the title";
  const std::string title = "        Text {\n            text: \"Tasks\";\n            font-size: 22px;\n"
                            "            font-weight: 700;\n            color: Theme.text;\n        }\n\n";
  const std::size_t at = main_text.find(title);
  ASSERT_NE(at, std::string::npos) << "main.tarno has no title";
  std::string deleted = main_text;
  deleted.erase(at, title.size());
  change_main_text(*client, deleted, 2);
  ASSERT_TRUE(wait_for_build(*client, 2)) << "the editor's text was not built";
  EXPECT_TRUE(testing::wait_for([&] { return !picked_frame_shown(); }, event_limit)) << "an element is framed";
  // And stays so: the design's frames are drawn with the build.
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_FALSE(picked_frame_shown()) << "an element is framed";
  end_session(*client);
}

// The selected title's properties as the panel shows them, the pointer away from it: the
// text's expander beside its field, and each length's number in a box of its own, left of
// its unit's box, both drawn.
TEST_F(PreviewRoad, ThePanelShowsExpandersAndNumbersBesideTheirUnits) {
  std::optional<TitleProperties> opened = show_the_title_properties(2u);
  ASSERT_TRUE(opened);
  const auto& [client, window, design] = opened->shown;
  const std::vector<Area>& boxes = opened->boxes;
  server_->park_pointer();

  // Left of the text's field, up to the panel's indent of 24px.
  const Area text = boxes[1];
  const Area expander{text.x - 24, text.y, 24, text.height};
  EXPECT_TRUE(testing::wait_for(
      [&] {
        const Screen now = server_->screenshot(window);
        if (now.rgba.empty()) return false;
        const Rgb panel = testing::panel_color(now);
        for (int y = expander.y; y < expander.bottom(); ++y)
          for (int x = expander.x; x < expander.right(); ++x)
            if (!testing::near(testing::rgb_at(now, x, y), panel, 60)) return true;
        return false;
      },
      event_limit))
      << "the text's expander is not drawn";

  const Screen now = server_->screenshot(window);
  ASSERT_FALSE(now.rgba.empty());
  const Rgb panel = testing::panel_color(now);
  // Inside a box's frame.
  const auto ink_in = [&](Area box) {
    return !testing::text_lines(now, {box.x + 3, box.y + 3, box.width - 6, box.height - 6}).empty();
  };
  int lengths = 0;
  for (const Area& number : boxes) {
    const std::vector<Area> right = testing::runs(now, true, number.centre_y(), number.right(), now.width, panel, 20);
    if (right.empty()) continue;
    ++lengths;
    EXPECT_TRUE(ink_in(number)) << "no number left of the unit at y " << number.centre_y();
    EXPECT_TRUE(ink_in({right.front().x, number.y, right.front().width, number.height}))
        << "no unit at y " << number.centre_y();
  }
  // font-size, at least, is in view.
  EXPECT_GE(lengths, 1) << "no number beside a unit";
  end_session(*client);
}

}  // namespace
}  // namespace tarno_lsp

namespace tarno_lsp {
namespace {

// The next style chosen in the Style box while the title is selected: the design is built
// in it and shown at its size, with the selection frame around the title, inside the
// design.
TEST_F(PreviewRoad, AStyleSwitchKeepsTheDesignsSizeAndTheFrameOnTheTitle) {
  std::optional<Shown> shown = show_the_design();
  ASSERT_TRUE(shown);
  const auto& [client, window, design] = *shown;
  select_the_title(*client, window, design);
  ASSERT_FALSE(HasFatalFailure());
  // Once the title's frame is drawn.
  Screen before;
  ASSERT_TRUE(testing::wait_for(
      [&] {
        before = server_->screenshot(window);
        return !before.rgba.empty() &&
               testing::bounds_of(testing::crop(before, design.x, design.y, design.width, design.height),
                                  testing::picked_frame_color);
      },
      event_limit))
      << "no frame around the title";
  const std::vector<Area> boxes = testing::header_boxes(before);
  ASSERT_GT(boxes.size(), testing::style_box) << "no Style box";
  const Area style = boxes[testing::style_box];
  const auto box_now = [&] { return server_->screenshot(window, style.x, style.y, style.width, style.height); };
  // The box's popup opened and closed again: the box keeps the keyboard focus, and the
  // next style is a key away.
  const Screen closed = server_->screenshot(window);
  server_->click(window, style.centre_x(), style.centre_y());
  ASSERT_TRUE(testing::wait_for([&] { return server_->screenshot(window).rgba != closed.rgba; }, event_limit))
      << "no popup of the Style box";
  server_->key(XK_Escape);
  const Screen named = box_now();
  server_->key(XK_Down);
  ASSERT_TRUE(testing::wait_for([&] { return box_now().rgba != named.rgba; }, event_limit))
      << "the Style box did not move";
  // The build in the new style publishes its diagnostics.
  ASSERT_TRUE(next_diagnostics(*client, 1)) << "the design was not built in the new style";
  // The frame is looked for where design mode showed the design, around the middle of
  // the title's frame before: the design keeps its size and place (its size in each
  // style is the shell test's to check).
  const Area in{design.x - 10, design.y - 10, design.width + 20, design.height + 20};
  const std::optional<Area> framed =
      testing::bounds_of(testing::crop(before, in.x, in.y, in.width, in.height), testing::picked_frame_color);
  ASSERT_TRUE(framed) << "no frame around the title";
  const int title_x = framed->centre_x(), title_y = framed->centre_y();
  std::optional<Area> frame;
  EXPECT_TRUE(testing::wait_for(
      [&] {
        const Screen now = server_->screenshot(window, in.x, in.y, in.width, in.height);
        if (now.rgba.empty()) return false;
        frame = testing::bounds_of(now, testing::picked_frame_color);
        // Around the title, as tall as a line of it, inside the design.
        return frame && frame->x <= title_x && frame->right() > title_x && frame->y <= title_y &&
               frame->bottom() > title_y && frame->height < design.height / 4 && frame->x >= 10 &&
               frame->right() <= in.width - 10;
      },
      event_limit))
      << "frame "
      << (frame ? std::to_string(frame->x) + "," + std::to_string(frame->y) + " " + std::to_string(frame->width) + "x" +
                      std::to_string(frame->height)
                : "none");
  end_session(*client);
}

}  // namespace
}  // namespace tarno_lsp

namespace tarno_lsp {
namespace {

// A server that asks the run script to apply one edit, as the preview's resize of an
// element without size bindings does (two insertions at one place, the width first),
// with a replacement before them; its preview child ends once the script has answered.
// Its own interpreter, so that the child's parent is the process the script started.
const char* const kEditingServer = R"python(
import json, subprocess, sys, time

def send(message):
    body = json.dumps(message).encode()
    sys.stdout.buffer.write(b"Content-Length: %d\r\n\r\n%s" % (len(body), body))
    sys.stdout.buffer.flush()

def receive():
    length = None
    while True:
        line = sys.stdin.buffer.readline()
        if not line:
            return None
        if not line.strip():
            break
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    return json.loads(sys.stdin.buffer.read(length))

child = None
uri = "file://" + sys.argv[1] + "/main.tarno"
def insert(line, character, text):
    place = {"line": line, "character": character}
    return {"range": {"start": place, "end": place}, "newText": text}
while True:
    message = receive()
    if message is None or message.get("method") == "exit":
        break
    if message.get("method") == "workspace/executeCommand":
        child = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(60)", "live-preview --remote-controlled"])
        edits = [{"range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 1}}, "newText": "A"},
                 insert(1, 1, "\n    width: 1px;"), insert(1, 1, "\n    height: 2px;")]
        send({"jsonrpc": "2.0", "id": "edit", "method": "workspace/applyEdit",
              "params": {"edit": {"documentChanges": [{"textDocument": {"uri": uri, "version": None}, "edits": edits}]}}})
    elif message.get("id") == "edit":
        # Long enough for the script to have seen the child before it goes.
        time.sleep(2)
        child.kill()
        child.wait()
    elif message.get("method") == "shutdown":
        send({"jsonrpc": "2.0", "id": message["id"], "result": None})
)python";

// The run script applies an edit as an editor does: two insertions at one place stand
// in the order the edit lists them, so the text is the one the preview expects back and
// its undo history stays.
TEST(RunScript, AnEditIsAppliedAsAnEditorAppliesIt) {
  tarno_testing::TempDir project;
  tarno_testing::write_file(project.path() / "main.tarno", "a\nb\nc\n");
  const fs::path server = project.path() / "server.py";
  tarno_testing::write_file(server, std::string("#!/usr/bin/python3\nimport sys\nsys.argv.append(") +
                                        json::serialize(json::value(project.path().string())) + ")\n" + kEditingServer);
  fs::permissions(server, fs::perms::owner_all);
  testing::ProcessOptions options;
  options.args = {server.string(), project.path().string()};
  const testing::ProcessResult result = testing::run_process(run_script, options);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(testing::read_file(project.path() / "main.tarno"), "A\nb\n    width: 1px;\n    height: 2px;\nc\n");
}

}  // namespace
}  // namespace tarno_lsp
