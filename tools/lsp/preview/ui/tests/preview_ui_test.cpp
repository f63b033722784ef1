// The editing UI run headless under the test platform: its sources compile
// without a word, and the engine drives it through `Api` and the settings.
#include "lsp/preview/ui/preview_ui.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/sharedfonts.h"
#include "core/context/tarno_context.h"
#include "core/menus/menu.h"
#include "core/window/window_event.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "lsp/preview/ui/embedded_fonts.h"
#include "compiler/llr/deserialize.h"
#include "compiler/llr/serialize.h"
#include "lsp/preview/ui/stored_ui.h"
#include "lsp/preview/ui/ui_sources.h"

namespace tarno_lsp::preview::ui {
namespace {

using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestPlatformState;
using i_tarno_core::testing::TestWindowAdapter;
using i_tarno_core::window::WindowEvent;

std::string build_text(const UiBuild& build) {
  std::string out;
  for (const auto& diagnostic : build.diagnostics) out += diagnostic.to_string() + "\n";
  return out;
}

// One compile for the whole suite: the definition is immutable.
const tarno_interpreter::ComponentDefinition& root_definition() {
  static const UiBuild build = compile_preview_ui();
  if (!build.root) {
    ADD_FAILURE() << build_text(build);
    std::abort();
  }
  return *build.root;
}

// The root imports every other source, and its build reports the words of all
// the files it loaded.
TEST(UiSources, EverySourceCompilesWithoutAWord) {
  tarno_interpreter::BuildResult result = tarno_interpreter::build_from_source(
      std::string(*ui_file(kRootSource)), ui_path(kRootSource), ui_configuration());
  std::string words;
  for (const auto& diagnostic : result.diagnostics)
    if (diagnostic.level == i_tarno_compiler::DiagnosticLevel::Error ||
        diagnostic.level == i_tarno_compiler::DiagnosticLevel::Warning)
      words += diagnostic.to_string() + "\n";
  EXPECT_EQ(words, "");
  std::size_t sources = 0;
  for (const UiFile& file : ui_files()) {
    if (!file.name.ends_with(".tarno")) continue;
    ++sources;
    EXPECT_NE(std::find(result.dependencies.begin(), result.dependencies.end(), ui_path(file.name)),
              result.dependencies.end())
        << file.name << " is not part of the editing UI";
  }
  EXPECT_GT(sources, 8u);
}

// The UI the build stored is the one its sources compile to: the same
// program, byte for byte, with the globals' declared names the form adds.
TEST(UiSources, TheStoredUiIsTheCompiledOne) {
  const UiBuild fresh = compile_preview_ui();
  ASSERT_TRUE(fresh.root) << build_text(fresh);
  const UiBuild loaded = load_preview_ui();
  ASSERT_TRUE(loaded.root);
  const auto& fresh_unit = *fresh.root->unit();
  const auto& loaded_unit = *loaded.root->unit();
  EXPECT_TRUE(i_tarno_compiler::llr::message_body(loaded_unit).value() ==
              i_tarno_compiler::llr::message_body(fresh_unit).value());
  ASSERT_EQ(loaded_unit.globals.size(), fresh_unit.globals.size());
  for (std::size_t i = 0; i < fresh_unit.globals.size(); ++i)
    EXPECT_EQ(loaded_unit.globals[i].declared_name, fresh_unit.globals[i].declared_name);
  EXPECT_EQ(loaded.root->name(), "PreviewUi");
  EXPECT_EQ(loaded.root->globals(), fresh.root->globals());
  EXPECT_FALSE(loaded.root->type_loader());
}

// A stored form that is damaged, cut short or of other sources gives way to
// the compile of the sources.
TEST(UiSources, AStoredUiThatCannotBeReadIsCompiledAgain) {
  const std::span<const std::uint8_t> stored = stored::bytes();
  std::vector<std::uint8_t> damaged(stored.begin(), stored.end());
  damaged[damaged.size() / 2] ^= 0x01;
  std::vector<std::uint8_t> other_sources(stored.begin(), stored.end());
  other_sources[12] ^= 0x01;
  std::vector<std::uint8_t> cut(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(stored.size() / 3));
  for (const std::vector<std::uint8_t>* bytes : {&damaged, &other_sources, &cut})
    EXPECT_FALSE(i_tarno_compiler::llr::read_stored_unit(*bytes, ui_sources_key()));
  EXPECT_TRUE(i_tarno_compiler::llr::read_stored_unit(stored, ui_sources_key()));
  const UiBuild build = load_preview_ui(damaged);
  ASSERT_TRUE(build.root) << build_text(build);
  // Compiled from the sources: the compile keeps its type loader.
  EXPECT_TRUE(build.root->type_loader());
}

// A live root of 1280 by 800 under the test platform, the clock that runs its
// change handlers, and the window's input.
struct LiveUi {
  std::shared_ptr<TestPlatformState> state = TestPlatform::install();
  std::shared_ptr<TestWindowAdapter> adapter = TestWindowAdapter::make();
  PreviewUi ui;
  testing::Pointer<LiveUi> pointer{*this};

