#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compiler/syntax_tree/cursor.h"
#include "compiler/syntax_tree/green.h"
#include "compiler/syntax_tree/tests/sample_kinds.h"

namespace i_tarno_compiler::syntax_tree {
namespace {

// root: list( item(word "a") space ", " item(word "bb") ) end ""
Node build_sample() {
  GreenNodeBuilder b;
  b.start_node(kRoot);
  b.start_node(kList);
  b.start_node(kItem);
  b.token(kWord, "a");
  b.finish_node();
  Checkpoint cp = b.checkpoint();
  b.token(kSpace, " ");
  b.token(kComma, ",");
  b.start_node_at(cp, kItem);  // wraps the blank and comma
  b.finish_node();
  b.start_node(kItem);
  b.token(kWord, "bb");
  b.finish_node();
  b.finish_node();
  b.token(kEnd, "");
  b.finish_node();
  return Node::new_root(b.finish());
}

std::string all_tokens(const Node& node) {
  std::string out;
  Preorder walk(node);
  while (auto event = walk.next())
    if (event->kind == WalkEvent::Kind::Enter && event->element.is_token())
      out += std::string(event->element.as_token()->text()) + "|";
  return out;
}

TEST(SyntaxTree, TextRangesAndNavigation) {
  Node root = build_sample();
  EXPECT_EQ(root.text(), "a ,bb");
  EXPECT_EQ(root.text_range(), (TextRange{0, 5}));
  Node list = *root.first_child();
  EXPECT_EQ(list.kind(), kList);
  std::vector<TextRange> ranges;
  for (const Node& item : list.children()) ranges.push_back(item.text_range());
  EXPECT_EQ(ranges, (std::vector<TextRange>{{0, 1}, {1, 3}, {3, 5}}));
  Node last = *list.last_child();
  EXPECT_EQ(last.prev_sibling()->text(), " ,");
  EXPECT_EQ(last.parent()->parent()->kind(), kRoot);
  EXPECT_FALSE(root.parent());
  EXPECT_EQ(list.first_token()->text(), "a");
  EXPECT_EQ(list.last_token()->text(), "bb");
  EXPECT_EQ(root.last_token()->kind(), kEnd);
}

// The edge tokens of a subtree nested a million levels deep, as a chain of
// operators is, and past nodes without tokens.
TEST(SyntaxTree, EdgeTokensOfDeepAndEmptySubtrees) {
  GreenNodeBuilder deep;
  deep.start_node(kRoot);
  const Checkpoint start = deep.checkpoint();
  deep.token(kWord, "x");
  for (int i = 0; i < 1'000'000; ++i) {
    deep.start_node_at(start, kItem);
    deep.token(kComma, ",");
    deep.finish_node();
  }
  deep.finish_node();
  Node chain = Node::new_root(deep.finish());
  EXPECT_EQ(chain.first_token()->text(), "x");
  EXPECT_EQ(chain.last_token()->text(), ",");
  EXPECT_EQ(chain.first_child()->first_token()->text(), "x");

  // root: item() list( item() item(word "a") item() ) item(item())
  GreenNodeBuilder b;
  b.start_node(kRoot);
  b.start_node(kItem);
  b.finish_node();
  b.start_node(kList);
  b.start_node(kItem);
  b.finish_node();
  b.start_node(kItem);
  b.token(kWord, "a");
  b.finish_node();
  b.start_node(kItem);
  b.finish_node();
  b.finish_node();
  b.start_node(kItem);
  b.start_node(kItem);
  b.finish_node();
  b.finish_node();
  b.finish_node();
  Node root = Node::new_root(b.finish());
  EXPECT_EQ(root.first_token()->text(), "a");
  EXPECT_EQ(root.last_token()->text(), "a");
  EXPECT_FALSE(root.first_child()->first_token());
  EXPECT_FALSE(root.last_child()->last_token());
}

TEST(SyntaxTree, IteratorsCompareByPosition) {
  Node list = *build_sample().first_child();
  auto first = list.children().begin();
  auto second = first;
  ++second;
  EXPECT_FALSE(first == second);
  EXPECT_TRUE(first == list.children().begin());
  EXPECT_FALSE(first == list.children().end());
}

TEST(SyntaxTree, NextAndPreviousTokenCrossNodes) {
  Node root = build_sample();
  std::string forward;
  for (auto t = root.first_token(); t; t = t->next_token()) forward += std::string(t->text()) + "|";
  EXPECT_EQ(forward, "a| |,|bb||");
  std::string backward;
  for (auto t = root.last_token(); t; t = t->prev_token()) backward += std::string(t->text()) + "|";
  EXPECT_EQ(backward, "|bb|,| |a|");
  EXPECT_EQ(all_tokens(root), forward);
}

TEST(SyntaxTree, TokenAtOffset) {
  Node root = build_sample();
  struct Case {
    TextSize offset;
    std::string left, right;  // "-" for none
  } cases[] = {{0, "a", "-"}, {1, "a", " "}, {2, " ", ","}, {3, ",", "bb"}, {4, "bb", "-"}, {5, "bb", "-"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    auto at = root.token_at_offset(c.offset);
    EXPECT_EQ(at.left ? std::string(at.left->text()) : "-", c.left);
    EXPECT_EQ(at.right ? std::string(at.right->text()) : "-", c.right);
  }
  EXPECT_TRUE(root.token_at_offset(6).empty());
  EXPECT_EQ(root.token_at_offset(3).right_biased()->text(), "bb");
}

TEST(SyntaxTree, CoveringElement) {
  Node root = build_sample();
  Element e = root.covering_element({3, 5});
  ASSERT_TRUE(e.is_token());
  EXPECT_EQ(e.as_token()->text(), "bb");
  Element item = root.covering_element({1, 3});
  ASSERT_TRUE(item.is_node());
  EXPECT_EQ(item.kind(), kItem);
  EXPECT_EQ(root.covering_element({0, 5}).kind(), kList);
}

TEST(SyntaxTree, PreorderSkipSubtree) {
  Node root = build_sample();
  Preorder walk(root);
  std::vector<RawKind> entered;
  while (auto event = walk.next()) {
    if (event->kind != WalkEvent::Kind::Enter) continue;
    entered.push_back(event->element.kind());
    if (event->element.kind() == kList) walk.skip_subtree();
  }
  EXPECT_EQ(entered, (std::vector<RawKind>{kRoot, kList, kEnd}));
}

TEST(SyntaxTree, IdenticalTokensAndSmallNodesAreShared) {
  GreenNodeBuilder b;
  b.start_node(kRoot);
  for (int i = 0; i < 3; ++i) {
    b.start_node(kItem);
    b.token(kWord, "same");
    b.finish_node();
  }
  b.finish_node();
  auto tree = b.finish();
  const GreenNode& root = *tree->root;
  ASSERT_EQ(root.child_count, 3u);
  EXPECT_EQ(root.child(0).element, root.child(2).element);
  EXPECT_EQ(root.child(2).rel_offset, 8u);
  // Shared nodes still get their own positions.
  Node cursor = Node::new_root(tree);
  EXPECT_EQ(cursor.last_child()->text_range(), (TextRange{8, 12}));
  EXPECT_FALSE(*cursor.first_child() == *cursor.last_child());
}

// Cursors step through the places the builder wrote. On a tree of every
// shape at once (empty nodes, tokens between nodes, wrapped checkpoints,
// small nodes shared between places, long sibling lists), every step from
// every node must agree with the green tree it stands on.
TEST(SyntaxTree, EveryCursorStepAgreesWithTheGreenTree) {
  std::uint32_t seed = 12345;
  auto next = [&](std::uint32_t bound) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 16) % bound;
  };
  GreenNodeBuilder b;
  auto build = [&](auto& self, int depth) -> void {
    const std::uint32_t children = depth == 0 ? 60 : next(5);
    for (std::uint32_t i = 0; i < children; ++i) {
      switch (depth >= 5 ? 0 : next(5)) {
        case 0: b.token(kWord, next(2) ? "w" : ""); break;
        case 1: {  // a small node, shared with its twins elsewhere
          b.start_node(kItem);
          b.token(kComma, ",");
          b.finish_node();
          break;
        }
        case 2: {
          const Checkpoint checkpoint = b.checkpoint();
          self(self, depth + 1);
          b.start_node_at(checkpoint, kList);
          b.finish_node();
          break;
        }
        default:
          b.start_node(next(2) ? kList : kItem);
          self(self, depth + 1);
          b.finish_node();
      }
    }
  };
  b.start_node(kRoot);
  build(build, 0);
  b.finish_node();
  const Node root = Node::new_root(b.finish());

