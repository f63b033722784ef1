// Invariants of the builtin catalogue and the lookups built on it.
#include "compiler/types/builtin_elements.h"

#include <gtest/gtest.h>

#include "compiler/types/builtin_structs.h"
#include "parse_util.h"

namespace i_tarno_compiler {
namespace {

const BuiltinElement& element(std::string_view name) {
  const auto& elements = builtin_elements().elements;
  auto found = elements.find(name);
  if (found == elements.end()) ADD_FAILURE() << name;
  return *found->second;
}

// Wraps the catalogue entry as an element type, so a test goes through lookup_property instead of
// reading the properties map directly.
ElementType type_of(std::string_view name) {
  return ElementType::builtin(builtin_elements().elements.find(name)->second);
}

// Pins the size of the catalogue: adding or removing an element has to change this number too.
TEST(BuiltinCatalogue, Counts) { EXPECT_EQ(builtin_elements().elements.size(), 70u); }

// A default's own type must convert to the type its property declares. The type is worked out from
// the form of the constant expression, so a new form of default needs its own branch here.
TEST(BuiltinCatalogue, EveryDefaultFitsItsProperty) {
  for (const auto& [name, e] : builtin_elements().elements) {
    for (const auto& [member, info] : e->properties) {
      SCOPED_TRACE(name + "." + member);
      auto* expr = std::get_if<BuiltinPropertyDefault::Expr>(&info.default_value.value);
      // Defaults held as another alternative carry no constant expression to type.
      if (!expr) continue;
      Type value_type;
      if (auto* n = std::get_if<ConstantExpression::NumberLiteral>(&expr->value.value)) {
        // The unit decides the type: a literal in Px becomes a product of px to the power 1, while
        // one with Unit::None counts as Float32.
        value_type = n->unit == Unit::None ? Type::simple(TypeKind::Float32) : Type::unit_product({{n->unit, 1}});
      } else if (std::holds_alternative<ConstantExpression::BoolLiteral>(expr->value.value)) {
        value_type = Type::simple(TypeKind::Bool);
      } else if (auto* c = std::get_if<ConstantExpression::Cast>(&expr->value.value)) {
        // The target of the cast counts, not the operand, which may be a plain number, as in the
        // color case of the Defaults test.
        value_type = c->to;
      } else if (auto* v = std::get_if<EnumerationValue>(&expr->value.value)) {
        value_type = Type::enumeration(v->enumeration);
      }
      EXPECT_TRUE(value_type.can_convert(info.ty)) << value_type.to_string() << " to " << info.ty.to_string();
    }
    if (e->native_class->parent) {
      SCOPED_TRACE(name);
      EXPECT_FALSE(e->native_class->parent->class_name.empty());
    }
  }
}

TEST(BuiltinCatalogue, Lookups) {
  // The name asked for and the resolved name differ for aliases: color on Rectangle resolves to
  // background and takes its type, brush. An unknown name, such as x on Timer, comes back
  // unchanged with the error type and Private visibility.
  struct Case {
    std::string_view element;
    std::string_view name;
    std::string resolved;
    std::string type;
    PropertyVisibility visibility;
  };
  const Case cases[] = {
      {"Rectangle", "color", "background", "brush", PropertyVisibility::Input},
      {"Image", "rotation-angle", "transform-rotation", "angle", PropertyVisibility::Input},
      {"Transform", "transform-rotation", "transform-rotation", "angle", PropertyVisibility::Input},
      {"Rectangle", "x", "x", "length", PropertyVisibility::Input},
      {"Timer", "x", "x", "<error>", PropertyVisibility::Private},
      {"Path", "stroke-dash-array", "stroke-dash-array", "[length]", PropertyVisibility::Fake},
      {"TabWidget", "orientation", "orientation", "Orientation", PropertyVisibility::Constexpr},
      {"Flickable", "viewport-x", "content-x", "length", PropertyVisibility::InOut},
      {"StyledText", "select-all", "select-all", "function(element ref)", PropertyVisibility::Public},
      {"Flickable", "scroll-to", "scroll-to", "function(element ref, pos: Point, behavior: ScrollBehavior)",
       PropertyVisibility::Public},
      {"Window", "title", "title", "string", PropertyVisibility::Input},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.element) + "." + std::string(c.name));
    auto result = type_of(c.element).lookup_property(c.name, PropertyLookupMode::Local);
    EXPECT_EQ(result.resolved_name, c.resolved);
    EXPECT_EQ(result.property_type.to_string(), c.type);
    EXPECT_EQ(result.property_visibility, c.visibility);
  }
}

