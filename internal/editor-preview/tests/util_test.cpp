#include "editor-preview/indentation.h"
#include "editor-preview/position_context.h"
#include "editor-preview/protocol_ranges.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "workspace.h"

namespace i_tarno_editor_preview {

using i_tarno_common::protocol::Position;
using i_tarno_common::protocol::Range;
using i_tarno_compiler::ColumnUnit;
using i_tarno_compiler::ElementRc;
using i_tarno_compiler::ElementType;
using i_tarno_compiler::LookupCtx;
using i_tarno_compiler::SyntaxNode;
namespace {

using testing::Workspace;

// The context at the point of main.tarno, in one line: binding name,
// arguments, local scopes, property and expected type, and the element
// scope by the type names written for its elements.
std::string describe_context(Workspace& ws) {
  // Needs exactly one unnamed mark in main.tarno. The offset goes along with the node because one
  // node can span several positions with different locals, such as before and after a `let`.
  const std::size_t offset = ws.marks("main.tarno").point();
  auto token = ws.token_at("main.tarno", offset);
  // The callback runs only if a context can be built; otherwise the result is empty and the text
  // becomes "no context". All values are turned into strings inside the callback, while the
  // context exists.
  auto described = with_lookup_ctx(ws.loader(), token.parent(), static_cast<std::uint32_t>(offset), [](LookupCtx& ctx) {
    std::string locals;
    for (const auto& scope : ctx.local_variable_scopes) {
      // Each scope gets its own brackets, so no scope at all prints nothing while a scope without
      // variables prints "[]".
      std::string names;
      for (const auto& local : scope) names += fmt::format("{}{}:{}", names.empty() ? "" : ",", local.stored_name, local.type.to_string());
      locals += "[" + names + "]";
    }
    std::vector<std::string> scope;
    for (const ElementRc& element : ctx.element_scope)
      scope.push_back(element->debug.empty() ? "?" : element->debug.front().type_name);
    // An element with no type name written adds an empty part to the scope. For `component A {
    // Rectangle { ^ } }` the parts are "" and "Rectangle", joined to "/Rectangle"; for the root
    // alone the scope prints as nothing.
    return fmt::format("name={} args={} locals={} property={} expected={} scope={}",
                       ctx.property_name.value_or("<none>"), fmt::join(ctx.argument_names, ","), locals,
                       ctx.property_type.to_string(), ctx.expected_type.to_string(), fmt::join(scope, "/"));
  });
  return described.value_or("no context");
}

TEST(LookupContextTest, ContextOfAPositionFollowsTheBindingAroundIt) {
  struct Case {
    const char* code;
    const char* context;
    bool errors_ok = false;
  };
  // `property` is the type of the whole binding and `expected` that of the spot under the mark,
  // and the two can differ. In `x: { let a: string = ^"1"; 1px }` the binding stays a length while
  // the initialiser expects a string; at a `return` in a function, `property` is the function type
  // and `expected` its return type.
  const Case cases[] = {
      {"component A { Rectangle { ^ } }", "name= args= locals= property=<error> expected=<error> scope=/Rectangle"},
      {"component A { Rectangle { x: ^1px; } }", "name=x args= locals= property=length expected=length scope=/Rectangle"},
      {"component A { Rectangle {} Text {} TouchArea { Image { x: ^1px; } } Rectangle {} }",
       "name=x args= locals= property=length expected=length scope=/TouchArea/Image"},
      {"component A { Rectangle { for m in ^3 : Text {} } }",
       "name=$model args= locals= property=<error> expected=<error> scope=/Rectangle"},
      {"component A { if ^true : Text {} }", "name=$model args= locals= property=<error> expected=<error> scope="},
      {"component A { Rectangle { animate x { duration: ^1s; } } }",
       "name=duration args= locals= property=duration expected=duration scope=/Rectangle"},
      {"component A { Rectangle { states [ s when true: { in { animate x { duration: ^1s; } } } ] } }",
       "name=duration args= locals= property=duration expected=duration scope=/Rectangle"},
      {"component A { Rectangle { animate x { colour: ^1s; } } }",
       "name=colour args= locals= property=<error> expected=<error> scope=/Rectangle", true},
      {"component A { callback c(int, string); c(a, b) => { ^ } }",
       "name=c args=a,b locals=[] property=callback(int, string) expected=void scope="},
      {"component A { function f(p: int, q: int) -> int { return ^p; } }",
       "name=f args=p,q locals=[] property=function(p: int, q: int) -> int expected=int scope="},
      // A property declaration's own binding brings no locals.
      {"component A { out property <int> v: { let a = 1; ^a } }",
       "name=v args= locals= property=int expected=int scope="},
      // Initialisers do not see the earlier locals of their own block.
      {"component A { Rectangle { x: { let a = 1px; let b = ^a; b } } }",
       "name=x args= locals=[a:length,b:<error>] property=length expected=length scope=/Rectangle"},
      {"component A { Rectangle { x: { let a = 1px; ^let b = a; b } } }",
       "name=x args= locals=[a:length] property=length expected=length scope=/Rectangle"},
      {"component A { Rectangle { x: { let a = ^1px; a } } }",
       "name=x args= locals=[a:length] property=length expected=length scope=/Rectangle"},
      {"component A { Rectangle { x: { let a: string = ^\"1\"; 1px } } }",
       "name=x args= locals=[a:string] property=length expected=string scope=/Rectangle"},
      {"component A { Rectangle { x: { let a = 1px; a^ } } }",
       "name=x args= locals=[a:length] property=length expected=length scope=/Rectangle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // A fresh workspace per row keeps documents and diagnostics of one case out of the next. The
    // `colour` row sets errors_ok, as it names a property that `animate` does not have and would
    // otherwise fail while loading.
    Workspace ws({{"main.tarno", c.code}}, {}, c.errors_ok);
    EXPECT_EQ(describe_context(ws), c.context);
  }
}

TEST(LookupContextTest, ElementTypeAtAPositionFollowsItsParents) {
  struct Case {
    const char* code;
    const char* type;
  };
  const Case cases[] = {
      {"global G { ^ }", "<global>"},
      {"component A { Rectangle { ^ } }", "Rectangle"},
      {"component A { Rectangle { TouchArea { ^ } } }", "TouchArea"},
      {"component A ^{ }", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto ws = testing::single_file(c.code);
    auto token = ws.token_at_point("main.tarno");
    // The names in the source are looked up in the document's own register, which also knows what
    // the file itself declares or imports.
    std::optional<ElementType> type =
        lookup_current_element_type(token.parent(), *ws.document("main.tarno").local_register);
    // The absent type has to be handled first, since the later branches dereference it. Globals
    // get a fixed text instead of their to_string() form.
    std::string text = !type                                                 ? "<none>"
                       : type->is(i_tarno_compiler::ElementTypeKind::Global) ? "<global>"
                                                                             : type->to_string();
    EXPECT_EQ(text, c.type);
  }
}

TEST(LookupContextTest, RepeaterModelsAreResolvedInPlaceForTheScope) {
  auto ws = testing::single_file("component A { in property <int> n; for i in n : Rectangle { x: ^1px; } }");
  std::string context = describe_context(ws);
  EXPECT_EQ(context, "name=x args= locals= property=length expected=length scope=/Rectangle");
  // Read after describe_context on purpose: the check is about the model expression left in the
  // shared element tree once a context has been built inside the repeated element.
  const auto& repeated = ws.document("main.tarno").components.front()->root_element->children.front();
  ASSERT_TRUE(repeated->repeated);
  EXPECT_FALSE(repeated->repeated->model.is<i_tarno_compiler::Expression::Uncompiled>());
}

}  // namespace
}  // namespace i_tarno_editor_preview

namespace i_tarno_editor_preview {
namespace {

std::string position_text(const Position& p) { return std::to_string(p.line) + ":" + std::to_string(p.character); }

TEST(SourcePositionsTest, ColumnsCountTheClientsUnit) {
  auto ws = testing::single_file("component A {\n  // \U0001F600^x\n}\n");
  auto token = ws.token_at_point("main.tarno");
  // The comment is one token; its end is after the x.
  const auto& file = token.source_file();
  const auto offset = static_cast<std::uint32_t>(ws.marks("main.tarno").point());
  EXPECT_EQ(position_text(offset_to_lsp_position(file, offset, ColumnUnit::Utf16)), "1:7");
  EXPECT_EQ(position_text(offset_to_lsp_position(file, offset, ColumnUnit::Utf8)), "1:9");
  EXPECT_EQ(position_text(offset_to_lsp_position(file, 0, ColumnUnit::Utf16)), "0:0");
  EXPECT_EQ(position_text(offset_to_lsp_position(file, 14, ColumnUnit::Utf16)), "1:0");
}

TEST(SourcePositionsTest, TokensAndNodesBecomeRangesOfTheirDocument) {
  auto ws = testing::single_file("component ^A { }\n");
  auto token = ws.token_at_point("main.tarno");
  Range range = token_to_lsp_range(token, ColumnUnit::Utf16);
  // `component ` takes columns 0 to 9, so `A` starts at 10; the end of the range is exclusive.
  EXPECT_EQ(position_text(range.start) + "-" + position_text(range.end), "0:10-0:11");
  auto located = node_to_url_and_lsp_range(token.parent(), ColumnUnit::Utf16);
  ASSERT_TRUE(located);
  EXPECT_EQ(located->first.text(), "file:///w/main.tarno");

  // A node of the embedded widget library has no location for an editor.
  auto widgets = testing::single_file("import { Button } from \"std-widgets.tarno\";\nexport component A { Button {} }");
  // Importing Button brings builtin documents into the loader. The first one that has a syntax
  // tree is enough for the check, so the loop stops there.
  for (const auto& [path, entry] : widgets.loader().documents) {
    const auto* document = widgets.loader().get_document(path);
    if (!path.as_builtin() || !document || !document->node) continue;
    EXPECT_FALSE(node_to_url_and_lsp_range(*document->node, ColumnUnit::Utf16));
    break;
  }
}

TEST(SourcePositionsTest, IndentationIsThatOfTheLineWhereTheNodeStarts) {
  struct Case {
    const char* code;
    const char* indent;  // "<none>" for none
  };
  // In the third row Rectangle follows Text on the same line, and the expected two spaces are
  // those before Text, not the single space before Rectangle. The first row has no line break
  // ahead of the node and expects no indent at all.
  const Case cases[] = {
      {"^component A { }", "<none>"},
      {"component A {\n    ^Rectangle { }\n}", "    "},
      {"component A {\n  Text { } ^Rectangle { }\n}", "  "},
      {"component A {\n^Rectangle { }\n}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto ws = testing::single_file(c.code);
    auto token = ws.token_at_point("main.tarno");
    EXPECT_EQ(find_indent(token.parent()).value_or("<none>"), c.indent);
  }
}

TEST(SourcePositionsTest, TheLastMeaningfulTokenMayBeAComment) {
  // `$e^` is a named mark, hence the lookup by "e" below instead of token_at_point.
  auto ws = testing::single_file("component A { $e^Rectangle /* c */ { x: 1px; /* end */ } }");
  auto type_token = ws.token_at("main.tarno", ws.marks("main.tarno").point("e"));
  const SyntaxNode type_name = type_token.parent();
  ASSERT_EQ(type_name.kind(), i_tarno_compiler::SyntaxKind::QualifiedName);
  // The comment after the type name belongs to the QualifiedName node, so it is the last token
  // there although the name ends earlier. For the element, the closing brace comes after the inner
  // comment and wins.
  EXPECT_EQ(last_non_ws_token(type_name)->text(), "/* c */");
  const SyntaxNode element = *type_name.parent();
  EXPECT_EQ(last_non_ws_token(element)->text(), "}");
}

}  // namespace
}  // namespace i_tarno_editor_preview
