/*
 * Checks the code actions offered at a cursor, from the raw JSON of an action to the source text
 * its edit leaves behind. Each test opens documents in a LanguageFixture, finds the token at the
 * `^` in the marked text, asks for that token's actions and compares the result as one string.
 * Titles, order, edits and the absence of an offer are thus checked together. Tests for wrapping
 * or removing a root element also load the resulting text back into the session and check a second
 * document that uses the component. Features behind a flag must be enabled before the text is
 * opened.
 */
#include "lsp/language/code_actions/code_actions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "compiler/loader/experimental_features.h"
#include "editor-preview/editing.h"
#include "editor-preview/editing/text_edit.h"
#include "lsp/language/tests/language_fixture.h"
#include "lsp/language/token_descr.h"

namespace tarno_lsp::language {
namespace {

namespace json = boost::json;
namespace features = i_tarno_compiler;
using testing::LanguageFixture;

std::string actions(LanguageFixture& fixture, std::string_view marked) {
  // The `^` in the marked text gives the cursor position and is not part of the opened document,
  // so the columns in expected edits count without it.
  auto cursor = fixture.open("a.tarno", marked);
  auto descr = token_descr(fixture.context, fixture.uri("a.tarno"), cursor.position);
  // A missing token and a missing offer give different strings, so a cursor that hits nothing
  // cannot pass for an expected "null".
  if (!descr) return "<no token>";
  // The empty capabilities object means a client without snippets, so edits that need placeholders
  // do not show up in this raw form.
  auto found =
      code_actions::get_code_actions(fixture.context.editor_session.document_cache(), descr->token, json::object{});
  if (!found) return "null";
  std::string result;
  for (const auto& action : *found) result += json::serialize(action) + "\n";
  return result;
}

// The compiler reads the features from its register, the code actions from its configuration.
void enable(LanguageFixture& fixture, features::ExperimentalFeature feature) {
  auto& loader = fixture.context.editor_session.document_cache().type_loader();
  // Or-ing in the bit keeps features that were enabled earlier on the same fixture.
  loader.config.experimental_features |= features::feature_bit(feature);
  loader.type_register->experimental_features |= features::feature_bit(feature);
}

// Capabilities of a client that accepts snippets. Passing them to applied() brings out the offers
// to wrap, remove, repeat or make conditional; the default argument there is a null value, which
// counts as no support.
const json::value snippet_client = json::parse(R"({"experimental":{"snippetTextEdit":true}})");

// Each offer at the cursor of a.tarno as its title, its kind in brackets, and
// the text of a.tarno once its edit is applied; "null" when there is none.
std::string applied(LanguageFixture& fixture, std::string_view marked, const json::value& capabilities = {}) {
  auto cursor = fixture.open("a.tarno", marked);
  auto descr = token_descr(fixture.context, fixture.uri("a.tarno"), cursor.position);
  if (!descr) return "<no token>";
  const auto& cache = fixture.context.editor_session.document_cache();
  // The actions are computed from the document just opened, and the edits below are applied to the
  // same cache, so positions and text belong together.
  auto found = code_actions::get_code_actions(cache, descr->token, capabilities);
  if (!found) return "null";
  std::string result;
  for (const auto& action : *found) {
    const auto& record = action.as_object();
    result += std::string(record.at("title").as_string());
    // The preview action carries a command and no kind, so it appears as the bare line "Show
    // Preview".
    if (const auto* kind = record.if_contains("kind")) result += " [" + std::string(kind->as_string()) + "]";
    result += "\n";
    const auto* edit = record.if_contains("edit");
    // An action without an edit contributes its title alone.
    if (!edit) continue;
    // Failures are returned as text instead of being asserted here, so the comparison in the
    // calling test prints them next to the expected offers.
    auto decoded = i_tarno_common::protocol::decode_workspace_edit(*edit);
    if (!decoded) return "undecodable edit: " + decoded.error();
    // Every action is applied to the cached document by itself. Two offers for one cursor
    // therefore show two alternative results, not one edit on top of the other.
    auto texts = i_tarno_editor_preview::editing::apply_workspace_edit(
        i_tarno_editor_preview::editing::document_source(cache), *decoded);
    if (!texts) return "edit does not apply: " + texts.error();
    // A newline follows the contents, so a document that itself ends in a newline is expected with
    // two at its end. Snippet placeholders and their escapes stay in the text as written, since
    // nothing expands them here.
    for (const auto& text : texts->texts) result += text.contents + "\n";
  }
  return result;
}

// One row of a table: the source with its cursor mark, and the full string applied() must return
// for it.
struct Case {
  std::string marked;
  std::string offers;
};

TEST(CodeActions, AComponentCanBePreviewedFromItsDeclaration) {
  LanguageFixture fixture;
  // The command carries the normalized name: the source writes `My_Main`, the argument reads
  // `My-Main`.
  const std::string preview = R"({"title":"Show Preview","command":"tarno/showPreview","arguments":[")" +
                              fixture.uri("a.tarno") + R"(","My-Main"]})" + "\n";
  // The cursor may stand on the name, on `export`, on `component` or on the base type; all four
  // give the same single action.
  for (std::string marked : {"export component My_M^ain inherits Window {}", "exp^ort component My_Main {}",
                             "compo^nent My_Main {}", "component My_Main inherits Win^dow {}"}) {
    SCOPED_TRACE(marked);
    EXPECT_EQ(actions(fixture, marked), preview);
  }
  // A global has nothing to preview, and a cursor inside the component's body is no longer on its
  // declaration.
  EXPECT_EQ(actions(fixture, "global G^ { in property <int> x; }"), "null");
  EXPECT_EQ(actions(fixture, "component A { Rectangle { x: 1^px; } }"), "null");
}

