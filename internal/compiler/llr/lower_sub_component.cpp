// One component into one sub-component: declarations, items, instances,
// repeaters, bindings, popups and menus, then the tables that need the
// finished record (timers, constants, init code, layout information,
// accessibility, change callbacks, geometries).
//
// Repeated, popup and menu components are lowered by a call of their own
// inside the call for their parent, whose scope they need for parent levels;
// that recursion follows the nesting of repeaters, not of expressions.
#include "compiler/llr/lower_sub_component.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include <boost/container_hash/hash.hpp>
#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "common/internal_error.h"
#include "compiler/generator/item_tree_numbering.h"
#include "compiler/layout/layout.h"
#include "compiler/llr/lower_layout_expression.h"
#include "compiler/llr/member_table.h"
#include "compiler/llr/native_class_selection.h"
#include "compiler/llr/sorted_cursor.h"
#include "compiler/namedreference/constness.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/syntax/names.h"
#include "compiler/types/builtin_structs.h"
#include "compiler/types/element_type.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::llr {

using i_tarno_common::internal_error;
using L = llr::Expression;
using T = i_tarno_compiler::Expression;

namespace {

std::uint32_t item_index_of(const Element& element) {
  if (!element.item_index) absent_value();
  return *element.item_index;
}

bool is_struct(const Type& type, BuiltinStruct which) {
  if (!type.is(TypeKind::Struct)) return false;
  const auto* builtin = std::get_if<BuiltinStruct>(&type.struct_record().name.value);
  return builtin != nullptr && *builtin == which;
}

// Whether the builtin type itself may write the property (an output or an
// in-out one): such a property is set even where nothing in the design sets it.
bool builtin_writes(const BuiltinElement& builtin, std::string_view name) {
  auto property = builtin.properties.find(name);
  if (property == builtin.properties.end()) return false;
  return written_by_type(property->second.property_visibility);
}

bool class_chain_has(const NativeClass* cls, std::string_view name) {
  for (; cls != nullptr; cls = cls->parent.get()) {
    if (cls->properties.contains(name)) return true;
  }
  return false;
}

const std::shared_ptr<const NativeClass>& recorded_class(const LoweringState& state, const Element& element) {
  auto found = state.native_classes.find(&element);
  if (found == state.native_classes.end()) internal_error("no entry found for key");
  return found->second;
}

// The local reference of a member of this level, taken out of it.
llr::LocalMemberReference take_local(MemberReference&& member) {
  auto* relative = std::get_if<MemberReference::Relative>(&member.value);
  if (relative == nullptr || relative->parent_level != 0) internal_error("not a local reference");
  return std::move(relative->local_reference);
}

// The name a declared member goes by in the unit.
NameKey member_name(const Element& element, std::string_view name) { return NameKey::joined(element.id, '_', name); }

struct RepeatedEntry {
  ElementRc element;
  ElementRc container_parent;
};

struct AccessibleEntry {
  std::uint32_t index;
  std::string name;
  NamedReference reference;
};

struct ChangeCallbackEntry {
  NamedReference reference;
  std::vector<T> handlers;
};

// Whether a change callback on `name` of `element` watches a property that
// exists: declared along the chain of base roots, or on the native class
// chosen at its end.
bool change_callback_target_exists(const LoweringState& state, const ElementRc& element, std::string_view name) {
  ElementRc current = element;
  for (;;) {
    if (current->property_declarations.contains(name)) return true;
    const auto& base = current->base_type;
    if (base.is(ElementTypeKind::Component)) {
      current = base.as_component()->root_element;
      continue;
    }
    if (base.is(ElementTypeKind::Builtin)) return class_chain_has(recorded_class(state, *current).get(), name);
    return false;
  }
}

class SubComponentLowering {
 public:
  // Lowers into `result`, which the caller returns as it is: a
  // sub-component is large to move.
  SubComponentLowering(const ComponentRc& component, LoweringState& state, const ExpressionLoweringScope* parent,
                       const CompilerConfiguration& config, LoweredSubComponent& result)
      : component_(component), state_(state), parent_(parent), config_(config), result_(result) {}

  void run() {
    auto& sc = result_.sub_component;
    const ElementRc& root = component_->root_element;
    if (config_.debug_info) sc.debug_info = llr::SubComponentDebugInfo{{}, {}, {}, root->to_source_location()};
    sc.name = component_id(component_);
    sc.child_of_layout = root->child_of_layout;
    sc.is_repeated_row = root->grid_layout_cell && root->grid_layout_cell->child_items.has_value();

    add_model_properties();
    // The root holds most declarations once they are moved there: room for
    // them up front spares the tables and the property list their growth,
    // which moves every name and type made so far.
    result_.mapping.member_mapping.reserve(root->property_declarations.size());
    result_.mapping.declared_members.reserve(root->property_declarations.size());
    sc.properties.reserve(sc.properties.size() + root->property_declarations.size());
    recurse_elem<ElementRc>(root, nullptr, [&](const ElementRc& element, const ElementRc& parent) {
      return visit_element(element, parent);
    });
    if (config_.debug_info) collect_testable_properties();

    ExpressionLoweringCtx ctx(state_, ExpressionLoweringScope{component_, &result_.mapping, parent_});
    lower_repeaters(ctx);
    for (auto& nested : sc.sub_components) {
      nested.repeater_offset += static_cast<std::uint32_t>(sc.repeated.size() + sc.component_containers.size());
    }
    lower_bindings(ctx);
    lower_popups(ctx);
    lower_menus(ctx);
    complete(ctx);
  }

 private:
  void add_model_properties() {
    auto parent = component_->parent_element();
    if (!parent || !parent->repeated || parent->repeated->is_conditional_element) return;
    auto& properties = result_.sub_component.properties;
    properties.push_back({"model_data", T(T::RepeaterModelReference{parent}).ty()});
    properties.push_back({"model_index", Type::simple(TypeKind::Int32)});
  }

  void record_member(const ElementRc& element, std::string_view name, LocalMemberIndex member) {
    result_.mapping.declared_members.emplace_back(member);
    result_.mapping.member_mapping.insert_or_assign(NamedReference::make(element, name),
                                                    MemberReference::local(std::move(member)));
  }

  // Returns where the element's entries start in `declared_members`.
  std::uint32_t lower_declarations(const ElementRc& element) {
    auto& sc = result_.sub_component;
    auto& declared = result_.mapping.declared_members;
    const auto first = static_cast<std::uint32_t>(declared.size());
    for (const auto& [name, declaration] : element->property_declarations) {
      if (declaration.alias) {
        declared.emplace_back();
        continue;
      }
      const Type& type = declaration.property_type;
      if (type.is(TypeKind::Function)) {
        const auto& signature = type.signature();
        llr::Function function{name, signature.return_type, signature.args, L(L::CodeBlock{})};
        sc.functions.push_back(std::move(function));
        record_member(element, name, LocalMemberIndex{FunctionIdx(sc.functions.size() - 1)});
      } else if (type.is(TypeKind::Callback)) {
        const auto& signature = type.signature();
        sc.callbacks.push_back(
            {member_name(*element, name), signature.return_type, signature.args, type, 0, declaration.exposed_in_api});
        record_member(element, name, LocalMemberIndex{CallbackIdx(sc.callbacks.size() - 1)});
      } else {
        sc.properties.push_back({member_name(*element, name), type});
        record_member(element, name, LocalMemberIndex{PropertyIdx(sc.properties.size() - 1)});
      }
    }
    return first;
  }

