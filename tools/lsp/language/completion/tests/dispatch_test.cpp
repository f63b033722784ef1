// The place of the cursor picks the kind of items: one table per group of
// places, each answer checked as the editor receives it.
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "compiler/loader/experimental_features.h"
#include "lsp/language/completion_request.h"
#include "lsp/language/tests/language_fixture.h"

namespace tarno_lsp::language::completion {
namespace {

namespace json = boost::json;
using ::testing::Contains;
using ::testing::IsSupersetOf;
using ::testing::Not;
using language::testing::LanguageFixture;
namespace features = i_tarno_compiler;

// Both switches are off unless a row sets them. The tables fill this by position, so `{false,
// true}` means no snippets but the features on, and `{}` means neither.
struct Options {
  bool snippets = false;
  bool features = false;  // "match" and "interfaces"
};

// Can be called again on the same fixture: each call replaces the client capabilities and either
// sets or clears the feature bits, so nothing of an earlier call remains. Tests use this to ask
// for the same text with and without snippets.
void configure(LanguageFixture& fixture, Options options) {
  // The capability goes in as JSON text, in the nesting in which a client sends it. The five
  // closing braces match the five objects opened before the flag.
  fixture.context.init_param = json::parse(
      std::string(R"j({"capabilities":{"textDocument":{"completion":{"completionItem":{"snippetSupport":)j") +
      (options.snippets ? "true" : "false") + "}}}}}");
  // The loader's register compiles with the features, the configuration
  // tells completion about them.
  auto& loader = fixture.context.editor_session.document_cache().type_loader();
  // One mask with both bits, so that a test switches the two features together and cannot have one
  // without the other.
  const auto both = features::feature_bit(features::ExperimentalFeature::Match) |
                    features::feature_bit(features::ExperimentalFeature::Interfaces);
  // The loop runs over pointers so that the assignment reaches the loader's own masks. Or-ing adds
  // the two bits and and-ing with the complement removes just those two; other feature bits keep
  // their state.
  for (auto* enabled : {&loader.config.experimental_features, &loader.type_register->experimental_features})
    *enabled = options.features ? (*enabled | both) : (*enabled & ~both);
}

// The answer's JSON text.
std::string answer_at(LanguageFixture& fixture, std::string_view marked) {
  // The document has to be opened first, since the position of the request comes from the cursor
  // that `open` returns for the marked text.
  auto cursor = fixture.open("a.tarno", marked);
  auto answer = completion_request({fixture.uri("a.tarno"), cursor.position}, fixture.context);
  // A failed request gives the bare word `error`, which is no JSON text. It can therefore not be
  // mistaken for the answer `null`, which many rows expect, nor for a string, which would carry
  // quotes.
  return answer ? json::serialize(*answer) : "error";
}

// Each item of the answer, one JSON text each; the answer itself when it is
// no list.
std::vector<std::string> items_at(LanguageFixture& fixture, std::string_view marked) {
  // Works like `answer_at`, but splits the list, so that a test can look for single items without
  // fixing the whole answer.
  auto cursor = fixture.open("a.tarno", marked);
  auto answer = completion_request({fixture.uri("a.tarno"), cursor.position}, fixture.context);
  // An answer of `null` becomes the single entry "null" instead of an empty vector. A matcher that
  // misses its item then prints what came back.
  if (!answer || !answer->is_array()) return {answer ? json::serialize(*answer) : "error"};
  std::vector<std::string> out;
  for (const auto& item : answer->as_array()) out.push_back(json::serialize(item));
  return out;
}

// Keeps order and duplicates, one label for each item, so an index found among the labels is also
// valid in `items`, and a repeated label can be counted.
std::vector<std::string> labels_of(const std::vector<std::string>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) {
    auto parsed = json::parse(item);
    // An entry that is no object, such as the "null" that `items_at` passes on, stands for itself
    // instead of failing at the lookup of `label`.
    out.push_back(parsed.is_object() ? std::string(parsed.at("label").as_string()) : item);
  }
  return out;
}

// Compares the complete JSON text, so a changed order of items or fields, or an additional field,
// fails a row just as a wrong label does.
TEST(CompletionDispatch, SmallAnswersAreExact) {
  struct Case {
    std::string marked;
    Options options;
    // `null` and `[]` are different answers. A `match` over TextWrap whose three values are all
    // written gives an empty list, while a `match` over an int that already has its `*` case gives
    // `null`.
    std::string answer;
  };
  // Shared by the header rows, which run with and without snippets. The text is the same for both
  // because this item carries no insert text.
  const std::string inherits = R"j([{"label":"inherits","kind":14,"detail":""}])j";
  // The first two rows show the scheme. `true` is already written in the `match` over a bool, so
  // just `false` is left to offer; the same text with the features off gives `null`. Rows that
  // differ in a single option should stay next to each other.
  const Case cases[] = {
      // Match cases, only with the feature on.
      {"component A {\n in property <bool> b;\n match b {\n  true: Rectangle {}\n  ^\n }\n}\n", {false, true},
       R"j([{"label":"false","kind":14,"detail":""}])j"},
      {"component A {\n in property <bool> b;\n match b {\n  true: Rectangle {}\n  ^\n }\n}\n", {false, false},
       "null"},
      {"component A {\n in property <TextWrap> w;\n match w {\n  no-wrap: Rectangle {}\n  word-wrap: Rectangle {}\n"
       "  char-wrap: Rectangle {}\n  ^\n }\n}\n",
       {false, true}, "[]"},
      {"component A {\n in property <TextWrap> w;\n match w {\n  no-wrap: Rectangle {}\n  ^\n }\n}\n", {false, true},
       R"j([{"label":"word-wrap","kind":20,"detail":""},{"label":"char-wrap","kind":20,"detail":""}])j"},
      // The case being typed does not cover its own value.
      {"component A {\n in property <bool> b;\n match b {\n  tr^: Rectangle {}\n }\n}\n", {false, true},
       R"j([{"label":"true","kind":14,"detail":""},{"label":"false","kind":14,"detail":""}])j"},
      {"component A {\n in property <int> n;\n match n {\n  1: Rectangle {}\n  *: Rectangle {}\n  ^\n }\n}\n",
       {false, true}, "null"},
      {"component A {\n in property <int> n;\n match n {\n  1: Rectangle {}\n  ^\n }\n}\n", {false, true},
       R"j([{"label":"*","kind":14,"detail":""}])j"},
      // Component headers and the document level.
      {"component Foo ^", {}, inherits},
      {"export component Foo ^", {true, false}, inherits},
      {"component Foo inherits ^ Rectangle {}", {}, "null"},
      {"interface I2 ^ {}", {true, true}, inherits},
      {"component A {\n states [\n  pressed ^\n ]\n}\n", {true, false},
       R"j([{"label":"when","kind":14,"detail":"","insertText":"when $1: {\n    $0\n}","insertTextFormat":2}])j"},
      {"component A {\n states [\n  pressed ^\n ]\n}\n", {false, false}, R"j([{"label":"when","kind":14,"detail":""}])j"},
      // Left of `<=>` nothing is written by completion.
      {"component A {\n in-out property <int> p <^=> q;\n in-out property <int> q;\n}\n", {}, "null"},
      // A name typed after a dot, or a first name nothing knows.
      {"import { Settings } from \"b.tarno\";\ncomponent A {\n property <int> x: Settings.le^;\n}\n", {true, false},
       "null"},
      {"component A {\n property <int> x: Nope.^;\n}\n", {true, false}, "null"},
      {"import { Settings } from \"b.tarno\";\ncomponent A {\n property <int> x: Settings.^;\n}\n", {true, false},
       R"j([{"label":"cb(..)","kind":2,"insertText":"cb(${1:a})","insertTextFormat":2},)j"
       R"j({"label":"level","kind":10,"detail":"int"}])j"},
      // `changed` with its property still missing, and after the arrow.
      {"component A {\n in property <int> p;\n changed =>^ {}\n}\n", {}, "null"},
      {"component A {\n callback cb(^);\n}\n", {}, "null"},
      {"component A {\n property <int> x^;\n}\n", {}, "null"},
      {"component A {\n property <int> x: 1;\n}\nexport { A^ }", {}, "null"},
      // Inside a comment nothing is offered, at the end of a line comment neither.
      {"component A {\n // see root.^\n}\n", {}, "null"},
      {"component A {\n // the wi^dth\n}\n", {}, "null"},
      {"component A {\n Text { /* root.^ */ }\n}\n", {}, "null"},
  };
  // Each row gets its own fixture, so neither the documents nor the options of one row can
  // influence the next.
  for (const Case& c : cases) {
    // The marked text names the failing row in the output, caret included.
    SCOPED_TRACE(c.marked);
    LanguageFixture fixture;
    configure(fixture, c.options);
    // Loaded for every row, though just the rows that import `Settings` name it. Its callback and
    // its property are the two items expected after `Settings.`; once `le` is typed there, the
    // expected answer is `null`.
    constexpr std::string_view sibling = "export global Settings { in property <int> level; callback cb(a: int); }\n";
    // The stream is a temporary and closes at the end of this statement, so the file is completely
    // written before the next line loads the same text. Keeping it in a named variable could leave
    // the text in the buffer.
    std::ofstream(fixture.dir / "b.tarno") << sibling;
    // Has to come before `answer_at`, which opens the document that imports from this one.
    fixture.load("b.tarno", sibling);
    EXPECT_EQ(answer_at(fixture, c.marked), c.answer);
  }
  // Right after a block comment the element's place is completed again.
  LanguageFixture fixture;
  EXPECT_THAT(items_at(fixture, "component A {\n /* x */^\n}\n"),
              Contains(R"j({"label":"width","kind":10,"detail":"length"})j"));
}

// Checks the list twice on one fixture, first with snippets and without the features, then the
// other way round. The order of the labels is part of what is expected.
TEST(CompletionDispatch, DocumentLevelOffersTheDeclarationKeywords) {
  LanguageFixture fixture;
  configure(fixture, {true, false});
  auto items = items_at(fixture, "component A {}\n^");
  // Compared as a whole vector, so this also fixes the number of keywords without the features at
  // eight.
  EXPECT_EQ(labels_of(items), (std::vector<std::string>{"import", "component", "struct", "global", "export",
                                                        "export component", "export struct", "export global"}));
  // Without the features `component` stands at index 1. The snippet has a stop for the name, with
  // a default, and the final stop in the body.
  EXPECT_EQ(items[1], R"j({"label":"component","kind":14,"detail":"","insertText":"component ${1:Component} {\n    $0\n}",)j"
                      R"j("insertTextFormat":2})j");
  // Turns snippets off again as well as turning the features on, which is why the `component` item
  // below has lost its insert text.
  configure(fixture, {false, true});
  items = items_at(fixture, "component A {}\n^");
  // Fatal, because the lines below index up to 9 and would read past the end of a shorter list.
  // The features add two entries to the eight from before.
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items[1], R"j({"label":"component","kind":14,"detail":""})j");
  EXPECT_EQ(labels_of(items)[9], "export interface");
}

