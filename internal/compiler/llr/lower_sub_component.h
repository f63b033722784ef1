// The steps of the lowering that work on one component: its sub-component,
// its static item tree, its public interface and its name. Private to the
// lowering; `lower_to_item_tree` is the only entry outside it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "compiler/llr/item_tree.h"
#include "compiler/llr/lower_expression.h"
#include "compiler/llr/lowering_state.h"
#include "compiler/loader/configuration.h"

namespace i_tarno_compiler {
struct BaseRootEntries;
}  // namespace i_tarno_compiler

namespace i_tarno_compiler::llr {

// Lowers the component and, first, its repeated, popup and menu components,
// which it appends to the state; the caller appends the result itself.
// `parent` is the scope of the component that contains this one.
LoweredSubComponent lower_sub_component(const ComponentRc& component, LoweringState& state,
                                        const ExpressionLoweringScope* parent, const CompilerConfiguration& config);

// The static item tree rooted at `element` of `lowered`'s component, reached
// from the tree's own sub-component by `path`. Recursion follows instance
// nesting and the element tree, which the item-index pass has walked already.
llr::TreeNode make_tree(const LoweringState& state, const ElementRc& element, const LoweredSubComponent& lowered,
                        const std::vector<SubComponentInstanceIdx>& path);

// The exposed declarations of the component's root, by public name.
llr::PublicProperties public_properties(const Component& component, const LoweredSubComponentMapping& mapping,
                                        LoweringState& state);

// The name a sub-component gets before the names are made unique.
std::string component_id(const ComponentRc& component);

// The analysis of a property as the lowering sees it: merged through aliases
// and base roots, and set for builtin outputs.
PropertyAnalysis get_property_analysis(const ElementRc& element, std::string_view name);
// The same, from the element's own record and declaration of the name
// (null where it has none), which the caller has already looked up.
// `native`, if given, holds the type's facts of the name, on a native item
// that does not declare it; `base_root`, if given, the entries of the root
// the element instantiates, which are then not searched for.
PropertyAnalysis get_property_analysis(const Element& element, std::string_view name, const PropertyAnalysis* record,
                                       const PropertyDeclaration* declaration,
                                       const NativeMemberFacts* native = nullptr,
                                       const i_tarno_compiler::BaseRootEntries* base_root = nullptr);

}  // namespace i_tarno_compiler::llr
