// The binary form a device reads, byte for byte: one table of value and the
// hex it must give, then whole units walked by the reader of the tables.
#include "compiler/llr/serialize.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "compiler/llr/deserialize.h"
#include "compiler/llr/lower_to_item_tree.h"
#include "compiler/llr/tests/binary_reader.h"
#include "compiler/llr/tests/hand_built_unit.h"
#include "compiler/llr/tests/long_chains.h"
#include "compiler/tests/compile_driver.h"
#include "compiler/types/builtin_elements.h"
#include "compiler/types/builtin_structs.h"
#include "compiler/types/typeregister.h"
#include "gallery_document.h"
#include "helpers/testing/expected_file.h"

namespace i_tarno_compiler::llr {
namespace {

using X = Expression;

// Bytes come out as upper-case pairs with one space between them and none at either end, so 0xAC
// 0x02 becomes "AC 02" and an empty buffer the empty string. The expected strings of the tests
// must follow this spacing exactly.
std::string hex(const Buffer& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// A failed write is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
// value. The test then goes on with whatever the buffer holds at that point.
Buffer of(const Expression& expression) {
  Buffer out;
  EXPECT_TRUE(write(out, expression));
  return out;
}

Buffer of(const llr::CompilationUnit& unit) {
  Buffer out;
  EXPECT_TRUE(write(out, unit));
  return out;
}

// Unlike the two writers above, the resource writer returns its buffer inside a result. The value
// is taken unchecked, so this helper is for resources that are expected to encode.
Buffer of_resource(const std::optional<PreRenderedResource>& resource) { return resource_to_bytes(resource).value(); }

// The leaf used throughout these tests. It is written as tag 05 and its index, two bytes for an
// index below 128, so a child is easy to find in the expected bytes.
X param(std::size_t index) { return X::FunctionParameterReference{index}; }

// The operands are parameters 0 and 1 in that order, which shows in the bytes as 05 00 before 05
// 01. A swap of the two sides would therefore be seen.
X binary_of_params(char32_t op) { return X::BinaryExpression{param(0), param(1), op}; }

X image(ImageReference::Value source) { return X::ImageReference{ImageReference{std::move(source)}, std::nullopt}; }

X image_from(SourcePath path) { return image(ImageReference::Source{std::move(path)}); }

// Each call makes a new object, so nothing can recognise this structure by its address. The writer
// has to spell out its fields and its name.
std::shared_ptr<const Struct> user_struct() {
  auto s = std::make_shared<Struct>();
  s->fields = {{"f", Type::simple(TypeKind::Int32)}};
  s->name.value = StructName::User{"S", {}, {}, {"f"}};
  return s;
}

// One pixel of four bytes and an empty list of textures. Callers that need a texture add it to
// their own copy.
i_tarno_common::OwnedStaticTextures one_pixel() {
  i_tarno_common::OwnedStaticTextures textures;
  textures.size = {1, 1};
  textures.original_size = {1, 1};
  textures.data = {0xAA, 0xBB, 0xCC, 0xDD};
  return textures;
}

// The map holds one character of one UTF-8 byte and one of two: A is written as 01 41 and é as 02
// C3 A9. Fields not set here, the weight among them, keep their defaults, and the expected bytes
// below include those.
i_tarno_common::OwnedBitmapFont font(std::vector<i_tarno_common::BasicBitmapGlyphs<i_tarno_common::OwnedStorage>> glyphs) {
  i_tarno_common::OwnedBitmapFont f;
  f.family_name = {'F'};
  f.character_map = {U'A', U'é'};
  f.units_per_em = 1000;
  f.glyphs = std::move(glyphs);
  return f;
}

// Each named property gets the type LogicalLength, which is the 0D after each property name in the
// expected table. A null parent makes the class a root.
std::shared_ptr<NativeClass> native_class(std::string name, std::shared_ptr<const NativeClass> parent,
                                          std::vector<std::string> properties) {
  auto cls = std::make_shared<NativeClass>();
  cls->class_name = std::move(name);
  cls->parent = std::move(parent);
  for (auto& property : properties) {
    cls->properties[property].ty = Type::simple(TypeKind::LogicalLength);
  }
  return cls;
}

// Items of Text and Flickable under Rectangle and Item: the table holds their
// ancestors too, parents before children, names in order at one depth.
llr::CompilationUnit unit_with_items() {
  // The properties are given as y, x on purpose: the table must list x first whatever order they
  // were added in.
  auto item = native_class("Item", nullptr, {"y", "x"});
  auto rectangle = native_class("Rectangle", item, {});
  auto flickable = native_class("Flickable", rectangle, {"v"});
  auto text = native_class("Text", item, {});
  llr::CompilationUnit unit;
  auto& sub_component = unit.sub_components.emplace_back();
  sub_component.items.push_back({flickable, "f", 0});
  // Text is used by two items but has one entry in the table. With the ancestors that makes four
  // classes: Item, then Rectangle and Text at one depth, then Flickable.
  sub_component.items.push_back({text, "t", 1});
  sub_component.items.push_back({text, "u", 2});
  return unit;
}

// The classes are collected from the items of the unit and written without the rest of the body,
// so the table can be compared alone.
Buffer native_table_of(const llr::CompilationUnit& unit) {
  Buffer out;
  write_native_class_table(out, native_class_table(unit));
  return out;
}

TEST(Serialize, GoldenBytes) {
  using Image = ImageReference;
  // This exact object matters, not just its contents. The structure case that uses it gets the
  // short form, 00 and the number 0B, while an equal copy at another address is written with all
  // its fields.
  auto point = get(BuiltinStruct::LogicalPosition);
  llr::CompilationUnit with_global;
  with_global.globals.emplace_back().name = "G";
  llr::CompilationUnit with_translations;
  // Translations that are present but empty differ from absent ones: they are written as 01 and
  // four zero counts, where an absent value is a single 00.
  with_translations.translations.emplace();
  auto shifted = one_pixel();
  // The rectangle is written as signed numbers, width and height too: -1, 0, 2, 3 give 01 00 04
  // 06. Then come 01 for the format, 255 as FF 01, and 04.
  shifted.textures.push_back({{-1, 0, 2, 3}, i_tarno_common::TexturePixelFormat::rgba, 0xFF, 4});
  i_tarno_common::BasicBitmapGlyphs<i_tarno_common::OwnedStorage> size12;
  size12.pixel_size = 12;
  // The numbers sit at the edges of the signed form. -64 is the lowest that fits one byte, 7F, and
  // -128 needs two, FF 01. 640 doubles to 1280, which is 10 times 128, hence 80 0A. The pixel size
  // 12 above becomes 18.
  size12.glyph_data.push_back({-64, -128, 2, 1, 640, {7, 8}});
  // `rule` is what the reader of the tests must read the bytes as, to the
  // last byte; empty for a primitive.
  struct Case {
    const char* what;
    // A function and not a finished buffer, so that each case is written inside the loop, under
    // the trace that names it. A failing write is then reported with its case.
    std::function<Buffer()> bytes;
    const char* hex;
    const char* rule = "Expression";
  };
  // The hex is the contract with the device: a change in the order of fields, in the number of a
  // tag or in the width of a value shows up here as a changed string, even when writer and reader
  // still agree with each other.
  const Case cases[] = {
      {"an empty body", [] { return message_body({}).value(); }, "00 00 00 00 00 00 00", "Body"},
      {"\"abc\"",
       [] {
         Buffer out;
         write_string(out, "abc");
         return out;
       },
       "03 61 62 63", ""},
      {"300",
       [] {
         // Seven bits go into each byte, the lowest first, and the top bit says that more follow.
         // 300 is 2 times 128 plus 44, so 44 with the top bit set is AC, then 02.
         Buffer out;
         write_varint(out, 300);
         return out;
       },
       "AC 02", ""},
      {"-1, 1, -2 and the 16-bit extremes",
       [] {
         Buffer out;
         // Signed numbers are folded before they are written: n becomes 2n, and a negative n
         // becomes -2n - 1. So -1, 1, -2 give 1, 2, 3, and the extremes -32768 and 32767 give
         // 65535 and 65534, three bytes each.
         for (std::int32_t n : {-1, 1, -2, -32768, 32767}) write_signed(out, n);
         return out;
       },
       "01 02 03 FF FF 03 FE FF 03", ""},
      {"NumberLiteral 1.0", [] { return of(X::NumberLiteral{1.0}); }, "01 00 00 00 00 00 00 F0 3F"},
      {"BoolLiteral true", [] { return of(X::BoolLiteral{true}); }, "02 01"},
      {"local property 3",
       [] { return of(X::PropertyReference{MemberReference::local(LocalMemberIndex{llr::PropertyIdx(3)})}); },
       "04 01 00 00 00 03"},
      {"callback 1 of global 2",
       [] {
         // After the tag 04, the byte 00 selects a global and 02 is its index. The next 02 says
         // callback and 01 is the callback's index. A relative reference has 01 in place of that
         // 00.
         return of(
             X::PropertyReference{MemberReference::global(llr::GlobalIdx(2), LocalMemberIndex{llr::CallbackIdx(1)})});
       },
       "04 00 02 02 01"},
      {"a native callback through a nested instance",
       [] {
         // The bytes after the tag are 01 for relative, 01 for the level, 01 for a path of one
         // step, 02 for that step, 05 for a native member, item 4, the name with its length, and a
         // last 01 for the callback kind.
         return of(X::PropertyReference{MemberReference::relative(
             1, {{llr::SubComponentInstanceIdx(2)},
                 LocalMemberIndex{
                     LocalMemberIndex::Native{llr::ItemInstanceIdx(4), "clicked", llr::NativeMemberKind::Callback}}})});
       },
       "04 01 01 01 02 05 04 07 63 6C 69 63 6B 65 64 01"},
      {"\"+\"", [] { return of(binary_of_params(U'+')); }, "14 05 00 05 01 01 2B"},
      {"\"≤\"", [] { return of(binary_of_params(U'≤')); }, "14 05 00 05 01 03 E2 89 A4"},
      {"a field of a nested access, base first",
       [] {
         // Both tags 08 come first, then the innermost base 05 00, then "a" and "b". The name
         // follows its base, so a reader has to finish the base before it knows which field is
         // taken.
         return of(X::StructFieldAccess{X::StructFieldAccess{param(0), "a"}, "b"});
       },
       "08 08 05 00 01 61 01 62"},
      {"EmptyComponentFactory", [] { return of(X::EmptyComponentFactory{}); }, "29"},
      {"EmptyDataTransfer", [] { return of(X::EmptyDataTransfer{}); }, "2A"},
      {"keys",
       [] {
         // The four modifiers are alternately false and true, and the two flags after them differ,
         // so that a swap of neighbouring booleans changes the bytes.
         return of(X::KeysLiteral{{"a", {false, true, false, true}, true, false}});
       },
       "03 01 61 00 01 00 01 01 00"},
      {"ImplicitLayoutInfo carries its orientation",
       [] {
         // The orientation is a byte straight after the number of the function, before the count
         // of arguments. A function without one, as in the next case, has its count there instead.
         // The absent last field writes nothing.
         return of(X::BuiltinFunctionCall{
             {BuiltinFunctionKind::ImplicitLayoutInfo, Orientation::Vertical}, {param(0)}, std::nullopt});
       },
       "0C 5C 01 01 05 00"},
      {"the last builtin",
       [] {
         // The number of the last function moves when one is added or removed before it, so this
         // case guards the numbering of the whole list. It is 74 in hex, and the 00 behind it is
         // the empty argument list.
         return of(X::BuiltinFunctionCall{BuiltinFunctionKind::PathAngleAt, {}, {}});
       },
       "0C 74 00"},
      {"a builtin structure",
       [&] {
         // The 00 after the tag 19 says builtin and 0B is its number. The field types are left
         // out, and the values follow with their names.
         return of(X::Struct{point, {{"x", param(0)}, {"y", param(1)}}});
       },
       "19 00 0B 02 01 78 05 00 01 79 05 01"},
      {"an equal copy of a builtin structure is written in full",
       [&] {
         // The first 01 says that the structure is spelled out: two fields with their types, then
         // its name, which still carries the builtin number 0B. The final 00 is the empty list of
         // values.
         return of(X::Struct{std::make_shared<const Struct>(*point), {}});
       },
       "19 01 02 01 78 0D 01 79 0D 00 02 0B 00"},
      {"a user structure",
       [] {
         // The field name f occurs three times: with its type, in the list of names that belongs
         // to the user's structure, and with its value 05 00.
         return of(X::Struct{user_struct(), {{"f", param(0)}}});
       },
       "19 01 01 01 66 08 00 01 01 53 00 01 01 66 01 01 66 05 00"},
      {"an absolute file image", [] { return of(image_from(SourcePath::file("/img/a b.png"))); },
       "16 01 15 66 69 6C 65 3A 2F 2F 2F 69 6D 67 2F 61 25 32 30 62 2E 70 6E 67 00"},
      {"a library image", [] { return of(image_from(SourcePath::builtin("w/a.svg"))); },
       "16 01 10 62 75 69 6C 74 69 6E 3A 2F 77 2F 61 2E 73 76 67 00"},
      {"a relative file image", [] { return of(image_from(SourcePath::file("img/a.png"))); },
       "16 01 09 69 6D 67 2F 61 2E 70 6E 67 00"},
      {"no image, with nine-slice edges and no count",
       [] {
         // The edges are an optional value of four numbers without a count, because a reader knows
         // there are four. 300 takes two bytes, which shows that each is of variable width.
         return of(X::ImageReference{Image{Image::None{}}, std::array<std::uint16_t, 4>{1, 2, 300, 4}});
       },
       "16 00 01 01 02 AC 02 04"},
      {"an embedded image and texture",
       [] {
         // The two kinds share the image tag 16 and differ in the byte after it, 03 or 04.
         // Embedded data also carries its extension, a texture just its index, here 200 as C8 01.
         // The 00 at the end of each means no nine-slice edges.
         return of(X::CodeBlock{{image(Image::EmbeddedData{{3}, "png"}), image(Image::EmbeddedTexture{{200}})}});
       },
       "0B 02 16 03 03 03 70 6E 67 00 16 04 C8 01 00"},
      {"min, its type and operator before the operands",
       [] {
         // 07 is the type and 01 the operator Max. They precede the operands, unlike the operator
         // of a binary expression, which follows both.
         return of(X::MinMax{Type::simple(TypeKind::Float32), MinMaxOp::Max, param(0), param(1)});
       },
       "28 07 01 05 00 05 01"},
      {"an array's output after its values",
       [] {
         // 12 is the element type and 01 the count, then 02 00 is the literal false. The last 02
         // is the kind of output, which has the same value as the tag of a boolean but is no tag.
         return of(X::Array{Type::simple(TypeKind::Bool), {X::BoolLiteral{false}}, llr::ArrayOutput::Vector});
       },
       "18 12 01 02 00 02"},
      {"a unit with a global ends with 00 00 (no popup menu, no translations)", [&] { return of(with_global); },
       "00 00 00 01 01 47 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "Unit"},
      {"empty translations", [&] { return of(with_translations); }, "00 00 00 00 00 01 00 00 00 00", "Unit"},
      {"an absent resource", [] { return of_resource(std::nullopt); }, "00", "Resource"},
      {"a 1x1 texture set", [] { return of_resource(PreRenderedResource{one_pixel()}); },
       "01 00 01 01 01 01 04 AA BB CC DD 00", "Resource"},
      {"a texture at (-1, 0)", [&] { return of_resource(PreRenderedResource{shifted}); },
       "01 00 01 01 01 01 04 AA BB CC DD 01 01 00 04 06 01 FF 01 04", "Resource"},
      {"a font of A and é without glyph sets, weight 400", [] { return of_resource(PreRenderedResource{font({})}); },
       "01 01 01 46 02 01 41 02 C3 A9 00 00 7A 44 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 90 03 00 00",
       "Resource"},
      {"a glyph set of size 12",
       [&] {
         auto italic = font({size12});
         italic.italic = true;
         Buffer all = of_resource(PreRenderedResource{italic});
         // The first 30 bytes are the same as in the font case above: 2 for presence and kind, 2
         // for the family name, 6 for the character map and 20 for five four-byte numbers. What
         // remains starts at the count of glyph sets and ends with weight 400, italic and a last
         // byte.
         return Buffer(all.begin() + 30, all.end());
       },
       "01 18 01 7F FF 01 04 02 80 0A 02 07 08 90 03 01 00", "list<Glyphs>, u16, byte, byte"},
      {"the native class table, by name and then by ancestors", [] { return native_table_of(unit_with_items()); },
       "04 04 49 74 65 6D 00 02 01 78 0D 01 79 0D 09 52 65 63 74 61 6E 67 6C 65 01 04 49 74 65 6D 00 "
       "04 54 65 78 74 01 04 49 74 65 6D 00 09 46 6C 69 63 6B 61 62 6C 65 01 09 52 65 63 74 61 6E 67 6C 65 01 01 76 0D",
       "list<NativeClass>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Buffer bytes = c.bytes();
    // Compared as text, so that a failure prints both byte strings in a readable form.
    EXPECT_EQ(hex(bytes), c.hex);
    if (*c.rule != 0) {
      // A second check, independent of the hex: expected bytes that were copied from a wrong
      // output would still have to fit the rule and end where it ends.
      auto read = testing::read_as(c.rule, bytes);
      EXPECT_TRUE(read) << read.error();
    }
  }
}

// 100 000 levels nested on the left and on the right: below its first
// levels the writer's stack is its own, so the sanitizer build's small thread
// stack is enough, and the bytes are the same on both sides of that depth.
TEST(Serialize, DeepChainsAreWrittenOnBoundedStack) {
  // Deep enough that one call per level would overflow a small stack. Both shapes are needed,
  // since the depth lies in the first child in one and in the last child in the other.
  constexpr std::size_t kDepth = 100000;
  for (bool left : {true, false}) {
    SCOPED_TRACE(left ? "left" : "right");
    X chain = param(0);
    for (std::size_t i = 0; i < kDepth; ++i) {
      // The chain is moved into each new level. Copying it would make the work grow with the
      // square of the depth.
      chain = left ? X::BinaryExpression{std::move(chain), param(1), U'-'}
                   : X::BinaryExpression{param(1), std::move(chain), U'-'};
    }
    // Left: every tag, the innermost leaf, then per level its right leaf and
    // operator. Right: per level its tag and left leaf, the innermost leaf,
    // then every operator.
    Buffer expected;
    // The expected bytes are built with plain loops and not with the writer. For a depth of 2 on
    // the left they are 14 14, 05 00, then 05 01 01 2D twice. On the right they are 14 05 01
    // twice, 05 00, then 01 2D twice.
    for (std::size_t i = 0; i < kDepth; ++i) {
      if (left) {
        expected.push_back(0x14);
      } else {
        expected.insert(expected.end(), {0x14, 0x05, 0x01});
      }
    }
    expected.insert(expected.end(), {0x05, 0x00});
    for (std::size_t i = 0; i < kDepth; ++i) {
      if (left) expected.insert(expected.end(), {0x05, 0x01});
      // An operator is written as a string: its length 01, then 2D for the minus sign.
      expected.insert(expected.end(), {0x01, 0x2D});
    }
    Buffer written = of(chain);
    // A bare comparison, because a failed EXPECT_EQ would try to print two buffers of half a
    // million bytes.
    EXPECT_TRUE(written == expected);
    auto read = testing::read_as("Expression", written);
    ASSERT_TRUE(read) << read.error();
    // Each level adds an operator node and one leaf, and the innermost leaf is one more: 200 001
    // nodes for 100 000 levels.
    EXPECT_EQ(read->count("Expression"), 2 * kDepth + 1);
  }
}

// Below the recursion limit a tree is written in slabs of levels, with the
// bytes behind each deep subtree held back until it is written. A node with
// two deep children, placed at depths around the limit, has its bytes in
// the order a shallow write of each part gives.
TEST(Serialize, TwoDeepBranchesKeepTheirOrderAtEveryDepth) {
  auto chain = [](std::size_t depth, bool left) {
    X e = param(0);
    for (std::size_t i = 0; i < depth; ++i) {
      e = left ? X::BinaryExpression{std::move(e), param(1), U'-'} : X::BinaryExpression{param(1), std::move(e), U'-'};
    }
    return e;
  };
  // The depths lie just below, at and just above 64, with a small and a large one for contrast.
  // Combined with the levels above, they move the place where the writer changes its method
  // through the tree.
  for (std::size_t branch_depth : {1, 63, 64, 65, 200}) {
    for (std::size_t above : {0, 1, 63, 64, 130}) {
      SCOPED_TRACE(::testing::Message() << branch_depth << " levels in each branch, " << above << " above");
      X lhs = chain(branch_depth, true);
      X rhs = chain(branch_depth, false);
      // Parentheses are needed here: the buffer starts as `above` bytes of 0x15, the tag of a
      // unary operation, whose operator comes after its operand.
      Buffer expected(above, 0x15);
      expected.push_back(0x14);
      for (const X* part : {&lhs, &rhs}) {
        // Each branch is written alone while lhs and rhs still hold their trees. They are moved
        // into the combined tree further down, so this step has to come first.
        Buffer bytes = of(*part);
        expected.insert(expected.end(), bytes.begin(), bytes.end());
      }
      // The loop includes `above` itself: one operator for the binary node and one for each unary
      // node around it. All are a minus, so their bytes are equal.
      for (std::size_t i = 0; i <= above; ++i) expected.insert(expected.end(), {0x01, 0x2D});

      X tree = X::BinaryExpression{std::move(lhs), std::move(rhs), U'-'};
      for (std::size_t i = 0; i < above; ++i) tree = X::UnaryOp{std::move(tree), U'-'};
      Buffer written = of(tree);
      EXPECT_TRUE(written == expected);
      auto read = testing::read_as("Expression", written);
      ASSERT_TRUE(read) << read.error();
      // A branch of depth d has 2d + 1 nodes. For branches of depth 1 with nothing above, the sum
      // is 0 + 1 + 2 times 3, which is 7.
      EXPECT_EQ(read->count("Expression"), above + 1 + 2 * (2 * branch_depth + 1));
    }
  }
}

TEST(Serialize, ADeepItemTreeIsWrittenOnBoundedStack) {
  constexpr std::size_t kDepth = 100000;
  llr::TreeNode node;
  // Each round wraps the tree built so far as the single child of a new node, so it grows from the
  // leaf outwards without recursion and ends with one node more than the number of rounds.
  for (std::size_t i = 0; i < kDepth; ++i) {
    llr::TreeNode parent;
    parent.children.push_back(std::move(node));
    node = std::move(parent);
  }
  Buffer out;
  ASSERT_TRUE(write(out, node));
  auto read = testing::read_as("TreeNode", out);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->count("TreeNode"), kDepth + 1);
}

// A resource that yields nothing to send is still written, as the single byte 00, so the resources
// after it keep their positions. Here that holds for the path alone and for the decoded bytes.
TEST(Serialize, EachEmbeddedResourceTakesItsPlace) {
  using C = EmbeddedResourceContent;
  const EmbeddedResources resources[] = {
      {std::nullopt, {C::PathOnly{}}},
      {std::nullopt, {C::PreRenderedTextures{one_pixel()}}},
      {std::nullopt, {C::DecodedBytes{{1, 2}, "png"}}},
      {std::nullopt, {C::PreRenderedFont{font({})}}},
  };
  std::vector<std::string> buffers;
  for (const auto& resource : resources) {
    Buffer bytes = resource_to_bytes(prepared_resource(resource)).value();
    EXPECT_TRUE(testing::read_as("Resource", bytes));
    // The first two bytes are enough to tell presence and kind. The minimum keeps the range inside
    // the buffer when an absent resource has just one byte.
    buffers.push_back(hex(Buffer(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 2))));
  }
  // 01 00 is a texture set and 01 01 a font. The entries are in the order of the resources above,
  // so a wrong kind or a missing entry shows its place.
  EXPECT_EQ(buffers, (std::vector<std::string>{"00", "01 00", "00", "01 01"}));
}

TEST(Serialize, ACellHeldForRewritingIsAWriterError) {
  llr::SubComponent sub_component;
  sub_component.init_code.emplace_back(X::BoolLiteral{true});
  // The borrow lasts as long as this variable. Without a name it would end with the statement, and
  // the write below would find the cell free.
  auto held = sub_component.init_code.front().borrow_mut();
  Buffer out;
  auto written = write(out, sub_component);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().description, "an expression is being rewritten while the unit is written");

  // The same condition through the outer entry point and at a deeper place: the expression sits in
  // the z order of an item tree, so the error has to travel up through the tree and the unit to
  // message_body.
  llr::CompilationUnit unit;
  auto& tree = unit.public_components.emplace_back().item_tree.tree;
  // One child for the one z entry that follows, as the z order runs parallel to the children.
  tree.children.resize(1);
  tree.z_order.emplace().push_back({llr::ZSource::Expression{X(X::NumberLiteral{1})}});
  auto z = std::get<llr::ZSource::Expression>(tree.z_order->front().value).expression.borrow_mut();
  EXPECT_FALSE(message_body(unit));
}

// Both kinds of row child and the optional expression are present, so no optional part of this
// record is skipped when it is written.
llr::LayoutRepeatedElement repeated_with_everything() {
  return {
      llr::RepeatedElementIdx(1),
      std::vector<llr::RowChildTemplateInfo>{{llr::RowChildTemplateInfo::Static{llr::GridLayoutChildIdx(0)}},
                                             {llr::RowChildTemplateInfo::Repeated{llr::RepeatedElementIdx(2), true}}},
      Box<X>(param(0))};
}

// One expression of every variant, optional parts present, so that each
// child and field is written once.
std::vector<X> one_of_each_variant() {
  using Type = Type;
  using K = TypeKind;
  auto enumeration = builtin_types().enumeration(BuiltinEnum::ScrollBehavior);
  // A function and not a value, so that each gradient gets boxes of its own.
  auto pair = [] { return std::pair<Box<X>, Box<X>>(Box<X>(param(0)), Box<X>(param(1))); };
  // The order below is the order of the alternatives in X::Value, and a test checks each position
  // against its index. A new alternative needs an entry here at the same position, not at the end
  // of the list.
  std::vector<X> all;
  all.emplace_back(X::StringLiteral{"é"});
  all.emplace_back(X::NumberLiteral{-0.5});
  all.emplace_back(X::BoolLiteral{false});
  all.emplace_back(X::KeysLiteral{{"x", {true, false, true, false}, false, true}});
  all.emplace_back(X::PropertyReference{testing::property(1)});
  all.emplace_back(param(7));
  all.emplace_back(X::StoreLocalVariable{"v", param(0)});
  all.emplace_back(X::ReadLocalVariable{"v", Type::array(Type::simple(K::String))});
  all.emplace_back(X::StructFieldAccess{param(0), "f"});
  all.emplace_back(X::ArrayIndex{param(0), param(1)});
  all.emplace_back(X::Cast{param(0), Type::simple(K::Brush)});
  all.emplace_back(X::CodeBlock{{param(0), param(1)}});
  all.emplace_back(X::BuiltinFunctionCall{BuiltinFunctionKind::Mod, {param(0), param(1)}, std::nullopt});
  all.emplace_back(X::CallBackCall{MemberReference::local(LocalMemberIndex{llr::CallbackIdx(0)}), {param(0)}});
  all.emplace_back(X::FunctionCall{MemberReference::local(LocalMemberIndex{llr::FunctionIdx(0)}), {param(0)}});
  all.emplace_back(X::ExtraBuiltinFunctionCall{Type::simple(K::Float32), "solve_box_layout", {param(0), param(1)}});
  all.emplace_back(X::PropertyAssignment{testing::property(0), param(0)});
  all.emplace_back(X::ModelDataAssignment{2, param(0)});
  all.emplace_back(X::ArrayIndexAssignment{param(0), param(1), param(2)});
  all.emplace_back(X::SliceIndexAssignment{"s", 3, param(0)});
  // An operator outside ASCII, so the character takes several bytes in the form, as "≤" does in
  // the table of bytes above.
  all.emplace_back(binary_of_params(U'≥'));
  all.emplace_back(X::UnaryOp{param(0), U'!'});
  // The edges are present though all are zero, which is not the same as absent: they are written
  // as 01 and four zeros.
  all.emplace_back(
      X::ImageReference{ImageReference{ImageReference::DataUri{"data:,"}}, std::array<std::uint16_t, 4>{}});
  all.emplace_back(X::Condition{param(0), param(1), param(2)});
  all.emplace_back(X::Array{Type::simple(K::Float32), {param(0)}, llr::ArrayOutput::Slice});
  all.emplace_back(X::Struct{user_struct(), {{"f", param(0)}}});
  all.emplace_back(X::EasingCurve{{EasingCurve::CubicBezier{{0.1f, 0.2f, 0.3f, 0.4f}}}});
  all.emplace_back(X::MouseCursor{{llr::MouseCursorInner::CustomMouseCursor{param(0), param(1), param(2)}}});
  all.emplace_back(X::LinearGradient{param(0), {{param(1), param(2)}}});
  all.emplace_back(X::RadialGradient{pair(), {llr::RadialGradientShape::Ellipse{pair()}}, {{param(1), param(2)}}});
  all.emplace_back(X::ConicGradient{param(0), pair(), {{param(1), param(2)}}});
  all.emplace_back(X::EnumerationValue{{1, enumeration}});
  all.emplace_back(X::LayoutCacheAccess{testing::property(0), 4, Box<X>(param(0)), 2});
  all.emplace_back(X::GridRepeaterCacheAccess{testing::property(0), 4, param(0), param(1), 3, Box<X>(param(2)), 2});
  // The list mixes a plain expression with a repeated element, so both alternatives of its entries
  // are written. The same is done for the flexbox and the grid below.
  all.emplace_back(X::WithLayoutItemInfo{"cells", "ri", "rs", {param(0), repeated_with_everything()}, Orientation::Vertical,
                                         Box<X>(param(1)), param(2)});
  all.emplace_back(X::WithFlexboxLayoutItemInfo{"h", "v", "p", "ri",
                                                {X::FlexboxItemInfoTriple{param(0), param(1), param(2)}, repeated_with_everything()},
                                                Box<X>(param(1)), param(2)});
  // One cell of each kind, used by two expressions below, which both take a copy.
  std::vector<llr::FlexboxMeasureCell> flexbox_cells{
      {llr::FlexboxMeasureCell::Static{param(0)}}, {repeated_with_everything()}, {llr::FlexboxMeasureCell::Fixed{}}};
  all.emplace_back(X::SolveFlexboxLayoutWithMeasure{param(0), param(1), flexbox_cells});
  all.emplace_back(X::BoxLayoutInfoOrthoWithMeasure{
      param(0), param(1), {{llr::BoxMeasureCell::Static{param(2)}}, {repeated_with_everything()}}});
  all.emplace_back(X::FlexboxLayoutInfoCrossAxisWithMeasure{{param(0)}, flexbox_cells});
  all.emplace_back(
      X::WithGridInputData{"cells",
                           "ri",
                           "rs",
                           {param(0), llr::GridLayoutRepeatedElement{true, llr::RepeatedElementIdx(1),
                                                                     repeated_with_everything().row_child_templates}},
                           param(1)});
  all.emplace_back(X::MinMax{Type::simple(K::LogicalLength), MinMaxOp::Min, param(0), param(1)});
  all.emplace_back(X::EmptyComponentFactory{});
  all.emplace_back(X::EmptyDataTransfer{});
  all.emplace_back(X::TranslationReference{param(0), 5, Box<X>(param(1))});
  all.emplace_back(X::Closure{"a", param(0)});
  all.emplace_back(X::DashArray{{1.5f, 2}});
  all.emplace_back(X::DebugHook{param(0), "id"});
  return all;
}

// The root is counted too, so a leaf gives 1. This matches the reader, which counts one for each
// use of its rule "Expression".
std::size_t node_count(const X& expression) {
  std::size_t count = 0;
  expression.visit_recursive([&](const X&) { ++count; });
  return count;
}

TEST(Serialize, EveryVariantReadsToItsLastByteWithEveryChild) {
  auto all = one_of_each_variant();
  // A variant added to the language of expressions without an example here stops the test at once,
  // instead of going unchecked.
  ASSERT_EQ(all.size(), std::variant_size_v<X::Value>);
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(debug_string(all[i]));
    ASSERT_EQ(all[i].value.index(), i);
    Buffer bytes = of(all[i]);
    auto read = testing::read_as("Expression", bytes);
    ASSERT_TRUE(read) << read.error() << "\n" << hex(bytes);
    // The expected number comes from a walk of the tree in memory, not from the bytes. A child
    // that the writer and the rules both left out would read to the last byte without an error,
    // but the counts would differ.
    EXPECT_EQ(read->count("Expression"), node_count(all[i]));
  }
}

// A root with two children, three nodes in all; the node counts of the tests rely on that. One
// child stands for a sub component and the other for an item, and the z order has one entry of
// each kind shown for the two children.
llr::ItemTree small_tree(std::size_t root) {
  llr::ItemTree tree{llr::SubComponentIdx(root), {}};
  tree.tree.children.resize(2);
  tree.tree.children[0].sub_component_path = {llr::SubComponentInstanceIdx(0)};
  tree.tree.children[1].item_index = std::uint32_t{0};
  tree.tree.is_accessible = true;
  tree.tree.z_order = {{llr::ZSource::Expression{X(param(0))}}, {llr::ZSource::RepeatedRoot{}}};
  return tree;
}

// With std::nullopt the animation is absent. The unit below uses both forms, so both values of
// that optional are written.
llr::BindingExpression binding(std::optional<llr::Animation> animation) {
  return {X(param(0)), std::move(animation), llr::BindingKind::State, 3};
}

// Every record and every list of the unit holds one entry at least, so that
// each field of the tables is written once.
llr::CompilationUnit unit_with_every_record() {
  using Type = Type;
  using K = TypeKind;
  auto unit = unit_with_items();
  // This reference stays in use for the whole block, so no further sub component may be added to
  // the unit before its last use.
  auto& s = unit.sub_components.front();
  s.name = "S";
  s.properties.push_back({"p", Type::simple(K::Int32), 2});
  s.callbacks.push_back({"c", Type::simple(K::Void), {Type::simple(K::String)}, Type::simple(K::Void), 1, true});
  s.functions.push_back({"f", Type::simple(K::Int32), {Type::simple(K::Int32)}, X(param(0)), 1});
  llr::RepeatedElement repeated;
  repeated.model = X(param(0));
  repeated.index_prop = llr::PropertyIdx(1);
  repeated.data_prop = llr::PropertyIdx(0);
  repeated.z_property = testing::property(0);
  repeated.sub_tree = small_tree(0);
  repeated.index_in_tree = 3;
  // The references count upwards so that two swapped fields give different bytes. The component
  // declares a single property; the form carries plain numbers, and the indices need not name a
  // declared member.
  repeated.listview =
      llr::ListViewInfo{testing::property(0), testing::property(1), testing::property(2), testing::property(3),
                        testing::property(4), testing::property(5), testing::property(6)};
  repeated.container_index = llr::ItemInstanceIdx(0);
  s.repeated.push_back(std::move(repeated));
  s.component_containers.push_back({1, llr::ItemInstanceIdx(0), 2});
  s.popup_windows.push_back({small_tree(0), X(param(0)), true});
  s.menu_item_trees.push_back(small_tree(0));
  s.timers.push_back({X(param(0)), X(param(1)), X(param(2))});
  s.sub_components.push_back({llr::SubComponentIdx(0), "n", 1, 2, 3});
  // One binding for each kind of animation, static and transition. These two are the animations
  // counted by the test of this unit, and half of its four bindings.
  s.property_init.emplace_back(testing::property(0), binding(llr::Animation{llr::Animation::Static{param(1)}}));
  s.property_init.emplace_back(testing::property(1), binding(llr::Animation{llr::Animation::Transition{param(1)}}));
  s.change_callbacks.emplace_back(testing::property(0), X(param(0)));
  s.animations.emplace(testing::property(0).local(), param(0));
  s.two_way_bindings.push_back({testing::property(0).local(), testing::property(1), llr::PropertyIdx(1), {"a", "b"}});
  s.const_properties.push_back(testing::property(0).local());
  s.setup_code.emplace_back(X(param(0)));
  s.init_code.emplace_back(X(param(0)));
  s.geometries.emplace_back(X(param(0)));
  // An empty entry beside a filled one: it still takes a place in the list, because geometries are
  // found by position.
  s.geometries.emplace_back(std::nullopt);
  s.child_of_layout = true;
  s.grid_layout_input_for_repeated = X(param(0));
  s.flexbox_layout_item_info = X(param(0));
  s.cross_axis_self_alignment.emplace(Orientation::Vertical, X(param(0)));
  s.layout_order.emplace(Orientation::Horizontal, X(param(0)));
  s.flexbox_layout_item_info_v = X(param(0));
  s.layout_info_at_cross_width = X(param(0));
  s.layout_info_v_at_width = X(param(0));
  s.is_repeated_row = true;
  s.row_child_layout_infos.emplace_back(X(param(0)), X(param(1)));
  s.row_child_templates = repeated_with_everything().row_child_templates;
  s.accessible_prop.emplace(std::pair<std::uint32_t, std::string>{0, "Label"}, X(param(0)));

  auto& g = unit.globals.emplace_back();
  g.name = "G";
  g.properties.push_back({"p", Type::simple(K::Int32), 1});
  g.properties.push_back({"native", Type::simple(K::Bool), 0});
  g.callbacks.push_back({"c", Type::simple(K::Void), {}, Type::simple(K::Void), 0, false});
  g.functions.push_back({"f", Type::simple(K::Void), {}, X(param(0)), 1});
  g.init_values.emplace(LocalMemberIndex{llr::PropertyIdx(0)}, binding(std::nullopt));
  // A key that names a native member beside one that names a property by index, so both forms of
  // key are written. The bindings of these two entries carry no animation.
  g.init_values.emplace(
      LocalMemberIndex{LocalMemberIndex::Native{llr::ItemInstanceIdx(0), "native", llr::NativeMemberKind::Property}},
      binding(std::nullopt));
  g.change_callbacks.emplace(llr::PropertyIdx(0), X(param(0)));
  g.const_properties = {true};
  g.public_properties["p"] = {"p", Type::simple(K::Int32),
                              MemberReference::global(llr::GlobalIdx(0), LocalMemberIndex{llr::PropertyIdx(0)}),
                              PropertyVisibility::Protected};
  g.private_properties.emplace_back("q", Type::simple(K::Int32));
  g.exported = true;
  g.aliases = {"H"};
  g.is_builtin = true;
  g.from_library = true;

  auto& p = unit.public_components.emplace_back();
  // Copied from the global, so the same records are also written as part of a public component.
  p.public_properties = g.public_properties;
  p.private_properties = g.private_properties;
  p.item_tree = small_tree(0);
  p.name = "P";
  p.is_system_tray_icon = true;
  unit.used_sub_components = {llr::SubComponentIdx(0)};
  // The popup menu is a single optional record of the unit, not part of a component. Its tree is
  // the fifth of the small trees.
  unit.popup_menu = llr::PopupMenu{small_tree(0), testing::property(0), testing::property(1), testing::property(2),
                                   testing::property(3)};
  // The optional entries are left empty in some places and filled in others, and the character €
  // needs three bytes in UTF-8.
  unit.translations = llr::Translations{{{"one", std::nullopt}},
                                        {{std::vector<std::string>{"a", "b"}, std::nullopt}},
                                        {X(param(0)), std::nullopt},
                                        {{"ctx", U'€'}}};
  return unit;
}

TEST(Serialize, AUnitWithEveryRecordReadsToItsLastByte) {
  auto unit = unit_with_every_record();
  auto body = message_body(unit);
  ASSERT_TRUE(body);
  auto read = testing::read_as("Body", *body);
  ASSERT_TRUE(read) << read.error();
  // The classes come from the three items: Flickable, Text and their ancestors Rectangle and Item.
  EXPECT_EQ(read->count("NativeClass"), 4u);
  EXPECT_EQ(read->count("SubComponent"), 1u);
  EXPECT_EQ(read->count("Global"), 1u);
  // Five small trees of three nodes: a repeater's, a popup's, a menu's, the
  // public component's and the popup menu's.
  EXPECT_EQ(read->count("TreeNode"), 15u);
  // Two bindings from the property values of the sub component and two from the initial values of
  // the global.
  EXPECT_EQ(read->count("Binding"), 4u);
  EXPECT_EQ(read->count("Animation"), 2u);

  // Each record on its own writes the bytes it has inside the unit.
  Buffer sub_component;
  ASSERT_TRUE(write(sub_component, unit.sub_components.front()));
  // The record must occur in the body as one unbroken run. A writer that let the surrounding unit
  // change the bytes of a record would fail here.
  EXPECT_TRUE(std::search(body->begin(), body->end(), sub_component.begin(), sub_component.end()) != body->end());
  EXPECT_TRUE(testing::read_as("SubComponent", sub_component));
  Buffer global;
  ASSERT_TRUE(write(global, unit.globals.front()));
  EXPECT_TRUE(testing::read_as("Global", global));
}

// The other tests trust the reader to refuse bytes that do not fit. This one checks that trust,
// since a lenient reader would make them pass without meaning.
TEST(Serialize, TheReaderStopsAtAnyByteOutOfPlace) {
  Buffer body = message_body(unit_with_every_record()).value();
  struct Case {
    const char* what;
    Buffer bytes;
    const char* rule;
  };
  Buffer extra = body;
  extra.push_back(0);
  Buffer bad_bool = of(X::BoolLiteral{true});
  // The form of the literal is the tag 02 and one byte of value, so the last byte is the value. It
  // becomes 2, which is neither false nor true.
  bad_bool.back() = 2;
  Buffer bad_tag = of(X::EmptyDataTransfer{});
  // This expression is its tag and nothing else, so the last byte is the tag. There are 47
  // variants, numbered from 0, which makes 47 the first number without a meaning.
  bad_tag.back() = 47;
  const Case cases[] = {
      {"one byte short", Buffer(body.begin(), body.end() - 1), "Body"},
      {"one byte more", extra, "Body"},
      {"a boolean of 2", bad_bool, "Expression"},
      {"variant 47", bad_tag, "Expression"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(testing::read_as(c.rule, c.bytes));
  }
}

// A unit's body, as sent to a device, reads to its last byte, with one tree
// node per node of the unit's trees.
void expect_body_reads_back(const llr::CompilationUnit& unit) {
  auto body = message_body(unit);
  // A failed ASSERT leaves this helper but not the test that called it, so a loop over many units
  // goes on to the next one.
  ASSERT_TRUE(body);
  auto read = testing::read_as("Body", *body);
  ASSERT_TRUE(read) << read.error();
  std::size_t nodes = 0;
  // children_count leaves out the node it is called on, hence the 1 for the root.
  auto count_tree = [&](const llr::ItemTree& tree) { nodes += 1 + tree.tree.children_count(); };
  // Trees are held in five places: public components, repeaters, popup windows, menus, and the
  // popup menu of the unit. A new record that holds a tree has to be added here, or the counts
  // stop matching.
  for (const auto& component : unit.public_components) count_tree(component.item_tree);
  for (const auto& sub_component : unit.sub_components) {
    for (const auto& repeated : sub_component.repeated) count_tree(repeated.sub_tree);
    for (const auto& popup : sub_component.popup_windows) count_tree(popup.item_tree);
    for (const auto& menu : sub_component.menu_item_trees) count_tree(menu);
  }
  if (unit.popup_menu) count_tree(unit.popup_menu->item_tree);
  EXPECT_EQ(read->count("TreeNode"), nodes);
  EXPECT_EQ(read->count("SubComponent"), unit.sub_components.size());
}

TEST(Serialize, RecordedCasesReadToTheirLastByte) {
  namespace fs = std::filesystem;
  int count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(TARNO_LLR_CASES_DIR)) {
    // The directory may hold other files and nested folders; the extension picks the sources.
    if (entry.path().extension() != ".tarno") continue;
    ++count;
    SCOPED_TRACE(entry.path().string());
    auto compiled = i_tarno_compiler::testing::lower_source(tarno_testing::read_file(entry.path()));
    ASSERT_FALSE(compiled.diag.has_errors()) << i_tarno_compiler::testing::describe_diagnostics(compiled);
    expect_body_reads_back(lower_to_item_tree(*compiled.document(), {}));
  }
  // Without this check, an empty directory would let the test pass with nothing tested.
  EXPECT_GT(count, 0);
}

// Every standard widget once, as the preview and as a device build lower it.
TEST(Serialize, TheGalleryReadsToItsLastByte) {
  for (bool fully_inlined : {false, true}) {
    SCOPED_TRACE(fully_inlined ? "fully inlined" : "preview");
    CompilerConfiguration config = tarno_bench::preview_configuration();
    // The same configuration goes to the compiler and to the lowering below, so both agree on
    // whether elements were inlined.
    config.inline_all_elements = fully_inlined;
    auto compiled = i_tarno_compiler::testing::lower_source(tarno_bench::kGallery, std::nullopt, config);
    ASSERT_FALSE(compiled.diag.has_errors()) << i_tarno_compiler::testing::describe_diagnostics(compiled);
    expect_body_reads_back(lower_to_item_tree(*compiled.document(), config));
  }
}

// The pipeline's long shapes, lowered, written and read back without
// recursion on either side: a chain of 30 000 additions and a ladder of
// 10 000 conditions.
TEST(Serialize, TheLoweredLongChainsReadToTheirLastByte) {
  std::string sum = "export component App inherits Window { in property <float> f; out property <float> sum: f";
  // The first f stands in the text above, so the loop gives 30 001 operands joined by 30 000
  // operators.
  for (int i = 0; i < 30000; ++i) sum += " + f";
  sum += "; }";
  struct Case {
    const char* what;
    i_tarno_compiler::testing::CompiledSource compiled;
    std::size_t expressions;
  };
  // The sum has 30 001 leaves and 30 000 operators, 60 001 nodes. For the ladder the number is 4
  // times 10 000 plus 1.
  Case cases[] = {
      {"30 000 additions", i_tarno_compiler::testing::lower_source(std::move(sum)), 60001},
      {"10 000 conditions",
testing::lowered_ladder(10000), 40001},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.compiled.diag.has_errors()) << i_tarno_compiler::testing::describe_diagnostics(c.compiled);
    auto body = message_body(lower_to_item_tree(*c.compiled.document(), {}));
    ASSERT_TRUE(body);
    auto read = testing::read_as("Body", *body);
    ASSERT_TRUE(read) << read.error();
    // A lower bound, because the lowered unit also holds expressions that do not belong to the
    // long chain, such as those of the window.
    EXPECT_GE(read->count("Expression"), c.expressions);
  }
}

