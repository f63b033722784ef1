/*
 * Checks collect_palette, which lists the CSS colours and the output values of a design's globals
 * as rows, and the recent colours kept by the editing UI. Most tests load an inline design into a
 * cache, collect its palette, and read the rows back by name through palette_names and value_of.
 * The recent colours need a live preview with its handlers installed, so that test runs on a
 * thread of its own.
 */
#include "lsp/preview/panels/palette.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/testing/test_platform.h"
#include "live_preview.h"
#include "loaded_design.h"
#include "lsp/preview/panels/value_mapping.h"
#include "lsp/preview/ui/api_types.h"

namespace tarno_lsp::preview {
namespace {

using i_tarno_core::graphics::Color;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;

const std::string kPaletteUri = testing::url_of("main.tarno");

// Each row must hold a Struct, since the pointer is dereferenced unchecked. A row without a name
// gives an empty string and is not skipped, so positions in the result match row indices.
std::vector<std::string> palette_names(const ui::palette::PaletteModel& model) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < model.row_count(); ++i)
    out.push_back(ui::field_or<std::string>(*model.row_data(i)->get_if<Struct>(), "name", ""));
  return out;
}

ui::PropertyValue value_of(const ui::palette::PaletteModel& model, std::string_view name) {
  for (std::size_t i = 0; i < model.row_count(); ++i) {
    // Kept in a local because entry refers into it over several statements; a reference into the
    // temporary from row_data would dangle.
    const Value row = *model.row_data(i);
    const Struct& entry = *row.get_if<Struct>();
    if (ui::field_or<std::string>(entry, "name", "") == name) return *Value(*entry.get_field("value")).try_into<ui::PropertyValue>();
  }
  // The failure is recorded before the default value is returned, so a missing entry cannot pass
  // for one whose value is 0.
  ADD_FAILURE() << "no entry " << name;
  return {};
}

TEST(PaletteTest, CssColoursAloneAreSortedByName) {
  auto cache = testing::load_design("export component A { }");
  auto palette = collect_palette(cache, kPaletteUri, nullptr);
  const std::vector<std::string> list = palette_names(*palette);
  // Stops the test here if the list is empty, since front() needs an element.
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front(), "Colors.aliceblue");
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
  const ui::PropertyValue red = value_of(*palette, "Colors.red");
  EXPECT_EQ(red.kind, ui::PropertyValueKind::Color);
  EXPECT_EQ(red.value_brush, i_tarno_core::graphics::Brush(Color{255, 0, 0, 255}));
  EXPECT_EQ(red.code, "Colors.red");
  EXPECT_FALSE(palette->push_row(Value()));
  EXPECT_FALSE(palette->row_data(list.size()));
}

