// The lookup context of a position in a binding, and the element type at a position.
#include "editor-preview/position_context.h"

#include <algorithm>
#include <span>

#include "common/internal_error.h"
#include "compiler/expression_tree/expression_tree.h"
#include "compiler/passes/resolving/expressions.h"
#include "compiler/syntax/names.h"
#include "compiler/types/langtype.h"
#include "editor-preview/element.h"

namespace i_tarno_editor_preview {

using i_tarno_compiler::ElementRc;
using i_tarno_compiler::ElementType;
using i_tarno_compiler::LookupCtx;
using i_tarno_compiler::SyntaxNode;
using i_tarno_compiler::TypeLoader;
using i_tarno_compiler::TypeRegister;

using i_tarno_compiler::BuildDiagnostics;
using i_tarno_compiler::Expression;
using i_tarno_compiler::normalize_identifier;
using i_tarno_compiler::SymbolCounters;
using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::Type;
using i_tarno_compiler::TypeKind;
namespace resolving = i_tarno_compiler::passes;

namespace {

// The offset right behind the last character counts as inside, so a cursor at the end of what was
// just typed still finds its statement.
bool contains_inclusive(const SyntaxNode& node, std::uint32_t offset) {
  return node.text_range().contains_inclusive(offset);
}

// The normalised text of the node's first `Identifier` token.
std::optional<std::string> first_identifier(const SyntaxNode& node) {
  std::optional<std::string_view> text = node.child_text(SyntaxKind::Identifier);
  if (!text) return std::nullopt;
  return normalize_identifier(*text);
}

SyntaxNode required_child(const SyntaxNode& node, SyntaxKind kind) { return resolving::required_child(node, kind); }

// The expression holding `offset` at `n`, with its holder.
std::optional<std::pair<SyntaxNode, SyntaxNode>> expression_at(const SyntaxNode& n, std::uint32_t offset) {
  // The holder comes first because it decides how the offset is used: only a `CodeBlock` has
  // several statements to choose from.
  std::optional<SyntaxNode> holder;
  switch (n.kind()) {
    case SyntaxKind::TwoWayBinding:
    case SyntaxKind::BindingExpression:
    case SyntaxKind::CodeBlock:
    case SyntaxKind::LetStatement:
    case SyntaxKind::ReturnStatement: holder = n; break;
    case SyntaxKind::Function:
    case SyntaxKind::CallbackConnection:
    case SyntaxKind::PropertyChangedCallback: holder = n.child_node(SyntaxKind::CodeBlock); break;
    case SyntaxKind::Binding: holder = n.child_node(SyntaxKind::BindingExpression); break;
    default: break;
  }
  if (!holder) return std::nullopt;
  // The offset is not compared here. A cursor anywhere in such a holder yields its one
  // `Expression`, and a binding whose value is a code block has none at this level.
  if (holder->kind() != SyntaxKind::CodeBlock) {
    std::optional<SyntaxNode> expression = holder->child_node(SyntaxKind::Expression);
    if (!expression) return std::nullopt;
    return std::pair{*expression, *holder};
  }
  for (const SyntaxNode& child : holder->children()) {
    const SyntaxKind kind = child.kind();
    if (kind != SyntaxKind::LetStatement && kind != SyntaxKind::ReturnStatement && kind != SyntaxKind::Expression)
      continue;
    // Two adjacent statements can both hold an offset on their shared border; the first in source
    // order wins.
    if (!contains_inclusive(child, offset)) continue;
    if (kind == SyntaxKind::Expression) return std::pair{child, *holder};
    // For a `let` or `return` the statement itself becomes the holder, not the block, so that the
    // caller can see a `let` and use its written type.
    std::optional<SyntaxNode> expression = child.child_node(SyntaxKind::Expression);
    if (!expression) return std::nullopt;
    return std::pair{*expression, child};
  }
  return std::nullopt;
}

// Looks only one level up, unlike `nearest_element`, which accepts the node itself and climbs as
// far as needed.
std::optional<SyntaxNode> element_parent(const SyntaxNode& node) {
  std::optional<SyntaxNode> parent = node.parent();
  if (!parent || parent->kind() != SyntaxKind::Element) return std::nullopt;
  return parent;
}

std::optional<SyntaxNode> nearest_element(std::optional<SyntaxNode> node) {
  for (; node; node = node->parent())
    if (node->kind() == SyntaxKind::Element) return node;
  return std::nullopt;
}

bool first_node_contains(const ElementRc& element, std::uint32_t offset) {
  return !element->debug.empty() && element->debug.front().node.text_range().contains(offset);
}

// The first child whose first source node holds `offset`. Children written
// in one body come in source order and do not overlap, so a binary search
// finds the one candidate without touching every sibling (a body may hold
// thousands); when it misses, the children are in some other order and the
// linear walk decides.
const ElementRc* child_containing(const std::vector<ElementRc>& children, std::uint32_t offset) {
  // With children starting at 10, 40 and 90 and offset 55, this points at the child at 90 and the
  // candidate is the one before it, at 40. A child without debug records counts as starting before
  // the offset; if it ends up as the candidate, the test below rejects it.
  auto after = std::partition_point(children.begin(), children.end(), [&](const ElementRc& child) {
    return child->debug.empty() || child->debug.front().node.text_range().start <= offset;
  });
  if (after != children.begin() && first_node_contains(*(after - 1), offset)) return &*(after - 1);
  // Also runs when the offset lies in no child at all, for instance between two of them, and then
  // ends with null. The pointer returned refers into `children`, so it is valid only while that
  // vector is unchanged.
  for (const ElementRc& child : children)
    if (first_node_contains(child, offset)) return &child;
  return nullptr;
}

// The scope from the component's root down to the element whose first
// source node holds `offset`.
std::vector<ElementRc> element_scope_for(const ElementType& type, std::uint32_t offset) {
  // Ordered from the outside in: the root is at the front and the innermost match at the back,
  // which is where callers look for the element itself. Stays empty when the type is not a
  // component.
  std::vector<ElementRc> scope;
  if (!type.is(i_tarno_compiler::ElementTypeKind::Component) || !type.as_component()) return scope;
  scope.push_back(type.as_component()->root_element);
  for (;;) {
    // The root was taken without a check against the offset; from here on each step goes one level
    // down, until no child holds the offset.
    const ElementRc* next = child_containing(scope.back()->children, offset);
    if (!next) return scope;
    scope.push_back(*next);
  }
}

std::optional<Type> declared_property_type(const SyntaxNode& element_node, std::string_view name,
                                           const TypeRegister& tr) {
  for (const SyntaxNode& child : element_node.children()) {
    // A child without a name compares unequal to any `name`, so it is passed over.
    if (child.kind() != SyntaxKind::PropertyDeclaration || declared_name(child) != name) continue;
    std::optional<SyntaxNode> type = child.child_node(SyntaxKind::Type);
    // A declaration that leaves out its type ends the search without a result, and the caller then
    // asks the compiled element.
    if (!type) return std::nullopt;
    BuildDiagnostics discarded = BuildDiagnostics::discarded();
    return i_tarno_compiler::type_from_node(*type, discarded, tr);
  }
  return std::nullopt;
}

Type expected_type_of(const Type& property_type) {
  // A callback or function body has to produce the return value, not the callback itself, so the
  // expected type differs from the property's type here.
  if (property_type.is(TypeKind::Callback) || property_type.is(TypeKind::Function))
    return property_type.signature().return_type;
  return property_type;
}

// The arguments and local variables of the declaration that owns the binding.
void add_owner_scope(const SyntaxNode& element_node, std::string_view name, std::uint32_t offset, LookupCtx& ctx) {
  // Passing the offset on means that a block which does not hold it adds nothing, and that
  // variables declared later stay hidden.
  auto add_block = [&](const SyntaxNode& owner) {
    if (auto block = owner.child_node(SyntaxKind::CodeBlock)) add_codeblock_local_variables(*block, offset, ctx);
  };
  for (const SyntaxNode& child : element_node.children()) {
    // A connection lists its arguments as bare `DeclaredIdentifier` children, while a function
    // wraps each in an `ArgumentDeclaration`; hence the separate loops. An unreadable name is kept
    // as an empty string, so the names after it keep their positions.
    if (child.kind() != SyntaxKind::CallbackConnection || first_identifier(child) != name) continue;
    for (const SyntaxNode& parameter : child.children())
      if (parameter.kind() == SyntaxKind::DeclaredIdentifier)
        ctx.argument_names.push_back(i_tarno_compiler::identifier_text(parameter).value_or(""));
    // The arguments must be in `ctx` by now, because the values of the block's `let` statements
    // are resolved against it and may use them.
    add_block(child);
    return;
  }
  for (const SyntaxNode& child : element_node.children()) {
    if (child.kind() != SyntaxKind::Function || declared_name(child) != name) continue;
    for (const SyntaxNode& argument : child.children())
      if (argument.kind() == SyntaxKind::ArgumentDeclaration)
        ctx.argument_names.push_back(declared_name(argument).value_or(""));
    add_block(child);
    return;
  }
  for (const SyntaxNode& child : element_node.children()) {
    if (child.kind() != SyntaxKind::PropertyChangedCallback || first_identifier(child) != name) continue;
    add_block(child);
    return;
  }
  for (const SyntaxNode& child : element_node.children()) {
    if (child.kind() != SyntaxKind::Binding || first_identifier(child) != name) continue;
    add_block(required_child(child, SyntaxKind::BindingExpression));
    return;
  }
}

}  // namespace

std::optional<ExpressionContextInfo> lookup_expression_context(const SyntaxNode& node, std::uint32_t offset) {
  std::optional<std::pair<SyntaxNode, SyntaxNode>> expression;
  // Moves `expression` into the result, so each path through the walk may call this only once.
  auto done = [&](SyntaxNode element_node, std::string name) {
    ExpressionContextInfo info{std::move(element_node), normalize_identifier(name), std::nullopt,
                               std::move(expression), false};
    return std::optional<ExpressionContextInfo>(std::move(info));
  };
  for (std::optional<SyntaxNode> n = node; n; n = n->parent()) {
    // The walk goes outwards and the first hit is kept. Inside the value of a `let`, the
    // `LetStatement` is met before its block and becomes the holder.
    if (!expression) expression = expression_at(*n, offset);
    switch (n->kind()) {
      case SyntaxKind::PropertyDeclaration: {
        std::optional<std::string> name = declared_name(*n);
        std::optional<SyntaxNode> element = element_parent(*n);
        // A declaration without a name or owning element ends the lookup with no result; the walk
        // does not go on to blame an outer element.
        if (!name || !element) return std::nullopt;
        return done(*element, *name);
      }
      // Reached before any binding or declaration, so the position is in the plain body.
      case SyntaxKind::Element: return done(*n, "");
      case SyntaxKind::RepeatedElement:
      case SyntaxKind::ConditionalElement: {
        // A position inside the repeated element's own body meets that `Element` first and never
        // gets here. What remains is the model or condition, which belongs to the element outside.
        std::optional<SyntaxNode> element = element_parent(*n);
        if (!element) return std::nullopt;
        return done(*element, "$model");
      }
      case SyntaxKind::MatchCase: {
        // The match node lies between the case and its element, so the owner is two levels up. The
        // subject is kept because its type is what the case is compared with.
        std::optional<SyntaxNode> match = n->parent();
        std::optional<SyntaxNode> element = match ? element_parent(*match) : std::nullopt;
        if (!element) return std::nullopt;
        auto info = done(*element, "");
        info->match_subject = match->child_node(SyntaxKind::Expression);
        return info;
      }
      case SyntaxKind::Function: {
        std::optional<std::string> name = declared_name(*n);
        std::optional<SyntaxNode> element = element_parent(*n);
        if (!name || !element) return std::nullopt;
        return done(*element, *name);
      }
      case SyntaxKind::CallbackConnection:
      case SyntaxKind::PropertyChangedCallback:
      case SyntaxKind::Binding:
      case SyntaxKind::TwoWayBinding: {
        std::optional<SyntaxNode> parent = n->parent();
        // A binding in an animation sets a property of the animation, such as its duration, and
        // not one of the element. The flag tells `with_lookup_ctx_impl` to look up the type there.
        if (parent && parent->kind() == SyntaxKind::PropertyAnimation) {
          std::optional<std::string> name = first_identifier(*n);
          // A transition's animation is read in the scope of the element
          // that holds the states, as one written in an element is in its.
          std::optional<SyntaxNode> element = nearest_element(parent);
          if (!name || !element) return std::nullopt;
          auto info = done(*element, *name);
          info->in_animation = true;
          return info;
        }
        std::optional<SyntaxNode> element = nearest_element(parent);
        if (!element) return std::nullopt;
        return done(*element, first_identifier(*n).value_or(""));
      }
      default: break;
    }
  }
  return std::nullopt;
}

void resolve_repeater_models(const std::vector<ElementRc>& scope, const TypeRegister& tr) {
  BuildDiagnostics discarded = BuildDiagnostics::discarded();
  // Goes from the outside in, so an inner model that uses an outer repeater's variable finds the
  // outer model already resolved.
  for (std::size_t i = 0; i < scope.size(); ++i) {
    auto& repeated = scope[i]->repeated;
    if (!repeated) continue;
    // Steps through debug hooks to the expression they wrap, so that the assignment below replaces
    // only the inner part and leaves the hooks in place.
    Expression* model = &repeated->model;
    while (auto* hook = model->as<Expression::DebugHook>()) model = hook->expression.get();
    const auto* uncompiled = model->as<Expression::Uncompiled>();
    // Anything already resolved is left alone, which makes repeated calls harmless to earlier
    // results.
    if (!uncompiled) continue;
    // A copy of the handle, because `uncompiled` points into the very expression that is
    // overwritten at the end.
    const SyntaxNode node = uncompiled->node;
    const Type target = Type::simple(repeated->is_conditional_element ? TypeKind::Bool : TypeKind::Model);
    LookupCtx ctx = LookupCtx::empty_context(tr, discarded, Type::invalid());
    ctx.property_type = target;
    // Element `i` is left out of its own scope: for the third element the span holds the first
    // two, and for the root it is empty.
    ctx.element_scope = std::span<const ElementRc>(scope.data(), i);
    Expression resolved = resolving::from_expression_node(node, ctx);
    *model = std::move(resolved).maybe_convert_to(target, node, discarded, *ctx.symbol_counters);
  }
}

void add_codeblock_local_variables(const SyntaxNode& code_block, std::optional<std::uint32_t> offset, LookupCtx& ctx) {
  // Blocks nest only one level per call chain here: inner blocks are the
  // direct `Expression { CodeBlock }` children, walked with a work list.
  std::vector<SyntaxNode> blocks{code_block};
  while (!blocks.empty()) {
    SyntaxNode block = std::move(blocks.back());
    blocks.pop_back();
    // Skipping a block also skips everything nested in it, as its inner blocks are never put on
    // the list.
    if (offset && !block.text_range().contains(*offset)) continue;
    std::vector<i_tarno_compiler::LocalVariable> locals;
    for (const SyntaxNode& let : block.children()) {
      if (let.kind() != SyntaxKind::LetStatement) continue;
      // Statements come in source order, so the first `let` at or behind the offset ends the scan.
      // With `let` statements starting at 10, 30 and 50 and offset 30, only the one at 10 is
      // visible.
      if (offset && let.text_range().start >= *offset) break;
      Expression value = resolving::from_expression_node(required_child(let, SyntaxKind::Expression), ctx);
      Type type = value.ty();
      // A written type takes precedence over the type of the value.
      if (std::optional<SyntaxNode> written = let.child_node(SyntaxKind::Type))
        type = i_tarno_compiler::type_from_node(*written, ctx.diagnostics, ctx.type_register);
      locals.push_back({declared_name(let).value_or(""), std::move(type)});
    }
    // Each visited block adds a scope, even an empty one. It is pushed before the inner blocks are
    // taken from the list, since their values may use these variables.
    ctx.local_variable_scopes.push_back(std::move(locals));
    std::vector<SyntaxNode> inner;
    for (const SyntaxNode& child : block.children()) {
      if (child.kind() != SyntaxKind::Expression) continue;
      if (auto nested = child.child_node(SyntaxKind::CodeBlock)) inner.push_back(*nested);
    }
    // Visited in source order: the work list pops from the back.
    blocks.insert(blocks.end(), inner.rbegin(), inner.rend());
  }
}

std::optional<ElementType> lookup_current_element_type(const SyntaxNode& node, const TypeRegister& tr) {
  auto child_type = [&](const ElementType& parent, const SyntaxNode& element) -> std::optional<ElementType> {
    std::optional<SyntaxNode> name = element.child_node(SyntaxKind::QualifiedName);
    if (!name) return std::nullopt;
    auto found = parent.lookup_type_for_child_element(i_tarno_compiler::QualifiedTypeName::text_of(*name), tr);
    if (!found) return std::nullopt;
    return *found;
  };
  // Elements from the one at `node` outwards; the outermost one's type
  // decides the rest, each a child of the next. Iterative: elements nest as
  // deeply as the source does.
  std::optional<SyntaxNode> first = nearest_element(node);
  if (!first) return std::nullopt;
  std::vector<SyntaxNode> chain{*first};
  std::optional<ElementType> current;
  for (;;) {
    std::optional<SyntaxNode> parent = chain.back().parent();
    if (!parent) break;
    // The root of a global has no base type to look up, so its type is set directly and the climb
    // ends.
    if (parent->kind() == SyntaxKind::Component && parent->child_text(SyntaxKind::Identifier) == "global") {
      current = ElementType::global();
      break;
    }
    std::optional<SyntaxNode> outer = nearest_element(parent);
    // The outermost element has no parent type, so the error type stands in as the parent for
    // looking up its name.
    if (!outer) {
      current = child_type(ElementType::error(), chain.back());
      break;
    }
    chain.push_back(*outer);
  }
  // Starts one below the outermost element, whose type is already known: a chain of three visits
  // indexes 1 and 0, a chain of one none. A failed lookup becomes the error type for the next
  // step, so the result is none only if the innermost lookup fails.
  for (std::size_t i = chain.size() - 1; i-- > 0;) current = child_type(current.value_or(ElementType::error()), chain[i]);
  return current;
}

namespace {

// The type of the component that `element_node` belongs to, as the register names it.
std::optional<ElementType> enclosing_component_type(const SyntaxNode& element_node, const TypeRegister& tr) {
  std::optional<SyntaxNode> component;
  for (auto n = element_node.parent(); n; n = n->parent())
    if (n->kind() == SyntaxKind::Component) {
      component = n;
      break;
    }
  if (!component) return std::nullopt;
  std::optional<std::string> component_name = declared_name(*component);
  if (!component_name) return std::nullopt;
  // The lookup goes by name alone, so the result may be a different component than the one around
  // the node; `compiled_element_of` compares the syntax for that reason.
  auto found = tr.lookup_element(*component_name);
  if (!found) return std::nullopt;
  return *found;
}

const TypeRegister& register_for(const TypeLoader& loader, const SyntaxNode& node) {
  // The document's own register is preferred, and the loader's serves when the file is not loaded
  // or has none. The reference points into what the loader holds and must not outlive it.
  const auto* document = loader.get_document(node.source_file()->path());
  return document && document->local_register ? *document->local_register : *loader.type_register;
}

}  // namespace

ElementRc compiled_element_of(const TypeLoader& loader, const SyntaxNode& element_node) {
  std::optional<ElementType> component_type =
      enclosing_component_type(element_node, register_for(loader, element_node));
  if (!component_type) return nullptr;
  // The start of the node is enough to find it: that offset lies in the element and in those
  // around it, but in none of its children, which begin further inside.
  const std::vector<ElementRc> scope = element_scope_for(*component_type, element_node.text_range().start);
  if (scope.empty()) return nullptr;
  // A name that another component of the file took, or a document reloaded
  // since, leads to other syntax.
  for (const auto& record : scope.back()->debug)
    if (record.node.source_file() == element_node.source_file() &&
        record.node.text_range() == element_node.text_range())
      return scope.back();
  return nullptr;
}

bool with_lookup_ctx_impl(const TypeLoader& loader, const SyntaxNode& node, std::uint32_t offset,
                          i_tarno_common::FunctionRef<void(LookupCtx&)> body) {
  std::optional<ExpressionContextInfo> info = lookup_expression_context(node, offset);
  if (!info) return false;
  const TypeRegister& global = *loader.type_register;
  const TypeRegister& tr = register_for(loader, info->element_node);
  std::optional<ElementType> component_type = enclosing_component_type(info->element_node, tr);
  if (!component_type) return false;

  const std::vector<ElementRc> scope = element_scope_for(*component_type, info->element_node.text_range().start);
  const std::string& name = info->binding_name;
  // The declaration in the syntax is asked first and works even when no compiled element was
  // found; the compiled element covers properties that are not declared in this body.
  std::optional<Type> property_type = declared_property_type(info->element_node, name, tr);
  if (!property_type && !scope.empty())
    property_type = scope.back()->lookup_property(name, i_tarno_compiler::PropertyLookupMode::Local).property_type;
  // The name belongs to the animation here, so a type found on the element under the same name is
  // dropped. The animation type for a float property supplies the list, and an unknown name leaves
  // the type invalid.
  if (info->in_animation) {
    property_type.reset();
    ElementType animation = global.property_animation_type_for_property(Type::simple(TypeKind::Float32));
    for (auto& [property, type] : animation.property_list())
      if (property == name) property_type = type;
  }
  // Must come before any expression is resolved below, since those may use a repeater's variable,
  // whose type depends on its model.
  resolve_repeater_models(scope, tr);

  BuildDiagnostics discarded = BuildDiagnostics::discarded();
  LookupCtx ctx = LookupCtx::empty_context(tr, discarded, Type::invalid());
  ctx.property_type = property_type.value_or(Type::invalid());
  ctx.expected_type = expected_type_of(ctx.property_type);
  ctx.property_name = name;
  ctx.element_scope = scope;
  ctx.current_node = info->element_node;
  // Comes after the element scope and current node are set, because it resolves the values of
  // `let` statements in this context.
  add_owner_scope(info->element_node, name, offset, ctx);

  // In a match case there is no bound property, so the subject's type takes the place of both
  // types.
  if (info->match_subject) {
    Type subject = resolving::from_expression_node(*info->match_subject, ctx).ty();
    ctx.property_type = subject;
    ctx.expected_type = subject;
  }
  if (info->expression_at_offset && info->expression_at_offset->first.kind() == SyntaxKind::Expression) {
    const auto& [expression, holder] = *info->expression_at_offset;
    // The value of a `let` is not what the binding has to produce, so the expected type must come
    // from the `let` itself. Without a written type there is nothing to probe with, and `body`
    // runs right away.
    if (holder.kind() == SyntaxKind::LetStatement) {
      std::optional<SyntaxNode> written = holder.child_node(SyntaxKind::Type);
      if (!written) {
        body(ctx);
        return true;
      }
      ctx.expected_type = i_tarno_compiler::type_from_node(*written, discarded, tr);
    }
    // The expression is resolved only for what the probe records: the type expected at the offset,
    // which deep inside a call or operator can differ from that of the whole expression. The
    // resolved expression is dropped.
    ctx.set_expected_type_probe(offset);
    resolving::from_expression_node(expression, ctx);
    // When the probe recorded nothing, the expected type set before stays. It is cleared
    // afterwards so that `body` gets a context without it.
    if (ctx.expected_type_probe) ctx.expected_type = std::move(ctx.expected_type_probe->second);
    ctx.expected_type_probe.reset();
  }
  body(ctx);
  return true;
}

}  // namespace i_tarno_editor_preview
