// Items for an element body: the element's properties and callbacks, the
// reserved properties that fit it and its parent, and the element types it
// takes as children; also the element type names alone, the properties a
// `changed` callback may watch, and a property's name as its declaration
// writes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/object_tree/component.h"
#include "compiler/syntax/parser/syntax_node.h"
#include "compiler/types/element_type.h"
#include "compiler/types/typeregister.h"
#include "editor-preview/document_cache.h"
#include "lsp/language/completion/completion_item.h"

namespace tarno_lsp::language::completion {

struct ChildrenAcceptance {
  bool accepts_any_element = false;
  bool has_reserved_properties = false;
  // Accepted beside (or, without `accepts_any_element`, instead of) any element.
  std::vector<std::string> extra_child_types;
};

// The local register of the document of `file`, else the cache's global one.
const i_tarno_compiler::TypeRegister& register_of(const i_tarno_editor_preview::DocumentCache& cache,
                                                  const i_tarno_compiler::SourceFile& file);

// Which children an element of `type` takes. Follows components to the base
// that receives their children; a chain of bases that loops back stops with
// the error type's answer.
ChildrenAcceptance accepts_children(const i_tarno_compiler::ElementType& type,
                                    const i_tarno_compiler::TypeRegister& tr);

// Whether the reserved property `name` means something on an element of
// `type` placed in one of `parent`.
bool is_reserved_prop_valid(std::string_view name, const i_tarno_compiler::ElementType& type,
                            const std::optional<i_tarno_compiler::ElementType>& parent);

// Whether any element type may be placed inside `element`.
bool accepts_any_child_element(const i_tarno_compiler::SyntaxNode& element,
                               const i_tarno_editor_preview::DocumentCache& cache);

// Own declarations, inherited and reserved properties, then child element
// types. Always a list.
std::optional<std::vector<CompletionItem>> resolve_element_scope(const i_tarno_compiler::SyntaxNode& element,
                                                                 const i_tarno_editor_preview::DocumentCache& cache,
                                                                 bool with_snippets);

// The element types that may be written at `token`, sorted by name; with
// `auto_import`, then the components other files export.
std::vector<CompletionItem> element_type_completions(const i_tarno_compiler::SyntaxToken& token,
                                                     const i_tarno_editor_preview::DocumentCache& cache,
                                                     bool auto_import);

// The properties of the element around `node`; none outside every element.
std::optional<std::vector<CompletionItem>> properties_for_changed_callbacks(
    const i_tarno_compiler::SyntaxNode& node, const i_tarno_editor_preview::DocumentCache& cache);

// `name` as the declaration on `element` or on the roots of the components it
// inherits from writes it; `name` itself when none is found.
std::string de_normalize_property_name_with_element(const i_tarno_compiler::ElementRc& element, std::string_view name);

}  // namespace tarno_lsp::language::completion