TEST(PaletteTest, GlobalsGiveTheirSimpleOutputValues) {
  auto cache = testing::load_design(
      "struct S { b: color, a: image }\n"
      "export global Theme { out property <color> accent: #ff0000; in property <color> input: blue;\n"
      "  out property <S> s: { b: #00ff00 }; out property <[int]> list: [1]; in-out property <length> gap: 4px; }\n"
      "export global Abc { out property <int> n: 1; }\n"
      "export global Zeta { out property <color> linked <=> Theme.accent; }\n"
      "export component A { }");
  auto palette = collect_palette(cache, kPaletteUri, nullptr);
  const std::vector<std::string> list = palette_names(*palette);
  // Globals and CSS colours are sorted as one list, so Abc.n comes before the names that begin
  // with "Colors.".
  EXPECT_EQ(list.front(), "Abc.n");
  // Three kinds of value are left out: an input property, an image field inside a struct, and an
  // array. The colour field of the same struct stays, as Theme.s.b.
  EXPECT_TRUE(std::find(list.begin(), list.end(), "Theme.input") == list.end());
  EXPECT_TRUE(std::find(list.begin(), list.end(), "Theme.s.a") == list.end());
  EXPECT_TRUE(std::find(list.begin(), list.end(), "Theme.list") == list.end());
  // Taking five from the end needs at least five rows, which the CSS colours alone provide.
  const std::vector<std::string> tail(list.end() - 5, list.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Colors.yellowgreen", "Theme.accent", "Theme.gap", "Theme.s.b", "Zeta.linked"}));
  const ui::PropertyValue accent = value_of(*palette, "Theme.accent");
  EXPECT_EQ(accent.value_brush, i_tarno_core::graphics::Brush(Color{255, 0, 0, 255}));
  EXPECT_EQ(accent.code, "Theme.accent");
  EXPECT_EQ(accent.display_text, "Theme.accent");
  EXPECT_EQ(value_of(*palette, "Theme.s.b").value_brush, i_tarno_core::graphics::Brush(Color{0, 255, 0, 255}));
  // A two-way binding to another global gives the value of its target, here the red of
  // Theme.accent.
  EXPECT_EQ(value_of(*palette, "Zeta.linked").value_brush, i_tarno_core::graphics::Brush(Color{255, 0, 0, 255}));
}

// Bindings that each read the one before twice: the palette's evaluations share one
// budget of steps, so that the values past it are left out instead of each taking its
// own, which made a palette of 200 such globals hold the preview for most of a second.
TEST(PaletteTest, TheGlobalsShareOneBudgetOfSteps) {
  std::string global = "export global Doubling {\n  out property <int> a0: 1;\n";
  // Each property reads the one before it twice, so plain evaluation of a16 reaches a0 2^16 =
  // 65536 times.
  for (int k = 1; k <= 16; ++k)
    global += "  out property <int> a" + std::to_string(k) + ": a" + std::to_string(k - 1) + " + a" +
              std::to_string(k - 1) + ";\n";
  global += "  out property <int> zlast: 7;\n}\nexport component A { }";
  auto cache = testing::load_design(global);
  auto palette = collect_palette(cache, kPaletteUri, nullptr);
  // The properties are evaluated by name: a0, a1, then a10 to a16 spend the steps.
  EXPECT_EQ(value_of(*palette, "Doubling.a0").value_int, 1);
  EXPECT_EQ(value_of(*palette, "Doubling.a1").value_int, 2);
  // Evaluated, a2 would be 4. It sorts after a10 to a16, which have used up the steps, so it keeps
  // 0.
  EXPECT_EQ(value_of(*palette, "Doubling.a2").value_int, 0);
  // zlast is a plain 7 that costs next to nothing, yet it shows 0 too: the budget belongs to the
  // whole palette. The entry is still listed and its code can still be used.
  const ui::PropertyValue last = value_of(*palette, "Doubling.zlast");
  EXPECT_EQ(last.value_int, 0);
  EXPECT_EQ(last.code, "Doubling.zlast");
}

TEST(PaletteTest, RecentColoursKeepNineMostRecentFirst) {
  i_tarno_core::testing::on_fresh_thread([] {
    testing::LivePreview live("export component A { }");
    const ui::Api api = live.api();
    live.install_handlers();
    // Ten colours with red 0 to 9 go into a list of nine, so red 0 drops out: row 0 holds 9 and
    // row 8 holds 1.
    for (std::uint8_t i = 0; i < 10; ++i) api.invoke_add_recent_color()(Color{i, 0, 0, 255});
    const ui::Model recent = api.recent_colors();
    ASSERT_EQ(recent.row_count(), 9u);
    EXPECT_EQ(Value(*recent.row_data(0)).try_into<Color>(), (Color{9, 0, 0, 255}));
    EXPECT_EQ(Value(*recent.row_data(8)).try_into<Color>(), (Color{1, 0, 0, 255}));
    // The rows hold 9 down to 1 before this call. With 4 put first, 9 to 5 each move down by one,
    // which brings 5 to index 5. The handle taken earlier sees the change, so the list is altered
    // in place.
    api.invoke_add_recent_color()(Color{4, 0, 0, 255});
    EXPECT_EQ(recent.row_count(), 9u);
    EXPECT_EQ(Value(*recent.row_data(0)).try_into<Color>(), (Color{4, 0, 0, 255}));
    EXPECT_EQ(Value(*recent.row_data(5)).try_into<Color>(), (Color{5, 0, 0, 255}));

    auto palette = collect_palette(live.cache, kPaletteUri, nullptr);
    set_palette(api, palette);
    // Compares addresses: the UI must hold this very model, not an equal copy.
    EXPECT_EQ(api.palettes().get(), palette.get());
  });
}

}  // namespace
}  // namespace tarno_lsp::preview
