// The table editor alone in a window, with the engine's side of the tables
// played by the test: the table it loads, cells edited and written back as the
// whole table, rows inserted and removed through the row menu, and the size it
// takes from the table and from its grip.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/menus/menu.h"
#include "core/model/model.h"
#include "lsp/preview/ui/tests/ui_harness.h"

namespace tarno_lsp::preview::ui {
namespace {

using i_tarno_core::string::SharedString;
using i_tarno_core::testing::on_fresh_thread;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;
using testing::Harness;
using Rows = i_tarno_core::model::VecModel<Value>;

constexpr const char* kTableEditorHarness = R"tarno(
import { Api, PreviewData, StatusLineApi, WindowGlobal } from "api.tarno";
import { TableData } from "table-data.tarno";
import { TableEditor } from "table-editor.tarno";
import { WindowManager } from "window-manager.tarno";
export { Api, StatusLineApi, TableData }
export component Harness inherits Window {
    out property <length> editor-width: editor.width;
    out property <length> editor-height: editor.height;
    out property <bool> showing: WindowManager.showing-table-editor;
    public function open(container: string, name: string) {
        WindowManager.show-preview-data-table-editor(container, { name: name, has-getter: true, has-setter: true, edit-mode: 2 });
    }
    init => {
        WindowGlobal.window-width = 800px;
        WindowGlobal.window-height = 600px;
    }
    editor := TableEditor { x: 0; y: 0; }
}
)tarno";

std::string string_of(const Value& value) {
  const auto* text = value.get_if<SharedString>();
  return text != nullptr ? std::string(text->as_str()) : std::string();
}

const Value& record_field(const Value& record, std::string_view name) {
  static const Value none;
  const Value* found = record.get_if<Struct>()->get_field(name);
  return found != nullptr ? *found : none;
}

// The engine's side: a table of people, answered afresh on every load, and the
// tables written back.
struct Engine {
  std::vector<std::pair<std::string, std::string>> people{{"Ann", "31"}, {"Bo", "7"}};
  Value blank;  // a PropertyValue with every field at its default
  std::vector<std::string> loads;
  std::vector<std::vector<std::vector<std::pair<bool, std::string>>>> writes;  // per cell: edited, text
  std::string answer;

  Value cell(const std::string& text, const std::string& path, const char* kind) const {
    Value value = blank;
    auto& fields = *value.get_if<Struct>();
    fields.set_field("display-string", Value::string(text));
    fields.set_field("value-string", Value::string(text));
    fields.set_field("code", Value::string(kind == std::string("String") ? "\"" + text + "\"" : text));
    fields.set_field("accessor-path", Value::string(path));
    fields.set_field("kind", Value::enumeration("PropertyValueKind", kind));
    return value;
  }

  Value table() const {
    std::vector<Value> rows;
    for (const auto& [name, age] : people)
      rows.push_back(Value(Rows::make({cell(name, "name", "String"), cell(age, "age", "Integer")})));
    return Value(Struct{{"headers", Value(Rows::make({Value::string("name"), Value::string("age")}))},
                        {"values", Value(Rows::make(std::move(rows)))},
                        {"is-array", Value::boolean(true)}});
  }