  // The element's entries in the member table: one per name of its
  // declarations, bindings and records, in name order, found by one walk
  // along the three sorted maps side by side. `base_root`, if given, is the
  // root of the component the element instantiates, whose declarations of
  // the names the element binds are noted as well.
  void table_members(const Element& element, LoweredElement& lowered, const Element* base_root) {
    const auto& declarations = element.property_declarations;
    const auto& bindings = element.bindings;
    const auto& records = element.property_analysis;
    lowered.first_member = static_cast<std::uint32_t>(members_.size());
    lowered.first_bound = static_cast<std::uint32_t>(bound_members_.size());
    auto declaration = declarations.begin();
    auto binding = bindings.begin();
    auto record = records.begin();
    enum : unsigned { kDeclaration = 1, kBinding = 2, kRecord = 4 };
    for (;;) {
      // The least of the names at the three cursors, and which cursors are at it.
      std::string_view name;
      unsigned at = 0;
      auto offer = [&](std::string_view key, unsigned cursor) {
        const std::strong_ordering order = at == 0 ? std::strong_ordering::less : name_key_detail::compare(key, name);
        if (order < 0) {
          name = key;
          at = cursor;
        } else if (order == 0) {
          at |= cursor;
        }
      };
      if (declaration != declarations.end()) offer(declaration->first, kDeclaration);
      if (binding != bindings.end()) offer(binding->first, kBinding);
      if (record != records.end()) offer(record->first, kRecord);
      if (at == 0) break;
      MemberEntry& entry = members_.emplace_back();
      entry.name = name;
      if (at & kDeclaration) {
        entry.declaration = &declaration->second;
        entry.declaration_position = static_cast<std::uint32_t>(declaration - declarations.begin());
        ++declaration;
      }
      if (at & kBinding) {
        entry.binding = &binding->second;
        bound_members_.push_back(static_cast<std::uint32_t>(members_.size() - 1));
        ++binding;
      }
      if (at & kRecord) {
        entry.record = &record->second;
        ++record;
      }
      if (base_root != nullptr && entry.binding != nullptr && entry.declaration == nullptr) {
        // A root may hold hundreds of declarations: searched, not walked.
        const auto& base_declarations = base_root->property_declarations;
        if (const auto found = base_declarations.find(name); found != base_declarations.end())
          entry.base_declaration_position = static_cast<std::uint32_t>(found - base_declarations.begin());
      }
    }
    lowered.member_count = static_cast<std::uint32_t>(members_.size()) - lowered.first_member;
  }

  ElementRc visit_element(const ElementRc& element, const ElementRc& parent) {
    auto& sc = result_.sub_component;
    LoweredElement lowered{{}, lower_declarations(element)};
    table_members(*element, lowered, instance_root(*element));
    if (element->repeated || element->is_component_placeholder) {
      repeated_.push_back({element, element->is_component_placeholder ? parent : nullptr});
      if (sc.debug_info) sc.debug_info->repeater_locations.push_back(element->to_source_location());
      lowered.value = LoweredElement::Repeated{RepeatedElementIdx(repeated_.size() - 1)};
      result_.mapping.element_mapping[element.get()] = lowered;
      return nullptr;
    }
    const auto& base = element->base_type;
    if (base.is(ElementTypeKind::Component)) {
      const auto& instantiated = base.as_component();
      if (!element->first_child_item_index) absent_value();
      sc.sub_components.push_back({state_.sub_component_idx(*instantiated), element->id, item_index_of(*element),
                                   *element->first_child_item_index, repeater_offset_});
      if (sc.debug_info) sc.debug_info->instance_locations.push_back(element->to_source_location());
      lowered.value = LoweredElement::SubComponent{SubComponentInstanceIdx(sc.sub_components.size() - 1)};
      result_.mapping.element_mapping[element.get()] = lowered;
      repeater_offset_ += instantiated->repeater_count();
    } else if (base.is(ElementTypeKind::Builtin)) {
      auto cls = llr::select_native_class(element, members_of(lowered), state_.native_type_tables);
      state_.native_classes.insert_or_assign(element.get(), cls);
      sc.items.push_back({cls, element->id, item_index_of(*element)});
      if (sc.debug_info) sc.debug_info->item_infos.push_back(item_debug_infos(*element));
      lowered.value = LoweredElement::NativeItem{ItemInstanceIdx(sc.items.size() - 1)};
      result_.mapping.element_mapping[element.get()] = lowered;
    } else {
      internal_error("entered unreachable code");
    }
    if (config_.debug_info) {
      if (std::string infos = element->element_infos(); !infos.empty()) {
        sc.element_infos.insert_or_assign(item_index_of(*element), std::move(infos));
      }
    }
    constexpr std::string_view kPrefix = "accessible-";
    for (const auto& [name, reference] : element->accessibility_props.properties) {
      if (!std::string_view(name).starts_with(kPrefix)) absent_value();
      accessible_.push_back(
          {item_index_of(*element), to_pascal_case(std::string_view(name).substr(kPrefix.size())), reference});
    }
    for (const auto& [name, handlers] : element->change_callbacks) {
      if (change_callback_target_exists(state_, element, name)) {
        change_callbacks_.push_back({NamedReference::make(element, name), handlers});
      }
    }
    return element;
  }

  // The root of the component the element is an instance of, where its
  // members are that sub-component's: not for a repeated element, nor for a
  // global's root.
  const Element* instance_root(const Element& element) const {
    if (element.repeated || element.is_component_placeholder || !element.base_type.is(ElementTypeKind::Component))
      return nullptr;
    const ComponentRc& instantiated = element.base_type.as_component();
    const Element& root = *instantiated->root_element;
    const auto owner = root.enclosing_component.lock();
    if (owner != instantiated) return nullptr;
    const auto& owner_base = owner->root_element->base_type;
    if (owner_base.is(ElementTypeKind::Global) ||
        (owner_base.is(ElementTypeKind::Builtin) && owner_base.as_builtin()->is_global))
      return nullptr;
    return &root;
  }

  // Where each source element merged into the item was written: its type
  // name, else its opening brace, else the whole element.
  static std::vector<llr::ItemDebugInfo> item_debug_infos(const Element& element) {
    std::vector<llr::ItemDebugInfo> infos;
    infos.reserve(element.debug.size());
    for (const auto& entry : element.debug) {
      const auto& node = entry.node;
      syntax_tree::TextRange range = node.text_range();
      if (auto name = node.child_node(SyntaxKind::QualifiedName)) {
        range = name->text_range();
      } else if (auto brace = node.child_token(SyntaxKind::LBrace)) {
        range = brace->text_range();
      }
      const std::uint32_t start = range.start;
      const std::uint32_t length = range.length();
      if (start > std::numeric_limits<std::uint32_t>::max() - length) internal_error("attempt to add with overflow");
      infos.push_back({entry.element_id, start, length, node.source_file(), static_cast<std::size_t>(entry.debug_hash)});
    }
    return infos;
  }

  // The keys on `root` of the members that the other elements of its
  // component, optimized ones included, declared and moved there.
  static boost::unordered_flat_set<std::string_view> moved_keys(const ElementRc& root) {
    boost::unordered_flat_set<std::string_view> keys;
    auto note = [&](const Element& element) {
      for (const auto& [published, root_name] : element.moved_property_names) keys.insert(root_name);
    };
    recurse_elem<bool>(root, false, [&](const ElementRc& element, const bool&) {
      if (element != root) note(*element);
      return false;
    });
    if (const ComponentRc owner = root->enclosing_component.lock())
      for (const OptimizedElement& optimized : owner->optimized_elements) note(*optimized.element);
    return keys;
  }

