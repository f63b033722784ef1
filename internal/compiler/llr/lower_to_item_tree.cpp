// The driver of the lowering: the globals, then the used sub-components, the
// public components and the popup menu, then the names and the unit.
#include "compiler/llr/lower_to_item_tree.h"

#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include "common/internal_error.h"
#include "compiler/llr/lower_expression.h"
#include "compiler/llr/lower_layout_expression.h"
#include "compiler/llr/lower_sub_component.h"
#include "compiler/llr/optim_passes/count_property_use.h"
#include "compiler/llr/optim_passes/inline_expressions.h"
#include "compiler/llr/optim_passes/remove_unused.h"
#include "compiler/object_tree/component.h"
#include "compiler/syntax/lexer.h"
#include "compiler/types/element_type.h"

namespace i_tarno_compiler::llr {

using i_tarno_common::internal_error;
using L = llr::Expression;
using T = i_tarno_compiler::Expression;

// The first case that fits decides. A component with id "Foo" and root id "root-1" gives
// "Foo_root-1"; one without an id takes the name of the component around it as prefix, found by
// recursion, so a root "text-2" inside that "Foo" gives "Foo_root-1_text-2". Nothing here checks
// for duplicates; make_names_unique does that on the finished unit.
std::string component_id(const ComponentRc& component) {
  const auto& root_id = component->root_element->id;
  if (component->is_global()) return root_id;
  if (component->from_library) return component->id;
  if (!component->id.empty()) return component->id + "_" + root_id;
  if (auto parent = component->parent_element()) {
    // With no parent element, or when the enclosing component is already gone, control falls
    // through to the "Component_" prefix.
    if (auto enclosing = parent->enclosing_component.lock()) return component_id(enclosing) + "_" + root_id;
  }
  return "Component_" + root_id;
}

namespace {

// The name as the source spells it, unnormalised; the key without a node.
std::string written_declaration_name(const PropertyDeclaration& declaration, const std::string& key) {
  if (!declaration.node) return key;
  auto identifier = declaration.node->child_node(SyntaxKind::DeclaredIdentifier);
  if (!identifier) return key;
  auto token = identifier->child_token(SyntaxKind::Identifier);
  if (!token) return key;
  return std::string(token->text());
}

}  // namespace

// Each reference goes through the mapping, which follows aliases, so an exposed alias publishes
// the member it finally stands for. The mapping must therefore already hold the component's
// members when this runs.
PublicProperties public_properties(const Component& component, const LoweredSubComponentMapping& mapping,
                                   LoweringState& state) {
  PublicProperties result;
  const auto& root = component.root_element;
  for (const auto& [key, declaration] : root->property_declarations) {
    if (!declaration.exposed_in_api) continue;
    auto prop = mapping.map_property_reference(NamedReference::make(root, key), state);
    // The map is keyed by the declaration's written name where it has one, else by the normal key.
    // The same string is the fallback for the spelled name when the syntax node gives none.
    std::string map_key = declaration.written_name.value_or(key);
    result.insert_or_assign(map_key, PublicProperty{written_declaration_name(declaration, map_key),
                                                    declaration.property_type, std::move(prop),
                                                    declaration.visibility});
  }
  return result;
}

namespace {

// First of two passes over a global: it gives the members their indices and enters them in the
// state's table, leaving expressions alone. With all globals declared before a body is lowered, a
// body can refer to a member of a global that comes later in the list.
void lower_global_declarations(const ComponentRc& global_component, GlobalIdx index, LoweringState& state,
                               CompilationUnit& unit) {
  GlobalComponent global;
  const ElementRc& root = global_component->root_element;
  auto record = [&](std::string_view name, LocalMemberIndex member) {
    state.global_members.insert_or_assign(NamedReference::make(root, name),
                                          MemberReference::global(index, std::move(member)));
  };
  auto analysis_of = [&](std::string_view name) {
    auto found = root->property_analysis.find(name);
    return found != root->property_analysis.end() ? found->second : PropertyAnalysis{};
  };
  for (const auto& [name, declaration] : root->property_declarations) {
    // An alias gets no member and no table entry of its own. A reference to it is resolved by
    // following the alias to its target, which is then looked up instead.
    if (declaration.alias) continue;
    const Type& type = declaration.property_type;
    if (type.is(TypeKind::Callback)) {
      const auto& signature = type.signature();
      global.callbacks.push_back({name, signature.return_type, signature.args, type, 0, declaration.exposed_in_api});
      record(name, LocalMemberIndex{CallbackIdx(global.callbacks.size() - 1)});
    } else if (type.is(TypeKind::Function)) {
      const auto& signature = type.signature();
      // The empty code block holds the place of the body, which lower_global_bodies fills in
      // through the index recorded on the next line.
      global.functions.push_back({name, signature.return_type, signature.args, L(L::CodeBlock{})});
      record(name, LocalMemberIndex{FunctionIdx(global.functions.size() - 1)});
    } else {
      // The value, constness and analysis lists grow in step here, so the PropertyIdx recorded
      // below picks out the same property in all three. A push left out of one list would shift
      // the entries after it.
      global.properties.push_back({name, type});
      global.const_properties.push_back(NamedReference::make(root, name).is_constant_impl(true));
      global.prop_analysis.push_back(analysis_of(name));
      record(name, LocalMemberIndex{PropertyIdx(global.properties.size() - 1)});
    }
  }
  // The native class's properties are appended after the declared ones, so the indices already
  // recorded stay valid.
  if (auto builtin = root->builtin_type()) {
    global.is_builtin = true;
    for (const auto& [name, info] : builtin->native_class->properties) {
      global.properties.push_back({name, info.ty});
      record(name, LocalMemberIndex{PropertyIdx(global.properties.size() - 1)});
      auto analysis = analysis_of(name);
      // The flag is set whatever the element's own record says, so these properties count as set
      // even where no binding in the document sets them.
      analysis.is_set_in_derived = true;
      global.prop_analysis.push_back(analysis);
    }
  }
  global.name = root->id;
  global.declared_name = global_component->id;
  global.private_properties = global_component->private_properties;
  global.exported = !global_component->exported_global_names.empty();
  for (const auto& exported : global_component->exported_global_names) {
    // The name equal to the root id is already the global's own name, so the other export names
    // alone become aliases.
    if (exported.name != root->id) global.aliases.push_back(exported.original_name());
  }
  global.from_library = global_component->from_library;
  unit.globals.push_back(std::move(global));
}

// A lookup that must succeed: a name that was not recorded in the declaration pass, such as an
// alias, stops the lowering here.
const MemberReference& global_member(const LoweringState& state, const NamedReference& reference) {
  auto found = state.global_members.find(reference);
  if (found == state.global_members.end()) internal_error("no entry found for key");
  return found->second;
}

// Second pass: lowers the bindings and change handlers of one global into the entry made by the
// first. It relies on the earlier passes having removed two-way bindings and animations from
// globals, and stops on either.
void lower_global_bodies(const ComponentRc& global_component, GlobalComponent& global, LoweringState& state) {
  // This mapping stays empty. Lookups through it miss and go on to the state's global table, where
  // the first pass put the members.
  LoweredSubComponentMapping mapping;
  ExpressionLoweringCtx ctx(state, ExpressionLoweringScope{global_component, &mapping, nullptr});
  const ElementRc& root = global_component->root_element;
  for (const auto& [name, binding] : root->bindings) {
    if (!binding.two_way_bindings.empty()) {
      internal_error("assertion failed: binding.borrow().two_way_bindings.is_empty()");
    }
    if (binding.animation) internal_error("assertion failed: binding.borrow().animation.is_none()");
    L lowered = lower_expression(binding.expression, ctx);
    const auto& reference = global_member(state, NamedReference::make(root, name));
    const auto* member = std::get_if<MemberReference::Global>(&reference.value);
    if (member == nullptr) internal_error("entered unreachable code");
    // The binding of a function is its body, so it replaces the placeholder block and gets no
    // initial value. Bindings of properties and callbacks go to the initial values, under their
    // member index.
    if (const auto* function = std::get_if<FunctionIdx>(&member->member.value)) {
      global.functions.at(function->value).code = std::move(lowered);
      continue;
    }
    BindingExpression lowered_binding;
    lowered_binding.expression = std::move(lowered);
    // A binding without an analysis counts as ordinary, so a value is marked constant just where
    // the analysis proved it so.
    lowered_binding.kind =
        binding.analysis && binding.analysis->is_const ? BindingKind::Constant : BindingKind::Ordinary;
    global.init_values.insert_or_assign(member->member, std::move(lowered_binding));
  }
  for (const auto& [name, handlers] : root->change_callbacks) {
    const auto& reference = global_member(state, NamedReference::make(root, name));
    const auto* member = std::get_if<MemberReference::Global>(&reference.value);
    const auto* property = member != nullptr ? std::get_if<PropertyIdx>(&member->member.value) : nullptr;
    if (property == nullptr) internal_error("entered unreachable code");
    // All handlers of one property are joined, in their order, into a single code block, since the
    // table holds one expression for a property.
    global.change_callbacks.insert_or_assign(*property, lower_expression(T(T::CodeBlock{handlers}), ctx));
  }
  if (auto builtin = root->builtin_type()) {
    // A builtin global publishes the properties of its native class, and does so only when
    // exported; otherwise its public properties stay empty.
    if (!global.exported) return;
    for (const auto& [name, info] : builtin->native_class->properties) {
      global.public_properties.insert_or_assign(
          name, PublicProperty{name, info.ty, mapping.map_property_reference(NamedReference::make(root, name), state),
                               info.property_visibility});
    }
    return;
  }
  global.public_properties = llr::public_properties(*global_component, mapping, state);
}

// The names of public roots are reserved first and left as they are, so a clash is settled by
// renaming the other component. With sub-components "A", "A" and "A_2" and no public root of those
// names, the second becomes "A_2" and the third, finding that taken, "A_2_2". It needs the public
// components to be in the unit already.
void make_names_unique(CompilationUnit& unit) {
  std::set<std::size_t> public_roots;
  for (const auto& component : unit.public_components) public_roots.insert(component.item_tree.root.value);
  std::unordered_set<std::string> taken;
  for (auto root : public_roots) taken.insert(unit.sub_components[root].name);
  for (std::size_t i = 0; i < unit.sub_components.size(); ++i) {
    if (public_roots.contains(i)) continue;
    auto& name = unit.sub_components[i].name;
    if (taken.insert(name).second) continue;
    for (std::size_t n = 2;; ++n) {
      // The number is added to the original name on each try, so a second clash gives "A_3" and
      // not "A_2_3".
      std::string candidate = name + "_" + std::to_string(n);
      if (taken.insert(candidate).second) {
        name = std::move(candidate);
        break;
      }
    }
  }
}

// Collects names the user can meet: those of enumerations, and of structs with a user-given name.
// Other structs are passed over.
void visit_public_facing_type(const Type& type, std::set<std::string>& names) {
  visit_declared_types(type, [&](const Type& declared) {
    if (declared.is(TypeKind::Struct)) {
      if (const auto* user = std::get_if<StructName::User>(&declared.struct_record().name.value)) {
        names.insert(user->name);
      }
    } else if (declared.is(TypeKind::Enumeration)) {
      names.insert(declared.enumeration_record().name);
    }
  });
}

// Each entry pairs a name with the name it stands for, and its flag marks the name as internal.
// The types the document uses come first, then further export names, then declared names that an
// export replaced.
void fill_public_type_names(const Document& document,
                            const std::vector<std::pair<ComponentRc, std::vector<std::string>>>& exported,
                            CompilationUnit& unit) {
  std::set<std::string> public_facing;
  for (const auto& [name, entry] : document.exports.entries) {
    if (const auto* type = std::get_if<Type>(&entry)) {
      visit_public_facing_type(*type, public_facing);
      continue;
    }
    const auto& component = std::get<ComponentRc>(entry);
    for (const auto& [key, declaration] : component->root_element->property_declarations) {
      // A type used by a non-private property of an exported component counts as public facing
      // even if it is not exported itself.
      if (declaration.visibility != PropertyVisibility::Private) {
        visit_public_facing_type(declaration.property_type, public_facing);
      }
    }
  }
  for (const auto& type : document.used_types.structs_and_enums) {
    std::optional<std::string> name;
    if (type.is(TypeKind::Struct)) {
      if (const auto* user = std::get_if<StructName::User>(&type.struct_record().name.value)) {
        name = user->name;
      }
    } else if (type.is(TypeKind::Enumeration)) {
      name = type.enumeration_record().name;
    }
    if (name) unit.public_type_names.push_back({*name, *name, !public_facing.contains(*name)});
  }
  for (const auto& [exported_name, declared] : document.exports.named_type_aliases()) {
    unit.public_type_names.push_back({exported_name, declared, false});
  }
  for (const auto& [component, names] : exported) {
    if (names.empty()) internal_error("an exported root has at least one export name");
    // The first export name is the component's real one and the others refer to it. A component
    // "AppWindow" exported as "App" and "Main" yields "Main" for "App", open, and "AppWindow" for
    // "App", internal.
    for (std::size_t i = 1; i < names.size(); ++i) unit.public_type_names.push_back({names[i], names[0], false});
    if (component->id != names[0]) unit.public_type_names.push_back({component->id, names[0], true});
  }
  // A type exported only under another name took that name; its declared
  // name stays known, internally.
  for (const auto& [declared, exported_name] : document.used_types.exported_type_aliases) {
    unit.public_type_names.push_back({declared, exported_name, true});
  }
}

}  // namespace

CompilationUnit lower_to_item_tree(const Document& document, const CompilerConfiguration& config) {
  LoweringState state;
  CompilationUnit unit;
  const auto& used = document.used_types;

  // Globals are pushed in list order, so GlobalIdx(i) is also the position in unit.globals that
  // the second loop uses.
  for (std::size_t i = 0; i < used.globals.size(); ++i) {
    lower_global_declarations(used.globals[i], GlobalIdx(i), state, unit);
  }
  for (std::size_t i = 0; i < used.globals.size(); ++i) lower_global_bodies(used.globals[i], unit.globals[i], state);

  // Mapping a reference into an instance looks up the index of the instantiated component and
  // stops if it is not registered, so a component has to come in this list before those that use
  // it.
  for (const auto& component : used.sub_components) {
    auto lowered = llr::lower_sub_component(component, state, nullptr, config);
    state.sub_components.push_back(std::move(lowered));
    // The index is read after the push because lowering appends nested components to the same
    // list. If it held 3 entries and the component has two repeated ones, those take 3 and 4 and
    // the component 5.
    state.sub_component_indices.insert_or_assign(component.get(), SubComponentIdx(state.sub_components.size() - 1));
  }

  std::vector<std::pair<ComponentRc, std::vector<std::string>>> exported;
  for (const auto& component : document.exported_roots()) exported.emplace_back(component, document.export_names(component));
  for (const auto& [component, names] : exported) {
    const bool tray_icon = component->inherits_system_tray_icon();
    auto lowered = llr::lower_sub_component(component, state, nullptr, config);
    {
      // The context points at the mapping inside `lowered`, so its scope is closed before
      // `lowered` is moved into the state.
      ExpressionLoweringCtx ctx(state, ExpressionLoweringScope{component, &lowered.mapping, nullptr});
      const auto& root = component->root_element;
      for (auto orientation : {Orientation::Horizontal, Orientation::Vertical}) {
        auto fixed = llr::get_fixed_size_root_layout_info(root, ctx, component->root_constraints, orientation);
        // Without a fixed size in this orientation the layout info from the lowering stays in
        // place.
        if (!fixed) continue;
        auto& target = orientation == Orientation::Horizontal ? lowered.sub_component.layout_info_h
                                                              : lowered.sub_component.layout_info_v;
        target = std::move(*fixed);
      }
    }
    // The public properties and the tree both read `lowered`, so they are made before it moves
    // into the state.
    auto properties = llr::public_properties(*component, lowered.mapping, state);
    // The first export name replaces the generated one, and make_names_unique later leaves it
    // untouched.
    lowered.sub_component.name = names.at(0);
    auto tree = llr::make_tree(state, component->root_element, lowered, {});
    state.sub_components.push_back(std::move(lowered));
    SubComponentIdx root_index(state.sub_components.size() - 1);
    unit.public_components.push_back(PublicComponent{std::move(properties), component->private_properties,
                                                     {root_index, std::move(tree)}, names[0], tray_icon});
  }

  if (const auto& menu = document.popup_menu_impl) {
    auto lowered = llr::lower_sub_component(menu, state, nullptr, config);
    auto tree = llr::make_tree(state, menu->root_element, lowered, {});
    // Looks up a member of the menu's root by its fixed name. The four calls come before the push,
    // which moves the mapping away.
    auto map = [&](const char* name) {
      return lowered.mapping.map_property_reference(NamedReference::make(menu->root_element, name), state);
    };
    llr::PopupMenu popup_menu;
    popup_menu.sub_menu = map("sub-menu");
    popup_menu.activated = map("activated");
    popup_menu.close = map("close-popup");
    popup_menu.entries = map("entries");
    state.sub_components.push_back(std::move(lowered));
    popup_menu.item_tree = {SubComponentIdx(state.sub_components.size() - 1), std::move(tree)};
    unit.popup_menu = std::move(popup_menu);
  }

  unit.sub_components.reserve(state.sub_components.size());
  // The order is kept, so an index handed out by the state is valid for the unit's list too.
  // Afterwards the state's components are moved from, and what remains of use there is the index
  // table read below.
  for (auto& lowered : state.sub_components) unit.sub_components.push_back(std::move(lowered.sub_component));
  make_names_unique(unit);
  for (const auto& component : used.sub_components) {
    auto found = state.sub_component_indices.find(component.get());
    if (found == state.sub_component_indices.end()) internal_error("no entry found for key");
    unit.used_sub_components.push_back(found->second);
  }
  unit.emit_debug_info = config.debug_info;
  fill_public_type_names(document, exported, unit);
  // These passes take nothing but the unit, so they run last, when the public components, the menu
  // and the list of used sub-components are all in it.
  llr::count_property_use(unit);
  llr::inline_simple_expressions(unit);
  llr::remove_unused(unit);
  return unit;
}

}  // namespace i_tarno_compiler::llr
