/*
 * Carries out the builtins that show and close popups and that set up menu bars and tray icons.
 * `call_builtin` picks the handler, which reads indices and member references from the unevaluated
 * arguments, finds the instance they name, builds an item tree and hands it to a window or a menu
 * item. Arguments of an unexpected shape mostly end in void without an effect. A shown popup goes
 * through fixed stages: build, own window adapter, items and bindings, show, store the id,
 * finalise. Closures that reach back to the calling instance hold it weakly, since windows and
 * menus may keep them longer than it lives.
 */
#include "interpreter/popup.h"

#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "core/context/tarno_context.h"
#include "core/items/input_items/input_items.h"
#include "core/items/system_tray/system_tray_icon.h"
#include "core/window/popup.h"
#include "core/window/window.h"
#include "core/window/window_adapter.h"
#include "interpreter/bindings.h"
#include "interpreter/globals.h"
#include "interpreter/instance_tree.h"
#include "interpreter/live_instances.h"
#include "interpreter/step_budget.h"

namespace tarno_interpreter::popup {

namespace llr = i_tarno_compiler::llr;
namespace item_tree = i_tarno_core::item_tree;
namespace window = i_tarno_core::window;
using i_tarno_compiler::BuiltinFunctionKind;
using i_tarno_compiler::llr::Expression;
using i_tarno_core::LogicalPosition;
using i_tarno_core::items::MenuEntry;

namespace {

// A number literal as an index: truncated, negative and NaN giving 0, saturating above.
std::optional<std::size_t> index_literal(const Expression& expression) {
  // Only a literal counts, and any other expression gives none without being evaluated.
  // `show_popup_menu` relies on this to tell the index of a menu tree from an expression that
  // yields the entries.
  const auto* literal = expression.get_if<Expression::NumberLiteral>();
  if (literal == nullptr) return std::nullopt;
  const double value = literal->value;
  // Casting a negative number or NaN to an unsigned type is undefined, so these are settled before
  // the cast; 2.9 passes on and becomes 2.
  if (std::isnan(value) || value <= 0) return 0;
  // With a 64-bit `size_t` the maximum rounds up to 2^64 as a double, which no longer fits, so the
  // test must include equality.
  if (value >= static_cast<double>(std::numeric_limits<std::size_t>::max()))
    return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(value);
}

// The result points into `expression` and is valid only as long as that is; a closure that needs
// the reference later must copy it.
const llr::MemberReference* reference_of(const Expression& expression) {
  const auto* reference = expression.get_if<Expression::PropertyReference>();
  return reference == nullptr ? nullptr : &reference->reference;
}

const llr::MemberReference::Relative* relative_of(const llr::MemberReference& reference) {
  return std::get_if<llr::MemberReference::Relative>(&reference.value);
}

// The sub-component instance a relative member lives in, walked from `start`.
std::shared_ptr<SubComponentInstance> holder_of(const std::shared_ptr<SubComponentInstance>& start,
                                                const llr::MemberReference& reference) {
  const llr::MemberReference::Relative* relative = relative_of(reference);
  // A reference of another form has no parent level or path to walk, so it gives null just as a
  // missing start does.
  if (relative == nullptr || !start) return nullptr;
  return eval::try_walk_to(start, relative->parent_level, relative->local_reference.sub_component_path);
}

// The property or callback a relative member names, seen from `start`; null otherwise.
i_tarno_core::properties::Property<Value>* property_at(const std::shared_ptr<SubComponentInstance>& start,
                                                      const llr::MemberReference& reference,
                                                      std::shared_ptr<SubComponentInstance>* holder = nullptr) {
  std::shared_ptr<SubComponentInstance> found = holder_of(start, reference);
  if (!found) return nullptr;
  // `relative_of` needs no null test here, because `holder_of` finds an instance only for a
  // relative reference. An index past the properties gives null.
  const auto* index = std::get_if<llr::PropertyIdx>(&relative_of(reference)->local_reference.reference.value);
  if (index == nullptr || index->value >= found->property_count()) return nullptr;
  if (holder != nullptr) *holder = found;
  // The pointer leads into the found instance and does not keep it alive; a caller that needs it
  // for longer asks for `holder` as well.
  return &found->property(index->value);
}

ValueCallback* callback_at(const std::shared_ptr<SubComponentInstance>& start, const llr::MemberReference& reference) {
  std::shared_ptr<SubComponentInstance> found = holder_of(start, reference);
  if (!found) return nullptr;
  const auto* index = std::get_if<llr::CallbackIdx>(&relative_of(reference)->local_reference.reference.value);
  if (index == nullptr) return nullptr;
  // Where `property_at` gives null for an index out of range, a callback index out of range is an
  // internal error.
  if (index->value >= found->callback_count()) eval::internal_error("callback index out of range");
  return &found->callback(index->value);
}

MenuEntry entry_of(std::span<const Value> arguments) {
  Value first = arguments.empty() ? Value() : arguments[0];
  // A missing argument, or one that is no menu entry, becomes a default entry, so the menu
  // callbacks have an entry to pass on in every case.
  return std::move(first).try_into<MenuEntry>().value_or(MenuEntry{});
}

// A getter of the expression's truth in `instance`, held weakly: false once it is gone.
std::function<bool()> bool_binding(const std::shared_ptr<SubComponentInstance>& instance, const Expression& expression) {
  // The expression is copied into the closure, so the getter does not depend on how long the
  // argument list lives. The instance is locked only for the length of one evaluation.
  return [weak = std::weak_ptr<SubComponentInstance>(instance), expression]() {
    std::shared_ptr<SubComponentInstance> alive = weak.lock();
    if (!alive) return false;
    const Value value = bindings::evaluate_in(expression, alive);
    const bool* flag = value.get_if<bool>();
    // A result that is no boolean, void included, counts as false.
    return flag != nullptr && *flag;
  };
}

using MenuHandle = tarno_vtable::VRc<i_tarno_core::MenuVTable, i_tarno_core::MenuFromItemTree>;

// The condition and the visibility become bound properties rather than fixed flags, so they follow
// whatever the two getters read.
MenuHandle make_menu(item_tree::ItemTreeRc tree, std::function<bool()> condition, std::function<bool()> visible) {
  MenuHandle menu = MenuHandle::make(std::move(tree));
  auto bound = [](std::function<bool()> function) {
    auto property = std::make_unique<i_tarno_core::properties::Property<bool>>(true);
    property->set_binding([function = std::move(function)] { return function(); });
    return property;
  };
  menu.get()->condition = bound(std::move(condition));
  menu.get()->visibility = bound(std::move(visible));
  return menu;
}

window::WindowAdapterRc adapter_for(eval::EvalContext& context) { return eval::live_instances().window_adapter(context); }

// The popup's own window when the platform offers child windows; kept unless it has one.
void set_own_window_adapter(Instance& popup, const window::WindowAdapterRc& parent) {
  // A child window can be missing in two ways, as no optional or as an optional holding null; both
  // leave the popup without an adapter of its own.
  std::optional<window::WindowAdapterRc> child = parent->window().inner().create_child_window_adapter();
  if (child && *child && !popup.window_adapter) popup.window_adapter = std::move(*child);
}

i_tarno_core::window::PopupClosePolicy close_policy_of(const Value& value) {
  using i_tarno_core::window::PopupClosePolicy;
  // Only the variant's text is compared, not the name of its enumeration. Void, another kind or an
  // unknown variant closes on any click.
  if (const EnumerationValue* enumeration = value.get_if<EnumerationValue>()) {
    if (enumeration->variant == "close-on-click-outside") return PopupClosePolicy::close_on_click_outside;
    if (enumeration->variant == "no-auto-close") return PopupClosePolicy::no_auto_close;
  }
  return PopupClosePolicy::close_on_click;
}

Value show_popup_window(eval::EvalContext& context, std::span<const Expression> arguments) {
  // The arguments are the popup's index, its close policy, a reference into its owner, the parent
  // element and, optionally, the property that tells whether it is open.
  if (arguments.size() < 4) return Value();
  const std::optional<std::size_t> index = index_literal(arguments[0]);
  const llr::MemberReference* owner_reference = reference_of(arguments[2]);
  const llr::MemberReference* parent_reference = reference_of(arguments[3]);
  if (!index || owner_reference == nullptr || parent_reference == nullptr || relative_of(*owner_reference) == nullptr)
    return Value();
  // The index counts the popups declared by the owner's own sub-component, so the owner must be
  // found before the index can be checked.
  std::shared_ptr<SubComponentInstance> owner = holder_of(context.current_instance, *owner_reference);
  if (!owner) return Value();
  const std::vector<llr::PopupWindow>& popups = lowered(*owner).popup_windows;
  if (*index >= popups.size()) return Value();
  const llr::PopupWindow& description = popups[*index];
  item_tree::ItemTreeRc tree = new_popup_for(owner, description.item_tree);
  // No tree means that the item budget refused this popup.
  if (!tree) return Value();
  const auto policy = close_policy_of(eval::eval_expression(arguments[1], context));
  std::optional<item_tree::ItemRc> parent_item =
      context.current_instance ? eval::live_instances().resolve_item(*context.current_instance, *parent_reference)
                               : std::nullopt;
  // An element that is not instantiated has no item to place the popup at, so nothing is shown;
  // the tree built above is released on return.
  if (!parent_item) return Value();
  window::WindowAdapterRc adapter = adapter_for(context);
  if (!adapter) return Value();
  Instance& popup = *Instance::downcast(tree);
  // This comes before the initialisation because it fills only an empty slot: an adapter set any
  // earlier would be kept instead.
  set_own_window_adapter(popup, adapter);
  init_items_and_bindings(tree);

  // A function that does nothing stands in when there is no such property, so that the request
  // carries a callable one in either case.
  std::function<void(bool)> open_state = [](bool) {};
  if (arguments.size() > 4) {
    if (const llr::MemberReference* open = reference_of(arguments[4])) {
      // The reference is copied because the closure outlives the argument list, and the instance
      // is held weakly so that an open popup does not keep its opener alive.
      open_state = [weak = std::weak_ptr<SubComponentInstance>(context.current_instance), reference = *open](bool shown) {
        std::shared_ptr<SubComponentInstance> alive = weak.lock();
        if (!alive) return;
        // `context` is gone by the time the window calls this, so the store goes through a new
        // context with the instance's own globals.
        eval::EvalContext store(alive, alive->globals);
        eval::store_property(store, reference, Value::boolean(shown));
      };
    }
  }
  // The unit keeps the position expression alive.
  auto position = [unit = owner->compilation_unit, expression = &description.position,
                   root = popup.root_sub_component]() {
    // Evaluated anew at each call and in the popup's own root, so the position can depend on the
    // popup's properties. A value that is no position gives the default one.
    Value value = bindings::evaluate_in(expression->borrow(), root);
    return std::move(value).try_into<LogicalPosition>().value_or(LogicalPosition{});
  };
  window::PopupRequest request{tree,
                               std::move(position),
                               policy,
                               *parent_item,
                               description.is_tooltip ? window::PopupKind::no_focus : window::PopupKind::focus,
                               std::move(open_state)};
  const std::uint32_t id = adapter->window().inner().show_popup(std::move(request));
  // The list is grown at the first show to one slot per declared popup, with 0 for not open: with
  // three popups, showing index 1 first leaves 0, id, 0.
  if (owner->open_popups.size() < popups.size()) owner->open_popups.resize(popups.size(), 0);
  owner->open_popups[*index] = id;
  // Finalising comes after the id is stored, so anything it runs that closes this popup finds the
  // id in its slot.
  finalize_instance(tree);
  return Value();
}

Value close_popup_window(eval::EvalContext& context, std::span<const Expression> arguments) {
  if (arguments.size() != 2) return Value();
  const std::optional<std::size_t> index = index_literal(arguments[0]);
  const llr::MemberReference* owner_reference = reference_of(arguments[1]);
  if (!index || owner_reference == nullptr || relative_of(*owner_reference) == nullptr) return Value();
  std::shared_ptr<SubComponentInstance> owner = holder_of(context.current_instance, *owner_reference);
  // The list stays empty until the owner shows its first popup, so the size test also covers a
  // close without any show.
  if (!owner || *index >= owner->open_popups.size()) return Value();
  // Cleared before closing, so that a second close is harmless.
  const std::uint32_t id = std::exchange(owner->open_popups[*index], 0);
  // An id of 0 marks a popup that was never shown or is closed already; without a living root
  // instance there is no window to ask.
  if (id == 0 || !owner->root_instance.upgrade()) return Value();
  if (window::WindowAdapterRc adapter = window_adapter_of(*owner)) adapter->window().inner().close_popup(id);
  return Value();
}

// The sub-menu and activation requests of the popup-menu component, forwarded to the
// ContextMenu item `item` of `holder`.
void wire_popup_menu_callback(const std::shared_ptr<SubComponentInstance>& popup_root,
                              const llr::MemberReference& callback, std::weak_ptr<SubComponentInstance> holder,
                              std::size_t item, bool sub_menu) {
  ValueCallback* target = callback_at(popup_root, callback);
  if (target == nullptr) return;
  // The handler keeps the index of the item rather than the item itself and looks it up at each
  // call, after checking that its holder still lives.
  target->set_handler([holder = std::move(holder), item, sub_menu](std::span<const Value> arguments) -> Value {
    std::shared_ptr<SubComponentInstance> alive = holder.lock();
    // The sub-menu request must answer with a model, so an empty one stands for no entries; an
    // activation has no result and gives void.
    if (!alive) return sub_menu ? Value(eval::model_from_vec({})) : Value();
    if (item >= alive->items.size()) eval::internal_error("context menu item index out of range");
    const MenuEntry entry = entry_of(arguments);
    std::optional<item_tree::ItemRc> rc = item_rc_of(*alive, item);
    // The default value of the downcast's type stands for a missing item, so the one test below
    // covers both no item and an item of another type.
    auto menu = rc ? rc->downcast<i_tarno_core::items::ContextMenu>() : decltype(rc->downcast<i_tarno_core::items::ContextMenu>()){};
    if (!menu) return sub_menu ? Value(eval::model_from_vec({})) : Value();
    if (!sub_menu) {
      menu->activated.call(entry);
      return Value();
    }
    const i_tarno_core::model::ModelRc<MenuEntry> entries = menu->sub_menu.call(entry);
    std::vector<Value> rows;
    if (!entries.is_empty()) {
      // The rows are read once into a new model, a snapshot taken at the time of the request. A
      // row without data is skipped, so the model may have fewer rows than `count`.
      const std::size_t count = entries.row_count();
      rows.reserve(count);
      for (std::size_t row = 0; row < count; ++row)
        if (std::optional<MenuEntry> data = entries.row_data(row)) rows.push_back(Value::from(*data));
    }
    return Value(eval::model_from_vec(std::move(rows)));
  });
}

Value show_popup_menu(eval::EvalContext& context, std::span<const Expression> arguments) {
  // The arguments are the menu element, either the index of a menu tree or an expression giving
  // the entries, and the position.
  if (arguments.size() != 3) return Value();
  const llr::MemberReference* menu_reference = reference_of(arguments[0]);
  if (menu_reference == nullptr || !context.current_instance) return Value();
  const LogicalPosition position =
      eval::eval_expression(arguments[2], context).try_into<LogicalPosition>().value_or(LogicalPosition{});
  std::optional<item_tree::ItemRc> item = eval::live_instances().resolve_item(*context.current_instance, *menu_reference);
  if (!item) return Value();
  window::WindowAdapterRc adapter;
  // The window of the tree that holds the item is asked for first; the window of the evaluating
  // context is only the fallback.
  item->item_tree().vtable()->window_adapter(item->item_tree().borrow(), false, adapter);
  if (!adapter) adapter = adapter_for(context);
  if (!adapter) return Value();
  // The component that draws popup menus belongs to the compilation unit as a whole, so a unit
  // without one shows no menu here.
  const std::optional<llr::PopupMenu>& description = context.current_instance->compilation_unit->popup_menu;
  if (!description) return Value();
  item_tree::ItemTreeRc popup_tree = new_popup_for(context.current_instance, description->item_tree);
  if (!popup_tree) return Value();
  Instance& popup = *Instance::downcast(popup_tree);
  set_own_window_adapter(popup, adapter);
  init_items_and_bindings(popup_tree);
  const std::shared_ptr<SubComponentInstance>& popup_root = popup.root_sub_component;

  // A literal names a menu tree of the calling sub-component, whose entries are then served
  // through a menu object. Anything else is evaluated to the entries, and the requests go back to
  // the menu item.
  if (std::optional<std::size_t> tree_index = index_literal(arguments[1])) {
    const std::vector<llr::ItemTree>& trees = lowered(*context.current_instance).menu_item_trees;
    if (*tree_index >= trees.size()) return Value();
    // The menu's tree has the calling instance as its parent, so its expressions can reach the
    // caller, and it shares the globals of the popup.
    item_tree::ItemTreeRc menu_tree = build_instance(context.current_instance->compilation_unit, trees[*tree_index],
                                                     context.current_instance, popup.globals, std::nullopt, {});
    finalize_instance(menu_tree);
    i_tarno_core::MenuRc menu(MenuHandle::make(std::move(menu_tree)));
    // When the window can show the menu natively, the popup built above is not needed and is
    // released on return. Only otherwise is its component wired to the menu.
    if (adapter->window().inner().show_native_popup_menu(menu, position, *item)) return Value();
    wire_menu_from_item_tree(popup_root, description->entries, description->sub_menu, description->activated, menu);
  } else {
    // Evaluated once, in the caller's context; the binding then returns this same value each time,
    // as the context is no longer there to evaluate in.
    const Value entries = eval::eval_expression(arguments[1], context);
    if (auto* property = property_at(popup_root, description->entries))
      property->set_binding([entries] { return entries; });
    if (const llr::MemberReference::Relative* relative = relative_of(*menu_reference)) {
      // Requests can be forwarded only to a native item, and its index in the holder is what the
      // handlers use to find it again.
      const auto* native = std::get_if<llr::LocalMemberIndex::Native>(&relative->local_reference.reference.value);
      std::shared_ptr<SubComponentInstance> holder = holder_of(context.current_instance, *menu_reference);
      if (native == nullptr || !holder) return Value();
      wire_popup_menu_callback(popup_root, description->sub_menu, holder, native->item_index.value, true);
      wire_popup_menu_callback(popup_root, description->activated, holder, native->item_index.value, false);
    }
  }

  // The close handler is installed before the popup has an id, so both share this cell, which is
  // filled once the window has given the id.
  auto cell = std::make_shared<std::optional<std::uint32_t>>();
  if (ValueCallback* close = callback_at(popup_root, description->close)) {
    // The window holds the popup, so the popup holds its window weakly.
    close->set_handler([cell, weak = window::WindowAdapterWeak(adapter)](std::span<const Value>) {
      // The cell is emptied before the window is asked to close, so a close request arriving in
      // the meantime finds no id and does nothing.
      std::optional<std::uint32_t> id = std::exchange(*cell, std::nullopt);
      if (window::WindowAdapterRc alive = weak.lock(); alive && id) alive->window().inner().close_popup(*id);
      return Value();
    });
  }
  // The position is fixed when the menu opens, unlike that of a popup window, and no open-state
  // function is passed.
  window::PopupRequest request{popup_tree,
                               [position] { return position; },
                               window::PopupClosePolicy::close_on_click_outside,
                               *item,
                               window::PopupKind::menu,
                               {}};
  const std::uint32_t id = adapter->window().inner().show_popup(std::move(request));
  // An id of 0 leaves the cell empty, so the close handler has nothing to close.
  if (id != 0) *cell = id;
  if (auto context_menu = item->downcast<i_tarno_core::items::ContextMenu>()) context_menu->popup_id = id;
  finalize_instance(popup_tree);
  return Value();
}

Value setup_menubar(eval::EvalContext& context, std::span<const Expression> arguments) {
  // The arguments are references to the entries, the sub-menu callback and the activated callback,
  // then the index of the menu tree, a literal that rules out the native bar, and the condition
  // and visibility expressions.
  if (arguments.size() < 7 || !context.current_instance) return Value();
  const llr::MemberReference* entries = reference_of(arguments[0]);
  const llr::MemberReference* sub_menu = reference_of(arguments[1]);
  const llr::MemberReference* activated = reference_of(arguments[2]);
  const std::optional<std::size_t> tree_index = index_literal(arguments[3]);
  const auto* no_native = arguments[4].get_if<Expression::BoolLiteral>();
  if (entries == nullptr || sub_menu == nullptr || activated == nullptr || !tree_index || no_native == nullptr)
    return Value();
  const std::shared_ptr<SubComponentInstance>& caller = context.current_instance;
  const std::vector<llr::ItemTree>& trees = lowered(*caller).menu_item_trees;
  if (*tree_index >= trees.size()) return Value();
  item_tree::ItemTreeRc tree = new_popup_for(caller, trees[*tree_index]);
  finalize_instance(tree);
  i_tarno_core::MenuRc menu(
      make_menu(std::move(tree), bool_binding(caller, arguments[5]), bool_binding(caller, arguments[6])));
  window::WindowAdapterRc adapter = adapter_for(context);
  if (!adapter) return Value();
  window::WindowInner& inner = adapter->window().inner();
  // The shortcuts are set up before the choice below, so they are there with a native bar as well
  // as with one drawn by the component.
  inner.setup_menubar_shortcuts(menu);
  // The caller owns a reference to the menu from here on, while the getters inside the menu hold
  // the caller weakly and so do not keep it alive in turn.
  caller->menu_bar = menu;
  // Exactly one route is taken: either the caller's own properties and callbacks serve the menu to
  // a drawn bar, or the window receives it for the native one.
  if (no_native->value || !inner.supports_native_menu_bar())
    wire_menu_from_item_tree(caller, *entries, *sub_menu, *activated, menu);
  else
    inner.setup_menubar(menu);
  return Value();
}

Value setup_system_tray_icon(eval::EvalContext& context, std::span<const Expression> arguments) {
  // The arguments are the tray icon element, the index of its menu tree and, optionally, the
  // menu's condition.
  if (arguments.size() < 2 || !context.current_instance) return Value();
  const llr::MemberReference* icon = reference_of(arguments[0]);
  const std::optional<std::size_t> tree_index = index_literal(arguments[1]);
  if (icon == nullptr || !tree_index) return Value();
  const std::shared_ptr<SubComponentInstance>& caller = context.current_instance;
  const std::vector<llr::ItemTree>& trees = lowered(*caller).menu_item_trees;
  if (*tree_index >= trees.size()) return Value();
  item_tree::ItemTreeRc tree = new_popup_for(caller, trees[*tree_index]);
  finalize_instance(tree);
  // Without a third argument the condition is constantly true; the visibility is constantly true
  // in either case, since no argument gives it.
  std::function<bool()> condition = [] { return true; };
  if (arguments.size() > 2) condition = bool_binding(caller, arguments[2]);
  MenuHandle menu = make_menu(std::move(tree), std::move(condition), [] { return true; });
  std::optional<item_tree::ItemRc> item = eval::live_instances().resolve_item(*caller, *icon);
  if (!item) return Value();
  // An element that names an item of another type is left alone, and the menu is released.
  if (auto tray = item->downcast<i_tarno_core::items::SystemTrayIcon>())
    tray->set_menu(i_tarno_core::MenuRc(std::move(menu)));
  return Value();
}

}  // namespace

item_tree::ItemTreeRc new_popup_for(const std::shared_ptr<SubComponentInstance>& parent, const llr::ItemTree& tree) {
  // The popup normally shares its parent's globals, so both see the same global properties. Only
  // when that storage is gone is a new one made, from the current context and with empty
  // resources.
  std::shared_ptr<GlobalStorage> globals = parent->globals.lock();
  if (!globals) {
    const i_tarno_core::context::TarnoContext* current = i_tarno_core::context::current_context();
    if (current == nullptr) eval::internal_error("a component exists, so there is a current context");
    globals = make_global_storage(parent->compilation_unit, *current, std::make_shared<const Resources>());
  }
  // An open popup's items count with the document's, and making them with the evaluation's
  // steps: popups shown from many rows at once, or one showing itself again from its init
  // code, would otherwise multiply them without bound.
  std::optional<InstanceBudget::Seat> seat = seat_in_budget(*globals, *parent->compilation_unit, tree);
  // The empty tree is the only sign of a refusal; nothing has been built or charged at this point.
  if (!seat) return {};
  // Charged before the build, so an evaluation short of steps is stopped before it makes the
  // items. A tree of 10 items costs `kStepsPerPopupShown` plus 10 times `kStepsPerPopupItem`.
  eval::charge_steps_before(eval::kStepsPerPopupShown + eval::kStepsPerPopupItem * seat->items());
  item_tree::ItemTreeRc made = build_instance(parent->compilation_unit, tree, parent, std::move(globals), std::nullopt, {});
  // The seat moves into the instance, so the popup's items stay counted for as long as the
  // instance holds it.
  Instance::downcast(made)->budget_seat = std::move(*seat);
  return made;
}

Value entries_model(const i_tarno_core::MenuRc& menu, const MenuEntry* parent) {
  i_tarno_core::MenuEntries entries;
  // A null parent asks for the top-level entries, any other for the entries below that one.
  menu.vtable()->sub_menu(menu.borrow(), parent, entries);
  std::vector<Value> rows;
  rows.reserve(entries.size());
  for (const MenuEntry& entry : entries) rows.push_back(Value::from(entry));
  return Value(eval::model_from_vec(std::move(rows)));
}

void wire_menu_from_item_tree(const std::shared_ptr<SubComponentInstance>& sub, const llr::MemberReference& entries,
                              const llr::MemberReference& sub_menu, const llr::MemberReference& activated,
                              const i_tarno_core::MenuRc& menu) {
  // A binding rather than a fixed value, so the entries are made again when something they were
  // read from changes. Each of the three closures holds its own reference to the menu and keeps it
  // alive; a member that cannot be found is left unwired.
  if (auto* property = property_at(sub, entries)) property->set_binding([menu] { return entries_model(menu, nullptr); });
  if (ValueCallback* callback = callback_at(sub, sub_menu)) {
    callback->set_handler([menu](std::span<const Value> arguments) {
      const MenuEntry entry = entry_of(arguments);
      // `entry` lives only for this call, which is enough because the rows are complete before
      // `entries_model` returns.
      return entries_model(menu, &entry);
    });
  }
  if (ValueCallback* callback = callback_at(sub, activated)) {
    callback->set_handler([menu](std::span<const Value> arguments) {
      menu.vtable()->activate(menu.borrow(), entry_of(arguments));
      return Value();
    });
  }
}

Value call_builtin(eval::EvalContext& context, BuiltinFunctionKind kind, std::span<const Expression> arguments) {
  // The arguments arrive unevaluated: references and indices are read from the expressions
  // themselves, and each handler evaluates only those that stand for values.
  switch (kind) {
    case BuiltinFunctionKind::ShowPopupWindow:
      return show_popup_window(context, arguments);
    case BuiltinFunctionKind::ClosePopupWindow:
      return close_popup_window(context, arguments);
    case BuiltinFunctionKind::ShowPopupMenu:
    case BuiltinFunctionKind::ShowPopupMenuInternal:
      return show_popup_menu(context, arguments);
    case BuiltinFunctionKind::SetupMenuBar:
      return setup_menubar(context, arguments);
    case BuiltinFunctionKind::SetupSystemTrayIcon:
      return setup_system_tray_icon(context, arguments);
    default:
      return Value();
  }
}

}  // namespace tarno_interpreter::popup
