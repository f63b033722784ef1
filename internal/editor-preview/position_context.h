// What a position in a binding belongs to, the lookup context there, and the
// element type at a position.
//
// The lookup context is the one the compiler would build when resolving the
// binding at that place, made without running a pass: element scope,
// repeaters, arguments, earlier local variables, property and expected type.
// Diagnostics of the resolutions made on the way are thrown away. Nothing is
// cached; the one lasting effect is that repeater models still unresolved get
// resolved in place in the cached document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/function_ref.h"
#include "compiler/loader/typeloader.h"
#include "compiler/lookup/lookup_ctx.h"
#include "compiler/object_tree/component.h"
#include "compiler/syntax/parser/syntax_node.h"
#include "compiler/types/element_type.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_editor_preview {

// What a position inside an element's source belongs to.
struct ExpressionContextInfo {
  i_tarno_compiler::SyntaxNode element_node;  // the `Element` that owns the binding or body
  // Normalised name of the bound property, callback or function; "$model" in
  // a repeater's model or a condition; empty in a body or a match case.
  std::string binding_name;
  std::optional<i_tarno_compiler::SyntaxNode> match_subject;
  // The top-level `Expression` holding the offset, and its holder (a
  // `CodeBlock`, `LetStatement`, `ReturnStatement`, `BindingExpression` or
  // `TwoWayBinding`).
  std::optional<std::pair<i_tarno_compiler::SyntaxNode, i_tarno_compiler::SyntaxNode>> expression_at_offset;
  bool in_animation = false;
};

std::optional<ExpressionContextInfo> lookup_expression_context(const i_tarno_compiler::SyntaxNode& node,
                                                               std::uint32_t offset);

// Resolves each still-uncompiled repeater model or condition of the scope in
// place, in the scope of the elements before it.
void resolve_repeater_models(const std::vector<i_tarno_compiler::ElementRc>& scope,
                             const i_tarno_compiler::TypeRegister& tr);

// Pushes one scope of the block's `let` variables declared before `offset`
// (all without one), then does the same for blocks directly inside it.
// Nothing when `offset` lies outside the block.
void add_codeblock_local_variables(const i_tarno_compiler::SyntaxNode& code_block, std::optional<std::uint32_t> offset,
                                   i_tarno_compiler::LookupCtx& ctx);

// The element type of the element at or around `node`, as a child of its parents.
std::optional<i_tarno_compiler::ElementType> lookup_current_element_type(const i_tarno_compiler::SyntaxNode& node,
                                                                         const i_tarno_compiler::TypeRegister& tr);

// The compiled element built from `element_node` (an `Element` node) in the
// document that the loader holds for its file; none when the document or its
// component is not loaded as this syntax shows it.
i_tarno_compiler::ElementRc compiled_element_of(const i_tarno_compiler::TypeLoader& loader,
                                                const i_tarno_compiler::SyntaxNode& element_node);

// Runs `body` with the lookup context of `offset` in `node`'s document; false,
// and `body` not run, when no context can be built.
bool with_lookup_ctx_impl(const i_tarno_compiler::TypeLoader& loader, const i_tarno_compiler::SyntaxNode& node,
                          std::uint32_t offset, i_tarno_common::FunctionRef<void(i_tarno_compiler::LookupCtx&)> body);

// What `f` returns for the lookup context at `offset`, or none when no context
// can be built (then `f` is not called). `f` must not change the global register.
template <class F>
auto with_lookup_ctx(const i_tarno_compiler::TypeLoader& loader, const i_tarno_compiler::SyntaxNode& node,
                     std::uint32_t offset, F&& f)
    -> std::optional<std::invoke_result_t<F&, i_tarno_compiler::LookupCtx&>> {
  std::optional<std::invoke_result_t<F&, i_tarno_compiler::LookupCtx&>> result;
  with_lookup_ctx_impl(loader, node, offset, [&](i_tarno_compiler::LookupCtx& ctx) { result.emplace(f(ctx)); });
  return result;
}

}  // namespace i_tarno_editor_preview