// The body of the gallery, which uses every standard widget once, in the
// preview's configuration, then those of every recorded case.
Buffer bodies() {
  namespace fs = std::filesystem;
  Buffer all;
  // Failures are recorded with EXPECT and a body that failed is left out. The caller then still
  // gets a buffer, which the comparison between processes can use.
  auto append = [&all](const i_tarno_compiler::testing::CompiledSource& compiled, const CompilerConfiguration& config) {
    EXPECT_FALSE(compiled.diag.has_errors()) << i_tarno_compiler::testing::describe_diagnostics(compiled);
    auto body = message_body(lower_to_item_tree(*compiled.document(), config));
    EXPECT_TRUE(body);
    if (body) all.insert(all.end(), body->begin(), body->end());
  };
  const CompilerConfiguration preview = tarno_bench::preview_configuration();
  append(i_tarno_compiler::testing::lower_source(tarno_bench::kGallery, std::nullopt, preview), preview);
  std::vector<fs::path> cases;
  for (const auto& entry : fs::recursive_directory_iterator(TARNO_LLR_CASES_DIR)) {
    if (entry.path().extension() == ".tarno") cases.push_back(entry.path());
  }
  // The order in which a directory is listed is not specified. Without the sort two processes
  // could join the same bodies in a different order, and the comparison would fail for a reason
  // that has nothing to do with the writer.
  std::sort(cases.begin(), cases.end());
  for (const auto& path : cases) append(i_tarno_compiler::testing::lower_source(tarno_testing::read_file(path)), {});
  return all;
}

