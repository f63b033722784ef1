// The properties of the selected element as the property panel lists them, and the
// edits that change one of them in the source.
//
// The list walks the element, the roots of the components it inherits from and the
// builtin at the end of that chain, adds the geometry, layout and accessibility
// properties every element has, and sorts the whole by name; each entry says where the
// property is declared, where the element's own text binds it, and the value in effect.
// The edits replace a bound value or write a new binding line next to the nearest bound
// neighbour in name order, and remove a binding with the comment lines and the line
// break that belong to it. Reads the compiler's element model and the syntax tree and
// changes neither; nothing here applies or sends an edit. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "common/protocol/records.h"
#include "compiler/expression_tree/expression_tree.h"
#include "compiler/syntax/parser/syntax_node.h"
#include "compiler/syntax/source_location.h"
#include "compiler/syntax/source_path.h"
#include "compiler/types/element_type.h"
#include "compiler/types/langtype.h"
#include "editor-preview/element.h"

namespace tarno_lsp::preview {

// Where the element's own text binds a property.
struct BindingSite {
  // The `Binding` node, or the `PropertyDeclaration` node that gives an initial value.
  i_tarno_compiler::syntax_tree::TextRange property_definition_range;
  // The same with the comment lines directly above and a trailing comment on its line.
  i_tarno_compiler::syntax_tree::TextRange selection_range;
  // The `CodeBlock` or `Expression` that holds the bound value.
  i_tarno_compiler::SyntaxNode code_block_or_expression;
};

// Where a property is declared: the start of its type in the declaring file.
struct DeclarationSite {
  i_tarno_compiler::SourcePath path;
  std::uint32_t start_position = 0;
};

struct PropertyInformation {
  std::optional<BindingSite> defined_at;
  std::optional<DeclarationSite> declared_at;
  i_tarno_compiler::Type property_type;
  // The value in effect: the element's binding, one reached through two-way links or
  // base components, or the builtin default.
  std::optional<i_tarno_compiler::Expression> default_value;
  std::string name;
  // Empty for the element's own declarations.
  std::string group;
  // Orders rows inside a group, smaller first.
  std::uint32_t priority = 1000;
  // Orders groups, smaller first.
  std::uint32_t group_priority = 0;
  i_tarno_compiler::PropertyVisibility visibility = i_tarno_compiler::PropertyVisibility::Private;
};

// How the selected element's parent layout places it: 0 not in a layout, 1 horizontal
// box, 2 vertical box, 3 grid, 4 flexbox.
using ParentLayoutKind = std::uint8_t;

// Every listed property of the element, sorted by name (stably: equal names keep the
// order of their groups). Linear in the declarations along the inheritance chain, plus
// a walk up the syntax tree per bound property.
std::vector<PropertyInformation> get_properties(const i_tarno_editor_preview::ElementRcNode& element,
                                                ParentLayoutKind layout_kind);

// Appends the declarations written for `element` whose listing name is not in
// `known_names`; a base root (`is_selected` false) gives only its public ones.
void add_element_properties(const i_tarno_compiler::Element& element, std::string_view group,
                            std::uint32_t group_priority, bool is_selected, const std::set<std::string>& known_names,
                            std::vector<PropertyInformation>& out);

// The start of the element's own binding of `name` (a deprecated alias resolved): only a
// binding written inside the element's node counts.
std::optional<std::uint32_t> find_property_binding_offset(const i_tarno_editor_preview::ElementRcNode& element,
                                                          std::string_view name);

// Chains of two-way links are followed this deep at most, so that a cycle ends.
inline constexpr int kMaxBindingValueDepth = 10;

// The value in effect for `name` of `element`: its binding, else the first two-way link
// that yields one (with the link's struct fields applied), else the base component's,
// else the builtin default. `depth` counts the links followed so far.
std::optional<i_tarno_compiler::Expression> binding_value(const i_tarno_compiler::ElementRc& element,
                                                          std::string_view name, int& depth);

// The element's own binding expression of `name`, else the first one its two-way links
// reach (with the link's struct fields applied). At most `kMaxBindingValueDepth` links
// are followed and none twice, so a cycle ends; a link to an element that is gone gives
// nothing.
std::optional<i_tarno_compiler::Expression> find_binding_expression(const i_tarno_compiler::ElementRc& element,
                                                                    std::string_view name);

// The first of the comment lines directly above `token` (no empty line between), else
// `token` itself.
i_tarno_compiler::SyntaxToken left_extend(const i_tarno_compiler::SyntaxToken& token);
// The comment that ends `token`'s line, else `token` itself.
i_tarno_compiler::SyntaxToken right_extend(const i_tarno_compiler::SyntaxToken& token);

// The edit that binds `name` of the element to `value` (written as given): the bound
// value replaced, else a new binding on its own line beside the bound property nearest
// in name order, one indentation step deeper than the element. None when the element
// lists no such property or has no braces to write into.
std::optional<i_tarno_common::protocol::WorkspaceEdit> property_binding_edit(
    const i_tarno_compiler::Url& uri, std::optional<std::int32_t> version,
    const i_tarno_editor_preview::ElementRcNode& element, std::string_view name, std::string_view value,
    i_tarno_compiler::ColumnUnit columns);

// The edit that removes the element's own binding of `name` with its lines; the initial
// value of a property declaration goes and the declaration stays. The error says what
// was missing; callers drop it without a message.
tl::expected<i_tarno_common::protocol::WorkspaceEdit, std::string> remove_binding(
    const i_tarno_compiler::Url& uri, std::optional<std::int32_t> version,
    const i_tarno_editor_preview::ElementRcNode& element, std::string_view name,
    i_tarno_compiler::ColumnUnit columns);

}  // namespace tarno_lsp::preview