  // The declared properties a test may read by name, per item. Of equal
  // published names the first offered wins; a name that no later offer can
  // repeat is not recorded.
  void collect_testable_properties() {
    const ElementRc& root = component_->root_element;
    const auto& declarations = root->property_declarations;
    // Which of the root's declarations another element moved there, by
    // position: those are published on that element's item, and on the
    // root's they would hide its own members of the same written name. The
    // root is visited last, once the other elements have marked theirs.
    std::vector<bool> moved_here(declarations.size(), false);
    // Views of keys and written names, which outlive the lowering; one set
    // for all items, so that its room is made once.
    boost::unordered_flat_set<std::string_view> taken;
    // The root's entry of each of the element's moved members, in its
    // order; `at(root name, entry or end)` for each.
    auto each_moved = [&](const Element& element, auto at) {
      // An element's members mostly sit side by side on the root, in the
      // order it lists them: the entry after the last one found is tried
      // before a search of the root's thousands of declarations.
      auto next = declarations.end();
      for (const auto& pair : element.moved_property_names) {
        const auto declaration =
            next != declarations.end() && next->first == pair.second ? next : declarations.find(pair.second);
        if (declaration != declarations.end()) {
          moved_here[static_cast<std::size_t>(declaration - declarations.begin())] = true;
          next = std::next(declaration);
        }
        at(pair, declaration);
      }
    };
    auto visit = [&](const ElementRc& element) {
      std::vector<llr::TestableProperty> found;
      taken.clear();
      // `keep`: a later offer may repeat the name.
      auto offer = [&](const ElementRc& owner, std::string_view key, const PropertyDeclaration& declaration,
                       std::string_view name, bool keep) {
        if (keep ? !taken.insert(name).second : !taken.empty() && taken.contains(name)) return;
        if (!declaration.testable || !declaration.property_type.is_property_type()) return;
        found.push_back({result_.mapping.map_property_reference(NamedReference::make(owner, key), state_),
                         declaration.property_type, std::string(name)});
      };
      // `last`: nothing is offered after these. `moved(key, position)`:
      // whether the owner's member is another element's, moved there.
      auto offer_declarations = [&](const ElementRc& owner, bool last, auto moved) {
        std::size_t position = 0;
        for (const auto& [key, declaration] : owner->property_declarations) {
          if (declaration.written_name && !declaration.secondary_name && !moved(key, position))
            offer(owner, key, declaration, *declaration.written_name, true);
          ++position;
        }
        // Keys are unique: they need only be told from the written names.
        position = 0;
        for (const auto& [key, declaration] : owner->property_declarations) {
          if (!declaration.written_name && !declaration.secondary_name && !moved(key, position))
            offer(owner, key, declaration, key, !last);
          ++position;
        }
        if (last) return;
        for (const auto& [written, key] : owner->written_name_keys) taken.insert(written);
      };
      auto none_moved = [](std::string_view, std::size_t) { return false; };
      if (element == root) {
        for (ElementRc current = root;;) {
          const bool last = !current->base_type.is(ElementTypeKind::Component);
          if (current == root) {
            offer_declarations(current, last, [&](std::string_view, std::size_t position) { return moved_here[position]; });
          } else {
            // A base's root, rarely one with members of its own elements.
            const auto keys = moved_keys(current);
            offer_declarations(current, last, [&](std::string_view key, std::size_t) { return keys.contains(key); });
          }
          if (last) break;
          current = current->base_type.as_component()->root_element;
        }
      } else {
        const auto& moved = element->moved_property_names;
        offer_declarations(element, moved.empty(), none_moved);
        // Mostly the members of one element stored under their own names, in
        // ascending order: then no published name repeats another.
        const bool unique =
            taken.empty() && std::adjacent_find(moved.begin(), moved.end(), [](const auto& a, const auto& b) {
                               return !(a.first < b.first);
                             }) == moved.end();
        each_moved(*element, [&](const auto& pair, auto declaration) {
          if (declaration == declarations.end()) {
            if (!unique) taken.insert(pair.first);
          } else {
            offer(root, pair.second, declaration->second, pair.first, !unique);
          }
        });
      }
      if (!found.empty()) {
        result_.sub_component.testable_properties.insert_or_assign(item_index_of(*element), std::move(found));
      }
    };
    auto mark_only = [](const auto&, auto) {};
    recurse_elem<bool>(root, false, [&](const ElementRc& element, const bool&) {
      if (element->repeated)
        each_moved(*element, mark_only);
      else if (element != root)
        visit(element);
      return false;
    });
    for (const OptimizedElement& optimized : component_->optimized_elements) each_moved(*optimized.element, mark_only);
    visit(root);
  }

  void lower_repeaters(ExpressionLoweringCtx& ctx) {
    auto& sc = result_.sub_component;
    for (const auto& [element, container_parent] : repeated_) {
      const auto& base = element->base_type;
      if (!base.is(ElementTypeKind::Component)) {
        internal_error("should be a component because of the repeater_component pass");
      }
      if (!element->repeated) absent_value();
      const ComponentRc& inner_component = base.as_component();
      LoweredSubComponent inner = lower_sub_component(inner_component, state_, &ctx.scope, config_);

      std::optional<llr::ListViewInfo> listview;
      if (const auto& info = element->repeated->listview) {
        const auto& inner_root = inner_component->root_element;
        if (!inner_root->geometry_props) absent_value();
        llr::ListViewInfo lowered;
        lowered.content_y = ctx.map_property_reference(info->content_y);
        if (info->content_height) lowered.content_height = ctx.map_property_reference(*info->content_height);
        if (info->content_width) lowered.content_width = ctx.map_property_reference(*info->content_width);
        lowered.visible_height = ctx.map_property_reference(info->visible_height);
        lowered.visible_width = ctx.map_property_reference(info->visible_width);
        lowered.row_y = inner.mapping.map_property_reference(inner_root->geometry_props->y, state_);
        lowered.row_height = inner.mapping.map_property_reference(info->row_height, state_);
        listview = std::move(lowered);
      }

      std::optional<ItemInstanceIdx> container_index;
      if (container_parent) {
        auto parent_index = item_index_of(*container_parent);
        for (std::size_t i = 0; i < sc.items.size(); ++i) {
          if (sc.items[i].index_in_tree == parent_index) {
            container_index = ItemInstanceIdx(i);
            break;
          }
        }
      }

      std::optional<MemberReference> z_property;
      if (element->z_order) {
        if (const auto* root_z = std::get_if<ZOrder::RepeatedRootProperty>(&element->z_order->value)) {
          z_property = inner.mapping.map_property_reference(root_z->reference, state_);
        }
      }

      TreeNode tree = make_tree(state_, inner_component->root_element, inner, {});
      state_.sub_components.push_back(std::move(inner));
      SubComponentIdx index(state_.sub_components.size() - 1);
      state_.sub_component_indices.insert_or_assign(inner_component.get(), index);

      llr::RepeatedElement lowered;
      lowered.model = lower_expression(element->repeated->model, ctx);
      if (!element->repeated->is_conditional_element) {
        lowered.index_prop = PropertyIdx(1);
        lowered.data_prop = PropertyIdx(0);
      }
      lowered.z_property = std::move(z_property);
      lowered.sub_tree = {index, std::move(tree)};
      lowered.index_in_tree = item_index_of(*element);
      lowered.listview = std::move(listview);
      lowered.container_index = container_index;
      sc.repeated.push_back(std::move(lowered));
    }
  }

  void lower_bindings(ExpressionLoweringCtx& ctx) {
    // Room for every binding the walk below may hand over: an entry is large
    // to move when the list grows. The member table lists each binding of
    // the tree once, so no walk counts them again.
    auto& sc = result_.sub_component;
    sc.property_init.reserve(sc.property_init.size() + bound_members_.size());
    // The analysis table is filled by property and by item from here on:
    // its lists are sized for every property and item once, not grown.
    sc.prop_analysis.own_properties.reserve(sc.properties.size());
    sc.prop_analysis.first_native.reserve(sc.items.size());
    handle_property_bindings_init(
        component_, bound_members_.size(),
        [&](const ElementRc& element, std::string_view name, const i_tarno_compiler::BindingExpression& binding,
            std::size_t position) { lower_binding(ctx, element, name, binding, position); });
  }