// Run by the test below in processes of their own, where every address
// differs: the bytes must not depend on one.
TEST(SerializeInAnotherProcess, WriteTheBodies) {
  const char* target = std::getenv("TARNO_SERIALIZE_BODIES_TO");
  // In a normal run of the whole program the variable is not set, and the test ends here before
  // the null pointer is used as a path.
  if (target == nullptr) GTEST_SKIP() << "only run by the determinism test";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the process ends and the parent reads the file.
  std::ofstream(target, std::ios::binary) << hex(bodies());
}

TEST(Serialize, TheBytesAreTheSameInEveryProcess) {
  namespace fs = std::filesystem;
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // The process number and the names of the test keep runs that share the temporary directory
  // apart.
  fs::path directory = fs::temp_directory_path() /
                       ("tarno-" + std::to_string(::getpid()) + "-" + test->test_suite_name() + "-" + test->name());
  fs::create_directories(directory);
  // Computed in this process as the reference. The two runs below are compared with it, and so
  // with each other.
  const std::string expected = hex(bodies());
  for (int run = 0; run < 2; ++run) {
    fs::path output = directory / ("bodies-" + std::to_string(run));
    // The program starts itself again: /proc/self/exe is a link to the running binary on Linux.
    // The variable is set for the child alone, the paths are quoted for the shell, and the filter
    // selects the one test that writes the file.
    std::string command = "TARNO_SERIALIZE_BODIES_TO='" + output.string() + "' '" + fs::read_symlink("/proc/self/exe").string() +
                          "' --gtest_filter=SerializeInAnotherProcess.WriteTheBodies > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // The exit status is also 0 when a test was skipped, so the contents of the file are what
    // proves that the child did its work.
    EXPECT_TRUE(tarno_testing::read_file(output) == expected) << "run " << run;
  }
  fs::remove_all(directory);
}

}  // namespace
}  // namespace i_tarno_compiler::llr

