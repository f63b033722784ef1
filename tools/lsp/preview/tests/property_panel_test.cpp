/*
 * Checks the editor's property panel on two paths. The earlier tests compile a design and map the
 * properties at a marked offset straight to panel data: query_properties gives a response, and
 * map_properties_to_ui turns it into groups, declarations and element details. The last three run
 * a live preview, select an element and read the panel back through the UI's api; each runs the
 * design and installs the handlers before it selects anything. Groups and rows are interpreter
 * values, which the static helpers of ShownPanel unpack for both paths.
 */
#include "lsp/preview/panels/property_panel.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/testing/test_platform.h"
#include "live_preview.h"
#include "loaded_design.h"
#include "lsp/preview/design/element_selection.h"
#include "lsp/preview/panels/search_model.h"

namespace tarno_lsp::preview {
namespace {

using tarno_interpreter::Struct;
using tarno_interpreter::Value;
using ui::PropertyValueKind;

const std::string kPanelUri = testing::url_of("main.tarno");

struct ShownPanel {
  tarno_testing::Annotations marks;
  std::shared_ptr<i_tarno_editor_preview::DocumentCache> cache;
  PropertyPanel panel;

  explicit ShownPanel(const std::string& marked, std::string_view point = "")
      : marks(marked), cache(testing::load_design(marks.code())) {
    auto response = query_properties(*cache, kPanelUri, static_cast<std::uint32_t>(marks.point(point)));
    auto mapped = map_properties_to_ui(*cache, response, nullptr);
    if (!mapped) {
      ADD_FAILURE() << "no panel";
      // A constructor cannot use the ASSERT macros, which return from the function, so a missing
      // panel stops the program before the empty result is dereferenced below.
      std::abort();
    }
    panel = std::move(*mapped);
  }

  // The caller must pass a value that holds a Struct. The reference points into that value, which
  // has to outlive its use; text() avoids this by copying the string.
  static const Struct& record(const Value& value) { return *value.get_if<Struct>(); }
  static std::string text(const Struct& record, std::string_view field) {
    return std::string(record.get_field(field)->get_if<i_tarno_core::string::SharedString>()->as_str());
  }
  static std::vector<Value> rows(const Value& model) {
    std::vector<Value> out;
    const auto& rows = *model.get_if<tarno_interpreter::ModelValue>();
    for (std::size_t i = 0; i < rows.row_count(); ++i) out.push_back(*rows.row_data(i));
    return out;
  }

