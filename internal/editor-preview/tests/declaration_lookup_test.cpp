/*
 * Checks which declaration a lookup reaches from a token, with `^` marking the token in the source
 * and `[[...]]` the node expected. `check` loads a case's files into a fresh workspace, searches
 * from the token in the first file and compares the kind, file and text range of what comes back.
 * The cases start with tokens that are declarations themselves, go on through elements, imports,
 * aliases and re-exports, and end with searches that must stop empty-handed. The last two tests
 * use `DeclarationNodeQuery` directly, for symbol identity and for the names a query carries.
 */
#include <gtest/gtest.h>

#include "editor-preview/editing/rename_component.h"
#include "workspace.h"

namespace i_tarno_editor_preview::editing {
namespace {

using testing::Workspace;

// Cases are written as positional initialisers, so the order of the fields matters; the last two
// can be left out.
struct Case {
  std::vector<std::pair<std::string, std::string>> files;  // the first holds the `^`
  const char* kind;  // "none", "DeclaredIdentifier", "InternalName" or "ExportName"
  // The file whose only `[[...]]` range is the node found.
  const char* found_in = "main.tarno";
  // Handed to the workspace for sources that do not compile, such as an import from an unknown
  // library.
  bool errors_ok = false;
};

// The fallback after the switch matches none of the kinds a case can expect, so an unknown
// enumerator fails the comparison instead of passing quietly.
const char* kind_name(DeclarationNodeKind kind) {
  switch (kind) {
    case DeclarationNodeKind::DeclaredIdentifier: return "DeclaredIdentifier";
    case DeclarationNodeKind::InternalName: return "InternalName";
    case DeclarationNodeKind::ExportName: return "ExportName";
  }
  return "?";
}

void check(const Case& c) {
  // Cases have no names, so a failure is identified by the source text of its first file.
  SCOPED_TRACE(c.files.front().second);
  Workspace ws(c.files, {}, c.errors_ok);
  const std::string& start = c.files.front().first;
  std::optional<DeclarationNode> found = find_declaration_node(ws.loader(), ws.token_at_point(start));
  // Wrapping the expected kind in a string makes the comparison one of contents; two `const char*`
  // would be compared by address.
  EXPECT_EQ(found ? kind_name(found->kind) : "none", std::string(c.kind));
  if (!found) return;
  EXPECT_EQ(found->node.source_file()->path(), Workspace::path(c.found_in));
  // The range covers the name alone, not the whole declaration: for `component [[A]] { }` it is a
  // single character.
  auto expected = ws.marks(c.found_in).range();
  EXPECT_EQ(found->node.text_range().start, expected.begin);
  EXPECT_EQ(found->node.text_range().end, expected.end);
}

TEST(DeclarationLookupTest, ATokenOnADeclarationIsItsOwnAnswer) {
  check({{{"main.tarno", "component [[^A]] { }"}}, "DeclaredIdentifier"});
  check({{{"main.tarno", "component A { in property <int> [[^p]]; }"}}, "DeclaredIdentifier"});
  check({{{"main.tarno", "struct [[^S]] { f: int }"}}, "DeclaredIdentifier"});
  // Neither a value nor a brace names anything, so the search must not fall back to the
  // declaration around it.
  check({{{"main.tarno", "component A { in property <int> p: ^3; }"}}, "none"});
  check({{{"main.tarno", "component A ^{ }"}}, "none"});
}

TEST(DeclarationLookupTest, UsesFindTheirDeclarationsThroughReferencesAndBases) {
  check({{{"main.tarno", "component A { in property <int> [[p]]; Rectangle { x: self.y + root.^p * 1px; } }"}},
         "DeclaredIdentifier"});
  // The `p` in B's element is a binding, not a declaration; the answer is the property declared
  // inside component B.
  check({{{"main.tarno", "component B { in property <int> [[p]]; }\ncomponent A { B { ^p: 3; } }"}},
         "DeclaredIdentifier"});
  // Two bases up, in another file: where the compiler found the declaration.
  check({{{"main.tarno", "import { Mid } from \"mid.tarno\";\nexport component A { Mid { ^p: 3; } }"},
          {"mid.tarno", "import { Root } from \"root.tarno\";\nexport component Mid inherits Root { }"},
          {"root.tarno", "export component Root { in property <int> [[p]]; }"}},
         "DeclaredIdentifier", "root.tarno"});
  // The same two-step inheritance, but reached through the element name `m` in a state's property
  // change.
  check({{{"main.tarno",
           "import { Mid } from \"mid.tarno\";\n"
           "export component A { m := Mid { } states [ s when true: { m.^p: 3; } ] }"},
          {"mid.tarno", "import { Root } from \"root.tarno\";\nexport component Mid inherits Root { }"},
          {"root.tarno", "export component Root { in property <int> [[p]]; }"}},
         "DeclaredIdentifier", "root.tarno"});
  // The later declaration of the name is another symbol and is skipped.
  check({{{"main.tarno", "component [[B]] { }\ncomponent A { ^B { } }\ncomponent C { property <int> B; }"}},
         "DeclaredIdentifier"});
}

TEST(DeclarationLookupTest, AliasesImportsAndReExportsAreFollowed) {
  // The mark on X is read only by cases that pass "b.tarno" as `found_in`; the others take their
  // range from main.tarno and ignore it.
  const std::pair<std::string, std::string> b{"b.tarno", "export component [[X]] { }"};
  check({{{"main.tarno", "import { X as [[^Y]] } from \"b.tarno\";\nexport component A { Y {} }"}, b},
         "InternalName"});
  // The two sides of `as` differ: the alias is its own answer, while the name before it leads into
  // the imported file.
  check({{{"main.tarno", "import { ^X as Y } from \"b.tarno\";\nexport component A { Y {} }"}, b},
         "DeclaredIdentifier", "b.tarno"});
  check({{{"main.tarno", "import { X } from \"b.tarno\";\nexport component A { ^X {} }"}, b},
         "DeclaredIdentifier", "b.tarno"});
  // The name after `as` in an export list counts as a declaration too, so a use elsewhere stops
  // there and does not go on to Inner.
  check({{{"main.tarno", "component Inner { }\nexport { Inner as [[^Outer]] }"}}, "ExportName"});
  check({{{"main.tarno", "import { Outer } from \"c.tarno\";\nexport component A { ^Outer {} }"},
          {"c.tarno", "component Inner { }\nexport { Inner as [[Outer]] }"}},
         "ExportName", "c.tarno"});
  // The first export list in r.tarno resolves but offers only Y, so the search has to move on to
  // `export *` to reach X.
  check({{{"main.tarno", "import { X } from \"r.tarno\";\nexport component A { ^X {} }"},
          {"r.tarno", "export { Y } from \"y.tarno\";\nexport * from \"b.tarno\";"},
          {"y.tarno", "export component Y { }"},
          b},
         "DeclaredIdentifier", "b.tarno"});
}

TEST(DeclarationLookupTest, UnfollowedImportsGiveNothing) {
  // Button does resolve for the compiler, but the lookup does not follow imports of the widget
  // library.
  check({{{"main.tarno", "import { Button } from \"std-widgets.tarno\";\nexport component A { ^Button {} }"}}, "none"});
  // A first re-export list that cannot be resolved ends the search.
  check({{{"main.tarno", "import { X } from \"r.tarno\";\nexport component A { ^X {} }"},
          {"r.tarno", "export * from \"@nowhere/y.tarno\";\nexport * from \"b.tarno\";"},
          {"b.tarno", "export component X { }"}},
         "none", "main.tarno", true});
}

TEST(DeclarationLookupTest, ImportCyclesEnd) {
  // Both files pass on a name that neither declares: the builtin still
  // answers for it, so the search has something to look for.
  check({{{"main.tarno", "import { Rectangle } from \"b.tarno\";\nexport component A { ^Rectangle {} }"},
          {"b.tarno", "import { Rectangle } from \"main.tarno\";\nexport { Rectangle }"}},
         "none", "main.tarno", true});
  // The same cycle through `export *`, where each file passes on whatever the other has; the
  // search must notice that it has come round.
  check({{{"main.tarno", "export * from \"b.tarno\";\nexport component A { ^Rectangle {} }"},
          {"b.tarno", "export * from \"main.tarno\";"}},
         "none", "main.tarno", true});
}

// Two uses of one enumeration value, and two bindings of one inherited property, are not reported
// as the same symbol, although a query can be created for each first token.
TEST(DeclarationLookupTest, EnumerationMembersAndInheritedMembersAreNeverTheSameSymbol) {
  auto ws = testing::single_file("enum E { a }\ncomponent B { in property <int> p; }\n"
                                 "component A { out property <E> e: E.$e1^a; out property <E> f: E.$e2^a;\n"
                                 "  B { $p1^p: 1; } B { $p2^p: 2; } }");
  for (const char* name : {"e", "p"}) {
    SCOPED_TRACE(name);
    // Builds the mark's name from the letter and a number, so "e" gives the points `e1` and `e2`.
    auto first = ws.token_at("main.tarno", ws.marks("main.tarno").point(std::string(name) + "1"));
    auto second = ws.token_at("main.tarno", ws.marks("main.tarno").point(std::string(name) + "2"));
    std::optional<DeclarationNodeQuery> query = DeclarationNodeQuery::create(ws.loader(), first);
    ASSERT_TRUE(query);
    EXPECT_FALSE(query->info.is_same_symbol(ws.loader(), second));
  }
}

// A query on a property holds two names: `info` describes the property and `parent_info` the
// component around it. `lookup_info` picks the component's when there is one.
TEST(DeclarationLookupTest, APropertyQueryCarriesItsComponentsName) {
  auto ws = testing::single_file("component $c^Comp { in property <int> $p^p; }");
  auto token = ws.token_at("main.tarno", ws.marks("main.tarno").point("p"));
  std::optional<DeclarationNodeQuery> query = DeclarationNodeQuery::create(ws.loader(), token);
  ASSERT_TRUE(query && query->parent_info);
  EXPECT_EQ(query->parent_info->name, "Comp");
  EXPECT_EQ(query->lookup_info().name, "Comp");
  // Only the parent part is replaced by the token given; the query still stands for the property,
  // so its own name remains "p".
  DeclarationNodeQuery renamed = query->update_parent_token_info(ws.token_at("main.tarno", ws.marks("main.tarno").point("c")));
  EXPECT_EQ(renamed.info.name, "p");
}

}  // namespace
}  // namespace i_tarno_editor_preview::editing
