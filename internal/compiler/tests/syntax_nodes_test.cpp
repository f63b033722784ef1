// Typed syntax-node wrappers: kind checks, the four accessor shapes on trees
// built by hand, and the shape table held against what the grammar builds.
#include "compiler/parser/syntax_nodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ranges>
#include <string>
#include <vector>

#include "parse_util.h"

namespace i_tarno_compiler::testing {
namespace {

namespace sn = syntax_nodes;
using diagnostics::SourceLocation;
using diagnostics::Span;
using parser::DefaultParser;
using parser::SyntaxNode;

static_assert(std::forward_iterator<sn::Children<sn::Expression>::Iterator>);
static_assert(std::ranges::forward_range<sn::Children<sn::Expression>>);
static_assert(std::ranges::view<sn::Children<sn::Expression>>);
static_assert(std::ranges::borrowed_range<sn::Children<sn::Expression>>);
static_assert(sizeof(sn::Element) == sizeof(SyntaxNode), "a wrapper holds the node and nothing else");

// A node around the tokens that `body` consumes.
struct Nest {
  DefaultParser& p;
  void node(SyntaxKind kind, const std::function<void()>& body) {
    auto guard = p.start_node(kind);
    body();
  }
  // The next significant token (trivia before it go into the open node).
  void token() {
    p.consume_ws();
    p.consume();
  }
};

// Builds a tree over `text` by hand and returns the first node of `kind`.
SyntaxNode build(std::string text, SyntaxKind kind, const std::function<void(Nest&)>& body) {
  ParseResult result = parse_with_rule(std::move(text), [&](DefaultParser& p) {
    Nest nest{p};
    body(nest);
  });
  auto found = find_node(result.root, kind);
  if (!found) ADD_FAILURE() << "no " << debug_name(kind) << " in the built tree";
  return found.value_or(result.root);
}

std::vector<std::string> texts(auto&& range) {
  std::vector<std::string> out;
  for (const auto& wrapper : range) out.push_back(wrapper.node().text());
  return out;
}

// --- Kinds -----------------------------------------------------------------

struct WrapperEntry {
  SyntaxKind kind;
  bool (*accepts)(const SyntaxNode&);
};

template <class X>
bool accepts(const SyntaxNode& node) {
  std::optional<X> wrapper = X::create(node);
  if (wrapper && !(wrapper->node() == node)) ADD_FAILURE() << "create must keep the node it was given";
  return wrapper.has_value();
}

#define TARNO_NODE_ENTRY(X, children) WrapperEntry{SyntaxKind::X, &accepts<sn::X>},
#define TARNO_CHILD_NONE(...)
const WrapperEntry kWrappers[] = {TARNO_SYNTAX_NODES(TARNO_NODE_ENTRY, TARNO_CHILD_NONE, TARNO_CHILD_NONE,
                                                     TARNO_CHILD_NONE, TARNO_CHILD_NONE, TARNO_CHILD_NONE,
                                                     TARNO_CHILD_NONE)};
#undef TARNO_NODE_ENTRY

TEST(SyntaxNodes, CreateAcceptsExactlyItsOwnKind) {
  // One empty node of every node kind side by side under the document.
  ParseResult result = parse_with_rule("", [](DefaultParser& p) {
    for (auto raw = kFirstNodeKind; raw < kSyntaxKindCount; ++raw) p.empty_node(static_cast<SyntaxKind>(raw));
  });
  std::vector<SyntaxNode> nodes;
  for (const SyntaxNode& node : result.root.children()) nodes.push_back(node);
  ASSERT_EQ(nodes.size(), kSyntaxKindCount - kFirstNodeKind);
  ASSERT_EQ(std::size(kWrappers), nodes.size());
  for (const WrapperEntry& wrapper : kWrappers) {
    for (const SyntaxNode& node : nodes) {
      EXPECT_EQ(wrapper.accepts(node), node.kind() == wrapper.kind)
          << debug_name(wrapper.kind) << "::create on " << debug_name(node.kind());
    }
  }
}

TEST(SyntaxNodes, WrapperAnswersWithItsNodesPosition) {
  SyntaxNode node = build("x  y", SyntaxKind::QualifiedName, [](Nest& n) {
    n.token();
    n.node(SyntaxKind::QualifiedName, [&] { n.token(); });
  });
  sn::QualifiedName name(node);
  EXPECT_EQ(name.span(), (Span{3, 1}));
  EXPECT_EQ(name.source_file(), node.source_file());
  SourceLocation location = name.to_source_location();
  EXPECT_EQ(location.source_file, node.source_file());
  EXPECT_EQ(location.span, (Span{3, 1}));
  EXPECT_EQ(name.debug_string(), "QualifiedName(QualifiedName@3..4)");
  EXPECT_EQ(name.debug_string_multiline(), "QualifiedName(\n    QualifiedName@3..4,\n)");

  SourceLocation present = to_source_location(std::optional<sn::QualifiedName>(name));
  EXPECT_EQ(present.source_file, node.source_file());
  EXPECT_EQ(present.span, (Span{3, 1}));
}

TEST(SyntaxNodes, AbsentNodeHasNoFileAndTheInvalidSpan) {
  SourceLocation location = to_source_location(std::optional<sn::Element>());
  EXPECT_EQ(location.source_file, nullptr);
  EXPECT_EQ(location.span, Span::invalid());
  EXPECT_EQ(location.span.offset, ~std::size_t{0});
  EXPECT_EQ(location.span.length, 0u);
}

TEST(SyntaxNodesDeathTest, ConversionFromAnotherKindStopsShowingBothKinds) {
  SyntaxNode binding = build("x", SyntaxKind::Binding, [](Nest& n) { n.node(SyntaxKind::Binding, [&] { n.token(); }); });
  EXPECT_DEATH(sn::Element{binding}, "internal error: .*\n  left: Binding\n right: Element");
}

// --- Accessor shapes on hand-built trees -------------------------------------

TEST(SyntaxNodes, RepeatedAccessorYieldsDirectChildrenInOrder) {
  // clicked(a, b, c) => { let d = a; }: the `d` of the body is no argument.
  SyntaxNode connection =
      build("clicked(a, b, c) => { let d = a; }", SyntaxKind::CallbackConnection, [](Nest& n) {
        n.node(SyntaxKind::CallbackConnection, [&] {
          n.token();
          n.token();
          for (int i = 0; i < 3; ++i) {
            n.node(SyntaxKind::DeclaredIdentifier, [&] { n.token(); });
            n.token();  // ',' and finally ')'
          }
          n.token();
          n.node(SyntaxKind::CodeBlock, [&] {
            n.token();
            n.node(SyntaxKind::LetStatement, [&] {
              n.token();
              n.node(SyntaxKind::DeclaredIdentifier, [&] { n.token(); });
              n.token();
              n.node(SyntaxKind::Expression, [&] { n.token(); });
              n.token();
            });
            n.token();
          });
        });
      });
  sn::CallbackConnection callback(connection);
  EXPECT_EQ(texts(callback.DeclaredIdentifier()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(std::ranges::distance(callback.DeclaredIdentifier()), 3);

  // Iterators outlive the temporary range they came from.
  auto found = std::ranges::find_if(callback.DeclaredIdentifier(),
                                    [](const sn::DeclaredIdentifier& id) { return id.node().text() == "b"; });
  ASSERT_NE(found, sn::Children<sn::DeclaredIdentifier>::Iterator());
  EXPECT_EQ((*found).node().text(), "b");
  EXPECT_EQ((*++found).node().text(), "c");

  // A range can be walked again, and combined with the standard views.
  auto ids = callback.DeclaredIdentifier();
  EXPECT_EQ(std::ranges::distance(ids), std::ranges::distance(ids));
  EXPECT_EQ(texts(ids | std::views::drop(1) | std::views::take(1)), std::vector<std::string>{"b"});

  EXPECT_FALSE(callback.Expression().has_value());
  ASSERT_TRUE(callback.CodeBlock().has_value());
  EXPECT_EQ(texts(callback.CodeBlock()->LetStatement()), std::vector<std::string>{"let d = a;"});
}

TEST(SyntaxNodes, RepeatedAccessorWithoutSuchChildrenIsEmpty) {
  SyntaxNode connection = build("clicked => {}", SyntaxKind::CallbackConnection, [](Nest& n) {
    n.node(SyntaxKind::CallbackConnection, [&] {
      n.token();
      n.token();
      n.node(SyntaxKind::CodeBlock, [&] {
        n.token();
        n.token();
      });
    });
  });
  auto ids = sn::CallbackConnection(connection).DeclaredIdentifier();
  EXPECT_TRUE(ids.empty());
  EXPECT_EQ(ids.begin(), ids.end());
  EXPECT_EQ(std::ranges::distance(ids), 0);
  EXPECT_TRUE(sn::Children<sn::Expression>().empty());
}

TEST(SyntaxNodes, OptionalAccessorYieldsTheFirstOfTwo) {
  SyntaxNode binding = build("a b", SyntaxKind::BindingExpression, [](Nest& n) {
    n.node(SyntaxKind::BindingExpression, [&] {
      n.node(SyntaxKind::Expression, [&] { n.token(); });
      n.node(SyntaxKind::Expression, [&] { n.token(); });
    });
  });
  sn::BindingExpression expression(binding);
  ASSERT_TRUE(expression.Expression().has_value());
  EXPECT_EQ(expression.Expression()->node().text(), "a");
  EXPECT_EQ(expression.Expression()->node(), *binding.child_node(SyntaxKind::Expression));
  EXPECT_FALSE(expression.CodeBlock().has_value());
}

TEST(SyntaxNodes, RequiredAccessorTakesTheFirstChildOfItsKind) {
  SyntaxNode component = build("C { }", SyntaxKind::Component, [](Nest& n) {
    n.node(SyntaxKind::Component, [&] {
      n.node(SyntaxKind::DeclaredIdentifier, [&] { n.token(); });
      n.node(SyntaxKind::Element, [&] {
        n.token();
        n.token();
      });
    });
  });
  sn::Component wrapper(component);
  EXPECT_EQ(wrapper.DeclaredIdentifier().node().text(), "C");
  EXPECT_EQ(wrapper.Element().node().text(), "{ }");
  EXPECT_FALSE(wrapper.Element().QualifiedName().has_value());
}

TEST(SyntaxNodes, FixedCountAccessorSkipsTokensBetweenItsChildren) {
  SyntaxNode assignment = build("a += b", SyntaxKind::SelfAssignment, [](Nest& n) {
    n.node(SyntaxKind::SelfAssignment, [&] {
      n.node(SyntaxKind::Expression, [&] { n.token(); });
      n.token();
      n.node(SyntaxKind::Expression, [&] { n.token(); });
    });
  });
  auto [target, value] = sn::SelfAssignment(assignment).Expression();
  EXPECT_EQ(target.node().text(), "a");
  EXPECT_EQ(value.node().text(), "b");
}

TEST(SyntaxNodes, FixedCountAccessorIgnoresFurtherChildren) {
  SyntaxNode conditional = build("a b c d", SyntaxKind::ConditionalExpression, [](Nest& n) {
    n.node(SyntaxKind::ConditionalExpression, [&] {
      for (int i = 0; i < 4; ++i) n.node(SyntaxKind::Expression, [&] { n.token(); });
    });
  });
  auto [condition, then_value, else_value] = sn::ConditionalExpression(conditional).Expression();
  EXPECT_EQ(condition.node().text() + then_value.node().text() + else_value.node().text(), "abc");
}

// A node of `kind` holding `expressions` one-token Expression children.
SyntaxNode with_expressions(SyntaxKind kind, int expressions) {
  return build("a b c", kind, [&](Nest& n) {
    n.node(kind, [&] {
      for (int i = 0; i < expressions; ++i) n.node(SyntaxKind::Expression, [&] { n.token(); });
    });
  });
}

TEST(SyntaxNodesDeathTest, MissingChildStopsNamingIt) {
  EXPECT_DEATH(sn::Component(with_expressions(SyntaxKind::Component, 1)).DeclaredIdentifier(),
               "internal error: Missing DeclaredIdentifier");
  EXPECT_DEATH(sn::BinaryExpression(with_expressions(SyntaxKind::BinaryExpression, 0)).Expression(),
               "internal error: Missing first Expression");
  EXPECT_DEATH(sn::IndexExpression(with_expressions(SyntaxKind::IndexExpression, 1)).Expression(),
               "internal error: Missing second Expression");
  EXPECT_DEATH(sn::ConditionalExpression(with_expressions(SyntaxKind::ConditionalExpression, 2)).Expression(),
               "internal error: Missing third Expression");
}

}  // namespace
}  // namespace i_tarno_compiler::testing
