/*
 * Drops the properties, callbacks and functions whose use count is 0 and renumbers the references
 * to those that stay. remove_unused() first compacts the member lists of all sub-components and
 * globals, which yields old-to-new index tables, and hands these with the parent and instance
 * relations to RemoveUnusedMappings. It then prunes table entries that name dropped members, and
 * only after that rewrites the remaining references through the tables. Pruning must come first:
 * renumbering a reference to a dropped member ends in absent_value(). Each reference must also be
 * renumbered exactly once, since a new index looks no different from an old one.
 */
#include "compiler/llr/optim_passes/remove_unused.h"

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/internal_error.h"
#include "compiler/llr/evaluation_context.h"
#include "compiler/llr/expression_children.h"

namespace i_tarno_compiler::llr {

using i_tarno_common::internal_error;
using namespace llr;

namespace {

using Renumbering = std::vector<std::optional<std::size_t>>;

// The new index of every member of one sub-component or global, by kind.
struct Mapping {
  // Each list is indexed by the old index and holds the new one, or nothing where the member was
  // dropped.
  Renumbering properties;
  Renumbering callbacks;
  Renumbering functions;
};

// Removes the unused members in place, keeping the order of the rest, and returns where each went.
// Use counts 2, 0, 1 give the mapping 0, none, 1 and a list of two. The old positions survive only
// in the returned mapping.
template <class Member>
Renumbering compact(std::vector<Member>& list) {
  Renumbering mapping(list.size());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].use_count == 0) continue;
    // Skipped while nothing has been dropped yet, as the element would otherwise be moved onto
    // itself.
    if (kept != i) list[kept] = std::move(list[i]);
    mapping[i] = kept++;
  }
  list.resize(kept);
  return mapping;
}

// Compacts the three lists at once, so from here on the owner's members sit at new indices while
// the references to them still hold old ones.
template <class Owner>
Mapping create_mapping(Owner& owner) {
  return {compact(owner.properties), compact(owner.callbacks), compact(owner.functions)};
}

struct SubComponentRelations {
  // By sub-component, then by instance index: the type of each nested instance, which is what one
  // step down a reference's path needs.
  std::vector<std::vector<SubComponentIdx>> instance_types;
  // By sub-component: the one that holds it as a repeated tree, popup or menu. Empty for a
  // sub-component that is none of these.
  std::vector<std::optional<SubComponentIdx>> parents;
};

// Whose member a reference names: a sub-component or a global.
struct Scope {
  // Chooses which list `index` counts in: the unit's globals when true, its sub-components when
  // false.
  bool global = false;
  std::size_t index = 0;
};

// Answers, from the tables alone, whether a member was kept and what its new index is.
// Sub-components, globals and nested instances keep their own numbers, so paths and parent levels
// stay valid and only the final member index of a reference is rewritten.
class RemoveUnusedMappings {
 public:
  RemoveUnusedMappings(std::vector<Mapping> sub_components, std::vector<Mapping> globals,
                       SubComponentRelations relations)
      : sub_components_(std::move(sub_components)), globals_(std::move(globals)), relations_(std::move(relations)) {}

  const Mapping& mapping(Scope scope) const {
    return scope.global ? globals_.at(scope.index) : sub_components_.at(scope.index);
  }

  // The sub-component reached from `scope` by `levels` parent steps and then
  // down `path`.
  std::size_t follow(std::size_t start, std::size_t levels, std::span<const SubComponentInstanceIdx> path) const {
    // The parent steps come before the path, since the path is written from the ancestor reached.
    // One level and the path {2} seen from `start` lead to the type of instance 2 in the parent of
    // `start`. A step above a sub-component without a parent ends in absent_value().
    std::size_t current = start;
    for (std::size_t i = 0; i < levels; ++i) {
      const auto& parent = relations_.parents.at(current);
      if (!parent) absent_value();
      current = parent->value;
    }
    for (auto instance : path) current = relations_.instance_types.at(current).at(instance.value).value;
    return current;
  }

