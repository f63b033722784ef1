// The used globals: the exported ones first, then each global after the
// globals it refers to, in the order the used components first read them;
// the list is made again at the end of the pipeline, when the constant
// reads are gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "compiler/tests/compile_driver.h"

namespace i_tarno_compiler::testing {
namespace {

// The ids of the used globals the document declares (the style's, which a
// window reads, left out), space separated.
std::string used_globals(const CompiledSource& compiled) {
  const i_tarno_compiler::Document& document = *compiled.document();
  std::string ids;
  for (const ComponentRc& global : document.used_types.globals) {
    if (std::find(document.components.begin(), document.components.end(), global) == document.components.end())
      continue;
    if (!ids.empty()) ids += ' ';
    ids += global->id;
  }
  return ids;
}

TEST(CollectGlobals, ListsEachGlobalAfterTheOnesItReadsInFirstReadOrder) {
  struct Case {
    const char* name;
    const char* source;
    // After the collection before inlining, and at the end of the pipeline.
    const char* before_inlining;
    const char* at_end;
  };
  const Case cases[] = {
      {"a global read by a global comes first",
       "global A { in-out property <int> a; }"
       " global B { out property <int> b: A.a + 1; }"
       " export component Main inherits Window { in-out property <int> v: B.b;"
       "   TouchArea { clicked => { A.a += 1; } } }",
       "A B", "A B"},
      {"exported globals lead, read or not",
       "global G { in-out property <int> g; }"
       " export global E { in-out property <int> e; }"
       " export component Main inherits Window { in-out property <int> v: G.g;"
       "   TouchArea { clicked => { G.g += 1; } } }",
       "E G", "E G"},
      {"one binding reading two globals in turn keeps both, in read order",
       "global G1 { in-out property <int> a; in-out property <int> b; }"
       " global G2 { in-out property <int> c; }"
       " export component Main inherits Window {"
       "   in-out property <int> v: G2.c + G1.a + G1.b + G2.c;"
       "   Rectangle { width: (G1.b + G2.c) * 1px; }"
       "   TouchArea { clicked => { G1.a += 1; G1.b += 1; G2.c += 1; } } }",
       "G2 G1", "G1 G2"},
      {"globals read inside repeated content and popups",
       "global R { in-out property <int> r; }"
       " global P { in-out property <string> p; }"
       " export component Main inherits Window {"
       "   in property <[int]> items;"
       "   for item in items: Rectangle { width: R.r * 1px; }"
       "   popup := PopupWindow { Text { text: P.p; } }"
       "   TouchArea { clicked => { popup.show(); R.r += 1; P.p = \"x\"; } } }",
       "R P", "R P"},
      {"a global read by a sub-component before the root reads another",
       "global Late { in-out property <int> l; }"
       " global Early { in-out property <int> e; }"
       " component Card inherits Rectangle { width: Early.e * 1px; }"
       " export component Main inherits Window { in-out property <int> v: Late.l; Card { }"
       "   TouchArea { clicked => { Late.l += 1; Early.e += 1; } } }",
       "Early Late", "Early Late"},
      {"a global whose only read turns constant is gone at the end",
       "global C { out property <int> k: 3; }"
       " global V { in-out property <int> w; }"
       " export component Main inherits Window { out property <int> v: C.k + V.w;"
       "   TouchArea { clicked => { V.w += 1; } } }",
       "C V", "V"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool inline_all : {false, true}) {
      SCOPED_TRACE(inline_all ? "every element inlined" : "sub-components kept");
      CompilerConfiguration config;
      config.inline_all_elements = inline_all;
      const CompiledSource early = lower_source(c.source, "inline_all", config);
      ASSERT_FALSE(early.diag.has_errors()) << describe_diagnostics(early);
      EXPECT_EQ(used_globals(early), c.before_inlining);
      const CompiledSource full = lower_source(c.source, std::nullopt, config);
      ASSERT_FALSE(full.diag.has_errors()) << describe_diagnostics(full);
      EXPECT_EQ(used_globals(full), c.at_end);
    }
  }
}

}  // namespace
}  // namespace i_tarno_compiler::testing