// Reading the form back ------------------------------------------------------------

namespace i_tarno_compiler::llr {
namespace {

// The unit read back from its body writes the very same body.
void expect_round_trip(const llr::CompilationUnit& unit) {
  // Written, read and written again. The comparison is on bytes, so the unit type needs no
  // equality of its own, and the failure of each of the three steps is reported separately.
  auto body = message_body(unit);
  ASSERT_TRUE(body);
  auto read = read_message_body(*body);
  ASSERT_TRUE(read) << read.error().description << " at " << read.error().offset;
  auto again = message_body(*read);
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again == *body) << "the body read back writes other bytes";
}

// The hand-built unit with this program's classes in place of its own.
llr::CompilationUnit every_record_with_program_classes() {
  // The reader looks classes up among those of the program and refuses a class it does not find
  // there as described. The invented classes of the hand-built unit are therefore replaced before
  // it is read back.
  auto unit = unit_with_every_record();
  const auto& elements = builtin_elements().elements;
  for (auto& sub_component : unit.sub_components)
    for (auto& item : sub_component.items) item.ty = elements.at("Rectangle")->native_class;
  return unit;
}

TEST(ReadBack, EveryVariantReadsToTheSameExpression) {
  for (const X& expression : one_of_each_variant()) {
    SCOPED_TRACE(expression.value.index());
    const Buffer bytes = of(expression);
    auto read = read_expression(bytes);
    ASSERT_TRUE(read) << read.error().description << " at " << read.error().offset;
    // Equality of the trees shows that no value was lost in reading. The comparison of bytes after
    // it also covers anything that equality might treat as the same.
    EXPECT_TRUE(*read == expression);
    EXPECT_TRUE(of(*read) == bytes);
  }
}

TEST(ReadBack, AUnitWithEveryRecordWritesItsBodyAgain) { expect_round_trip(every_record_with_program_classes()); }

TEST(ReadBack, TheRecordedCasesAndTheGalleryWriteTheirBodiesAgain) {
  namespace fs = std::filesystem;
  int count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(TARNO_LLR_CASES_DIR)) {
    if (entry.path().extension() != ".tarno") continue;
    ++count;
    SCOPED_TRACE(entry.path().string());
    auto compiled = i_tarno_compiler::testing::lower_source(tarno_testing::read_file(entry.path()));
    ASSERT_FALSE(compiled.diag.has_errors()) << i_tarno_compiler::testing::describe_diagnostics(compiled);
    expect_round_trip(lower_to_item_tree(*compiled.document(), {}));
  }
  // As above, a guard against a directory without any case.
  EXPECT_GT(count, 0);
  for (bool fully_inlined : {false, true}) {
    SCOPED_TRACE(fully_inlined ? "the gallery fully inlined" : "the gallery");
    CompilerConfiguration config = tarno_bench::preview_configuration();
    config.inline_all_elements = fully_inlined;
    auto compiled = i_tarno_compiler::testing::lower_source(tarno_bench::kGallery, std::nullopt, config);
    ASSERT_FALSE(compiled.diag.has_errors()) << i_tarno_compiler::testing::describe_diagnostics(compiled);
    expect_round_trip(lower_to_item_tree(*compiled.document(), config));
  }
}

