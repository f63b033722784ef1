/*
 * Checks which importable components and types are offered, and the text edit that would add each
 * import. Most tests place a sibling file with a mix of exported and private names beside the
 * document, take the token at the cursor, and run the import functions directly on the fixture's
 * document cache. Since the sibling imports the widget library, library names become candidates
 * too. Results are compared as serialized items or as short strings.
 */
#include "lsp/language/completion/auto_import.h"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "lsp/language/completion/completion_item.h"
#include "lsp/language/tests/language_fixture.h"
#include "lsp/language/token_descr.h"

namespace tarno_lsp::language::completion {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using language::testing::LanguageFixture;

// Its import loads the widget library into the cache.
constexpr std::string_view kSibling =
    "import { Button } from \"std-widgets.tarno\";\n"
    "export component Beta {}\n"
    "export component Beta_Two {}\n"
    "component Hidden {}\n"
    "export global Gamma { in property <int> x; }\n"
    "export struct Point { x: int }\n"
    "export enum Mode { on, off }\n";

// Opens the sibling "b.tarno" (also on disk) and then `marked` as "a.tarno";
// the token at the cursor.
i_tarno_compiler::SyntaxToken open_beside_sibling(LanguageFixture& fixture, std::string_view marked) {
  // The sibling is loaded before the document that may import it, and its text on disk matches the
  // loaded one.
  std::ofstream(fixture.dir / "b.tarno") << kSibling;
  fixture.load("b.tarno", kSibling);
  auto cursor = fixture.open("a.tarno", marked);
  auto descr = token_descr(fixture.context, fixture.uri("a.tarno"), cursor.position);
  EXPECT_TRUE(descr);
  return descr->token;
}

std::string json_of(const std::vector<CompletionItem>& items) { return boost::json::serialize(to_json(items)); }

// Selects by `filter_text`, because the label also carries the import suffix: "Beta" is found
// under "Beta (import from \"b.tarno\")". Items without a filter text, such as ones a test puts in
// by hand, do not match a real name.
std::vector<CompletionItem> named(const std::vector<CompletionItem>& items, std::string_view filter) {
  std::vector<CompletionItem> out;
  for (const auto& item : items)
    if (item.filter_text == filter) out.push_back(item);
  return out;
}

TEST(AutoImport, OffersExportedComponentsWithTheirImport) {
  struct Case {
    std::string marked;
    std::string beta;
  };
  // In the second case the edit sits at character 14: `import { ` takes 9 characters and `Point`
  // 5, so ", Beta" lands right behind the last imported name. The first case has no import to
  // extend and gets a whole statement at the top of the file.
  const Case cases[] = {
      {"component A {\n    ^\n}\n",
       R"j([{"label":"Beta (import from \"b.tarno\")","kind":7,"detail":"(import from \"b.tarno\")",)j"
       R"j("filterText":"Beta","insertText":"Beta {$1}","insertTextFormat":2,"additionalTextEdits":[{"range":)j"
       R"j({"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"newText":"import { Beta } from \"b.tarno\";\n"}]}])j"},
      // Joined to the import of the same file; no braces when one follows.
      {"import { Point } from \"b.tarno\";\ncomponent A {\n    ^ {}\n}\n",
       R"j([{"label":"Beta (import from \"b.tarno\")","kind":7,"detail":"(import from \"b.tarno\")",)j"
       R"j("filterText":"Beta","insertText":"Beta","insertTextFormat":2,"additionalTextEdits":[{"range":)j"
       R"j({"start":{"line":0,"character":14},"end":{"line":0,"character":14}},"newText":", Beta"}]}])j"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marked);
    // A new fixture for each case keeps the documents of one out of the cache of the next.
    LanguageFixture fixture;
    auto token = open_beside_sibling(fixture, c.marked);
    std::vector<CompletionItem> items;
    add_components_to_import(token, fixture.context.editor_session.document_cache(), items);
    EXPECT_EQ(json_of(named(items, "Beta")), c.beta);
    // Globals and components the file keeps to itself are not importable.
    EXPECT_THAT(named(items, "Gamma"), ElementsAre());
    // `Hidden` is declared in the sibling without `export`.
    EXPECT_THAT(named(items, "Hidden"), ElementsAre());
    auto button = named(items, "Button");
    // Asserted, not just expected, because the next line indexes the list. One entry also shows
    // that the sibling's own import of `Button` does not produce a second offer.
    ASSERT_EQ(button.size(), 1u);
    EXPECT_EQ(button[0].label, "Button (import from \"std-widgets.tarno\")");
  }
}