  std::size_t nodes = 0;
  std::vector<Node> stack{root};
  while (!stack.empty()) {
    const Node node = stack.back();
    stack.pop_back();
    ++nodes;
    const GreenNode& green = node.green();
    std::vector<Node> children;
    std::optional<Element> step = node.first_child_or_token();
    for (std::uint32_t i = 0; i < green.child_count; ++i) {
      SCOPED_TRACE(::testing::Message() << "node at " << node.text_range().start << ", child " << i);
      const GreenChild& slot = green.child(i);
      const TextRange range{node.text_range().start + slot.rel_offset,
                            node.text_range().start + slot.rel_offset + slot.element.text_len()};
      const std::optional<Element> child = node.child_or_token(i);
      ASSERT_TRUE(child && step);
      EXPECT_TRUE(*child == *step);
      EXPECT_EQ(child->kind(), slot.element.kind());
      EXPECT_EQ(child->text_range(), range);
      EXPECT_TRUE(*child->parent() == node);
      if (const Node* child_node = child->as_node()) {
        EXPECT_EQ(&child_node->green(), slot.element.node());
        EXPECT_EQ(child_node->index(), i);
        children.push_back(*child_node);
      } else {
        EXPECT_EQ(child->as_token()->index(), i);
      }
      if (i > 0) {
        EXPECT_TRUE(*child->prev_sibling_or_token() == *node.child_or_token(i - 1));
      }
      step = child->next_sibling_or_token();
    }
    EXPECT_FALSE(step);
    EXPECT_FALSE(node.child_or_token(green.child_count));

    std::vector<Node> forward;
    for (const Node& child : node.children()) forward.push_back(child);
    std::vector<Node> backward;
    for (std::optional<Node> child = node.last_child(); child; child = child->prev_sibling())
      backward.insert(backward.begin(), *child);
    EXPECT_EQ(forward, children);
    EXPECT_EQ(backward, children);
    stack.insert(stack.end(), children.begin(), children.end());
  }
  EXPECT_GT(nodes, 200u);
  EXPECT_FALSE(root.next_sibling() || root.prev_sibling() || root.next_sibling_or_token());
}

// Built without a source to size them by, the places grow as the nodes
// come, from small blocks into huge pages: every node keeps its place,
// text and neighbours through the moves.
TEST(SyntaxTree, PlacesKeepEveryNodeWhileTheyGrow) {
  constexpr std::uint32_t kItems = 300'000;
  const std::string digits = "0123456789";
  GreenNodeBuilder b;
  b.start_node(kRoot);
  for (std::uint32_t i = 0; i < kItems; ++i) {
    b.start_node(kItem);
    b.token(kWord, std::string_view(digits).substr(i % 10, 1));
    b.finish_node();
  }
  b.finish_node();
  const Node root = Node::new_root(b.finish());
  std::uint32_t i = 0;
  for (const Node& item : root.children()) {
    ASSERT_EQ(item.text(), digits.substr(i % 10, 1)) << "item " << i;
    ASSERT_EQ(item.index(), i);
    ASSERT_TRUE(*item.parent() == root);
    ++i;
  }
  EXPECT_EQ(i, kItems);
  EXPECT_EQ(root.last_child()->prev_sibling()->text(), digits.substr((kItems - 2) % 10, 1));
}

// A token is only its kind and length, so nodes holding tokens of one kind
// and length are shared whatever the texts; each token still reads its own
// text and kind, at any length and any byte of it.
TEST(SyntaxTree, TokensKeepTheirTextWhenTheirNodesAreShared) {
  std::vector<std::string> texts;
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string base(length, 'a');
    texts.push_back(base);
    for (std::size_t at = 0; at < length; ++at) {
      std::string changed = base;
      changed[at] = static_cast<char>('b' + at % 20);
      texts.push_back(changed);
    }
  }
  GreenNodeBuilder b;
  b.start_node(kRoot);
  std::string expected;
  for (const std::string& text : texts) {
    b.start_node(kItem);
    b.token(kWord, text);
    b.finish_node();
    b.token(kSpace, text);
    expected += text + text;
  }
  b.finish_node();
  auto tree = b.finish();
  EXPECT_TRUE(tree->text.view() == expected);
  const Node root = Node::new_root(tree);
  ASSERT_EQ(root.green().child_count, 2 * texts.size());
  EXPECT_TRUE(root.text() == expected);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    const auto at = static_cast<std::uint32_t>(2 * i);
    const Node item = *root.child_or_token(at)->as_node();
    EXPECT_EQ(item.text(), texts[i]);
    EXPECT_EQ(root.child_text(at), texts[i]);
    const Token word = *item.first_token();
    EXPECT_EQ(word.text(), texts[i]);
    EXPECT_EQ(word.kind(), kWord);
    const Token space = *root.child_or_token(at + 1)->as_token();
    EXPECT_EQ(space.text(), texts[i]);
    EXPECT_EQ(space.kind(), kSpace);
    EXPECT_EQ(space.text_range(),
              (TextRange{item.text_range().end, item.text_range().end + TextSize(texts[i].size())}));
    // Items of one length are one green node.
    if (i > 0 && texts[i].size() == texts[i - 1].size()) {
      EXPECT_EQ(root.green().child(at).element, root.green().child(at - 2).element);
    }
  }
}

