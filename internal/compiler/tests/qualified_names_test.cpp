// Names, members and calls in bindings, through the loader as the language
// server runs it: each snippet is the body of one component, and the table
// holds exactly what the import-time passes report for it, with positions.
#include <gtest/gtest.h>

#include "compiler/loader/experimental_features.h"
#include "compiler/tests/body_cases.h"
#include "compiler/tests/compile_driver.h"

namespace i_tarno_compiler::testing {
namespace {

TEST(QualifiedNames, UnknownFirstNamesExplainThemselves) {
  // The advice depends on what the unknown name resembles. A near miss such as cuont gets the
  // closest name, while width and red match exactly but need a qualifier, self or Colors. A dash
  // belongs to the name, so foo-bar is read as one identifier, and the hint about a space appears
  // where foo is itself declared. A name followed by a dot gets the shorter message about an id.
  check_body_cases({
      {"property <int> v: foo;", "2:19: error: Unknown unqualified identifier 'foo'\n"},
      {"property <int> count; property <int> v: cuont;",
       "2:41: error: Unknown unqualified identifier 'cuont'. Did you mean 'count'?\n"},
      {"property <length> v: width;",
       "2:22: error: Unknown unqualified identifier 'width'. Did you mean 'self.width'?\n"},
      {"property <int> v: red;", "2:19: error: Unknown unqualified identifier 'red'. Did you mean 'Colors.red'?\n"},
      {"property <int> foo: 1; property <int> v: foo-bar;",
       "2:42: error: Unknown unqualified identifier 'foo-bar'. Use space before the '-' if you meant a subtraction\n"},
      {"property <int> v: unknown.field;", "2:19: error: Cannot access id 'unknown'\n"},
      {"property <int> v: children;",
       "2:19: error: The default slot '@children' cannot be referenced in expressions\n"},
      {"property <color> c: red; property <int> v: (TextWrap.word-wrap == TextWrap.no-wrap ? 1 : 0) + round(1.5);", ""},
  });
}

// Many unknown names in one document share the lists of type names and
// enumeration values: each suggestion must be what that name alone would get,
// whichever names came before it (the texts were recorded before the lists
// were shared). Near types, globals, namespaces, functions, values of one or
// of several enumerations, colours, locals, ids and members, with capitals,
// underscores and non-ASCII letters.
TEST(QualifiedNames, SuggestionsOfManyUnknownNamesInOneDocument) {
  const std::string source = R"(enum Tint { light, heavy }
global Settings { in property <int> volume; }
export component A inherits Rectangle {
    property <int> count;
    panel := Rectangle { }
    property <int> a: Textwrap + Colours + sqrtt + abss + slef + Tnt + Setings + mdo;
    property <int> b: center + no_wrap + heavy + blue + Blue + café + panl + cuont + Tint;
    callback c(int);
    c(countr) => { let stretchy = 1; stretchx + countrr + Settings.volme + Tint.lite; }
    property <int> d: Textwrap + center + tan + Math + Cliporder + ligth + Settings + cöunt;
}
)";
  // Errors come in source order. Columns count bytes, not letters: café starts at 7:64 and panl at
  // 7:72, eight columns later for seven visible characters, because é takes two bytes in UTF-8.
  // Enumeration values and colours are offered for an exact name, with underscore and dash treated
  // alike: no_wrap finds no-wrap, while Blue and ligth get no suggestion. A value found in several
  // enumerations lists each of them, sorted by name. A global used as a value, such as Settings,
  // is reported as an element.
  EXPECT_EQ(check_source(source),
            "6:23: error: Unknown unqualified identifier 'Textwrap'. Did you mean 'TextWrap'?\n"
            "6:34: error: Unknown unqualified identifier 'Colours'. Did you mean 'Colors'?\n"
            "6:44: error: Unknown unqualified identifier 'sqrtt'. Did you mean 'sqrt'?\n"
            "6:52: error: Unknown unqualified identifier 'abss'. Did you mean 'abs'?\n"
            "6:59: error: Unknown unqualified identifier 'slef'. Did you mean 'self'?\n"
            "6:66: error: Unknown unqualified identifier 'Tnt'. Did you mean 'Tint'?\n"
            "6:72: error: Unknown unqualified identifier 'Setings'. Did you mean 'Settings'?\n"
            "6:82: error: Unknown unqualified identifier 'mdo'. Did you mean 'mod'?\n"
            "7:23: error: Unknown unqualified identifier 'center'. Did you mean 'CrossAxisAlignment.center', "
            "'ImageHorizontalAlignment.center', 'ImageVerticalAlignment.center', 'LayoutAlignment.center', "
            "'TextHorizontalAlignment.center', 'TextStrokeStyle.center' or 'TextVerticalAlignment.center'?\n"
            "7:32: error: Unknown unqualified identifier 'no_wrap'. Did you mean 'FlexboxLayoutWrap.no-wrap' or "
            "'TextWrap.no-wrap'?\n"
            "7:42: error: Unknown unqualified identifier 'heavy'. Did you mean 'Tint.heavy'?\n"
            "7:50: error: Unknown unqualified identifier 'blue'. Did you mean 'Colors.blue'?\n"
            "7:57: error: Unknown unqualified identifier 'Blue'\n"
            "7:64: error: Unknown unqualified identifier 'café'\n"
            "7:72: error: Unknown unqualified identifier 'panl'. Did you mean 'panel'?\n"
            "7:79: error: Unknown unqualified identifier 'cuont'. Did you mean 'count'?\n"
            "7:87: error: Cannot take reference to an enum\n"
            "9:38: error: Unknown unqualified identifier 'stretchx'. Did you mean 'stretchy'?\n"
            "9:49: error: Unknown unqualified identifier 'countrr'. Did you mean 'countr'?\n"
            "9:68: error: 'Settings' does not have a property 'volme'. Did you mean 'volume'?\n"
            "9:81: error: 'lite' is not a member of the enum Tint\n"
            "10:23: error: Unknown unqualified identifier 'Textwrap'. Did you mean 'TextWrap'?\n"
            "10:34: error: Unknown unqualified identifier 'center'. Did you mean 'CrossAxisAlignment.center', "
            "'ImageHorizontalAlignment.center', 'ImageVerticalAlignment.center', 'LayoutAlignment.center', "
            "'TextHorizontalAlignment.center', 'TextStrokeStyle.center' or 'TextVerticalAlignment.center'?\n"
            "10:43: error: Builtin function must be called. Did you forgot the '()'?\n"
            "10:49: error: Cannot take reference to a namespace\n"
            "10:56: error: Unknown unqualified identifier 'Cliporder'\n"
            "10:68: error: Unknown unqualified identifier 'ligth'\n"
            "10:76: error: Cannot take reference of an element\n"
            "10:87: error: Unknown unqualified identifier 'cöunt'. Did you mean 'count'?\n");
}

// The column points at the member after the dot, not at the start of the expression: Math begins
// at 2:19 and foo at 2:24. The wording follows what stands before the dot, be it a namespace, an
// enum, a plain value, an element or a function. Namespaces, enums and elements can add a
// suggestion, as for sqr, no-wrapp and widht. The string case is accepted, since is-empty and
// character-count are fields that a string value offers.
TEST(QualifiedNames, MembersAfterADot) {
  check_body_cases({
      {"property <int> v: Math.foo;", "2:24: error: 'foo' is not a member of the namespace Math\n"},
      {"property <int> v: Math.sqr(4);",
       "2:24: error: 'sqr' is not a member of the namespace Math. Did you mean 'sqrt'?\n"},
      {"property <TextWrap> w: TextWrap.no-wrapp;",
       "2:33: error: 'no-wrapp' is not a member of the enum TextWrap. Did you mean 'no-wrap'?\n"},
      {"property <length> v: self.width.foo;", "2:33: error: Cannot access the field 'foo' of length\n"},
      {"property <int> v: self.widht;",
       "2:24: error: Element 'Rectangle' does not have a property 'widht'. Did you mean 'width'?\n"},
      {"property <string> s; property <bool> b: s.is-empty; property <int> n: s.character-count;", ""},
      {"property <length> v: Math.max.foo;", "2:31: error: Cannot access fields of a function\n"},
  });
}

// These names do resolve, so the message says what was found instead of calling the identifier
// unknown. A callback is usable once it is called, hence the advice about the parentheses, whereas
// an enum, a namespace or an element has no value of its own.
TEST(QualifiedNames, OnlyValuesAreValues) {
  check_body_cases({
      {"property <int> v: TextWrap;", "2:19: error: Cannot take reference to an enum\n"},
      {"property <int> v: Math;", "2:19: error: Cannot take reference to a namespace\n"},
      {"callback c(); property <int> v: c;", "2:33: error: Callback must be called. Did you forgot the '()'?\n"},
      {"t := Text { } property <int> v: t;", "2:33: error: Cannot take reference of an element\n"},
  });
}

// A wrong argument count is reported at the start of the call: the c in c(1, 2) stands at column
// 28. For nothing(1) the unknown name is the sole error, with no second complaint that it is not a
// function. Calling init gives a warning, so that body still compiles. Its changed handler also
// names v before v is declared, which shows that the order of declarations does not matter here.
TEST(FunctionCalls, ArgumentsMeetTheirParameters) {
  check_body_cases({
      {"callback c(int); init => { c(1, 2); }",
       "2:28: error: The callback or function expects 1 arguments, but 2 are provided\n"},
      {"property <int> v: max(1, 2) + Math.abs(-1) + floor(2.5);", ""},
      {"property <int> v: 5(1);", "2:19: error: The expression is not a function\n"},
      {"property <int> v: nothing(1);", "2:19: error: Unknown unqualified identifier 'nothing'\n"},
      {"changed v => { self.init(); } property <int> v;",
       "2:16: warning: Calling 'init' explicitly does nothing and is deprecated\n"},
  });
}

}  // namespace
}  // namespace i_tarno_compiler::testing