TEST(CodeActions, AStringLiteralCanBeWrappedForTranslation) {
  LanguageFixture fixture;
  // The edit is two insertions with empty ranges, leaving the literal itself untouched. `component
  // A { Text { text: ` is 27 characters long and `"hello"` is 7, so `@tr(` goes in at 27 and `)`
  // at 34. Both positions refer to the text before the edit. The second piece uses the raw string
  // delimiter `x` because its content includes `)"`, which would end a plain raw string.
  EXPECT_EQ(actions(fixture, "component A { Text { text: \"he^llo\"; } }"),
            R"({"title":"Wrap in `@tr()`","edit":{"documentChanges":[{"textDocument":{"uri":")" +
                fixture.uri("a.tarno") +
                R"(","version":1},"edits":[)"
                R"({"range":{"start":{"line":0,"character":27},"end":{"line":0,"character":27}},"newText":"@tr("},)"
                R"x({"range":{"start":{"line":0,"character":34},"end":{"line":0,"character":34}},"newText":")"}]}]}})x"
                "\n");
  // A literal that is already the argument of `@tr` is not wrapped a second time.
  EXPECT_EQ(actions(fixture, "component A { Text { text: @tr(\"he^llo\"); } }"), "null");
}

TEST(CodeActions, SnippetsNeedTheExperimentalCapability) {
  // Support is given only by the boolean `true` inside an `experimental` object. The number 1, an
  // `experimental` that is no object, and null capabilities all count as no support and must not
  // raise an error.
  EXPECT_TRUE(code_actions::snippet_support(json::parse(R"({"experimental":{"snippetTextEdit":true}})")));
  EXPECT_FALSE(code_actions::snippet_support(json::parse(R"({"experimental":{"snippetTextEdit":1}})")));
  EXPECT_FALSE(code_actions::snippet_support(json::parse(R"({"experimental":true})")));
  EXPECT_FALSE(code_actions::snippet_support(json::value()));
}


