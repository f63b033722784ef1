// The binary form of types and constants, byte for byte.
#include "compiler/types/type_binary.h"

#include <gtest/gtest.h>

#include "compiler/types/builtin_structs.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of_type(const Type& type) {
  Buffer out;
  write_type(out, type);
  return out;
}

Bytes of_constant(const ConstantExpression& constant) {
  Buffer out;
  write_constant(out, constant);
  return out;
}

TEST(TypeBinary, Types) {
  auto anonymous = std::make_shared<Struct>();
  anonymous->fields = {{"x", Type::simple(TypeKind::Float32)}};
  // The copy has equal contents but is a different object, and the two expect different bytes: the
  // builtin's own record takes three bytes, while the copy is written out with its fields x and y.
  auto point = get(BuiltinStruct::LogicalPosition);
  auto point_copy = std::make_shared<const Struct>(*point);
  struct Case {
    Type type;
    Bytes bytes;
  };
  // Types nest by appending: the array is 0x17 followed by the 0x07 that Float32 also gives as a
  // field of the anonymous struct. The negative exponent -1 becomes the single byte 0xFF.
  const Case cases[] = {
      {Type::simple(TypeKind::Int32), {0x08}},
      {Type::simple(TypeKind::Closure), {0x22}},
      {Type::array(Type::simple(TypeKind::Float32)), {0x17, 0x07}},
      {Type::callback(std::make_shared<const Function>()), {0x04, 0x01, 0x00, 0x00}},
      {Type::unit_product({{Unit::Px, 2}, {Unit::Ms, -1}}), {0x1C, 0x02, 0x03, 0x02, 0x05, 0xFF}},
      {Type::structure(anonymous), {0x18, 0x01, 0x01, 0x01, 0x78, 0x07, 0x00, 0x00}},
      {Type::structure(point), {0x18, 0x00, 0x0B}},
      {Type::structure(point_copy), {0x18, 0x01, 0x02, 0x01, 'x', 0x0D, 0x01, 'y', 0x0D, 0x00, 0x02, 0x0B}},
      {Type::enumeration(builtin_types().enumeration(BuiltinEnum::ScrollBehavior)), {0x19, 0x00, 39}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type.to_string());
    EXPECT_EQ(bytes_of_type(c.type), c.bytes);
    // Writers that store a plain type's kind themselves rely on this.
    EXPECT_EQ(is_written_as_kind(c.type), c.bytes.size() == 1);
  }
}

// Neither record is given a source location here. Strings carry their length in front: "#[a]" is
// 0x04 and then its four characters.
TEST(TypeBinary, UserRecordsWithoutLocation) {
  auto user = std::make_shared<Enumeration>();
  user->name = "E";
  user->values = {"a"};
  user->is_public = true;
  EXPECT_EQ(bytes_of_type(Type::enumeration(user)), (Bytes{0x19, 0x01, 0x01, 'E', 0x01, 0x01, 'a', 0x00, 0x01, 0x00}));
  auto s = std::make_shared<Struct>();
  s->name.value = StructName::User{"S", {}, {"#[a]"}, {"f"}};
  EXPECT_EQ(bytes_of_type(Type::structure(s)),
            (Bytes{0x18, 0x01, 0x00, 0x00, 0x01, 0x01, 'S', 0x01, 0x04, '#', '[', 'a', ']', 0x01, 0x01, 'f'}));
}

TEST(TypeBinary, Constants) {
  using C = ConstantExpression;
  // The unary and cast cases share this operand, and both hold its full form 0x02, 0x01 right
  // after their own first byte.
  auto operand = std::make_shared<const C>(C{C::BoolLiteral{true}});
  // A length above 127 takes more than one byte, low seven bits first: 200 is 72 + 128, so 0xC8
  // (72 with the high bit set) and then 0x01. Only the first three bytes are compared, as the rest
  // is the text.
  Bytes long_string = of_constant({C::StringLiteral{std::string(200, 'a')}});
  EXPECT_EQ((Bytes{long_string.begin(), long_string.begin() + 3}), (Bytes{0x00, 0xC8, 0x01}));
  struct Case {
    C constant;
    Bytes bytes;
  };
  // 1.5 is the double 0x3FF8000000000000 with its lowest byte first, followed by the same 0x03
  // that Px has in the unit product above. The array gives its element type, the count 1, then the
  // element as a complete constant.
  const Case cases[] = {
      {{C::StringLiteral{"abc"}}, {0x00, 0x03, 0x61, 0x62, 0x63}},
      {{C::NumberLiteral{1.5, Unit::Px}}, {0x01, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0x03}},
      {{C::UnaryOp{operand, U'-'}}, {0x05, 0x02, 0x01, 0x01, 0x2D}},
      {{C::Cast{operand, Type::simple(TypeKind::Int32)}}, {0x04, 0x02, 0x01, 0x08}},
      {{C::ArrayValue{Type::simple(TypeKind::Bool), {C{C::BoolLiteral{false}}}}}, {0x07, 0x12, 0x01, 0x02, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    EXPECT_EQ(of_constant(c.constant), c.bytes);
  }
}

}  // namespace
}  // namespace i_tarno_compiler