  // `position` is the binding's in the element's binding map.
  void lower_binding(ExpressionLoweringCtx& ctx, const ElementRc& element, std::string_view name,
                     const i_tarno_compiler::BindingExpression& binding, std::size_t position) {
    auto& sc = result_.sub_component;
    // The element's own declaration and record of the name, for the target,
    // the type and the analysis.
    // The walk hands an element's bindings one after another.
    if (element.get() != bound_element_) {
      bound_element_ = element.get();
      bound_lowered_ = &lowered_element(*element);
    }
    const LoweredElement& lowered = *bound_lowered_;
    const MemberEntry& entry = members_[bound_members_[lowered.first_bound + position]];
    if (entry.skipped) return;
    const PropertyDeclaration* declaration = entry.declaration;
    const PropertyAnalysis* record = entry.record;
    const NativeMemberFacts* native = nullptr;
    MemberReference target = own_member(element, lowered, name, &entry, ctx, &native);
    // The reference's type, looked up once for both questions below and read
    // before any lowering, which may move a native member's facts; copied
    // only where no declaration holds it.
    Type looked_up;
    const Type& type = native != nullptr ? native->type : member_type(*element, name, entry, looked_up);
    const bool state_info = is_struct(type, BuiltinStruct::StateInfo);
    if (type.is(TypeKind::Function)) {
      const auto* relative = std::get_if<MemberReference::Relative>(&target.value);
      if (relative == nullptr) internal_error("entered unreachable code");
      if (relative->parent_level != 0) internal_error("assertion failed: parent_level == 0");
      if (!relative->local_reference.sub_component_path.empty()) {
        internal_error("assertion failed: local_reference.sub_component_path.is_empty()");
      }
      const auto* function = std::get_if<FunctionIdx>(&relative->local_reference.reference.value);
      if (function == nullptr) internal_error("entered unreachable code");
      if (function->value >= sc.functions.size()) internal_error("a bound function was not declared");
      sc.functions[function->value].code = lower_expression(binding.expression, ctx);
      return;
    }
    for (const auto& link : binding.two_way_bindings) {
      llr::TwoWayBindingEntry entry;
      entry.property = target.local();
      if (const auto* property = std::get_if<TwoWayBinding::Property>(&link.value)) {
        entry.other = ctx.map_property_reference(property->property);
        entry.field_path = property->field_access;
      } else {
        const auto& model = std::get<TwoWayBinding::ModelData>(link.value);
        auto repeated = model.repeated_element.lock();
        if (!repeated) absent_value();
        entry.other = repeater_special_property(repeated, ctx, 0);
        entry.index_prop = PropertyIdx(1);
        entry.field_path = model.field_access;
      }
      sc.two_way_bindings.push_back(std::move(entry));
    }
    if (!binding.expression.is<T::Invalid>()) {
      const bool is_const = binding.analysis && binding.analysis->is_const;
      llr::PropAnalysis analysis{sc.property_init.size(),
                                 get_property_analysis(*element, name, record, declaration, entry.native)};
      sc.prop_analysis.insert_or_assign(target, std::move(analysis));
      // Lowered in place: an entry and its expression are large to move, and
      // the lowering of an expression never reaches this record.
      BindingExpression& lowered_binding =
          sc.property_init.emplace_back(std::piecewise_construct, std::forward_as_tuple(target), std::tuple<>())
              .second;
      *lowered_binding.expression.borrow_mut() = lower_expression(binding.expression, ctx);
      if (binding.animation && !is_const) lowered_binding.animation = lower_animation(*binding.animation, ctx);
      lowered_binding.kind = state_info ? BindingKind::State
                             : is_const ? BindingKind::Constant
                                        : BindingKind::Ordinary;
    }
    // An animated property that code sets animates those changes too; only
    // a static animation applies to them.
    if (const auto& animation = binding.animation;
        animation && std::holds_alternative<PropertyAnimation::Static>(animation->value)) {
      if (record == nullptr || record->is_set || record->is_set_in_derived) {
        auto lowered = lower_animation(*animation, ctx);
        sc.animations.insert_or_assign(target.local(),
                                       std::move(std::get<llr::Animation::Static>(lowered.value).expression));
      }
    }
  }

  // The type of the member `name` of `element`, whose entry in the member
  // table is `entry`: its own declaration's, that of the root of the
  // component it instantiates, the builtin type's (asked once per type and
  // name), else the base chain's.
  // A type that no declaration holds is put in `looked_up`.
  const Type& member_type(const Element& element, std::string_view name, const MemberEntry& entry,
                          Type& looked_up) const {
    if (entry.declaration != nullptr) return entry.declaration->property_type;
    if (entry.base_declaration_position != MemberEntry::kNoPosition) {
      const auto& root_declarations = element.base_type.as_component()->root_element->property_declarations;
      return (root_declarations.begin() + entry.base_declaration_position)->second.property_type;
    }
    looked_up = element.base_type.is(ElementTypeKind::Builtin)
                    ? state_.native_member(element.base_type, name).type
                    : element.lookup_property_type(name, PropertyLookupMode::ByKey);
    return looked_up;
  }

  // The member `name` of `element`, an element of this component lowered
  // as `lowered`, whose entry in the member table is `entry` (null if it has
  // none): by the tables where they answer, else by a reference; `native`
  // as `map_member` sets it. `base_position` stands in for the entry's
  // position of the name in the map of the instance's component root.
  MemberReference own_member(const ElementRc& element, const LoweredElement& lowered, std::string_view name,
                             const MemberEntry* entry, const ExpressionLoweringCtx& ctx,
                             const NativeMemberFacts** native = nullptr,
                             std::uint32_t base_position = MemberEntry::kNoPosition) {
    MemberReference member;
    if (entry != nullptr && entry->base_declaration_position != MemberEntry::kNoPosition)
      base_position = entry->base_declaration_position;
    if (entry != nullptr && entry->declaration != nullptr) {
      // Declared here: its slot, unless it is an alias.
      if (const auto& declared = result_.mapping.declared_members[lowered.first_declared + entry->declaration_position])
        return MemberReference::local(*declared);
    } else if (const NativeMemberFacts* facts = entry != nullptr ? entry->native : nullptr;
               facts != nullptr && !element->written_name_keys.contains(name)) {
      // The item's own property, as its class was chosen with.
      if (facts->is_function) internal_error("a builtin function implements " + std::string(name) + ", not a reference");
      if (native != nullptr) *native = facts;
      const auto& item = std::get<LoweredElement::NativeItem>(lowered.value);
      return MemberReference::local(LocalMemberIndex{LocalMemberIndex::Native{item.item_index, facts->name, facts->kind}});
    } else if (base_position != MemberEntry::kNoPosition && !element->written_name_keys.contains(name)) {
      // Declared by the root of the instance's component: its slot there,
      // unless it is an alias.
      const auto& instance = std::get<LoweredElement::SubComponent>(lowered.value);
      const InstanceRoot& root = instance_root_members(*element, instance);
      const LoweredSubComponentMapping& mapping = state_.sub_components[root.sub_component.value].mapping;
      if (const auto& declared = mapping.declared_members[root.first_declared + base_position]) {
        member = MemberReference::local(*declared);
        const SubComponentInstanceIdx path[] = {instance.sub_component_index};
        std::get<MemberReference::Relative>(member.value).local_reference.sub_component_path.assign(std::begin(path),
                                                                                                    std::end(path));
        return member;
      }
    } else if (result_.mapping.map_member(*element, name, std::nullopt, state_, member, native)) {
      return member;
    }
    return ctx.map_property_reference(NamedReference::make(element, name));
  }