// Small nodes share only with nodes of the same kind and the same children:
// one more or one fewer child, another kind, or another child kind or length
// makes another node, also for empty nodes and when the children agree in
// every slot that both have.
TEST(SyntaxTree, SmallNodesShareOnlyWithTheirOwnKey) {
  struct Shape {
    RawKind kind;
    std::vector<std::pair<RawKind, std::string>> tokens;
  };
  const std::vector<Shape> shapes = {
      {kItem, {}},
      {kList, {}},
      {kItem, {{kWord, "a"}}},
      {kList, {{kWord, "a"}}},
      {kItem, {{kSpace, "a"}}},
      {kItem, {{kWord, "ab"}}},
      {kItem, {{kWord, "a"}, {kWord, "a"}}},
      {kItem, {{kWord, "a"}, {kWord, "a"}, {kWord, "a"}}},
      {kItem, {{kWord, "a"}, {kWord, "a"}, {kComma, "a"}}},
      {kItem, {{kWord, "a"}, {kComma, "a"}, {kWord, "a"}}},
  };
  GreenNodeBuilder b;
  b.start_node(kRoot);
  // Twice over: the second round must meet each node of the first again.
  for (int round = 0; round < 2; ++round) {
    for (const Shape& shape : shapes) {
      b.start_node(shape.kind);
      for (const auto& [kind, text] : shape.tokens) b.token(kind, text);
      b.finish_node();
    }
  }
  b.finish_node();
  auto tree = b.finish();
  const GreenNode& root = *tree->root;
  ASSERT_EQ(root.child_count, 2 * shapes.size());
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    SCOPED_TRACE(i);
    const GreenElement first = root.child(static_cast<std::uint32_t>(i)).element;
    const GreenNode& node = *first.node();
    EXPECT_EQ(node.kind, shapes[i].kind);
    ASSERT_EQ(node.child_count, shapes[i].tokens.size());
    for (std::uint32_t k = 0; k < node.child_count; ++k) {
      EXPECT_EQ(node.child(k).element.kind(), shapes[i].tokens[k].first);
      EXPECT_EQ(node.child(k).element.text_len(), shapes[i].tokens[k].second.size());
    }
    EXPECT_EQ(root.child(static_cast<std::uint32_t>(i + shapes.size())).element, first);
    for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(root.child(static_cast<std::uint32_t>(j)).element == first) << j;
  }
}