  explicit Engine(const Api& api) {
    blank = Value(api.invoke_get_property_value()("", ""));
    // The string editor writes its text as a literal, which the engine makes.
    api.on_string_to_code([](std::string text, bool, std::string, std::string, std::string) {
      return "\"" + text + "\"";
    });
    api.on_get_property_value_table([this](std::string container, std::string name) {
      loads.push_back(container + "/" + name);
      return *table().get_if<Struct>();
    });
    api.on_set_property_value_table([this](std::string, std::string, Model rows, bool) {
      std::vector<std::vector<std::pair<bool, std::string>>> written;
      for (std::size_t r = 0; r < rows.row_count(); ++r) {
        written.emplace_back();
        Value row_value = *rows.row_data(r);
        const auto* row = row_value.get_if<tarno_interpreter::ModelValue>();
        for (std::size_t c = 0; c < row->row_count(); ++c) {
          Value value = *row->row_data(c);
          bool edited = record_field(value, "code-edited") == Value::boolean(true);
          written.back().push_back({edited, string_of(record_field(value, edited ? "edited-code" : "code"))});
        }
      }
      writes.push_back(written);
      // An accepted table of people is what the design holds from then on, as in the
      // engine; a table of other columns answers for itself.
      if (answer.empty() && !written.empty() && written.front().size() == 2) {
        people.clear();
        for (const auto& row : written) {
          const std::string& name = row.at(0).second;
          people.emplace_back(name.size() >= 2 && name.front() == '"' ? name.substr(1, name.size() - 2) : name,
                              row.at(1).second);
        }
      }
      return answer;
    });
    // As the engine does: a row made from the first one, or none removed.
    api.on_insert_row_into_value_table([this](Record table, std::int32_t row) {
      auto values = table.get_field("values")->get_if<tarno_interpreter::ModelValue>();
      auto* rows = values->as<Rows>();
      std::size_t at = std::min<std::size_t>(row, rows->row_count());
      rows->insert(at, Value(Rows::make({cell("", "name", "String"), cell("0", "age", "Integer")})));
    });
    api.on_remove_row_from_value_table([](Record table, std::int32_t row) {
      auto* rows = table.get_field("values")->get_if<tarno_interpreter::ModelValue>()->as<Rows>();
      if (row >= 0 && static_cast<std::size_t>(row) < rows->row_count()) rows->remove(row);
    });
  }
};

void edit_cell(const Harness& harness, int row, int column, const std::string& json) {
  ASSERT_TRUE(harness.instance().set_global_property("TableData", "current-row", Value::number(row)));
  ASSERT_TRUE(harness.instance().set_global_property("TableData", "current-column", Value::number(column)));
  std::vector<Value> arguments{Value::string(json)};
  ASSERT_TRUE(harness.instance().invoke_global("TableData", "set-current-cell", arguments));
  harness.advance();
}

std::string editor_status(const Harness& harness) {
  return string_of(*harness.instance().get_global_property("StatusLineApi", "help-text"));
}

TEST(TableEditor, OpensOnTheTableOfTheValue) {
  on_fresh_thread([] {
    Harness harness(kTableEditorHarness, 800, 600);
    Engine engine(harness.api());
    harness.call("open", {Value::string("<MAIN>"), Value::string("people")});
    EXPECT_EQ(engine.loads, std::vector<std::string>{"<MAIN>/people"});
    EXPECT_EQ(harness.get("showing"), Value::boolean(true));
    EXPECT_EQ(harness.texts(), (std::vector<std::string>{"Edit Values", "name", "age", "1", "Ann", "31", "2", "Bo", "7"}));
    // 30 + 2 × 100 wide plus 16; three rows of 30 plus 4 tall, plus header and footer.
    EXPECT_EQ(harness.number("editor-width"), 246);
    EXPECT_EQ(harness.number("editor-height"), 94 + 56);
  });
}

// An edit sends every row, the edited cell flagged with its text; the engine's
// yes reloads the table, its no stays in the cell and in the status line.
TEST(TableEditor, EditsAreWrittenBackAsTheWholeTable) {
  on_fresh_thread([] {
    Harness harness(kTableEditorHarness, 800, 600);
    Engine engine(harness.api());
    harness.call("open", {Value::string("<MAIN>"), Value::string("people")});

    engine.answer = "Could not convert JSON value for property age";
    edit_cell(harness, 1, 1, "seven");
    ASSERT_EQ(engine.writes.size(), 1u);
    using Written = std::vector<std::vector<std::pair<bool, std::string>>>;
    EXPECT_EQ(engine.writes[0], (Written{{{false, "\"Ann\""}, {false, "31"}}, {{false, "\"Bo\""}, {true, "seven"}}}));
    EXPECT_EQ(editor_status(harness), "Could not convert JSON value for property age");
    EXPECT_EQ(engine.loads.size(), 1u);

    // The refused text goes again with the next edit, which the engine also refuses.
    edit_cell(harness, 0, 0, "\"Anne\"");
    EXPECT_EQ(engine.writes[1], (Written{{{true, "\"Anne\""}, {false, "31"}}, {{false, "\"Bo\""}, {true, "seven"}}}));

    // Corrected, the table is taken and read again: no cell is flagged any more.
    engine.answer = "";
    engine.people = {{"Anne", "31"}, {"Bo", "8"}};
    edit_cell(harness, 1, 1, "8");
    EXPECT_EQ(editor_status(harness), "");
    EXPECT_EQ(engine.loads.size(), 2u);
    EXPECT_TRUE(harness.shows("Anne"));
    EXPECT_TRUE(harness.shows("8"));
    edit_cell(harness, 0, 1, "32");
    EXPECT_EQ(engine.writes.back(), (Written{{{false, "\"Anne\""}, {true, "32"}}, {{false, "\"Bo\""}, {false, "8"}}}));
  });
}

// A cell outside the table is not written, yet the table still goes out.
TEST(TableEditor, AnEditOutsideTheRowsWritesNoCell) {
  on_fresh_thread([] {
    Harness harness(kTableEditorHarness, 800, 600);
    Engine engine(harness.api());
    harness.call("open", {Value::string("<MAIN>"), Value::string("people")});
    edit_cell(harness, 5, 0, "\"x\"");
    ASSERT_EQ(engine.writes.size(), 1u);
    for (const auto& row : engine.writes[0])
      for (const auto& cell : row) EXPECT_FALSE(cell.first);
  });
}

TEST(TableEditor, TheRowMenuInsertsAndRemovesRows) {
  on_fresh_thread([] {
    Harness harness(kTableEditorHarness, 800, 600);
    auto& adapter = harness.adapter();
    adapter->native_popup_menus = true;
    Engine engine(harness.api());
    harness.call("open", {Value::string("<MAIN>"), Value::string("people")});
    auto marker = [&](const char* number) { return Harness::centre(harness.find(i_tarno_core::items::AccessibleRole::text, number)->rect); };
    harness.click(marker("2"));
    ASSERT_EQ(adapter->native_popup_positions.size(), 1u);
    ASSERT_TRUE(adapter->last_popup_menu);
    auto entries = [&] {
      i_tarno_core::MenuEntries result;
      adapter->last_popup_menu.vtable()->sub_menu(adapter->last_popup_menu.borrow(), nullptr, result);
      return result;
    };
    auto choose = [&](std::size_t entry) {
      auto list = entries();
      ASSERT_GT(list.size(), entry);
      adapter->last_popup_menu.vtable()->activate(adapter->last_popup_menu.borrow(), list[entry]);
      harness.advance();
    };
    std::vector<std::string> titles;
    for (const auto& entry : entries()) titles.push_back(std::string(entry.title.as_str()));
    EXPECT_EQ(titles, (std::vector<std::string>{"Add Row Above", "Add Row Below", "Remove Row"}));
    // Below the last row appends; the grid shows the engine's new row at once.
    choose(1);
    EXPECT_EQ(harness.texts(), (std::vector<std::string>{"Edit Values", "name", "age", "1", "Ann", "31", "2", "Bo", "7",
                                                         "3", "0"}));
    harness.click(marker("1"));
    choose(2);
    EXPECT_EQ(harness.texts(), (std::vector<std::string>{"Edit Values", "name", "age", "1", "Bo", "7", "2", "0"}));
    harness.click(marker("1"));
    choose(0);
    EXPECT_EQ(harness.texts(), (std::vector<std::string>{"Edit Values", "name", "age", "1", "0", "2", "Bo", "7", "3", "0"}));
    // Each change of the rows reached the design as it was made.
    using Written = std::vector<std::vector<std::pair<bool, std::string>>>;
    ASSERT_EQ(engine.writes.size(), 3u);
    EXPECT_EQ(engine.writes[2], (Written{{{false, "\"\""}, {false, "0"}}, {{false, "\"Bo\""}, {false, "7"}},
                                         {{false, "\"\""}, {false, "0"}}}));
  });
}

TEST(TableEditor, TheGripResizesWithinItsLimits) {
  on_fresh_thread([] {
    Harness harness(kTableEditorHarness, 800, 600);
    Engine engine(harness.api());
    harness.call("open", {Value::string("<MAIN>"), Value::string("people")});
    // The grip's middle: 13px left of the right edge, 3px below the table area.
    auto drag = [&](float from_x, float from_y, float to_x, float to_y) {
      harness.pointer().drag({from_x, from_y}, {to_x, to_y});
    };
    float grip_x = 246 - 13, grip_y = 150 - 16 + 3;
    drag(grip_x, grip_y, grip_x - 500, grip_y - 500);
    EXPECT_EQ(harness.number("editor-width"), 180);
    EXPECT_EQ(harness.number("editor-height"), 60 + 56);
    grip_x = 180 - 13, grip_y = 116 - 16 + 3;
    drag(grip_x, grip_y, grip_x + 2000, grip_y + 2000);
    EXPECT_EQ(harness.number("editor-width"), 720);
    EXPECT_EQ(harness.number("editor-height"), 540 + 56);
  });
}

// Only the rows in view are made; scrolling brings the others.
TEST(TableEditor, ALongTableShowsTheRowsInView) {
  on_fresh_thread([] {
    Harness harness(kTableEditorHarness, 800, 600);
    Engine engine(harness.api());
    engine.people.clear();
    for (int i = 0; i < 500; ++i) engine.people.push_back({"p" + std::to_string(i), std::to_string(i)});
    harness.call("open", {Value::string("<MAIN>"), Value::string("people")});
    // 90 % of the window's height, the most the editor takes.
    EXPECT_EQ(harness.number("editor-height"), 540 + 56);
    EXPECT_TRUE(harness.shows("p0"));
    EXPECT_FALSE(harness.shows("p499"));
    EXPECT_LT(harness.texts().size(), 100u);
    for (int i = 0; i < 40; ++i) {
      harness.pointer().scroll({100, 300}, 0, -1000);
      harness.advance(50);
    }
    EXPECT_TRUE(harness.shows("p499"));
    EXPECT_TRUE(harness.shows("500"));
    EXPECT_FALSE(harness.shows("p0"));
  });
}

// A click on a cell opens its editor over it; Enter sends the typed value as
// the cell's JSON with the whole table and closes the editor.
TEST(TableEditor, ACellIsEditedInItsPopup) {
  on_fresh_thread([] {
    Harness harness(kTableEditorHarness, 800, 600);
    Engine engine(harness.api());
    harness.call("open", {Value::string("<MAIN>"), Value::string("people")});
    harness.click(Harness::centre(harness.find(i_tarno_core::items::AccessibleRole::text, "Bo")->rect));
    ASSERT_EQ(harness.popup_count(), 1u);
    std::vector<std::string> texts;
    std::optional<testing::Shown> field;
    for (const auto& item : harness.popup_items()) {
      if (item.role == i_tarno_core::items::AccessibleRole::text) texts.push_back(item.label);
      if (item.role == i_tarno_core::items::AccessibleRole::text_input && !field) field = item;
    }
    // The property panel's own editor: the column's name, then the value's field.
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "name");
    ASSERT_TRUE(field);
    harness.click(Harness::centre(field->rect));
    // One batch; the literal is split so that "\x08B" is not read as one escape.
    harness.type("\x08\x08" "Bob\n");
    using Written = std::vector<std::vector<std::pair<bool, std::string>>>;
    ASSERT_EQ(engine.writes.size(), 1u);
    EXPECT_EQ(engine.writes[0], (Written{{{false, "\"Ann\""}, {false, "31"}}, {{true, "\"Bob\""}, {false, "7"}}}));
    EXPECT_EQ(harness.popup_count(), 0u);
    // A press outside the editor closes it; there is never more than one.
    harness.click(Harness::centre(harness.find(i_tarno_core::items::AccessibleRole::text, "31")->rect));
    EXPECT_EQ(harness.popup_count(), 1u);
    const auto ann = Harness::centre(harness.find(i_tarno_core::items::AccessibleRole::text, "Ann")->rect);
    harness.click(ann);
    EXPECT_LE(harness.popup_count(), 1u);
    harness.click(ann);
    EXPECT_EQ(harness.popup_count(), 1u);
    EXPECT_EQ(engine.writes.size(), 1u);
    // A popup still open when its window goes keeps the window's tree alive.
    harness.adapter()->window().inner().close_all_popups();
  });
}

