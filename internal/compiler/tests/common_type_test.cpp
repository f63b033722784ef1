// The common type of a list of types.
#include <gtest/gtest.h>

#include "compiler/expression_tree/expression_tree.h"
#include "compiler/tests/expression_util.h"

namespace i_tarno_compiler {
namespace {

using testing::simple;

// Builds a struct type from name and type pairs without setting a name on the record.
Type point(std::initializer_list<std::pair<const char*, Type>> fields) {
  auto record = std::make_shared<Struct>();
  for (const auto& [name, type] : fields) record->fields.emplace(name, type);
  return Type::structure(std::move(record));
}

// The list is reduced two types at a time, the result so far being the left one. Order therefore
// matters where neither type gives way: a duration followed by a length stays a duration.
TEST(CommonTargetType, FoldsPairwiseFromTheLeft) {
  const Type f = simple(TypeKind::Float32);
  const Type i = simple(TypeKind::Int32);
  const Type s = simple(TypeKind::String);
  const Type px = simple(TypeKind::LogicalLength);
  const Type ms = simple(TypeKind::Duration);
  const Type color = simple(TypeKind::Color);
  const Type brush = simple(TypeKind::Brush);
  // Serves two roles below: it is the result for an empty list, and inside a list it yields to the
  // other type.
  const Type invalid = Type::invalid();
  struct Case {
    const char* what;
    std::vector<Type> types;
    Type common;
  };
  // In the struct case the fields are merged by name: x is int in one and float in the other and
  // becomes float, while y exists just in the second and is kept.
  const Case cases[] = {
      {"empty list", {}, invalid},
      {"one type", {i}, i},
      {"equal types", {px, px}, px},
      {"invalid gives way", {invalid, i, invalid}, i},
      {"int and float", {i, f}, f},
      {"float and int", {f, i}, f},
      {"colour and brush", {color, brush}, brush},
      {"brush and colour", {brush, color}, brush},
      {"number to string", {i, s}, s},
      {"string then number", {s, i}, s},
      {"number gives way to a length", {i, px}, px},
      {"length keeps over a number", {px, f}, px},
      {"number gives way to a duration", {f, ms}, ms},
      {"unrelated keeps the first", {ms, px}, ms},
      {"lengths convert both ways: the first stays",
       {simple(TypeKind::PhysicalLength), px},
       simple(TypeKind::PhysicalLength)},
      {"empty array literal", {Type::array(simple(TypeKind::Void)), Type::array(i)}, Type::array(i)},
      {"array then empty literal", {Type::array(i), Type::array(simple(TypeKind::Void))}, Type::array(i)},
      {"arrays of int and float", {Type::array(i), Type::array(f)}, Type::array(f)},
      {"struct union", {point({{"x", i}}), point({{"x", f}, {"y", s}})}, point({{"x", f}, {"y", s}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The texts are compared first because a failure then shows both types. The equality check
    // after it would only report false, but it also catches types that differ and print alike.
    EXPECT_EQ(Expression::common_target_type_for_type_list(c.types).to_string(), c.common.to_string());
    EXPECT_TRUE(Expression::common_target_type_for_type_list(c.types) == c.common);
  }
}

}  // namespace
}  // namespace i_tarno_compiler