  // The owner of a reference seen from `scope`, and its member.
  std::pair<Scope, LocalMemberIndex*> owner(MemberReference& reference, Scope scope) const {
    // A global reference names its owner outright, so the scope it is seen from plays no part. The
    // returned pointer aims into `reference` itself, which lets the caller renumber it in place.
    if (auto* global = std::get_if<MemberReference::Global>(&reference.value)) {
      return {Scope{true, global->global_index.value}, &global->member};
    }
    // A relative reference is resolved through sub-components only, so one seen from a global has
    // no owner to find.
    if (scope.global) internal_error("entered unreachable code");
    auto& relative = std::get<MemberReference::Relative>(reference.value);
    return {Scope{false, follow(scope.index, relative.parent_level, relative.local_reference.sub_component_path)},
            &relative.local_reference.reference};
  }

  static bool present(const Mapping& mapping, const LocalMemberIndex& member) {
    if (const auto* property = std::get_if<PropertyIdx>(&member.value)) {
      return mapping.properties.at(property->value).has_value();
    }
    if (const auto* callback = std::get_if<CallbackIdx>(&member.value)) {
      return mapping.callbacks.at(callback->value).has_value();
    }
    if (const auto* function = std::get_if<FunctionIdx>(&member.value)) {
      return mapping.functions.at(function->value).has_value();
    }
    // A member of any other kind has no table and is never dropped; index() likewise leaves its
    // number alone.
    return true;
  }

  // Whether the member a table entry of sub-component `s` names is kept.
  bool survives(const MemberReference& reference, std::size_t s) const {
    if (const auto* global = std::get_if<MemberReference::Global>(&reference.value)) {
      return present(globals_.at(global->global_index.value), global->member);
    }
    const auto& relative = std::get<MemberReference::Relative>(reference.value);
    // The tables checked here belong to `s` and name members in it or below it, so a step up to a
    // parent breaks that rule and is refused.
    if (relative.parent_level != 0) internal_error("assertion `left == right` failed: parent_level == 0");
    return present(sub_components_.at(follow(s, 0, relative.local_reference.sub_component_path)),
                   relative.local_reference.reference);
  }
  bool survives(const LocalMemberReference& reference, std::size_t s) const {
    return present(sub_components_.at(follow(s, 0, reference.sub_component_path)), reference.reference);
  }

  // Replaces an old index by the new one, and must run once per reference. With the mapping 0,
  // none, 1 the old index 2 becomes 1; a second run would look up 1, find nothing and end in
  // absent_value().
  void index(LocalMemberIndex& member, Scope scope) const {
    const Mapping& map = mapping(scope);
    auto renumber = [](std::uint32_t& value, const Renumbering& list) {
      const auto& entry = list.at(value);
      if (!entry) absent_value();
      value = static_cast<std::uint32_t>(*entry);
    };
    if (auto* property = std::get_if<PropertyIdx>(&member.value)) renumber(property->value, map.properties);
    if (auto* callback = std::get_if<CallbackIdx>(&member.value)) renumber(callback->value, map.callbacks);
    if (auto* function = std::get_if<FunctionIdx>(&member.value)) renumber(function->value, map.functions);
  }

  void reference(MemberReference& reference, Scope scope) const {
    // The owner is looked up first because the table to use is that of the sub-component or global
    // declaring the member, not that of the scope reading it.
    auto [owner_scope, member] = owner(reference, scope);
    index(*member, owner_scope);
  }

  void local(LocalMemberReference& reference, std::size_t s) const {
    index(reference.reference, Scope{false, follow(s, 0, reference.sub_component_path)});
  }

