// The editing UI's panels as a person uses them, end to end: the real
// executable over pipes as an editor runs it, its preview child's window on a
// private X server, real input through XTest. Elements are found on the
// screen (the panel or popup that a gesture brings up, the header's buttons)
// and, inside what was found, at the places the editing UI's own layout gives
// them; every wait is for something to be seen, never a fixed time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "core/testing/golden_picture.h"
#include "helpers/testing/expected_file.h"
#include "lsp_client.h"
#include "preview_road.h"

namespace tarno_lsp {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using i_tarno_core::testing::Picture;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::LspClient;
using testing::Screen;

const fs::path todo = fs::path(TARNO_EXAMPLES_DIR) / "todo";
const fs::path goldens = TARNO_EDITING_PANELS_GOLDENS;
using testing::Area;
using testing::changed_area;
using testing::near;
using testing::Rgb;
using testing::rgb_at;
using testing::Shell;

// The part of the screenshot in `area`, as a screenshot of its own.
Screen crop_screen(const Screen& screen, Area area) {
  return testing::crop(screen, area.x, area.y, area.width, area.height);
}

// The part of the screenshot in `box`, as its own picture.
Picture crop(const Screen& screen, Area box) {
  return Picture{std::uint32_t(box.width), std::uint32_t(box.height), crop_screen(screen, box).rgba};
}

// Whether the picture matches its golden but for a few pixels a little off,
// as text drawn by another font version may be; a missing golden (or one to
// update) is recorded. The differing count and the first place are reported.
::testing::AssertionResult near_golden(const std::string& name, const Picture& picture) {
  const fs::path path = goldens / (name + ".png");
  const std::optional<Picture> golden = i_tarno_core::testing::read_png(path);
  if (!golden || tarno_testing::updating_expected_files())
    return i_tarno_core::testing::matches_golden_png(path, picture.width, picture.height, picture.rgba);
  if (golden->width != picture.width || golden->height != picture.height)
    return ::testing::AssertionFailure() << name << ": " << picture.width << "x" << picture.height << ", the golden is "
                                         << golden->width << "x" << golden->height;
  std::size_t differing = 0, first = 0;
  for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
    int worst = 0;
    for (std::size_t c = 0; c < 3; ++c) worst = std::max(worst, std::abs(picture.rgba[i + c] - golden->rgba[i + c]));
    if (worst > 24 && differing++ == 0) first = i / 4;
  }
  // At most one pixel in two hundred.
  if (differing * 200 <= std::size_t(picture.width) * picture.height) return ::testing::AssertionSuccess();
  (void)i_tarno_core::testing::matches_golden_png(path.parent_path() / (name + ".actual-check.png"), picture.width,
                                                  picture.height, picture.rgba);
  return ::testing::AssertionFailure() << name << ": " << differing << " pixels differ, the first at ("
                                       << first % picture.width << ", " << first / picture.width << ")";
}

class EditingPanelsRoad : public testing::PreviewRoadTest {
 public:
  EditingPanelsRoad() : PreviewRoadTest(todo, "main.tarno", "MainWindow") {}
  void SetUp() override {
    PreviewRoadTest::SetUp();
    if (IsSkipped()) return;
    // Settings of their own: the panels a test shows are not the next one's.
    settings_ = fs::temp_directory_path() / ("tarno-panels-settings-" + std::to_string(::getpid()));
    fs::remove_all(settings_);
    fs::create_directories(settings_);
  }
  void TearDown() override {
    if (client_) end_session(*client_);
    if (!written_.empty()) fs::remove_all(written_);
    if (!settings_.empty()) fs::remove_all(settings_);
    PreviewRoadTest::TearDown();
  }

 protected:
  // The project as an editor opens it, with the settings of this test: the server
  // started, the project's main file opened and shown, its window moved to the screen's
  // corner and its design shown.
  void open(const fs::path& project, const std::string& component) {
    use_project(project, "main.tarno", component);
    client_ = start_editor_session({{"XDG_CONFIG_HOME", settings_.string()}});
    show_preview(*client_, 1);
    ASSERT_NE(window_ = wait_for_window(), 0u) << "no preview window";
    ASSERT_TRUE(wait_until([&](const Screen& screen) { return design_in(screen).has_value(); }, seconds(120)))
        << "the design is not on the screen";
  }

  // A project of its own: `main.tarno` and the project file, in a fresh directory.
  fs::path write_project(const std::string& main_text) {
    written_ = fs::temp_directory_path() /
               ("tarno-panels-" + std::to_string(::getpid()) + "-" + std::to_string(++projects_));
    fs::create_directories(written_);
    std::ofstream(written_ / "tarno-project.json") << R"({ "edition": "1.19", "main": "main.tarno" })";
    std::ofstream(written_ / "main.tarno") << main_text;
    return written_;
  }

  Screen screen() const { return server_->screenshot(window_); }

  // Looks at the window until `seen` holds for its picture; the server's
  // messages are read meanwhile, so that it never waits on a full pipe.
  bool wait_until(const std::function<bool(const Screen&)>& seen, milliseconds limit = seconds(30)) {
    return testing::wait_for(
        [&] {
          while (std::optional<json::value> message = client_->receive(milliseconds(0))) {
            const json::value* method = message->as_object().if_contains("method");
            if (method && method->is_string() && method->get_string() == "textDocument/publishDiagnostics" &&
                message->at("params").at("uri").as_string() == main_url)
              ++published_;
          }
          const Screen now = screen();
          return !now.rgba.empty() && seen(now);
        },
        limit, milliseconds(20));
  }
  // The picture once it has settled: the same a moment later.
  Screen settled() {
    Screen last = screen();
    wait_until(
        [&](const Screen& now) {
          if (now.rgba == last.rgba) return true;
          last = now;
          std::this_thread::sleep_for(milliseconds(100));
          return false;
        },
        seconds(30));
    return last;
  }
  // The window once the part in `band` has settled: the same a moment later.
  Screen settled_band(const Area& band) {
    Screen last = screen();
    wait_until([&](const Screen& now) {
      const bool same = crop_screen(now, band).rgba == crop_screen(last, band).rgba;
      last = now;
      if (!same) std::this_thread::sleep_for(milliseconds(100));
      return same;
    });
    return last;
  }
  // The design on the canvas: where its background begins and how far it reaches.
  static std::optional<Area> design_in(const Screen& screen) { return testing::design_area(screen); }

  void click(int x, int y) const { server_->click(window_, x, y); }
  void move(int x, int y) const { server_->move_pointer(window_, x, y); }

