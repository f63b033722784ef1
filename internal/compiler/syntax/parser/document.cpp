// Top level of a file: imports, exports, components, structs and enums.
//
// The first top-level item that fails ends the parse of the file: what follows
// is kept as plain tokens of `Document` without further reports, because after
// a broken item the rest would only produce a cascade of misleading errors.
#include "compiler/syntax/parser/grammar.h"

namespace i_tarno_compiler {

namespace {

// A declaration after '@rust-attr(...)' starts before the '@', so the attribute
// becomes its first child; trivia before the node stay outside it.
Parser::NodeGuard start_node_maybe_at(Parser& p, std::optional<syntax_tree::Checkpoint> checkpoint, SyntaxKind kind) {
  p.peek();
  return p.start_node_at(checkpoint ? *checkpoint : p.checkpoint(), kind);
}

// Consumes nothing, so it serves both to choose the rule for an item and to find further
// attributes after the first.
bool at_rust_attr(Parser& p) { return p.peek_kind() == SyntaxKind::At && p.nth(1).text == "rust-attr"; }

// 'import { A, B as C } from "file";' or 'import "file";'.
bool parse_import_specifier(Parser& p) {
  auto node = p.start_node(SyntaxKind::ImportSpecifier);
  p.expect(SyntaxKind::Identifier);
  // 'import "file";' has its string directly after the keyword; anything else must be a braced
  // list followed by 'from'.
  if (p.peek_kind() != SyntaxKind::StringLiteral) {
    {
      // The list node is closed before 'from' is read, so it holds the braces and the names alone.
      // '{}' is accepted as an empty list.
      auto list = p.start_node(SyntaxKind::ImportIdentifierList);
      if (!p.expect(SyntaxKind::LBrace)) return false;
      while (!p.test(SyntaxKind::RBrace)) {
        {
          auto identifier = p.start_node(SyntaxKind::ImportIdentifier);
          bool named;
          {
            auto external = p.start_node(SyntaxKind::ExternalName);
            named = p.expect(SyntaxKind::Identifier);
          }
          // 'as' counts as a renaming only after a real name. In '{ B as C }' B goes into
          // ExternalName, C into InternalName, and the word 'as' lies directly in
          // ImportIdentifier.
          if (named && p.peek_kind() == SyntaxKind::Identifier && p.peek_text() == "as") {
            p.consume();
            auto internal = p.start_node(SyntaxKind::InternalName);
            p.expect(SyntaxKind::Identifier);
          }
        }
        // A comma is consumed here while a '}' is only seen, because the loop condition is what
        // consumes it. A trailing comma therefore ends the list normally.
        if (p.test(SyntaxKind::Comma) || p.peek_kind() == SyntaxKind::RBrace) continue;
        p.error("Expected comma or brace");
        return false;
      }
    }
    if (p.peek_text() != "from") {
      p.error("Expected from keyword for import statement");
      return false;
    }
    if (!p.expect(SyntaxKind::Identifier)) return false;
  }
  if (!is_plain_string_literal(p.peek())) {
    p.error("Expected plain string literal");
    return false;
  }
  p.consume();
  return p.expect(SyntaxKind::Semicolon);
}

// '* from "file";' of an export.
bool parse_export_module_star(Parser& p) {
  auto module = p.start_node(SyntaxKind::ExportModule);
  p.consume();
  if (p.peek_text() != "from") {
    p.error("Expected from keyword for export statement");
    return false;
  }
  p.consume();
  if (!is_plain_string_literal(p.peek())) {
    p.error("Expected plain string literal");
    return false;
  }
  p.consume();
  return p.expect(SyntaxKind::Semicolon);
}

// After 'export {': the specifiers up to and including the '}'; false on a
// missing separator.
bool parse_export_specifiers(Parser& p) {
  // This test closes an empty list or one with a trailing comma; a '}' directly after a specifier
  // is consumed further down.
  while (!p.test(SyntaxKind::RBrace)) {
    {
      auto specifier = p.start_node(SyntaxKind::ExportSpecifier);
      bool named;
      {
        auto identifier = p.start_node(SyntaxKind::ExportIdentifier);
        named = p.expect(SyntaxKind::Identifier);
      }
      if (named && p.peek_text() == "as") {
        p.consume();
        auto name = p.start_node(SyntaxKind::ExportName);
        p.expect(SyntaxKind::Identifier);
      }
    }
    SyntaxKind next = p.peek_kind();
    if (next == SyntaxKind::Comma) {
      p.consume();
      continue;
    }
    if (next == SyntaxKind::RBrace) {
      p.consume();
      return true;
    }
    if (next != SyntaxKind::Eof) {
      p.consume();
      p.peek();
    }
    p.error("Expected comma");
    return false;
  }
  return true;
}

// '@rust-attr(...)' before a struct or enum, possibly exported.
bool parse_rust_attributed_declaration(Parser& p) {
  // The checkpoint must lie after the trivia and before the first '@', so that the declaration
  // opened there later takes in all the attributes.
  p.peek();
  syntax_tree::Checkpoint checkpoint = p.checkpoint();
  if (!parse_rustattr(p)) return false;
  while (at_rust_attr(p)) parse_rustattr(p);
  // With 'export' in front the deciding keyword is one token further on, so it is read by
  // lookahead and parse_export can still consume 'export' itself.
  bool exported = p.peek_text() == "export";
  std::string_view keyword = exported ? p.nth(1).text : p.peek_text();
  // Returning true after the report keeps the parse going: in '@rust-attr(x) component C {}' the
  // attribute stays a plain part of the document, and the component is read as the next item.
  if (keyword != "struct" && keyword != "enum") {
    p.error("Expected enum or struct after @rust-attr");
    return true;
  }
  if (exported) return parse_export(p, checkpoint);
  if (keyword == "struct") {
    parse_struct_declaration(p, checkpoint);
    return true;
  }
  return parse_enum_declaration(p, checkpoint);
}

// One top-level item; false when the rest of the file must stay unparsed.
bool parse_top_level_item(Parser& p) {
  // The result decides whether the rest of the file is parsed. A struct counts as parsed whatever
  // was reported inside it, while the other rules return their own verdict. Words that match no
  // keyword go to parse_component, which also knows the form without a keyword.
  if (at_rust_attr(p)) return parse_rust_attributed_declaration(p);
  std::string_view keyword = p.peek_text();
  if (keyword == "enum") return parse_enum_declaration(p, std::nullopt);
  if (keyword == "export") return parse_export(p, std::nullopt);
  if (keyword == "import") return parse_import_specifier(p);
  if (keyword == "struct") {
    parse_struct_declaration(p, std::nullopt);
    return true;
  }
  return parse_component(p);
}

// How the declaration is written, settled by lookahead before anything is consumed. It then
// decides whether there is a keyword to skip and what may follow the name. Legacy is 'Name := Base
// { ... }', which has no keyword.
enum class ComponentForm { Global, Interface, Component, Legacy };

// A root element written without a base type: 'component C { ... }'.
bool parse_root_element(Parser& p) {
  // Any other token than '{' has to start a base type, which parse_element reads. For a bare body
  // the Element node is made here, so the component has one in both cases.
  if (p.peek_kind() != SyntaxKind::LBrace) return parse_element(p);
  auto element = p.start_node(SyntaxKind::Element);
  p.consume();
  parse_element_content(p);
  return p.expect(SyntaxKind::RBrace);
}

}  // namespace

void parse_document(Parser& p) {
  auto node = p.start_node(SyntaxKind::Document);
  while (!p.test(SyntaxKind::Eof)) {
    // A stray semicolon, as after 'component A { };', is harmless enough to be reported and
    // skipped without giving up the rest of the file.
    if (p.peek_kind() == SyntaxKind::Semicolon) {
      p.error("Extra semicolon. Remove this semicolon");
      p.consume();
      continue;
    }
    if (parse_top_level_item(p)) continue;
    while (!p.test(SyntaxKind::Eof)) p.consume();
    return;
  }
}

// The checkpoint matters for structs and enums alone, since parse_rust_attributed_declaration lets
// nothing else through. It is passed on as well as used here, so the attribute ends up in the
// inner declaration and not just in ExportsList.
bool parse_export(Parser& p, std::optional<syntax_tree::Checkpoint> checkpoint) {
  auto node = start_node_maybe_at(p, checkpoint, SyntaxKind::ExportsList);
  p.expect(SyntaxKind::Identifier);
  if (p.test(SyntaxKind::LBrace)) {
    if (!parse_export_specifiers(p)) return false;
    // 'from' is optional, and a semicolon is read only with it. One after a plain 'export { A }'
    // is left to parse_document, which reports it as extra.
    if (p.peek_text() == "from") {
      auto module = p.start_node(SyntaxKind::ExportModule);
      p.consume();
      p.expect(SyntaxKind::StringLiteral);
      p.expect(SyntaxKind::Semicolon);
    }
    return true;
  }
  if (p.peek_text() == "struct") {
    parse_struct_declaration(p, checkpoint);
    return true;
  }
  if (p.peek_text() == "enum") return parse_enum_declaration(p, checkpoint);
  if (p.peek_kind() == SyntaxKind::Star) return parse_export_module_star(p);
  return parse_component(p);
}

bool parse_component(Parser& p) {
  ComponentForm form;
  std::string_view keyword = p.peek_text();
  // Comes before the keywords because a component in the old form may be named like one: 'global
  // := Base {' is Legacy, while in 'global G := {' the second token is the name and the form is
  // Global.
  if (p.nth_kind(1) == SyntaxKind::ColonEqual) {
    form = ComponentForm::Legacy;
  } else if (keyword == "global") {
    form = ComponentForm::Global;
  } else if (keyword == "interface") {
    form = ComponentForm::Interface;
  } else if (keyword == "component") {
    form = ComponentForm::Component;
  } else {
    // Nothing has been consumed and no node opened, so the failing text is left whole for
    // parse_document to store as plain tokens.
    p.error("Parse error: expected a top-level item such as a component, a struct, or a global");
    return false;
  }

  auto node = p.start_node(SyntaxKind::Component);
  if (form != ComponentForm::Legacy) p.consume();
  // The failure paths below also add an empty Element, so that a Component node has its element
  // child even when nothing usable follows.
  if (!parse_declared_identifier(p)) {
    p.empty_node(SyntaxKind::Element);
    return false;
  }

  switch (form) {
    case ComponentForm::Global:
      // For a global the old ':=' gives a mere warning, for an interface an error; both consume it
      // and continue with the body.
      if (p.peek_kind() == SyntaxKind::ColonEqual) {
        p.warning("':=' to declare a global is deprecated. Remove the ':='");
        p.consume();
      }
      break;
    case ComponentForm::Interface:
      if (p.peek_kind() == SyntaxKind::ColonEqual) {
        p.error("':=' to declare an interface is not supported. Remove the ':='");
        p.consume();
      }
      if (p.peek_text() == "inherits") {
        p.consume();
        return parse_element(p);
      }
      break;
    case ComponentForm::Component:
      if (p.peek_text() == "inherits") {
        p.consume();
        return parse_element(p);
      }
      if (p.peek_kind() != SyntaxKind::LBrace) {
        p.error("Expected '{' or keyword 'inherits'");
        p.empty_node(SyntaxKind::Element);
        return false;
      }
      break;
    case ComponentForm::Legacy:
      if (p.peek_kind() == SyntaxKind::ColonEqual) {
        p.warning(
            "':=' to declare a component is deprecated. The new syntax declare components with 'component "
            "MyComponent {'. Read the documentation for more info");
      }
      if (p.expect(SyntaxKind::ColonEqual)) return parse_element(p);
      p.empty_node(SyntaxKind::Element);
      return false;
  }
  // Reached by a global, by an interface without 'inherits', and by a component whose '{' has just
  // been checked.
  return parse_root_element(p);
}

// Returns nothing, so its callers go on with the file even after errors in the fields. The keyword
// is consumed unchecked, as each caller has already compared it.
void parse_struct_declaration(Parser& p, std::optional<syntax_tree::Checkpoint> checkpoint) {
  auto node = start_node_maybe_at(p, checkpoint, SyntaxKind::StructDeclaration);
  p.consume();
  parse_declared_identifier(p);
  if (p.peek_kind() == SyntaxKind::ColonEqual) {
    p.warning("':=' to declare a struct is deprecated. Remove the ':='");
    p.consume();
  }
  parse_type_object(p);
}

bool parse_enum_declaration(Parser& p, std::optional<syntax_tree::Checkpoint> checkpoint) {
  auto node = start_node_maybe_at(p, checkpoint, SyntaxKind::EnumDeclaration);
  p.consume();
  parse_declared_identifier(p);
  bool opened = p.expect(SyntaxKind::LBrace);
  // Only a missing '{' counts as failure and ends the parse of the file. Mistakes among the values
  // are reported, but the result is still true.
  if (!opened) return false;
  do {
    if (p.peek_kind() == SyntaxKind::RBrace) break;
    // The guard is destroyed at the end of the loop body, before the condition runs, so the comma
    // lies outside EnumValue. The check above admits an empty enum and a trailing comma.
    auto value = p.start_node(SyntaxKind::EnumValue);
    p.expect(SyntaxKind::Identifier);
  } while (p.test(SyntaxKind::Comma));
  p.expect(SyntaxKind::RBrace);
  return true;
}

bool parse_rustattr(Parser& p) {
  p.consume();
  if (p.peek_text() == "rust-attr") {
    p.consume();
  } else {
    // Cannot match: reports the syntax error, then the word is taken anyway.
    p.expect(SyntaxKind::AtRustAttr);
    p.consume();
  }
  p.expect(SyntaxKind::LParent);
  {
    auto attribute = p.start_node(SyntaxKind::AtRustAttr);
    // Starts at 1 for the '(' already taken. In '(derive(A, B))' the inner '(' raises it to 2 and
    // its ')' lowers it to 1, so the next ')' ends the loop unread. It is consumed after the node
    // has closed, which leaves only the attribute's content in AtRustAttr.
    int level = 1;
    while (true) {
      SyntaxKind kind = p.peek_kind();
      // Without this exit an unclosed parenthesis would keep the loop running at the end of the
      // input.
      if (kind == SyntaxKind::Eof) {
        p.error("unmatched parentheses in @rust-attr");
        return false;
      }
      if (kind == SyntaxKind::RParent && level == 1) break;
      if (kind == SyntaxKind::LParent) ++level;
      if (kind == SyntaxKind::RParent) --level;
      p.consume();
    }
  }
  return p.expect(SyntaxKind::RParent);
}

}  // namespace i_tarno_compiler