  // With a native menu bar the window is handed the menu tree.
  explicit LiveUi(bool native_menu_bar = false)
      : ui((adapter->native_menu_bar = native_menu_bar, *PreviewUi::create_from(root_definition(), adapter))) {
    resize(1280, 800);
  }

  void advance(int milliseconds = 0) {
    state->now += std::chrono::milliseconds(milliseconds);
    i_tarno_core::context::current_context()->update_timers_and_animations();
    // As before a frame: conditional sub-trees follow their conditions.
    adapter->inner().ensure_tree_instantiated();
  }
  void dispatch(decltype(WindowEvent::kind) kind) { adapter->window().dispatch_event({std::move(kind)}); }
  void resize(float width, float height) {
    dispatch(WindowEvent::Resized{{width, height}});
    advance();
  }
  void click(i_tarno_core::LogicalPosition at) { pointer.click(at); }
  void keys(std::vector<std::string> pressed) {
    for (const std::string& key : pressed) dispatch(WindowEvent::KeyPressed{key});
    for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) dispatch(WindowEvent::KeyReleased{*it});
    advance();
  }
};

constexpr const char* kControl = "\x11";
constexpr const char* kShift = "\x10";
constexpr const char* kAlt = "\x12";

TEST(PreviewUiSettings, TheMessageIsThePrettyRecord) {
  PreviewUserSettings settings{true, false, true, false, false, true};
  auto message = settings_message(settings);
  EXPECT_EQ(message.name, "preview-settings.json");
  EXPECT_EQ(message.contents,
            "{\n"
            "  \"version\": 1,\n"
            "  \"always_on_top\": true,\n"
            "  \"show_library\": false,\n"
            "  \"show_properties\": true,\n"
            "  \"show_outline\": false,\n"
            "  \"show_simulation_data\": false,\n"
            "  \"show_console\": true\n"
            "}\n");
}

TEST(PreviewUiSettings, StoredSettingsAreAppliedWithoutBeingSentBack) {
  on_fresh_thread([] {
    LiveUi live;
    std::vector<PreviewUserSettings> sent;
    live.ui.on_user_settings_changed([&](const PreviewUserSettings& settings) { sent.push_back(settings); });
    live.advance();
    PreviewUserSettings stored{true, true, false, true, false, true};
    live.ui.apply_user_settings(stored);
    live.advance();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(live.ui.user_settings(), stored);
    EXPECT_TRUE(live.ui.api().always_on_top());
  });
}

TEST(PreviewUiSettings, OneToggleIsOneReportWithEverySetting) {
  on_fresh_thread([] {
    LiveUi live;
    std::vector<PreviewUserSettings> sent;
    live.ui.on_user_settings_changed([&](const PreviewUserSettings& settings) { sent.push_back(settings); });
    live.ui.apply_user_settings({false, true, false, false, false, false});
    live.advance();
    live.ui.set_show_console(true);
    live.advance();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (PreviewUserSettings{false, true, false, false, false, true}));
    // The value it already has reports nothing.
    live.ui.set_show_console(true);
    live.advance();
    EXPECT_EQ(sent.size(), 1u);
    // Two changes before the handlers run are reported once, with both.
    live.ui.api().set_always_on_top(true);
    live.ui.set_show_outline(true);
    live.advance();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], (PreviewUserSettings{true, true, false, true, false, true}));
  });
}