// A token's element is its kind and length in one word, at their extremes too.
TEST(SyntaxTree, TokenElementsHoldKindAndLength) {
  struct Case {
    RawKind kind;
    TextSize len;
  } cases[] = {{0, 0}, {1, 1}, {0xffff, 0}, {0, 0xffffffff}, {0xffff, 0xffffffff}, {0x1234, 0x10000}};
  for (const Case& c : cases) {
    const GreenElement element = GreenElement::token(c.kind, c.len);
    EXPECT_TRUE(element.is_token());
    EXPECT_FALSE(element.is_node());
    EXPECT_EQ(element.node(), nullptr);
    EXPECT_EQ(element.kind(), c.kind);
    EXPECT_EQ(element.text_len(), c.len);
  }
  EXPECT_FALSE(GreenElement::token(1, 2) == GreenElement::token(2, 1));
  EXPECT_FALSE(GreenElement::token(1, 2) == GreenElement::token(1, 3));
}

// A builder used again shares nothing with the tree it handed out, which may
// be gone by then.
TEST(SyntaxTree, BuilderUsedAgainSharesNothingWithTheLastTree) {
  GreenNodeBuilder b;
  auto build = [&] {
    b.start_node(kRoot);
    b.token(kWord, "x");
    b.token(kWord, "same");
    b.start_node(kItem);
    b.token(kSpace, " ");
    b.finish_node();
    b.finish_node();
    return b.finish();
  };
  auto first = build();
  first.reset();
  auto second = build();
  const GreenNode& root = *second->root;
  ASSERT_EQ(root.child_count, 3u);
  EXPECT_EQ(root.text_len, 6u);
  EXPECT_EQ(second->text.view(), "xsame ");
  const Node cursor = Node::new_root(second);
  EXPECT_EQ(cursor.child_or_token(0)->as_token()->text(), "x");
  EXPECT_EQ(cursor.child_or_token(1)->as_token()->text(), "same");
  EXPECT_EQ(cursor.first_child()->first_token()->text(), " ");
}