TEST(CodeActions, AMatchIsCompletedWithItsMissingCases) {
  LanguageFixture fixture;
  // This has to come before the first applied() call, which opens and compiles the text; without
  // the feature the same kind of source gets no offer.
  enable(fixture, features::ExperimentalFeature::Match);
  const std::string enumeration = "enum Mode { a, b, c }\n";
  // Bool and enumeration subjects have a finite set of values, so the missing ones are listed in
  // declaration order: with `Mode.b` present, `a` and `c` are added. An int cannot be listed and
  // gets a single `*` case instead. Nothing is offered once the cases are complete. The cursor
  // must be on the `match` keyword or its subject; inside a case's element it gives "null".
  const Case cases[] = {
      {"component A {\n    in property <bool> f;\n    ma^tch f {\n        true: Rectangle {}\n    }\n}\n",
       "Add missing cases [quickfix]\n"
       "component A {\n    in property <bool> f;\n    match f {\n        true: Rectangle {}\n        false: { }\n"
       "    }\n}\n\n"},
      {enumeration + "component A {\n    in property <Mode> m;\n    match m^ {\n        Mode.b: Rectangle {}\n    }\n}\n",
       "Add missing cases [quickfix]\n" + enumeration +
           "component A {\n    in property <Mode> m;\n    match m {\n        Mode.b: Rectangle {}\n        a: { }\n"
           "        c: { }\n    }\n}\n\n"},
      {"component A {\n    in property <bool> f;\n    ma^tch f {\n        true: Rectangle {}\n        false: Text {}\n"
       "    }\n}\n",
       "null"},
      {"component A {\n    in property <int> n;\n    match n^ {\n        1: Rectangle {}\n    }\n}\n",
       "Add '*' case [quickfix]\n"
       "component A {\n    in property <int> n;\n    match n {\n        1: Rectangle {}\n        *: { }\n    }\n}\n\n"},
      {"component A {\n    in property <int> n;\n    match n^ {\n        1: Rectangle {}\n        *: Text {}\n    }\n}\n",
       "null"},
      // An empty match on one line: the closing brace gets a line of its own.
      {"component A {\n    in property <bool> f;\n    match f^ { }\n}\n",
       "Add missing cases [quickfix]\n"
       "component A {\n    in property <bool> f;\n    match f {\n        true: { }\n        false: { }\n    }\n}\n\n"},
      // A comment ending the last case's line stays with it; one on the next line is left alone.
      {"component A {\n    in property <bool> f;\n    match f^ {\n        true: Rectangle {} // yes\n"
       "        // more\n    }\n}\n",
       "Add missing cases [quickfix]\n"
       "component A {\n    in property <bool> f;\n    match f {\n        true: Rectangle {} // yes\n"
       "        false: { }\n        // more\n    }\n}\n\n"},
      // A last case on the brace's line: the new cases are indented from the match.
      {"component A {\n    in property <bool> f;\n    match f^ { true: Rectangle {}\n    }\n}\n",
       "Add missing cases [quickfix]\n"
       "component A {\n    in property <bool> f;\n    match f { true: Rectangle {}\n        false: { }\n    }\n}\n\n"},
      {"component A {\n    in property <bool> f;\n    match f {\n        true: Rect^angle {}\n    }\n}\n", "null"},
      // A case that is no constant: the values cannot be told, but a wildcard always completes.
      {"component A {\n    in property <bool> f;\n    in property <bool> g;\n    match f^ {\n        g: Rectangle {}\n"
       "    }\n}\n",
       "null"},
      {"component A {\n    in property <int> n;\n    in property <int> k;\n    match n^ {\n        k: Rectangle {}\n"
       "    }\n}\n",
       "Add '*' case [quickfix]\n"
       "component A {\n    in property <int> n;\n    in property <int> k;\n    match n {\n        k: Rectangle {}\n"
       "        *: { }\n    }\n}\n\n"},
  };
  // All rows share the fixture, and each one opens a.tarno again with its own text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marked);
    EXPECT_EQ(applied(fixture, c.marked), c.offers);
  }
}

