// Typed syntax-node wrappers: kind checks, the four accessor shapes on trees
// built by hand, and the shape table held against what the grammar builds.
#include "compiler/syntax/parser/syntax_nodes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ranges>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "parse_util.h"

namespace i_tarno_compiler::testing {
namespace {

namespace sn = syntax_nodes;

// Forward iteration means that copies of an iterator can walk the same children again, which the
// tests rely on when they measure a range and then read it.
static_assert(std::forward_iterator<sn::Children<sn::Expression>::Iterator>);
static_assert(std::ranges::forward_range<sn::Children<sn::Expression>>);
// Being a view lets a range be passed to the standard adaptors, such as drop and take, by value.
static_assert(std::ranges::view<sn::Children<sn::Expression>>);
// A borrowed range lets std::ranges::find_if on a temporary return a usable iterator. Without it
// the call would return std::ranges::dangling, and the search for "b" below would not compile.
static_assert(std::ranges::borrowed_range<sn::Children<sn::Expression>>);
static_assert(sizeof(sn::Element) == sizeof(SyntaxNode), "a wrapper holds the node and nothing else");

// A node around the tokens that `body` consumes.
struct Nest {
  // Held by reference, so a Nest is usable only inside the parse callback that received the
  // parser.
  DefaultParser& p;
  void node(SyntaxKind kind, const std::function<void()>& body) {
    // The node stays open as long as the guard lives, so all that the body consumes ends up inside
    // it; leaving the function closes the node. Nested calls therefore give nested nodes.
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
SyntaxNode build_node(std::string text, SyntaxKind kind, const std::function<void(Nest&)>& body) {
  // The body runs as the grammar rule. Nothing checks it against the text, so the number of
  // token() calls has to match the tokens in the text exactly.
  ParseResult result = parse_with_rule(std::move(text), [&](DefaultParser& p) {
    Nest nest{p};
    body(nest);
  });
  auto found = find_node(result.root, kind);
  // The failure is recorded without stopping, since a function that returns a value cannot use the
  // fatal assertions. The root is returned so that the caller still holds a real node.
  if (!found) ADD_FAILURE() << "no " << debug_name(kind) << " in the built tree";
  return found.value_or(result.root);
}

// Appends the node's token texts; `kept` ends after the last significant one.
void append_tokens(const SyntaxNode& node, std::string& out, std::size_t& kept) {
  for (const NodeOrToken& child : node.children_with_tokens()) {
    if (const SyntaxNode* inner = child.as_node()) {
      // The recursion shares the same output and mark, so a significant token deep inside a child
      // also moves the mark for the outer node.
      append_tokens(*inner, out, kept);
      continue;
    }
    out += child.as_token()->text();
    // The length is noted after the append. Trivia between two significant tokens is kept, because
    // the next one moves the mark past it; only trivia after the last one stays beyond the mark.
    if (!is_trivia(child.kind())) kept = out.size();
  }
}

// The node's text without the trivia a node may end with (the parser adds
// trivia to whatever node is open when it looks ahead).
std::string text(const sn::TypedSyntaxNode auto& wrapper) {
  std::string out;
  std::size_t kept = 0;
  append_tokens(wrapper.node(), out, kept);
  out.resize(kept);
  return out;
}
template <sn::TypedSyntaxNode X>
std::string text(const std::optional<X>& wrapper) {
  // The dash tells an absent node from one that is present but has no tokens, which gives the
  // empty text. The expected strings below use both.
  return wrapper ? text(*wrapper) : "-";
}

// Takes a forwarding reference so that temporaries and adapted views both work; some views can
// only be iterated when they are not const.
std::vector<std::string> texts(auto&& range) {
  std::vector<std::string> out;
  for (const auto& wrapper : range) out.push_back(text(wrapper));
  return out;
}

// --- Kinds -----------------------------------------------------------------

struct WrapperEntry {
  // Pairs a kind with the check for its wrapper. Each wrapper is a type of its own, so a plain
  // function pointer to the matching template instance is what lets one loop run over all of them.
  SyntaxKind kind;
  bool (*accepts)(const SyntaxNode&);
};

template <class X>
bool accepts(const SyntaxNode& node) {
  // create answers with an empty optional for a foreign kind instead of stopping, unlike the
  // wrapper's constructor. The result is also checked to hold the very node that went in.
  std::optional<X> wrapper = X::create(node);
  if (wrapper && !(wrapper->node() == node)) ADD_FAILURE() << "create must keep the node it was given";
  return wrapper.has_value();
}

// Turns each entry of the node list into one table row. The list of children is dropped here, and
// the child macros all expand to nothing, whatever their arguments.
#define TARNO_NODE_ENTRY(X, children) WrapperEntry{SyntaxKind::X, &accepts<sn::X>},
#define TARNO_CHILD_NONE(...)
// Generated from the same list that declares the shapes further down, so a node added to that list
// joins this test without further work.
const WrapperEntry kWrappers[] = {TARNO_SYNTAX_NODES(TARNO_NODE_ENTRY, TARNO_CHILD_NONE, TARNO_CHILD_NONE,
                                                     TARNO_CHILD_NONE, TARNO_CHILD_NONE, TARNO_CHILD_NONE,
                                                     TARNO_CHILD_NONE)};
#undef TARNO_NODE_ENTRY
#undef TARNO_CHILD_NONE

TEST(SyntaxNodes, CreateAcceptsExactlyItsOwnKind) {
  // One empty node of every node kind side by side under the document.
  ParseResult result = parse_with_rule("", [](DefaultParser& p) {
    // The loop covers the kinds from kFirstNodeKind up to, but not including, kSyntaxKindCount. It
    // relies on the node kinds standing together at the end of the enumeration.
    for (auto raw = kFirstNodeKind; raw < kSyntaxKindCount; ++raw) p.empty_node(static_cast<SyntaxKind>(raw));
  });
  std::vector<SyntaxNode> nodes;
  for (const SyntaxNode& node : result.root.children()) nodes.push_back(node);
  // Fatal, because the full comparison below means something only if every node kind is there
  // exactly once.
  ASSERT_EQ(nodes.size(), kSyntaxKindCount - kFirstNodeKind);
  // As many wrappers as node kinds: a kind added to the enumeration without an entry in the list
  // is caught here.
  ASSERT_EQ(std::size(kWrappers), nodes.size());
  for (const WrapperEntry& wrapper : kWrappers) {
    for (const SyntaxNode& node : nodes) {
      // Every wrapper is tried on every node, so a wrapper that accepts too much fails just like
      // one that refuses its own kind.
      EXPECT_EQ(wrapper.accepts(node), node.kind() == wrapper.kind)
          << debug_name(wrapper.kind) << "::create on " << debug_name(node.kind());
    }
  }
}

// The two spaces put y at offset 3, with a length of 1. The expected span shows that neither the
// spaces nor the x before them belong to the node. The wrapper has to give the same file and span
// as its node, whether asked directly or through an optional.
TEST(SyntaxNodes, WrapperAnswersWithItsNodesPosition) {
  SyntaxNode node = build_node("x  y", SyntaxKind::QualifiedName, [](Nest& n) {
    n.token();
    n.node(SyntaxKind::QualifiedName, [&] { n.token(); });
  });
  sn::QualifiedName name(node);
  EXPECT_EQ(name.span(), (Span{3, 1}));
  EXPECT_EQ(name.source_file(), node.source_file());
  SourceLocation location = name.to_source_location();
  EXPECT_EQ(location.source_file, node.source_file());
  EXPECT_EQ(location.span, (Span{3, 1}));
  // The debug text names the wrapper first and the node inside it second. The node's range is
  // written as start and end, 3..4, where the span holds start and length.
  EXPECT_EQ(name.debug_string(), "QualifiedName(QualifiedName@3..4)");
  EXPECT_EQ(name.debug_string_multiline(), "QualifiedName(\n    QualifiedName@3..4,\n)");

  SourceLocation present = to_source_location(std::optional<sn::QualifiedName>(name));
  EXPECT_EQ(present.source_file, node.source_file());
  EXPECT_EQ(present.span, (Span{3, 1}));
}

// An absent node gets the largest offset with length 0 rather than offset 0, so it cannot be
// mistaken for an empty node at the start of a file.
TEST(SyntaxNodes, AbsentNodeHasNoFileAndTheInvalidSpan) {
  SourceLocation location = to_source_location(std::optional<sn::Element>());
  EXPECT_EQ(location.source_file, nullptr);
  EXPECT_EQ(location.span, Span::invalid());
  EXPECT_EQ(location.span.offset, ~std::size_t{0});
  EXPECT_EQ(location.span.length, 0u);
}

// A death test runs the statement in a child process and matches its error output. The kind the
// node really has stands on the left, the one the wrapper requires on the right.
TEST(SyntaxNodesDeathTest, ConversionFromAnotherKindStopsShowingBothKinds) {
  SyntaxNode binding =
      build_node("x", SyntaxKind::Binding, [](Nest& n) { n.node(SyntaxKind::Binding, [&] { n.token(); }); });
  EXPECT_DEATH(sn::Element{binding}, "internal error: .*\n  left: Binding\n right: Element");
}

// --- Accessor shapes on hand-built trees -------------------------------------

TEST(SyntaxNodes, RepeatedAccessorYieldsDirectChildrenInOrder) {
  // clicked(a, b, c) => { let d = a; }: the `d` of the body is no argument.
  SyntaxNode connection = build_node("clicked(a, b, c) => { let d = a; }", SyntaxKind::CallbackConnection, [](Nest& n) {
    // The calls follow the text token by token: the name and the opening parenthesis, three
    // arguments each with the token after it, the arrow, and then the block with its let
    // statement.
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
        // The let statement holds a DeclaredIdentifier and an Expression of its own. Both kinds
        // also have accessors on the connection, so they show whether those accessors look below
        // the direct children.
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
  // A default-constructed iterator compares equal to the end of a range, so it can serve as the
  // "not found" value after the temporary range is gone.
  ASSERT_NE(found, sn::Children<sn::DeclaredIdentifier>::Iterator());
  EXPECT_EQ((*found).node().text(), "b");
  // Moving on from the found iterator reaches the next sibling, so the iterator keeps its place in
  // the tree and not just the node it found.
  EXPECT_EQ((*++found).node().text(), "c");

  // A range can be walked again, and combined with the standard views.
  auto ids = callback.DeclaredIdentifier();
  EXPECT_EQ(std::ranges::distance(ids), std::ranges::distance(ids));
  // Named: moving a temporary drop view into `take` makes GCC 12's optimiser
  // read the temporary's empty cache as uninitialised.
  auto rest = ids | std::views::drop(1);
  // Dropping one of a, b, c leaves b, c; taking one of those leaves b.
  EXPECT_EQ(texts(rest | std::views::take(1)), std::vector<std::string>{"b"});

  // The only Expression in this tree belongs to the let statement, two levels down, so the
  // connection itself has none.
  EXPECT_FALSE(callback.Expression().has_value());
  ASSERT_TRUE(callback.CodeBlock().has_value());
  EXPECT_EQ(texts(callback.CodeBlock()->LetStatement()), std::vector<std::string>{"let d = a;"});
}

TEST(SyntaxNodes, RepeatedAccessorWithoutSuchChildrenIsEmpty) {
  SyntaxNode connection = build_node("clicked => {}", SyntaxKind::CallbackConnection, [](Nest& n) {
    n.node(SyntaxKind::CallbackConnection, [&] {
      n.token();
      n.token();
      n.node(SyntaxKind::CodeBlock, [&] {
        n.token();
        n.token();
      });
    });
  });
  // Without matching children the accessor gives an empty range, not an error: begin equals end
  // and the distance is 0. A range built without any node behaves the same.
  auto ids = sn::CallbackConnection(connection).DeclaredIdentifier();
  EXPECT_TRUE(ids.empty());
  EXPECT_EQ(ids.begin(), ids.end());
  EXPECT_EQ(std::ranges::distance(ids), 0);
  EXPECT_TRUE(sn::Children<sn::Expression>().empty());
}

// Two children of the kind are more than the shape allows, yet the accessor answers with the first
// and does not stop. Detecting the surplus is left to the shape table test.
TEST(SyntaxNodes, OptionalAccessorYieldsTheFirstOfTwo) {
  SyntaxNode binding = build_node("a b", SyntaxKind::BindingExpression, [](Nest& n) {
    n.node(SyntaxKind::BindingExpression, [&] {
      n.node(SyntaxKind::Expression, [&] { n.token(); });
      n.node(SyntaxKind::Expression, [&] { n.token(); });
    });
  });
  sn::BindingExpression expression(binding);
  ASSERT_TRUE(expression.Expression().has_value());
  EXPECT_EQ(expression.Expression()->node().text(), "a");
  // Compares the nodes themselves, since equal text alone could come from another node.
  EXPECT_EQ(expression.Expression()->node(), *binding.child_node(SyntaxKind::Expression));
  EXPECT_FALSE(expression.CodeBlock().has_value());
}

// A required child comes back as a plain wrapper, without an optional to test. The element is
// built without a name, so its optional QualifiedName is absent even though the required accessors
// succeed.
TEST(SyntaxNodes, RequiredAccessorTakesTheFirstChildOfItsKind) {
  SyntaxNode component = build_node("C { }", SyntaxKind::Component, [](Nest& n) {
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
  SyntaxNode assignment = build_node("a += b", SyntaxKind::SelfAssignment, [](Nest& n) {
    n.node(SyntaxKind::SelfAssignment, [&] {
      n.node(SyntaxKind::Expression, [&] { n.token(); });
      // The operator lies between the two expressions as a direct token of the assignment, so the
      // accessor has to pass over it to find the second operand.
      n.token();
      n.node(SyntaxKind::Expression, [&] { n.token(); });
    });
  });
  auto [target, value] = sn::SelfAssignment(assignment).Expression();
  EXPECT_EQ(target.node().text(), "a");
  EXPECT_EQ(value.node().text(), "b");
}

TEST(SyntaxNodes, FixedCountAccessorIgnoresFurtherChildren) {
  SyntaxNode conditional = build_node("a b c d", SyntaxKind::ConditionalExpression, [](Nest& n) {
    n.node(SyntaxKind::ConditionalExpression, [&] {
      // Four expressions where three are expected: a, b and c come back in order and d is ignored.
      for (int i = 0; i < 4; ++i) n.node(SyntaxKind::Expression, [&] { n.token(); });
    });
  });
  auto [condition, then_value, else_value] = sn::ConditionalExpression(conditional).Expression();
  EXPECT_EQ(condition.node().text() + then_value.node().text() + else_value.node().text(), "abc");
}

// A node of `kind` holding `expressions` one-token Expression children.
SyntaxNode with_expressions(SyntaxKind kind, int expressions) {
  // The text has three tokens, so at most three expressions can be built. The tests ask for 0, 1
  // or 2.
  return build_node("a b c", kind, [&](Nest& n) {
    n.node(kind, [&] {
      for (int i = 0; i < expressions; ++i) n.node(SyntaxKind::Expression, [&] { n.token(); });
    });
  });
}

// The required accessors stop the process when a child is missing. Each fixed-count case has one
// expression too few to get past the named position: none gives "first", one gives "second", two
// give "third". In the first case an Expression is present, but not the kind that is asked for.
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

// --- Against the grammar ---------------------------------------------------

std::string joined(auto&& range, std::string_view separator = ",") {
  std::string out;
  // The separator goes in only once there is some text, so there is none at the front; a leading
  // item with empty text leaves no trace.
  for (const auto& wrapper : range) out += (out.empty() ? "" : std::string(separator)) + text(wrapper);
  return out;
}

// Thrown by the helpers below when a tree lacks what a case reads, so that
// the case stops instead of reading a node that is not there.
struct TreeMismatch {};

// Gives the single element of a range that must hold exactly one. It throws rather than returning
// a substitute, because the accessors called on the result could stop the whole test process.
template <class K>
K only(sn::Children<K> range) {
  if (std::ranges::distance(range) == 1) return range.front();
  ADD_FAILURE() << "expected one " << debug_name(K::kKind) << ", found " << std::ranges::distance(range);
  throw TreeMismatch{};
}

// The first node of wrapper type X below (or at) `root`.
template <class X>
X first(const sn::TypedSyntaxNode auto& root) {
  if (auto found = find_node(root.node(), X::kKind)) return X(*found);
  ADD_FAILURE() << "no " << debug_name(X::kKind) << " in " << root.node().text();
  throw TreeMismatch{};
}

// How many children of a kind a parent may have, as the accessors assume it; count_fits gives the
// exact rule for each.
enum class Shape { Required, Optional, Repeated, Two, Three };

// One row per parent and child kind. ShapeChecker reads the table in both directions: the counts
// in a tree against the rows, and the children of a tree that have no row.
struct ChildShape {
  SyntaxKind parent;
  SyntaxKind child;
  Shape shape;
};

// The reverse of the expansion for kWrappers: the node's own name is dropped and its list of
// children is kept, so that each child macro below adds one row with its trailing comma.
#define TARNO_NODE_CHILDREN(X, children) children
#define TARNO_CHILD_REQUIRED(P, K) ChildShape{SyntaxKind::P, SyntaxKind::K, Shape::Required},
#define TARNO_CHILD_OPTIONAL(P, K) ChildShape{SyntaxKind::P, SyntaxKind::K, Shape::Optional},
#define TARNO_CHILD_REPEATED(P, K) ChildShape{SyntaxKind::P, SyntaxKind::K, Shape::Repeated},
#define TARNO_CHILD_TWO(P, K) ChildShape{SyntaxKind::P, SyntaxKind::K, Shape::Two},
#define TARNO_CHILD_THREE(P, K) ChildShape{SyntaxKind::P, SyntaxKind::K, Shape::Three},
// This form gives the accessor a name other than the child's kind. The name does not matter for
// the shape, so the row equals that of an ordinary optional child.
#define TARNO_CHILD_OPTIONAL_AS(P, K, Name) ChildShape{SyntaxKind::P, SyntaxKind::K, Shape::Optional},
const ChildShape kChildShapes[] = {TARNO_SYNTAX_NODES(TARNO_NODE_CHILDREN, TARNO_CHILD_REQUIRED, TARNO_CHILD_OPTIONAL,
                                                      TARNO_CHILD_REPEATED, TARNO_CHILD_TWO, TARNO_CHILD_THREE,
                                                      TARNO_CHILD_OPTIONAL_AS)};
#undef TARNO_NODE_CHILDREN
#undef TARNO_CHILD_REQUIRED
#undef TARNO_CHILD_OPTIONAL
#undef TARNO_CHILD_REPEATED
#undef TARNO_CHILD_TWO
#undef TARNO_CHILD_THREE
#undef TARNO_CHILD_OPTIONAL_AS

// Children the grammar leaves only while recovering from an error, on purpose
// without an accessor: attributes before no declaration, '@rust-attr' before
// no struct or enum, the parts of a failed state property change, and a
// callback's return type written without parentheses.
const std::set<std::pair<SyntaxKind, SyntaxKind>> kUnlistedRecoveries = {
    {SyntaxKind::Element, SyntaxKind::TestableAttribute},   {SyntaxKind::Element, SyntaxKind::ShadowableAttribute},
    {SyntaxKind::Element, SyntaxKind::PropertyDeprecation}, {SyntaxKind::Document, SyntaxKind::AtRustAttr},
    {SyntaxKind::State, SyntaxKind::QualifiedName},         {SyntaxKind::State, SyntaxKind::BindingExpression},
    {SyntaxKind::CallbackDeclaration, SyntaxKind::Type},
};

bool count_fits(Shape shape, int count) {
  switch (shape) {
    case Shape::Required: return count == 1;
    case Shape::Optional: return count <= 1;
    case Shape::Repeated: return true;
    case Shape::Two: return count == 2;
    case Shape::Three: return count == 3;
  }
  // Reached only for a value outside the enumeration. The switch has no default on purpose of
  // clarity: compilers can then warn when a new shape has no case.
  return false;
}

// Every disagreement between the table and a tree, with the first source that
// showed it.
class ShapeChecker {
 public:
  void check(const SyntaxNode& node, const std::string& label) {
    // Local to each call, so the counts hold the direct children of this node alone, while the
    // recursion fills its own.
    std::map<SyntaxKind, int> counts;
    for (const SyntaxNode& child : node.children()) {
      ++counts[child.kind()];
      // Recorded for every pair, listed or not; the corpus test uses it to find rows that no tree
      // ever showed.
      seen_.insert({node.kind(), child.kind()});
      check(child, label);
    }
    for (const ChildShape& entry : kChildShapes) {
      if (entry.parent != node.kind()) continue;
      // The lookup adds a count of 0 for a kind that is not there, so a missing required child is
      // compared as 0 and reported.
      int count = counts[entry.child];
      if (!count_fits(entry.shape, count))
        report(fmt::format("{} > {}: {} of them", debug_name(entry.parent), debug_name(entry.child), count), label);
      // Taking out the kinds that have a row leaves the unlisted ones for the loop below. It also
      // means a pair may stand in the table only once: a second row would see a count of 0.
      counts.erase(entry.child);
    }
    for (const auto& [kind, count] : counts) {
      // What is left has no row; only the known recovery leftovers may pass in silence.
      if (count == 0 || kUnlistedRecoveries.contains({node.kind(), kind})) continue;
      report(fmt::format("{} > {}: not in the table", debug_name(node.kind()), debug_name(kind)), label);
    }
  }
  const std::map<std::string, std::string>& problems() const { return problems_; }
  const std::set<std::pair<SyntaxKind, SyntaxKind>>& seen() const { return seen_; }

 private:
  // try_emplace keeps the existing entry, so a problem that shows up in many sources is listed
  // once, with the first label.
  void report(std::string problem, const std::string& label) { problems_.try_emplace(std::move(problem), label); }
  std::map<std::string, std::string> problems_;
  std::set<std::pair<SyntaxKind, SyntaxKind>> seen_;
};

// The function reads a document through the typed accessors and flattens what it found into one
// line, so a failure shows everything that was read and not just the first difference.
struct ReadCase {
  std::string source;
  std::function<std::string(const sn::Document&)> read;
  std::string expected;
};

TEST(SyntaxNodes, AccessorsReadParsedSources) {
  const ReadCase cases[] = {
      {"component C inherits Rectangle { in property <int> count: 42; property alias <=> other.x; }",
       [](const sn::Document& doc) {
         sn::Component component = only(doc.Component());
         std::string out = text(component.DeclaredIdentifier()) + ":" + text(component.Element().QualifiedName());
         for (const sn::PropertyDeclaration& property : component.Element().PropertyDeclaration()) {
           out += " " + text(property.DeclaredIdentifier()) + "<" + text(property.Type()) + ">";
           // Shows which of the optional parts are present: count has a type and a binding and
           // gives "count<int>=42", while alias has no type and a two-way binding and gives
           // "alias<-><=>other.x".
           if (auto binding = property.BindingExpression()) out += "=" + text(binding->Expression());
           if (auto alias = property.TwoWayBinding()) out += "<=>" + text(alias->Expression());
         }
         return out;
       },
       "C:Rectangle count<int>=42 alias<-><=>other.x"},
      {"component C { callback edited(string, index: int) -> bool; pure callback f(int); }",
       [](const sn::Document& doc) {
         std::string out;
         for (const sn::CallbackDeclaration& callback : first<sn::Element>(doc).CallbackDeclaration()) {
           out += text(callback.DeclaredIdentifier()) + "(";
           // A parameter may lack a name, which prints as a dash: "string" alone gives "-:string
           // ". The space after each parameter is why the expected text has one before the closing
           // parenthesis.
           for (const sn::CallbackDeclarationParameter& parameter : callback.CallbackDeclarationParameter())
             out += text(parameter.DeclaredIdentifier()) + ":" + text(parameter.Type()) + " ";
           out += ")";
           if (auto result = callback.ReturnType()) out += "->" + text(result->Type());
           out += ";";
         }
         return out;
       },
       "edited(-:string index:int )->bool;f(-:int );"},
      // The assignment's target first, then its value, whatever stands between.
      {"component C { clicked(a, b) => { a /* to */ += b; } }",
       [](const sn::Document& doc) {
         sn::CallbackConnection connection = first<sn::CallbackConnection>(doc);
         auto [target, value] = first<sn::SelfAssignment>(doc).Expression();
         return joined(connection.DeclaredIdentifier()) + " " + text(target) + "|" + text(value);
       },
       "a,b a|b"},
      {"component C { x: cond ? a[1] : -f(d, e); }",
       [](const sn::Document& doc) {
         // The three parts are then read as roots of their own: the index expression is searched
         // for only in the second part and the negation only in the third.
         auto [condition, then_value, else_value] = first<sn::ConditionalExpression>(doc).Expression();
         auto [array, index] = first<sn::IndexExpression>(then_value).Expression();
         sn::Expression call = first<sn::UnaryOpExpression>(else_value).Expression();
         // The callee is the first expression of a call and the arguments follow it, so f(d, e)
         // reads "f d e".
         return text(condition) + " " + text(array) + "[" + text(index) + "] " +
                joined(first<sn::FunctionCallExpression>(call).Expression(), " ");
       },
       "cond a[1] f d e"},
      // An `if` without `else` still has three expressions; the last holds a
      // code block without tokens.
      {"component C { f => { if cond { a(); } } }",
       [](const sn::Document& doc) {
         auto [condition, then_branch, else_branch] = first<sn::ConditionalExpression>(doc).Expression();
         // Both branches are read through CodeBlock. The missing else gives the empty text after
         // the last bar, not a dash, because its block exists.
         return text(condition) + "|" + text(then_branch.CodeBlock()) + "|" + text(else_branch.CodeBlock());
       },
       "cond|{ a(); }|"},
      {"component C { function f(a: int, b: int) -> int { let c: int = a; return c + b; } }",
       [](const sn::Document& doc) {
         sn::Function function = first<sn::Function>(doc);
         std::string out = text(function.DeclaredIdentifier()) + "(";
         for (const sn::ArgumentDeclaration& argument : function.ArgumentDeclaration())
           out += text(argument.DeclaredIdentifier()) + ":" + text(argument.Type()) + " ";
         // Dereferenced without a test because the source above gives the function a body. A
         // function's block is optional, as a declaration may end without one.
         sn::CodeBlock body = *function.CodeBlock();
         sn::LetStatement let = only(body.LetStatement());
         return out + ")->" + text(function.ReturnType()->Type()) + " " + text(let.DeclaredIdentifier()) + ":" +
                text(let.Type()) + "=" + text(let.Expression()) + " return " +
                text(only(body.ReturnStatement()).Expression());
       },
       "f(a:int b:int )->int c:int=a return c + b"},
      {"import { A, B as C } from \"x.tarno\"; export { D as E, F } from \"y.tarno\";",
       [](const sn::Document& doc) {
         std::string out;
         // The loop keeps only the final range alive; the wrappers and the optional it was reached
         // through are already destroyed when the body runs. This works because a Children range
         // does not depend on the wrapper that made it.
         for (const sn::ImportIdentifier& id : only(doc.ImportSpecifier()).ImportIdentifierList()->ImportIdentifier())
           out += text(id.ExternalName()) + ">" + text(id.InternalName()) + " ";
         sn::ExportsList exports = only(doc.ExportsList());
         for (const sn::ExportSpecifier& specifier : exports.ExportSpecifier())
           out += text(specifier.ExportIdentifier()) + ">" + text(specifier.ExportName()) + " ";
         // Names without "as" print a dash on the right, as in "A>-" and "F>-". The module's text
         // runs from the word "from" to the semicolon.
         return out + text(exports.ExportModule());
       },
       "A>- B>C D>E F>- from \"y.tarno\";"},
      {"@rust-attr(derive(Debug)) export struct S { a: int = 42, b: [string], } enum E { a, b, }",
       [](const sn::Document& doc) {
         // The exported struct is found inside the exports list, and its attribute belongs to it
         // although it is written before "export". The enum is not exported, so it is read from
         // the document directly.
         sn::StructDeclaration declaration = only(only(doc.ExportsList()).StructDeclaration());
         std::string out = joined(declaration.AtRustAttr()) + " " + text(declaration.DeclaredIdentifier()) + "{";
         for (const sn::ObjectTypeMember& member : declaration.ObjectType().ObjectTypeMember())
           out += text(member.Type()) + "=" + text(member.Expression()) + " ";
         sn::EnumDeclaration enumeration = only(doc.EnumDeclaration());
         return out + "} " + text(enumeration.DeclaredIdentifier()) + ":" + joined(enumeration.EnumValue());
       },
       "derive(Debug) S{int=42 [string]=- } E:a,b"},
      {"component C { states [ pressed when area.pressed : { color: red; in { animate color { duration: 1s; } } } ] }",
       [](const sn::Document& doc) {
         // Each only() also checks the count at its level, so a second state, transition or
         // animation in the tree would end the case with a failure.
         sn::State state = only(only(first<sn::Element>(doc).States()).State());
         sn::StatePropertyChange change = only(state.StatePropertyChange());
         sn::PropertyAnimation animation = only(only(state.Transition()).PropertyAnimation());
         // The two bindings are read at different depths: the state's change goes down to the
         // Expression and gives "red", while the animation stops at the BindingExpression, whose
         // text includes the semicolon, "1s;".
         return text(state.DeclaredIdentifier()) + " when " + text(state.Expression()) + ": " +
                text(change.QualifiedName()) + "=" + text(change.BindingExpression().Expression()) + " animate " +
                joined(animation.QualifiedName()) + " " + text(only(animation.Binding()).BindingExpression());
       },
       "pressed when area.pressed: color=red animate color 1s;"},
      {"component C { for item[i] in model : Foo {} if a : Bar {} match x { 1 : A {} * : B {} } }",
       [](const sn::Document& doc) {
         sn::Element element = first<sn::Element>(doc);
         sn::RepeatedElement repeated = only(element.RepeatedElement());
         sn::ConditionalElement conditional = only(element.ConditionalElement());
         sn::MatchElement match = only(element.MatchElement());
         // Numbered and wildcard cases are different node kinds, so each of them is the only one
         // of its kind here although the match has two cases.
         sn::MatchCase match_case = only(match.MatchCase());
         // The index node includes its brackets, so joining it to the name gives "item[i]" without
         // adding any.
         return text(repeated.DeclaredIdentifier()) + text(repeated.RepeatedIndex()) + " in " +
                text(repeated.Expression()) + ":" + text(repeated.SubElement().Element().QualifiedName()) + " if " +
                text(conditional.Expression()) + ":" + text(conditional.SubElement()) + " match " +
                text(match.Expression()) + " " + text(match_case.Expression()) + ":" + text(match_case.SubElement()) +
                " *:" + text(only(match.WildcardMatchCase()).SubElement());
       },
       "item[i] in model:Foo if a:Bar {} match x 1:A {} *:B {}"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.source);
    ParseResult result = parse_text(c.source);
    // These sources are all meant to be valid, so the parser must report nothing for them.
    EXPECT_EQ(render_diagnostics(result.diags), "");
    ShapeChecker checker;
    checker.check(result.root, c.source);
    // The shapes are checked before anything is read. A required accessor on a tree that does not
    // fit would stop the process and with it the remaining cases; here the case is skipped with an
    // ordinary failure.
    if (!checker.problems().empty()) {
      ADD_FAILURE() << "the tree does not fit the shape table: " << checker.problems().begin()->first;
      continue;
    }
    try {
      // Building the Document wrapper requires the root to be of that kind. A mismatch found by
      // only or first ends this case alone, and the loop goes on.
      EXPECT_EQ(c.read(sn::Document(result.root)), c.expected);
    } catch (const TreeMismatch&) {
      // Already reported.
    }
  }
}

// Member bodies, wrapped into a component; valid and broken ones alike, since
// required children must survive error recovery.
const char* const kMembers[] = {
    "",
    "x := Rectangle { }",
    "x := 42;",
    "x = Rectangle { }",
    "x = 42;",
    "x := Foo.Bar }",
    "x = Foo.Bar",
    "if (a) : Foo {}",
    "clicked(a) => { }",
    "match (a) => { }",
    "for item[i] in model : Foo {}",
    "for item model : Foo {}",
    "for",
    "for x in",
    "if",
    "if a",
    "if a Foo {}",
    "pure public function f() {}",
    "public property <int> x;",
    "changed width => { }",
    "changed width => a;",
    "changed",
    "changed x =>",
    "x: { a: 1 };",
    "x: { a }",
    "x: {};",
    "x: ;",
    "x:",
    "# # #",
    "Foo.Bar { }",
    "match x",
    "@children",
    "@foo",
    "@",
    "implements Foo <=> bar;",
    "implements",
    "x <=> y;",
    "x <=>",
    "Rectangle { Text { } }",
    "t := Text {",
    "in-out property <int> value: 42;",
    "in_out property <int> value;",
    "private property <bool> flag;",
    "in out property <int> x;",
    "property value <=> other.prop;",
    "property value;",
    "property value: 1;",
    "out property <int> x <=> a.b;",
    "property",
    "property <",
    "property <int",
    "in",
    "callback clicked;",
    "callback edited(string, index: int) -> bool;",
    "pure callback f(int);",
    "callback f -> int;",
    "callback f() <=> other.g;",
    "callback",
    "callback f(",
    "callback f(a:",
    "callback f <=> g;",
    "pure public function f(a: int, b: int,) -> int { a + b }",
    "public pure function g();",
    "protected function h() }",
    "function",
    "function f",
    "function f(a",
    "function f(a: int) ->",
    "private function f() {}",
    "foo pure function f() {}",
    "clicked => { root.count += 1; }",
    "edited(text) => { }",
    "compute(a, b) => a + b;",
    "make => { x: 1, y: 2 };",
    "f => {}",
    "f(a",
    "f =>",
    "f(a,) => a",
    "states [ pressed when area.pressed : { color: red; } ]",
    "states [ a : { x: 1; in { animate x { duration: 1s; } } } ]",
    "transitions [ in pressed : { animate color { duration: 1s; } } out pressed : { } ]",
    "transitions [ foo a : { } ]",
    "animate * { duration: 250ms; }",
    "animate x, y.z { }",
    "animate x { Rectangle { } }",
    "states [ a : { x: } b : { } ]",
    "states [",
    "states [ a",
    "states [ a when : { } ]",
    "states [ a : { in {",
    "transitions [ in",
    "transitions [ in a : {",
    "animate",
    "animate x {",
    "animate x { y := A {",
    "match x { 1 : A {} 2 : {} * : B {} }",
    "match x { 1 : { A {} } }",
    "match x { * : A {} 1 : B {} * : C {} }",
    "match x { 1 => A {} }",
    "match x { * A {} }",
    "match x {",
    "match x { 1 :",
    "slot content;",
    "slot<Item> item << Text {}",
    "slot s << {}",
    "slot s << { A {} }",
    "slot s << if c : A {}",
    "slot s << for",
    "header << Text {};",
    "header << t := Text {}",
    "header << root.title;",
    "header << ;",
    "header << {",
    "header << { A",
    "slot",
    "slot <",
    "slot <A>",
    "@testable @deprecated(\"x\") out property <int> x;",
    "@testable @testable callback c();",
    "@deprecated property <int> x;",
    "@testable x: 5;",
    "@deprecated(x) function f() {}",
    "@shadowable",
    "@deprecated(\"\\{x}\") property <int> x;",
    "@deprecated(\"x\") @shadowable callback c();",
    "@shadowable @testable function f() {}",
    "@shadowable property <int> x;",
};

// Code block bodies, as the body of a callback connection.
const char* const kBlocks[] = {
    "{}",
    "{ ; ; }",
    "{ let x = 1; let y: int = x + 1; y * 2 }",
    "{ a = 1; b += 2; c /= 3 }",
    "{ a = 1 b = 2 }",
    "{ return; }",
    "{ return x + 1; }",
    "{ return x }",
    "{ if cond { a(); } b(); }",
    "{ if a { } else if b { } else { } }",
    "{ if.visible = true; }",
    "{ if; }",
    "{ let = 5; }",
    "{ x := 42; }",
    "{ t := Text { } }",
    "{ let",
    "{ let x",
    "{ let x: = 1; }",
    "{ if",
    "{ if a {",
    "{ if a { } else",
    "{ return",
    "{ x :=",
    "{ a *= ",
    "{ a -= b -= c; }",
};

// Expressions, as a binding's value.
const char* const kExpressions[] = {
    "1 + 2 * 3",
    "1 - 2 - 3",
    "-a.b(c)",
    "!a == b",
    "a < b < c",
    "a && b || c && d",
    "x + c ? 1 : 2",
    "a ? b : c ? d : e",
    "10 % 3",
    "10%",
    "1..5",
    "1.5",
    "x.y",
    "foo(a, b,)",
    "foo()",
    "[1, 2,]",
    "[]",
    "{}",
    "{ a: 1, b: 2, }",
    "(x) => x * 2",
    "(x)",
    "(x) + 1",
    "\"a\\{b}c\\{d}e\"",
    "@foo(1)",
    "",
    "a[1]",
    "a[",
    "a.",
    "a(",
    "(",
    "\"a\\{",
    "\"a\\{b",
    "a ?",
    "a ? b",
    "a ? b :",
    "{ a: }",
    "{ a",
    "[1",
    "(x) =>",
    "f(a)[b].c(d)",
    "a.b.c",
    "#ff0000",
    "\"plain\"",
    "a == b != c",
    "(a, b) => c",
    "() => 1",
    "- - a",
    "!",
    "@image-url(\"a.png\")",
    "@image-url(\"a.png\",)",
    "@image-url(\"a.png\", nine-slice(4))",
    "@image-url(\"a.png\", nine-slice(1 2 3 4))",
    "@image-url(\"a.png\", nine-slice(1 2 3))",
    "@image-url(\"a.png\", nine-slice())",
    "@image-url(\"a.png\", nine-slice(1, 2))",
    "@image-url(path)",
    "@image-url(\"\\{x}\")",
    "@image-url",
    "@image-url(\"a\" b)",
    "@image-url(\"a\", other)",
    "@linear-gradient(90deg, red 0%, blue 100%)",
    "@radial_gradient(circle, red, blue)",
    "@conic-gradient(",
    "@linear-gradient(90deg,",
    "@tr(\"a\" | \"b\" % n, n)",
    "@tr(\"ctx\" => \"text\")",
    "@tr(name)",
    "@tr(\"a\" | b % n)",
    "@tr(\"a\" | \"b\" n)",
    "@tr(\"a\", x, y)",
    "@tr(",
    "@tr(\"a\" =>",
    "@tr(\"c\" => \"a\" | \"b\" % n)",
    "@markdown(\"a\")",
    "@markdown(\"a\" \"b\\{x}c\")",
    "@markdown(text)",
    "@markdown(\"a\"",
    "@keys()",
    "@keys(Control + Shift? + A)",
    "@keys(Control)",
    "@keys(Ctrl + A)",
    "@keys(Cmd + A)",
    "@keys(Control + 1)",
    "@keys(A + B)",
    "@keys(Control A)",
    "@keys(+ A)",
    "@keys(Control +)",
    "@keys(",
    "@keys(Alt? + Meta + Escape)",
};

// Whole files.
const char* const kFiles[] = {
    "",
    ";;",
    "foo bar",
    "import { A, B as C, } from \"x.tarno\";",
    "import { A B } from \"x.tarno\";",
    "import \"x.tarno\";",
    "import { A } from \"\\{x}\";",
    "import { A }",
    "import {",
    "import { A as",
    "export { A as B } from \"x.tarno\";",
    "export * from \"x.tarno\";",
    "export { A B }",
    "export component C {}",
    "export struct S {}",
    "export enum E { a }",
    "export *",
    "export * from",
    "export { A",
    "export C := A {}",
    "Foo := Rectangle { }",
    "global G := { }",
    "interface I := { }",
    "interface I inherits J { }",
    "component C { }",
    "component C inherits Rectangle { }",
    "component C Rectangle { }",
    "component",
    "component {",
    "Foo :=",
    "global",
    "global G",
    "component C inherits",
    "struct S := { a: int }",
    "struct S { a: int; b: int }",
    "struct S { a: int = 42, }",
    "struct",
    "struct S",
    "struct S { a: [int], b: { c: string }, d: foo.bar }",
    "struct S { a: [ }",
    "struct S { a }",
    "struct S { a: int = }",
    "@rust-attr(derive(Debug)) export struct S { }",
    "@rust-attr(x) component C { }",
    "@rust-attr(x",
    "@rust-attr(a) @rust-attr(b) enum E { }",
    "@rust-attr(a) export enum E { }",
    "@foo",
    "@",
    "enum E { }",
    "enum E { a, b, }",
    "enum",
    "enum E { a b }",
    "enum E",
    "enum E {",
};

// (label, source) pairs; the label names the source in reports.
std::vector<std::pair<std::string, std::string>> corpus() {
  std::vector<std::string> inline_sources;
  // Doubled braces stand for single ones in a format string, so the member "x: ;" becomes
  // "component C { x: ; }".
  for (const char* member : kMembers) inline_sources.push_back(fmt::format("component C {{ {} }}", member));
  // The same members without the closing brace, so that every one of them also runs into the end
  // of the input.
  for (const char* member : kMembers) inline_sources.push_back(fmt::format("component C {{ {}", member));
  // The block's text goes in as an argument, so its own braces are not read as format fields.
  for (const char* block : kBlocks) inline_sources.push_back(fmt::format("component C {{ f => {} }}", block));
  for (const char* expression : kExpressions)
    inline_sources.push_back(fmt::format("component C {{ x: {}; }}", expression));
  // Here both the semicolon and the closing brace are gone, which leaves each expression at the
  // end of the input.
  for (const char* expression : kExpressions) inline_sources.push_back(fmt::format("component C {{ x: {}", expression));
  for (const char* file : kFiles) inline_sources.push_back(file);
  // Three hundred parentheses that are never closed, then a second binding: the shapes must hold
  // for very deep nesting too.
  inline_sources.push_back("component A { x: " + std::string(300, '(') + "1; y: 2; }");

  std::vector<std::pair<std::string, std::string>> sources;
  // The label is complete before the text is moved away: std::move only casts, and the move itself
  // happens when the pair is built from both arguments. The quotes set inline sources apart from
  // file names in a report.
  for (std::string& source : inline_sources) sources.emplace_back("'" + source + "'", std::move(source));
  namespace fs = std::filesystem;
  // The directory comes from a macro that the build has to define. If it does not exist, the
  // iterator below throws and the test fails.
  fs::path cases = fs::path(TARNO_TEST_CASES_DIR) / "parser";
  // Directory iteration has no fixed order, so the file named as the first to show a problem can
  // differ between machines; the inline sources always come first.
  for (const auto& entry : fs::recursive_directory_iterator(cases)) {
    if (entry.path().extension() != ".tarno") continue;
    // Binary mode keeps the line endings as they are in the file, so the parser gets the same
    // bytes on every platform.
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    sources.emplace_back(entry.path().lexically_relative(cases).string(), buffer.str());
  }
  return sources;
}

// The table against what the grammar builds: a required child is always
// there (once), an optional one at most once, fixed counts exactly, and every
// child node kind has an accessor.
TEST(SyntaxNodes, ShapeTableHoldsOnEveryParsedTree) {
  // One checker for the whole corpus, so that the pairs seen add up over all sources and each
  // problem is listed once.
  ShapeChecker checker;
  // Diagnostics are ignored here, as many of the sources are broken on purpose. The parse result
  // is a temporary that lives until the check returns, which is long enough because the checker
  // stores only kinds and texts.
  for (const auto& [label, source] : corpus()) checker.check(parse_text(source).root, label);
  std::string problems;
  // Collected into one text and compared with the empty one, so a single failure lists all
  // problems with a source for each.
  for (const auto& [problem, source] : checker.problems()) problems += problem + "\n    first in " + source + "\n";
  EXPECT_EQ(problems, "");
  // And the table names nothing the grammar never builds.
  std::string unseen;
  // The other direction: a new row in the table needs at least one source in the corpus whose tree
  // contains that parent and child, or it is listed here.
  for (const ChildShape& entry : kChildShapes) {
    if (!checker.seen().contains({entry.parent, entry.child}))
      unseen += fmt::format("{} > {}\n", debug_name(entry.parent), debug_name(entry.child));
  }
  EXPECT_EQ(unseen, "");
}

}  // namespace
}  // namespace i_tarno_compiler::testing
