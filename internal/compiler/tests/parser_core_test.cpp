/*
 * Checks the parser's basic operations and the tree they build: lookahead, error recovery, the
 * nesting limit, checkpoints and the lifetime of a tree's file. Tests of single operations pass a
 * lambda to parse_with_rule, which runs it inside an open Document and then takes the leftover
 * tokens, so expected trees include what that adds. The last two tests construct DefaultParser
 * themselves, to show that the way tokens are stored or supplied doesn't change the result.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "compiler/syntax/parser/grammar.h"
#include "parse_util.h"

namespace i_tarno_compiler::testing {
namespace {

TEST(ParserCore, EmptyTextIsAnEmptyDocument) {
  ParseResult r = parse_text("");
  EXPECT_EQ(r.root.kind(), SyntaxKind::Document);
  EXPECT_TRUE(r.diags.empty());
  EXPECT_EQ(debug_tree(r.root), "Document@0..0\n  Eof@0..0 \"\"\n");
}

// The tree keeps its file: a cursor reached by any step finds it, after the
// root and everything else that held the file are gone.
TEST(ParserCore, CursorsKeepTheFileOfTheirTree) {
  const std::string text = "component A { x: 1 + 2; }";
  std::optional<SyntaxToken> two;
  // A raw pointer, so it doesn't keep the file alive; once the block ends, `two` alone has to.
  const SourceFileInner* file = nullptr;
  {
    ParseResult r = parse_text(text);
    file = r.root.source_file().get();
    for (auto token = r.root.first_token(); token; token = token->next_token())
      if (token->text() == "2") two = token;
  }
  ASSERT_TRUE(two && file);
  EXPECT_EQ(two->source_file().get(), file);
  EXPECT_EQ(*two->source_file()->text(), text);
  EXPECT_EQ(two->to_source_location().span, (Span{21, 1}));
  std::size_t ancestors = 0;
  for (const SyntaxNode& node : two->parent_ancestors()) {
    EXPECT_EQ(node.source_file().get(), file);
    for (const NodeOrToken& child : node.children_with_tokens()) EXPECT_EQ(child.source_file().get(), file);
    ++ancestors;
  }
  // Guards against a walk that ends early, which would pass the checks in the loop while comparing
  // little or nothing.
  EXPECT_GT(ancestors, 3u);
}

TEST(ParserCore, ByteOrderMarkIsWhitespace) {
  ParseResult r = parse_text("\xEF\xBB\xBF");
  // The mark's three bytes stay in the tree as a token, which keeps later offsets equal to those
  // in the source.
  EXPECT_EQ(debug_tree(r.root), "Document@0..3\n  Whitespace@0..3 \"\xEF\xBB\xBF\"\n  Eof@3..3 \"\"\n");
}

TEST(ParserCore, UntilSkipsBalancedBrackets) {
  ParseResult r = parse_with_rule("a ( ; ) ; b", [](DefaultParser& p) { EXPECT_TRUE(p.until(SyntaxKind::Semicolon)); });
  EXPECT_TRUE(r.diags.empty());
  // An unmatched closing brace ends the search: the error sits on it, at offset 2, and it stays
  // unconsumed for an enclosing rule, though a `;` follows.
  ParseResult stopped = parse_with_rule("a } ;", [](DefaultParser& p) {
    EXPECT_FALSE(p.until(SyntaxKind::Semicolon));
    EXPECT_EQ(p.peek_kind(), SyntaxKind::RBrace);
  });
  EXPECT_EQ(render_diagnostics(stopped.diags), "error@2+1: Syntax error: expected ';'\n");
}

TEST(ParserCore, ExpectAtEndReportsAtTheEndOfTheText) {
  // With three trailing blanks the error lands at offset 4, the end of the text, and not at 1,
  // right behind `a`. The failed `expect` takes nothing, so the Eof is still there to test.
  ParseResult r = parse_with_rule("a   ", [](DefaultParser& p) {
    p.consume();
    EXPECT_FALSE(p.expect(SyntaxKind::Semicolon));
    EXPECT_TRUE(p.test(SyntaxKind::Eof));
  });
  EXPECT_EQ(render_diagnostics(r.diags), "error@4+0: Syntax error: expected ';'\n");
  EXPECT_EQ(r.diags.diagnostics()[0].line_number(), 1u);
}

TEST(ParserCore, NthLooksAheadOverTrivia) {
  parse_with_rule("a /* c */ b\n c", [](DefaultParser& p) {
    EXPECT_EQ(p.nth(0).text, "a");
    EXPECT_EQ(p.nth(1).text, "b");
    EXPECT_EQ(p.nth(2).text, "c");
    EXPECT_EQ(p.nth(3).kind, SyntaxKind::Eof);
    // Looking ahead has consumed nothing.
    EXPECT_EQ(p.peek().offset, 0u);
  });
}

TEST(ParserCore, ConsumeAtEndAddsEmptyEofAndStays) {
  ParseResult r = parse_with_rule("", [](DefaultParser& p) {
    p.consume();
    EXPECT_TRUE(p.at_end());
  });
  // The first Eof comes from the `consume` above, the second from the closing loop of
  // parse_with_rule.
  EXPECT_EQ(debug_tree(r.root), "Document@0..0\n  Eof@0..0 \"\"\n  Eof@0..0 \"\"\n");
}