  void click_at(const Area& box) const { click(box.centre_x(), box.centre_y()); }
  // A click, then the picture awaited until it shows something else.
  ::testing::AssertionResult click_and_see(int x, int y) {
    const Screen before = screen();
    click(x, y);
    if (wait_until([&](const Screen& now) { return now.rgba != before.rgba; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "nothing changed after a click at " << x << ", " << y;
  }

  // The simulation-data panel opened from its header toggle (the last of the
  // four panel toggles): its value editors' boxes down the middle of the
  // right panel, top to bottom.
  std::vector<Area> simulation_data_editors() const { return open_panel(window_, testing::simulation_data_toggle); }

  // Where the colour picker stands: 16px into the body, below the menu bar, 240px wide,
  // down to the console bar at the most.
  static Area picker_area(const Screen& screen) {
    const int top = shell_of(screen).header_top + 16;
    return {16, top, 240, std::max(0, screen.height - 28 - top)};
  }

  // The table editor's grid: the top-left corner of its row of titles, which
  // is filled in the palette's grey, 30px right of the corner marker.
  static std::optional<Area> table_grid(const Screen& screen) {
    const Rgb title{0xe3, 0xe3, 0xe3}, border{0xd5, 0xd5, 0xd5};
    for (int y = 1; y + 20 < screen.height; ++y)
      for (int x = 0; x + 100 < screen.width; ++x)
        if (rgb_at(screen, x, y) == title && near(rgb_at(screen, x, y - 1), border, 3) &&
            rgb_at(screen, x + 90, y) == title && rgb_at(screen, x, y + 20) == title)
          return Area{x - 31, y - 1, 0, 0};
    return std::nullopt;
  }

  // The table editor of the simulation-data value whose editor box is `editor`:
  // its grid once it is open, none when it does not open.
  std::optional<Area> open_table_editor(const Area& editor) {
    click_at(editor);
    std::optional<Area> grid;
    wait_until([&](const Screen& now) { return (grid = table_grid(now)).has_value(); });
    return grid;
  }
  // Cells are 100 by 30 pixels after the 30px row markers, the title row first.
  static Area table_cell(const Area& grid, int row, int column) {
    return Area{grid.x + 30 + column * 100, grid.y + 30 * (row + 1), 100, 30};
  }
  // A cell's editor pops up over it, 23px left of it and 8px above, its widget
  // 8px in, after the 120px name and the 16px indicator column: the editor
  // opened and clicked `into` its widget, halfway down.
  ::testing::AssertionResult click_in_cell_editor(const Area& cell, int into) {
    if (::testing::AssertionResult opened = click_and_see(cell.centre_x(), cell.centre_y()); !opened) return opened;
    click(cell.x - 23 + 8 + 120 + 16 + into, cell.y - 8 + 8 + 16);
    return ::testing::AssertionSuccess();
  }
  // The entry `entry` (0 "Local", 1 "Remote") chosen in the header's mode box `mode`:
  // its popup, laid over it, is what changed around the box, its two lines of text.
  void choose_mode(const Area& mode, std::size_t entry) {
    const Screen closed = screen();
    const int header_top = shell_of(closed).header_top;
    const Area around{mode.x - 30, header_top, std::min(mode.width + 60, closed.width - mode.x + 30), 150};
    click_at(mode);
    std::vector<std::pair<Area, std::vector<int>>> lines;
    ASSERT_TRUE(wait_until([&](const Screen& now) {
      const std::optional<Area> popup = changed_area(crop_screen(closed, around), crop_screen(now, around));
      if (!popup) return false;
      lines = text_lines(crop_screen(now, around), *popup);
      return lines.size() == 2;
    })) << "no popup of the mode box";
    click(around.x + lines[entry].first.x + 40, around.y + lines[entry].first.centre_y());
  }

  // A boolean cell's check box clicked.
  ::testing::AssertionResult tick_cell(const Area& cell) { return click_in_cell_editor(cell, 10); }
  // A text cell's field given `text` in place of its own, and entered.
  ::testing::AssertionResult type_in_cell(const Area& cell, std::string_view text) {
    ::testing::AssertionResult clicked = click_in_cell_editor(cell, 50);
    if (!clicked) return clicked;
    server_->key(XK_a, true);
    server_->type(text);
    server_->key(XK_Return);
    return clicked;
  }

  static inline int projects_ = 0;
  std::unique_ptr<LspClient> client_;
  ::Window window_ = 0;
  // How many times the server has published the main file's diagnostics:
  // once a build of the preview.
  int published_ = 0;
  // The project `write_project` wrote, and the settings directory.
  fs::path written_, settings_;
};

// A design of its own for the simulation data: a list of rows drawn as bars,
// each as wide as ten pixels a character of its name and green once done,
// and a swatch of its tint.
constexpr const char* kRowsDesign = R"tarno(
export struct Row { name: string, done: bool }
export component Rows inherits Window {
    preferred-width: 320px;
    preferred-height: 260px;
    in-out property <[Row]> rows: [{ name: "abc", done: false }, { name: "abcdef", done: true }];
    in-out property <color> tint: #808080;
    background: #f7f7f9;
    for row[index] in root.rows: Rectangle {
        x: 100px;
        y: 20px + index * 30px;
        width: row.name.character-count * 10px;
        height: 20px;
        background: row.done ? #00a000 : #a00000;
    }
    Rectangle {
        x: 100px;
        y: 150px;
        width: 40px;
        height: 40px;
        background: root.tint;
    }
}
)tarno";


// The rows design's bars stand 100px into the design, 20px high, one every 30px; the
// table editor's shadow may reach them a little.
bool row_bar_is(const Screen& now, const Area& design, int row, int length, Rgb colour) {
  return near(rgb_at(now, design.x + 100 + length - 5, design.y + 20 + 30 * row + 10), colour, 12);
}
constexpr Rgb bar_red{0xa0, 0x00, 0x00}, bar_green{0x00, 0xa0, 0x00}, bar_background{0xf7, 0xf7, 0xf9};

// The table editor on a model of another shape, its text field first in the
// struct and last in the table: a row ticked turns its bar green, a name typed
// anew makes the bar as long as its characters.
TEST_F(EditingPanelsRoad, TableCellsOfAnotherModelReachTheDesign) {
  ASSERT_NO_FATAL_FAILURE(open(write_project(kRowsDesign), "Rows"));
  const std::vector<Area> editors = simulation_data_editors();
  // rows, then tint.
  ASSERT_EQ(editors.size(), 2u);
  const std::optional<Area> design = design_in(screen());
  ASSERT_TRUE(design);
  const std::optional<Area> grid = open_table_editor(editors[0]);
  ASSERT_TRUE(grid) << "no table editor";
  const auto bar_is = [&](const Screen& now, int row, int length, Rgb colour) {
    return row_bar_is(now, *design, row, length, colour);
  };
  const Rgb red = bar_red, green = bar_green, background = bar_background;
  ASSERT_TRUE(bar_is(screen(), 0, 30, red));
  // Columns done, then name.
  ASSERT_TRUE(tick_cell(table_cell(*grid, 0, 0)));
  EXPECT_TRUE(wait_until([&](const Screen& now) { return bar_is(now, 0, 30, green); })) << "the first row is not done";
  // The second row's "abcdef" cut to "ab": its bar ends 20px in, left of the
  // table editor.
  ASSERT_TRUE(bar_is(screen(), 1, 60, green));
  ASSERT_TRUE(type_in_cell(table_cell(*grid, 1, 1), "ab"));
  EXPECT_TRUE(wait_until([&](const Screen& now) { return bar_is(now, 1, 60, background); }))
      << "the second row's name did not change";
  EXPECT_TRUE(bar_is(screen(), 1, 20, green));
}

// The row menu of the table editor: a row removed and a row added each reach the
// running design at once, without a cell edited after them.
TEST_F(EditingPanelsRoad, RowsAddedAndRemovedInTheTableEditorReachTheDesign) {
  ASSERT_NO_FATAL_FAILURE(open(write_project(kRowsDesign), "Rows"));
  const std::vector<Area> editors = simulation_data_editors();
  ASSERT_EQ(editors.size(), 2u);
  const std::optional<Area> design = design_in(screen());
  ASSERT_TRUE(design);
  const std::optional<Area> grid = open_table_editor(editors[0]);
  ASSERT_TRUE(grid) << "no table editor";
  const auto bar_is = [&](const Screen& now, int row, int length, Rgb colour) {
    return row_bar_is(now, *design, row, length, colour);
  };
  const Rgb red = bar_red, green = bar_green, background = bar_background;
  ASSERT_TRUE(bar_is(screen(), 0, 30, red));
  ASSERT_TRUE(bar_is(screen(), 1, 60, green));
  // The menu opens where its row's marker is clicked, its entries 28px apart:
  // "Add Row Above", "Add Row Below" and "Remove Row".
  const auto choose = [&](int row, int entry) {
    const Area cell = table_cell(*grid, row, 0);
    const int x = grid->x + 20, y = cell.centre_y();
    move(x, y);
    if (!click_and_see(x, y)) return false;
    click(x + 60, y + 17 + 28 * entry);
    return true;
  };
  // The first row removed: the second one's bar moves up, nothing is left below it.
  ASSERT_TRUE(choose(0, 2)) << "no row menu";
  EXPECT_TRUE(wait_until([&](const Screen& now) { return bar_is(now, 0, 60, green) && bar_is(now, 1, 60, background); }))
      << "the removed row is still in the design";
  // A row added above it, of an empty name: the bar moves down again.
  ASSERT_TRUE(choose(0, 0)) << "no row menu";
  EXPECT_TRUE(wait_until([&](const Screen& now) { return bar_is(now, 1, 60, green) && bar_is(now, 0, 60, background); }))
      << "the added row is not in the design";
}

// A table of colours: each row a swatch of its tint.
constexpr const char* kTintsDesign = R"tarno(
export struct Tinted { name: string, tint: color }
export component Tints inherits Window {
    preferred-width: 320px;
    preferred-height: 260px;
    in-out property <[Tinted]> rows: [{ name: "a", tint: #a00000 }];
    background: #f7f7f9;
    for row[index] in root.rows: Rectangle {
        x: 100px;
        y: 20px + index * 30px;
        width: 40px;
        height: 20px;
        background: row.tint;
    }
}
)tarno";

// A colour cell's editor has its swatch and its hex digits apart from its opacity: new
// digits typed there reach the design, and the swatch opens the colour picker.
TEST_F(EditingPanelsRoad, AColourCellTakesNewHexDigitsAndOpensThePicker) {
  ASSERT_NO_FATAL_FAILURE(open(write_project(kTintsDesign), "Tints"));
  const std::vector<Area> editors = simulation_data_editors();
  ASSERT_EQ(editors.size(), 1u);
  const std::optional<Area> design = design_in(screen());
  ASSERT_TRUE(design);
  const std::optional<Area> grid = open_table_editor(editors[0]);
  ASSERT_TRUE(grid) << "no table editor";
  const auto swatch_is = [&](const Screen& now, Rgb colour) {
    return near(rgb_at(now, design->x + 110, design->y + 30), colour, 12);
  };
  ASSERT_TRUE(swatch_is(screen(), {0xa0, 0x00, 0x00}));
  // Columns name, then tint. The colour's editor stands 20px into its 360px popup,
  // beside the 120px name: its field's digits follow the swatch and the "#", 16px
  // and 37px into the field.
  const Area cell = table_cell(*grid, 0, 1);
  ASSERT_TRUE(click_and_see(cell.centre_x(), cell.centre_y()));
  click(cell.x - 23 + 20 + 8 + 120 + 16 + 37 + 20, cell.y - 8 + 8 + 16);
  server_->key(XK_a, true);
  server_->type("00a000");
  server_->key(XK_Return);
  EXPECT_TRUE(wait_until([&](const Screen& now) { return swatch_is(now, {0x00, 0xa0, 0x00}); }))
      << "the tint did not change";
  // The swatch, 8px into the field.
  const Screen closed = settled();
  const Area picker = picker_area(closed);
  const Area band{picker.x, picker.y, picker.width, 40};
  ASSERT_TRUE(click_and_see(cell.centre_x(), cell.centre_y()));
  click(cell.x - 23 + 20 + 8 + 120 + 16 + 15, cell.y - 8 + 8 + 16);
  EXPECT_TRUE(wait_until([&](const Screen& now) { return crop(now, band).rgba != crop(closed, band).rgba; }))
      << "the swatch did not open the picker";
}

// Bars as wide as the lengths of their rows, 100px into the design.
constexpr const char* kWidthsDesign = R"tarno(
export struct Bar { width: length }
export component Widths inherits Window {
    preferred-width: 320px;
    preferred-height: 260px;
    in-out property <[Bar]> bars: [{ width: 20px }];
    background: #f7f7f9;
    for bar[index] in root.bars: Rectangle {
        x: 100px;
        y: 20px + index * 30px;
        width: bar.width;
        height: 20px;
        background: #a00000;
    }
}
)tarno";

// A number typed in a length cell waits for the unit picked beside it: the click on the
// unit box sends nothing (the bar keeps its 20px) and the unit list opens; 1 picked in
// inches reaches the design as 96px.
TEST_F(EditingPanelsRoad, ANumberTypedInACellWaitsForItsUnit) {
  ASSERT_NO_FATAL_FAILURE(open(write_project(kWidthsDesign), "Widths"));
  const std::vector<Area> editors = simulation_data_editors();
  ASSERT_EQ(editors.size(), 1u);
  const std::optional<Area> design = design_in(screen());
  ASSERT_TRUE(design);
  const std::optional<Area> grid = open_table_editor(editors[0]);
  ASSERT_TRUE(grid) << "no table editor";
  const auto bar_reaches = [&](const Screen& now, int length) {
    return near(rgb_at(now, design->x + 100 + length - 3, design->y + 30), bar_red, 12);
  };
  ASSERT_TRUE(bar_reaches(screen(), 20));
  const Area cell = table_cell(*grid, 0, 0);
  ASSERT_TRUE(click_and_see(cell.centre_x(), cell.centre_y())) << "the cell's editor did not open";
  // The number field has the keyboard; the unit box stands 108px to 178px into the
  // widget, after the field.
  server_->type("1");
  const int box_x = cell.x - 23 + 8 + 120 + 16 + 143, box_y = cell.y + 16;
  ASSERT_TRUE(click_and_see(box_x, box_y)) << "the unit list did not open";
  EXPECT_TRUE(bar_reaches(settled(), 20)) << "the number went before its unit";
  // The list opens with its first entry, px, over the box, its lines 36px apart, their
  // middles 2px below the box's: "in" is the fourth.
  click(box_x, box_y + 2 + 3 * 36);
  EXPECT_TRUE(wait_until([&](const Screen& now) { return bar_reaches(now, 96); })) << "1in did not reach the design";
}

// A cell's editor gives its field the keyboard as it opens: what is typed next, with no
// click into the field, replaces the cell's text (the first row's name "abc", its bar
// cut to 20px) or its hex digits (a colour).
TEST_F(EditingPanelsRoad, ACellsEditorTakesTheKeysAsItOpens) {
  struct Case {
    const char* design;
    const char* component;
    int column;
    const char* typed;
    // Where the design shows the change, from its top left corner, and its colour then.
    int x, y;
    Rgb after;
  };
  const Rgb background{0xf7, 0xf7, 0xf9};
  for (const Case& c : {Case{kRowsDesign, "Rows", 1, "ab", 100 + 30 - 5, 20 + 10, background},
                        Case{kTintsDesign, "Tints", 1, "00a000", 110, 30, {0x00, 0xa0, 0x00}}}) {
    SCOPED_TRACE(c.component);
    ASSERT_NO_FATAL_FAILURE(open(write_project(c.design), c.component));
    const std::vector<Area> editors = simulation_data_editors();
    ASSERT_FALSE(editors.empty());
    const std::optional<Area> design = design_in(screen());
    ASSERT_TRUE(design);
    const std::optional<Area> grid = open_table_editor(editors[0]);
    ASSERT_TRUE(grid) << "no table editor";
    const auto changed = [&](const Screen& now) { return near(rgb_at(now, design->x + c.x, design->y + c.y), c.after, 12); };
    ASSERT_FALSE(changed(screen()));
    const Area cell = table_cell(*grid, 0, c.column);
    ASSERT_TRUE(click_and_see(cell.centre_x(), cell.centre_y())) << "the cell's editor did not open";
    server_->type(c.typed);
    server_->key(XK_Return);
    EXPECT_TRUE(wait_until(changed)) << "what was typed did not reach the design";
    // The next case starts afresh, its panels closed.
    end_session(*client_);
    client_.reset();
    fs::remove_all(written_);
    fs::remove_all(settings_);
    fs::create_directories(settings_);
  }
}

// The window keeps the size the user gave it: closing the simulation data panel leaves it,
// and so does the editor's "Show Preview" of the design already shown, which builds it
// again.
TEST_F(EditingPanelsRoad, ClosingAPanelAndShowingTheDesignAgainKeepTheWindowsSize) {
  ASSERT_NO_FATAL_FAILURE(open(todo, "MainWindow"));
  ASSERT_FALSE(simulation_data_editors().empty()) << "the simulation data panel did not open";
  constexpr int width = 1100, height = 800;
  XResizeWindow(server_->display(), window_, width, height);
  XSync(server_->display(), False);
  const auto sized = [&](const Screen& now) { return now.width == width && now.height == height; };
  ASSERT_TRUE(wait_until(sized)) << "the window did not take the user's size";
  const Screen open = settled();
  ASSERT_TRUE(click_header(window_, testing::simulation_data_toggle));
  ASSERT_TRUE(wait_until([&](const Screen& now) { return !sized(now) || design_in(now) != design_in(open); }))
      << "the panel did not close";
  EXPECT_TRUE(sized(settled())) << "closing the panel changed the window's size";
  const int builds = published_;
  show_preview(*client_, 2);
  // The server publishes the document's diagnostics as the command comes, then the
  // preview's build reports its own.
  ASSERT_TRUE(wait_until([&](const Screen&) { return published_ >= builds + 2; })) << "the design was not built again";
  const Screen after = settled();
  EXPECT_TRUE(sized(after)) << "showing the design again made the window " << after.width << "x" << after.height;
}

// The example of the project is what a new user sees first: its project file
// names the edition, so the console holds no message the user did not cause.
TEST_F(EditingPanelsRoad, TheExampleShowsNoMessageInTheConsole) {
  ASSERT_NO_FATAL_FAILURE(open(todo, "MainWindow"));
  // The console bar (28px, at the window's bottom) shows the newest message
  // right of its title while it is closed; before its chevron's 36px, all of
  // it is the bar's own colour.
  const auto bare_bar = [](const Screen& now) {
    const int top = now.height - 28;
    const Rgb bar = rgb_at(now, now.width - 50, top + 14);
    for (int y = top + 4; y < now.height - 4; ++y)
      for (int x = 80; x < now.width - 40; ++x)
        if (!near(rgb_at(now, x, y), bar, 8)) return false;
    return true;
  };
  // The diagnostics of the build come before its design: a message would be there once the
  // window has settled (a loaded machine may still be drawing or sizing it now).
  EXPECT_TRUE(bare_bar(settled()));
}

// A panel the user opens is kept: the server writes the settings file, and the next
// start shows the panel open.
TEST_F(EditingPanelsRoad, APanelOpenedIsOpenAgainAtTheNextStart) {
  ASSERT_NO_FATAL_FAILURE(open(todo, "MainWindow"));
  const std::vector<Area> boxes = open_panel(window_, testing::properties_toggle);
  ASSERT_FALSE(boxes.empty()) << "the property panel did not open";
  const fs::path stored = settings_ / "tarno" / "lsp" / "preview-settings.json";
  std::string text;
  EXPECT_TRUE(wait_until([&](const Screen&) {
    text = testing::read_file(stored);
    return text.find("\"show_properties\": true") != std::string::npos;
  })) << "the settings file holds: " << text;
  end_session(*client_);
  client_.reset();
  ASSERT_NO_FATAL_FAILURE(open(todo, "MainWindow"));
  EXPECT_TRUE(wait_until([&](const Screen& now) { return testing::panel_boxes(now).size() == boxes.size(); }))
      << "the property panel is not open at the next start";
}

// In remote mode the header keeps the reload button and the Local/Remote box:
// the design-mode button, the panel toggles and the Style box are hidden, and
// come back in local mode, where the design is shown at its preferred size again.
TEST_F(EditingPanelsRoad, RemoteModeHidesTheDesignControlsOfTheHeader) {
  ASSERT_NO_FATAL_FAILURE(open(todo, "MainWindow"));
  const std::optional<Area> preferred = design_area(screen());
  ASSERT_TRUE(preferred) << "the design is not on the screen";
  const std::vector<Area> local = header_boxes(screen());
  // Reload, design mode, four panel toggles, the Style box and the mode box.
  ASSERT_EQ(local.size(), 8u);
  const Area mode = local.back();
  const auto choose = [&](std::size_t entry) { ASSERT_NO_FATAL_FAILURE(choose_mode(mode, entry)); };
  choose(1);
  std::vector<Area> remote;
  EXPECT_TRUE(wait_until([&](const Screen& now) { return (remote = header_boxes(now)).size() == 2; }))
      << remote.size() << " boxes in the header";
  ASSERT_EQ(remote.size(), 2u);
  // The mode box keeps its place; its focus frame may reach a little further.
  EXPECT_EQ(remote[0].x, local[0].x);
  EXPECT_NEAR(remote[1].x, mode.x, 4);
  choose(0);
  EXPECT_TRUE(wait_until([&](const Screen& now) { return header_boxes(now).size() == 8; }));
  std::optional<Area> shown;
  EXPECT_TRUE(wait_until([&](const Screen& now) {
    shown = design_area(now);
    return shown && shown->width == preferred->width && shown->height == preferred->height;
  })) << "the design came back at " << (shown ? shown->width : 0) << "x" << (shown ? shown->height : 0)
      << ", not at its preferred " << preferred->width << "x" << preferred->height;
}

// In a window so wide that the header's boxes keep their places, the controls that
// remote mode hides leave no pixels behind: the area they leave is drawn anew.
TEST_F(EditingPanelsRoad, HiddenHeaderControlsLeaveNothingDrawnInAWideWindow) {
  ASSERT_NO_FATAL_FAILURE(open(todo, "MainWindow"));
  XMoveResizeWindow(server_->display(), window_, 0, 0, 1400, 1000);
  XSync(server_->display(), False);
  std::vector<Area> local;
  const bool wide = wait_until([&](const Screen& now) {
    return now.width == 1400 && now.height == 1000 && (local = header_boxes(now)).size() == 8;
  });
  ASSERT_TRUE(wide) << "the window did not take its new size";
  const Area mode = local.back();
  ASSERT_NO_FATAL_FAILURE(choose_mode(mode, 1));
  std::vector<Area> remote;
  EXPECT_TRUE(wait_until([&](const Screen& now) { return (remote = header_boxes(now)).size() == 2; }))
      << remote.size() << " boxes in the header";
  ASSERT_EQ(remote.size(), 2u);
  EXPECT_EQ(remote[0], local[0]);
  // Nothing is left of the hidden ones: from where the first of them stood to the mode
  // box the header is bare.
  const Screen now = screen();
  const Shell shell = shell_of(now);
  const Rgb header = rgb_at(now, 2, shell.header_top + 1);
  int stray = 0;
  for (int y = shell.header_top; y < shell.header_bottom; ++y)
    for (int x = local[1].x; x < remote[1].x - 6; ++x)
      if (rgb_at(now, x, y) != header) ++stray;
  EXPECT_EQ(stray, 0) << "pixels of the hidden controls are still drawn";
  ASSERT_NO_FATAL_FAILURE(choose_mode(remote[1], 0));
  EXPECT_TRUE(wait_until([&](const Screen& now) { return header_boxes(now).size() == 8; }));
}

// The canvas in the light scheme: a checker of 10px squares in #fafafa and #f0f0f0,
// and a frame line of black at 45% around the design, which shows beside a light one.
TEST_F(EditingPanelsRoad, TheCanvasShowsItsCheckerAndAFrameAroundTheDesign) {
  ASSERT_NO_FATAL_FAILURE(open(todo, "MainWindow"));
  const Screen now = screen();
  const std::optional<Area> design = design_in(now);
  ASSERT_TRUE(design);
  std::set<Rgb> canvas;
  const int top = shell_of(now).header_bottom + 4;
  for (int y = top; y < top + 40; ++y)
    for (int x = 4; x < 44; ++x) canvas.insert(rgb_at(now, x, y));
  EXPECT_EQ(canvas, (std::set<Rgb>{{0xf0, 0xf0, 0xf0}, {0xfa, 0xfa, 0xfa}}));
  // The line left of the design, away from its handles: #00000073 over either square,
  // a pixel or two out of the design's background.
  for (int y = design->y + 30; y < design->y + 50; ++y) {
    bool line = false;
    for (int x = design->x - 3; x < design->x; ++x) line = line || near(rgb_at(now, x, y), {0x86, 0x86, 0x86}, 6);
    EXPECT_TRUE(line) << "no frame line left of the design at " << y;
  }
}

// The console's chevron points up while the console is closed (a click opens
// it upwards) and down while it is open.
TEST_F(EditingPanelsRoad, TheConsoleChevronPointsTheWayTheConsoleMoves) {
  ASSERT_NO_FATAL_FAILURE(open(todo, "MainWindow"));
  // The chevron's 16px square: 10px into the bar's last 36px, 6px below the
  // bar's top; the bar is found by the 13px separator left of it, at 7.5px.
  const auto chevron = [](const Screen& now) -> std::optional<Picture> {
    const int x = now.width - 36;
    int run = 0;
    for (int y = 0; y < now.height; ++y) {
      const Rgb line = rgb_at(now, x, y), left = rgb_at(now, x - 1, y), right = rgb_at(now, x + 1, y);
      const bool separator = left == right && !near(line, left, 12);
      if (separator) {
        ++run;
        continue;
      }
      if (run >= 12 && run <= 14) return crop(now, {x + 10, y - run - 2, 16, 16});
      run = 0;
    }
    return std::nullopt;
  };
  const std::optional<Picture> closed = chevron(screen());
  ASSERT_TRUE(closed) << "no console bar";
  const Screen before = screen();
  click(before.width - 18, before.height - 14);
  server_->park_pointer();
  std::optional<Picture> open;
  // Open once the bar has moved up and shows its glyph unhovered.
  ASSERT_TRUE(wait_until([&](const Screen& now) {
    open = chevron(now);
    return open && rgb_at(now, 2, now.height - 14) != rgb_at(before, 2, before.height - 14) &&
           open->rgba != closed->rgba;
  })) << "the console did not open";
  // The open glyph is the closed one upside down.
  int mirrored = 0, same = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const std::uint8_t* a = &open->rgba[(y * 16 + x) * 4];
      const std::uint8_t* b = &closed->rgba[((15 - y) * 16 + x) * 4];
      const std::uint8_t* c = &closed->rgba[(y * 16 + x) * 4];
      if (std::abs(a[0] - b[0]) > 40) ++mirrored;
      if (std::abs(a[0] - c[0]) > 40) ++same;
    }
  EXPECT_LE(mirrored, 4);
  EXPECT_GE(same, 20);
}

// While one menu of the bar is open, the pointer over another title opens
// that one's; View's entries show their icons, and a check once checked.
TEST_F(EditingPanelsRoad, AnOpenMenuFollowsThePointerAndShowsChecksAndIcons) {
  ASSERT_NO_FATAL_FAILURE(open(todo, "MainWindow"));
  Screen baseline = screen();
  const std::vector<Area> titles = testing::menu_titles(baseline);
  ASSERT_EQ(titles.size(), 4u) << "File, Edit, View and Window";
  // The open menu: what changed below the bar since the baseline.
  const Area band = testing::menus_band(baseline, titles);
  const auto menu = [&](const Screen& now) { return testing::open_menu(baseline, now, band); };
  // A menu shown in full: the same box twice in a row.
  const auto open_menu = [&](const Area& title, const std::function<bool(const Area&)>& wanted) {
    std::optional<Area> last;
    move(title.centre_x(), title.centre_y());
    bool seen = wait_until([&](const Screen& now) {
      const std::optional<Area> shown = menu(now);
      const bool steady = shown && last && *shown == *last && wanted(*shown);
      last = shown;
      if (!steady) std::this_thread::sleep_for(milliseconds(50));
      return steady;
    });
    return seen ? last : std::nullopt;
  };
  click_at(titles[testing::view_menu]);
  const std::optional<Area> view = open_menu(titles[testing::view_menu], [](const Area&) { return true; });
  ASSERT_TRUE(view) << "no View menu";
  const std::optional<Area> edit = open_menu(
      titles[testing::edit_menu], [&](const Area& shown) { return shown.x < view->x && shown.height < view->height; });
  EXPECT_TRUE(edit) << "the Edit menu did not open in the View menu's place";
  EXPECT_TRUE(open_menu(titles[testing::view_menu], [&](const Area& shown) { return shown == *view; }))
      << "no View menu again";

  // The entries' lines of text, each with the first column of its ink: the
  // check column comes first, then the icon, then the title.
  std::vector<std::pair<Area, std::vector<int>>> lines = text_lines(screen(), testing::menu_frame(*view));
  ASSERT_EQ(lines.size(), 5u) << "Library, Properties, Outline, Simulation Data and Console";
  const int console_title = lines[4].second.front();
  for (int i = 0; i < 4; ++i) EXPECT_LT(lines[i].second.front(), console_title - 16) << "no icon on line " << i;
  // Console checked from its entry: its menu closes and the console opens.
  click(console_title + 10, lines[4].first.centre_y());
  ASSERT_TRUE(wait_until([&](const Screen& now) {
    const Rgb bottom = rgb_at(now, 2, now.height - 14);
    return bottom != rgb_at(baseline, 2, baseline.height - 14);
  })) << "the console did not open";
  server_->park_pointer();
  baseline = settled_band(band);
  click_at(titles[testing::view_menu]);
  const std::optional<Area> checked = open_menu(titles[testing::view_menu], [](const Area&) { return true; });
  ASSERT_TRUE(checked);
  lines = text_lines(screen(), testing::menu_frame(*checked));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_LT(lines[4].second.front(), console_title - 16) << "no check mark on Console";
  server_->key(XK_Escape);
}


// A table of the simulation data edited in its table editor: a string cell
// typed anew and a boolean cell ticked each reach the running design.
TEST_F(EditingPanelsRoad, TableCellsEditedInTheTableEditorReachTheDesign) {
  ASSERT_NO_FATAL_FAILURE(open(todo, "MainWindow"));
  const std::vector<Area> editors = simulation_data_editors();
  // counts, filter and tasks, in the order of their names.
  ASSERT_EQ(editors.size(), 3u);
  const std::optional<Area> design = design_in(screen());
  ASSERT_TRUE(design);
  // The editor's grid: its title row filled in the palette's grey. The columns are
  // the fields in the order of their names: done, due, priority, title.
  const std::optional<Area> grid = open_table_editor(editors[2]);
  ASSERT_TRUE(grid) << "no table editor";
  // Each row's marker, its number in the 30px column left of the cells, stands level
  // with the row's text.
  std::vector<std::pair<int, int>> levels;
  ASSERT_TRUE(wait_until([&](const Screen& now) {
    levels.clear();
    for (int row = 0; row < 3; ++row) {
      const Area cell = table_cell(*grid, row, 0);
      const auto marker = text_lines(now, {grid->x, cell.y, 30, cell.height});
      const auto value = text_lines(now, cell);
      if (marker.size() != 1 || value.size() != 1) return false;
      levels.emplace_back(marker[0].first.centre_y(), value[0].first.centre_y());
    }
    return true;
  })) << "no row markers beside the rows";
  for (int row = 0; row < 3; ++row) EXPECT_NEAR(levels[row].first, levels[row].second, 2) << "row " << row;
  // The first task's check box in the design, ticked.
  const auto ticked = [&](const Screen& now) {
    const Rgb accent = rgb_at(now, design->x + 27, design->y + 112);
    return accent[2] > 200 && accent[0] < 120;
  };
  EXPECT_FALSE(ticked(screen()));
  ASSERT_TRUE(tick_cell(table_cell(*grid, 0, 0)));
  EXPECT_TRUE(wait_until(ticked)) << "the first task is not done";

  // The due text of the third task, empty, typed anew: the row is below the
  // editor, its popup in reach of the window's edge.
  const auto third_row = [&](const Screen& now) {
    return crop(now, {design->x + 40, design->y + 196, design->width - 80, 30});
  };
  const Picture row_before = third_row(screen());
  ASSERT_TRUE(type_in_cell(table_cell(*grid, 2, 1), "mon"));
  EXPECT_TRUE(wait_until([&](const Screen& now) { return third_row(now).rgba != row_before.rgba; }))
      << "the third task's due text did not change";
}

// A named colour picked in the colour picker of a simulation-data colour is
// that value's new colour.
TEST_F(EditingPanelsRoad, ANamedColourPickedForSimulationDataIsApplied) {
  ASSERT_NO_FATAL_FAILURE(open(write_project(kRowsDesign), "Rows"));
  const std::vector<Area> editors = simulation_data_editors();
  // rows, then tint.
  ASSERT_EQ(editors.size(), 2u);
  const std::optional<Area> design = design_in(screen());
  ASSERT_TRUE(design);
  const auto tint = [&](const Screen& now) { return rgb_at(now, design->x + 120, design->y + 170); };
  ASSERT_EQ(tint(screen()), (Rgb{0x80, 0x80, 0x80}));
  // The swatch at the left of the tint's field opens the picker.
  ASSERT_TRUE(click_and_see(editors[1].x + 16, editors[1].centre_y()));
  // The named colours' tab is the second of the picker's mode bar, the search
  // field and the first row of the list below it.
  const Area picker = picker_area(screen());
  const int left = picker.x, top = picker.y;
  ASSERT_TRUE(click_and_see(left + 49, top + 20));
  click(left + 120, top + 64);
  server_->type("rebeccapurple");
  // The list down to its one row: its swatch in the colour.
  const auto first_row = [&](const Screen& now) { return rgb_at(now, left + 24, top + 88); };
  EXPECT_TRUE(wait_until([&](const Screen& now) { return first_row(now) == (Rgb{0x66, 0x33, 0x99}); }))
      << "the list shows no rebeccapurple";
  click(left + 120, top + 88);
  EXPECT_TRUE(wait_until([&](const Screen& now) { return tint(now) == (Rgb{0x66, 0x33, 0x99}); }))
      << "the tint is not rebeccapurple";
}

// A value set in the simulation data outlives the remote view: back in local mode the
// design shows it still, and so does the panel.
TEST_F(EditingPanelsRoad, SimulationDataSetBeforeTheRemoteViewIsKeptBackInLocalMode) {
  ASSERT_NO_FATAL_FAILURE(open(write_project(kRowsDesign), "Rows"));
  const std::vector<Area> editors = simulation_data_editors();
  ASSERT_EQ(editors.size(), 2u);
  const std::optional<Area> design = design_in(screen());
  ASSERT_TRUE(design);
  constexpr Rgb purple{0x66, 0x33, 0x99};
  const auto tint = [&](const Screen& now, const Area& at) { return rgb_at(now, at.x + 120, at.y + 170); };
  ASSERT_TRUE(click_and_see(editors[1].x + 16, editors[1].centre_y()));
  const Area picker = picker_area(screen());
  ASSERT_TRUE(click_and_see(picker.x + 49, picker.y + 20));
  click(picker.x + 120, picker.y + 64);
  server_->type("rebeccapurple");
  ASSERT_TRUE(wait_until([&](const Screen& now) { return rgb_at(now, picker.x + 24, picker.y + 88) == purple; }))
      << "the list shows no rebeccapurple";
  click(picker.x + 120, picker.y + 88);
  ASSERT_TRUE(wait_until([&](const Screen& now) { return tint(now, *design) == purple; }))
      << "the tint is not rebeccapurple";
  // Without widgets the header shows no Style box: the mode box is the seventh.
  const std::vector<Area> header = header_boxes(screen());
  ASSERT_EQ(header.size(), 7u);
  ASSERT_NO_FATAL_FAILURE(choose_mode(header.back(), 1));
  std::vector<Area> remote;
  ASSERT_TRUE(wait_until([&](const Screen& now) { return (remote = header_boxes(now)).size() == 2; }))
      << "remote mode did not come";
  ASSERT_NO_FATAL_FAILURE(choose_mode(remote[1], 0));
  std::optional<Area> back;
  ASSERT_TRUE(wait_until([&](const Screen& now) {
    return header_boxes(now).size() == header.size() && (back = design_in(now)) && back->width == design->width;
  })) << "the design did not come back";
  EXPECT_TRUE(wait_until([&](const Screen& now) { return tint(now, *back) == purple; }, seconds(5)))
      << "the design lost the tint set in the simulation data";
  // The tint's swatch in the panel, left of its field.
  const std::vector<Area> shown = testing::panel_boxes(screen());
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(near(rgb_at(screen(), shown[1].x + 16, shown[1].centre_y()), purple, 8))
      << "the panel lost the tint set in the simulation data";
}

// A design of its own for the gradient editor: a rectangle filled with a gradient of
// two stops, red and blue.
constexpr const char* kGradientDesign = R"tarno(
export component Gradient inherits Window {
    preferred-width: 320px;
    preferred-height: 560px;
    background: #f7f7f9;
    Rectangle {
        x: 40px;
        y: 40px;
        width: 200px;
        height: 100px;
        background: @linear-gradient(90deg, #ff0000 0%, #0000ff 100%);
    }
}
)tarno";

// The gradient of a selected rectangle opened in the colour picker from the properties
// panel: in each stop's row, the opacity's digits stand on the line of their "%" and of
// the position's digits.
TEST_F(EditingPanelsRoad, TheGradientStopRowsHoldTheirDigitsOnOneLine) {
  ASSERT_NO_FATAL_FAILURE(open(write_project(kGradientDesign), "Gradient"));
  const std::optional<Area> design = design_in(screen());
  ASSERT_TRUE(design);
  ASSERT_TRUE(switch_design_mode_on(window_)) << "design mode did not come on";
  // The rectangle's middle.
  click(design->x + 140, design->y + 90);
  ASSERT_TRUE(receive_shown_document(*client_, seconds(30))) << "the rectangle was not selected";
  // id, backdrop-blur, then background, whose swatch at the left of its field opens the picker.
  const std::vector<Area> boxes = open_panel(window_, testing::properties_toggle);
  ASSERT_GE(boxes.size(), 3u) << "no properties panel";
  const Area background = boxes[2];
  click(background.x + 16, background.centre_y());

  // A stop's row: a line of text that holds its colour, in its swatch, lower than a text
  // line is high (the gradient's bar holds the colours too).
  const auto stop_row = [&](const Screen& now, Rgb colour) -> std::optional<Area> {
    for (const auto& [line, columns] : text_lines(now, picker_area(now)))
      if (line.height < 20)
        for (int y = line.y; y < line.bottom(); ++y)
          for (int x : columns)
            if (rgb_at(now, x, y) == colour) return line;
    return std::nullopt;
  };
  std::vector<Area> rows;
  Screen shown;
  ASSERT_TRUE(wait_until([&](const Screen& now) {
    rows.clear();
    for (Rgb colour : {Rgb{0xff, 0x00, 0x00}, Rgb{0x00, 0x00, 0xff}})
      if (const std::optional<Area> row = stop_row(now, colour)) rows.push_back(*row);
    shown = now;
    return rows.size() == 2;
  })) << "no stop rows in the colour picker";

  for (const Area& row : rows) {
    SCOPED_TRACE("the row at y " + std::to_string(row.y));
    // The row's boxes, the position, the colour and the opacity, each filled in the
    // colour most of the row has just above its text.
    const int y = row.centre_y(), edge = row.y - 2;
    const Rgb box = testing::most_common_color(shown, {row.x, edge, row.width, 1});
    const std::vector<Area> fields = testing::runs_of(
        shown, true, edge, row.x, row.right(), [&](Rgb c) { return c == box; }, 20);
    ASSERT_GE(fields.size(), 3u);
    // The bottom of each word's ink in a box, left to right: words are more than 4px
    // apart. The box reaches as far up and down its left edge as its fill.
    const auto bottoms = [&](const Area& field) {
      std::vector<int> found;
      const std::vector<Area> edges = testing::runs_of(
          shown, false, field.x + 1, y - 20, y + 20, [&](Rgb c) { return c == box; }, 10);
      if (edges.empty()) return found;
      const Area inside{field.x, edges.front().y + 1, field.width, edges.front().height - 2};
      int last = -100;
      for (int x = inside.x; x < inside.right(); ++x) {
        int bottom = -1;
        for (int row_y = inside.y; row_y < inside.bottom(); ++row_y)
          if (!near(rgb_at(shown, x, row_y), box, 40)) bottom = row_y;
        if (bottom < 0) continue;
        if (x - last > 4) found.push_back(bottom);
        found.back() = std::max(found.back(), bottom);
        last = x;
      }
      return found;
    };
    const std::vector<int> position = bottoms(fields[0]), opacity = bottoms(fields[2]);
    // The digits, then "%".
    ASSERT_EQ(position.size(), 2u);
    ASSERT_EQ(opacity.size(), 2u);
    EXPECT_NEAR(opacity[0], opacity[1], 1) << "the opacity's digits and its \"%\"";
    EXPECT_NEAR(opacity[0], position[0], 1) << "the opacity's digits and the position's";
    EXPECT_NEAR(position[0], position[1], 1) << "the position's digits and its \"%\"";
  }
}

// The window a quarter of its size each way, each pixel the mean of its 4 by
// 4: small enough for a golden, and still each part of the shell in place.
Picture quarter(const Screen& screen) {
  Picture picture{std::uint32_t(screen.width / 4), std::uint32_t(screen.height / 4), {}};
  picture.rgba.reserve(std::size_t(picture.width) * picture.height * 4);
  for (int y = 0; y < int(picture.height); ++y)
    for (int x = 0; x < int(picture.width); ++x)
      for (int c = 0; c < 4; ++c) {
        int sum = 0;
        for (int dy = 0; dy < 4; ++dy)
          for (int dx = 0; dx < 4; ++dx) sum += screen.at(x * 4 + dx, y * 4 + dy)[c];
        picture.rgba.push_back(std::uint8_t(c == 3 ? 255 : sum / 16));
      }
  return picture;
}

// Every style of the Style box, stepped through with the arrow keys on the
// box: the design is shown again at the size it had (its preferred one), and
// the shell matches its picture in each.
TEST_F(EditingPanelsRoad, TheShellInEachStyleMatchesItsPicture) {
  ASSERT_NO_FATAL_FAILURE(open(todo, "MainWindow"));
  const std::optional<Area> first = design_in(screen());
  ASSERT_TRUE(first);
  const std::vector<Area> boxes = header_boxes(screen());
  ASSERT_EQ(boxes.size(), 8u);
  const Area style = boxes[testing::style_box];
  // The box's popup, laid over it: its lines of text, one a style, the
  // current one marked at its left.
  const Screen closed = screen();
  const Area around{style.x - 30, 0, style.width + 60, closed.height - 40};
  click_at(style);
  std::vector<std::pair<Area, std::vector<int>>> lines;
  std::size_t last = 0;
  ASSERT_TRUE(wait_until([&](const Screen& now) {
    const std::optional<Area> popup = changed_area(crop_screen(closed, around), crop_screen(now, around));
    if (!popup) return false;
    const std::size_t before = last;
    lines = text_lines(crop_screen(now, around), *popup);
    last = lines.size();
    if (lines.size() != before) std::this_thread::sleep_for(milliseconds(50));
    return lines.size() > 4 && lines.size() == before;
  })) << "no popup of the Style box";
  std::size_t current = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].second.front() < lines[current].second.front()) current = i;
  // Closed again, the box keeps the keyboard focus.
  server_->key(XK_Escape);
  // One step: the box shows the next style, then the design built in it is
  // shown at its size.
  const auto step = [&](KeySym key) -> std::optional<Screen> {
    const Picture named = crop(screen(), style);
    const int builds = published_;
    server_->key(key);
    if (!wait_until([&](const Screen& now) { return crop(now, style).rgba != named.rgba; })) {
      ADD_FAILURE() << "the Style box did not move";
      return std::nullopt;
    }
    // The design built in the new style (the server publishes the build's diagnostics),
    // then shown at its size in two pictures in a row.
    Screen shown;
    std::optional<Area> design;
    const bool settled = wait_until([&](const Screen& now) {
      design = design_in(now);
      const bool steady = published_ > builds && design && design->width == first->width &&
                          design->height == first->height && !shown.rgba.empty() &&
                          quarter(now).rgba == quarter(shown).rgba;
      shown = now;
      return steady;
    }, seconds(60));
    EXPECT_TRUE(settled) << "the design is not shown at its size: "
                         << (design ? std::to_string(design->width) + "x" + std::to_string(design->height) : "none");
    if (!settled) return std::nullopt;
    // The shell alone: the design's own look is its style's business.
    for (int y = first->y; y < first->y + first->height; ++y)
      for (int x = first->x; x < first->x + first->width; ++x) std::fill_n(&shown.rgba[(std::size_t(y) * shown.width + x) * 4], 3, 0x80);
    return shown;
  };
  // Up to the first style, whose picture is taken on the last step there.
  if (current == 0) {
    ASSERT_TRUE(step(XK_Down));
    current = 1;
  }
  for (std::size_t i = 1; i < current; ++i) ASSERT_TRUE(step(XK_Up));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("style " + std::to_string(i));
    std::optional<Screen> shown = step(i == 0 ? XK_Up : XK_Down);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(near_golden("shell-" + std::to_string(i), quarter(*shown)));
  }
}

}  // namespace
}  // namespace tarno_lsp
