// Table rows for the grammar tests: the source with a '^' where each
// diagnostic starts, so a row shows where a message lands without counting
// offsets, and the tree shape of `shape` (parse_util.h).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/testing/annotations.h"
#include "parse_util.h"

namespace i_tarno_compiler::testing {

// The source with a '^' at the start of every diagnostic.
inline std::string mark_diagnostics(std::string_view code, const BuildDiagnostics& diags) {
  std::vector<std::size_t> offsets;
  for (const auto& d : diags) offsets.push_back(d.location.span.offset);
  std::sort(offsets.begin(), offsets.end());
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i <= code.size(); ++i) {
    while (next < offsets.size() && offsets[next] == i) {
      out += '^';
      ++next;
    }
    if (i < code.size()) out += code[i];
  }
  return out;
}

// "error: message" / "warning: message", one line each, in report order.
inline std::string messages(const BuildDiagnostics& diags) {
  std::string out;
  for (const auto& d : diags) {
    out += d.level == DiagnosticLevel::Warning ? "warning: " : "error: ";
    out += d.message + "\n";
  }
  return out;
}

// One row of a grammar table: the source with '^' where diagnostics start,
// the messages in report order, and the expected shape.
struct GrammarCase {
  std::string marked;
  std::string messages;
  std::string shape;
};

// Parses the whole marked source and checks the messages, where they land and
// that every byte is kept; answers the result for the caller's shape check.
inline ParseResult check_parse(const GrammarCase& c) {
  const tarno_testing::Annotations m(c.marked);
  ParseResult r = parse_text(m.code());
  expect_well_formed(r, m.code());
  EXPECT_EQ(messages(r.diags), c.messages);
  EXPECT_EQ(mark_diagnostics(m.code(), r.diags), c.marked);
  return r;
}

// The members of the first element of the tree, without its braces.
inline std::string members(const SyntaxNode& root) {
  auto element = find_node(root, SyntaxKind::Element);
  if (!element) return "<no element>";
  std::string out = shape(*element);
  out = out.substr(8, out.size() - 9);  // "Element(" ... ")"
  if (out.starts_with("{")) out.erase(0, 1);
  if (out.ends_with("}")) out.pop_back();
  while (out.starts_with(' ')) out.erase(0, 1);
  while (out.ends_with(' ')) out.pop_back();
  return out;
}

// A table row whose `marked` is the body between the braces of
// 'component C {' and '}', and whose shape is that of the body's members.
inline void check_body(const GrammarCase& c) {
  SCOPED_TRACE(c.marked);
  GrammarCase whole{"component C {" + c.marked + "}", c.messages, c.shape};
  ParseResult r = check_parse(whole);
  EXPECT_EQ(members(r.root), c.shape);
}

// A table row parsed by one rule alone (inside a `Document` that takes what
// the rule leaves); the shape is that of the document's children.
template <class Rule>
void check_rule(const GrammarCase& c, Rule rule) {
  SCOPED_TRACE(c.marked);
  const tarno_testing::Annotations m(c.marked);
  ParseResult r = parse_with_rule(m.code(), rule);
  expect_well_formed(r, m.code());
  EXPECT_EQ(messages(r.diags), c.messages);
  EXPECT_EQ(mark_diagnostics(m.code(), r.diags), c.marked);
  EXPECT_EQ(document_shape(r.root), c.shape);
}

}  // namespace i_tarno_compiler::testing