TEST(ReadBack, TheEmptyBodyIsTheEmptyUnit) {
  // Seven bytes of 0, the same form that the first case of the byte table expects for an empty
  // body. The parentheses make it a count and a value.
  const Buffer seven(7, 0);
  auto read = read_message_body(seven);
  ASSERT_TRUE(read) << read.error().description;
  EXPECT_TRUE(read->public_components.empty() && read->sub_components.empty() && read->globals.empty());
  // Absent, not present and empty: the bytes of these two optional values are 00.
  EXPECT_FALSE(read->popup_menu || read->translations);
}

// Every prefix of a body, and every byte of it changed, is read without a
// fault of the reader; the prefixes and the bytes behind it are errors.
TEST(ReadBack, DamagedBodiesAreErrors) {
  const Buffer body = message_body(every_record_with_program_classes()).value();
  // The loop stops before the full size, as the whole body is valid. It begins at length 0: even
  // an empty unit takes seven bytes, so no bytes at all are an error too.
  for (std::size_t length = 0; length < body.size(); ++length) {
    auto read = read_message_body(std::span(body.data(), length));
    EXPECT_FALSE(read) << "a prefix of " << length << " bytes";
  }
  Buffer longer = body;
  longer.push_back(0);
  EXPECT_FALSE(read_message_body(longer));
  for (std::size_t at = 0; at < body.size(); ++at) {
    // 00 ends a number or empties a list, 7F is the largest number in one byte, and FF announces a
    // further byte. The result is not checked, because some changes give another valid body, such
    // as a different letter in a name.
    for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0x7F}, std::uint8_t{0xFF}}) {
      Buffer changed = body;
      changed[at] = value;
      (void)read_message_body(changed);
    }
  }
}

