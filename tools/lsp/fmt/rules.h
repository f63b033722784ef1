// The formatting rules: one member of `Formatter` for each kind listed in
// rules.def, defined in a rule file by area (document and components,
// elements, states and transitions, expressions and code, types and imports).
//
// Every rule consumes the children of its node from the front and hands child
// nodes back through `fold`. The dispatch gives each rule a safety net: after
// the rule returns, the indentation level is put back to what it was on entry
// and any children the rule did not consume are written, so a tree of an
// unexpected shape can neither lose text nor leave the rest of the document
// indented. Private to the formatter.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

#include "lsp/fmt/engine.h"

namespace tarno_lsp::formatter {

class Formatter {
 public:
  Formatter(Writer& writer, FormatState& state) : w_(writer), s_(state) {}

  // `node` stays in place for the whole call: the children's views point at it.
  Result format(const i_tarno_compiler::syntax_tree::NodeView& node);

  // Formats a chain from its outermost link `top` (see `continues_chain`)
  // with a stack of its links instead of a call per level, so that a chain
  // of any length formats: on the way down each link does what its rule does
  // before its first child, the innermost operand is formatted as usual, and
  // on the way back up each link does the rest of its rule.
  Result chain(const i_tarno_compiler::syntax_tree::ElementView& top);

  // As `format`, for the kinds most nodes of a document have: their rule is
  // called without the switch and so without the frame of every rule.
  template <i_tarno_compiler::SyntaxKind Kind>
  Result format_as(const i_tarno_compiler::syntax_tree::NodeView& node);

 private:
  using Kinds = std::initializer_list<i_tarno_compiler::SyntaxKind>;
  using Found = Outcome<bool>;
  using FoundKind = Outcome<std::optional<i_tarno_compiler::SyntaxKind>>;
  struct Step {
    i_tarno_compiler::SyntaxKind kind;
    Prefix prefix;
  };
  // What `sequence` does when a step's kind is missing.
  enum class OnMissing { Stop, Continue };
  // What of a node was written before the rest of its children.
  enum class Written { Nothing, Operand };
  struct ChainLink {
    i_tarno_compiler::syntax_tree::NodeView view;
    std::uint32_t level;  // the indentation on entry
  };
  // Whether a block without its brackets is reported.
  enum class Inconsistency { Warn, Quiet };
  // Whether `braced_items` adds a missing comma after the last item.
  enum class LastComma { AsWritten, Added };

  // The engine's side (engine.cpp).
  Result dispatch(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);
  // What the link's rule (or the engine, for a node passed through or
  // without a rule) does before its first child.
  void enter_link(const i_tarno_compiler::syntax_tree::NodeView& node);
  // The rest of the link's rule after its first child, then what `format`
  // does after a rule.
  Result leave_link(const ChainLink& link);
  // The safety net after every rule: the indentation goes back to `level`,
  // the one on entry, and the children the rule left are written as they come.
  Result after_rule(ChildSequence& children, std::uint32_t level);