  // The mutable borrow lasts for the whole walk, so the same cell must not be borrowed elsewhere
  // meanwhile.
  void expression(const MutExpression& cell, Scope scope) const { expression(*cell.borrow_mut(), scope); }
  // Every member reference of the tree, in no particular order: the stack is
  // kept from one expression to the next, as the pass renumbers them all.
  void expression(Expression& root, Scope scope) const {
    auto& stack = walk_stack_;
    stack.assign(1, &root);
    while (!stack.empty()) {
      Expression& node = *stack.back();
      stack.pop_back();
      // Tests of the kind, not a visit: most nodes are none of these.
      if (auto* read = node.get_if<Expression::PropertyReference>()) {
        reference(read->reference, scope);
      } else if (auto* call = node.get_if<Expression::CallBackCall>()) {
        reference(call->callback, scope);
      } else if (auto* call = node.get_if<Expression::FunctionCall>()) {
        reference(call->function, scope);
      } else if (auto* assignment = node.get_if<Expression::PropertyAssignment>()) {
        reference(assignment->property, scope);
      } else if (auto* access = node.get_if<Expression::LayoutCacheAccess>()) {
        reference(access->layout_cache_prop, scope);
      } else if (auto* access = node.get_if<Expression::GridRepeaterCacheAccess>()) {
        reference(access->layout_cache_prop, scope);
      }
      // One call per child, never copied into each alternative's visit:
      // left to the compiler, the choice turned on unrelated code of this file.
      llr::for_each_child(
          node, [&](Expression & child) __attribute__((noinline)) {
            // Inert leaves are skipped to save pushes. This relies on is_inert_leaf() being false
            // for each kind tested above; otherwise such a child would keep its old index.
            if (!llr::is_inert_leaf(child)) stack.push_back(&child);
          });
    }
  }

  void tree_z(TreeNode& root, Scope scope) const {
    std::vector<TreeNode*> pending{&root};
    while (!pending.empty()) {
      TreeNode* node = pending.back();
      pending.pop_back();
      if (node->z_order) {
        for (auto& source : *node->z_order) {
          // Only sources that hold an expression can carry references to renumber; the others are
          // left as they are.
          if (auto* z = std::get_if<ZSource::Expression>(&source.value)) expression(z->expression, scope);
        }
      }
      for (auto& child : node->children) pending.push_back(&child);
    }
  }

 private:
  std::vector<Mapping> sub_components_;
  std::vector<Mapping> globals_;
  SubComponentRelations relations_;
  // Mutable so that const lookups can reuse its storage. A walk resets it on entry, so
  // expression() must neither be entered again from inside a walk nor run on two threads with one
  // object.
  mutable std::vector<Expression*> walk_stack_;
};

SubComponentRelations relations_of(const CompilationUnit& unit) {
  SubComponentRelations relations;
  relations.parents.resize(unit.sub_components.size());
  relations.instance_types.resize(unit.sub_components.size());
  for (std::size_t s = 0; s < unit.sub_components.size(); ++s) {
    const auto& sc = unit.sub_components[s];
    // Records `s` as the parent of a tree's root. If several trees share one root, the last one
    // recorded wins.
    auto own = [&](SubComponentIdx root) { relations.parents.at(root.value) = SubComponentIdx(s); };
    for (const auto& repeated : sc.repeated) own(repeated.sub_tree.root);
    for (const auto& popup : sc.popup_windows) own(popup.item_tree.root);
    for (const auto& menu : sc.menu_item_trees) own(menu.root);
    for (const auto& nested : sc.sub_components) relations.instance_types[s].push_back(nested.ty);
  }
  return relations;
}

