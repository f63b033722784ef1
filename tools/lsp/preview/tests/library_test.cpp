/*
 * Checks how a flat catalogue of components becomes the library's model of categories, and how the
 * search text narrows it. The first tests call the path ordering and the model builder directly
 * and flatten the resulting model to strings. The last one goes through the live UI's search
 * callback, where the text typed earlier has to outlast a new catalogue.
 */
#include "lsp/preview/design/library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/testing/test_platform.h"
#include "live_preview.h"
#include "lsp/preview/panels/search_model.h"
#include "lsp/preview/ui/api_types.h"

namespace tarno_lsp::preview {
namespace {

using i_tarno_editor_preview::ComponentInformation;
using tarno_interpreter::ModelValue;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;

// Built-ins have no defining file; their category comes from the given text rather than from a
// path.
ComponentInformation builtin(std::string name, std::string category) {
  ComponentInformation info;
  info.name = std::move(name);
  info.category = std::move(category);
  info.is_builtin = true;
  return info;
}

// The URL has to parse, as the result is dereferenced unchecked. The file part of it later gives
// the category title.
ComponentInformation in_file(std::string name, const std::string& url) {
  ComponentInformation info;
  info.name = std::move(name);
  info.defined_at = std::pair{*i_tarno_compiler::parse_url(url), 0u};
  info.is_exported = true;
  return info;
}

// "category: a b" per category of the model, as shown.
std::vector<std::string> category_texts(const Value& model) {
  std::vector<std::string> out;
  const auto& categories = *model.get_if<ModelValue>();
  for (std::size_t i = 0; i < categories.row_count(); ++i) {
    const Value row = *categories.row_data(i);
    const Struct& category = *row.get_if<Struct>();
    std::string line = ui::field_or<std::string>(category, "category", "") + ":";
    const auto& components = *category.get_field("components")->get_if<ModelValue>();
    for (std::size_t j = 0; j < components.row_count(); ++j) {
      const Value item = *components.row_data(j);
      // The index is shown next to the name because sorting moves the rows: it has to keep
      // pointing into the catalogue. A missing field would show as "#-1".
      line += " " + ui::field_or<std::string>(*item.get_if<Struct>(), "name", "") + "#" +
              std::to_string(ui::field_or<std::int32_t>(*item.get_if<Struct>(), "index", -1));
    }
    out.push_back(line);
  }
  return out;
}

TEST(LibraryTest, PathsCompareByComponents) {
  EXPECT_TRUE(path_less("a/b", "a/b/c"));
  // Component "a" is a prefix of "a-b" and so comes first, whereas a plain character comparison
  // would put "-" before "/" and reverse the two.
  EXPECT_TRUE(path_less("a/b", "a-b"));
  EXPECT_FALSE(path_less("a-b", "a/b"));
  // Both slashes separate components, so this compares "b" with "c".
  EXPECT_TRUE(path_less("a\\b", "a/c"));
  // Equal paths are not less than each other, as a sort's strict ordering demands.
  EXPECT_FALSE(path_less("a/b", "a/b"));
}

TEST(LibraryTest, CategoriesComeBuiltinsFirstThenLibrariesThenFiles) {
  ComponentInformation global = in_file("Theme", "file:///w/a/c/y.tarno");
  global.is_global = true;
  const std::vector<ComponentInformation> catalogue = {
      in_file("Zed", "file:///w/a/c/y.tarno"),   in_file("Card", "file:///w/a/b/x.tarno"),
      builtin("Text", "Basic Elements"),         global,
      builtin("Rectangle", "Basic Elements"),    builtin("HorizontalLayout", "Layout"),
      in_file("Gauge", "builtin:/@lib/b.tarno"), in_file("Dial", "builtin:/@lib/a.tarno"),
      in_file("Alpha", "file:///w/a/c/y.tarno"),
  };
  // Theme, at index 3, is a global and gets no entry. The two files share the folder /w/a, which
  // their titles drop, leaving "b/x.tarno" and "c/y.tarno". Entries are sorted by name within a
  // category, so Rectangle#4 precedes Text#2.
  const Value model = library_model(catalogue, 8);
  EXPECT_EQ(category_texts(model),
            (std::vector<std::string>{"Basic Elements: Rectangle#4 Text#2", "Layout: HorizontalLayout#5",
                                      "@lib/a.tarno: Dial#7", "@lib/b.tarno: Gauge#6", "b/x.tarno: Card#1",
                                      "c/y.tarno: Alpha#8 Zed#0"}));
  // One file alone is titled by its bare name.
  EXPECT_EQ(category_texts(library_model({in_file("Card", "file:///w/a/b/x.tarno")}, std::nullopt)),
            std::vector<std::string>{"x.tarno: Card#0"});
}

// The entry of the shown component is the one marked previewed, which its "Show Preview"
// passes over; an exported component shown elsewhere is not.
TEST(LibraryTest, OnlyTheShownComponentIsMarkedPreviewed) {
  // The shown index 1 counts in catalogue order and means Row, although sorting by name puts Mark
  // at that place in the model.
  ComponentInformation local = in_file("Mark", "file:///w/x.tarno");
  local.is_exported = false;
  const Value model =
      library_model({in_file("Card", "file:///w/x.tarno"), in_file("Row", "file:///w/x.tarno"), local}, 1);
  std::vector<std::string> rows;
  const auto& categories = *model.get_if<ModelValue>();
  const Value category = *categories.row_data(0);
  const auto& components = *category.get_if<Struct>()->get_field("components")->get_if<ModelValue>();
  for (std::size_t j = 0; j < components.row_count(); ++j) {
    const Value item = *components.row_data(j);
    const Struct& row = *item.get_if<Struct>();
    rows.push_back(ui::field_or<std::string>(row, "name", "") + (ui::field_or<bool>(row, "is-previewed", false) ? " shown" : "") +
                   (ui::field_or<bool>(row, "is-exported", false) ? " exported" : ""));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"Card exported", "Mark", "Row shown exported"}));
}

TEST(LibraryTest, ANewLibraryKeepsTheSearchText) {
  i_tarno_core::testing::on_fresh_thread([] {
    testing::LivePreview live("export component A { }");
    const ui::Api api = live.api();
    live.install_handlers();
    const std::vector<ComponentInformation> catalogue = {builtin("Button", "Widgets"), builtin("CheckBox", "Widgets"),
                                                         builtin("LineEdit", "Inputs")};
    // The handlers are installed before this, since the search below is invoked through the
    // callback they set. "butt" leaves only Button, and the empty category Inputs disappears with
    // its LineEdit.
    ui_set_known_components(api, catalogue, std::nullopt);
    api.invoke_library_search()("butt");
    EXPECT_EQ(category_texts(Value(api.known_components())), std::vector<std::string>{"Widgets: Button#0"});
    // Sets the same catalogue again with another shown component: a model rebuilt without the
    // search text would bring back CheckBox and Inputs.
    ui_set_known_components(api, catalogue, 1);
    EXPECT_EQ(category_texts(Value(api.known_components())), std::vector<std::string>{"Widgets: Button#0"});
    api.invoke_library_search()("");
    EXPECT_EQ(category_texts(Value(api.known_components())).size(), 2u);
  });
}

}  // namespace
}  // namespace tarno_lsp::preview