namespace i_tarno_compiler::testing {
namespace {

// A link without a type takes the one of its target, so c becomes int and can feed d. Type and
// access errors are placed at the arrow, while a target that is not a reference is reported at the
// expression: in "property <int> v <=> 1 + 2;" the arrow is at column 18 and the error at 22. An
// input may not be linked to the output of a child, even when both are bool.
TEST(TwoWayBindings, LinksAgreeInTypeAndAccess) {
  check_body_cases({
      {"in property <int> a; property <int> b <=> a; property c <=> a; property <int> d: c;", ""},
      {"property <string> s; property <int> v <=> s;",
       "2:39: error: The property 'v' does not have the same type as the bound expression: int != string\n"},
      {"function f() { } property <int> v <=> f;", "2:35: error: Cannot bind to a function\n"},
      {"property <int> v <=> 1 + 2;",
       "2:22: error: The expression in a two way binding must be a property reference\n"},
      {"ta := TouchArea { } in property <bool> p <=> ta.pressed;", "2:42: error: Cannot link to an 'out' property\n"},
      {"ta := TouchArea { } property <int> v <=> ta.clicked;", "2:38: error: Cannot bind to a callback\n"},
  });
}

}  // namespace
}  // namespace i_tarno_compiler::testing

namespace i_tarno_compiler::testing {
namespace {

// Types travel along a chain of links whatever the order of declaration: b takes int from c, then
// a takes it from b, and a + b type-checks. A property linked to itself gives two errors at the
// same place, one for the loop and one for the type that nothing can supply. A callback has to
// link to another callback, and once linked to ta.clicked it can be called.
TEST(AliasTypes, AliasesTakeTheTypesOfWhatTheyLink) {
  check_body_cases({
      {"property a <=> b; property b <=> c; property <int> c; property <int> d: a + b;", ""},
      {"property a <=> a;", "2:1: error: Cannot alias to itself\n2:1: error: Could not infer type of property 'a'\n"},
      // Inference links with no type of its own, so a function is refused only as untypable.
      {"function f() { } property a <=> f;", "2:18: error: Could not infer type of property 'a'\n"},
      {"property <int> n; callback c <=> n;", "2:19: error: Binding to callback 'c' must bind to another callback\n"},
      {"ta := TouchArea { } callback c <=> ta.clicked; init => { c(); }", ""},
  });
}

// Whole documents, with every experimental feature enabled.
void check_documents(const std::vector<BodyCase>& cases) {
  CompilerConfiguration config;
  config.experimental_features = kAllFeatures;
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(describe_diagnostics(compile_source(c.body, config)), c.expected);
  }
}

TEST(QualifiedNames, SlotNamesReachTheAssignedElement) {
  const std::string card = "component Card inherits Rectangle { slot header; header { } }\n";
  // Inside an instance of Card the slot name stands for the element assigned to it, which is why
  // an unknown property is reported against Text and not against Card. The name needs exactly one
  // assignment: with none the reference is refused, and with two the error falls on the second
  // assignment, at column 48. In a repeated Card the reference is refused even though the slot is
  // assigned.
  check_documents({
      {card + "export component A { Card { header << Text { text: \"t\"; } width: header.preferred-width; } }", ""},
      {card + "export component A { Card { width: header.preferred-width; } }",
       "2:36: error: Slot 'header' is not assigned in this instance\n"},
      {card + "export component A { Card { header << Text { } header << Text { } width: header.preferred-width; } }",
       "2:48: error: Duplicate assignment to slot 'header'\n"},
      {card + "export component A { Card { header << Text { } width: header.nothing; } }",
       "2:62: error: Element 'Text' does not have a property 'nothing'\n"},
      {card + "export component A { for i in 2 : Card { header << Text { } width: header.preferred-width; } }",
       "2:68: error: Slot 'header' cannot be referenced inside repeated or conditional elements\n"},
  });
}

TEST(QualifiedNames, PrivateAndProtectedFunctionsOfOtherComponents) {
  const std::string base = R"(component Base inherits Rectangle {
    function hidden() { }
    protected function guarded() { }
    public function open() { }
}
)";
  // The error points at the function name after the dot, so b stands at column 46 and hidden at
  // 48. In the last case the call is written inside an element of type Base, yet it is refused:
  // being within a Base does not help when the receiver b is a different element and A itself does
  // not derive from Base.
  check_documents({
      {base + "export component A { b := Base { } init => { b.hidden(); } }",
       "6:48: error: The function 'hidden' is private. Annotate it with 'public' to make it accessible from other "
       "components\n"},
      {base + "export component A { b := Base { } init => { b.guarded(); } }",
       "6:48: error: The function 'guarded' is protected\n"},
      {base + "export component A { b := Base { } init => { b.open(); } }", ""},
      // A component derived from the base may call what it protects, on its own root.
      {base + "export component A inherits Base { init => { self.guarded(); root.guarded(); } }", ""},
      // ... but not on another instance.
      {base + "export component A inherits Rectangle { b := Base { } Base { init => { b.guarded(); } } }",
       "6:74: error: The function 'guarded' is protected\n"},
  });
}

TEST(QualifiedNames, ARangeInAModelGetsAHint) {
  // In 1..5 the first digit is at column 31 and parsing fails at 34, on the 5 after both dots. In
  // 1.5.x the text parses as the field x of the number 1.5, so the failure comes later, as a field
  // error. The last case has the same field error outside a for model and must not carry the hint
  // about ranges.
  check_documents({
      {"export component A { for i in 1..5 : Rectangle { } }",
       "1:34: error: Parse error. Range expressions are not supported in Tarno. You can use an integer as a model to "
       "repeat something multiple time. Eg: `for i in 5 : ...`\n"},
      {"export component A { for i in 1.5.x : Rectangle { } }",
       "1:35: error: Cannot access the field 'x' of float. Range expressions are not supported in Tarno, but you can use "
       "an integer as a model to repeat something multiple time. Eg: `for i in x`\n"},
      {"export component A { property <float> f: 1.5.x; }", "1:46: error: Cannot access the field 'x' of float\n"},
  });
}

}  // namespace
}  // namespace i_tarno_compiler::testing