TEST(BuiltinCatalogue, ClassSharingAndElementLevelMembers) {
  EXPECT_EQ(element("Dialog").native_class->class_name, "WindowItem");
  EXPECT_EQ(element("ContextMenuInternal").native_class->parent->class_name, "ContextMenu");
  EXPECT_EQ(element("MenuSeparator").native_class->parent, nullptr);
  EXPECT_TRUE(element("MenuSeparator").native_class->properties.empty());
  EXPECT_EQ(element("Close").native_class->builtin_struct, BuiltinStruct::PathClose);
  // The element's property map can hold more than its native class does; font-metrics exists on
  // the element alone.
  EXPECT_TRUE(element("Text").properties.contains("font-metrics"));
  EXPECT_FALSE(element("Text").native_class->properties.contains("font-metrics"));
  EXPECT_TRUE(element("Menu").additional_accept_self);
  // Documentation that is present but empty; the documentation test below skips it just like a
  // missing one.
  EXPECT_EQ(element("Rectangle").properties.at("border-top-left-radius").docs, "");
  EXPECT_EQ(builtin_elements().child_uses.at("Menu"),
            (std::set<std::string>{"ContextMenuArea", "Menu", "MenuBar", "SystemTrayIcon"}));
}

// Hover help shows a property's text alone, so the text names the type and
// says what the property holds when nothing sets it.
TEST(BuiltinCatalogue, DocumentedPropertiesStateTypeAndDefault) {
  for (const auto& [name, e] : builtin_elements().elements) {
    for (const auto& [member, info] : e->properties) {
      if (!info.docs || info.docs->empty()) continue;
      if (info.ty.is(TypeKind::Callback) || info.ty.is(TypeKind::Function)) continue;
      SCOPED_TRACE(name + "." + member);
      // The type must stand between backticks exactly as to_string prints it, so renaming a type
      // also means changing the texts.
      EXPECT_NE(info.docs->find("`" + info.ty.to_string() + "`"), std::string::npos) << *info.docs;
      // A default held as an ElementFunction still needs the type in its text, but no default
      // line.
      if (std::holds_alternative<BuiltinPropertyDefault::ElementFunction>(info.default_value.value)) continue;
      // The mark counts only at the start of a line, hence one check for the first line and one
      // for the lines after a newline.
      EXPECT_TRUE(info.docs->starts_with("\\default ") || info.docs->find("\n\\default ") != std::string::npos)
          << *info.docs;
    }
  }
}

// The code fences of the documentation, lines starting with "# " included
// without that mark (they are part of the example, only hidden).
std::vector<std::string> examples(const std::string& docs) {
  std::vector<std::string> found;
  std::optional<std::string> current;
  std::size_t start = 0;
  // The bound includes docs.size() so that a last line without a newline is read. For "a\nb",
  // start goes 0, 2, 4 and the loop ends as 4 exceeds 3.
  while (start <= docs.size()) {
    std::size_t end = docs.find('\n', start);
    if (end == std::string::npos) end = docs.size();
    std::string_view line(docs.data() + start, end - start);
    // The opening fence matches by prefix, so more text may follow the tag, but the closing one
    // must be the bare fence. Blocks with other tags match no branch and are dropped, as is a
    // block that is never closed.
    if (!current && line.starts_with("```tarno")) {
      current.emplace();
    } else if (current && line == "```") {
      found.push_back(std::move(*current));
      // Moving the string out leaves the optional engaged; without the reset, the prose after the
      // fence would be collected as code.
      current.reset();
    } else if (current) {
      // Only a hash followed by a space is a mark, so a line starting with #00f stays whole.
      if (line.starts_with("# ")) line.remove_prefix(2);
      *current += std::string(line) + "\n";
    }
    start = end + 1;
  }
  return found;
}