  // Engine shorthands.
  Result fold(i_tarno_compiler::syntax_tree::ElementView e) { return fold_element(e, w_, s_); }
  Result rest(ChildSequence& c) { return finish_children(c, w_, s_); }
  Found expect(ChildSequence& c, i_tarno_compiler::SyntaxKind kind, Prefix prefix) {
    TARNO_FMT_TRY_LET(found, advance_to(c, std::span(&kind, 1), w_, s_, prefix));
    return found == kind;
  }
  FoundKind expect_one_of(ChildSequence& c, Kinds kinds, Prefix prefix) {
    return advance_to(c, std::span(kinds.begin(), kinds.size()), w_, s_, prefix);
  }
  // Expects each step in turn, by default stopping at the first one missing.
  Found sequence(ChildSequence& c, std::initializer_list<Step> steps, OnMissing missing = OnMissing::Stop) {
    bool all = true;
    for (const Step& step : steps) {
      TARNO_FMT_TRY_LET(found, expect(c, step.kind, step.prefix));
      all = all && found;
      if (!found && missing == OnMissing::Stop) return false;
    }
    return all;
  }
  void space() { s_.insert_whitespace(); }
  void line() { s_.new_line(); }
  void drop() { s_.pending_whitespace.reset(); }
  void decide() { s_.whitespace_decided = true; }
  // What `expect` does first.
  void decide_unless_verbatim() {
    if (!s_.verbatim_after_comment) s_.whitespace_decided = true;
  }
  void raise() { ++s_.indent_level; }
  void lower() {
    if (s_.indent_level > 0) --s_.indent_level;
  }
  void set_pending_space() {
    s_.pending_whitespace.reset();
    s_.pending_whitespace.append_space();
  }
  // The space before a name, unless a comment was just written: the blanks
  // after it are copied as they stand, and a space added to them would grow
  // by one at every formatting.
  void space_unless_after_comment() {
    if (!s_.verbatim_after_comment) set_pending_space();
  }
  // Breaks the line with one level more indentation, for a continuation.
  void deeper_line() {
    drop();
    raise();
    line();
    lower();
  }
  Result add_comma() {
    s_.last_token = ",";
    s_.dropped_whitespace = false;
    return w_.insert_content(",");
  }
  Result finish_then_line(ChildSequence& c) {
    TARNO_FMT_TRY(rest(c));
    line();
    return {};
  }

  // Document and components (document_rules.cpp).
  Result document(ChildSequence& c);
  Result component(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);
  Result implement_statement(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);
  Result keywords_then_name(ChildSequence& c);
  Result property_declaration(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);
  Result property_deprecation(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);
  Result property_changed_callback(ChildSequence& c);
  Result callback_declaration(ChildSequence& c);
  Result function(ChildSequence& c);

  // Elements (element_rules.cpp).
  Result element(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);
  Result sub_element(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);
  Result repeated_element(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);
  Result repeated_index(ChildSequence& c);
  Result match_element(ChildSequence& c);
  Result plain_block(ChildSequence& c);
  Result match_case(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);
  Result slot_declaration(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);
  Result slot_assignment(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);
  Result slot_forwarding(ChildSequence& c);
  Result binding(ChildSequence& c);
  Result two_way_binding(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);
  Result callback_connection(ChildSequence& c);
  Result property_animation(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);

  // States and transitions (state_rules.cpp).
  Result bracket_block(ChildSequence& c, Inconsistency missing);
  Result state(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);
  Result state_prop_change(ChildSequence& c);
  Result transition(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);

  // Expressions and code (expression_rules.cpp).
  Result codeblock(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);
  Result let_statement(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);
  Result return_statement(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);
  Result expression(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);
  Result expression_children(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c, Written before);
  Result qualified_name(ChildSequence& c);
  Result glued(ChildSequence& c, std::optional<i_tarno_compiler::SyntaxKind> space_after);
  static bool operator_line_broken(const i_tarno_compiler::syntax_tree::NodeView& node);
  Result binary_expression(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);
  Result binary_after_left(ChildSequence& c);
  Result broken_operands(ChildSequence& c, std::initializer_list<i_tarno_compiler::SyntaxKind> operators,
                         Written before);
  Result conditional_expression(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);
  Result member_access(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);
  Result member_after_object(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);
  Result array(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);
  Result object_literal(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);
  Result closure(ChildSequence& c);
  Result at_gradient(ChildSequence& c);

  // Types, imports and exports (type_rules.cpp).
  Result import_specifier(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);
  Result import_list(const i_tarno_compiler::syntax_tree::NodeView& list, bool long_import);
  Result import_identifier(const i_tarno_compiler::syntax_tree::NodeView& identifier, bool multi_line,
                           bool add_missing_comma);
  Result exports_list(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);
  Result export_specifier(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);
  Result export_module(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);
  Result struct_declaration(ChildSequence& c);
  Result enum_declaration(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);
  Result braced_items(ChildSequence& c, i_tarno_compiler::SyntaxKind item, bool multi_line, LastComma last_comma);
  Result object_type(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);
  Result object_type_member(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c);

  Writer& w_;
  FormatState& s_;
};

}  // namespace tarno_lsp::formatter