TEST(CodeActions, MissingCasesNeedTheMatchFeature) {
  LanguageFixture fixture;
  // The source is the empty one-line match that gets both bool cases in the test above; here only
  // the feature is absent.
  EXPECT_EQ(applied(fixture, "component A {\n    in property <bool> f;\n    match f^ { }\n}\n"), "null");
}

TEST(CodeActions, AnUnknownNameIsImportedFromTheFilesThatExportIt) {
  LanguageFixture fixture;
  // Button is exported by two files, so it yields two offers, b.tarno before c.tarno. Mode and
  // Knob share b.tarno with it to show that the kind of export matters: an element position
  // accepts a component, a type position an enumeration.
  fixture.open("b.tarno", "export component Button {}\nexport enum Mode { a }\nexport global Knob {}\n");
  fixture.open("c.tarno", "export component Button {}\n");
  fixture.open("d.tarno", "export component Other {}\n");
  // With no import yet, the new line goes to the top of the file. With imports present, a further
  // file's line goes below the last of them. `Buttonn` gets nothing because the name has to match
  // an export exactly, and neither an already imported Button nor the built-in `int` is unknown.
  const Case cases[] = {
      {"component A { Butt^on {} }",
       "import { Button } from \"b.tarno\" [quickfix]\n"
       "import { Button } from \"b.tarno\";\ncomponent A { Button {} }\n"
       "import { Button } from \"c.tarno\" [quickfix]\n"
       "import { Button } from \"c.tarno\";\ncomponent A { Button {} }\n"},
      // A file imported already gets the name added to its list.
      {"import { Other } from \"d.tarno\";\nimport { Mode } from \"b.tarno\";\ncomponent A { Rectangle { Butt^on {} } }",
       "import { Button } from \"b.tarno\" [quickfix]\n"
       "import { Other } from \"d.tarno\";\nimport { Mode, Button } from \"b.tarno\";\n"
       "component A { Rectangle { Button {} } }\n"
       "import { Button } from \"c.tarno\" [quickfix]\n"
       "import { Other } from \"d.tarno\";\nimport { Mode } from \"b.tarno\";\nimport { Button } from \"c.tarno\";\n"
       "component A { Rectangle { Button {} } }\n"},
      {"component A { Butto^nn {} }", "null"},
      // A global is no element.
      {"component A { Kn^ob {} }", "null"},
      {"import { Button } from \"b.tarno\";\ncomponent A { Butt^on {} }", "null"},
      {"component A { in property <Mo^de> m; }",
       "import { Mode } from \"b.tarno\" [quickfix]\n"
       "import { Mode } from \"b.tarno\";\ncomponent A { in property <Mode> m; }\n"},
      {"component A { in property <in^t> m; }", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marked);
    EXPECT_EQ(applied(fixture, c.marked), c.offers);
  }
}

