#include <gtest/gtest.h>

#include "parse_util.h"

namespace i_tarno_compiler::testing {
namespace {

using parser::DefaultParser;

TEST(ParserCore, EmptyTextIsAnEmptyDocument) {
  ParseResult r = parse_text("");
  EXPECT_EQ(r.root.kind(), SyntaxKind::Document);
  EXPECT_TRUE(r.diags.empty());
  EXPECT_EQ(parser::debug_tree(r.root), "Document@0..0\n  Eof@0..0 \"\"\n");
}

TEST(ParserCore, ByteOrderMarkIsWhitespace) {
  ParseResult r = parse_text("\xEF\xBB\xBF");
  EXPECT_EQ(parser::debug_tree(r.root), "Document@0..3\n  Whitespace@0..3 \"\xEF\xBB\xBF\"\n  Eof@3..3 \"\"\n");
}

TEST(ParserCore, UntilSkipsBalancedBrackets) {
  ParseResult r = parse_with_rule("a ( ; ) ; b", [](DefaultParser& p) { EXPECT_TRUE(p.until(SyntaxKind::Semicolon)); });
  EXPECT_TRUE(r.diags.empty());
  ParseResult stopped = parse_with_rule("a } ;", [](DefaultParser& p) {
    EXPECT_FALSE(p.until(SyntaxKind::Semicolon));
    EXPECT_EQ(p.peek_kind(), SyntaxKind::RBrace);
  });
  EXPECT_EQ(render_diagnostics(stopped.diags), "error@2+1: Syntax error: expected ';'\n");
}

TEST(ParserCore, ExpectAtEndReportsAtOffsetZero) {
  ParseResult r = parse_with_rule("a   ", [](DefaultParser& p) {
    p.consume();
    EXPECT_FALSE(p.expect(SyntaxKind::Semicolon));
    EXPECT_TRUE(p.test(SyntaxKind::Eof));
  });
  EXPECT_EQ(render_diagnostics(r.diags), "error@0+0: Syntax error: expected ';'\n");
  EXPECT_EQ(r.diags.diagnostics()[0].line_number(), 1u);
}

TEST(ParserCore, NthLooksAheadOverTrivia) {
  parse_with_rule("a /* c */ b\n c", [](DefaultParser& p) {
    EXPECT_EQ(p.nth(0).text, "a");
    EXPECT_EQ(p.nth(1).text, "b");
    EXPECT_EQ(p.nth(2).text, "c");
    EXPECT_EQ(p.nth(3).kind, SyntaxKind::Eof);
    EXPECT_EQ(p.peek().offset, 0u);
  });
}

TEST(ParserCore, ConsumeAtEndAddsEmptyEofAndStays) {
  ParseResult r = parse_with_rule("", [](DefaultParser& p) {
    p.consume();
    EXPECT_TRUE(p.at_end());
  });
  EXPECT_EQ(parser::debug_tree(r.root), "Document@0..0\n  Eof@0..0 \"\"\n  Eof@0..0 \"\"\n");
}

TEST(ParserCore, NestingLimitReportsOnceAndKeepsTokens) {
  std::string text = "x";
  ParseResult r = parse_with_rule(text + " y z", [](DefaultParser& p) {
    std::function<void(int)> nest = [&](int depth) {
      if (depth == 300) return;
      auto node = p.start_node(SyntaxKind::Expression);
      nest(depth + 1);
      p.error("not reported after the limit");
    };
    nest(0);
    p.warning("warnings still are");
  });
  ASSERT_EQ(r.diags.size(), 2u);
  EXPECT_EQ(r.diags.diagnostics()[0].message,
            "Maximum nesting level of 256 reached: split this code into smaller parts");
  EXPECT_EQ(r.diags.diagnostics()[1].message, "warnings still are");
}

TEST(ParserCoreDeathTest, CheckpointBeforeInnermostNodeStops) {
  EXPECT_DEATH(parse_with_rule("a b",
                               [](DefaultParser& p) {
                                 auto checkpoint = p.checkpoint();
                                 p.consume();
                                 auto outer = p.start_node(SyntaxKind::Expression);
                                 auto inner = p.start_node_at(checkpoint, SyntaxKind::Expression);
                               }),
               "internal error");
}

}  // namespace
}  // namespace i_tarno_compiler::testing