TEST(PreviewUiApi, CallbacksWithoutAHandlerGiveTheDefault) {
  on_fresh_thread([] {
    LiveUi live;
    Api api = live.ui.api();
    EXPECT_FALSE(api.invoke_can_drop()(DataTransfer{}, Length{1}, Length{2}, true));
    EXPECT_EQ(api.invoke_set_json_preview_data()("c", "p", "{}", true), "");
    EXPECT_EQ(api.invoke_highlight_positions()("file:///a.tarno", 3).row_count(), 0u);
    int reloads = 0;
    api.on_reload_preview([&] { ++reloads; });
    api.invoke_reload_preview()();
    EXPECT_EQ(reloads, 1);
    api.on_can_drop([](DataTransfer, Length x, Length y, bool flag) { return flag && x.value < y.value; });
    EXPECT_TRUE(api.invoke_can_drop()(DataTransfer{}, Length{1}, Length{2}, true));
  });
}

TEST(PreviewUiApi, PropertiesRoundTripWithTheirDefaults) {
  on_fresh_thread([] {
    LiveUi live;
    Api api = live.ui.api();
    EXPECT_TRUE(api.show_preview_ui());
    EXPECT_TRUE(api.auto_clear_console());
    EXPECT_EQ(api.control_key_name(), "control");
    EXPECT_EQ(api.preview_mode(), PreviewMode::local);
    EXPECT_EQ(api.drop_mark(), DropMark{});
    EXPECT_EQ(api.properties().row_count(), 3u);
    api.set_diagnostic_summary(DiagnosticSummary::errors);
    EXPECT_EQ(api.diagnostic_summary(), DiagnosticSummary::errors);
    api.set_remote_connection_state(RemoteConnectionState::pairing_required);
    EXPECT_EQ(api.remote_connection_state(), RemoteConnectionState::pairing_required);
    ElementInformation element{"Main", "root", 12, "file:///main.tarno", 4, "Rectangle"};
    api.set_current_element(element);
    EXPECT_EQ(api.current_element(), element);
    api.push_log_message({"file:///main.tarno", "hello", 3, 4, LogMessageLevel::Warning});
    api.push_log_message({"", "again", 0, 0, LogMessageLevel::Debug});
    ASSERT_EQ(api.log_messages().row_count(), 2u);
    EXPECT_EQ(tarno_interpreter::ValueConversion<LogMessage>::from_value(*api.log_messages().row_data(0))->message,
              "hello");
  });
}

struct KeyCase {
  const char* name;
  bool can_undo, can_redo;
  std::vector<std::string> keys;
  int undos, redos;
};

class UndoRedoKeys : public ::testing::TestWithParam<KeyCase> {};