TEST(CodeActions, AnElementCanBeWrappedRemovedRepeatedOrMadeConditional) {
  LanguageFixture fixture;
  // The expected texts hold snippet syntax and are not valid source. A wrap rewrites the element,
  // so each `}` and `$` from the original is escaped inside it; repeating and making conditional
  // only insert a prefix in front of the element, which stays unescaped. A removal drops the
  // element's own `x: 1px` and moves its children out to its place, keeping the blank line between
  // them. A root element is never offered a repetition or a condition.
  const Case cases[] = {
      {"component A {\n    Rectangle {\n        Rect^angle {\n            x: 1px;\n            Text {}\n\n"
       "            Text {}\n        }\n    }\n}\n",
       "Wrap in element [refactor]\n"
       "component A {\n    Rectangle {\n        ${0:element} {\n            Rectangle {\n                x: 1px;\n"
       "                Text {\\}\n\n                Text {\\}\n            \\}\n}\n    }\n}\n\n"
       "Remove element [refactor]\n"
       "component A {\n    Rectangle {\n        Text {}\n\n        Text {}\n    }\n}\n\n"
       "Repeat element [refactor]\n"
       "component A {\n    Rectangle {\n        for ${1:name}[index] in ${0:model} : Rectangle {\n            x: 1px;\n"
       "            Text {}\n\n            Text {}\n        }\n    }\n}\n\n"
       "Make conditional [refactor]\n"
       "component A {\n    Rectangle {\n        if ${0:condition} : Rectangle {\n            x: 1px;\n"
       "            Text {}\n\n            Text {}\n        }\n    }\n}\n\n"},
      // The element's own `$` and `}` stay text inside the snippet; its id stays in front of
      // the wrapper, and a repetition or condition takes the element with its id.
      {"component A {\n    Rectangle {\n        t := Te^xt { text: \"$1\"; }\n    }\n}\n",
       "Wrap in element [refactor]\n"
       "component A {\n    Rectangle {\n        t := ${0:element} {\n            Text { text: \"\\$1\"; \\}\n}\n    }\n}\n\n"
       "Repeat element [refactor]\n"
       "component A {\n    Rectangle {\n        for ${1:name}[index] in ${0:model} : t := Text { text: \"$1\"; }\n"
       "    }\n}\n\n"
       "Make conditional [refactor]\n"
       "component A {\n    Rectangle {\n        if ${0:condition} : t := Text { text: \"$1\"; }\n    }\n}\n\n"},
      // A root element makes way only for one plain child without an id.
      {"component A inherits Rect^angle {\n    Text {}\n}\n",
       "Show Preview\n"
       "Wrap in element [refactor]\n"
       "component A inherits ${0:element} {\n    Rectangle {\n        Text {\\}\n    \\}\n}\n\n"
       "Remove element [refactor]\n"
       "component A inherits Text {}\n\n"},
      {"component A inherits Rect^angle {\n    Text {}\n    Text {}\n}\n",
       "Show Preview\n"
       "Wrap in element [refactor]\n"
       "component A inherits ${0:element} {\n    Rectangle {\n        Text {\\}\n        Text {\\}\n    \\}\n}\n\n"},
      // Repeated and conditional children are not kept by a removal; a repeated body is not repeated again.
      {"component A {\n    Rectangle {\n        for x in 2 : Rect^angle { if true : Text {} }\n    }\n}\n",
       "Wrap in element [refactor]\n"
       "component A {\n    Rectangle {\n        for x in 2 : ${0:element} {\n            Rectangle { if true : Text {\\} \\}\n"
       "}\n    }\n}\n\n"},
      // A leaf has nothing to keep.
      {"component A { Rectangle { Te^xt {} } }",
       "Wrap in element [refactor]\ncomponent A { Rectangle { ${0:element} {\n    Text {\\}\n} } }\n"
       "Repeat element [refactor]\ncomponent A { Rectangle { for ${1:name}[index] in ${0:model} : Text {} } }\n"
       "Make conditional [refactor]\ncomponent A { Rectangle { if ${0:condition} : Text {} } }\n"},
  };
  for (const Case& c : cases) {
    // The trace prints the row's source, which tells the rows apart when one of them fails.
    SCOPED_TRACE(c.marked);
    EXPECT_EQ(applied(fixture, c.marked, snippet_client), c.offers);
  }
  // Without snippets, not even the removal (which has no placeholder) is offered.
  EXPECT_EQ(applied(fixture, "component A {\n    Rectangle {\n        Rect^angle {\n            Text {}\n        }\n"
                             "    }\n}\n"),
            "null");
}

// The text a snippet edit leaves once the editor fills the placeholder `${0:...}` with `fill`.
std::string expanded(std::string_view snippet, std::string_view fill) {
  // Handles just what a wrap offer contains: backslash escapes and the placeholder numbered 0.
  // With the fill `Rectangle`, `${0:element} {\}` becomes `Rectangle {}`. A placeholder with
  // another number would be copied as it stands.
  std::string text;
  for (std::size_t i = 0; i < snippet.size(); ++i) {
    // The escape is tested before the placeholder, so `\$` yields a literal dollar sign and cannot
    // start one. A backslash at the very end has nothing to escape and is copied as text.
    if (snippet[i] == '\\' && i + 1 < snippet.size()) {
      text += snippet[++i];
    } else if (snippet.substr(i).starts_with("${0:")) {
      text += fill;
      // Moves to the brace that closes the placeholder; the loop's increment then steps past it.
      // The placeholder must therefore be closed, and its default text must hold no brace.
      i = snippet.find('}', i);
    } else {
      text += snippet[i];
    }
  }
  return text;
}