// A number cell gets the property panel's integer editor; what is typed there
// is the cell's JSON as it stands.
TEST(TableEditor, ANumberCellIsEditedWithTheIntegerEditor) {
  on_fresh_thread([] {
    Harness harness(kTableEditorHarness, 800, 600);
    Engine engine(harness.api());
    harness.call("open", {Value::string("<MAIN>"), Value::string("people")});
    harness.click(Harness::centre(harness.find(i_tarno_core::items::AccessibleRole::text, "31")->rect));
    ASSERT_EQ(harness.popup_count(), 1u);
    std::optional<testing::Shown> field;
    for (const auto& item : harness.popup_items())
      if (item.role == i_tarno_core::items::AccessibleRole::text_input && !field) field = item;
    ASSERT_TRUE(field);
    // The field has the keyboard as the editor opens, its text selected: the first
    // key typed replaces the text.
    harness.type("42\n");
    using Written = std::vector<std::vector<std::pair<bool, std::string>>>;
    ASSERT_EQ(engine.writes.size(), 1u);
    EXPECT_EQ(engine.writes[0], (Written{{{false, "\"Ann\""}, {true, "42"}}, {{false, "\"Bo\""}, {false, "7"}}}));
    EXPECT_EQ(harness.popup_count(), 0u);
    harness.adapter()->window().inner().close_all_popups();
  });
}