  // "group: a b c" per group, in panel order.
  std::vector<std::string> layout() const {
    std::vector<std::string> out;
    for (const Value& group : rows(panel.groups)) {
      std::string line = text(record(group), "group-name") + ":";
      for (const Value& row : rows(*record(group).get_field("properties"))) line += " " + text(record(row), "name");
      out.push_back(line);
    }
    return out;
  }
  ui::PropertyValue value(std::string_view name) const {
    for (const Value& group : rows(panel.groups))
      for (const Value& row : rows(*record(group).get_field("properties")))
        if (text(record(row), "name") == name)
          return *Value(*record(row).get_field("value")).try_into<ui::PropertyValue>();
    // This failure does not end the test: the caller gets a default value and goes on, so further
    // mismatches after this message may stem from the missing row.
    ADD_FAILURE() << "no row " << name;
    return {};
  }
};

TEST(PropertyPanelTest, GroupsAndRowsFollowTheirPriorities) {
  ShownPanel panel(
      "component Base inherits Rectangle { in property <int> base-value; }\n"
      "export component A { ^Base { in property <string> own; } }");
  const std::vector<std::string> layout = panel.layout();
  ASSERT_GE(layout.size(), 5u);
  EXPECT_EQ(layout[0], ": own");
  EXPECT_EQ(layout[1], "Base: base-value");
  EXPECT_TRUE(layout[2].starts_with("Rectangle: ")) << layout[2];
  // Rows are not in name order like the property list they come from: x, y, width, height, z
  // follows the priorities within the group.
  EXPECT_EQ(layout[3], "geometry: x y width height z");
  EXPECT_TRUE(layout[4].starts_with("layout: min-width min-height preferred-width")) << layout[4];
  EXPECT_TRUE(layout.back().starts_with("accessibility:")) << layout.back();
  EXPECT_EQ(panel.panel.element.type_name, "Base");
  EXPECT_EQ(panel.panel.element.source_uri, kPanelUri);
  EXPECT_EQ(panel.panel.element.source_version, 1);
}

TEST(PropertyPanelTest, LiteralNumbersKeepTheirWrittenUnit) {
  ShownPanel panel("export component A { ^Rectangle { width: 10px; height: 2.5rem; x: -4px; y: 3cm * 2; z: 7; } }");
  const ui::PropertyValue width = panel.value("width");
  EXPECT_EQ(width.kind, PropertyValueKind::Float);
  EXPECT_EQ(width.value_float, 10);
  EXPECT_EQ(width.display_text, "10px");
  EXPECT_EQ(width.code, "10px");
  // value_int is the index of the written unit in this list: px is at 0, and the rem of height
  // further down at 6.
  EXPECT_EQ(width.choices, (std::vector<std::string>{"px", "cm", "mm", "in", "pt", "phx", "rem"}));
  EXPECT_EQ(width.value_int, 0);

  const ui::PropertyValue height = panel.value("height");
  EXPECT_EQ(height.display_text, "2.5rem");
  EXPECT_EQ(height.value_int, 6);
  EXPECT_EQ(height.selected_index, 0);  // what the value mapping set

  const ui::PropertyValue x = panel.value("x");
  // A minus sign before a literal still counts as a literal number, sign included, while the
  // product in y is shown as code although both factors are constants.
  EXPECT_EQ(x.value_float, -4);
  EXPECT_EQ(x.display_text, "-4px");
  EXPECT_EQ(x.kind, PropertyValueKind::Float);

  EXPECT_EQ(panel.value("y").kind, PropertyValueKind::Code);
  EXPECT_EQ(panel.value("y").code, "3cm * 2");
  EXPECT_EQ(panel.value("z").display_text, "7");
}

// What a property not set shows is what the running design takes for it.
TEST(PropertyPanelTest, PropertiesNotSetShowTheValueInEffect) {
  struct Case {
    const char* design;
    const char* property;
    const char* display_text;
  };
  // The nearest source that has a value decides. transform-scale-y: 3 beats transform-scale: 2 for
  // its own axis, an axis not written takes the 2 from the scale of both, and with only y written
  // x remains 1. The 0.5 in the last case comes from the text of the base Big.
  const Case cases[] = {
      {"^Rectangle { }", "transform-scale-x", "1"},
      {"^Rectangle { }", "transform-scale-y", "1"},
      {"^Rectangle { }", "transform-scale", "1"},
      {"^Rectangle { }", "opacity", "1"},
      {"^Rectangle { }", "visible", "true"},
      {"^Rectangle { }", "transform-rotation", "0deg"},
      {"^Rectangle { }", "clip", "false"},
      {"^TouchArea { }", "enabled", "true"},
      {"^Flickable { }", "interactive", "true"},
      // An axis not set follows the scale of both, as the running design does.
      {"^Rectangle { transform-scale: 2; }", "transform-scale-x", "2"},
      {"^Rectangle { transform-scale: 2; transform-scale-y: 3; }", "transform-scale-y", "3"},
      {"^Rectangle { transform-scale-y: 3; }", "transform-scale-x", "1"},
      {"component Big inherits Rectangle { transform-scale: 0.5; }\n"
       "export component B { ^Big { } }",
       "transform-scale-y", "0.5"},
  };
  for (const Case& c : cases) {
    const std::string design = std::string(c.design).starts_with("component ")
                                   ? std::string(c.design)
                                   : "export component A { " + std::string(c.design) + " }";
    ShownPanel panel(design);
    const ui::PropertyValue value = panel.value(c.property);
    EXPECT_EQ(value.display_text, c.display_text) << c.property << " in " << c.design;
    // Only what the element's own text binds has code: the rest reads as not set.
    const bool bound = std::string_view(c.design).find(std::string(c.property) + ":") != std::string_view::npos;
    // An inherited or derived value is displayed but has no code. With "transform-scale: 2" and
    // transform-scale-x asked for, the search for "transform-scale-x:" finds nothing, so the row
    // must show 2 with empty code. The colon keeps a longer name from passing for a shorter one.
    EXPECT_EQ(value.code.empty(), !bound) << c.property << " in " << c.design;
  }
}

TEST(PropertyPanelTest, NamesAndNegatedBooleansAreShownAsTheyAre) {
  ShownPanel panel(
      "export component A { in property <bool> flag; in property <length> w: 5px;\n"
      "  ^Rectangle { background: Colors.red; visible: !flag; width: parent.width / 2; clip: flag; } }");
  const ui::PropertyValue background = panel.value("background");
  EXPECT_EQ(background.kind, PropertyValueKind::Brush);
  EXPECT_EQ(background.display_text, "Colors.red");
  EXPECT_EQ(background.value_path, "Colors.red");
  EXPECT_EQ(background.value_string, "Colors.red");
  // visible and clip read the same flag. The negation makes visible an expression to edit as code,
  // while the plain name in clip keeps the Boolean kind and is shown as the text.
  EXPECT_EQ(panel.value("visible").kind, PropertyValueKind::Code);
  EXPECT_EQ(panel.value("width").kind, PropertyValueKind::Code);
  EXPECT_EQ(panel.value("clip").kind, PropertyValueKind::Boolean);
  EXPECT_EQ(panel.value("clip").display_text, "flag");
}

TEST(PropertyPanelTest, TranslatableStringsAreEditedAsStrings) {
  // Four elements cover four forms of @tr: text alone, with a context, with an argument, and with
  // a plural. The {n} in the last names the property inside the text, so that one passes no
  // argument; its n after % is the count.
  const std::string design =
      "export component A { in property <int> n;\n"
      "  $a^Text { text: @tr(\"Hello\"); }\n"
      "  $b^Text { text: @tr(\"menu\" => \"Open\"); }\n"
      "  $c^Text { text: @tr(\"Hi {}\", n); }\n"
      "  $d^Text { text: @tr(\"{n} file\" | \"{n} files\" % n); }\n"
      "}";
  struct Case {
    const char* element;
    bool translatable;
    const char* context;
    const char* plural;
    const char* count;
  };
  // Only c is not taken as a translatable string, because of the argument n it passes for {}. b
  // fills the context field, d the plural text and the count expression.
  for (const Case& c : {Case{"a", true, "", "", ""}, Case{"b", true, "menu", "", ""}, Case{"c", false, "", "", ""},
                        Case{"d", true, "", "{n} files", "n"}}) {
    const ui::PropertyValue text = ShownPanel(design, c.element).value("text");
    EXPECT_EQ(text.is_translatable, c.translatable) << c.element;
    if (c.translatable) {
      EXPECT_EQ(text.kind, PropertyValueKind::String) << c.element;
      EXPECT_TRUE(text.code.starts_with("@tr(")) << text.code;
    }
    EXPECT_EQ(text.tr_context, c.context) << c.element;
    EXPECT_EQ(text.tr_plural, c.plural) << c.element;
    EXPECT_EQ(text.tr_plural_expression, c.count) << c.element;
  }
}

TEST(PropertyPanelTest, DeclarationsSayWhereAPropertyIsBoundAndDeclared) {
  ShownPanel panel(
      "component Base inherits Rectangle { in property <int> count: 3; }\n"
      "export component A { ^Base { background: red; } }");
  const ui::PropertyDeclaration& background = panel.panel.declarations.at("background");
  const std::string code = panel.marks.code();
  EXPECT_EQ(background.expression_value, "red");
  EXPECT_EQ(code.substr(static_cast<std::size_t>(background.property_definition_range.start),
                        static_cast<std::size_t>(background.property_definition_range.end -
                                                 background.property_definition_range.start)),
            "background: red;");
  // background belongs to the builtin Rectangle and has no declaration in a source document, so
  // the uri is empty and the version -1.
  EXPECT_EQ(background.uri, "");
  EXPECT_EQ(background.uri_version, -1);

  // Bound only in the base: no binding site here, the value from the base.
  const ui::PropertyDeclaration& count = panel.panel.declarations.at("count");
  EXPECT_EQ(count.property_definition_range, ui::DefinitionRange{});
  EXPECT_EQ(count.expression_value, "");
  EXPECT_EQ(count.uri, "/w/main.tarno");
  EXPECT_EQ(count.uri_version, 1);
  EXPECT_EQ(count.range.start, static_cast<std::int32_t>(code.find("<int>") + 1));
  // The declaration has no expression because this element binds nothing, yet the row still shows
  // the 3 bound in Base.
  EXPECT_EQ(panel.value("count").value_int, 3);

  const auto round_trip = Value::from(count).try_into<ui::PropertyDeclaration>();
  EXPECT_EQ(round_trip, count);
}

TEST(PropertyPanelTest, ComplexityIsDecidedBySyntax) {
  tarno_testing::Annotations marks(
      "export component A { in property <bool> b; in property <length> l;\n"
      "  ^Rectangle { background: @linear-gradient(90deg, red 0%, blue 100%); width: -l; } }");
  auto cache = testing::load_design(marks.code());
  auto response = query_properties(*cache, kPanelUri, static_cast<std::uint32_t>(marks.point()));
  ASSERT_TRUE(response);
  auto panel = map_properties_to_ui(*cache, response, nullptr);
  ASSERT_TRUE(panel);
  // seen makes sure that the loop checked something: if no property had a binding site, the
  // continue would skip them all and the test would pass empty.
  bool seen = false;
  for (const PropertyInformation& p : response->properties) {
    if (!p.defined_at) continue;
    seen = true;
    EXPECT_FALSE(is_complex_node(p.defined_at->code_block_or_expression, p.property_type)) << p.name;
    // The same -l is simple for a length and complex when a Bool is expected, so the answer
    // depends on the expected type as well as on the syntax. background is exempt from this second
    // check.
    EXPECT_TRUE(is_complex_node(p.defined_at->code_block_or_expression,
                                i_tarno_compiler::Type::simple(i_tarno_compiler::TypeKind::Bool)) ||
                p.name == "background")
        << p.name;
  }
  EXPECT_TRUE(seen);
}

TEST(PropertyPanelTest, NoPanelWithoutSummaryOrUrl) {
  tarno_testing::Annotations marks("export component A { ^Rectangle { } }");
  auto cache = testing::load_design(marks.code());
  auto response = query_properties(*cache, kPanelUri, static_cast<std::uint32_t>(marks.point()));
  ASSERT_TRUE(response);
  // The unchanged response must give a panel first, so that the refusals of the two copies below
  // can only come from the one field changed in each.
  EXPECT_TRUE(map_properties_to_ui(*cache, response, nullptr));
  auto no_summary = response;
  no_summary->element_summary.reset();
  EXPECT_FALSE(map_properties_to_ui(*cache, no_summary, nullptr));
  auto bad_url = response;
  bad_url->source_uri = "not a url";
  EXPECT_FALSE(map_properties_to_ui(*cache, bad_url, nullptr));
  EXPECT_FALSE(map_properties_to_ui(*cache, std::nullopt, nullptr));
}

// The panel reaches the live editing UI when the selection changes, and its callbacks
// answer from what it showed.
TEST(PropertyPanelTest, TheSelectionFillsTheEditingUisPanel) {
  i_tarno_core::testing::on_fresh_thread([] {
    tarno_testing::Annotations marks(
        "export component A inherits Window { width: 100px; height: 100px;\n"
        "  r := $r^Rectangle { width: 20px; background: #ff000080; } }");
    testing::LivePreview live(marks.code());
    live.run(marks.code());
    live.install_handlers();
    element_selection::select_element_at_source_code_position(
        testing::CompiledDesign::path(), static_cast<std::uint32_t>(marks.point("r")), std::nullopt,
        SelectionNotification::Never);
    const ui::Api api = live.api();
    // The model is fetched once and kept. The searches below change this same model, from more
    // than two groups to one and back, so it need not be fetched again.
    ui::Model groups = api.properties();
    ASSERT_NE(groups.as<SearchModel>(), nullptr);
    ASSERT_GT(groups.row_count(), 2u);

    const Value ranges(api.invoke_property_declaration_ranges()("width"));
    const auto declaration = Value(ranges).try_into<ui::PropertyDeclaration>();
    ASSERT_TRUE(declaration);
    EXPECT_EQ(declaration->expression_value, "20px");
    EXPECT_EQ(Value(api.invoke_property_declaration_ranges()("no-such")).try_into<ui::PropertyDeclaration>(),
              ui::PropertyDeclaration{});

    api.invoke_properties_search()("backg");
    // The filter works on rows and drops groups left without a match: backg fits background alone,
    // so one group with one row remains.
    ASSERT_EQ(groups.row_count(), 1u);
    const Struct group = *groups.row_data(0)->get_if<Struct>();
    const auto& rows = *group.get_field("properties")->get_if<tarno_interpreter::ModelValue>();
    ASSERT_EQ(rows.row_count(), 1u);
    const auto value = Value(*rows.row_data(0)->get_if<Struct>()->get_field("value")).try_into<ui::PropertyValue>();
    ASSERT_TRUE(value);
    EXPECT_EQ(value->kind, PropertyValueKind::Brush);
    EXPECT_EQ(value->display_text, "#ff000080");
    api.invoke_properties_search()("");
    EXPECT_GT(groups.row_count(), 2u);
  });
}

// The running design knows how a layout places the selected element; the listing
// follows it (the cache's elements know no layouts).
TEST(PropertyPanelTest, TheSelectedElementsParentLayoutDecidesItsRows) {
  i_tarno_core::testing::on_fresh_thread([] {
    // The three marked elements differ only in their place: a grid cell, a child of a horizontal
    // layout, and one with no layout around it.
    tarno_testing::Annotations marks(
        "export component A inherits Window { width: 100px; height: 100px;\n"
        "  GridLayout { $cell^Rectangle { } Rectangle { } }\n"
        "  HorizontalLayout { y: 50px; height: 20px; $box^Rectangle { } }\n"
        "  $free^Rectangle { } }");
    testing::LivePreview live(marks.code());
    live.run(marks.code());
    live.install_handlers();
    const ui::Api api = live.api();
    // Each call moves the preview's one selection and so changes what the panel shows. The names
    // are copied into a set before the next element is selected; order and group do not matter
    // here.
    auto names = [&](std::string_view mark) {
      element_selection::select_element_at_source_code_position(
          testing::CompiledDesign::path(), static_cast<std::uint32_t>(marks.point(mark)), std::nullopt,
          SelectionNotification::Never);
      std::set<std::string> out;
      for (const Value& group : ShownPanel::rows(Value(api.properties())))
        for (const Value& row : ShownPanel::rows(*ShownPanel::record(group).get_field("properties")))
          out.insert(ShownPanel::text(ShownPanel::record(row), "name"));
      return out;
    };
    const std::set<std::string> cell = names("cell");
    for (const char* name : {"col", "row", "colspan", "rowspan"}) EXPECT_TRUE(cell.contains(name)) << name;
    EXPECT_FALSE(cell.contains("x"));
    EXPECT_FALSE(cell.contains("y"));
    const std::set<std::string> box = names("box");
    // A horizontal layout sets x for its children but leaves y to them, whereas the grid above
    // takes both.
    EXPECT_FALSE(box.contains("x"));
    EXPECT_TRUE(box.contains("y"));
    EXPECT_FALSE(box.contains("colspan"));
    const std::set<std::string> free = names("free");
    EXPECT_TRUE(free.contains("x") && free.contains("y"));
    EXPECT_FALSE(free.contains("col"));
  });
}

// The panel keeps its lines for the element it shows, selected again as after a build,
// so what is typed in them stays; another element listing the same properties gets
// lines of its own, which show nothing typed for the first.
TEST(PropertyPanelTest, AnotherElementGetsLinesOfItsOwn) {
  i_tarno_core::testing::on_fresh_thread([] {
    tarno_testing::Annotations marks(
        "export component A inherits Window { width: 100px; height: 100px;\n"
        "  $first^Rectangle { width: 20px; }\n  $second^Rectangle { width: 30px; } }");
    testing::LivePreview live(marks.code());
    live.run(marks.code());
    live.install_handlers();
    const auto select = [&](std::string_view name) {
      element_selection::select_element_at_source_code_position(
          testing::CompiledDesign::path(), static_cast<std::uint32_t>(marks.point(name)), std::nullopt,
          SelectionNotification::Never);
    };
    const ui::Api api = live.api();
    select("first");
    const ui::Model first = api.properties();
    // Rules out that no panel was filled: an empty model could also stay equal to itself, and the
    // checks below would then prove nothing.
    ASSERT_NE(first.as<SearchModel>(), nullptr);
    select("first");
    // The comparison asks for the same model, not for equal content: both elements list the same
    // properties, so the names alone could not tell their panels apart.
    EXPECT_TRUE(api.properties() == first) << "the same element's panel was made anew";
    // This selects again without giving a position, and must end at the same lines as a second
    // selection by offset.
    element_selection::reselect_element();
    EXPECT_TRUE(api.properties() == first) << "the element selected again got a new panel";
    select("second");
    EXPECT_FALSE(api.properties() == first) << "another element's panel took the first one's lines";
  });
}

}  // namespace
}  // namespace tarno_lsp::preview