// Removes entries while their references still hold old indices, which survives() expects.
// Own-property analysis is left to renumber_sub_component(), which drops and moves its entries in
// one go.
void prune_sub_component(SubComponent& sc, std::size_t s, const RemoveUnusedMappings& mappings) {
  // Compacted in place: the kept bindings move down over the dropped ones.
  auto& property_init = sc.property_init;
  Renumbering bindings(property_init.size());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < property_init.size(); ++i) {
    // A binding goes when its target went, and also when nothing needs the binding itself although
    // the property stays.
    if (!mappings.survives(property_init[i].first, s) || property_init[i].second.use_count == 0) continue;
    if (kept != i) property_init[kept] = std::move(property_init[i]);
    bindings[i] = kept++;
  }
  property_init.erase(property_init.begin() + static_cast<std::ptrdiff_t>(kept), property_init.end());

  std::erase_if(sc.change_callbacks, [&](const auto& entry) { return !mappings.survives(entry.first, s); });
  std::erase_if(sc.const_properties, [&](const auto& entry) { return !mappings.survives(entry, s); });
  auto renumber_binding = [&](PropAnalysis& analysis) {
    // Analysis entries point at bindings by position. If the middle one of three bindings is
    // dropped, position 2 becomes 1 and position 1 becomes empty, meaning no binding.
    if (analysis.property_init) analysis.property_init = bindings.at(*analysis.property_init);
  };
  for (auto& entry : sc.prop_analysis.own_properties) {
    if (entry) renumber_binding(*entry);
  }
  // The own items' native members are never dropped nor renumbered.
  for (auto& entry : sc.prop_analysis.own_natives) renumber_binding(entry.analysis);
  for (auto& [reference, analysis] : sc.prop_analysis.others) renumber_binding(analysis);
  // The own properties' entries follow their properties when renumbered.
  boost::unordered::erase_if(sc.prop_analysis.others,
                             [&](const auto& entry) { return !mappings.survives(entry.first, s); });
  std::erase_if(sc.animations,
                [&](const auto& entry) { return !mappings.survives(MemberReference::relative(0, entry.first), s); });
  for (auto& [index, properties] : sc.testable_properties) {
    std::erase_if(properties, [&](const TestableProperty& property) { return !mappings.survives(property.reference, s); });
  }
  // Removed in a second pass because an item's list may have become empty only through the erasure
  // above.
  std::erase_if(sc.testable_properties, [](const auto& entry) { return entry.second.empty(); });
}