  // The sub-component that `element`, an instance lowered as `instance`,
  // instantiates, and where its root's declarations are listed in that
  // sub-component's mapping. The walks ask it for one element's names one
  // after another: the last answer is kept, by index, since the state's list
  // of sub-components grows in between.
  struct InstanceRoot {
    const Element* element = nullptr;
    SubComponentIdx sub_component;
    std::uint32_t first_declared = 0;
  };
  const InstanceRoot& instance_root_members(const Element& element, const LoweredElement::SubComponent& instance) {
    if (instance_root_.element == &element) return instance_root_;
    const SubComponentIdx inner = result_.sub_component.sub_components[instance.sub_component_index.value].ty;
    const LoweredSubComponentMapping& mapping = state_.sub_components[inner.value].mapping;
    const auto root = mapping.element_mapping.find(element.base_type.as_component()->root_element.get());
    if (root == mapping.element_mapping.end()) internal_error("the root of an instance's component was not lowered");
    instance_root_ = {&element, inner, root->second.first_declared};
    return instance_root_;
  }

  void lower_popups(ExpressionLoweringCtx& ctx) {
    for (const auto& popup : component_->popup_windows) {
      LoweredSubComponent inner = lower_sub_component(popup.component, state_, &ctx.scope, config_);
      auto x = inner.mapping.map_property_reference(popup.x, state_);
      auto y = inner.mapping.map_property_reference(popup.y, state_);
      std::vector<std::pair<std::string, L>> fields;
      fields.emplace_back("x", L::PropertyReference{std::move(x)});
      fields.emplace_back("y", L::PropertyReference{std::move(y)});
      L position = make_struct(BuiltinStruct::LogicalPosition, std::move(fields));
      TreeNode tree = make_tree(state_, popup.component->root_element, inner, {});
      state_.sub_components.push_back(std::move(inner));
      SubComponentIdx index(state_.sub_components.size() - 1);
      result_.sub_component.popup_windows.push_back({{index, std::move(tree)}, std::move(position), popup.is_tooltip});
    }
  }

  void lower_menus(ExpressionLoweringCtx& ctx) {
    for (const auto& menu : component_->menu_item_tree) {
      LoweredSubComponent inner = lower_sub_component(menu, state_, &ctx.scope, config_);
      TreeNode tree = make_tree(state_, menu->root_element, inner, {});
      state_.sub_components.push_back(std::move(inner));
      result_.sub_component.menu_item_trees.push_back({SubComponentIdx(state_.sub_components.size() - 1), std::move(tree)});
    }
  }

  // The tables that need the finished record.
  void complete(ExpressionLoweringCtx& ctx) {
    auto& sc = result_.sub_component;
    for (const auto& timer : component_->timers) {
      llr::Timer lowered;
      lowered.interval = L(L::PropertyReference{ctx.map_property_reference(timer.interval)});
      lowered.running = L(L::PropertyReference{ctx.map_property_reference(timer.running)});
      lowered.triggered = L(L::CallBackCall{ctx.map_property_reference(timer.triggered), {}});
      sc.timers.push_back(std::move(lowered));
    }
    lower_const_properties(ctx);
    const auto& init = component_->init_code;
    for (const auto& code : init.font_registration_code) sc.setup_code.emplace_back(lower_expression(code, ctx));
    for (const auto& code : init.focus_setting_code) sc.init_code.emplace_back(lower_expression(code, ctx));
    for (const auto& entry : init.constructor_code) sc.init_code.emplace_back(lower_expression(entry.code, ctx));
    for (const auto& [key, entries] : init.inlined_init_code) {
      for (const auto& entry : entries) sc.init_code.emplace_back(lower_expression(entry.code, ctx));
    }
    lower_root_layout_info(ctx);
    lower_accessibility(ctx);
    for (auto& [reference, handlers] : change_callbacks_) {
      auto target = ctx.map_property_reference(reference);
      sc.change_callbacks.emplace_back(std::move(target),
                                       lower_expression(T(T::CodeBlock{std::move(handlers)}), ctx));
    }
    lower_geometries(ctx);
  }

