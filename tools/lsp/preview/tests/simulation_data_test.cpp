/*
 * Drives the engine behind the simulation data panel against a small compiled design. A test
 * starts the design on a fresh thread, reads its properties as containers, single values or tables
 * of cells, changes them through a table or a JSON text, and compares what the running instance
 * then holds. Writing functions answer with a text: empty when the value was stored, otherwise the
 * message for the user. The same functions are reached directly and through the handlers installed
 * on the editing UI's `Api`, which take the shown instance from shared state rather than as an
 * argument.
 */
#include "lsp/preview/panels/simulation_data.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <string>
#include <vector>

#include "core/testing/golden_picture.h"
#include "core/properties/property.h"
#include "core/testing/test_platform.h"
#include "helpers/testing/temp_dir.h"
#include "interpreter/json.h"
#include "live_preview.h"
#include "lsp/preview/ui/api_types.h"

namespace tarno_lsp::preview {
namespace {

using i_tarno_core::testing::on_fresh_thread;
using tarno_interpreter::ModelValue;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;
using ui::PropertyValueKind;

// The tests lean on this text beyond its types. ARebuildKeepsThePanelAndReadsTheNewInstance
// replaces the first `"l"` and inserts before `callback clicked();`, so an earlier `"l"` or
// another spelling of the callback would change what it rebuilds. The first component is named by
// the tests as `A`, and `Settings` is the one global.
const char* const kSimulatedDesign = R"tarno(
struct Point3 { x: float, y: string }
enum Mode { off, on }
struct Row { name: string, mode: Mode, tint: color, size: length }
export global Settings { in-out property <int> level: 4; }
export component A {
    in property <int> count: 2;
    in property <Point3> point: { x: 1, y: "s" };
    in property <[Row]> rows: [{ name: "a", mode: Mode.on, tint: #ff0000, size: 3px }];
    in property <[int]> numbers: [1, 2];
    in property <image> picture;
    out property <int> result: count * 2;
    in-out property <string> label: "l";
    callback clicked();
}
)tarno";

// The design running in a live preview, built anew by each test that needs it. `instance` is the
// one of the first run: a later `live.run()` does not update it, so a test that rebuilds has to
// ask for the shown instance instead.
struct RunningSimulation {
  testing::LivePreview live{kSimulatedDesign};
  // Initialised from `live`, so it has to stay declared after it: members are initialised in order
  // of declaration.
  std::optional<tarno_interpreter::ComponentInstance> instance = live.run(kSimulatedDesign);

  // Dereferences the result unchecked, so `name` must be a property the design declares.
  Value property(const char* name) const { return *instance->get_property(name); }
  // The value as compact JSON without spaces, which lets a test compare a whole struct or array
  // with one literal, such as `[1,2]`.
  std::string json(const char* name) const {
    return boost::json::serialize(*tarno_interpreter::value_to_json(property(name)));
  }
};

// Copies the rows of a model into a vector so that tests can index and loop over them. `model`
// must hold a model, as the pointer is not checked. Tables nest: the rows of a table are
// themselves models of cells, so a second call on one row gives its cells.
std::vector<Value> rows_of(const Value& model) {
  std::vector<Value> out;
  const auto& rows = *model.get_if<ModelValue>();
  for (std::size_t i = 0; i < rows.row_count(); ++i) out.push_back(*rows.row_data(i));
  return out;
}

// Both the empty text and exactly `<MAIN>` mean the previewed component. The match is
// case-sensitive, and any other text, even `<main>`, is taken as the name of a global.
TEST(SimulationDataTest, ContainerTexts) {
  EXPECT_EQ(to_property_container(""), preview_data::PropertyContainer::main());
  EXPECT_EQ(to_property_container("<MAIN>"), preview_data::PropertyContainer::main());
  EXPECT_EQ(to_property_container("<main>"), preview_data::PropertyContainer::global("<main>"));
  EXPECT_EQ(to_property_container("Settings"), preview_data::PropertyContainer::global("Settings"));
}

TEST(SimulationDataTest, ContainersOfferAnEditorPerProperty) {
  on_fresh_thread([] {
    RunningSimulation running;
    const Value containers = preview_data_containers(
        preview_data::query_preview_data_properties_and_callbacks(*running.instance), std::nullopt);
    const std::vector<Value> list = rows_of(containers);
    // `list[1]` is read below; the ASSERT leaves the lambda before a shorter list is indexed.
    ASSERT_GE(list.size(), 2u);
    const Struct& main = *list[0].get_if<Struct>();
    EXPECT_EQ(ui::field_or<std::string>(main, "container-id", ""), "<MAIN>");
    EXPECT_EQ(ui::field_or<std::string>(main, "container-name", ""), "<MAIN>");
    // Each property's editor and access folded into one text: the edit mode's number, then `g`
    // with a getter and `s` with a setter. The in-out `label` gives `0gs`, the input `count` `0s`
    // and the output `result` `0g`. A missing edit mode would show as -1.
    std::map<std::string, std::string> modes;
    for (const Value& row : rows_of(*main.get_field("properties"))) {
      const Struct& entry = *row.get_if<Struct>();
      modes[ui::field_or<std::string>(entry, "name", "")] =
          std::to_string(ui::field_or<std::int32_t>(entry, "edit-mode", -1)) +
          (ui::field_or<bool>(entry, "has-getter", false) ? "g" : "") + (ui::field_or<bool>(entry, "has-setter", false) ? "s" : "");
    }
    EXPECT_EQ(modes["count"], "0s");
    // Structs and arrays share edit mode 2, whether the array holds structs or plain ints; the
    // image below has a mode of its own, 1.
    EXPECT_EQ(modes["point"], "2s");
    EXPECT_EQ(modes["rows"], "2s");
    EXPECT_EQ(modes["numbers"], "2s");
    EXPECT_EQ(modes["picture"], "1s");
    EXPECT_EQ(modes["result"], "0g");
    EXPECT_EQ(modes["label"], "0gs");
    // A callback must not be offered as a property. `contains` is used because `modes["clicked"]`
    // would insert the key.
    EXPECT_FALSE(modes.contains("clicked"));
    const Struct& global = *list[1].get_if<Struct>();
    EXPECT_EQ(ui::field_or<std::string>(global, "container-id", ""), "Settings");

    // The optional name changes what the main container is called: without one it is `<MAIN>`, as
    // above, with one it is that name.
    const Value named = preview_data_containers(
        preview_data::query_preview_data_properties_and_callbacks(*running.instance), std::string("A"));
    EXPECT_EQ(ui::field_or<std::string>(*rows_of(named)[0].get_if<Struct>(), "container-name", ""), "A");
  });
}

TEST(SimulationDataTest, StructTablesReadBackUnchanged) {
  on_fresh_thread([] {
    RunningSimulation running;
    // A struct is a table of one row with a column per field, and `is_array` tells it from an
    // array that happens to have one row.
    const ValueTable table = get_property_value_table(running.instance, "<MAIN>", "point");
    EXPECT_EQ(table.column_titles, (std::vector<std::string>{"x", "y"}));
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_FALSE(table.is_array);
    const Value ui_table = table_value(table);
    const Struct& record = *ui_table.get_if<Struct>();
    // The last argument says whether the rows are stored as an array. It is false here, matching
    // `is_array`, so the single row is written as an object and not as a list holding one.
    EXPECT_EQ(set_property_value_table(running.instance, "<MAIN>", "point",
                                       *record.get_field("values")->get_if<ModelValue>(), false),
              "");
    EXPECT_EQ(running.json("point"), R"({"x":1,"y":"s"})");

    // Lookups that fail give a value, not an error: an unknown property reads as kind Boolean, and
    // without an instance the result is a default value or a table without rows.
    EXPECT_EQ(get_property_value(running.instance, "", "count").value_int, 2);
    EXPECT_EQ(get_property_value(running.instance, "", "nothing").kind, PropertyValueKind::Boolean);
    EXPECT_EQ(get_property_value(std::nullopt, "", "count"), ui::PropertyValue{});
    EXPECT_TRUE(get_property_value_table(std::nullopt, "", "count").rows.empty());
  });
}

TEST(SimulationDataTest, InsertedRowsAreWrittenBackAsValidJson) {
  on_fresh_thread([] {
    RunningSimulation running;
    const Value ui_table = table_value(get_property_value_table(running.instance, "", "rows"));
    const Struct& table = *ui_table.get_if<Struct>();
    const ModelValue& rows = *table.get_field("values")->get_if<ModelValue>();
    // An index past the end appends: with one row, 99 puts the new row at index 1, where the
    // checks below look for it. The row goes into the model held by `table`, so `rows`, fetched
    // before, sees it.
    insert_row_into_value_table(table, 99);
    ASSERT_EQ(rows.row_count(), 2u);
    const std::vector<Value> cells = rows_of(*rows.row_data(1));
    ASSERT_EQ(cells.size(), 4u);
    // Cells are ordered by their path, not as `Row` declares its fields, so index 0 is `mode` and
    // not `name`. The expected value is `Mode.on`, as in the existing row, although the enum
    // declares `off` first.
    const auto mode = Value(cells[0]).try_into<ui::PropertyValue>();
    EXPECT_EQ(mode->display_text, "Mode.on");
    EXPECT_EQ(mode->value_path, "mode");
    // A new row's empty string shows as an existing row's does.
    bool named = false;
    // The name's cell is looked up by path, so this check does not depend on the order of the
    // cells. Cells that do not convert to a property value are passed over.
    for (const Value& cell : cells) {
      const auto value = Value(cell).try_into<ui::PropertyValue>();
      if (!value || value->value_path != "name") continue;
      named = true;
      EXPECT_EQ(value->display_text, "\"\"");
    }
    // Without this, the loop would pass when no cell had the path `name`.
    EXPECT_TRUE(named) << "no cell of the name";
    // Every default cell is JSON its property reads, so the whole table is stored.
    EXPECT_EQ(set_property_value_table(running.instance, "", "rows", rows, true), "");
    EXPECT_EQ(rows_of(running.property("rows")).size(), 2u);

    // Removal does not clamp as insertion does: with two rows, index 2 is out of range and leaves
    // both, while 0 removes the first. An insertion at -1 still adds a row; the check is on the
    // count, not on where the row lands.
    remove_row_from_value_table(table, 2);
    EXPECT_EQ(rows.row_count(), 2u);
    remove_row_from_value_table(table, 0);
    EXPECT_EQ(rows.row_count(), 1u);
    insert_row_into_value_table(table, -1);
    EXPECT_EQ(rows.row_count(), 2u);

    // A struct table takes no rows.
    const Value point = table_value(get_property_value_table(running.instance, "", "point"));
    insert_row_into_value_table(*point.get_if<Struct>(), 0);
    EXPECT_EQ(point.get_if<Struct>()->get_field("values")->get_if<ModelValue>()->row_count(), 1u);
    remove_row_from_value_table(*point.get_if<Struct>(), 0);
    EXPECT_EQ(point.get_if<Struct>()->get_field("values")->get_if<ModelValue>()->row_count(), 1u);

    // The elements of an `[int]` have no field names, yet they go through the same table and must
    // come back as bare numbers, `[1,2]`, not wrapped in objects or lists.
    const Value numbers = table_value(get_property_value_table(running.instance, "", "numbers"));
    EXPECT_EQ(set_property_value_table(running.instance, "", "numbers",
                                       *numbers.get_if<Struct>()->get_field("values")->get_if<ModelValue>(), true),
              "");
    EXPECT_EQ(running.json("numbers"), "[1,2]");
  });
}

// The table editor flags the cell it wrote and keeps the typed JSON beside the
// read code: that text is what the row is stored with, the other cells' code
// as read.
TEST(SimulationDataTest, AnEditedCellIsStoredWithTheTextTypedForIt) {
  on_fresh_thread([] {
    RunningSimulation running;
    const Value ui_table = table_value(get_property_value_table(running.instance, "", "rows"));
    // `rows` is the model handed to the store call at the end, while the edits below go through
    // `cells`, a copy of its first row. The typed name reaches the stored value because a copied
    // model still refers to the same rows.
    const ModelValue& rows = *ui_table.get_if<Struct>()->get_field("values")->get_if<ModelValue>();
    const Value row = *rows.row_data(0);
    ModelValue cells = *row.get_if<ModelValue>();
    // The cells in the order of their paths: mode, name, size, tint.
    Struct name = *cells.row_data(1)->get_if<Struct>();
    ASSERT_EQ(ui::field_or<std::string>(name, "accessor-path", ""), "name");
    // `name` is a copy of the cell, so the fields set here count once `set_row_data` has put the
    // struct back.
    name.set_field("code-edited", Value::boolean(true));
    name.set_field("edited-code", Value::string("\"typed\""));
    // The read code stays: only the flag makes the typed text count.
    Struct size = *cells.row_data(2)->get_if<Struct>();
    ASSERT_EQ(ui::field_or<std::string>(size, "accessor-path", ""), "size");
    // Typed text without `code-edited`: the size must stay at the 3 it was read with and not
    // become 9.
    size.set_field("edited-code", Value::string("9"));
    cells.set_row_data(1, Value(name));
    cells.set_row_data(2, Value(size));
    EXPECT_EQ(set_property_value_table(running.instance, "", "rows", rows, true), "");
    // One row shows both rules: `name` took the typed text, `size` kept its read code. It also
    // shows the JSON form of each type: an enum value as `Mode.on`, a length as its number without
    // a unit, a colour as `#ff0000`.
    EXPECT_EQ(running.json("rows"), R"([{"mode":"Mode.on","name":"typed","size":3,"tint":"#ff0000"}])");
  });
}

TEST(SimulationDataTest, JsonIsCheckedWholeBeforeAnythingIsStored) {
  on_fresh_thread([] {
    RunningSimulation running;
    struct Case {
      const char* container;
      const char* name;
      const char* json;
      const char* message;
    };
    // Container, property, input and the start of the expected message. Comments and text after
    // the value make the input invalid as a whole. An empty name addresses the whole container, so
    // the input must be an object, and `{"count": 7}` fails because the container's other
    // properties are absent. `result` is an output and `clicked` a callback, so neither can be
    // set.
    const Case cases[] = {
        {"", "count", "5 // five", "Input is not valid JSON: "},
        {"", "count", "5 6", "Input is not valid JSON: "},
        {"", "", "[1]", "Input for Tarno Element is not a JSON object"},
        {"Nowhere", "level", "1", "Global Nowhere does not exist"},
        {"", "", R"({"count": 7})", "Value for property "},
        {"", "count", "\"seven\"", "Could not convert JSON value for property count"},
        {"", "result", "1", "No property set"},
        {"", "clicked", "1", "No property set"},
    };
    // Only the start is compared, since some messages go on with detail. The call repeated in the
    // failure text runs only when the check fails.
    for (const Case& c : cases)
      EXPECT_TRUE(set_json_preview_data(running.instance, c.container, c.name, c.json).starts_with(c.message))
          << c.json << ": " << set_json_preview_data(running.instance, c.container, c.name, c.json);
    // The object lacked the other properties: count was not stored either.
    EXPECT_EQ(running.property("count"), Value(2.0));
    EXPECT_EQ(set_json_preview_data(std::nullopt, "", "count", "1"), "No preview loaded");

    // White space around the value is accepted, here a leading space and a final newline.
    EXPECT_EQ(set_json_preview_data(running.instance, "", "count", " 9\n"), "");
    EXPECT_EQ(running.property("count"), Value(9.0));
    // A container other than the main one is looked up among the globals, and the value is read
    // back from there.
    EXPECT_EQ(set_json_preview_data(running.instance, "Settings", "level", "6"), "");
    EXPECT_EQ(*running.instance->get_global_property("Settings", "level"), Value(6.0));
  });
}

TEST(SimulationDataTest, TheCallbacksAnswerTheEditingUi) {
  on_fresh_thread([] {
    RunningSimulation running;
    const ui::Api api = running.live.api();
    // The callbacks invoked below do their work through these handlers, so they are installed
    // first. Each `invoke_…()` returns the callable, and the second pair of parentheses calls it.
    running.live.install_handlers();
    EXPECT_EQ(api.invoke_set_json_preview_data()("<MAIN>", "label", "\"new\"", true), "");
    EXPECT_EQ(running.property("label"), Value::string("new"));
    const auto value = Value(api.invoke_get_property_value()("", "label")).try_into<ui::PropertyValue>();
    EXPECT_EQ(value->value_string, "new");
    const Struct table = api.invoke_get_property_value_table()("", "numbers");
    // The handler changes the model inside `table` in place: the two numbers become three rows,
    // and the same model is then passed back to be stored. The new row comes first and holds 0,
    // hence `[0,1,2]`.
    api.invoke_insert_row_into_value_table()(table, 0);
    EXPECT_EQ(table.get_field("values")->get_if<ModelValue>()->row_count(), 3u);
    EXPECT_EQ(api.invoke_set_property_value_table()("", "numbers", *table.get_field("values")->get_if<ModelValue>(), true),
              "");
    EXPECT_EQ(running.json("numbers"), "[0,1,2]");
  });
}

// A rebuild that declares the same properties keeps the panel's model, and with it its
// fields and what the user is typing in one; the values read through the panel then
// come from the instance now shown. A rebuild that declares others replaces the model.
TEST(SimulationDataTest, ARebuildKeepsThePanelAndReadsTheNewInstance) {
  on_fresh_thread([] {
    RunningSimulation running;
    const ui::Api api = running.live.api();
    running.live.install_handlers();
    // Refreshes the panel from the instance now shown and returns the address of its model. The
    // same address means the model was kept, another that it was replaced.
    auto show = [&] {
      show_preview_data(api, preview_data::query_preview_data_properties_and_callbacks(*component_instance()), "A");
      return api.preview_data().as<i_tarno_core::model::VecModel<Value>>();
    };
    const auto* first = show();
    ASSERT_NE(first, nullptr);
    i_tarno_core::properties::Property<std::string> label;
    // The binding is set once and reads through the panel's callback, as a field would. It must
    // give `m` after the rebuild without being set again, so a value kept from the first read
    // would fail the test.
    label.set_binding([&] {
      return Value(api.invoke_get_property_value()("<MAIN>", "label")).try_into<ui::PropertyValue>()->value_string;
    });
    EXPECT_EQ(label.get(), "l");

    std::string text = kSimulatedDesign;
    // Changes a default value and no declaration: the list of properties is the same, so the model
    // must be kept.
    text.replace(text.find("\"l\""), 3, "\"m\"");
    running.live.run(text);
    EXPECT_EQ(show(), first);
    EXPECT_EQ(label.get(), "m");

    // A length of 0 inserts without removing anything. The added `extra` changes the list of
    // properties, which calls for a new model.
    text.replace(text.find("callback clicked();"), 0, "in property <int> extra;\n");
    running.live.run(text);
    EXPECT_NE(show(), first);
  });
}

// An image path typed as data is the document's, as one written in it: relative to its
// directory, not to where the preview runs.
TEST(SimulationDataTest, ImagePathsResolveAgainstThePreviewedDocumentsDirectory) {
  on_fresh_thread([] {
    RunningSimulation running;
    tarno_testing::TempDir directory;
    // 3 by 2 pixels of 4 bytes each make the 24 bytes; the width of 3 is what identifies the
    // picture below.
    ASSERT_TRUE(i_tarno_core::testing::write_png(directory.path() / "dot.png", 3, 2, std::vector<std::uint8_t>(24, 255)));
    // `main.tarno` is not written to disk: just the directory in its URL matters here. The state
    // is borrowed for this one statement, so it is free again for the calls that follow.
    borrow_mut()->current_component =
        i_tarno_live_preview::protocol::PreviewComponent{"file://" + (directory.path() / "main.tarno").string(), "A"};
    EXPECT_EQ(previewed_document_directory(), directory.path());
    const ui::Api api = running.live.api();
    running.live.install_handlers();
    EXPECT_EQ(api.invoke_set_json_preview_data()("<MAIN>", "picture", "\"dot.png\"", false), "");
    const Value picture = running.property("picture");
    const auto* image = picture.get_if<i_tarno_core::graphics::Image>();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size().width, 3u);
    // The same text passed without a directory does not convert. The lookup beside the document
    // comes from the handler, not from the JSON conversion.
    EXPECT_TRUE(set_json_preview_data(running.instance, "", "picture", "\"dot.png\"").starts_with("Could not convert"));
  });
}

// A number typed in rem or phx for the design is converted with the design's own font
// size and its window's scale, which the editing window need not share.
TEST(SimulationDataTest, TheFontAndScreenUnitsAreTheDesigns) {
  on_fresh_thread([] {
    // 20px is the size `rem` must report below, so a size taken from anywhere but this design
    // would show.
    const std::string design = R"tarno(
export component A inherits Window {
    default-font-size: 20px;
    in property <length> size;
}
)tarno";
    testing::LivePreview live(design);
    std::optional<tarno_interpreter::ComponentInstance> instance = live.run(design);
    live.install_handlers();
    const ui::Api api = live.api();
    EXPECT_EQ(api.invoke_design_unit_size()("rem"), 20.0f);
    EXPECT_EQ(api.invoke_design_unit_size()("phx"), 1.0f);
    // One physical pixel is 1 divided by the scale in logical pixels: 1 before this event, 0.5 at
    // scale 2.
    live.window->window().dispatch_event({i_tarno_core::window::WindowEvent::ScaleFactorChanged{2}});
    EXPECT_EQ(design_unit_size(instance, "phx"), 0.5f);
    // 0 stands for no answer, be it a unit that depends on neither font nor screen or a missing
    // instance.
    EXPECT_EQ(design_unit_size(instance, "cm"), 0.0f);
    EXPECT_EQ(design_unit_size(std::nullopt, "rem"), 0.0f);
  });
}

}  // namespace
}  // namespace tarno_lsp::preview
