/*
 * Compares the views and the token walker with the cursors on small hand-built trees. Each test
 * wraps a green tree in a root cursor and starts its views from a ViewAnchor, which has to stay in
 * place while they are used. Two tests hand both layers to check_node, which compares them element
 * by element and walks from each token to both ends of the tree; the others cover an empty start
 * node and deep nesting.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/syntax_tree/cursor.h"
#include "compiler/syntax_tree/green.h"
#include "compiler/syntax_tree/tests/sample_kinds.h"
#include "compiler/syntax_tree/view.h"

namespace i_tarno_compiler::syntax_tree {
namespace {

// root: empty() list( item(word "a") empty() item(space " " comma ",") item(empty()) item(word "bb") ) empty() end ""
Node build_sample_with_empty_nodes() {
  GreenNodeBuilder b;
  b.start_node(kRoot);
  b.start_node(kEmpty);
  b.finish_node();
  b.start_node(kList);
  b.start_node(kItem);
  b.token(kWord, "a");
  b.finish_node();
  b.start_node(kEmpty);
  b.finish_node();
  b.start_node(kItem);
  b.token(kSpace, " ");
  b.token(kComma, ",");
  b.finish_node();
  // This item has a child but no token, so a walk goes down two levels here and has to come back
  // up empty-handed.
  b.start_node(kItem);
  b.start_node(kEmpty);
  b.finish_node();
  b.finish_node();
  b.start_node(kItem);
  b.token(kWord, "bb");
  b.finish_node();
  b.finish_node();
  b.start_node(kEmpty);
  b.finish_node();
  b.token(kEnd, "");
  b.finish_node();
  return Node::new_root(b.finish());
}

// A token gives its kind, a colon and its text, so even the end token with its empty text cannot
// be mistaken for none.
std::string describe(TokenRef token) {
  if (!token) return "none";
  return std::to_string(token.kind()) + ":" + std::string(token.text());
}

std::string describe(const std::optional<Token>& token) {
  return token ? std::to_string(token->kind()) + ":" + std::string(token->text()) : "none";
}

// Walks views and cursors side by side and checks every view-based answer
// against the cursor-based one.
void check_node(const NodeView& view, const Node& node, int& checked) {
  EXPECT_EQ(view.kind(), node.kind());
  EXPECT_EQ(view.text_range(), node.text_range());
  EXPECT_EQ(view.text(), node.text());
  EXPECT_EQ(describe(TokenWalker::first_token(view).current()), describe(node.first_token()));
  EXPECT_EQ(describe(TokenWalker::last_token(view).current()), describe(node.last_token()));
  // Fatal, since a wrong count would send the loop past the last child; it ends only this call,
  // and the callers go on.
  ASSERT_EQ(view.child_count(), node.green().child_count);
  for (std::uint32_t i = 0; i < view.child_count(); ++i) {
    ElementView child = view.child(i);
    Element cursor = *node.child_or_token(i);
    EXPECT_EQ(child.text_range(), cursor.text_range());
    EXPECT_EQ(child.next_sibling_or_token().has_value(), cursor.next_sibling_or_token().has_value());
    if (child.is_node()) {
      EXPECT_EQ(child.text(), "");
      EXPECT_EQ(node.child_text(i), cursor.as_node()->text());
      // A named local, because the views of its children point at it during the recursive call.
      NodeView inner = child.node();
      check_node(inner, *cursor.as_node(), checked);
      continue;
    }
    // Every further step matches the cursors' next and previous token.
    const Token& token = *cursor.as_token();
    EXPECT_EQ(child.text(), token.text());
    EXPECT_EQ(node.child_text(i), token.text());
    TokenWalker forward(child);
    std::optional<Token> expected = token;
    // The comparison comes before the exit, so the last round also checks that the walker has none
    // exactly where the cursors run out.
    for (;;) {
      EXPECT_EQ(describe(forward.current()), describe(expected));
      if (!expected) break;
      expected = expected->next_token();
      forward.next();
    }
    TokenWalker backward(child);
    expected = token;
    for (;;) {
      EXPECT_EQ(describe(backward.current()), describe(expected));
      if (!expected) break;
      expected = expected->prev_token();
      backward.prev();
    }
    ++checked;
  }
}

TEST(SyntaxTreeView, WalksLikeTheCursors) {
  Node root = build_sample_with_empty_nodes();
  ViewAnchor anchor(root);
  int checked = 0;
  check_node(anchor.view(), root, checked);
  // The empty nodes add nothing: the tokens are a, the space, the comma, bb and the end.
  EXPECT_EQ(checked, 5);
}

// Nodes of one shape are shared whatever their tokens' texts; every view,
// walker and cursor still reads the text at its own position.
TEST(SyntaxTreeView, SharedNodesReadTheirOwnText) {
  GreenNodeBuilder b;
  b.start_node(kRoot);
  // All words are two bytes long, so the four lists agree in kinds and lengths and differ only in
  // text.
  for (const char* word : {"ab", "cd", "ab", "ef"}) {
    b.start_node(kList);
    b.start_node(kItem);
    b.token(kWord, word);
    b.finish_node();
    b.token(kSpace, " ");
    b.finish_node();
  }
  b.token(kEnd, "");
  b.finish_node();
  Node root = Node::new_root(b.finish());
  const GreenNode& green = root.green();
  ASSERT_EQ(green.child_count, 5u);
  // The test is only worth its name while these really are one node.
  EXPECT_EQ(green.child(0).element, green.child(1).element);
  EXPECT_EQ(green.child(1).element, green.child(3).element);
  ViewAnchor anchor(root);
  EXPECT_EQ(anchor.view().text(), "ab cd ab ef ");
  int checked = 0;
  check_node(anchor.view(), root, checked);
  // Four lists of a word and a space, plus the end token: 4 * 2 + 1.
  EXPECT_EQ(checked, 9);
  std::string words;
  for (TokenWalker walker = TokenWalker::first_token(anchor.view()); walker.current(); walker.next())
    words += std::string(walker.current().text()) + "|";
  EXPECT_EQ(words, "ab| |cd| |ab| |ef| ||");
  std::string backwards;
  for (TokenWalker walker = TokenWalker::last_token(anchor.view()); walker.current(); walker.prev())
    backwards += std::string(walker.current().text()) + "|";
  EXPECT_EQ(backwards, "| |ef| |ab| |cd| |ab|");
}

TEST(SyntaxTreeView, EmptyNodeHasNoFirstToken) {
  Node root = build_sample_with_empty_nodes();
  ViewAnchor anchor(*root.first_child());
  EXPECT_EQ(anchor.view().kind(), kEmpty);
  // The search stays within the node: the word a that follows in the tree must not be returned.
  EXPECT_FALSE(TokenWalker::first_token(anchor.view()).current());
  EXPECT_FALSE(TokenWalker::last_token(anchor.view()).current());
}

// An anchor below the root still walks the whole tree, and deep trees leave
// the inline frames.
TEST(SyntaxTreeView, AnchorBelowRootAndDeepTrees) {
  GreenNodeBuilder b;
  b.start_node(kRoot);
  b.token(kWord, "first");
  // Far beyond the walker's 24 inline frames: a walk at deep needs 101, the root's and one per
  // item, so 77 lie on the heap.
  constexpr int kDepth = 100;
  for (int i = 0; i < kDepth; ++i) b.start_node(kItem);
  b.token(kWord, "deep");
  for (int i = 0; i < kDepth; ++i) b.finish_node();
  b.token(kEnd, "");
  b.finish_node();
  Node root = Node::new_root(b.finish());
  std::optional<Node> deepest = root.first_child();
  while (deepest->first_child()) deepest = deepest->first_child();
  ViewAnchor anchor(*deepest);
  ElementView deep = anchor.token(*deepest->first_token());
  EXPECT_EQ(deep.text(), "deep");
  EXPECT_EQ(deep.text_range(), (TextRange{5, 9}));
  TokenWalker walker(deep);
  // Each frame but the root's is at index 0, so this step pops 100 of them before it reaches
  // first; the next one pushes them all again.
  ASSERT_TRUE(walker.prev());
  EXPECT_EQ(walker.current().text(), "first");
  ASSERT_TRUE(walker.next());
  ASSERT_TRUE(walker.next());
  EXPECT_EQ(walker.current().kind(), kEnd);
  EXPECT_FALSE(walker.next());
  EXPECT_EQ(TokenWalker::first_token(anchor.view()).current().text(), "deep");
}

}  // namespace
}  // namespace i_tarno_compiler::syntax_tree
