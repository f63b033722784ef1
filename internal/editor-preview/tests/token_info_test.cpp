/*
 * Checks what token_info reports for the token at a marked point of a source, and which
 * declaration that leads to. Sources carry a ^ before the token or inside it, and some also a
 * $decl[[ ]] range around the expected declaration. Most tests are tables run through check, which
 * builds a workspace, asks for the token info, compares the text made by describe, and then looks
 * up the declaration if a range is marked.
 */
#include "editor-preview/token_info.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "workspace.h"

namespace i_tarno_editor_preview {

using i_tarno_compiler::SyntaxNode;
namespace {

using testing::Workspace;

// Turns the info into one comparable string. There is no catch-all overload, so a new alternative
// in the variant fails to compile until it is given one here. Alternatives printed by name alone
// tell nothing about which declaration was found; for those, the decl range in the source does the
// checking.
std::string describe(const TokenInfo& info) {
  struct Describe {
    std::string operator()(const TokenInfo::TypeName& t) { return "TypeName(" + t.type.to_string() + ")"; }
    std::string operator()(const TokenInfo::ElementTypeName& t) { return "ElementTypeName(" + t.type.to_string() + ")"; }
    // An element prints the type name of its first debug entry, or nothing between the parentheses
    // if it has none.
    std::string operator()(const TokenInfo::ElementHandle& t) {
      return "ElementHandle(" + (t.element->debug.empty() ? "" : t.element->debug.front().type_name) + ")";
    }
    std::string operator()(const TokenInfo::PropertyRef& t) { return "PropertyRef(" + std::string(t.reference.name()) + ")"; }
    std::string operator()(const TokenInfo::EnumerationMember& t) {
      return "EnumerationMember(" + std::string(t.value.to_string()) + ")";
    }
    std::string operator()(const TokenInfo::ImportPath& t) { return "ImportPath(" + t.path.display() + ")"; }
    std::string operator()(const TokenInfo::ImagePath& t) { return "ImagePath(" + t.path.display() + ")"; }
    std::string operator()(const TokenInfo::PropertyDecl&) { return "PropertyDecl"; }
    std::string operator()(const TokenInfo::CallbackDecl&) { return "CallbackDecl"; }
    std::string operator()(const TokenInfo::FunctionDecl&) { return "FunctionDecl"; }
    std::string operator()(const TokenInfo::InheritedMember& t) {
      return "InheritedMember(" + t.type.to_string() + ", " + t.name + ")";
    }
    std::string operator()(const TokenInfo::StructMember& t) { return "StructMember(" + t.name + ")"; }
    std::string operator()(const TokenInfo::RepeaterModelData&) { return "RepeaterModelData"; }
  };
  return std::visit(Describe{}, info.value);
}

struct Case {
  const char* code;
  const char* info;  // "none" for no token info
  // Passed on to the workspace. It is set for sources that are expected not to compile, such as
  // those with unknown names or missing imports.
  bool errors_ok = false;
};

// Checks the token info at main.tarno's point and, when the source marks a
// `decl` range, that the declaration found is exactly that range.
void check(const Case& c, const std::vector<std::pair<std::string, std::string>>& others = {}) {
  SCOPED_TRACE(c.code);
  std::vector<std::pair<std::string, std::string>> files{{"main.tarno", c.code}};
  files.insert(files.end(), others.begin(), others.end());
  Workspace ws(files, {}, c.errors_ok);
  // The loader is passed here and again for the declaration below, so the workspace must stay
  // alive through the whole check.
  std::optional<TokenInfo> info = token_info(ws.loader(), ws.token_at_point("main.tarno"));
  EXPECT_EQ(info ? describe(*info) : "none", c.info);
  // Without a decl range the check ends here, so such a case says nothing about the declaration. A
  // case expecting "none" ends here too.
  if (!info || ws.marks("main.tarno").ranges("decl").empty()) return;
  std::optional<SyntaxNode> declaration = info->declaration(ws.loader());
  ASSERT_TRUE(declaration);
  // Both ends must match, so finding an enclosing node or just the name inside the declaration
  // fails.
  EXPECT_EQ(declaration->text_range().start, ws.marks("main.tarno").range("decl").begin);
  EXPECT_EQ(declaration->text_range().end, ws.marks("main.tarno").range("decl").end);
}

TEST(TokenInfoTest, ElementTypeNamesAndTheIgnoreMarker) {
  // The first two sources differ only in the marker comment inside the braces, which alone turns
  // the answer into "none". For a component, the declaration is the element behind the name, not
  // the whole component with its keyword.
  const Case cases[] = {
      {"component A { ^Rectangle { } }", "ElementTypeName(Rectangle)"},
      {"component A { ^Rectangle { /* @lsp:ignore-node */ } }", "none"},
      {"component B $decl[[{ }]]\ncomponent A { ^B { } }", "ElementTypeName(B)"},
      {"component ^B { }", "ElementTypeName(B)"},
  };
  for (const Case& c : cases) check(c);
}

TEST(TokenInfoTest, ComponentNameAtItsDeclarationNeedsTheDeclaredComponent) {
  // The name resolves to the later declaration, not to this one.
  check({"component ^B { }\ncomponent B { }\nexport component A { B {} }", "none", true});
  // The same source with the point on the second B, which is the one the name resolves to.
  check({"component B { }\ncomponent ^B { }\nexport component A { B {} }", "ElementTypeName(B)", true});
}

TEST(TokenInfoTest, NamesInBindings) {
  // Names that live only inside an expression or a repeater give "none": the let variable a, the
  // callback argument v and the index i. The model variable m is the exception and leads to its
  // name in the for. A property gives the same answer written as root.p or as p alone. The marked
  // ranges show how far a declaration reaches: an enum value is its name alone, a struct field
  // includes its type and the comma.
  const Case cases[] = {
      {"component A { Text { horizontal-alignment: TextHorizontalAlignment.^center; } }",
       "EnumerationMember(center)"},
      {"component A { Text { horizontal-alignment: ^TextHorizontalAlignment.center; } }",
       "TypeName(TextHorizontalAlignment)"},
      {"enum E { a, $decl[[b]] }\ncomponent A { out property <E> e: E.^b; }", "EnumerationMember(b)"},
      {"component A { Rectangle { x: { let a = 1px; ^a } } }", "none"},
      {"component A { callback c(int); c(v) => { debug(^v); } }", "none"},
      {"component A { for m[i] in 3 : Rectangle { x: ^i * 1px; } }", "none"},
      {"component A { for $decl[[m]] in [1px] : Rectangle { x: ^m; } }", "RepeaterModelData"},
      {"component A { Rectangle { x: ^self.y; } }", "ElementHandle(Rectangle)"},
      {"component A { Rectangle { visible: ^true; } }", "none"},
      {"component A { Rectangle { x: 1px ^+ 2px; } }", "none"},
      {"component A { Rectangle { x: ^1px; } }", "none"},
      {"component A { $decl[[in property <length> p;]] Rectangle { x: root.^p; } }", "PropertyRef(p)"},
      {"component A { $decl[[in property <length> p;]] Rectangle { x: ^p; } }", "PropertyRef(p)"},
      {"struct S { $decl[[f: int,]] g: int }\ncomponent A { in property <S> s; out property <int> v: s.^f; }",
       "StructMember(f)"},
  };
  for (const Case& c : cases) check(c);
}

TEST(TokenInfoTest, DeclarationsAndBindingsNearby) {
  // A binding to p is a PropertyDecl inside the component that declares p, but an InheritedMember
  // when it is set on an element of type B. Both lead to the same kind of declaration. The width
  // of a Rectangle has no declaration in the source, so no range is marked there.
  const Case cases[] = {
      {"component A { $decl[[in property <int> p;]] ^p: 3; }", "PropertyDecl"},
      {"component A { $decl[[in property <int> ^p;]] }", "PropertyDecl"},
      {"component A { $decl[[callback c;]] ^c => {} }", "CallbackDecl"},
      {"component A { $decl[[function ^f() {}]] }", "FunctionDecl"},
      {"component B { $decl[[in property <int> p;]] }\ncomponent A { B { ^p: 3; } }", "InheritedMember(B, p)"},
      {"component A { Rectangle { ^width: 3px; } }", "InheritedMember(Rectangle, width)"},
      {"$decl[[struct S { f: int }]]\ncomponent A { in property <^S> s; }", "TypeName(S)"},
      {"struct ^S { f: int }", "TypeName(S)"},
  };
  for (const Case& c : cases) check(c);
}

// The names after `animate` and on the left of a state's change resolve as
// the compiler reads them: the naming element's property, or the element of
// an id and its property.
TEST(TokenInfoTest, NamesAfterAnimateAndInStates) {
  // The range is marked in B, so the cases built on this text show that p is followed through an
  // element of type B, or through inheritance, back to where it was declared.
  const char* base = "component B inherits Rectangle { $decl[[in-out property <int> p;]] }\n";
  // `decl` marks the declaration expected: of "p", of the element "b", or none.
  const auto in_states = [](const char* change, std::string_view decl = "") {
    const std::string p = decl == "p" ? "$decl[[in-out property <int> p;]]" : "in-out property <int> p;";
    const std::string b = decl == "b" ? "b := $decl[[Rectangle { }]]" : "b := Rectangle { }";
    return "component A inherits Rectangle { " + p + " " + b + " states [ s when true: { " + change + " } ] }";
  };
  // These are strings and not Case values because some are put together at run time. The array
  // must outlive the loop below, since the Case made there holds only pointers into them.
  const std::string cases[][2] = {
      {"component A { $decl[[in-out property <int> p;]] animate ^p { duration: 1ms; } }", "PropertyRef(p)"},
      {"component A { Rectangle { animate ^x, y { } } }", "PropertyRef(x)"},
      {"component A { Rectangle { animate x, ^y { } } }", "PropertyRef(y)"},
      {in_states("^p: 2;", "p"), "PropertyRef(p)"},
      {in_states("^b.x: 2px;", "b"), "ElementHandle(Rectangle)"},
      {in_states("b.^x: 2px;"), "PropertyRef(x)"},
      {in_states("in { animate ^p { } }", "p"), "PropertyRef(p)"},
      {in_states("out { animate ^b.x, p { } }", "b"), "ElementHandle(Rectangle)"},
      {in_states("in-out { animate b.^x, p { } }"), "PropertyRef(x)"},
      {in_states("in { animate b.x, ^p { } }", "p"), "PropertyRef(p)"},
      // A binding of the animation is not the animated property; its value
      // reads names as the element holding the states does.
      {in_states("in { animate p { ^duration: 1ms; } }"), "none"},
      {in_states("in { animate p { duration: ^p * 1ms; } }", "p"), "PropertyRef(p)"},
      {in_states("in { animate p { duration: ^b.x / 1px * 1ms; } }", "b"), "ElementHandle(Rectangle)"},
      {std::string(base) + "component A { c := B { } states [ s when true: { c.^p: 1; } ] }", "PropertyRef(p)"},
      {std::string(base) + "component A inherits B { animate ^p { } }", "PropertyRef(p)"},
      {std::string(base) + "component A inherits B { states [ s when true: { ^p: 1; } ] }", "PropertyRef(p)"},
  };
  // Errors are not allowed here, so each of these sources must also compile.
  for (const auto& [code, info] : cases) check({code.c_str(), info.c_str()});
  // What the compiler refuses names nothing.
  const std::string refused[] = {
      "component A { b := Rectangle { } animate ^b.x { } }",
      "component A { b := Rectangle { } animate b.^x { } }",
      "component A { Rectangle { animate ^nothing { } } }",
      in_states("^c.x: 2px;"),
      in_states("b.^nothing: 2px;"),
      in_states("b.x.^y: 2px;"),
  };
  for (const std::string& code : refused) check({code.c_str(), "none", true});
}

TEST(TokenInfoTest, FilesOfImportsAndImages) {
  // The path is reported even when no such file exists. It is taken relative to the folder of
  // main.tarno, so "missing/x.tarno" becomes /w/missing/x.tarno. A library name that isn't
  // configured stays in the path as a folder, giving /w/@nolib/x.tarno.
  const Case cases[] = {
      {"import { X } from ^\"missing/x.tarno\";", "ImportPath(/w/missing/x.tarno)", true},
      {"import { X } from ^\"@nolib/x.tarno\";", "ImportPath(/w/@nolib/x.tarno)", true},
      {"component A { Image { source: @image-url(^\"img/a.png\"); } }", "ImagePath(/w/img/a.png)", true},
      {"import { ^Button } from \"std-widgets.tarno\";\ncomponent A { Button {} }", "ElementTypeName(Button)"},
  };
  for (const Case& c : cases) check(c);
}

TEST(TokenInfoTest, ALibraryImportNamesTheLibrarysFile) {
  i_tarno_compiler::CompilerConfiguration config;
  // With this entry "@mylib" is replaced by /w/lib, so "@mylib/x.tarno" becomes /w/lib/x.tarno,
  // unlike the unknown library in the test before.
  config.library_paths["mylib"] = "/w/lib";
  Workspace ws({{"main.tarno", "import { X } from ^\"@mylib/x.tarno\";\nexport component A { X {} }"},
                {"lib/x.tarno", "export component X { }"}},
               config);
  std::optional<TokenInfo> info = token_info(ws.loader(), ws.token_at_point("main.tarno"));
  ASSERT_TRUE(info);
  EXPECT_EQ(describe(*info), "ImportPath(/w/lib/x.tarno)");
}

}  // namespace
}  // namespace i_tarno_editor_preview