// Error messages of every document the session compiled, with their files.
std::string errors_of(const i_tarno_editor_preview::DiagnosticsList& list) {
  // An empty result means that no document in the list has an error. Warnings, and diagnostics
  // that carry no severity, are left out. Each line reads like `a.tarno: message`, with the file
  // name cut from the URI after its last slash; a URI without a slash is kept whole, since npos +
  // 1 wraps to 0.
  std::string errors;
  for (const auto& document : list)
    for (const auto& diagnostic : document.diagnostics)
      if (diagnostic.severity && *diagnostic.severity == i_tarno_common::protocol::DiagnosticSeverity::Error)
        errors += document.uri.substr(document.uri.rfind('/') + 1) + ": " + diagnostic.message + "\n";
  return errors;
}

TEST(CodeActions, AWrappedRootKeepsWhatTheComponentDeclaresAndStillCompiles) {
  LanguageFixture fixture;
  // Its users set and read the component's own members; its children reach them through `root`.
  fixture.load("b.tarno",
               "import { A } from \"a.tarno\";\n"
               "export component B { a := A { count: 3; clicked => { a.count += 1; } } Text { text: a.label; } }\n");
  // Mixes members the component declares with things that belong to the Rectangle, so that the
  // wrap has to sort them line by line.
  const std::string marked =
      "export component A inherits Rect^angle {\n"
      "    in-out property <int> count;\n"
      "    callback clicked();\n"
      "    out property <string> label: \"n\" + self.count; // shown\n"
      "    background: self.count > 1 ? red : blue;\n"
      "    clicked => { count += 1; }\n"
      "    changed count => { self.count = max(self.count, 0); }\n"
      "    animate background { duration: 100ms; }\n"
      "    states [\n"
      "        big when self.count > 5 : { border-width: 2px; }\n"
      "    ]\n"
      "    t := Text { text: root.label; }\n"
      "}\n";
  // Declarations, the handler for `clicked` and the `changed count` block stay on the root, the
  // trailing comment included. The background, its animation, the states and the child move into
  // the inner Rectangle. In the moved lines `self` would now mean that Rectangle, which has no
  // `count`, so `self.count` becomes `root.count`; in the lines that stay, `self` is still right.
  const std::string wrapped =
      "export component A inherits ${0:element} {\n"
      "    in-out property <int> count;\n"
      "    callback clicked();\n"
      "    out property <string> label: \"n\" + self.count; // shown\n"
      "    clicked => { count += 1; \\}\n"
      "    changed count => { self.count = max(self.count, 0); \\}\n"
      "    Rectangle {\n"
      "        background: root.count > 1 ? red : blue;\n"
      "        animate background { duration: 100ms; \\}\n"
      "        states [\n"
      "            big when root.count > 5 : { border-width: 2px; \\}\n"
      "        ]\n"
      "        t := Text { text: root.label; \\}\n"
      "    \\}\n"
      "}\n";
  const std::string offers = applied(fixture, marked, snippet_client);
  // Compares the whole list, which also proves that no removal is offered: the only child has an
  // id, `t`.
  EXPECT_EQ(offers, "Show Preview\nWrap in element [refactor]\n" + wrapped + "\n");
  // A baseline with the unwrapped component. An error here would make the checks after the wrap
  // meaningless, so the test stops.
  ASSERT_EQ(errors_of(fixture.context.editor_session.check_document(fixture.uri("b.tarno"))), "");
  // The placeholder can be filled with any element, so the result has to compile with wrappers of
  // different kinds.
  for (std::string_view wrapper : {"VerticalLayout", "Rectangle", "Flickable"}) {
    SCOPED_TRACE(wrapper);
    auto& session = fixture.context.editor_session;
    // Replaces a.tarno in the session with the expanded snippet. b.tarno is then checked against
    // it, because it sets `count`, handles `clicked` and reads `label` from outside.
    EXPECT_EQ(errors_of(session.load_document(expanded(wrapped, wrapper), fixture.uri("a.tarno"), 3)), "");
    EXPECT_EQ(errors_of(session.check_document(fixture.uri("b.tarno"))), "");
  }
}

