/*
 * Checks the text filter that panels put over their row models, both on flat lists of named rows
 * and on groups whose rows hold a filtered model of their own. A test builds its models, sets a
 * search text on the outermost one and reads back the rows still shown. It keeps pointers to the
 * inner models, so it can see how a search set outside narrows or restores them.
 */
#include "lsp/preview/panels/search_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarno_lsp::preview {
namespace {

using i_tarno_core::model::VecModel;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;

Value named(const char* field, const std::string& name) { return Value(Struct{{field, Value::string(name)}}); }

std::shared_ptr<SearchModel> names_model(const char* field, std::vector<std::string> list, SearchRow row) {
  std::vector<Value> rows;
  for (const std::string& name : list) rows.push_back(named(field, name));
  return SearchModel::make(VecModel<Value>::make(std::move(rows)), row);
}

// Reads through the filter, so the result is what a panel would show, in order. Nothing is checked
// on the way: a row that is not a struct, or lacks a string under `field`, breaks the test here.
std::vector<std::string> shown_fields(const i_tarno_core::model::Model<Value>& model, const char* field) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < model.row_count(); ++i)
    out.push_back(std::string(
        model.row_data(i)->get_if<Struct>()->get_field(field)->get_if<i_tarno_core::string::SharedString>()->as_str()));
  return out;
}

TEST(SearchModelTest, ContainsFoldsOnlyAsciiLetters) {
  EXPECT_TRUE(contains("PushButton", "push"));
  EXPECT_TRUE(contains("PushButton", "BUTTON"));
  EXPECT_TRUE(contains("anything", ""));
  // Folding works on ASCII letters alone: ß is not expanded to SS, and Ä and ä stay different. The
  // same Ä on both sides still matches.
  EXPECT_FALSE(contains("Straße", "STRASSE"));
  EXPECT_FALSE(contains("Äpfel", "äpfel"));
  EXPECT_TRUE(contains("Äpfel", "Äpf"));
  EXPECT_FALSE(contains("ab", "abc"));
}

TEST(SearchModelTest, PropertyGroupsFilterTheirPropertiesToo) {
  auto layout = names_model("name", {"min-width", "max-width", "horizontal-stretch"}, SearchRow::PropertyInformation);
  auto geometry = names_model("name", {"x", "y", "width"}, SearchRow::PropertyInformation);
  auto other = names_model("name", {"text"}, SearchRow::PropertyInformation);
  auto group = [](const char* name, const std::shared_ptr<SearchModel>& properties) {
    return Value(Struct{{"group-name", Value::string(name)},
                        {"properties", Value(tarno_interpreter::ModelValue(properties))}});
  };
  auto groups = SearchModel::make(
      VecModel<Value>::make({group("layout", layout), group("geometry", geometry), group("Text", other)}),
      SearchRow::PropertyGroup);

  // No property of "layout" contains "lay", so the group stays for its title alone, and a title
  // match leaves all three of its properties visible.
  groups->set_search_text("lay");
  EXPECT_EQ(shown_fields(*groups, "group-name"), std::vector<std::string>{"layout"});
  EXPECT_EQ(layout->row_count(), 3u);

  // No title contains "width", so groups now stay for their properties: two of three in "layout",
  // one of three in "geometry", none in "Text", which drops out.
  groups->set_search_text("width");
  EXPECT_EQ(shown_fields(*groups, "group-name"), (std::vector<std::string>{"layout", "geometry"}));
  EXPECT_EQ(shown_fields(*layout, "name"), (std::vector<std::string>{"min-width", "max-width"}));
  EXPECT_EQ(shown_fields(*geometry, "name"), std::vector<std::string>{"width"});

  groups->set_search_text("");
  EXPECT_EQ(groups->row_count(), 3u);
  EXPECT_EQ(layout->row_count(), 3u);
  EXPECT_EQ(geometry->row_count(), 3u);
}

TEST(SearchModelTest, LibraryCategoriesShowOnlyMatchingComponents) {
  auto buttons = names_model("name", {"Button", "CheckBox"}, SearchRow::ComponentItem);
  auto inputs = names_model("name", {"LineEdit"}, SearchRow::ComponentItem);
  auto category = [](const char* title, const std::shared_ptr<SearchModel>& components) {
    return Value(Struct{{"category", Value::string(title)},
                        {"components", Value(tarno_interpreter::ModelValue(components))}});
  };
  auto library = SearchModel::make(
      VecModel<Value>::make({category("Buttons", buttons), category("Inputs", inputs)}), SearchRow::ComponentListItem);
  // "LineEdit" does not contain "butt", so the "Inputs" category goes as a whole, while "Buttons"
  // stays without its "CheckBox".
  library->set_search_text("butt");
  EXPECT_EQ(shown_fields(*library, "category"), std::vector<std::string>{"Buttons"});
  EXPECT_EQ(shown_fields(*buttons, "name"), std::vector<std::string>{"Button"});
  // The category's own title is not searched.
  library->set_search_text("Inputs");
  EXPECT_EQ(library->row_count(), 0u);
  library->set_search_text("");
  EXPECT_EQ(library->row_count(), 2u);
  EXPECT_EQ(buttons->row_count(), 2u);
}

TEST(SearchModelTest, RowsCanBeWrittenButNotAddedOrRemoved) {
  auto model = names_model("name", {"a", "b"}, SearchRow::ComponentItem);
  model->set_search_text("b");
  // Row 0 of the filtered view is "b", which is row 1 of the source. The write has to land there
  // and leave "a" alone.
  model->set_row_data(0, named("name", "bb"));
  EXPECT_EQ(shown_fields(*model->source().get(), "name"), (std::vector<std::string>{"a", "bb"}));
  EXPECT_FALSE(model->push_row(named("name", "c")));
  EXPECT_FALSE(model->remove_row(0));
  EXPECT_FALSE(model->insert_row(0, named("name", "c")));
}

}  // namespace
}  // namespace tarno_lsp::preview