// Keys that no focused child takes reach the body, which undoes and redoes.
TEST_P(UndoRedoKeys, TheBodyUndoesAndRedoes) {
  const KeyCase& c = GetParam();
  on_fresh_thread([&] {
    LiveUi live;
    Api api = live.ui.api();
    int undos = 0, redos = 0;
    api.on_undo([&] { ++undos; });
    api.on_redo([&] { ++redos; });
    api.set_can_undo(c.can_undo);
    api.set_can_redo(c.can_redo);
    // The body takes the focus from a click that no child takes, on the
    // header bar (the canvas takes its own clicks, to unselect).
    live.click({640, 40});
    live.keys(c.keys);
    EXPECT_EQ(undos, c.undos);
    EXPECT_EQ(redos, c.redos);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Keys, UndoRedoKeys,
    ::testing::Values(KeyCase{"ControlZ", true, true, {kControl, "z"}, 1, 0},
                      KeyCase{"ControlZWithoutUndo", false, true, {kControl, "z"}, 0, 0},
                      KeyCase{"ControlAltZ", true, false, {kControl, kAlt, "z"}, 1, 0},
                      KeyCase{"ControlShiftZ", true, true, {kControl, kShift, "Z"}, 0, 1},
                      KeyCase{"ControlShiftZWithoutRedo", true, false, {kControl, kShift, "Z"}, 0, 0},
                      KeyCase{"ControlYIsNotRedoHere", true, true, {kControl, "y"}, 0, 0},
                      KeyCase{"ZAlone", true, true, {"z"}, 0, 0}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(PreviewUiWindow, NarrowWindowsLeaveNoNegativeWidth) {
  on_fresh_thread([] {
    LiveUi live;
    auto remaining = [&] { return live.ui.instance().get_property("remaining-width")->number_or(-1); };
    EXPECT_DOUBLE_EQ(remaining(), 1280 - 240 - 350);
    live.resize(589, 800);
    EXPECT_DOUBLE_EQ(remaining(), 0);
    live.resize(300, 800);
    EXPECT_DOUBLE_EQ(remaining(), 0);
    live.resize(1000, 800);
    EXPECT_DOUBLE_EQ(remaining(), 410);
  });
}

TEST(PreviewUiWindow, APanelShownAnewClearsItsSearch) {
  on_fresh_thread([] {
    LiveUi live;
    std::vector<std::string> searches;
    live.ui.api().on_properties_search([&](std::string text) { searches.push_back(text); });
    live.ui.set_show_properties(true);
    live.advance();
    EXPECT_EQ(searches, std::vector<std::string>{""});
    // Off and on again: a new panel with an empty search field.
    live.ui.set_show_properties(false);
    live.advance();
    live.ui.set_show_properties(true);
    live.advance();
    EXPECT_EQ(searches.size(), 2u);
    // The flag outlives the body, which comes back with a new panel.
    live.ui.api().set_show_preview_ui(false);
    live.advance();
    live.ui.api().set_show_preview_ui(true);
    live.advance();
    EXPECT_EQ(searches.size(), 3u);
    EXPECT_TRUE(live.ui.show_properties());
  });
}

// The console opens at its default height of 120px over the bottom of the
// window: the toolbar's middle lies 1 + 120 + 14 pixels above the window's end.
constexpr float kToolbarY = 800 - 1 - 120 - 14;

TEST(PreviewUiConsole, TheClearButtonAsksTheEngine) {
  on_fresh_thread([] {
    LiveUi live;
    int clears = 0;
    live.ui.api().on_clear_log_messages([&] { ++clears; });
    live.ui.set_show_console(true);
    live.advance();
    live.click({18, kToolbarY});
    EXPECT_EQ(clears, 1);
  });
}

TEST(PreviewUiMenus, TheMenuBarOffersTheCommandsAndTheFlags) {
  on_fresh_thread([] {
    LiveUi live(true);
    ASSERT_TRUE(live.adapter->menubar);
    using i_tarno_core::MenuEntries;
    auto entries = [&](const i_tarno_core::items::MenuEntry* parent) {
      MenuEntries result;
      live.adapter->menubar.vtable()->sub_menu(live.adapter->menubar.borrow(), parent, result);
      return result;
    };
    auto activate = [&](const i_tarno_core::items::MenuEntry& entry) {
      live.adapter->menubar.vtable()->activate(live.adapter->menubar.borrow(), entry);
      live.advance();
    };
    MenuEntries top = entries(nullptr);
    std::vector<std::string> titles;
    for (const auto& entry : top) titles.push_back(std::string(entry.title.as_str()));
    ASSERT_EQ(titles, (std::vector<std::string>{"File", "Edit", "View", "Window"}));
    // View > Console toggles the root's flag, reported once.
    std::vector<PreviewUserSettings> sent;
    live.ui.on_user_settings_changed([&](const PreviewUserSettings& settings) { sent.push_back(settings); });
    MenuEntries view = entries(&top[2]);
    ASSERT_EQ(view.size(), 5u);
    EXPECT_EQ(view[4].title.as_str(), "Console");
    activate(view[4]);
    EXPECT_TRUE(live.ui.show_console());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].show_console);
    // Entries handed out before a change of the menu no longer resolve.
    top = entries(nullptr);
    // Edit > Undo follows can-undo; File > Reload asks the engine.
    MenuEntries edit = entries(&top[1]);
    ASSERT_EQ(edit.size(), 2u);
    EXPECT_FALSE(edit[0].enabled);
    live.ui.api().set_can_undo(true);
    top = entries(nullptr);
    EXPECT_TRUE(entries(&top[1])[0].enabled);
    int reloads = 0;
    live.ui.api().on_reload_preview([&] { ++reloads; });
    MenuEntries file = entries(&top[0]);
    ASSERT_FALSE(file.empty());
    // The leading separator is never shown; Reload is the last entry.
    activate(file[file.size() - 1]);
    EXPECT_EQ(reloads, 1);
    // Window > Keep on Top is the window's flag.
    top = entries(nullptr);
    MenuEntries window = entries(&top[3]);
    ASSERT_EQ(window.size(), 1u);
    activate(window[0]);
    EXPECT_TRUE(live.ui.api().always_on_top());
    // Without the remote chooser the menus are those of a standalone viewer.
    live.ui.api().set_remote_chooser_hidden(true);
    live.advance();
    titles.clear();
    // The first look builds the entries that came with the change, the second one is stable.
    entries(nullptr);
    top = entries(nullptr);
    for (const auto& entry : top) titles.push_back(std::string(entry.title.as_str()));
    EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "View", "Help"}));
    std::vector<std::string> file_titles;
    for (const auto& entry : entries(&top[0]))
      if (!entry.is_separator) file_titles.push_back(std::string(entry.title.as_str()));
    EXPECT_EQ(file_titles, (std::vector<std::string>{"New", "Open Demo", "Reload", "Share"}));
  });
}