  // The properties that keep one value for the whole run, per item in tree
  // order, by name. The item's own entries are found by one walk along its
  // sorted maps with the sorted candidates. Most candidates are a native
  // class's properties that the item leaves alone: their answer is the
  // class's, worked out once per class and type, and the element model is
  // not asked about them.
  void lower_const_properties(ExpressionLoweringCtx& ctx) {
    struct Candidate {
      std::string_view name;
      // Null for a declared property.
      const NativeConstantCandidate* native = nullptr;
      // For a declaration of the root of the component the element is an
      // instance of, its position in the root's map.
      std::uint32_t base_position = MemberEntry::kNoPosition;
    };
    auto& sc = result_.sub_component;
    // The constants of nested instances (a button's text) go into the table's
    // map, mostly one or two per instance: room for one each up front spares a
    // table of thousands its growth, which hashes every entry again.
    sc.prop_analysis.others.reserve(sc.prop_analysis.others.size() + sc.sub_components.size());
    // Every source of candidates is sorted by name (a declaration map, a
    // class's sorted list): each declaration map along the chain is merged
    // in as a run, the class's list with the result as the names are asked.
    // Of a name that comes twice the first is kept, where the runs meet and
    // where the lists do; which one does not matter, since an item's own
    // declaration sends it down the full question either way.
    std::vector<Candidate> candidates;
    std::vector<Candidate> merged;
    auto by_name = [](const Candidate& a, const Candidate& b) { return a.name < b.name; };
    auto merge_run = [&](std::size_t run_start) {
      if (run_start == 0 || run_start == candidates.size()) return;
      merged.clear();
      const auto middle = candidates.begin() + static_cast<std::ptrdiff_t>(run_start);
      std::set_union(candidates.begin(), middle, middle, candidates.end(), std::back_inserter(merged), by_name);
      candidates.swap(merged);
    };
    recurse_elem<bool>(component_->root_element, false, [&](const ElementRc& element, const bool&) {
      if (element->repeated) return false;
      candidates.clear();
      const Element* const base_root = instance_root(*element);
      ElementRc current = element;
      for (;;) {
        const std::size_t run_start = candidates.size();
        const bool at_base_root = current.get() == base_root;
        std::uint32_t position = 0;
        for (const auto& [name, declaration] : current->property_declarations) {
          if (is_constant_candidate(declaration.property_type))
            candidates.push_back({name, nullptr, at_base_root ? position : MemberEntry::kNoPosition});
          ++position;
        }
        merge_run(run_start);
        if (!current->base_type.is(ElementTypeKind::Component)) break;
        current = current->base_type.as_component()->root_element;
      }
      const LoweredElement& lowered = lowered_element(*element);
      std::optional<ItemInstanceIdx> item;
      std::span<const NativeConstantCandidate> natives;
      if (current->base_type.is(ElementTypeKind::Builtin)) {
        natives = native_constant_candidates(recorded_class(state_, *current).get(), current->base_type);
        if (const auto* native = std::get_if<LoweredElement::NativeItem>(&lowered.value); native && current == element)
          item = native->item_index;
      }
      // The element's entries, in name order as the candidates are.
      const MemberEntries entries = members_of(lowered);
      const MemberEntry* at = entries.data();
      const MemberEntry* const entries_end = at + entries.size();
      SortedCursor written_names(element->written_name_keys);
      // The instance root's records and bindings, for its declarations' names,
      // which come in name order as the candidates do.
      std::optional<SortedCursor<NameMap<PropertyAnalysis>>> base_records;
      std::optional<SortedCursor<NameMap<i_tarno_compiler::BindingExpression>>> base_bindings;
      if (base_root != nullptr) {
        base_records.emplace(base_root->property_analysis);
        base_bindings.emplace(base_root->bindings);
      }
      // Where the element has no entry of a name, whether the name is constant is the
      // answer of what it instantiates (a component's root, or a builtin), the same
      // for every instance: asked once.
      const void* untouched_base = base_root;
      if (untouched_base == nullptr && element->base_type.is(ElementTypeKind::Builtin))
        untouched_base = element->base_type.as_builtin().get();
      auto consider = [&](const Candidate& candidate) {
        const MemberEntry* own = nullptr;
        for (; at != entries_end; ++at) {
          const std::strong_ordering order = name_key_detail::compare(at->name, candidate.name);
          if (order < 0) continue;
          if (order == 0) own = at;
          break;
        }
        const PropertyDeclaration* declaration = own ? own->declaration : nullptr;
        const PropertyAnalysis* record = own ? own->record : nullptr;
        const i_tarno_compiler::BindingExpression* binding = own ? own->binding : nullptr;
        // Not declared on the item, and bound, if at all, without a link to
        // another property: only its set marks, its binding's analysis and
        // its type decide, and its record, if any, is the whole analysis.
        // The written names are asked only here, still in name order.
        if (item && candidate.native && !candidate.native->member.is_function && !declaration &&
            written_names.find(candidate.name) == nullptr && (!binding || binding->two_way_bindings.empty())) {
          if (!candidate.native->constant_when_untouched) return;
          if (record && (record->is_set || record->is_set_in_derived)) return;
          if (binding && (binding->expression.is<T::DebugHook>() || !binding->analysis || !binding->analysis->is_const))
            return;
          MemberReference member = MemberReference::local(
              LocalMemberIndex{LocalMemberIndex::Native{*item, candidate.native->member.name, candidate.native->member.kind}});
          if (auto [entry, added] = sc.prop_analysis.try_emplace(member); added && record) entry->analysis = *record;
          sc.const_properties.push_back(take_local(std::move(member)));
          return;
        }
        // Most of these are not constant: only those that are get a reference.
        std::optional<i_tarno_compiler::BaseRootEntries> base;
        auto constant = [&] {
          if (candidate.base_position != MemberEntry::kNoPosition) {
            base.emplace(i_tarno_compiler::BaseRootEntries{
                base_root,
                &(base_root->property_declarations.begin() + candidate.base_position)->second,
                {base_records->find(candidate.name), base_bindings->find(candidate.name)}});
            return is_constant_member(*element, candidate.name, {record, binding}, declaration, *base);
          }
          return is_constant_member(*element, candidate.name, {record, binding}, declaration);
        };
        if (own == nullptr && untouched_base != nullptr) {
          auto [answer, asked] =
              constant_when_untouched_.try_emplace({untouched_base, candidate.name.data(), candidate.name.size()}, false);
          if (asked) answer->second = constant();
          if (!answer->second) return;
          // The analysis below reads the instance root's entries.
          if (candidate.base_position != MemberEntry::kNoPosition && !base) {
            base.emplace(i_tarno_compiler::BaseRootEntries{
                base_root,
                &(base_root->property_declarations.begin() + candidate.base_position)->second,
                {base_records->find(candidate.name), base_bindings->find(candidate.name)}});
          }
        } else if (!constant()) {
          return;
        }
        auto member = own_member(element, lowered, candidate.name, own, ctx, nullptr, candidate.base_position);
        if (auto [entry, added] = sc.prop_analysis.try_emplace(member); added) {
          // A declaration that is no alias ends the analysis at the item.
          if (declaration && !declaration->alias) {
            if (record) entry->analysis = *record;
          } else {
            entry->analysis = get_property_analysis(*element, candidate.name, record, declaration,
                                                    own ? own->native : nullptr, base ? &*base : nullptr);
          }
        }
        sc.const_properties.push_back(take_local(std::move(member)));
      };
      // The declared candidates and the class's, merged as they are asked;
      // each list holds a name once, and of a name in both only the declared
      // one is asked.
      auto declared = candidates.begin();
      auto native = natives.begin();
      for (;;) {
        if (declared == candidates.end()) {
          if (native == natives.end()) break;
          consider({native->name, &*native});
          ++native;
          continue;
        }
        if (native != natives.end()) {
          const std::strong_ordering order = name_key_detail::compare(declared->name, native->name);
          if (order > 0) {
            consider({native->name, &*native});
            ++native;
            continue;
          }
          if (order == 0) ++native;
        }
        consider(*declared++);
      }
      return false;
    });
  }

  // By what an element instantiates and a name: whether the name is constant on an
  // element that has no entry of it.
  struct UntouchedNameHash {
    std::size_t operator()(const std::tuple<const void*, const char*, std::size_t>& key) const noexcept {
      return boost::hash<std::tuple<const void*, const char*, std::size_t>>{}(key);
    }
  };
  boost::unordered_flat_map<std::tuple<const void*, const char*, std::size_t>, bool, UntouchedNameHash>
      constant_when_untouched_;

  MemberEntries members_of(const LoweredElement& lowered) {
    return MemberEntries(members_.data() + lowered.first_member, lowered.member_count);
  }

  const LoweredElement& lowered_element(const Element& element) const {
    auto found = result_.mapping.element_mapping.find(&element);
    if (found == result_.mapping.element_mapping.end()) internal_error("an element of the component was not lowered");
    return found->second;
  }

  static bool is_constant_candidate(const Type& type) {
    return type.is_property_type() && !is_struct(type, BuiltinStruct::StateInfo);
  }

  // The properties of a native class and its ancestors that can be
  // constant, once per class, builtin type and lowering: every item of the
  // class asks. What each is on an item that leaves it alone follows the
  // builtin type: constant unless the type writes it.
  const std::vector<NativeConstantCandidate>& native_constant_candidates(const NativeClass* cls,
                                                                         const ElementType& type) {
    const BuiltinElement* builtin = type.as_builtin().get();
    auto [entry, inserted] = state_.native_constant_candidates.try_emplace({cls, builtin});
    if (!inserted) return entry->second;
    auto& candidates = entry->second;
    for (const auto* c = cls; c != nullptr; c = c->parent.get()) {
      for (const auto& [name, info] : c->properties) {
        if (!info.ty.is_property_type() || name == "commands") continue;
        if (c->class_name == "Flickable" && name.starts_with("content-")) continue;
        const NativeMemberFacts& member = state_.native_member(type, name);
        candidates.push_back({name, member, !builtin || !member.written_by_type});
      }
    }
    // Sorted once here, so that each item merges it with its declarations;
    // of a name that classes of the chain share, the nearest class's is kept.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const NativeConstantCandidate& a, const NativeConstantCandidate& b) { return a.name < b.name; });
    candidates.erase(std::unique(candidates.begin(), candidates.end(),
                                 [](const NativeConstantCandidate& a, const NativeConstantCandidate& b) {
                                   return a.name == b.name;
                                 }),
                     candidates.end());
    return candidates;
  }

  // How a layout outside sees the root: its information in both
  // orientations and, for an instance a repeater places in a layout, what
  // that layout reads of each instance.
  void lower_root_layout_info(ExpressionLoweringCtx& ctx) {
    auto& sc = result_.sub_component;
    const ElementRc& root = component_->root_element;
    const auto& constraints = component_->root_constraints;
    sc.layout_info_h = get_layout_info(root, ctx, constraints, Orientation::Horizontal, std::nullopt);
    sc.layout_info_v = root_vertical_layout_info(ctx);
    lower_item_info(ctx);
    lower_grid_item_info(ctx);
  }