// Answers that are long lists: which items they must and must not hold.
TEST(CompletionDispatch, ListsHoldTheItemsOfTheirPlace) {
  // Both lists hold complete item texts, not labels. An entry in `absent` therefore rules out that
  // exact form: after `:=` the plain `Rectangle` must be there, while the same label with the
  // insert text `Rectangle {$1}` must not.
  struct Case {
    std::string marked;
    Options options;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // The typed letters do not narrow the answer: with `wid` before the caret the first row still
  // expects `background`, and `in` in a type position still expects `length`. What is tested is
  // the kind of place. An item's `sortText` starts with `#`, which comes before the letters, so an
  // editor that sorts by it puts those items ahead of ones such as `width` that are sorted by
  // their label.
  const Case cases[] = {
      // Left of a binding's colon: properties only.
      {"component A {\n Rectangle {\n  wid^: 5px;\n }\n}\n",
       {true, false},
       {R"j({"label":"width","kind":10,"detail":"length"})j",
        R"j({"label":"background","kind":10,"detail":"brush","sortText":"#background"})j"},
       {R"j({"label":"clicked","kind":2,"detail":"callback()","sortText":"#clicked"})j"}},
      // The name of a callback connection: callbacks only.
      {"component A {\n TouchArea {\n  cli^ => {}\n }\n}\n",
       {true, false},
       {R"j({"label":"clicked","kind":2,"detail":"callback()","sortText":"#clicked"})j",
        R"j({"label":"pointer-event","kind":2,"detail":"callback(event: PointerEvent)","sortText":"#pointer-event"})j"},
       {R"j({"label":"width","kind":10,"detail":"length"})j"}},
      // What `changed` may watch: properties, never callbacks.
      {"component A {\n in property <int> p;\n changed ^=> {}\n}\n",
       {},
       {R"j({"label":"p","kind":10,"detail":"int"})j", R"j({"label":"width","kind":10,"detail":"length"})j"},
       {R"j({"label":"init","kind":2,"detail":"callback()"})j"}},
      {"component A {\n in property <int> p;\n changed p^ => {}\n}\n",
       {},
       {R"j({"label":"p","kind":10,"detail":"int"})j"},
       {}},
      // After `:=` and after a `for` colon, and while a type name is typed.
      {"component A {\n r := ^\n}\n",
       {true, false},
       {R"j({"label":"Rectangle","kind":7,"detail":"element"})j", R"j({"label":"A","kind":7,"detail":"element"})j"},
       {R"j({"label":"Rectangle","kind":7,"detail":"element","insertText":"Rectangle {$1}","insertTextFormat":2})j"}},
      {"component A {\n for i in 3: ^\n}\n", {}, {R"j({"label":"TouchArea","kind":7,"detail":"element"})j"}, {}},
      {"component A {\n Rec^ {}\n}\n", {}, {R"j({"label":"Rectangle","kind":7,"detail":"element"})j"}, {}},
      // Type positions.
      {"component A {\n property <^> x;\n}\n",
       {},
       {R"j({"label":"int","kind":25,"detail":""})j", R"j({"label":"Point","kind":22,"detail":""})j",
        R"j({"label":"TextWrap","kind":13,"detail":""})j"},
       {}},
      {"component A {\n property <in^> x;\n}\n", {}, {R"j({"label":"length","kind":25,"detail":""})j"}, {}},
      // Right of a two-way binding's `<=>`.
      {"component A {\n in-out property <int> q;\n Rectangle { in-out property <int> p <=> ^; }\n}\n",
       {},
       {R"j({"label":"q","kind":10,"detail":"int"})j"},
       {}},
      // Object literal members and the operand of an operator.
      {"component A {\n property <{a: int}> o: { a: ^ };\n}\n",
       {},
       {R"j({"label":"self","kind":7,"detail":"element ref"})j"},
       {}},
      {"component A {\n property <string> s: \"abc\";\n property <int> x: (s).^;\n}\n",
       {true, false},
       {R"j({"label":"character-count","detail":"int"})j",
        R"j({"label":"starts-with(..)","kind":2,"insertText":"starts-with(${1:prefix})","insertTextFormat":2})j"},
       {R"j({"label":"self","kind":7,"detail":"element ref"})j"}},
      // An animation's own properties.
      {"component A {\n Rectangle {\n  animate x { ^ }\n }\n}\n",
       {true, false},
       {R"j({"label":"duration","kind":10,"detail":"duration","insertText":"duration: $1;","insertTextFormat":2})j",
        R"j({"label":"easing","kind":10,"detail":"easing","insertText":"easing: $1;","insertTextFormat":2})j"},
       {}},
  };
  // The options vary by row here, because several expected items exist in a snippet form and in a
  // plain form, and the texts must match exactly.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marked);
    LanguageFixture fixture;
    configure(fixture, c.options);
    auto items = items_at(fixture, c.marked);
    // Order and additional items are ignored, so a new property or element in the builtin types
    // does not break these rows.
    EXPECT_THAT(items, IsSupersetOf(c.present));
    // Checked one at a time, so that each unwanted item is reported by itself and one failure does
    // not hide the others.
    for (const auto& item : c.absent) EXPECT_THAT(items, Not(Contains(item)));
  }
}

// The reserved properties that only mean something in some parents or on
// some elements.
TEST(CompletionDispatch, ReservedPropertiesFitTheElementAndItsParent) {
  // Here the two lists hold labels, not item texts, since the question is just whether a property
  // is offered at all.
  struct Case {
    std::string marked;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // The rows vary one thing at a time. The same Rectangle is offered `col` and `row` in a
  // GridLayout but `layout-order` in a VerticalLayout, so those depend on the parent. Replacing
  // the Rectangle by a Text in the same VerticalLayout removes `clip` and `drop-shadow-blur`, so
  // these depend on the element itself.
  const Case cases[] = {
      {"component A {\n GridLayout {\n  Rectangle {\n   ^\n  }\n }\n}\n",
       {"col", "row", "colspan", "rowspan", "clip", "drop-shadow-blur", "x", "background"},
       {"layout-order", "dialog-button-role"}},
      {"component A {\n VerticalLayout {\n  Rectangle {\n   ^\n  }\n }\n}\n",
       {"layout-order", "cross-axis-self-alignment", "clip"},
       {"col", "row"}},
      {"component A {\n VerticalLayout {\n  Text {\n   ^\n  }\n }\n}\n",
       {"layout-order", "text"},
       {"clip", "drop-shadow-blur", "col"}},
      {"component A {\n ^\n}\n",
       {"x", "width"},
       {"col", "row", "colspan", "rowspan", "layout-order", "cross-axis-self-alignment", "dialog-button-role"}},
      // A global's body has no geometry and no children.
      {"global G {\n in property <int> level;\n ^\n}\n", {"level", "property"}, {"x", "width", "Rectangle", "for"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marked);
    LanguageFixture fixture;
    // The fixture keeps its initial options. Labels are enough here, so the insert texts that
    // snippets would add do not matter.
    auto labels = labels_of(items_at(fixture, c.marked));
    EXPECT_THAT(labels, IsSupersetOf(c.present));
    for (const auto& label : c.absent) EXPECT_THAT(labels, Not(Contains(label)));
  }
}

// Covers the three sources of an element body's list together: what the base declares, what the
// element declares itself, and the elements that can be its children.
TEST(CompletionDispatch, ElementBodiesOfferDeclarationsInheritedPropertiesAndChildren) {
  // Two details of this text matter. `picked` names all its parameters, so its snippet can list
  // them as `picked(index, label)`; `half` leaves the first one unnamed, so its snippet is just
  // `half => {$1}`. The inner `background` is a string, unlike the brush of the same name that
  // comes with Rectangle.
  constexpr std::string_view marked =
      "component Base inherits Rectangle {\n"
      " in property <int> my_count;\n"
      " out property <int> result;\n"
      " callback picked(index: int, label: string);\n"
      " callback half(int, label: string);\n"
      "}\n"
      "component A {\n"
      " Base {\n"
      "  in property <string> background;\n"
      "  callback done;\n"
      "  ^\n"
      " }\n"
      "}\n";
  LanguageFixture fixture;
  configure(fixture, {true, false});
  auto items = items_at(fixture, marked);
  // `my_count` keeps its underscore in the label, the sort text and the insert text. A label
  // rewritten to `my-count` would fail here.
  EXPECT_THAT(items, IsSupersetOf(std::vector<std::string>{
                         // Inherited, with the spelling of their declaration.
                         R"j({"label":"my_count","kind":10,"detail":"int","sortText":"#my_count","insertText":"my_count: ",)j"
                         R"j("insertTextFormat":2})j",
                         R"j({"label":"picked","kind":2,"detail":"callback(index: int, label: string)","sortText":"#picked",)j"
                         R"j("insertText":"picked(index, label) => {$1}","insertTextFormat":2})j",
                         R"j({"label":"half","kind":2,"detail":"callback(int, label: string)","sortText":"#half",)j"
                         R"j("insertText":"half => {$1}","insertTextFormat":2})j",
                         // Own declarations, after the inherited ones.
                         R"j({"label":"background","kind":10,"detail":"string","sortText":"#background","insertText":)j"
                         R"j("background: ","insertTextFormat":2})j",
                         R"j({"label":"done","kind":2,"detail":"callback","sortText":"#done","insertText":"done => {$1}",)j"
                         R"j("insertTextFormat":2})j",
                         R"j({"label":"Rectangle","kind":7,"detail":"element","insertText":"Rectangle {$1}","insertTextFormat":2})j",
                     }));
  auto labels = labels_of(items);
  // An output is no place for a binding; the own `background` hides the base's.
  EXPECT_THAT(labels, Not(Contains("result")));
  // Together with the item above, whose detail is `string`, this shows that the element's own
  // declaration is the one that stays. Checking the item alone would not notice a second
  // `background` with the type brush.
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "background"), 1);
  // Compares positions in the list. A missing label would give `end()`, but both items are already
  // required above, so the comparison is about the order.
  EXPECT_LT(std::find(labels.begin(), labels.end(), "my_count"), std::find(labels.begin(), labels.end(), "done"));

  // Same fixture and same text, now without snippets.
  configure(fixture, {false, false});
  // Searches the whole item text, so the one substring covers both `insertText` and
  // `insertTextFormat`.
  for (const auto& item : items_at(fixture, marked)) EXPECT_THAT(item, Not(::testing::HasSubstr("insertText"))) << item;
}

TEST(CompletionDispatch, ElementBodiesOfferOnlyWhatCanBeWrittenThere) {
  // The base's function is called, not bound; an element that takes no
  // children is offered no component of another file to import either.
  constexpr std::string_view sibling = "export component Other { }\n";
  // Holds both elements under test. The caret starts in `Base`, which takes children, and is moved
  // to `Button` further down, so that the two answers differ by the element alone.
  constexpr std::string_view marked =
      "import { Button } from \"std-widgets.tarno\";\n"
      "component Base inherits Rectangle {\n"
      " in property <int> level;\n"
      " public function reset() { }\n"
      "}\n"
      "component A {\n"
      " Base { ^ }\n"
      " Button { }\n"
      "}\n";
  LanguageFixture fixture;
  configure(fixture, {true, false});
  // The file is written and loaded before the first request, so that `Other` can be offered for
  // import although the marked text never mentions it.
  std::ofstream(fixture.dir / "b.tarno") << sibling;
  fixture.load("b.tarno", sibling);
  auto labels = labels_of(items_at(fixture, marked));
  EXPECT_THAT(labels, Contains("level"));
  EXPECT_THAT(labels, Not(Contains("reset")));
  // Shows that the component of the other file is on offer where children are allowed. Without
  // this, its absence in `Button` would prove nothing.
  EXPECT_THAT(labels, Contains("Other (import from \"b.tarno\")"));
  std::string in_text(marked);
  // The old caret is removed first, so that the text has a single one and the offset searched for
  // next is already that of the final text.
  in_text.erase(in_text.find('^'), 1);
  // `Button { ` is nine characters long, so the caret lands between the braces. The import line
  // reads `Button }` and is not matched, which leaves the element as the first hit.
  in_text.insert(in_text.find("Button { ") + 9, "^");
  auto text_labels = labels_of(items_at(fixture, in_text));
  // Makes sure that the answer is a real list for `Button`, so that the missing import below is
  // not the result of an empty one.
  EXPECT_THAT(text_labels, Contains("text"));
  EXPECT_THAT(text_labels, Not(Contains("Other (import from \"b.tarno\")")));
}

TEST(CompletionDispatch, DeclarationKeywordsReplaceWhatIsTypedOfThemOnTheCursorsLine) {
  // `label` picks one item out of the answer and `item` is its complete text. Several rows share
  // the same marked text and differ just in the label, because the range of the edit depends on
  // the label.
  struct Case {
    std::string marked;
    bool snippets;
    std::string label;
    std::string item;
  };
  // In the first row `in-out pro` starts at character 4 and is a beginning of `in-out property`,
  // so the edit covers 4 to 14 and replaces both words. For `in property` it is no beginning, so
  // the edit covers just `pro`, from 11 to 14. With `in-out ` alone, the range for `in-out
  // property` ends at 11, behind the blank, while `property` gets the empty range at 11.
  const Case cases[] = {
      {"component A {\n    in-out pro^\n}\n", true, "in-out property",
       R"j({"label":"in-out property","kind":14,"detail":"","insertTextFormat":2,"textEdit":{"range":{"start":)j"
       R"j({"line":1,"character":4},"end":{"line":1,"character":14}},"newText":"in-out property <${1:int}> ${2:name};"}})j"},
      {"component A {\n    in-out ^\n}\n", true, "in-out property",
       R"j({"label":"in-out property","kind":14,"detail":"","insertTextFormat":2,"textEdit":{"range":{"start":)j"
       R"j({"line":1,"character":4},"end":{"line":1,"character":11}},"newText":"in-out property <${1:int}> ${2:name};"}})j"},
      // A word that starts no label leaves the edit at the cursor's word.
      {"component A {\n    in-out pro^\n}\n", true, "in property",
       R"j({"label":"in property","kind":14,"detail":"","insertTextFormat":2,"textEdit":{"range":{"start":)j"
       R"j({"line":1,"character":11},"end":{"line":1,"character":14}},"newText":"in property <${1:int}> ${2:name};"}})j"},
      {"component A {\n    in-out pro^\n}\n", false, "in-out property",
       R"j({"label":"in-out property","kind":14,"detail":"","textEdit":{"range":{"start":)j"
       R"j({"line":1,"character":4},"end":{"line":1,"character":14}},"newText":"in-out property"}})j"},
      // On an empty line the blank before the cursor starts on an earlier line;
      // its indentation stays.
      {"component A {\n\n    ^\n}\n", true, "property",
       R"j({"label":"property","kind":14,"detail":"","insertTextFormat":2,"textEdit":{"range":{"start":)j"
       R"j({"line":2,"character":4},"end":{"line":2,"character":4}},"newText":"property <${1:int}> ${2:name};"}})j"},
      // After a blank on the cursor's line nothing is typed: the blank stays.
      {"component A { Text { ^ } }\n", false, "callback",
       R"j({"label":"callback","kind":14,"detail":"","textEdit":{"range":{"start":)j"
       R"j({"line":0,"character":21},"end":{"line":0,"character":21}},"newText":"callback"}})j"},
      {"component A {\n    in-out ^\n}\n", false, "property",
       R"j({"label":"property","kind":14,"detail":"","textEdit":{"range":{"start":)j"
       R"j({"line":1,"character":11},"end":{"line":1,"character":11}},"newText":"property"}})j"},
  };
  for (const Case& c : cases) {
    // The label is part of the trace because the text alone does not identify a row.
    SCOPED_TRACE(c.marked + " " + c.label);
    LanguageFixture fixture;
    configure(fixture, {c.snippets, false});
    auto items = items_at(fixture, c.marked);
    auto labels = labels_of(items);
    // Takes the first item with that label; the search relies on `labels` and `items` having the
    // same order.
    auto found = std::find(labels.begin(), labels.end(), c.label);
    // Fatal, since the index computed on the next line would otherwise point past the last item.
    ASSERT_NE(found, labels.end());
    EXPECT_EQ(items[static_cast<std::size_t>(found - labels.begin())], c.item);
  }
}

// Tells which statements are offered by the kind of the enclosing declaration, on top of the
// feature switch.
TEST(CompletionDispatch, StatementKeywordsFitTheDeclaration) {
  struct Case {
    std::string marked;
    Options options;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // The first two rows differ in the features: `match` and `implements` appear just with them. The
  // others have the features on, so what is absent there is due to the declaration. A global has
  // neither `animate` nor `for`, while an interface has both and still lacks `match` and
  // `implements`.
  const Case cases[] = {
      {"component A {\n ^\n}\n", {}, {"animate", "changed", "states", "for", "if", "@children"}, {"match", "implements"}},
      {"component A {\n ^\n}\n", {false, true}, {"for", "match", "implements"}, {}},
      {"global G {\n ^\n}\n", {false, true}, {"property", "callback"}, {"animate", "for", "match", "implements"}},
      // An id spelt `global` makes the element count as in a global.
      {"component A {\n global := Rectangle {\n  ^\n }\n}\n", {false, true}, {"property"}, {"animate", "match"}},
      {"interface I {\n ^\n}\n", {false, true}, {"animate", "for"}, {"match", "implements"}},
  };
  // A new fixture for each row also resets the feature bits before `configure` sets them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marked);
    LanguageFixture fixture;
    configure(fixture, c.options);
    auto labels = labels_of(items_at(fixture, c.marked));
    EXPECT_THAT(labels, IsSupersetOf(c.present));
    for (const auto& label : c.absent) EXPECT_THAT(labels, Not(Contains(label)));
  }
}


// Lists drawn from hashed maps (registers, the cache, the catalogue) come
// in one order however the documents were loaded.
TEST(CompletionDispatch, TheSameListWhateverTheLoadingOrder) {
  // `Beta` is exported by two of the files, so sorting by name alone leaves a tie that the loading
  // order could decide. The third file brings in the widget library through its import.
  const std::pair<std::string, std::string> siblings[] = {
      {"b.tarno", "export global Zeta { in property <int> z; }\nexport component Beta {}\nexport struct Pb { x: int }\n"},
      {"c.tarno", "export global Alpha { in property <int> a; }\nexport component Beta {}\nexport enum Ec { one }\n"},
      {"d.tarno", "import { Button } from \"std-widgets.tarno\";\nexport component Delta {}\n"},
  };
  // An element body, an expression and a type position, so that components, globals, structs and
  // enums of the other files can each have a place in a list.
  const std::string places[] = {
      "component A {\n ^\n}\n",
      "component A {\n property <int> x: ^;\n}\n",
      "component A {\n property <^> x;\n}\n",
  };
  for (const auto& place : places) {
    SCOPED_TRACE(place);
    std::vector<std::string> answers;
    // Forwards first, then backwards; `answers[0]` and `answers[1]` are compared below in that
    // sense. Each direction needs its own fixture, because a document already loaded would spoil
    // the order.
    for (bool reversed : {false, true}) {
      LanguageFixture fixture;
      configure(fixture, {true, true});
      for (std::size_t i = 0; i < std::size(siblings); ++i) {
        // With three files the reversed run takes the indices 2, 1, 0.
        const auto& [name, text] = siblings[reversed ? std::size(siblings) - 1 - i : i];
        std::ofstream(fixture.dir / name) << text;
        fixture.load(name, text);
      }
      answers.push_back(answer_at(fixture, place));
      // Asking again on the same fixture opens the document once more, and this must not reorder
      // the list either.
      EXPECT_EQ(answer_at(fixture, place), answers.back());
    }
    EXPECT_EQ(answers[0], answers[1]);
    // Guards the comparison above: two answers without any importable item would be equal as well,
    // but would say nothing about the order of such items.
    EXPECT_NE(answers[0].find("import from"), std::string::npos);
  }
}


// Covers both sides of the statement: the interface names left of `<=>`, and `self` or a child's
// id right of it.
TEST(CompletionDispatch, ImplementsStatementsOfferInterfacesAndTargets) {
  // Imports one interface of the library. `ButtonInterface` is expected in the answer although
  // neither document names it.
  constexpr std::string_view sibling =
      "import { SliderInterface } from \"std-widget-interfaces.tarno\";\n"
      "export interface Remote { in property <int> level; }\n";
  // `present` is compared with complete items, `absent` with labels, so an absent name is ruled
  // out in whatever form it would come.
  struct Case {
    std::string marked;
    bool snippets;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // The insert text completes what is still missing of the statement. With nothing behind the name
  // it adds ` <=> ${1:self};`, with the `;` written it leaves that out, and with `<=> self;`
  // written it is not sent at all. An item from another file also carries an edit with an empty
  // range at the start of the document, which puts the import line there.
  const Case cases[] = {
      {"interface Local { in property <int> i; }\ncomponent A {\n implements Lo^\n}\n",
       true,
       {R"j({"label":"Local","kind":8,"detail":"interface","insertText":"Local <=> ${1:self};","insertTextFormat":2})j",
        R"j({"label":"Remote (import from \"b.tarno\")","kind":8,"detail":"(import from \"b.tarno\")","filterText":"Remote",)j"
        R"j("insertText":"Remote <=> ${1:self};","insertTextFormat":2,"additionalTextEdits":[{"range":{"start":)j"
        R"j({"line":0,"character":0},"end":{"line":0,"character":0}},"newText":"import { Remote } from \"b.tarno\";\n"}]})j",
        R"j({"label":"ButtonInterface (import from \"std-widget-interfaces.tarno\")","kind":8,"detail":"(import from )j"
        R"j(\"std-widget-interfaces.tarno\")","filterText":"ButtonInterface","insertText":"ButtonInterface <=> ${1:self};",)j"
        R"j("insertTextFormat":2,"additionalTextEdits":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,)j"
        R"j("character":0}},"newText":"import { ButtonInterface } from \"std-widget-interfaces.tarno\";\n"}]})j"},
       {}},
      // With its ";" written the suffix leaves it out; without snippets no
      // insert text and no import.
      {"interface Local { in property <int> i; }\ncomponent A {\n implements Lo^;\n}\n",
       true,
       {R"j({"label":"Local","kind":8,"detail":"interface","insertText":"Local <=> ${1:self}","insertTextFormat":2})j"},
       {}},
      {"interface Local { in property <int> i; }\ncomponent A {\n implements Lo^ <=> self;\n}\n",
       true,
       {R"j({"label":"Local","kind":8,"detail":"interface"})j"},
       {}},
      {"interface Local { in property <int> i; }\ncomponent A {\n implements Lo^\n}\n",
       false,
       {R"j({"label":"Local","kind":8,"detail":"interface"})j"},
       {"Remote (import from \"b.tarno\")"}},
      // An interface never offers itself.
      {"interface Local inherits Lo^ { }\n", true, {}, {"Local"}},
      {"component A {\n Rectangle {\n  inner := Rectangle {}\n  implements Remote <=> ^;\n }\n}\n",
       true,
       {R"j({"label":"self","kind":14,"detail":""})j", R"j({"label":"inner","kind":7,"detail":"element"})j"},
       {}},
      {"component A {\n Rectangle {\n  inner := Rectangle {}\n  implements Remote <=> se^;\n }\n}\n",
       true,
       {R"j({"label":"self","kind":14,"detail":""})j", R"j({"label":"inner","kind":7,"detail":"element"})j"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marked);
    LanguageFixture fixture;
    // The features are on for every row, since interfaces belong to them; just the snippets vary.
    configure(fixture, {c.snippets, true});
    std::ofstream(fixture.dir / "b.tarno") << sibling;
    fixture.load("b.tarno", sibling);
    auto items = items_at(fixture, c.marked);
    EXPECT_THAT(items, IsSupersetOf(c.present));
    auto labels = labels_of(items);
    for (const auto& label : c.absent) EXPECT_THAT(labels, Not(Contains(label)));
  }
}

}  // namespace
}  // namespace tarno_lsp::language::completion