// Laying out the whole UI once, as its first frame does, meets no property
// that reads itself. The report is once per process, hence the child.
TEST(PreviewUiStartUp, LayingOutTheUiLogsNoRecursion) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool recursion = false;
        on_fresh_thread([&] {
          LiveUi live;
          std::vector<i_tarno_core::item_tree::ItemRc> stack{
              i_tarno_core::item_tree::ItemRc(live.ui.instance().item_tree(), 0)};
          while (!stack.empty()) {
            const i_tarno_core::item_tree::ItemRc item = stack.back();
            stack.pop_back();
            if (auto sibling = item.next_sibling()) stack.push_back(*sibling);
            if (auto child = item.first_child()) stack.push_back(*child);
            (void)item.geometry();
          }
          live.advance();
          for (const std::string& line : live.state->debug_lines) {
            std::fprintf(stderr, "%s\n", line.c_str());
            if (line.find("Recursion detected") != std::string::npos) recursion = true;
          }
        });
        std::exit(recursion ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The window's renderer is handed the program's own fonts at construction, Inter
// first, each a font of the family it is registered for.
TEST(PreviewUiStartUp, TheRendererGetsTheEmbeddedFontsInterFirst) {
  on_fresh_thread([] {
    LiveUi live;
    const auto fonts = embedded::fonts();
    ASSERT_EQ(fonts.size(), 2u);
    EXPECT_EQ(fonts[0].family, "Inter");
    EXPECT_EQ(fonts[1].family, "Source Code Pro");
    const auto& registered = live.adapter->fake_renderer().registered_fonts;
    ASSERT_EQ(registered.size(), 2u);
    for (std::size_t i = 0; i < fonts.size(); ++i) {
      SCOPED_TRACE(std::string(fonts[i].family));
      EXPECT_EQ(registered[i].data(), fonts[i].bytes.data());
      EXPECT_EQ(registered[i].size(), fonts[i].bytes.size());
      i_tarno_common::sharedfonts::FontCollection collection;
      const auto families =
          collection.register_fonts(i_tarno_common::sharedfonts::FontBlob::from_static(fonts[i].bytes));
      ASSERT_EQ(families.size(), 1u);
      EXPECT_EQ(collection.family_name(families[0].id), fonts[i].family);
    }
  });
}

// The fonts are part of the program: a renderer that refuses one stops it.
TEST(PreviewUiStartUp, AFontTheRendererRefusesIsAnInternalError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(on_fresh_thread([] {
                 auto state = TestPlatform::install();
                 auto adapter = TestWindowAdapter::make();
                 adapter->fake_renderer().fail_register_font = true;
                 (void)PreviewUi::create_from(root_definition(), adapter);
               }),
               "internal error: the editing UI's font Inter cannot be registered: no fonts here");
}

// The search fields' faded word is drawn for the eye only: a screen reader hears it as the
// field's name, not once more as a label beside it.
TEST(PreviewUiAccessibility, ASearchFieldsFadedWordIsNotHeardTwice) {
  on_fresh_thread([] {
    LiveUi live;
    live.ui.set_show_library(true);
    live.ui.set_show_properties(true);
    live.advance();
    using i_tarno_core::items::AccessibleRole;
    int fields = 0, labels = 0;
    for (const testing::Shown& item : testing::shown_items(live.ui.instance())) {
      if (item.label != "Search" || !item.item->is_visible_or_clipped_by_flickable()) continue;
      fields += item.role == AccessibleRole::text_input;
      labels += item.role == AccessibleRole::text;
    }
    EXPECT_EQ(fields, 2);
    EXPECT_EQ(labels, 0);
  });
}

}  // namespace
}  // namespace tarno_lsp::preview::ui

