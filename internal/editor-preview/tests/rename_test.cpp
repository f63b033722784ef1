/*
 * Checks renames of components, properties, types, aliases and interfaces by comparing whole
 * document texts before and after. A Workspace loads small files in which `^` marks where the
 * rename starts; the helpers find the declaration at that mark, ask it for an edit, apply the edit
 * and return the changed texts by file name. A document the edit does not touch is missing from
 * that map, so each comparison also proves which files stay alone. Refusals come back in the same
 * map under the key "error".
 */
#include <gtest/gtest.h>

#include <map>

#include "compiler/loader/experimental_features.h"
#include "editor-preview/editing/rename_component.h"
#include "editor-preview/editing/text_edit.h"
#include "workspace.h"

namespace i_tarno_editor_preview::editing {

using i_tarno_compiler::ColumnUnit;
namespace {

using testing::Workspace;
using Files = std::vector<std::pair<std::string, std::string>>;
using RenamedTexts = std::map<std::string, std::string>;

// The rename and the applying of its edit must share one source, so that the UTF-16 columns
// written by the first are read the same way by the second.
DocumentSource source_of(Workspace& ws) { return {ws.loader(), ColumnUnit::Utf16, {}}; }

// The texts of the documents the rename changes, by file name; {"error":
// message} for a refused rename, {} for the empty edit.
RenamedTexts renamed(Workspace& ws, const std::string& start, std::string_view new_name) {
  std::optional<DeclarationNode> declaration = find_declaration_node(ws.loader(), ws.token_at_point(start));
  // The failures are put in the map under a key that is no file name, so a test can compare a
  // refusal and a result in the same way.
  if (!declaration) return {{"error", "no declaration"}};
  DocumentSource source = source_of(ws);
  auto edit = declaration->rename(source, new_name);
  if (!edit) return {{"error", edit.error()}};
  // An edit without document changes is a success that alters nothing. It gives the empty map,
  // which differs from a refusal.
  if (!edit->document_changes) return {};
  auto applied = editing::apply_workspace_edit(source, *edit);
  if (!applied) return {{"error", applied.error()}};
  RenamedTexts texts;
  for (const auto& text : applied->texts) texts[text.uri.substr(std::string("file:///w/").size())] = text.contents;
  return texts;
}

// The rename starts in the first file of the list, so the order of the files chooses the start and
// the others may follow in any order.
RenamedTexts renamed(const Files& files, std::string_view new_name, bool errors_ok = false) {
  Workspace ws(files, {}, errors_ok);
  return renamed(ws, files.front().first, new_name);
}

// The texts after renaming from each named point of the first file (its
// points are named `$1^`, `$2^`, ...), each a rename of its own.
std::vector<RenamedTexts> renamed_from_each(const Files& files, std::string_view new_name) {
  // One workspace serves all the points. Equal results from each of them therefore also need a
  // rename to leave the loaded documents as they were.
  Workspace ws(files);
  std::vector<RenamedTexts> results;
  const std::string& start = files.front().first;
  // Stops at the first number without a point, so a gap in the numbering would hide the later
  // ones. The tests compare with a fixed count of results, which catches that.
  for (int n = 1; !ws.marks(start).points(std::to_string(n)).empty(); ++n) {
    std::optional<DeclarationNode> declaration =
        find_declaration_node(ws.loader(), ws.token_at(start, ws.marks(start).point(std::to_string(n))));
    if (!declaration) {
      // A failed point still adds an entry, so the position in the results stays the number of the
      // point minus one.
      results.push_back({{"error", "no declaration"}});
      continue;
    }
    DocumentSource source = source_of(ws);
    auto edit = declaration->rename(source, new_name);
    // A refused rename has no edit to apply; its message is carried over, so one test below covers
    // both kinds of failure.
    auto applied = edit ? editing::apply_workspace_edit(source, *edit) : tl::make_unexpected(edit.error());
    if (!applied) {
      results.push_back({{"error", applied.error()}});
      continue;
    }
    RenamedTexts texts;
    for (const auto& text : applied->texts) texts[text.uri.substr(std::string("file:///w/").size())] = text.contents;
    results.push_back(std::move(texts));
  }
  return results;
}

TEST(RenameTest, APropertyChangesInAnimationsAndStatesFromWhereverTheRenameStarts) {
  // The counter's own `level` is another symbol and stays.
  const Files files{{"main.tarno", R"tarno(component Counter inherits Rectangle { in-out property <int> level; }
export component A inherits Rectangle {
  in-out property <int> $1^level;
  out property <int> twice: $2^level * 2;
  c := Counter { level: 1; }
  animate $3^level { duration: 100ms; }
  states [
    high when level > 1: {
      $4^level: 5;
      c.level: 2;
      in { animate c.level, $5^level { duration: 200ms; } }
    }
  ]
}
)tarno"}};
  // Counter's declaration, the binding inside `c` and both uses of `c.level` keep the name. The
  // `level` in the condition of the state changes although no rename starts there.
  const RenamedTexts expected{
      {"main.tarno", R"tarno(component Counter inherits Rectangle { in-out property <int> level; }
export component A inherits Rectangle {
  in-out property <int> depth;
  out property <int> twice: depth * 2;
  c := Counter { level: 1; }
  animate depth { duration: 100ms; }
  states [
    high when depth > 1: {
      depth: 5;
      c.level: 2;
      in { animate c.level, depth { duration: 200ms; } }
    }
  ]
}
)tarno"}};
  // Five equal results, one for each marked point: the declaration, an expression, an animation, a
  // state and a transition.
  EXPECT_EQ(renamed_from_each(files, "depth"), std::vector<RenamedTexts>(5, expected));
}

TEST(RenameTest, APropertyOfAnElementsTypeChangesWhereItsIdQualifiesIt) {
  // Declared in another file, used through an id in bindings, a two-way
  // binding, a state and a transition, and through the bases of the root.
  const Files files{
      {"main.tarno", R"tarno(import { Base } from "base.tarno";
component Middle inherits Base { }
export component Main inherits Middle {
  in-out property <int> shown <=> b.$1^value;
  b := Base { $2^value: 3; }
  animate $3^value { duration: 100ms; }
  states [
    big when shown > 1: {
      b.$4^value: 10;
      $5^value: 4;
      out { animate b.$6^value, value { duration: 200ms; } }
    }
  ]
}
)tarno"},
      {"base.tarno", "export component Base inherits Rectangle {\n  in-out property <int> ^value;\n}\n"}};
  // `value` without an id is the root's own, which Main gets from Base through Middle. With `b.`
  // before it, it is the same property on an instance, so both forms change.
  const RenamedTexts expected{{"main.tarno", R"tarno(import { Base } from "base.tarno";
component Middle inherits Base { }
export component Main inherits Middle {
  in-out property <int> shown <=> b.amount;
  b := Base { amount: 3; }
  animate amount { duration: 100ms; }
  states [
    big when shown > 1: {
      b.amount: 10;
      amount: 4;
      out { animate b.amount, amount { duration: 200ms; } }
    }
  ]
}
)tarno"},
                              {"base.tarno",
                               "export component Base inherits Rectangle {\n  in-out property <int> amount;\n}\n"}};
  EXPECT_EQ(renamed_from_each(files, "amount"), std::vector<RenamedTexts>(6, expected));
  // From the declaration.
  Files from_base{files[1], files[0]};
  // The files are swapped because the start is taken from the first one; the unnumbered mark in
  // base.tarno is the one used here. The expected map is ordered by name and does not depend on
  // that order.
  EXPECT_EQ(renamed(from_base, "amount"), expected);
}

TEST(RenameTest, ANameThatStaysTheSameGivesTheEmptyEdit) {
  EXPECT_EQ(renamed({{"main.tarno", "component A { in property <int> ^my-p; }"}}, "my-p"), RenamedTexts{});
  // Hyphen and underscore are the same character in a name, so `my_p` is no new name for `my-p`
  // and the spelling in the file is left alone.
  EXPECT_EQ(renamed({{"main.tarno", "component A { in property <int> ^my-p; }"}}, "my_p"), RenamedTexts{});
  // A component's own name is in the register already: that check comes first.
  EXPECT_EQ(renamed({{"main.tarno", "component ^A { }"}}, "A"),
            (RenamedTexts{{"error", "A is already a registered element"}}));
}

TEST(RenameTest, NamesThatClashOrAreNoIdentifiersAreRefused) {
  // The builtin elements count as taken names, even though no document of the workspace declares
  // one called Rectangle.
  EXPECT_EQ(renamed({{"main.tarno", "component ^Foo { }"}}, "Rectangle"),
            (RenamedTexts{{"error", "Rectangle is already a registered element"}}));
  // Structs are looked up among the types and not among the elements, which gives the other
  // message.
  EXPECT_EQ(renamed({{"main.tarno", "struct ^S { f: int }\nstruct T { g: int }"}}, "T"),
            (RenamedTexts{{"error", "T is already a registered type"}}));
  EXPECT_EQ(renamed({{"main.tarno", "component ^Foo { }"}}, "two words"),
            (RenamedTexts{{"error", "two words is not a valid identifier"}}));
  // The message puts the name first, so an empty name leaves it starting with a blank.
  EXPECT_EQ(renamed({{"main.tarno", "component ^Foo { }"}}, ""),
            (RenamedTexts{{"error", " is not a valid identifier"}}));
}

TEST(RenameTest, AnExportedComponentChangesWithItsImportersAndReExporters) {
  // c.tarno gets the component only through the re-export in b.tarno, so the rename has to follow
  // exports from file to file. In d.tarno the alias shields the uses: only the name before `as`
  // changes.
  EXPECT_EQ(
      renamed({{"a.tarno", "export component ^A { }\nexport component U { A { } }"},
               {"b.tarno", "import { A } from \"a.tarno\";\nexport { A }\nexport component B { A { } }"},
               {"c.tarno", "import { A } from \"b.tarno\";\nexport component C { A { } }"},
               {"d.tarno", "import { A as Alias } from \"a.tarno\";\nexport component D { Alias { } }"}},
              "Renamed"),
      (RenamedTexts{
          {"a.tarno", "export component Renamed { }\nexport component U { Renamed { } }"},
          {"b.tarno", "import { Renamed } from \"a.tarno\";\nexport { Renamed }\nexport component B { Renamed { } }"},
          {"c.tarno", "import { Renamed } from \"b.tarno\";\nexport component C { Renamed { } }"},
          {"d.tarno", "import { Renamed as Alias } from \"a.tarno\";\nexport component D { Alias { } }"}}));
}

TEST(RenameTest, AnAliasEqualToTheNewNameDisappears) {
  // `A as Alias` would turn into `Alias as Alias`, so it is shortened to `Alias`. The uses in D
  // already have that name and need no edit.
  EXPECT_EQ(renamed({{"a.tarno", "export component ^A { }"},
                     {"d.tarno", "import { A as Alias } from \"a.tarno\";\nexport component D { Alias { } }"}},
                    "Alias"),
            (RenamedTexts{{"a.tarno", "export component Alias { }"},
                          {"d.tarno", "import { Alias } from \"a.tarno\";\nexport component D { Alias { } }"}}));
  // Exported under an alias: importers know the alias and keep it.
  EXPECT_EQ(renamed({{"a.tarno", "component ^X { }\nexport { X as Y }"},
                     {"b.tarno", "import { Y } from \"a.tarno\";\nexport component B { Y { } }"}},
                    "Z"),
            (RenamedTexts{{"a.tarno", "component Z { }\nexport { Z as Y }"}}));
  // The same shortening on the export side: `X as Y` renamed to Y becomes a plain `Y`.
  EXPECT_EQ(renamed({{"a.tarno", "component ^X { }\nexport { X as Y }"}}, "Y"),
            (RenamedTexts{{"a.tarno", "component Y { }\nexport { Y }"}}));
}

TEST(RenameTest, RenamingAnAliasFollowsItsUsersOnly) {
  // The alias of an import: its document's uses and the export of it follow.
  EXPECT_EQ(
      renamed(
          {{"d.tarno", "import { A as ^Alias } from \"a.tarno\";\nexport { Alias }\nexport component D { Alias { } }"},
           {"a.tarno", "export component A { }"},
           {"e.tarno", "import { Alias } from \"d.tarno\";\nexport component E { Alias { } }"}},
          "Other"),
      (RenamedTexts{
          {"d.tarno", "import { A as Other } from \"a.tarno\";\nexport { Other }\nexport component D { Other { } }"},
          {"e.tarno", "import { Other } from \"d.tarno\";\nexport component E { Other { } }"}}));
  // Giving the alias the imported component's own name removes it. A clash check that counted the
  // imported A as taken would refuse this.
  EXPECT_EQ(renamed({{"d.tarno", "import { A as ^Alias } from \"a.tarno\";\nexport component D { Alias { } }"},
                     {"a.tarno", "export component A { }"}},
                    "A"),
            (RenamedTexts{{"d.tarno", "import { A } from \"a.tarno\";\nexport component D { A { } }"}}));
  // The alias of an export: its importers follow.
  EXPECT_EQ(renamed({{"a.tarno", "component X { }\nexport { X as ^Y }"},
                     {"b.tarno", "import { Y } from \"a.tarno\";\nexport component B { Y { } }"}},
                    "W"),
            (RenamedTexts{{"a.tarno", "component X { }\nexport { X as W }"},
                          {"b.tarno", "import { W } from \"a.tarno\";\nexport component B { W { } }"}}));
}

TEST(RenameTest, APropertyOfAnExportedComponentChangesWhereverTheComponentIsUsed) {
  // A property belongs to the component and not to its name in a file, so it changes inside `Other
  // { }` too, where the component is known only by an alias. The import lines stay.
  EXPECT_EQ(renamed({{"a.tarno", "export component A { in property <int> ^p; out property <int> q: p; }"},
                     {"b.tarno", "import { A } from \"a.tarno\";\nexport component B { A { p: 1; } }"},
                     {"c.tarno", "import { A as Other } from \"a.tarno\";\nexport component C { Other { p: 2; } }"}},
                    "size"),
            (RenamedTexts{
                {"a.tarno", "export component A { in property <int> size; out property <int> q: size; }"},
                {"b.tarno", "import { A } from \"a.tarno\";\nexport component B { A { size: 1; } }"},
                {"c.tarno", "import { A as Other } from \"a.tarno\";\nexport component C { Other { size: 2; } }"}}));
}

TEST(RenameTest, AComponentNamedLikeItsBaseLeavesTheBaseAlone) {
  // The base is the imported component (or the builtin element) of the same
  // name, another symbol: renaming it too would make the component its own base.
  EXPECT_EQ(renamed({{"b.tarno",
                      "import { TabWidget } from \"a.tarno\";\nexport component ^TabWidget inherits TabWidget { }"},
                     {"a.tarno", "export component TabWidget { }"}},
                    "Tabs"),
            (RenamedTexts{
                {"b.tarno", "import { TabWidget } from \"a.tarno\";\nexport component Tabs inherits TabWidget { }"}}));
  // The word Rectangle has two meanings here: after `inherits` it is the builtin element and
  // stays, while in U it is the component and becomes Box.
  EXPECT_EQ(
      renamed(
          {{"main.tarno", "export component ^Rectangle inherits Rectangle { }\nexport component U { Rectangle { } }"}},
          "Box"),
      (RenamedTexts{{"main.tarno", "export component Box inherits Rectangle { }\nexport component U { Box { } }"}}));
  // The builtin TabWidget is the style's alone: the base resolves to nothing.
  EXPECT_EQ(renamed({{"main.tarno", "export component ^TabWidget inherits TabWidget { }"}}, "Tabs", true),
            (RenamedTexts{{"main.tarno", "export component Tabs inherits TabWidget { }"}}));
}

TEST(RenameTest, APropertyChangesOnInstancesOfComponentsThatInheritItInOtherFiles) {
  // C never imports A: it knows `p` through B, which inherits it.
  EXPECT_EQ(renamed({{"a.tarno", "export component A { in property <int> ^p; }"},
                     {"b.tarno", "import { A } from \"a.tarno\";\nexport component B inherits A { }"},
                     {"c.tarno", "import { B as Other } from \"b.tarno\";\nexport component C { Other { p: 1; } }"}},
                    "size"),
            (RenamedTexts{
                {"a.tarno", "export component A { in property <int> size; }"},
                {"c.tarno", "import { B as Other } from \"b.tarno\";\nexport component C { Other { size: 1; } }"}}));
}

TEST(RenameTest, AnInterfaceChangesWhereAnotherInterfaceInheritsIt) {
  i_tarno_compiler::CompilerConfiguration config;
  // The configuration holds one bit per feature, at the position given by the enumeration's
  // number. Without this bit, interfaces would not be enabled for the workspace.
  config.experimental_features = 1u << static_cast<unsigned>(i_tarno_compiler::ExperimentalFeature::Interfaces);
  Workspace ws({{"a.tarno", "export interface ^S { in property <int> p; }"},
                {"b.tarno", "import { S } from \"a.tarno\";\nexport interface L inherits S { }"}},
               config);
  // The import in b.tarno and the `inherits` clause of the other interface both name S, so both
  // have to change for L to keep its base.
  EXPECT_EQ(renamed(ws, "a.tarno", "T"),
            (RenamedTexts{{"a.tarno", "export interface T { in property <int> p; }"},
                          {"b.tarno", "import { T } from \"a.tarno\";\nexport interface L inherits T { }"}}));
}

TEST(RenameTest, AnInterfaceChangesInTheImplementStatementsOfItsImporters) {
  i_tarno_compiler::CompilerConfiguration config;
  // Sets the bit for interfaces, which both declarations of this test depend on.
  config.experimental_features = 1u << static_cast<unsigned>(i_tarno_compiler::ExperimentalFeature::Interfaces);
  Workspace ws({{"b.tarno",
                 "import { S as Alias } from \"a.tarno\";\n"
                 "export component B { implements ^Alias <=> self; in property <int> p; }"},
                {"a.tarno", "export interface S { in property <int> p; }"}},
               config);
  // A rename started on a use of an alias is a rename of that alias: `S as Alias` becomes `S as
  // T`, and a.tarno, which declares S, is not touched.
  EXPECT_EQ(renamed(ws, "b.tarno", "T"),
            (RenamedTexts{{"b.tarno",
                           "import { S as T } from \"a.tarno\";\n"
                           "export component B { implements T <=> self; in property <int> p; }"}}));
}

TEST(RenameTest, AMemberThatAnInterfaceAndItsImplementationShareIsRefused) {
  // The rename follows uses: the other side would keep the old name and no
  // longer implement the interface.
  i_tarno_compiler::CompilerConfiguration config;
  // The one bit for interfaces; the same configuration serves each workspace of this test.
  config.experimental_features = 1u << static_cast<unsigned>(i_tarno_compiler::ExperimentalFeature::Interfaces);
  const std::string interface = "export interface S { in property <int> p; in property <int> q; }";
  const std::string implementation =
      "import { S } from \"a.tarno\";\nexport component B { implements S <=> self; in property <int> p; "
      "in property <int> q; in property <int> extra; }";
  // `start` names the file in which the rename begins, and only that file's text carries a mark.
  // `expected` is either the refusal or the changed texts.
  struct Case {
    std::string start, marked_interface, marked_implementation;
    RenamedTexts expected;
  };
  // Puts the mark before the first occurrence. The searched text has to be long enough to hit the
  // member: "p;" finds the property, while "p" alone would land inside `export`. Text that does
  // not occur makes insert throw.
  const auto mark = [](std::string text, std::string_view before) { return text.insert(text.find(before), "^"); };
  const Case cases[] = {
      {"a.tarno",
       mark(interface, "p;"),
       implementation,
       {{"error", "p is a member of the interface S, which components implement under that name"}}},
      {"b.tarno",
       interface,
       mark(implementation, "q;"),
       {{"error", "q implements a member of the interface S, which keeps its name"}}},
      // A member of its own is free.
      {"b.tarno",
       interface,
       mark(implementation, "extra"),
       {{"b.tarno",
         "import { S } from \"a.tarno\";\nexport component B { implements S <=> self; in property <int> p; "
         "in property <int> q; in property <int> renamed; }"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    // The interface stands first in the list in each case, so the start has to be passed by name
    // and is not taken from the order of the files.
    Workspace ws({{"a.tarno", c.marked_interface}, {"b.tarno", c.marked_implementation}}, config);
    EXPECT_EQ(renamed(ws, c.start, "renamed"), c.expected);
  }
  // Through an interface that inherits another: the base's members are bound too.
  const std::string derived = "import { S } from \"a.tarno\";\nexport interface D inherits S { }";
  // B names only D in its statement, yet it must also provide p and q, which D takes over from S.
  const std::string derived_implementation =
      "import { D } from \"c.tarno\";\nexport component B { implements D <=> self; in property <int> p; "
      "in property <int> q; }";
  // Starts at q in S itself. No component implements S directly, so the check has to look through
  // the interfaces that inherit it before it allows the rename.
  Workspace through({{"a.tarno", mark(interface, "q;")}, {"c.tarno", derived}, {"b.tarno", derived_implementation}},
                    config);
  EXPECT_EQ(renamed(through, "a.tarno", "renamed"),
            (RenamedTexts{{"error", "q is a member of the interface S, which components implement under that name"}}));
  // Starts on the implementing side. The message names D, the interface in the statement, although
  // p is declared in S.
  Workspace inherited({{"b.tarno", mark(derived_implementation, "p;")}, {"a.tarno", interface}, {"c.tarno", derived}},
                      config);
  EXPECT_EQ(renamed(inherited, "b.tarno", "renamed"),
            (RenamedTexts{{"error", "p implements a member of the interface D, which keeps its name"}}));
  // An interface nothing implements renames its members as a component does.
  Workspace alone({{"a.tarno", mark(interface, "p;")}}, config);
  // Only the missing implementation differs from the refused case with the same start, so an
  // interface member is not refused merely for being one.
  EXPECT_EQ(renamed(alone, "a.tarno", "renamed"),
            (RenamedTexts{{"a.tarno", "export interface S { in property <int> renamed; in property <int> q; }"}}));
}

TEST(RenameTest, AMemberAChildImplementsForItsComponentIsRefused) {
  // The component forwards the interface's members to the child under the
  // interface's names: renamed on the child's side, they would no longer
  // match.
  i_tarno_compiler::CompilerConfiguration config;
  // Turns on interfaces for the workspaces below, whose components contain `implements`
  // statements.
  config.experimental_features = 1u << static_cast<unsigned>(i_tarno_compiler::ExperimentalFeature::Interfaces);
  const std::string interface = "export interface S { in-out property <int> value; callback activated(); }";
  // The two members come from different places: `activated` is Inner's own and `value` comes from
  // Base. `own` has no counterpart in the interface.
  const std::string inner =
      "export component Base { in-out property <int> value; }\n"
      "export component Inner inherits Base { callback activated(); in property <int> own; }";
  // Two elements have a property called `value`: `child`, which the statement names, and `other`,
  // which it does not. Only the first is bound to the interface.
  const std::string outer =
      "import { S } from \"s.tarno\";\nimport { Inner } from \"inner.tarno\";\n"
      "export component Outer {\n    implements S <=> child;\n    child := Inner { }\n"
      "    other := Rectangle { in-out property <int> value; }\n}";
  // Here the member is declared on the element inside Local and not in a component of its own, so
  // the search cannot rely on the child's type alone.
  const std::string local =
      "import { S } from \"s.tarno\";\n"
      "export component Local {\n    implements S <=> box;\n"
      "    box := Rectangle { in-out property <int> value; callback activated(); }\n}";
  // `before` is the text in front of which the mark goes. It includes what follows the name where
  // needed to pick the right place, as in "value; callback".
  struct Case {
    std::string start, before;
    RenamedTexts expected;
  };
  const Case cases[] = {
      {"inner.tarno",
       "activated",
       {{"error",
         "activated implements a member of the interface S for Outer through its child 'child', which keeps "
         "its name"}}},
      // Declared in a base of the child's component.
      {"inner.tarno",
       "value",
       {{"error",
         "value implements a member of the interface S for Outer through its child 'child', which keeps its name"}}},
      // Declared by the child element itself.
      {"local.tarno",
       "value; callback",
       {{"error",
         "value implements a member of the interface S for Local through its child 'box', which keeps its name"}}},
      // A member of the child's own, and an element the statement does not name, are free.
      {"inner.tarno",
       "own",
       {{"inner.tarno",
         "export component Base { in-out property <int> value; }\n"
         "export component Inner inherits Base { callback activated(); in property <int> renamed; }"}}},
      {"outer.tarno",
       "value; }",
       {{"outer.tarno",
         "import { S } from \"s.tarno\";\nimport { Inner } from \"inner.tarno\";\n"
         "export component Outer {\n    implements S <=> child;\n    child := Inner { }\n"
         "    other := Rectangle { in-out property <int> renamed; }\n}"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start + " " + c.before);
    // The list is built anew for each case, so marks from earlier cases do not pile up. All four
    // files are loaded each time, because a refusal for inner.tarno depends on the statement in
    // outer.tarno.
    Files files{{"s.tarno", interface}, {"inner.tarno", inner}, {"outer.tarno", outer}, {"local.tarno", local}};
    for (auto& [name, text] : files)
      if (name == c.start) text.insert(text.rfind(c.before), "^");
    Workspace ws(files, config);
    // The start is given by name, since s.tarno is the first file in the list and carries no mark.
    EXPECT_EQ(renamed(ws, c.start, "renamed"), c.expected);
  }
}

TEST(RenameTest, ARenameStartedOnAChangedCallbackIsThePropertys) {
  // The callback `changed value` only watches the property. Its name is a use, so starting there
  // must reach the declaration, the callback in B and the binding in C.
  const Files files{
      {"a.tarno", "export component A { in property <int> value; changed ^value => { } }"},
      {"b.tarno", "import { A } from \"a.tarno\";\nexport component B inherits A { changed value => { } }"},
      {"c.tarno", "import { A } from \"a.tarno\";\nexport component C { A { value: 1; } }"}};
  const RenamedTexts expected{
      {"a.tarno", "export component A { in property <int> level; changed level => { } }"},
      {"b.tarno", "import { A } from \"a.tarno\";\nexport component B inherits A { changed level => { } }"},
      {"c.tarno", "import { A } from \"a.tarno\";\nexport component C { A { level: 1; } }"}};
  EXPECT_EQ(renamed(files, "level"), expected);
  // Watched in a component that inherits it, in another file.
  Files from_base = files;
  // Moves b.tarno to the front, as renamed() takes its start from the first file.
  std::swap(from_base[0], from_base[1]);
  // Searching for "value =>" puts the mark right before the property's name in the callback.
  from_base[0].second.insert(from_base[0].second.find("value =>"), "^");
  // Takes the old mark out of a.tarno, so that only b.tarno carries one.
  from_base[1].second.erase(from_base[1].second.find('^'), 1);
  EXPECT_EQ(renamed(from_base, "level"), expected);
}

TEST(RenameTest, WhatIsNotExportedChangesOnlyInItsDocument) {
  // Both files have a component L, but neither is exported, so they are two symbols. b.tarno is
  // missing from the expected map and must stay unedited.
  EXPECT_EQ(renamed({{"a.tarno", "component ^L { }\nexport component A { L { } }"},
                     {"b.tarno", "component L { }\nexport component B { L { } }"}},
                    "M"),
            (RenamedTexts{{"a.tarno", "component M { }\nexport component A { M { } }"}}));
  // A callback is renamed in its document only: an exported enumeration of
  // the same name is another symbol, and its importers keep it.
  EXPECT_EQ(
      renamed({{"a.tarno", "export enum clicked { a }\nexport component A { callback ^clicked; clicked => {} }"},
               {"b.tarno",
                "import { A, clicked } from \"a.tarno\";\n"
                "export component B { out property <clicked> e; A { } }"}},
              "pressed"),
      (RenamedTexts{{"a.tarno", "export enum clicked { a }\nexport component A { callback pressed; pressed => {} }"}}));
}

TEST(RenameTest, AnInvalidatedImporterIsEditedToo) {
  // Built here and not through the helper for lists of files, because the test has to invalidate a
  // document between loading and renaming.
  Workspace ws({{"a.tarno", "export component ^A { }"},
                {"b.tarno", "import { A } from \"a.tarno\";\nexport component B { A { } }"}});
  // The edit must be computed from syntax alone there; texts come from the node kept.
  ws.loader().invalidate_document(Workspace::path("b.tarno"));
  std::optional<DeclarationNode> declaration = find_declaration_node(ws.loader(), ws.token_at_point("a.tarno"));
  ASSERT_TRUE(declaration);
  DocumentSource source = source_of(ws);
  auto edit = declaration->rename(source, "Z");
  ASSERT_TRUE(edit);
  std::vector<std::string> uris;
  // Reads the list of document edits directly, without applying it. std::get throws if the edit
  // holds the other form of changes, which ends the test as a failure.
  for (const auto& document : std::get<std::vector<i_tarno_common::protocol::TextDocumentEdit>>(*edit->document_changes))
    uris.push_back(document.text_document.uri);
  // The order counts in this comparison: the document with the declaration comes first and the
  // importer after it.
  EXPECT_EQ(uris, (std::vector<std::string>{"file:///w/a.tarno", "file:///w/b.tarno"}));
}

TEST(RenameTest, ReExportCyclesEnd) {
  // b.tarno and c.tarno export everything from each other, so following exports without
  // remembering the visited files would never end. c.tarno names no symbol in its `export *` and
  // therefore needs no edit.
  EXPECT_EQ(renamed({{"a.tarno", "export component ^A { }"},
                     {"b.tarno", "import { A } from \"a.tarno\";\nexport { A }\nexport * from \"c.tarno\";"},
                     {"c.tarno", "export * from \"b.tarno\";"}},
                    "Z", true),
            (RenamedTexts{{"a.tarno", "export component Z { }"},
                          {"b.tarno", "import { Z } from \"a.tarno\";\nexport { Z }\nexport * from \"c.tarno\";"}}));
}

TEST(RenameTest, HostCodeSeesThePublicMembersOfExportedComponents) {
  // `answer` is the member's name and kind, or "none" where the host language cannot see the
  // declaration.
  struct Case {
    const char* code;
    const char* answer;
  };
  const Case cases[] = {
      {"export component A { in property <int> ^p; }", "p Property"},
      {"export component A { property <int> ^p; }", "none"},
      {"component A { in property <int> ^p; }\nexport component B { }", "none"},
      {"export component A { callback ^c; }", "c Callback"},
      {"export component A { public function ^f() {} }", "f Function"},
      {"export component ^A { }", "none"},
      {"export component A { ^r := Rectangle { } }", "none"},
  };
  // The negative cases each lack one condition: the property is not public, the component is not
  // exported, or the mark is on a component or an element id and not on a member.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto ws = testing::single_file(c.code);
    std::optional<DeclarationNode> declaration = find_declaration_node(ws.loader(), ws.token_at_point("main.tarno"));
    // Stays "none" both when no declaration is found and when the declaration has no
    // classification, so the two are not told apart here.
    std::string answer = "none";
    if (declaration)
      if (auto found = declaration->host_language_classification(ws.loader()))
        answer = found->first + (found->second == HostLanguageMemberKind::Property   ? " Property"
                                 : found->second == HostLanguageMemberKind::Callback ? " Callback"
                                                                                     : " Function");
    // A kind that is neither Property nor Callback is written as Function above, so a new kind
    // would need its own branch there to be noticed.
    EXPECT_EQ(answer, c.answer);
  }
}

}  // namespace
}  // namespace i_tarno_editor_preview::editing
