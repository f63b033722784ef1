/*
 * Turns a document's syntax tree into the flat number list of the protocol's semantic tokens. One
 * pass walks the tokens in text order; `classify` decides by token kind, and for identifiers goes
 * on to `identifier` and `declared_identifier`, which look one and two nodes further up. Tokens
 * without a class produce no numbers, but their text still moves the running line and column
 * deltas. A shared `broken` flag travels down through the classifiers and makes the whole answer
 * empty when a required parent node is absent.
 */
#include "lsp/language/semantic_tokens.h"

#include "compiler/syntax/lexer.h"
#include "compiler/syntax_tree/cursor.h"

namespace tarno_lsp::language {
namespace {

using i_tarno_compiler::syntax_kind_from_raw;
using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::syntax_tree::Node;
using i_tarno_compiler::syntax_tree::Token;

// The values are sent as indexes into `token_types` in the header, so both lists must keep the
// same order: `Property` is 3, and entry 3 there is "property". A new type has to be added at the
// same place in both.
enum Type : std::uint32_t {
  TypeName,
  Parameter,
  Variable,
  Property,
  Function,
  Macro,
  Keyword,
  Comment,
  String,
  Number,
  Operator,
  Enum,
  EnumMember
};
// Bit masks matching `token_modifiers`: entry 0 is bit value 1, entry 1 is bit value 2.
constexpr std::uint32_t definition = 1;
constexpr std::uint32_t declaration = 2;

// With `modifiers` left out, as in `Class{Keyword}`, the token carries no modifier bits.
struct Class {
  Type type;
  std::uint32_t modifiers = 0;
};

SyntaxKind kind_of(const Node& node) { return syntax_kind_from_raw(node.kind()); }

// Looks at direct children and does not descend further.
bool has_child(const Node& node, SyntaxKind kind) {
  for (const Node& child : node.children())
    if (kind_of(child) == kind) return true;
  return false;
}

// Classifies a declared name by the node that holds its `DeclaredIdentifier`. The name of a
// callback connection counts as a parameter here, whereas an identifier directly under the same
// `CallbackConnection` is a function in `identifier`.
std::optional<Class> declared_identifier(const Node& parent) {
  switch (kind_of(parent)) {
    case SyntaxKind::Component:
    case SyntaxKind::StructDeclaration: return Class{TypeName, definition};
    case SyntaxKind::RepeatedElement:
    case SyntaxKind::PropertyDeclaration: return Class{Property, definition};
    case SyntaxKind::PropertyChangedCallback: return Class{Property};
    case SyntaxKind::LetStatement: return Class{Variable, definition};
    case SyntaxKind::CallbackDeclaration: return Class{Function, definition};
    case SyntaxKind::EnumDeclaration: return Class{Enum, definition};
    case SyntaxKind::CallbackConnection: return Class{Parameter, definition};
    default: return std::nullopt;
  }
}

// `broken` is set when a name node has no parent, which a sound tree never has.
std::optional<Class> identifier(const Node& parent, bool& broken) {
  // Words such as the one that opens a component arrive as plain identifiers, so the parent tells
  // them apart: directly under `Component` an identifier is a keyword, while the component's name
  // sits one level deeper in a `DeclaredIdentifier`.
  switch (kind_of(parent)) {
    case SyntaxKind::Component:
    case SyntaxKind::RepeatedElement:
    case SyntaxKind::ConditionalElement:
    case SyntaxKind::MatchElement:
    case SyntaxKind::CallbackDeclaration:
    case SyntaxKind::Function:
    case SyntaxKind::PropertyDeclaration:
    case SyntaxKind::PropertyAnimation:
    case SyntaxKind::PropertyChangedCallback:
    case SyntaxKind::LetStatement:
    case SyntaxKind::ReturnStatement:
    case SyntaxKind::ConditionalExpression:
    case SyntaxKind::States:
    case SyntaxKind::State:
    case SyntaxKind::Transitions:
    case SyntaxKind::Transition:
    case SyntaxKind::ExportsList:
    case SyntaxKind::ExportSpecifier:
    case SyntaxKind::ImportSpecifier:
    case SyntaxKind::ImportIdentifier:
    case SyntaxKind::StructDeclaration:
    case SyntaxKind::EnumDeclaration: return Class{Keyword};
    case SyntaxKind::SubElement:
    case SyntaxKind::RepeatedIndex: return Class{Variable, definition};
    case SyntaxKind::CallbackConnection: return Class{Function};
    case SyntaxKind::Binding:
    case SyntaxKind::TwoWayBinding: return Class{Property};
    case SyntaxKind::ObjectMember: return Class{Property, declaration};
    case SyntaxKind::ObjectTypeMember: return Class{Property, definition};
    case SyntaxKind::EnumValue: return Class{EnumMember, definition};
    case SyntaxKind::ChildrenPlaceholder:
    case SyntaxKind::AtImageUrl:
    case SyntaxKind::AtGradient:
    case SyntaxKind::AtTr: return Class{Macro};
    case SyntaxKind::ExportName:
    case SyntaxKind::InternalName: return Class{TypeName, declaration};
    // The declaration bit belongs to the name the export makes visible. If the specifier also has
    // an `ExportName`, that one carries the bit and this identifier gets 0; standing alone, it
    // gets 2.
    case SyntaxKind::ExportIdentifier: {
      auto specifier = parent.parent();
      const bool renamed = specifier && has_child(*specifier, SyntaxKind::ExportName);
      return Class{TypeName, renamed ? 0 : declaration};
    }
    // The mirror case for imports: an `InternalName` beside it takes the declaration bit,
    // otherwise the external name carries it.
    case SyntaxKind::ExternalName: {
      auto import = parent.parent();
      const bool renamed = import && has_child(*import, SyntaxKind::InternalName);
      return Class{TypeName, renamed ? 0 : declaration};
    }
    // A qualified name says nothing about its own role, so the node above decides: a type under
    // `Element` or `Type`, a property in an animation or a state change.
    case SyntaxKind::QualifiedName: {
      auto holder = parent.parent();
      if (!holder) {
        broken = true;
        return std::nullopt;
      }
      switch (kind_of(*holder)) {
        case SyntaxKind::Element:
        case SyntaxKind::Type: return Class{TypeName};
        case SyntaxKind::PropertyAnimation:
        case SyntaxKind::StatePropertyChange: return Class{Property};
        default: return std::nullopt;
      }
    }
    case SyntaxKind::DeclaredIdentifier: {
      auto holder = parent.parent();
      if (!holder) {
        broken = true;
        return std::nullopt;
      }
      return declared_identifier(*holder);
    }
    default: return std::nullopt;
  }
}

std::optional<Class> classify(const Token& token, bool& broken) {
  switch (syntax_kind_from_raw(token.kind())) {
    case SyntaxKind::Comment: return Class{Comment};
    case SyntaxKind::StringLiteral: return Class{String};
    case SyntaxKind::NumberLiteral:
    case SyntaxKind::ColorLiteral: return Class{Number};
    case SyntaxKind::PlusEqual:
    case SyntaxKind::MinusEqual:
    case SyntaxKind::StarEqual:
    case SyntaxKind::DivEqual:
    case SyntaxKind::LessEqual:
    case SyntaxKind::GreaterEqual:
    case SyntaxKind::EqualEqual:
    case SyntaxKind::NotEqual:
    case SyntaxKind::OrOr:
    case SyntaxKind::AndAnd:
    case SyntaxKind::Plus:
    case SyntaxKind::Minus:
    case SyntaxKind::Star:
    case SyntaxKind::Div:
    case SyntaxKind::Equal:
    case SyntaxKind::Question: return Class{Operator};
    // Angle brackets are coloured as operators just around the type in a property declaration;
    // under other parents they stay without a class.
    case SyntaxKind::LAngle:
    case SyntaxKind::RAngle:
      if (kind_of(token.parent()) == SyntaxKind::PropertyDeclaration) return Class{Operator};
      return std::nullopt;
    case SyntaxKind::At: return Class{Macro};
    case SyntaxKind::Identifier: return identifier(token.parent(), broken);
    default: return std::nullopt;
  }
}

// The text's length in protocol units, counted byte by byte.
std::uint32_t units(std::string_view text, bool utf16) {
  // For UTF-16 the lead byte of each UTF-8 sequence decides: continuation bytes (0x80 to 0xBF) add
  // nothing, and a lead byte from 0xF0 adds 2 because such characters need a surrogate pair. One
  // ASCII letter, one two-byte letter and one four-byte character are 7 bytes but 1 + 1 + 2 = 4
  // units.
  if (!utf16) return static_cast<std::uint32_t>(text.size());
  std::uint32_t count = 0;
  for (unsigned char byte : text) {
    if (byte < 0x80) {
      ++count;
    } else if (byte >= 0xF0) {
      count += 2;
    } else if (byte >= 0xC0) {
      ++count;
    }
  }
  return count;
}

}  // namespace

std::optional<std::vector<std::uint32_t>> get_semantic_tokens(const i_tarno_editor_preview::DocumentCache& cache,
                                                              std::string_view uri) {
  const auto* document = cache.get_document(uri);
  if (document == nullptr || !document->node) return std::nullopt;
  std::optional<Token> token = document->node->cursor().first_token();
  // Empty text gives no result at all, not an empty list.
  if (!token || document->node->text_range().length() == 0) return std::nullopt;
  const bool utf16 = cache.position_encoding() == i_tarno_common::protocol::PositionEncoding::Utf16;
  std::vector<std::uint32_t> data;
  // Both deltas run from the start of the last classified token, or from the start of the document
  // before there is one.
  std::uint32_t line_delta = 0;
  std::uint32_t start_delta = 0;
  bool broken = false;
  for (; token; token = token->next_token()) {
    const std::string_view text = token->text();
    if (auto found = classify(*token, broken)) {
      data.insert(data.end(), {line_delta, start_delta, units(text, utf16), found->type, found->modifiers});
      // The reset comes before the token's own text is added below, so the next delta counts from
      // this token's start. With classified tokens `ab` and `cd` in `ab cd`, the second gets 0 + 2
      // + 1 = 3.
      line_delta = 0;
      start_delta = 0;
    }
    // Numbers already gathered are dropped too, so a caller never receives a partial list.
    if (broken) return std::nullopt;
    // After a line break the column starts afresh, so `start_delta` is assigned and not added to.
    // Whitespace of two breaks and four spaces adds 2 lines and sets the column to 4.
    if (auto last_break = text.rfind('\n'); last_break != std::string_view::npos) {
      for (char c : text) line_delta += c == '\n' ? 1 : 0;
      start_delta = units(text.substr(last_break + 1), utf16);
    } else {
      start_delta += units(text, utf16);
    }
  }
  return data;
}

}  // namespace tarno_lsp::language