// One length cell, 3px, whose editor offers the units of a length.
void answer_one_length(const Api& api, const Engine& engine) {
  api.on_get_property_value_table([&engine](std::string, std::string) {
    Value value = engine.blank;
    auto& fields = *value.get_if<Struct>();
    std::vector<Value> units;
    for (const char* unit : {"px", "cm", "mm", "in", "pt", "phx", "rem"}) units.push_back(Value::string(unit));
    fields.set_field("kind", Value::enumeration("PropertyValueKind", "Float"));
    fields.set_field("value-float", Value::number(3));
    fields.set_field("display-string", Value::string("3px"));
    fields.set_field("code", Value::string("3"));
    fields.set_field("accessor-path", Value::string("width"));
    fields.set_field("visual-items", Value(Rows::make(std::move(units))));
    fields.set_field("value-int", Value::number(0));
    Value table(Struct{{"headers", Value(Rows::make({Value::string("width")}))},
                       {"values", Value(Rows::make({Value(Rows::make({value}))}))},
                       {"is-array", Value::boolean(true)}});
    return *table.get_if<Struct>();
  });
}

std::optional<testing::Shown> popup_item(const Harness& harness, std::string_view label,
                                         std::optional<i_tarno_core::items::AccessibleRole> role = std::nullopt) {
  for (const auto& item : harness.popup_items())
    if ((role && item.role == *role) || (!role && item.label == label)) return item;
  return std::nullopt;
}