  L root_vertical_layout_info(ExpressionLoweringCtx& ctx) {
    const ElementRc& root = component_->root_element;
    const auto& constraints = component_->root_constraints;
    if (!root->layout_info_v_with_constraint || root->child_of_layout) {
      return get_layout_info(root, ctx, constraints, Orientation::Vertical, std::nullopt);
    }
    if (constraints.min_width && constraints.max_width && *constraints.min_width == *constraints.max_width &&
        constraints.fixed_width && constraints.min_width->ty().is(TypeKind::LogicalLength)) {
      return get_layout_info(root, ctx, constraints, Orientation::Vertical, T(T::PropertyReference{*constraints.min_width}));
    }
    auto preferred_width = bounded_preferred_width(root, constraints);
    if (!preferred_width) return get_layout_info(root, ctx, constraints, Orientation::Vertical, std::nullopt);
    if (!root->geometry_props) internal_error("a root whose height follows its width has no geometry");
    // The minimum, maximum and stretch at the current width (the preferred
    // one while the width is not positive); the preferred height always at
    // the preferred width.
    const Type length = Type::simple(TypeKind::LogicalLength);
    const Type layout_info = Type::structure(get(BuiltinStruct::LayoutInfo));
    const NamedReference& width = root->geometry_props->width;
    T measure_width = T::Condition{
        T::BinaryExpression{T::PropertyReference{width}, T::NumberLiteral{0, Unit::Px}, U'>', std::nullopt},
        T::PropertyReference{width}, T::ReadLocalVariable{"root_preferred_width", length}, std::nullopt};
    std::vector<L> block;
    block.emplace_back(L::StoreLocalVariable{"root_preferred_width", lower_expression(*preferred_width, ctx)});
    block.emplace_back(L::StoreLocalVariable{"root_measure_width", lower_expression(measure_width, ctx)});
    block.emplace_back(L::StoreLocalVariable{
        "layout_info_v_at_width", get_layout_info(root, ctx, constraints, Orientation::Vertical,
                                                  T(T::ReadLocalVariable{"root_measure_width", length}))});
    L same_width = L::BinaryExpression{L::ReadLocalVariable{"root_measure_width", length},
                                       L::ReadLocalVariable{"root_preferred_width", length}, U'='};
    block.emplace_back(L::StoreLocalVariable{
        "layout_info_v_at_preferred_width",
        L::Condition{std::move(same_width), L::ReadLocalVariable{"layout_info_v_at_width", layout_info},
                     get_layout_info(root, ctx, constraints, Orientation::Vertical,
                                     T(T::ReadLocalVariable{"root_preferred_width", length}))}});
    std::vector<std::pair<std::string, L>> fields;
    for (const auto& [field, type] : get(BuiltinStruct::LayoutInfo)->fields) {
      const char* source = field == "preferred" ? "layout_info_v_at_preferred_width" : "layout_info_v_at_width";
      fields.emplace_back(field, L::StructFieldAccess{L::ReadLocalVariable{source, layout_info}, field});
    }
    block.push_back(make_struct(BuiltinStruct::LayoutInfo, std::move(fields)));
    return L::CodeBlock{std::move(block)};
  }

  // The information at the width the run time asks with in "cross_width".
  std::optional<MutExpression> layout_info_at_cross_width(ExpressionLoweringCtx& ctx,
                                                          const LayoutConstraints& constraints) {
    const ElementRc& root = component_->root_element;
    if (!is_height_for_width_cell(root)) return std::nullopt;
    return MutExpression(get_layout_info(root, ctx, constraints, Orientation::Vertical,
                                         T(T::ReadLocalVariable{"cross_width", Type::simple(TypeKind::LogicalLength)})));
  }

  void lower_item_info(ExpressionLoweringCtx& ctx) {
    auto& sc = result_.sub_component;
    const ElementRc& root = component_->root_element;
    const auto& constraints = component_->root_constraints;
    auto self_alignment = binding_reference(root, "cross-axis-self-alignment");
    auto order = binding_reference(root, "layout-order");
    if (root->lowering_flags.is_flexbox_item) {
      const auto vertical_constraints = constraints.to_apply(root, Orientation::Vertical);
      std::optional<L> vertical;
      if (is_height_for_width_cell(root)) {
        auto info = own_layout_info_h(root);
        T width = info ? T(T::StructFieldAccess{std::move(*info), "preferred"})
                       : T(T::NumberLiteral{3.4028234663852886e38, Unit::Px});
        vertical = get_layout_info(root, ctx, vertical_constraints, Orientation::Vertical, std::move(width));
      }
      if (self_alignment || order || vertical) {
        auto layout_info_default = L::default_value_for_type(Type::structure(get(BuiltinStruct::LayoutInfo)));
        if (!layout_info_default) internal_error("the layout information has no default value");
        std::vector<std::pair<std::string, L>> props;
        // Reserved up front: GCC 12 takes the second insertion into an empty vector for an overflow.
        props.reserve(2);
        props.emplace_back("cross-axis-self-alignment",
                           self_alignment ? L(L::PropertyReference{ctx.map_property_reference(*self_alignment)})
                                          : cross_axis_alignment_default());
        props.emplace_back("layout-order", order ? L(L::PropertyReference{ctx.map_property_reference(*order)})
                                                 : L(L::NumberLiteral{0}));
        std::vector<std::pair<std::string, L>> item;
        item.emplace_back("constraint", std::move(*layout_info_default));
        item.emplace_back("props", make_struct(BuiltinStruct::FlexItemProps, std::move(props)));
        sc.flexbox_layout_item_info = MutExpression(make_struct(BuiltinStruct::FlexboxLayoutItemInfo, std::move(item)));
        if (vertical) sc.flexbox_layout_item_info_v = MutExpression(std::move(*vertical));
      }
      sc.layout_info_at_cross_width = layout_info_at_cross_width(ctx, vertical_constraints);
    } else if (const auto& orientation = root->lowering_flags.repeated_box_orientation) {
      if (self_alignment) {
        sc.cross_axis_self_alignment.emplace(
            *orientation == Orientation::Horizontal ? Orientation::Vertical : Orientation::Horizontal,
            MutExpression(L(L::PropertyReference{ctx.map_property_reference(*self_alignment)})));
      }
      if (order) {
        sc.layout_order.emplace(*orientation, MutExpression(L(L::PropertyReference{ctx.map_property_reference(*order)})));
      }
      sc.layout_info_at_cross_width = layout_info_at_cross_width(ctx, constraints);
    }
  }

  static L cross_axis_alignment_default() {
    const auto& enumeration = builtin_types().enumeration(BuiltinEnum::CrossAxisAlignment);
    return L::EnumerationValue{{enumeration->default_value, enumeration}};
  }

  void lower_grid_item_info(ExpressionLoweringCtx& ctx) {
    auto& sc = result_.sub_component;
    const ElementRc& root = component_->root_element;
    const auto& cell = root->grid_layout_cell;
    if (!cell) return;
    sc.layout_info_at_cross_width = layout_info_at_cross_width(ctx, component_->root_constraints);
    std::vector<L> statements;
    if (!cell->child_items) {
      get_grid_layout_input_for_repeated(ctx, statements, 0, L::ReadLocalVariable{"new_row", Type::simple(TypeKind::Bool)},
                                         *cell);
      sc.grid_layout_input_for_repeated = MutExpression(L(L::CodeBlock{std::move(statements)}));
      return;
    }
    std::size_t static_index = 0;
    for (const auto& child : *cell->child_items) {
      const auto* fixed = std::get_if<RowChildTemplate::Static>(&child.value);
      if (fixed == nullptr) continue;
      const auto& child_cell = fixed->item.element->grid_layout_cell;
      if (!child_cell) internal_error("a child of a repeated grid row has no grid cell");
      get_grid_layout_input_for_repeated(ctx, statements, static_index, L::BoolLiteral{static_index == 0}, *child_cell);
      ++static_index;
    }
    sc.grid_layout_input_for_repeated = MutExpression(L(L::CodeBlock{std::move(statements)}));

    std::vector<llr::RowChildTemplateInfo> templates;
    for (const auto& child : *cell->child_items) {
      if (const auto* fixed = std::get_if<RowChildTemplate::Static>(&child.value)) {
        const auto& element = fixed->item.element;
        const auto& child_constraints = fixed->item.constraints;
        sc.row_child_layout_infos.emplace_back(
            get_layout_info(element, ctx, child_constraints, Orientation::Horizontal, std::nullopt),
            get_layout_info(element, ctx, child_constraints, Orientation::Vertical, std::nullopt));
        templates.push_back(
            {llr::RowChildTemplateInfo::Static{llr::GridLayoutChildIdx(sc.row_child_layout_infos.size() - 1)}});
        continue;
      }
      const auto& repeated = std::get<RowChildTemplate::Repeated>(child.value).repeated_element;
      auto measure = grid_measure_cross_width(ctx, repeated, true);
      const bool measured = measure.has_value();
      if (!sc.layout_info_v_at_width && measure) sc.layout_info_v_at_width = MutExpression(std::move(*measure));
      auto found = result_.mapping.element_mapping.find(repeated.get());
      if (found == result_.mapping.element_mapping.end()) continue;
      if (const auto* lowered = std::get_if<LoweredElement::Repeated>(&found->second.value)) {
        templates.push_back({llr::RowChildTemplateInfo::Repeated{lowered->repeated_index, measured}});
      }
    }
    sc.row_child_templates = std::move(templates);
  }

