// Builtin structures and enumerations: identities, field names, printed forms
// and defaults.
#include "compiler/types/builtin_structs.h"

#include <gtest/gtest.h>

#include "compiler/types/typeregister.h"

namespace i_tarno_compiler {
namespace {

// Prints the fields in the iteration order of the container. The expected texts below are
// therefore sorted by name, such as bottom, left, right, top for Edges.
std::string fields_text(const Struct& record) {
  std::string out;
  for (const auto& [name, type] : record.fields) out += name + ": " + type.to_string() + "; ";
  return out;
}

TEST(BuiltinStructs, FindAndGet) {
  struct Case {
    BuiltinStruct identity;
    // Tells whether find knows the identity. get has to return a record either way: PathMoveTo is
    // not found, yet its record has x and y.
    bool found;
    std::string fields;
  };
  const Case cases[] = {
      {BuiltinStruct::LogicalPosition, true, "x: length; y: length; "},
      {BuiltinStruct::Point, true, "x: float; y: float; "},
      {BuiltinStruct::PathElement, true, ""},
      {BuiltinStruct::ColorRgba, true, "alpha: int; blue: int; green: int; red: int; "},
      {BuiltinStruct::Edges, true, "bottom: length; left: length; right: length; top: length; "},
      {BuiltinStruct::PathMoveTo, false, "x: float; y: float; "},
      {BuiltinStruct::PathClose, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.identity));
    // find is asked before this round calls get, so a record made by that call cannot influence
    // the answer.
    EXPECT_EQ(find(c.identity) != nullptr, c.found);
    auto record = get(c.identity);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(fields_text(*record), c.fields);
    // Compares the pointers, not the contents: asking twice has to give the same record.
    EXPECT_EQ(get(c.identity), record) << "one record per identity";
    if (c.found) {
      EXPECT_EQ(find(c.identity), record);
    }
  }
  // Both have an x and a y, but they are separate records, and their field types differ.
  EXPECT_NE(get(BuiltinStruct::LogicalPosition), get(BuiltinStruct::Point));
}

TEST(BuiltinStructs, PrintedForms) {
  EXPECT_EQ(Type::structure(get(BuiltinStruct::KeyEvent)).to_string(), "KeyEvent");
  // The printed name need not match the identity: LogicalPosition prints as Point, while the
  // identity called Point has no printed name and shows its fields.
  EXPECT_EQ(Type::structure(get(BuiltinStruct::LogicalPosition)).to_string(), "Point");
  EXPECT_EQ(Type::structure(get(BuiltinStruct::LogicalSize)).to_string(), "Size");
  EXPECT_EQ(Type::structure(get(BuiltinStruct::Point)).to_string(), "{ x: float,y: float,}");
  EXPECT_EQ(Type::structure(get(BuiltinStruct::PathElement)).to_string(), "{ }");
  EXPECT_EQ(get(BuiltinStruct::ColorHsva)->name.tarno_name(), std::nullopt);
}

TEST(BuiltinStructs, FieldNamesAreStoredAsListed) {
  const auto& flexbox = get(BuiltinStruct::FlexboxLayoutData)->fields;
  // Dashes and underscores are not unified in these records. FlexboxLayoutData uses underscores
  // and LayoutItemInfo dashes, so a lookup has to use the exact spelling.
  EXPECT_TRUE(flexbox.contains("cross_axis_line_alignment"));
  EXPECT_FALSE(flexbox.contains("cross-axis-line-alignment"));
  const auto& item = get(BuiltinStruct::LayoutItemInfo)->fields;
  EXPECT_TRUE(item.contains("cross-axis-self-alignment"));
  EXPECT_FALSE(item.contains("cross_axis_self_alignment"));
  EXPECT_TRUE(get(BuiltinStruct::PointerEvent)->fields.contains("touch-finger-id"));
}

TEST(BuiltinStructs, FieldDefaults) {
  const auto& hints = *get(BuiltinStruct::InputMethodHints);
  EXPECT_EQ(fields_text(hints), "auto-complete: bool; auto-correct: bool; capitalization: CapitalizationMode; ");
  ASSERT_EQ(hints.field_defaults.size(), 3u);
  // get_if gives null when the default holds another kind of constant, so the pointer is asserted
  // before it is read.
  auto* capitalization = std::get_if<EnumerationValue>(&hints.field_defaults.at("capitalization").value);
  ASSERT_NE(capitalization, nullptr);
  EXPECT_EQ(capitalization->to_string(), "sentences");
  auto* correct = std::get_if<ConstantExpression::BoolLiteral>(&hints.field_defaults.at("auto-correct").value);
  ASSERT_NE(correct, nullptr);
  EXPECT_TRUE(correct->value);
  // Defaults are optional: a record may have fields and no entry here at all.
  EXPECT_TRUE(get(BuiltinStruct::KeyEvent)->field_defaults.empty());
}

TEST(BuiltinEnumerations, ValuesDefaultsAndIndices) {
  const auto& types = builtin_types();
  for (const auto& e : types.enums) {
    SCOPED_TRACE(e->name);
    // The default is an index into the values, so the first value is the default, and the list
    // must not be empty for that index to be valid.
    EXPECT_EQ(e->default_value, 0u);
    EXPECT_FALSE(e->values.empty());
  }
  EXPECT_EQ(types.enumeration(BuiltinEnum::TextHorizontalAlignment)->values.front(), "start");
  EXPECT_EQ(types.enumeration(BuiltinEnum::ImageFit)->values.front(), "fill");
  EXPECT_EQ(types.enumeration(BuiltinEnum::FlexboxLayoutDirection)->values.at(1), "row-reverse");
  EXPECT_EQ(types.enumeration(BuiltinEnum::BuiltInMouseCursor)->values.at(27), "nesw-resize");
  // Pins the position in the list of builtin enumerations: adding one ahead of ScrollBehavior
  // shifts this number.
  EXPECT_EQ(types.builtin_index(types.enumeration(BuiltinEnum::ScrollBehavior).get()), 39u);
  EXPECT_EQ(types.builtin_index(types.enumeration(BuiltinEnum::TextHorizontalAlignment).get()), 0u);
  // Has the same name as the builtin enumeration but is a separate object. The lookup goes by
  // identity, so it finds no index.
  auto twin = i_tarno_compiler::enumeration("ScrollBehavior", {"Instant", "Smooth"}, true);
  EXPECT_EQ(types.builtin_index(twin.get()), std::nullopt);
  EXPECT_TRUE(types.enumeration(BuiltinEnum::ScrollBehavior)->is_public);
  EXPECT_FALSE(types.enumeration(BuiltinEnum::TextWrap)->is_public);
}

TEST(BuiltinEnumerations, AuthoredValues) {
  // Values are turned into lower case with dashes, so RowReverse becomes row-reverse, and a
  // leading r# is dropped. The name of the enumeration itself stays as written.
  auto e = i_tarno_compiler::enumeration("E", {"RowReverse", "r#Foo", "NoWrap", "None"}, false);
  EXPECT_EQ(e->values, (std::vector<std::string>{"row-reverse", "foo", "no-wrap", "none"}));
  EXPECT_EQ(e->name, "E");
}

}  // namespace
}  // namespace i_tarno_compiler