// A cell of a plain array, whose one column has no title, opens its editor without a
// name column: the field starts at the popup's left, past only its padding and the
// indicator's column, where a titled column's editor keeps 120px for the name.
TEST(TableEditor, ACellOfAPlainArrayOpensWithoutAnEmptyNameColumn) {
  for (const char* title : {"", "age"}) {
    SCOPED_TRACE(*title ? "a titled column" : "a plain array");
    on_fresh_thread([&] {
      Harness harness(kTableEditorHarness, 800, 600);
      Engine engine(harness.api());
      harness.api().on_get_property_value_table([&engine, title](std::string, std::string) {
        Value table(Struct{{"headers", Value(Rows::make({Value::string(title)}))},
                           {"values", Value(Rows::make({Value(Rows::make({engine.cell("3", "", "Integer")}))}))},
                           {"is-array", Value::boolean(true)}});
        return *table.get_if<Struct>();
      });
      harness.call("open", {Value::string("<MAIN>"), Value::string("numbers")});
      harness.click(Harness::centre(harness.find(i_tarno_core::items::AccessibleRole::text, "3")->rect));
      ASSERT_EQ(harness.popup_count(), 1u);
      const auto& popup = *harness.adapter()->window().inner().active_popups().front();
      const float left = std::get<i_tarno_core::LogicalPosition>(popup.location).x;
      std::optional<testing::Shown> field = popup_item(harness, "", i_tarno_core::items::AccessibleRole::text_input);
      ASSERT_TRUE(field);
      if (*title)
        EXPECT_GE(field->rect.x - left, 120.0f);
      else
        EXPECT_LT(field->rect.x - left, 60.0f);
      harness.adapter()->window().inner().close_all_popups();
    });
  }
}