// `-` and `_` count as the same character in names, so an offered "Beta-Two" blocks the sibling's
// `Beta_Two`.
TEST(AutoImport, SkipsNamesAlreadyOfferedInAnySpelling) {
  LanguageFixture fixture;
  auto token = open_beside_sibling(fixture, "component A {\n    ^\n}\n");
  // These items have no filter text and `named` passes over them, so an empty result below means
  // that no import item was added.
  std::vector<CompletionItem> items{CompletionItem{.label = "Beta-Two"}, CompletionItem{.label = "Beta"}};
  add_components_to_import(token, fixture.context.editor_session.document_cache(), items);
  EXPECT_THAT(named(items, "Beta"), ElementsAre());
  EXPECT_THAT(named(items, "Beta_Two"), ElementsAre());
  // Shows that the call did add items, so the two empty results above are not due to a call that
  // did nothing.
  EXPECT_THAT(named(items, "Button"), Not(ElementsAre()));
}

TEST(AutoImport, NeverOffersTheDocumentsOwnExportsFromItself) {
  // Inside the exported component itself its own name is not offered as an
  // element: it must not come back as an import of the file from "".
  LanguageFixture fixture;
  // `Own` is exported as well, so the same rule is checked for types further down.
  auto token = open_beside_sibling(fixture, "export struct Own { x: int }\nexport component A {\n    ^\n}\n");
  std::vector<CompletionItem> items;
  add_components_to_import(token, fixture.context.editor_session.document_cache(), items);
  EXPECT_THAT(named(items, "A"), ElementsAre());
  EXPECT_THAT(named(items, "Beta"), Not(ElementsAre()));
  std::vector<std::string> own_types;
  // The first callback selects candidates and the second receives the finished edits. Since just
  // "Own" is let through, whatever arrives would be an import of the document's own struct.
  build_type_import_statements_edits(
      token.source_file(), fixture.context.editor_session.document_cache(),
      [](const TypeImportCandidate& candidate) { return candidate.name == "Own"; },
      [&](const TypeImportCandidate&, const std::string& name, const std::string& file,
          const i_tarno_common::protocol::TextEdit&) { own_types.push_back(name + " from " + file); });
  EXPECT_THAT(own_types, ElementsAre());
}

// "name kind file newText" of every type candidate.
std::vector<std::string> type_imports(LanguageFixture& fixture, const i_tarno_compiler::SyntaxToken& token) {
  std::vector<std::string> out;
  build_type_import_statements_edits(
      token.source_file(), fixture.context.editor_session.document_cache(),
      [](const TypeImportCandidate&) { return true; },
      [&](const TypeImportCandidate& candidate, const std::string& name, const std::string& file,
          i_tarno_common::protocol::TextEdit edit) {
        // The kind is written as its number; in the expected lines below, the structs have 22 and
        // the enum has 13.
        out.push_back(name + " " + std::to_string(static_cast<int>(candidate.kind)) + " " + file + " " +
                      edit.new_text);
      });
  return out;
}

TEST(AutoImport, OffersExportedTypesOfUserFilesAndTheWidgetLibraryOnly) {
  LanguageFixture fixture;
  auto token = open_beside_sibling(fixture, "import { Beta } from \"b.tarno\";\ncomponent A {\n    ^\n}\n");
  auto first = type_imports(fixture, token);
  // "b.tarno" is already imported, so its types extend that list with ", Point". `Date` comes from
  // a file the document does not import yet and needs a full statement.
  EXPECT_THAT(first, Contains("Point 22 b.tarno , Point"));
  EXPECT_THAT(first, Contains("Mode 13 b.tarno , Mode"));
  EXPECT_THAT(first, Contains("Date 22 std-widgets.tarno import { Date } from "
                              "\"std-widgets.tarno\";\n"));
  // No candidate may name a "builtin:" file as its source.
  for (const auto& line : first) EXPECT_EQ(line.find("builtin:"), std::string::npos) << line;
  // The edits are only reported, not applied, so a second run must give the same lines in the same
  // order.
  EXPECT_EQ(type_imports(fixture, token), first);
}

TEST(AutoImport, AddsNothingWithoutALoadedDocument) {
  LanguageFixture fixture;
  auto token = open_beside_sibling(fixture, "component A {\n    ^\n}\n");
  // Dropped after the token was taken: the token is still usable, and the sibling is still loaded,
  // but without the document itself nothing may be offered.
  fixture.context.editor_session.document_cache().drop_document(fixture.uri("a.tarno"));
  std::vector<CompletionItem> items;
  add_components_to_import(token, fixture.context.editor_session.document_cache(), items);
  EXPECT_THAT(items, ElementsAre());
}

}  // namespace
}  // namespace tarno_lsp::language::completion
