// Every query on every token of sources an editor holds while they are being
// typed: nothing may stop the program, whatever the parser made of them.
#include <gtest/gtest.h>

#include "editor-preview/editing/rename_component.h"
#include "editor-preview/editing/rename_element_id.h"
#include "editor-preview/position_context.h"
#include "editor-preview/token_info.h"
#include "workspace.h"

namespace i_tarno_editor_preview {

using i_tarno_compiler::LookupCtx;
using i_tarno_compiler::SyntaxNode;
using i_tarno_compiler::SyntaxToken;
namespace {

// There are no expectations on the answers: each result is dropped, so the test passes when the
// calls return and fails on a crash or an escaping exception.
TEST(BrokenInputTest, QueriesAnswerOnEveryTokenOfUnfinishedSources) {
  // Each entry leaves gaps in different constructs, so that queries meet nodes lacking a child
  // they would normally have. In the second, `x: ;` is a binding without an expression and
  // `root.;` a member access without a member name.
  const char* sources[] = {
      "property <int> x;\ncomponent A { in property <int> y: x; }",
      "component A { Rectangle { x: ; y: root.; } for in : Text { } if : { } }",
      "component A { in property <int> p; callback c(; function f( { } p => { let = ; } }",
      "import { A as } from ;\nexport { B as } from \"\";\nexport component C inherits { states [ s when : { x. } ] }",
      "struct S { f: , }\nenum E { , }\nglobal G { in property <S> s: { f: 1 }; }\ncomponent X { G.s.f: 2; }",
      "component A { r := Rectangle { animate x, { duration: } } r.x: 3; changed p => {} }",
      "export component A { @children }\ncomponent B inherits A { } component B { }",
      "import { as B, , C as } from \"b.tarno\";\nexport { as D, E as, } from \"b.tarno\";\nexport { as F }",
      "export * from ;\nexport { } from \"main.tarno\";\nimport \"\";\ncomponent A { in property <> ; }",
      // Cut short at the nesting limit right after an operator, which the parser's
      // binary node then lacks.
      "component D{E{(t{a:([ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ 3/[ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ e[ [ [ [ [ [ [ [ [ [ [ [ [ [ [ [ 3/",
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    // A new workspace per source keeps one broken document from affecting the next. It holds
    // main.tarno alone, so the imports of "b.tarno" name a file that is not supplied here.
    testing::Workspace ws({{"main.tarno", source}}, {}, true);
    const editing::DocumentSource documents{ws.loader(), i_tarno_compiler::ColumnUnit::Utf16, {}};
    const SyntaxNode root = ws.root("main.tarno");
    for (std::optional<SyntaxToken> token = root.first_token(); token; token = token->next_token()) {
      // Not every token has info, so the declaration is looked up only when some came back.
      if (std::optional<TokenInfo> info = token_info(ws.loader(), *token)) info->declaration(ws.loader());
      editing::find_element_ids(*token);
      lookup_current_element_type(token->parent(), *ws.loader().type_register);
      // The callback ignores the context and returns a dummy value; what is exercised is setting
      // up the lookup at the token's start offset.
      with_lookup_ctx(ws.loader(), token->parent(), token->text_range().start, [](LookupCtx&) { return 0; });
      // Rename and classification run only where a declaration is found. The rename's result is
      // discarded, so the test applies no edit and the walk goes on over the same tree.
      if (auto declaration = editing::find_declaration_node(ws.loader(), *token)) {
        (void)declaration->rename(documents, "renamed");
        declaration->host_language_classification(ws.loader());
      }
    }
  }
}

}  // namespace
}  // namespace i_tarno_editor_preview