#include "ui_harness.h"

namespace tarno_lsp::preview::ui {
namespace {

// The menu bar drawn in the window, as a pointer uses it: moved onto "Edit"
// and clicked, then onto "Undo" and clicked.
TEST(PreviewUiMenus, TheDrawnMenuBarOpensEditAndUndoes) {
  on_fresh_thread([] {
    LiveUi live;
    Api api = live.ui.api();
    int undos = 0;
    api.on_undo([&] { ++undos; });
    api.set_can_undo(true);
    live.advance();
    const auto& popups = live.adapter->window().inner().active_popups();
    auto find = [](const std::vector<testing::Shown>& items, const std::string& label) -> std::optional<i_tarno_core::LogicalRect> {
      for (const auto& item : items)
        if (item.label == label) return item.rect;
      return std::nullopt;
    };
    const auto edit = find(testing::shown_items(live.ui.instance()), "Edit");
    ASSERT_TRUE(edit);
    const i_tarno_core::LogicalPosition on_edit{edit->x + edit->width / 2, edit->y + edit->height / 2};
    live.click(on_edit);
    live.advance(200);
    ASSERT_EQ(popups.size(), 1u);
    const auto* at = std::get_if<i_tarno_core::LogicalPosition>(&popups[0]->location);
    ASSERT_NE(at, nullptr);
    const auto undo = find(testing::shown_items_of(popups[0]->component, *at), "Undo");
    ASSERT_TRUE(undo);
    // Near the entry's far corner: a point that is inside the entry only when
    // the popup's place in the window is taken into account.
    const i_tarno_core::LogicalPosition on_undo{undo->x + undo->width - 3, undo->y + undo->height - 3};
    live.pointer.glide({on_edit.x, on_undo.y});
    live.pointer.move(on_undo);
    live.advance(200);
    EXPECT_EQ(popups.size(), 1u) << "the menu closed as the pointer moved into it";
    live.click(on_undo);
    live.advance(200);
    EXPECT_EQ(undos, 1);
    EXPECT_TRUE(popups.empty());
  });
}

// Assistive technology reads a control by its name: an icon or a box alone says
// nothing to it.
TEST(PreviewUiAccessibility, EveryControlAndListShownHasAName) {
  on_fresh_thread([] {
    LiveUi live;
    live.ui.set_show_library(true);
    live.ui.set_show_properties(true);
    live.ui.set_show_outline(true);
    live.ui.set_show_simulation_data(true);
    live.ui.set_show_console(true);
    live.advance();
    using i_tarno_core::items::AccessibleRole;
    std::vector<std::string> unnamed;
    for (const testing::Shown& item : testing::shown_items(live.ui.instance())) {
      const bool control = item.role == AccessibleRole::button || item.role == AccessibleRole::combobox ||
                           item.role == AccessibleRole::checkbox || item.role == AccessibleRole::switch_ ||
                           item.role == AccessibleRole::slider || item.role == AccessibleRole::spinbox ||
                           item.role == AccessibleRole::text_input || item.role == AccessibleRole::list;
      if (!control || !item.item->is_visible_or_clipped_by_flickable() || item.rect.width <= 0 || item.rect.height <= 0)
        continue;
      if (item.label.empty())
        unnamed.push_back(std::string(i_tarno_core::items::EnumTraits<AccessibleRole>::variants[std::size_t(item.role)]) +
                          " at " + std::to_string(int(item.rect.x)) + "," + std::to_string(int(item.rect.y)));
    }
    EXPECT_EQ(unnamed, std::vector<std::string>{});
  });
}

}  // namespace
}  // namespace tarno_lsp::preview::ui