TEST(BuiltinCatalogue, DocumentationExamplesParse) {
  std::size_t count = 0;
  for (const auto& [name, e] : builtin_elements().elements) {
    for (const auto& entry : e->docs) {
      if (entry.kind != ElementDocEntry::Kind::Text) continue;
      for (const auto& example : examples(entry.text)) {
        SCOPED_TRACE(name + ":\n" + example);
        ++count;
        EXPECT_EQ(testing::render_diagnostics(testing::parse_text(example).diags), "");
      }
    }
  }
  // Without this, the test would pass with nothing checked if no fence matched the tag.
  EXPECT_GT(count, 0u);
}

TEST(BuiltinCatalogue, RectangleDocumentationOrder) {
  std::vector<std::string> members;
  for (const auto& entry : element("Rectangle").docs)
    members.push_back(entry.kind == ElementDocEntry::Kind::Member ? entry.text : "<text>");
  // Text entries are reduced to a placeholder, so their position among the members is pinned but
  // not their wording.
  EXPECT_EQ(members,
            (std::vector<std::string>{"<text>", "background", "color", "border-color", "border-width", "<text>",
                                      "border-radius", "<text>", "border-top-left-radius", "border-top-right-radius",
                                      "border-bottom-left-radius", "border-bottom-right-radius", "<text>"}));
}

TEST(BuiltinCatalogue, PathStructures) {
  // The two lookups are not interchangeable: find gives null for this struct, while get still
  // yields its fields.
  EXPECT_EQ(find(BuiltinStruct::PathMoveTo), nullptr);
  EXPECT_EQ(Type::structure(get(BuiltinStruct::PathMoveTo)).to_string(), "{ x: float,y: float,}");
}

TEST(BuiltinCatalogue, Defaults) {
  struct Case {
    Type type;
    std::string_view text;
    double value;
    Unit unit;
  };
  // Values are stored in one unit per type: 90grad times 0.9 gives 81 in Deg, and 2s gives 2000 in
  // Ms. The 1rad result is a single-precision value; a factor computed in double, about
  // 57.2957795, would fail the comparison.
  const Case cases[] = {
      {Type::simple(TypeKind::LogicalLength), "8px", 8, Unit::Px},
      {Type::simple(TypeKind::LogicalLength), "1cm", 37.8, Unit::Px},
      {Type::simple(TypeKind::Angle), "90grad", 81, Unit::Deg},
      {Type::simple(TypeKind::Angle), "1rad", 57.2957763671875, Unit::Deg},
      {Type::simple(TypeKind::Duration), "2s", 2000, Unit::Ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = default_from_text(c.type, c.text);
    // std::get throws on another alternative, so this also requires the default to be a number
    // literal.
    auto& n = std::get<ConstantExpression::NumberLiteral>(std::get<BuiltinPropertyDefault::Expr>(d.value).value.value);
    EXPECT_DOUBLE_EQ(n.value, c.value);
    EXPECT_EQ(n.unit, c.unit);
  }
  auto color = default_from_text(Type::simple(TypeKind::Color), "#00f");
  auto& cast = std::get<ConstantExpression::Cast>(std::get<BuiltinPropertyDefault::Expr>(color.value).value.value);
  // The short form expands to 0000ff with an opaque alpha in the top byte: 0xff0000ff is
  // 4278190335.
  EXPECT_EQ(std::get<ConstantExpression::NumberLiteral>(cast.from->value).value, 4278190335.0);
  // A hyphen and the spaces after it collapse into one hyphen.
  EXPECT_EQ(kebab("styled-  text"), "styled-text");
  // One leading space is removed per line, so deeper indentation survives.
  EXPECT_EQ(join_docs({" a", "  b"}), "a\n b");
  // No lines at all gives no documentation, which is distinct from an empty string.
  EXPECT_EQ(join_docs(std::vector<std::string_view>{}), std::nullopt);
}

}  // namespace
}  // namespace i_tarno_compiler
