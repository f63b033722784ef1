// The popups, context menus, menu bars and tray-icon menus of interpreted instances: the
// builtin calls that open them, each given whole (the calling context and the unevaluated
// arguments), build an instance of the popup's or menu's item tree and hand it to the
// window. A call whose arguments do not have the lowered shape, or whose targets cannot be
// found, does nothing. Everything answers void. UI thread only.
#pragma once

#include <optional>
#include <span>

#include "compiler/expression_tree/builtin_function.h"
#include "compiler/llr/expression.h"
#include "core/item_tree/item_tree.h"
#include "core/menus/menu.h"
#include "interpreter/eval.h"
#include "interpreter/value.h"

namespace tarno_interpreter::popup {

Value call_builtin(eval::EvalContext& context, i_tarno_compiler::BuiltinFunctionKind kind,
                   std::span<const i_tarno_compiler::llr::Expression> arguments);

// A new instance of `tree` (of the unit of `parent`) hanging from `parent`, over the
// globals of its tree; not yet initialised. None when its items would pass the
// document's budget.
i_tarno_core::item_tree::ItemTreeRc new_popup_for(const std::shared_ptr<SubComponentInstance>& parent,
                                                  const i_tarno_compiler::llr::ItemTree& tree);

// The entries of the menu below `parent` (the top level without one) as a model value of
// menu-entry structures; read in a binding, the binding follows the menu's items.
Value entries_model(const i_tarno_core::MenuRc& menu, const i_tarno_core::items::MenuEntry* parent);

// Connects the in-window menu component's entries property, sub-menu callback and
// activated callback, as seen from `sub`, to `menu`; members that are global or cannot be
// reached are left alone.
void wire_menu_from_item_tree(const std::shared_ptr<SubComponentInstance>& sub,
                              const i_tarno_compiler::llr::MemberReference& entries,
                              const i_tarno_compiler::llr::MemberReference& sub_menu,
                              const i_tarno_compiler::llr::MemberReference& activated,
                              const i_tarno_core::MenuRc& menu);

}  // namespace tarno_interpreter::popup