// Rewrites what pruning left. Each reference must be given the scope it is written from: `here`
// for this sub-component, `inner` for the root of a repeated tree or popup.
void renumber_sub_component(SubComponent& sc, std::size_t s, const RemoveUnusedMappings& m) {
  const Scope here{false, s};
  for (auto& function : sc.functions) m.expression(function.code, here);
  for (auto& repeated : sc.repeated) {
    m.expression(repeated.model, here);
    const Scope inner{false, repeated.sub_tree.root.value};
    for (auto* property : {&repeated.index_prop, &repeated.data_prop}) {
      if (!*property) continue;
      // The two properties belong to the repeated sub-component, hence `inner`. They are stored as
      // bare property indices, so they are wrapped to pass through index() and unwrapped again.
      LocalMemberIndex member{**property};
      m.index(member, inner);
      *property = std::get<PropertyIdx>(member.value);
    }
    if (repeated.z_property) m.reference(*repeated.z_property, inner);
    m.tree_z(repeated.sub_tree.tree, inner);
    if (auto& listview = repeated.listview) {
      // The list view mixes scopes: the content and visible sizes are seen from this
      // sub-component, the row's position and height from the repeated one.
      m.reference(listview->content_y, here);
      if (listview->content_height) m.reference(*listview->content_height, here);
      if (listview->content_width) m.reference(*listview->content_width, here);
      m.reference(listview->visible_height, here);
      m.reference(listview->visible_width, here);
      m.reference(listview->row_y, inner);
      m.reference(listview->row_height, inner);
    }
  }
  for (auto& popup : sc.popup_windows) {
    const Scope inner{false, popup.item_tree.root.value};
    // The position is resolved from the popup's own root, unlike a repeater's model, which is
    // resolved from the enclosing sub-component.
    m.expression(popup.position, inner);
    m.tree_z(popup.item_tree.tree, inner);
  }
  for (auto& timer : sc.timers) {
    m.expression(timer.interval, here);
    m.expression(timer.running, here);
    m.expression(timer.triggered, here);
  }
  for (auto& [target, binding] : sc.property_init) {
    m.reference(target, here);
    m.expression(binding.expression, here);
    // An animation carries its own expression, whichever alternative it is, and that one is not
    // reached by walking the binding's expression.
    if (binding.animation) {
      std::visit([&](auto& animation) { m.expression(animation.expression, here); }, binding.animation->value);
    }
  }
  for (auto& [target, callback] : sc.change_callbacks) {
    m.reference(target, here);
    m.expression(callback, here);
  }
  // Renumbered keys may sort differently: the maps are rebuilt.
  auto animations = std::move(sc.animations);
  sc.animations.clear();
  for (auto& [key, value] : animations) {
    LocalMemberReference renumbered = key;
    m.local(renumbered, s);
    Expression expression = std::move(value);
    m.expression(expression, here);
    // Two keys cannot collide here: compaction gives every kept member of an owner a different new
    // index.
    sc.animations.insert_or_assign(std::move(renumbered), std::move(expression));
  }
  // Links are not pruned beforehand, so both sides must name kept members.
  for (auto& entry : sc.two_way_bindings) {
    m.local(entry.property, s);
    m.reference(entry.other, here);
  }
  for (auto& reference : sc.const_properties) m.local(reference, s);
  for (auto& code : sc.setup_code) m.expression(code, here);
  for (auto& code : sc.init_code) m.expression(code, here);
  for (auto& geometry : sc.geometries) {
    if (geometry) m.expression(*geometry, here);
  }
  m.expression(sc.layout_info_h, here);
  m.expression(sc.layout_info_v, here);
  for (auto* optional : {&sc.grid_layout_input_for_repeated, &sc.flexbox_layout_item_info,
                         &sc.flexbox_layout_item_info_v, &sc.layout_info_at_cross_width, &sc.layout_info_v_at_width}) {
    if (*optional) m.expression(**optional, here);
  }
  if (sc.cross_axis_self_alignment) m.expression(sc.cross_axis_self_alignment->second, here);
  if (sc.layout_order) m.expression(sc.layout_order->second, here);
  for (auto& [horizontal, vertical] : sc.row_child_layout_infos) {
    m.expression(horizontal, here);
    m.expression(vertical, here);
  }
  for (auto& [key, value] : sc.accessible_prop) m.expression(value, here);
  for (auto& [index, properties] : sc.testable_properties) {
    for (auto& property : properties) m.reference(property.reference, here);
  }
  // An own property's entry moves with its property, or goes with it.
  auto& own = sc.prop_analysis.own_properties;
  const Renumbering& kept = m.mapping(here).properties;
  // Built apart, since the slots are the property indices themselves. With the mapping 0, none, 1
  // the entry in slot 2 moves to slot 1 and the one in slot 1 is lost. Slots without an entry stay
  // empty, and the list ends at the last entry moved, so it may be shorter than the property list.
  std::vector<std::optional<PropAnalysis>> renumbered_own;
  for (std::size_t i = 0; i < own.size(); ++i) {
    if (!own[i] || !kept.at(i)) continue;
    if (*kept.at(i) >= renumbered_own.size()) renumbered_own.resize(*kept.at(i) + 1);
    renumbered_own[*kept.at(i)] = std::move(own[i]);
  }
  own = std::move(renumbered_own);
  // Each other entry moves to the new map under its renumbered key.
  sc.prop_analysis.rekey_others([&](MemberReference& reference) { m.reference(reference, here); });
}