// A tree of many megabytes moves to larger blocks as it grows; every token
// keeps its text, also one longer than any block and one right after it.
TEST(SyntaxTree, LargeTreesKeepEveryText) {
  GreenNodeBuilder b;
  std::string expected;
  b.start_node(kRoot);
  for (int i = 0; i < 100000; ++i) {
    // The tree's text grows by doubling, past one huge token too.
    std::string text = "word-" + std::to_string(i) + std::string(24, static_cast<char>('a' + i % 26));
    if (i == 80000) text = std::string(3 * 1024 * 1024, 'L');
    b.start_node(kItem);
    b.token(kWord, text);
    b.finish_node();
    expected += text;
  }
  b.finish_node();
  const Node root = Node::new_root(b.finish());
  EXPECT_EQ(root.text_range().end, expected.size());
  EXPECT_TRUE(root.text() == expected);  // not printed: megabytes
}

// An arena told how much it will hold takes that part in blocks of whole
// huge pages from its first node on, and never a huge block it would not
// fill: the system zeroes such a block whole at its first touch. Without an
// expectation a tree starts small.
TEST(SyntaxTree, ArenaTakesHugeBlocksOnlyWhereItExpectsToFillThem) {
  constexpr std::size_t kMiB = 1024 * 1024;
  struct Case {
    std::size_t expected, filled, first_block;
  };
  for (const Case c : {Case{0, 3 * kMiB, 1024}, Case{3 * kMiB, 3 * kMiB, 2 * kMiB}, Case{kMiB, kMiB, 1024},
                       Case{8 * kMiB, 8 * kMiB - 4096, 2 * kMiB}, Case{8 * kMiB, 100, 2 * kMiB}}) {
    SCOPED_TRACE(std::to_string(c.expected) + " expected, " + std::to_string(c.filled) + " filled");
    Arena arena;
    arena.expect(c.expected);
    std::memset(arena.allocate(60), 1, 60);
    EXPECT_EQ(arena.bytes_reserved(), c.first_block);
    while (arena.bytes_used() < c.filled) std::memset(arena.allocate(60), 1, 60);
    // Block ends too short for a node are lost, a few bytes per block.
    if (c.filled + 4096 >= c.expected) {
      EXPECT_LT(arena.bytes_reserved() - arena.bytes_used(), 64 * 1024);
    }
  }
}