TEST(ParserCore, NestingLimitReportsOnceAndKeepsTokens) {
  std::string text = "x";
  ParseResult r = parse_with_rule(text + " y z", [](DefaultParser& p) {
    std::function<void(int)> nest = [&](int depth) {
      // Goes well past the limit of 256, so many nodes exceed it while a single error may be
      // reported.
      if (depth == 300) return;
      auto node = p.start_node(SyntaxKind::Expression);
      nest(depth + 1);
      // Runs while the recursion unwinds, after the limit was hit. The error is dropped even in
      // the outermost calls, where the nesting is shallow again.
      p.error("not reported after the limit");
    };
    nest(0);
    p.warning("warnings still are");
  });
  // Must be an ASSERT, as the lines below index both entries.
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
                                 // The checkpoint lies before `a`, directly in the Document, but
                                 // `outer` was opened after `a`. A node starting there would have
                                 // to take in a token from outside the still open `outer`, so the
                                 // parser aborts instead.
                                 auto inner = p.start_node_at(checkpoint, SyntaxKind::Expression);
                               }),
               "internal error");
}

// The parser keeps tokens compactly when their texts lie back to back in one
// text; any other vector must parse just the same, with its own offsets.
TEST(ParserCore, TokenVectorsInAnyLayoutParseAlike) {
  const std::string text = "a := b.c; /* x */ d";
  auto file = std::make_shared<const SourceFileInner>(SourcePath(), text);
  // Puts what a parse reveals into one string: tokens and offsets seen by lookahead, the text at
  // `nth(2)`, the texts as consumed, then tree and diagnostics. Comparing two layouts then takes a
  // single EXPECT_EQ.
  auto parse_tokens = [&](std::vector<LexedToken> tokens) {
    BuildDiagnostics diags;
    DefaultParser p(std::move(tokens), file, diags);
    std::string seen;
    {
      auto document = p.start_node(SyntaxKind::Document);
      for (auto ahead = p.lookahead(); ahead.token().kind != SyntaxKind::Eof; ahead.advance())
        seen += std::string(ahead.token().text) + "@" + std::to_string(ahead.token().offset) + " ";
      seen += "| " + std::string(p.nth(2).text) + " |";
      while (!p.at_end()) {
        seen += " " + std::string(p.peek_text());
        p.consume();
      }
      // Only the end of input is left, so this fails and gives each run a diagnostic whose
      // position is compared too.
      EXPECT_FALSE(p.expect(SyntaxKind::Semicolon));
    }
    SyntaxNode root = root_node(p.finish(), file);
    return seen + "\n" + debug_tree(root) + render_diagnostics(diags);
  };
  const std::vector<LexedToken> lexed = lex(*file->text());
  const std::string expected = parse_tokens(lexed);
  // Trivia doesn't show up here, but it counts in the offsets: the blanks and the comment after
  // `;` put `d` at 18.
  EXPECT_EQ(expected.substr(0, expected.find('\n')), "a@0 :=@2 b@5 .@6 c@7 ;@8 d@18 | b | a := b . c ; d");

  // The same texts, each in a string of its own.
  std::vector<std::string> pieces;
  // All pieces are stored before views of them are taken below; a vector that grew in between
  // would move the strings and leave the views dangling.
  for (const auto& token : lexed) pieces.emplace_back(token.text);
  std::vector<LexedToken> scattered;
  for (std::size_t i = 0; i < lexed.size(); ++i) scattered.push_back({lexed[i].kind, pieces[i], lexed[i].offset});
  EXPECT_EQ(parse_tokens(scattered), expected);

  // Back to back, but not starting at the text's first byte.
  std::vector<LexedToken> tail(lexed.begin() + 2, lexed.end());
  // Without `a` and its blank, 17 of the 19 bytes remain. Lookahead still reports the offsets
  // given by the lexer, 2 for `:=`, while positions in the tree count from its own first token,
  // hence `0..17`.
  const std::string tail_tree = parse_tokens(tail);
  EXPECT_NE(tail_tree.find(":=@2 b@5"), std::string::npos) << tail_tree;
  EXPECT_NE(tail_tree.find("Document@0..17"), std::string::npos) << tail_tree;

  // With no tokens at all, lookahead is at Eof at once, `nth(2)` has an empty text and nothing is
  // consumed.
  EXPECT_EQ(parse_tokens({}).substr(0, 5), "|  |\n");
}

// A text is lexed as the parser goes, keeping only a window of tokens; the
// tree and the diagnostics are those of a parse over all tokens at once, also
// where lookahead scans run across many windows.
TEST(ParserCore, LongTextsParseAsFromTheWholeTokenVector) {
  std::string text = "\xEF\xBB\xBFimport { A } from \"a.tarno\";\n";
  for (int i = 0; i < 300; ++i)
    text += "component C" + std::to_string(i) + " { x := a.b.c; y: \"s\\{1 + {a: 2}.a}\"; /* c */ match v { } }\n";
  // Puts 800 tokens, not counting blanks, between `match` and the closing brace, so that a scan
  // ahead from there has a long way to go; the 1000 `.b` below do the same for a dotted name.
  text += "component D { match";
  for (int i = 0; i < 400; ++i) text += " a +";
  text += " }\ncomponent E { x := a";
  for (int i = 0; i < 1000; ++i) text += ".b";
  // The byte FF can't occur in valid UTF-8, which brings a stray byte into the comparison.
  text += " }\n\xFF component F { }";
  ParseResult lazy = parse_text(text);
  auto file = std::make_shared<const SourceFileInner>(SourcePath(), text);
  BuildDiagnostics diags;
  DefaultParser p(lex(*file->text()), file, diags);
  // Opens the Document itself, so no node is started here as in the test above.
  parse_document(p);
  SyntaxNode whole = root_node(p.finish(), file);
  EXPECT_EQ(debug_tree(lazy.root), debug_tree(whole));
  EXPECT_EQ(render_diagnostics(lazy.diags), render_diagnostics(diags));
  // If the text gave no diagnostics, comparing the two lists would show nothing.
  EXPECT_FALSE(diags.empty());
}

}  // namespace
}  // namespace i_tarno_compiler::testing