TEST(CodeActions, AWrappedRootThatItsDeclarationsReadGetsAnId) {
  LanguageFixture fixture;
  fixture.load("b.tarno",
               "import { A } from \"a.tarno\";\n"
               "export component B { A { activated => { } } }\n");
  // `self.` in what stays on the new root meant the wrapped element; the id `inner` is taken.
  const std::string marked =
      "export component A inherits Touch^Area {\n"
      "    callback activated <=> self.clicked;\n"
      "    out property <bool> down: self.pressed && inner.visible;\n"
      "    inner := Text { text: root.down ? \"down\" : \"up\"; }\n"
      "}\n";
  // The declarations must stay on the root to remain visible to users of A, so they need a name
  // for the element that moved inwards. `inner` is in use, which leads to `inner-2`. The existing
  // `inner.visible` and `root.down` keep their meaning and are not touched.
  const std::string wrapped =
      "export component A inherits ${0:element} {\n"
      "    callback activated <=> inner-2.clicked;\n"
      "    out property <bool> down: inner-2.pressed && inner.visible;\n"
      "    inner-2 := TouchArea {\n"
      "        inner := Text { text: root.down ? \"down\" : \"up\"; \\}\n"
      "    \\}\n"
      "}\n";
  // A substring check is enough, as the other offers at this cursor are not the subject here.
  EXPECT_THAT(applied(fixture, marked, snippet_client),
              ::testing::HasSubstr("Wrap in element [refactor]\n" + wrapped + "\n"));
  auto& session = fixture.context.editor_session;
  // Compiling shows that `inner-2` can be named by declarations that stand in front of the element
  // it belongs to.
  EXPECT_EQ(errors_of(session.load_document(expanded(wrapped, "VerticalLayout"), fixture.uri("a.tarno"), 2)), "");
  EXPECT_EQ(errors_of(session.check_document(fixture.uri("b.tarno"))), "");
}

TEST(CodeActions, ARemovedRootLeavesWhatTheComponentDeclaresToItsChild) {
  LanguageFixture fixture;
  fixture.load("b.tarno",
               "import { A } from \"a.tarno\";\n"
               "export component B { a := A { count: 3; clicked => { a.count += 1; } } }\n");
  // The title belongs to the Window and has to go with it, while `count`, `clicked` and its
  // handler belong to the component and must survive.
  const std::string marked =
      "export component A inherits Win^dow {\n"
      "    in-out property <int> count;\n"
      "    callback clicked();\n"
      "    title: \"Counter\";\n"
      "    clicked => { count += 1; }\n"
      "    VerticalLayout {\n"
      "        Text { text: root.count; }\n"
      "    }\n"
      "}\n";
  // The child's type takes the place of Window, the component's members come first, and the
  // child's own content follows one level further out. `root.count` needs no change, since the
  // root still declares `count`.
  const std::string removed =
      "export component A inherits VerticalLayout {\n"
      "    in-out property <int> count;\n"
      "    callback clicked();\n"
      "    clicked => { count += 1; }\n"
      "    Text { text: root.count; }\n"
      "}\n";
  const std::string offers = applied(fixture, marked, snippet_client);
  EXPECT_THAT(offers, ::testing::HasSubstr("Remove element [refactor]\n" + removed + "\n"));
  auto& session = fixture.context.editor_session;
  // b.tarno still sets `count` and handles `clicked`, so both files are compiled again with the
  // removed form.
  EXPECT_EQ(errors_of(session.load_document(removed, fixture.uri("a.tarno"), 2)), "");
  EXPECT_EQ(errors_of(session.check_document(fixture.uri("b.tarno"))), "");
  // A child on one line gets its body on a line of its own.
  EXPECT_THAT(applied(fixture,
                      "export component A inherits Win^dow {\n    in-out property <int> count;\n"
                      "    callback clicked();\n    Text { text: root.count; }\n}\n",
                      snippet_client),
              ::testing::HasSubstr("Remove element [refactor]\nexport component A inherits Text {\n"
                                   "    in-out property <int> count;\n    callback clicked();\n"
                                   "    text: root.count;\n}\n"));
}