// A tree takes memory in proportion to what it holds: an editor keeps
// hundreds of small documents, each of which must not cost a whole block of
// nodes and another of text. Its text takes exactly the source's size.
TEST(SyntaxTree, TreesTakeMemoryInProportionToTheirSize) {
  for (const int items : {3, 30, 30000}) {
    SCOPED_TRACE(items);
    std::string source;
    for (int i = 0; i < items; ++i) source += "w" + std::to_string(i) + " ";
    GreenNodeBuilder b;
    b.set_source(source);
    b.start_node(kRoot);
    std::size_t at = 0;
    for (int i = 0; i < items; ++i) {
      const std::size_t space = source.find(' ', at);
      b.start_node(kList);  // more than three children: never shared
      for (int k = 0; k < 4; ++k) b.token(kWord, std::string_view(source).substr(at, k == 0 ? space - at : 0));
      b.token(kSpace, std::string_view(source).substr(space, 1));
      b.finish_node();
      at = space + 1;
    }
    b.finish_node();
    const std::shared_ptr<const GreenTree> tree = b.finish();
    const std::size_t used = tree->arena.bytes_used();
    EXPECT_LE(tree->arena.bytes_reserved(), 2 * used + 2048) << used;
    EXPECT_EQ(tree->text.capacity(), source.size());
    EXPECT_EQ(Node::new_root(tree).text(), source);
  }
}

// Texts inside the builder's source are copied when the tree is finished,
// others at once; either way every token reads its own text. Covered: runs
// back to back, a text given twice, empty texts, texts out of order, and a
// text that starts where the source ends (lying next to it in memory) or
// runs past its end, which must not be taken for part of it.
TEST(SyntaxTree, TokensInAndOutsideTheSourceKeepTheirText) {
  std::string memory = "abcdefghij0123456789";
  const std::string_view source = std::string_view(memory).substr(0, 10);
  struct Piece {
    std::size_t at;  // in `memory`; npos: a temporary text outside it
    std::size_t length;
  };
  const std::size_t npos = std::string::npos;
  const std::vector<Piece> pieces = {
      {0, 1},    {1, 2}, {3, 0},    {3, 3},  // a run with an empty text inside
      {3, 3},                                // the same text again
      {npos, 4},                             // apart
      {6, 4},                                // back in the source, up to its end
      {10, 3},                               // next to the source, not in it
      {8, 4},                                // past its end
      {0, 10},   {0, 0}, {npos, 0}, {2, 5},
  };
  GreenNodeBuilder b;
  b.set_source(source);
  b.start_node(kRoot);
  std::vector<std::string> expected;
  for (const Piece& piece : pieces) {
    if (piece.at == npos) {
      std::string temporary(piece.length, 'T');
      b.token(kWord, temporary);  // gone right after the call
      expected.push_back(temporary);
    } else {
      b.token(kWord, std::string_view(memory).substr(piece.at, piece.length));
      expected.push_back(memory.substr(piece.at, piece.length));
    }
  }
  // Bytes beside the source may change before the end; the source may not.
  memory.replace(10, 10, 10, '#');
  b.finish_node();
  const Node root = Node::new_root(b.finish());
  ASSERT_EQ(root.green().child_count, pieces.size());
  std::string whole;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(root.child_or_token(static_cast<std::uint32_t>(i))->as_token()->text(), expected[i]);
    whole += expected[i];
  }
  EXPECT_EQ(root.text(), whole);
}

// A builder used again forgets the last source: texts there are then copied
// at once, so that nothing of the new tree views the old source.
TEST(SyntaxTree, FinishForgetsTheSource) {
  GreenNodeBuilder b;
  std::string first = "first";
  b.set_source(first);
  b.start_node(kRoot);
  b.token(kWord, first);
  b.finish_node();
  const Node one = Node::new_root(b.finish());
  b.start_node(kRoot);
  b.token(kWord, std::string_view(first).substr(0, 3));
  first = "XXXXX";
  b.finish_node();
  const Node two = Node::new_root(b.finish());
  EXPECT_EQ(one.text(), "first");
  EXPECT_EQ(two.text(), "fir");
}

TEST(SyntaxTree, CursorOutlivesEverythingElse) {
  std::optional<Token> token;
  {
    Node root = build_sample();
    token = root.first_child()->last_child()->first_token();
  }
  EXPECT_EQ(token->text(), "bb");
  EXPECT_EQ(token->parent().parent()->parent()->text(), "a ,bb");
}

}  // namespace
}  // namespace i_tarno_compiler::syntax_tree