// A length cell given another unit sends its number converted to the unit the
// design holds it in, as the simulation-data panel does.
TEST(TableEditor, ANumberInAnotherUnitIsConverted) {
  on_fresh_thread([] {
    Harness harness(kTableEditorHarness, 800, 600);
    Engine engine(harness.api());
    answer_one_length(harness.api(), engine);
    harness.call("open", {Value::string("<MAIN>"), Value::string("sizes")});
    harness.click(Harness::centre(harness.find(i_tarno_core::items::AccessibleRole::text, "3px")->rect));
    ASSERT_EQ(harness.popup_count(), 1u);
    std::optional<testing::Shown> box = popup_item(harness, "", i_tarno_core::items::AccessibleRole::combobox);
    ASSERT_TRUE(box);
    harness.click(Harness::centre(box->rect));
    harness.advance();
    std::optional<testing::Shown> cm = popup_item(harness, "cm");
    ASSERT_TRUE(cm);
    harness.click(Harness::centre(cm->rect));
    harness.advance();
    // The cell's 3 now reads as 3 cm, which the design holds in pixels.
    ASSERT_EQ(engine.writes.size(), 1u);
    ASSERT_EQ(engine.writes[0].size(), 1u);
    ASSERT_EQ(engine.writes[0][0].size(), 1u);
    EXPECT_TRUE(engine.writes[0][0][0].first);
    EXPECT_NEAR(std::stod(engine.writes[0][0][0].second), 3 * 96 / 2.54, 1e-3) << engine.writes[0][0][0].second;
    EXPECT_EQ(harness.popup_count(), 0u);
    harness.adapter()->window().inner().close_all_popups();
  });
}

// A number typed in the cell's popup waits while its unit is picked: the click on
// the unit box sends nothing and closes nothing, the pick sends the number in
// that unit. A list closed without a pick gives the keyboard back to the number.
TEST(TableEditor, ANumberTypedWaitsForTheUnitPickedBesideIt) {
  for (bool pick : {true, false}) {
    SCOPED_TRACE(pick ? "a unit picked" : "the list closed");
    on_fresh_thread([&] {
      Harness harness(kTableEditorHarness, 800, 600);
      Engine engine(harness.api());
      answer_one_length(harness.api(), engine);
      harness.call("open", {Value::string("<MAIN>"), Value::string("sizes")});
      harness.click(Harness::centre(harness.find(i_tarno_core::items::AccessibleRole::text, "3px")->rect));
      ASSERT_EQ(harness.popup_count(), 1u);
      // The number field has the keyboard as the popup opens.
      harness.type("5");
      std::optional<testing::Shown> box = popup_item(harness, "", i_tarno_core::items::AccessibleRole::combobox);
      ASSERT_TRUE(box);
      harness.click(Harness::centre(box->rect));
      harness.advance();
      EXPECT_TRUE(engine.writes.empty()) << "the number went before its unit";
      ASSERT_EQ(harness.popup_count(), 2u) << "the cell's popup closed, or the unit list did not open";
      if (pick) {
        std::optional<testing::Shown> cm = popup_item(harness, "cm");
        ASSERT_TRUE(cm);
        harness.click(Harness::centre(cm->rect));
        harness.advance();
        ASSERT_EQ(engine.writes.size(), 1u);
        EXPECT_NEAR(std::stod(engine.writes[0].at(0).at(0).second), 5 * 96 / 2.54, 1e-3)
            << engine.writes[0][0][0].second;
        EXPECT_EQ(harness.popup_count(), 0u);
      } else {
        harness.adapter()->window().inner().close_top_popup();
        harness.advance();
        EXPECT_TRUE(engine.writes.empty());
        ASSERT_EQ(harness.popup_count(), 1u);
        harness.type("\n");
        ASSERT_EQ(engine.writes.size(), 1u);
        EXPECT_EQ(engine.writes[0].at(0).at(0).second, "5");
      }
      harness.adapter()->window().inner().close_all_popups();
    });
  }
}

}  // namespace
}  // namespace tarno_lsp::preview::ui
