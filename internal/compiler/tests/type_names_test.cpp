// Declared types across files: the names that clash get numbers in the order
// of where they are declared, an export alias renames its type everywhere,
// and the collection lists each type after the types its fields use.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "compiler/tests/compile_driver.h"

namespace i_tarno_compiler::testing {
namespace {

namespace fs = std::filesystem;

// A folder of its own per process and test: ctest runs the tests of this
// file side by side.
struct Folder {
  fs::path dir = fs::temp_directory_path() /
                 ("tarno-type-names-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
  Folder() {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Folder() { fs::remove_all(dir); }
  void write(const std::string& name, const std::string& text) const { std::ofstream(dir / name) << text; }
};

std::string type_name(const Type& type) {
  if (type.is(TypeKind::Enumeration)) return type.enumeration_record().name;
  return std::get<StructName::User>(type.struct_record().name.value).name;
}

std::string declared_type_of(const CompiledSource& lowered, std::string_view property) {
  const ElementRc& root = lowered.component("Main")->root_element;
  return type_name(root->property_declarations.at(std::string(property)).property_type);
}

std::vector<std::string> collected(const CompiledSource& lowered) {
  std::vector<std::string> names;
  for (const Type& type : lowered.document()->used_types.structs_and_enums) names.push_back(type_name(type));
  return names;
}

TEST(TypeNames, ClashingDeclarationsAreNumberedInTheOrderOfTheirFiles) {
  Folder folder;
  folder.write("a.tarno", "export struct Point { x: int }\n");
  folder.write("b.tarno", "export struct Point { y: int }\n");
  folder.write("c.tarno", "export struct Point { z: int }\nexport struct Point2 { w: int }\n");
  const std::string main =
      "import { Point as PA } from \"a.tarno\";\nimport { Point as PB } from \"b.tarno\";\n"
      "import { Point as PC, Point2 } from \"c.tarno\";\n"
      "export component Main inherits Window { in property <PC> c; in property <PB> b; in property <PA> a;"
      " in property <Point2> two; }\n";
  CompiledSource lowered = lower_source(main, std::nullopt, {}, folder.dir / "main.tarno");
  ASSERT_EQ(describe_diagnostics(lowered), "");
  EXPECT_EQ(declared_type_of(lowered, "a"), "Point");
  EXPECT_EQ(declared_type_of(lowered, "b"), "Point3") << "Point2 is the name of another declaration";
  EXPECT_EQ(declared_type_of(lowered, "c"), "Point4");
  EXPECT_EQ(declared_type_of(lowered, "two"), "Point2");
  EXPECT_EQ(collected(lowered), (std::vector<std::string>{"Point", "Point2", "Point3", "Point4"}));
}

TEST(TypeNames, AnExportAliasNumbersTheTypeThatHadItsName) {
  Folder folder;
  folder.write("a.tarno", "export struct Color { r: int }\n");
  const std::string main =
      "import { Color } from \"a.tarno\";\nstruct Paint { p: int }\n"
      "export { Color as Paint }\n"
      "export component Main inherits Window { in property <Color> c; in property <Paint> paint; }\n";
  CompiledSource lowered = lower_source(main, std::nullopt, {}, folder.dir / "main.tarno");
  ASSERT_EQ(describe_diagnostics(lowered), "");
  EXPECT_EQ(declared_type_of(lowered, "c"), "Paint");
  EXPECT_EQ(declared_type_of(lowered, "paint"), "Paint2");
  EXPECT_EQ(lowered.document()->used_types.exported_type_aliases,
            (std::vector<std::pair<std::string, std::string>>{{"Color", "Paint"}}));
}

TEST(TypeNames, EachTypeComesAfterTheTypesItsFieldsUse) {
  CompiledSource lowered = lower_source(
      "struct C { c: int }\nstruct B { c: C }\nstruct A { b: [B] }\nenum D { one, two }\n"
      "struct OnlyCast { v: int }\n"
      "export component Main inherits Window {\n"
      "  in property <A> a; in property <D> d; in property <int> n; out property <int> r: f(n);\n"
      "  function f(x: int) -> int { let local: OnlyCast = { v: x }; return local.v; }\n"
      "}\n");
  ASSERT_EQ(describe_diagnostics(lowered), "");
  EXPECT_EQ(collected(lowered), (std::vector<std::string>{"C", "B", "A", "D", "OnlyCast"}));
}

// The globals are collected again in the same walk: a type that only a
// global holds is collected while the global is used, also one that only
// another global reads, and not once its last read turned constant.
TEST(TypeNames, TypesOfGlobalsAreCollectedWhileTheGlobalsAreUsed) {
  CompiledSource lowered = lower_source(
      "struct InGone { v: int }\nstruct InInner { w: int }\nenum InOuter { a, b }\nstruct InMain { m: int }\n"
      "global Gone { out property <int> k: 3; function f() -> int { let s: InGone = { v: 1 }; return s.v; } }\n"
      "global Inner { in-out property <InInner> kept; }\n"
      "global Outer { out property <int> o: Inner.kept.w + (self.e == InOuter.b ? 1 : 0);"
      " in-out property <InOuter> e; }\n"
      "export component Main inherits Window {\n"
      "  out property <int> v: Gone.k + Outer.o;\n"
      "  TouchArea { clicked => { Inner.kept.w += 1; let x: InMain = { m: 1 }; } }\n"
      "}\n");
  ASSERT_EQ(describe_diagnostics(lowered), "");
  EXPECT_EQ(collected(lowered), (std::vector<std::string>{"InInner", "InMain", "InOuter"}));
}

}  // namespace
}  // namespace i_tarno_compiler::testing