// The keys of both maps are member indices, so each map is moved out, cleared and filled again
// under the new keys. A global has no path or parent to follow, and its members are looked up in
// its own table.
void renumber_global(GlobalComponent& global, std::size_t g, const RemoveUnusedMappings& m) {
  const Scope here{true, g};
  for (auto& function : global.functions) m.expression(function.code, here);
  auto init_values = std::move(global.init_values);
  global.init_values.clear();
  for (auto& [key, binding] : init_values) {
    LocalMemberIndex renumbered = key;
    m.index(renumbered, here);
    m.expression(binding.expression, here);
    if (binding.animation) {
      std::visit([&](auto& animation) { m.expression(animation.expression, here); }, binding.animation->value);
    }
    global.init_values.insert_or_assign(std::move(renumbered), std::move(binding));
  }
  auto change_callbacks = std::move(global.change_callbacks);
  global.change_callbacks.clear();
  // These entries are not pruned beforehand, so each key must name a kept property.
  for (auto& [key, callback] : change_callbacks) {
    LocalMemberIndex renumbered{key};
    m.index(renumbered, here);
    m.expression(callback, here);
    global.change_callbacks.insert_or_assign(std::get<PropertyIdx>(renumbered.value), std::move(callback));
  }
  for (auto& [name, property] : global.public_properties) m.reference(property.prop, here);
}

}  // namespace

// Expects final use counts. The unit is inconsistent from the first compaction until the last
// renumbering, so nothing in between may resolve a member by its index.
void remove_unused(CompilationUnit& unit) {
  std::vector<Mapping> sub_component_mappings;
  for (auto& sc : unit.sub_components) sub_component_mappings.push_back(create_mapping(sc));
  std::vector<Mapping> global_mappings;
  for (auto& global : unit.globals) {
    auto keep_parallel = [&](auto& list) {
      // A shorter list is accepted, with its missing tail simply absent; a longer one would read
      // past the properties.
      if (list.size() > global.properties.size()) internal_error("index out of bounds");
      std::size_t kept = 0;
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (global.properties[i].use_count != 0) list[kept++] = list[i];
      }
      list.resize(kept);
    };
    // Both lists run parallel to the properties and are filtered by the old positions, so this
    // must precede create_mapping(), which compacts the properties.
    keep_parallel(global.const_properties);
    keep_parallel(global.prop_analysis);
    global_mappings.push_back(create_mapping(global));
  }
  const RemoveUnusedMappings mappings(std::move(sub_component_mappings), std::move(global_mappings),
                                      relations_of(unit));

  // References cross between sub-components and globals, so every mapping has to exist before the
  // first entry is tested.
  for (std::size_t s = 0; s < unit.sub_components.size(); ++s) prune_sub_component(unit.sub_components[s], s, mappings);
  for (std::size_t g = 0; g < unit.globals.size(); ++g) {
    const auto& mapping = mappings.mapping(Scope{true, g});
    // A global's initial value stays as long as its member does; unlike in a sub-component, the
    // binding's own use count is not consulted.
    std::erase_if(unit.globals[g].init_values,
                  [&](const auto& entry) { return !RemoveUnusedMappings::present(mapping, entry.first); });
  }

  for (auto& component : unit.public_components) {
    const Scope root{false, component.item_tree.root.value};
    // Public properties are seen from the root of the component's tree and must have been counted
    // as used, as their entries are never dropped.
    for (auto& [name, property] : component.public_properties) mappings.reference(property.prop, root);
    mappings.tree_z(component.item_tree.tree, root);
  }
  for (std::size_t s = 0; s < unit.sub_components.size(); ++s) renumber_sub_component(unit.sub_components[s], s, mappings);
  for (std::size_t g = 0; g < unit.globals.size(); ++g) renumber_global(unit.globals[g], g, mappings);
  if (auto& menu = unit.popup_menu) {
    const Scope root{false, menu->item_tree.root.value};
    // These four are plain references outside any expression, so no walk would reach them.
    for (auto* reference : {&menu->sub_menu, &menu->activated, &menu->close, &menu->entries}) {
      mappings.reference(*reference, root);
    }
    mappings.tree_z(menu->item_tree.tree, root);
  }
}

}  // namespace i_tarno_compiler::llr
