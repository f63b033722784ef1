/*
 * Renames symbols in documents loaded into an in-process session and checks the edits or the
 * refusals. The renamed helper asks for the rename, decodes the answer and applies it to the
 * session's documents, so that tests compare whole texts instead of ranges. The session itself
 * keeps its old text, which lets a test ask again at the same cursor. prepare_rename is checked
 * beside rename, for the range it offers or the null it gives where a symbol can't be renamed. The
 * last test hands tidy_rename_edit edits built by hand.
 */
#include "lsp/language/rename.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "editor-preview/editing.h"
#include "editor-preview/editing/text_edit.h"
#include "lsp/language/tests/language_fixture.h"

namespace tarno_lsp::language {
namespace {

namespace json = boost::json;
namespace proto = i_tarno_common::protocol;
using testing::LanguageFixture;
using testing::outcome;

// The texts after the rename's edit, by file name, sorted.
std::map<std::string, std::string> renamed(LanguageFixture& fixture, const std::string& name, proto::Position position,
                                           const std::string& new_name) {
  auto answer = rename({fixture.uri(name), position, new_name}, fixture.context);
  // The streamed message is evaluated just when the check fails, so error() is not read from a
  // good answer.
  EXPECT_TRUE(answer) << answer.error().message;
  if (!answer) return {};
  auto edit = proto::decode_workspace_edit(*answer);
  EXPECT_TRUE(edit);
  // The sources come from the document cache and the new texts come back in the result; nothing is
  // stored in the session.
  auto applied = i_tarno_editor_preview::editing::apply_workspace_edit(
      i_tarno_editor_preview::editing::document_source(fixture.context.editor_session.document_cache()), *edit);
  EXPECT_TRUE(applied) << applied.error();
  std::map<std::string, std::string> texts;
  if (!applied) return texts;
  for (const auto& text : applied->texts) texts[text.uri.substr(text.uri.rfind('/') + 1)] = text.contents;
  return texts;
}

TEST(Rename, AnElementIdIsRenamedWhereverItsComponentUsesIt) {
  LanguageFixture fixture;
  // The cursor stands just after `t`, at offset 15, and still picks the id that ends there.
  auto cursor = fixture.open("a.tarno", "component A { t^ := Text { x: t.y; } Rectangle { y: t.x; } }");
  auto answer = rename({fixture.uri("a.tarno"), cursor.position, "label"}, fixture.context);
  ASSERT_TRUE(answer);
  const auto& changes = answer->at("documentChanges").as_array();
  ASSERT_EQ(changes.size(), 1u);
  // The version the fixture loaded the document with, by which an editor can tell whether the edit
  // fits its text.
  EXPECT_EQ(changes[0].at("textDocument").at("version"), 1);
  // The declaration, `t.y` inside the element itself and `t.x` in a sibling.
  EXPECT_EQ(changes[0].at("edits").as_array().size(), 3u);
  EXPECT_EQ(renamed(fixture, "a.tarno", cursor.position, "label")["a.tarno"],
            "component A { label := Text { x: label.y; } Rectangle { y: label.x; } }");
  EXPECT_EQ(outcome(prepare_rename({fixture.uri("a.tarno"), cursor.position}, fixture.context)),
            R"({"start":{"line":0,"character":14},"end":{"line":0,"character":15}})");
}

TEST(Rename, AComponentIsRenamedAcrossItsImporters) {
  LanguageFixture fixture;
  // Loaded before its importer: the fixture writes no document to disk, so the import can't find
  // it there.
  fixture.open("b.tarno", "export component Button {}\n");
  auto cursor = fixture.open("a.tarno", "import { Button } from \"b.tarno\";\ncomponent A { Bu^tton {} }\n");
  auto texts = renamed(fixture, "a.tarno", cursor.position, "Knob");
  // The cursor is on a use in the importer, yet the import list and the declaration in b.tarno
  // change too.
  EXPECT_EQ(texts["a.tarno"], "import { Knob } from \"b.tarno\";\ncomponent A { Knob {} }\n");
  EXPECT_EQ(texts["b.tarno"], "export component Knob {}\n");
  EXPECT_EQ(outcome(prepare_rename({fixture.uri("a.tarno"), cursor.position}, fixture.context)),
            R"({"start":{"line":1,"character":14},"end":{"line":1,"character":20}})");
}

// In a transition's `animate b.value`, `b` is the element's id and `value`
// its type's property: each renames with every other use of its symbol.
TEST(Rename, IdsAndPropertiesInStatesAndTransitionsRenameWithTheirSymbol) {
  const std::string main =
      "import { Base } from \"b.tarno\";\n"
      "export component Main {\n"
      "    b := Base { value: 1; }\n"
      "    states [\n"
      "        on when b.value > 0: {\n"
      "            b.value: 2;\n"
      "            in { animate @1b.@2value { duration: 1ms; } }\n"
      "        }\n"
      "    ]\n"
      "}\n";
  const std::string base = "export component Base inherits Rectangle { in-out property <int> value; }\n";
  auto cursor_at = [&](std::string_view tag) {
    std::string marked = main;
    for (std::string_view other : {"@1", "@2"}) marked.replace(marked.find(other), 2, other == tag ? "^" : "");
    return marked;
  };
  {
    LanguageFixture fixture;
    fixture.open("b.tarno", base);
    auto cursor = fixture.open("a.tarno", cursor_at("@1"));
    EXPECT_EQ(outcome(prepare_rename({fixture.uri("a.tarno"), cursor.position}, fixture.context)),
              R"({"start":{"line":6,"character":25},"end":{"line":6,"character":26}})");
    auto texts = renamed(fixture, "a.tarno", cursor.position, "box");
    EXPECT_EQ(texts["a.tarno"],
              "import { Base } from \"b.tarno\";\n"
              "export component Main {\n"
              "    box := Base { value: 1; }\n"
              "    states [\n"
              "        on when box.value > 0: {\n"
              "            box.value: 2;\n"
              "            in { animate box.value { duration: 1ms; } }\n"
              "        }\n"
              "    ]\n"
              "}\n");
    // The id is used inside its own component, so the file of Base gets no edit. count looks
    // without adding an entry, as operator[] would.
    EXPECT_EQ(texts.count("b.tarno"), 0u);
  }
  {
    LanguageFixture fixture;
    fixture.open("b.tarno", base);
    auto cursor = fixture.open("a.tarno", cursor_at("@2"));
    EXPECT_EQ(outcome(prepare_rename({fixture.uri("a.tarno"), cursor.position}, fixture.context)),
              R"({"start":{"line":6,"character":27},"end":{"line":6,"character":32}})");
    auto texts = renamed(fixture, "a.tarno", cursor.position, "size");
    // The binding inside `Base { }` names the property without the id, and it is renamed as well,
    // while the id `b` stays.
    EXPECT_EQ(texts["a.tarno"],
              "import { Base } from \"b.tarno\";\n"
              "export component Main {\n"
              "    b := Base { size: 1; }\n"
              "    states [\n"
              "        on when b.size > 0: {\n"
              "            b.size: 2;\n"
              "            in { animate b.size { duration: 1ms; } }\n"
              "        }\n"
              "    ]\n"
              "}\n");
    EXPECT_EQ(texts["b.tarno"], "export component Base inherits Rectangle { in-out property <int> size; }\n");
  }
}

// The cases share one fixture. Their positions stay right because a rename gives back an edit and
// leaves the session's text alone.
TEST(Rename, RefusalsChangeNothing) {
  LanguageFixture fixture;
  auto number = fixture.open("n.tarno", "component A { property <int> x: 4^2; }");
  auto id = fixture.open("i.tarno", "component A { t^ := Text {} other_label := Text {} }\n"
                                     "component B { free := Text {} }");
  auto component = fixture.open("c.tarno", "component Fo^o {}");
  // The cursor is on a use of `count`, while clashes are looked for among the members of the
  // element that declares it, inherited ones included.
  auto member = fixture.open("p.tarno", "component A inherits Rectangle {\n"
                                        "  property <int> count; property <int> total; callback go();\n"
                                        "  width: root.co^unt * 1px;\n"
                                        "}\n");
  // The widget library is no file of the editor's.
  auto library = fixture.open("w.tarno", "import { Button } from \"std-widgets.tarno\";\n"
                                         "component A { Button { cli^cked => {} } }");
  auto library_state = fixture.open("s.tarno", "import { Button } from \"std-widgets.tarno\";\n"
                                               "component A { b := Button { }\n"
                                               "  states [ on when true: { b.te^xt: \"on\"; } ] }");
  struct Case {
    std::string name;
    proto::Position at;
    std::string new_name;
    std::string answer;
  };
  // `other-label` clashes with `other_label`, because hyphen and underscore count as the same in
  // an id; the message repeats the name as it was typed. `width` is not declared in the document:
  // it comes from Rectangle. `go` is a callback, but callbacks and properties share their names. A
  // file that was never loaded gets the same answer as a symbol that can't be renamed.
  const Case cases[] = {
      {"n.tarno", number.position, "y", "-32803 This symbol cannot be renamed."},
      {"none.tarno", {0, 0}, "y", "-32803 This symbol cannot be renamed."},
      {"i.tarno", id.position, "1x", "-32803 '1x' is not a valid identifier"},
      {"i.tarno", id.position, "a b", "-32803 'a b' is not a valid identifier"},
      {"i.tarno", id.position, "", "-32803 '' is not a valid identifier"},
      {"i.tarno", id.position, "self", "-32803 'self' is a reserved id"},
      {"i.tarno", id.position, "root", "-32803 'root' is a reserved id"},
      {"i.tarno", id.position, "parent", "-32803 'parent' is a reserved id"},
      {"i.tarno", id.position, "other-label", "-32803 'other-label' is already the id of another element"},
      {"c.tarno", component.position, "a.b", "-32803 'a.b' is not a valid identifier"},
      {"p.tarno", member.position, "total", "-32803 'total' is already a member of this element"},
      {"p.tarno", member.position, "go", "-32803 'go' is already a member of this element"},
      {"p.tarno", member.position, "width", "-32803 'width' is already a member of this element"},
      {"w.tarno", library.position, "pressed", "-32803 This symbol cannot be renamed."},
      {"s.tarno", library_state.position, "label", "-32803 This symbol cannot be renamed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.new_name);
    EXPECT_EQ(outcome(rename({fixture.uri(c.name), c.at, c.new_name}, fixture.context)), c.answer);
  }
  // Ids are the component's own: another component's id is free to take, and so is the id's own name.
  EXPECT_THAT(outcome(rename({fixture.uri("i.tarno"), id.position, "free"}, fixture.context)),
              ::testing::HasSubstr(R"("newText":"free")"));
  EXPECT_THAT(outcome(rename({fixture.uri("i.tarno"), id.position, "t"}, fixture.context)),
              ::testing::HasSubstr(R"("newText":"t")"));
  // The same cursor with a free name succeeds, so the refusals for p.tarno came from the names
  // alone.
  EXPECT_THAT(outcome(rename({fixture.uri("p.tarno"), member.position, "sum"}, fixture.context)),
              ::testing::HasSubstr(R"("newText":"sum")"));
  // prepare_rename gets no new name, so it judges the symbol alone, and it answers null where
  // rename gives an error.
  EXPECT_EQ(outcome(prepare_rename({fixture.uri("n.tarno"), number.position}, fixture.context)), "null");
  EXPECT_EQ(outcome(prepare_rename({fixture.uri("w.tarno"), library.position}, fixture.context)), "null");
  EXPECT_EQ(outcome(prepare_rename({fixture.uri("s.tarno"), library_state.position}, fixture.context)), "null");
}

TEST(Rename, EditsAreSortedPerDocumentAndOverlapsRefused) {
  auto edit = [](std::uint32_t start, std::uint32_t end) {
    return proto::OneOfTextEdit(proto::TextEdit{{{0, start}, {0, end}}, "x"});
  };
  // Edits made by a function: from nested braced temporaries GCC 12's optimiser
  // takes the URIs for uninitialised when the list is destroyed.
  auto document = [](std::string uri, std::vector<proto::OneOfTextEdit> edits) {
    return proto::TextDocumentEdit{{std::move(uri), 1}, std::move(edits)};
  };
  proto::WorkspaceEdit split;
  split.document_changes = std::vector<proto::TextDocumentEdit>{
      document("file:///a", {edit(8, 9)}), document("file:///b", {edit(0, 1)}),
      document("file:///a", {edit(2, 3), edit(8, 9)})};
  auto tidy = tidy_rename_edit(split);
  ASSERT_TRUE(tidy);
  EXPECT_EQ(json::serialize(proto::to_json(*tidy)),
            R"({"documentChanges":[{"textDocument":{"uri":"file:///a","version":1},"edits":[)"
            R"({"range":{"start":{"line":0,"character":2},"end":{"line":0,"character":3}},"newText":"x"},)"
            R"({"range":{"start":{"line":0,"character":8},"end":{"line":0,"character":9}},"newText":"x"}]},)"
            R"({"textDocument":{"uri":"file:///b","version":1},"edits":[)"
            R"({"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"newText":"x"}]}]})");

  proto::WorkspaceEdit overlapping;
  // 4-5 lies inside 2-6 and is not the same edit, so the whole edit is refused. An exact repeat,
  // like 8-9 before, is dropped instead.
  overlapping.document_changes = std::vector<proto::TextDocumentEdit>{document("file:///a", {edit(2, 6), edit(4, 5)})};
  EXPECT_FALSE(tidy_rename_edit(overlapping));
}

}  // namespace
}  // namespace tarno_lsp::language