  // Of two entries for the same item and name the later one wins.
  void lower_accessibility(ExpressionLoweringCtx& ctx) {
    auto& accessible = result_.sub_component.accessible_prop;
    for (auto& [index, name, reference] : accessible_) {
      auto member = ctx.map_property_reference(reference);
      Type type = reference.ty();
      L value;
      if (type.is(TypeKind::Callback)) {
        std::vector<L> arguments;
        for (std::size_t i = 0; i < type.signature().args.size(); ++i) {
          arguments.emplace_back(L::FunctionParameterReference{i});
        }
        value = L::CallBackCall{std::move(member), std::move(arguments)};
      } else if (type.is(TypeKind::String) ||
                 (type.is(TypeKind::Enumeration) && type.enumeration_record().name == "AccessibleRole")) {
        value = L::PropertyReference{std::move(member)};
      } else if (type.is(TypeKind::Enumeration) || type.is(TypeKind::Float32) || type.is(TypeKind::Int32)) {
        value = L::Cast{L::PropertyReference{std::move(member)}, Type::simple(TypeKind::String)};
      } else if (type.is(TypeKind::Bool)) {
        value = L::Condition{L::PropertyReference{std::move(member)}, L::StringLiteral{"true"},
                             L::StringLiteral{"false"}};
      } else {
        internal_error("Invalid type for accessible property");
      }
      accessible.insert_or_assign({index, std::move(name)}, std::move(value));
    }
  }

  void lower_geometries(ExpressionLoweringCtx& ctx) {
    auto& geometries = result_.sub_component.geometries;
    // One type for all: structures compare by value.
    auto geometry = std::make_shared<i_tarno_compiler::Struct>();
    for (const char* field : {"x", "y", "width", "height"}) {
      geometry->fields.emplace(field, Type::simple(TypeKind::LogicalLength));
    }
    recurse_elem<bool>(component_->root_element, false, [&](const ElementRc& element, const bool&) {
      if (element->repeated || !element->geometry_props) return false;
      auto index = item_index_of(*element);
      if (geometries.size() < index + 1) geometries.resize(index + 1);
      const auto& props = *element->geometry_props;
      // In the order of the names, so that each field goes at the end.
      llr::StructFields values;
      values.reserve(4);
      values.append_in_order("height", L::PropertyReference{ctx.map_property_reference(props.height)});
      values.append_in_order("width", L::PropertyReference{ctx.map_property_reference(props.width)});
      values.append_in_order("x", L::PropertyReference{ctx.map_property_reference(props.x)});
      values.append_in_order("y", L::PropertyReference{ctx.map_property_reference(props.y)});
      geometries[index] = MutExpression(L(L::Struct{geometry, std::move(values)}));
      return false;
    });
  }

  const ComponentRc& component_;
  LoweringState& state_;
  const ExpressionLoweringScope* parent_;
  const CompilerConfiguration& config_;
  LoweredSubComponent& result_;
  std::vector<RepeatedEntry> repeated_;
  std::uint32_t repeater_offset_ = 0;
  std::vector<AccessibleEntry> accessible_;
  std::vector<ChangeCallbackEntry> change_callbacks_;
  // The member table: every element's entries, element after element.
  std::vector<MemberEntry> members_;
  // Per element, by position in its binding map, the binding's entry in `members_`.
  std::vector<std::uint32_t> bound_members_;
  // The element whose binding was lowered last, and what it became.
  const Element* bound_element_ = nullptr;
  const LoweredElement* bound_lowered_ = nullptr;
  InstanceRoot instance_root_;
};

}  // namespace

LoweredSubComponent lower_sub_component(const ComponentRc& component, LoweringState& state,
                                        const ExpressionLoweringScope* parent, const CompilerConfiguration& config) {
  LoweredSubComponent result;
  SubComponentLowering(component, state, parent, config, result).run();
  return result;
}

PropertyAnalysis get_property_analysis(const ElementRc& element, std::string_view name) {
  const auto record = element->property_analysis.find(name);
  const auto declaration = element->property_declarations.find(name);
  return get_property_analysis(
      *element, name, record != element->property_analysis.end() ? &record->second : nullptr,
      declaration != element->property_declarations.end() ? &declaration->second : nullptr);
}

PropertyAnalysis get_property_analysis(const Element& element, std::string_view name, const PropertyAnalysis* record,
                                       const PropertyDeclaration* declaration, const NativeMemberFacts* native,
                                       const i_tarno_compiler::BaseRootEntries* base_root) {
  PropertyAnalysis result;
  if (record != nullptr) result = *record;
  // An alias merges the first four flags of its target's analysis, which
  // follows the same rules; the chain is walked link by link, since only
  // those four flags change past the first element. The elements and the
  // names of the aliases outlive the walk. The first element's declaration
  // is the one given.
  const Element* current = &element;
  std::string_view current_name = name;
  const PropertyDeclaration* current_declaration = declaration;
  // Whether the walk stands on `base_root`'s root for the first name.
  bool at_base_root = false;
  for (bool first = true;; first = false) {
    if (at_base_root) {
      current_declaration = base_root->declaration;
      at_base_root = false;
    } else if (!first) {
      auto found = current->property_declarations.find(current_name);
      current_declaration = found != current->property_declarations.end() ? &found->second : nullptr;
    }
    if (current_declaration != nullptr) {
      if (!current_declaration->alias) return result;
      const NamedReference& alias = *current_declaration->alias;
      current = alias.element().get();
      current_name = alias.name();
      if (auto found = current->property_analysis.find(current_name); found != current->property_analysis.end()) {
        result.is_set |= found->second.is_set;
        result.is_set_in_derived |= found->second.is_set_in_derived;
        result.is_read |= found->second.is_read;
        result.is_read_externally |= found->second.is_read_externally;
      }
      continue;
    }
    const auto& base = current->base_type;
    if (base.is(ElementTypeKind::Component)) {
      const auto& root = base.as_component()->root_element;
      at_base_root = first && base_root != nullptr && root.get() == base_root->root;
      const PropertyAnalysis* root_record = nullptr;
      if (at_base_root) {
        root_record = base_root->own.record;
      } else if (auto found = root->property_analysis.find(current_name); found != root->property_analysis.end()) {
        root_record = &found->second;
      }
      if (root_record != nullptr) {
        result.is_set |= root_record->is_set;
        result.is_read |= root_record->is_read;
      }
      current = root.get();
      continue;
    }
    if (base.is(ElementTypeKind::Builtin) &&
        (native != nullptr && current == &element ? native->written_by_type
                                                  : builtin_writes(*base.as_builtin(), current_name)))
      result.is_set = true;
    return result;
  }
}

}  // namespace i_tarno_compiler::llr