TEST(ReadBack, DeepNestingIsAnErrorNotAFault) {
  X deep = X::NumberLiteral{1};
  // The depth follows the reader's constant, so the test stays past the limit if that changes. The
  // writer has no such limit, which is why the bytes can be made at all.
  for (int level = 0; level < kReadDepthLimit + 10; ++level) deep = X::UnaryOp{std::move(deep), U'-'};
  auto read = read_expression(of(deep));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().description, "the form nests deeper than the reader goes");
  // A run of open tags with nothing behind them.
  const Buffer opened(100000, 21);
  // 21 is the tag of a unary operation, so each byte opens a level and the operand never comes.
  // The reader has to give up with an error without using up its stack.
  EXPECT_FALSE(read_expression(opened));
}

TEST(ReadBack, ANativeClassOtherThanTheProgramsIsRefused) {
  auto read = read_message_body(message_body(unit_with_every_record()).value());
  ASSERT_FALSE(read);
  // Just a part of the text is compared, so the rest of the message may change freely.
  EXPECT_NE(read.error().description.find("native class"), std::string::npos) << read.error().description;
}

TEST(ReadBack, AStoredUnitReadsOnlyWhole) {
  auto unit = every_record_with_program_classes();
  ASSERT_FALSE(unit.globals.empty());
  // Set to a recognisable value, since an empty name would compare equal even if the stored form
  // dropped it.
  unit.globals.front().declared_name = "DeclaredName";
  const Buffer stored = stored_unit(unit, 42);
  auto read = read_stored_unit(stored, 42);
  ASSERT_TRUE(read) << read.error().description;
  // The number 42 given when storing must be given again when reading. The contents are compared
  // through their bodies, and the declared names separately below.
  EXPECT_TRUE(message_body(*read).value() == message_body(unit).value());
  ASSERT_EQ(read->globals.size(), unit.globals.size());
  for (std::size_t i = 0; i < unit.globals.size(); ++i)
    EXPECT_EQ(read->globals[i].declared_name, unit.globals[i].declared_name);

  // The same intact bytes with another number are refused with a message of their own, so a caller
  // can tell outdated data from damaged data.
  EXPECT_EQ(read_stored_unit(stored, 43).error().description, "a stored unit of other sources");
  EXPECT_FALSE(read_stored_unit(std::span(stored.data(), stored.size() - 1), 42));
  EXPECT_FALSE(read_stored_unit({}, 42));
  for (std::size_t at = 0; at < stored.size(); ++at) {
    Buffer changed = stored;
    // Flipping one bit always gives a different byte. Unlike with a bare body, no change may pass
    // here, not even one that leaves a well-formed unit, so the stored form has to detect changes
    // beyond its structure.
    changed[at] ^= 0x20;
    EXPECT_FALSE(read_stored_unit(changed, 42)) << "a change at " << at;
  }
}

}  // namespace
}  // namespace i_tarno_compiler::llr