TEST(CodeActions, ABareColourOrEnumerationValueCanBeQualified) {
  LanguageFixture fixture;
  const std::string enumerations = "enum E1 { shared } enum E2 { shared }\n";
  // In the condition of `? :` no colour or enumeration is expected, so a bare `red` or `shared`
  // stays unresolved and has to be qualified. When several enumerations have the value, each gives
  // its own offer, in declaration order. A name that is already qualified, or that matches no
  // known value, gets nothing.
  const Case cases[] = {
      {"component A { in property <int> n: r^ed ? 1 : 2; }",
       "Qualify as 'Colors.red' [quickfix]\ncomponent A { in property <int> n: Colors.red ? 1 : 2; }\n"},
      {enumerations + "component A { in property <int> n: sha^red ? 1 : 2; }",
       "Qualify as 'E1.shared' [quickfix]\n" + enumerations +
           "component A { in property <int> n: E1.shared ? 1 : 2; }\n"
           "Qualify as 'E2.shared' [quickfix]\n" +
           enumerations + "component A { in property <int> n: E2.shared ? 1 : 2; }\n"},
      // The expected type resolves these.
      {"component A { Rectangle { background: r^ed; } }", "null"},
      {enumerations + "component A { in property <E1> e: sha^red; }", "null"},
      // So do locals and arguments.
      {"component A { callback c(int); c(red) => { debug(r^ed); } }", "null"},
      {"component A { function f() { let red = 1; debug(r^ed); } }", "null"},
      {"component A { in property <int> n: Colors.r^ed ? 1 : 2; }", "null"},
      {"component A { in property <int> n: nothing-^known; }", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marked);
    EXPECT_EQ(applied(fixture, c.marked), c.offers);
  }
}

TEST(CodeActions, AnImplementStatementGetsTheDeclarationsItsInterfaceMisses) {
  LanguageFixture fixture;
  enable(fixture, features::ExperimentalFeature::Interfaces);
  const std::string interfaces = "interface I { in property <int> b; callback a(); }\ninterface J { in property <int> c; }\n";
  // The new declarations go directly below the statement for I, not to the end of the component,
  // so the lines for J are unaffected.
  const std::string offer =
      "Add the missing declarations for 'I' [quickfix]\n" + interfaces +
      "component C {\n    implements I <=> self;\n    callback a();\n    in property <int> b;\n"
      "    implements J <=> self;\n    in property <int> c;\n}\n\n";
  // The keyword and the interface's name are both accepted as cursor positions.
  for (std::string_view at : {"impl^ements I <=> self;", "implements ^I <=> self;"}) {
    const std::string marked = interfaces + "component C {\n    " + std::string(at) +
                               "\n    implements J <=> self;\n    in property <int> c;\n}\n";
    SCOPED_TRACE(marked);
    EXPECT_EQ(applied(fixture, marked), offer);
  }
  EXPECT_EQ(applied(fixture, interfaces + "component C {\n    implements I <=> self;\n    implements ^J <=> self;\n"
                                          "    in property <int> c;\n}\n"),
            "null");
}

}  // namespace
}  // namespace tarno_lsp::language
