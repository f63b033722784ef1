// Menu bars, context menus, tray icon menus and their menu item trees.
#include "compiler/passes/lower_menus.h"

#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/object_tree/named_reference_visitors.h"
#include "compiler/object_tree/typed_slots/typed_slots.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/lower_popups.h"
#include "compiler/passes/widget_implementations.h"
#include "compiler/types/builtin_structs.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {

// Turns menu bars, context menus and tray icon menus into calls that the run time carries out on
// separate trees of menu items. A first walk finds which kinds are used, which decides what drawn
// implementations are imported; a second walk lowers windows, context menus and tray icons. All
// three paths move the items out of their menu element into a component of their own. The drawn
// bar can contain context menus itself, so it is handled after that walk, and the popup menu is
// attached last. Emptied root menus stay in the tree until a separate step removes them.
constexpr std::string_view kMenuBarMembers[] = {"entries", "sub-menu", "activated"};

// Exactly the builtin: an element based on a component that inherits it
// does not count.
bool is_builtin(const ElementType& type, std::string_view name) {
  return type.is(ElementTypeKind::Builtin) && type.as_builtin() && type.as_builtin()->name == name;
}

// Unlike is_builtin, this also accepts an element whose base is a component inheriting the
// builtin.
bool builtin_named(const ElementRc& element, std::string_view name) {
  const auto type = element->builtin_type();
  return type && type->name == name;
}

bool is_context_menu(const ElementRc& element) {
  return builtin_named(element, "ContextMenuArea") || builtin_named(element, "ContextMenuInternal");
}

Expression builtin_call(BuiltinFunctionKind kind, std::vector<Expression> arguments,
                        std::optional<SourceLocation> location) {
  return Expression::FunctionCall{Callable{Callable::Builtin{kind}}, std::move(arguments), std::move(location)};
}

// A declaration without a syntax node is reported without a location, so the error is not lost.
void report_redefined(const std::string& name, const PropertyDeclaration& declaration, BuildDiagnostics& diag) {
  std::string message = fmt::format("Cannot re-define internal property '{}'", name);
  if (declaration.node)
    diag.push_error(std::move(message), *declaration.node);
  else
    diag.push_diagnostic({std::move(message), {}, DiagnosticLevel::Error});
}

PropertyDeclaration private_declaration(Type type) {
  PropertyDeclaration declaration;
  declaration.property_type = std::move(type);
  declaration.visibility = PropertyVisibility::Private;
  return declaration;
}

// The menu bars leave the window, its other children keep their order; the
// first menu bar wins and every further one is reported.
ElementRc take_menu_bar(const ElementRc& window, BuildDiagnostics& diag) {
  // Collected first, since removing an element changes the list of children being read. The first
  // bar is removed like the others but not reported, and the result is null when there is none.
  std::vector<ElementRc> menu_bars;
  for (const ElementRc& child : window->children)
    if (is_builtin(child->base_type, "MenuBar")) menu_bars.push_back(child);
  for (std::size_t i = 0; i < menu_bars.size(); ++i) {
    remove_lowered_element(menu_bars[i], window);
    if (i == 0) continue;
    diag.push_error("Only one MenuBar is allowed in a Window", *menu_bars[i]);
    diag.push_note("First MenuBar defined here", *menu_bars.front());
  }
  return menu_bars.empty() ? nullptr : menu_bars.front();
}

// The menu bar's member as the drawn bar binds it: a callback forwards its
// arguments, a property is read.
Expression forward_member(const ElementRc& menu_bar, std::string_view name, const Type& type) {
  NamedReference reference = NamedReference::make(menu_bar, name);
  if (!type.is(TypeKind::Callback)) return Expression::PropertyReference{std::move(reference)};
  std::vector<Expression> arguments;
  const std::vector<Type>& parameters = type.signature().args;
  // Parameter i is passed on as argument i, so a callback with two parameters becomes a call with
  // parameters 0 and 1 in that order.
  for (std::size_t i = 0; i < parameters.size(); ++i)
    arguments.emplace_back(Expression::FunctionParameterReference{i, parameters[i]});
  return Expression::FunctionCall{Callable{Callable::Callback{std::move(reference)}}, std::move(arguments),
                                  menu_bar->to_source_location()};
}

// The kinds of menu elements the document uses.
struct UsedMenus {
  bool any = false;
  bool menu_bar = false;
  bool context_menu = false;
};

// Besides finding the menus, this reports slots inside the builtins that own menus, for each used
// component.
UsedMenus find_menus(const Document& document, BuildDiagnostics& diag) {
  const std::string_view slot_owners[] = {"MenuBar", "Menu"};
  UsedMenus used;
  document.visit_all_used_components([&](const ComponentRc& component) {
    error_on_slot_in_inner_builtin(*component, slot_owners, diag);
    recurse_elem_including_sub_components_no_borrow<int>(component, 0, [&](const ElementRc& element, const int&) {
      const auto type = element->builtin_type();
      if (!type) return 0;
      const bool menu_bar = type->name == "MenuBar";
      const bool context_menu = type->name == "ContextMenuArea" || type->name == "ContextMenuInternal";
      used.menu_bar |= menu_bar;
      used.context_menu |= context_menu;
      // A tray icon raises only `any`: there is work to do, but neither drawn implementation has
      // to be imported for it.
      used.any |= menu_bar || context_menu || type->name == "SystemTrayIcon";
      return 0;
    });
  });
  return used;
}

// A style's drawn menu bar without the members the lowering binds is as
// good as none.
ComponentRc checked_menu_bar(ComponentRc menubar_impl, BuildDiagnostics& diag) {
  const ElementType type = ElementType::component(menubar_impl);
  bool complete = true;
  // The loop goes on after a missing member, so that one run reports all of them. The null result
  // then keeps windows from being lowered.
  for (std::string_view name : kMenuBarMembers) {
    if (type.lookup_property(name, PropertyLookupMode::Local).is_valid()) continue;
    diag.push_error(fmt::format("MenuBarImpl doesn't have {}", name), *menubar_impl->root_element);
    complete = false;
  }
  return complete ? std::move(menubar_impl) : nullptr;
}

// Gives null when nothing was imported. The strings are taken by value because they have to live
// on while the coroutine is suspended; the loader, document and diagnostics are references and
// must outlive the task.
i_tarno_compiler::Task<ComponentRc> import_one(i_tarno_compiler::TypeLoader& loader, const Document& document,
                                               std::string widget, std::string name, BuildDiagnostics& diag) {
  std::vector<std::string> names;
  names.push_back(std::move(name));
  std::vector<ComponentRc> imported =
      co_await passes::import_implementations(loader, document, std::move(widget), std::move(names), diag);
  co_return imported.empty() ? nullptr : imported.front();
}

bool process_context_menus_of(const ComponentRc& component, const UsefulMenuComponents& components,
                              BuildDiagnostics& diag) {
  bool lowered = false;
  recurse_elem_including_sub_components_no_borrow<int>(component, 0, [&](const ElementRc& element, const int&) {
    // The compound assignment does not short-circuit, so the remaining context menus are processed
    // after one has already returned true.
    if (is_context_menu(element)) lowered |= process_context_menu(element, components, diag);
    return 0;
  });
  return lowered;
}

// The popup menu the run time instantiates: the members it is given are
// public, and its entries are set from outside.
void attach_popup_menu(Document& document, const ComponentRc& popup_menu, const UsefulMenuComponents& components,
                       BuildDiagnostics& diag) {
  const ElementRc& root = popup_menu->root_element;
  for (std::string_view name : kMenuBarMembers) {
    // A missing member is reported, but the popup menu is still attached.
    auto declaration = root->property_declarations.find(name);
    if (declaration != root->property_declarations.end())
      declaration->second.exposed_in_api = true;
    else
      diag.push_error(fmt::format("PopupMenuImpl doesn't have {}", name), *root);
  }
  root->property_analysis["entries"].is_set = true;
  // The popup menu may hold context menus of its own. Whether any were lowered does not matter, as
  // the popup menu is being attached already.
  process_context_menus_of(popup_menu, components, diag);
  document.popup_menu_impl = popup_menu;
}

}  // namespace

// Gathers the builtin types the lowering assigns to elements. A missing one is an internal error,
// not a user's mistake, whereas `menubar_impl` may be null and is passed through.
UsefulMenuComponents useful_menu_components(const i_tarno_compiler::TypeRegister& tr, ComponentRc menubar_impl) {
  std::optional<ElementType> area = tr.lookup_builtin_element("ContextMenuArea");
  if (!area || !area->is(ElementTypeKind::Builtin) || !area->as_builtin())
    i_tarno_common::internal_error("ContextMenuArea is a builtin type");
  // Menu and MenuItem are found by descending through the accepted child types, from
  // ContextMenuArea to Menu to MenuItem, not by looking up their names in the register.
  const auto& area_children = area->as_builtin()->additional_accepted_child_types;
  auto menu = area_children.find("Menu");
  if (menu == area_children.end()) i_tarno_common::internal_error("ContextMenuArea should accept Menu");
  auto item = menu->second->additional_accepted_child_types.find("MenuItem");
  if (item == menu->second->additional_accepted_child_types.end())
    i_tarno_common::internal_error("Menu should accept MenuItem");
  std::optional<ElementType> internal = tr.lookup_builtin_element("ContextMenuInternal");
  if (!internal || !internal->is(ElementTypeKind::Builtin))
    i_tarno_common::internal_error("ContextMenuInternal is a builtin type");
  std::optional<ElementType> vertical = tr.lookup_builtin_element("VerticalLayout");
  if (!vertical) i_tarno_common::internal_error("VerticalLayout is a builtin type");
  Type entry = tr.lookup("MenuEntry");
  if (!entry.is(TypeKind::Struct)) i_tarno_common::internal_error("MenuEntry is a structure");
  return UsefulMenuComponents{
      std::move(menubar_impl), *vertical, *internal, tr.get_empty_type(), ElementType::builtin(item->second),
      std::move(entry)};
}

// Makes a component out of the items, linked to `parent`, and registers it with the parent's
// component. The caller must already have taken the items out of their old element, as they get a
// new parent here.
ComponentRc lower_menu_items(const ElementRc& parent, std::vector<ElementRc> menu,
                             const UsefulMenuComponents& components, BuildDiagnostics& diag) {
  // Decided by the parent's base type, so a menu bar has to be passed in before its base type is
  // replaced.
  const bool in_menu_bar = parent->base_type.to_string() == "MenuBar";
  auto tree = std::make_shared<Component>();
  auto root = std::make_shared<Element>();
  root->base_type = components.empty;
  root->children = std::move(menu);
  root->enclosing_component = tree;
  Element::make_rc(root);
  tree->root_element = root;
  tree->parent_element_link = parent;

  recurse_elem<int>(root, 0, [&](const ElementRc& element, const int&) {
    if (element == root) return 0;
    // The items now belong to the new component. They are entries rather than placed elements, so
    // their geometry is dropped.
    element->enclosing_component = tree;
    element->geometry_props.reset();
    if (!in_menu_bar) {
      if (const BindingExpression* shortcut = element->binding("shortcut"))
        diag.push_error("MenuItem shortcuts are currently only supported in the MenuBar",
                        shortcut->to_source_location());
      if (const BindingExpression* role = element->binding("role"))
        diag.push_error("'role' is only supported on a 'MenuItem' in a 'MenuBar'", role->to_source_location());
    }
    // A timer is reported and keeps its base type; the rest of the tree is still processed.
    if (is_builtin(element->base_type, "Timer")) {
      diag.push_error("Timer cannot be in a menu, move it outside of the menu", *element);
      return 0;
    }
    // The run time draws these two private-use characters as a separator.
    if (element->base_type.to_string() == "MenuSeparator")
      element->set_binding("title", plain_binding(Expression::StringLiteral{"\xEE\x80\x81\xE2\xB8\xBA"}));
    // From here on all entries share one base type, so a separator can be told only by the title
    // set just before.
    element->base_type = components.menu_item_element;
    return 0;
  });

  // The weak link must still resolve: the tree is stored in the component that encloses the
  // parent.
  const ComponentRc component = parent->enclosing_component.lock();
  if (!component) i_tarno_common::internal_error("a menu outside of any component");
  passes::check_no_reference_to_popup(parent, component, tree, NamedReference::make(parent, "x"), diag);
  component->menu_item_tree.push_back(tree);
  return tree;
}

// Lowers the window's menu bar and returns whether there was one. Afterwards the window has one
// child, the former MenuBar element turned into a vertical layout, which holds the drawn bar
// followed by an element with the window's former content.
bool process_window(const ElementRc& window, const UsefulMenuComponents& components, bool no_native_menu,
                    BuildDiagnostics& diag) {
  if (!components.menubar_impl) i_tarno_common::internal_error("a menu bar lowered without MenuBarImpl");
  const ElementRc menu_bar = take_menu_bar(window, diag);
  if (!menu_bar) return false;

  std::optional<Expression> condition;
  // The repeater is taken off because this element will hold the whole content and has to exist
  // regardless of the condition. The condition moves to the drawn bar and to the setup call.
  if (OptionalBox<RepeatedElementInfo> repeated = std::exchange(menu_bar->repeated, std::nullopt)) {
    if (!repeated->is_conditional_element)
      diag.push_error("MenuBar cannot be in a repeated element", *menu_bar);
    condition = std::move(repeated->model);
  }
  // The items are moved out before the element's children are replaced by the drawn bar and the
  // content.
  const ComponentRc tree = lower_menu_items(menu_bar, std::exchange(menu_bar->children, {}), components, diag);

  // The drawn bar only where the platform has no menu bar of its own.
  std::optional<Expression> drawn_condition = condition;
  // With a condition `c` the drawn bar appears for `c` and no native bar; without one, only the
  // native test remains. If native menus are turned off, the condition alone decides, and with
  // none the bar is always there.
  if (!no_native_menu) {
    Expression no_native =
        Expression::UnaryOp{builtin_call(BuiltinFunctionKind::SupportsNativeMenuBar, {}, std::nullopt), U'!'};
    drawn_condition = condition ? Expression(Expression::BinaryExpression{*condition, std::move(no_native), U'&',
                                                                          std::nullopt})
                                : std::move(no_native);
  }
  const ComponentWeak enclosing = window->enclosing_component;

  auto drawn = std::make_shared<Element>();
  drawn->id = fmt::format("{}-menulayout", window->id);
  drawn->base_type = ElementType::component(components.menubar_impl);
  drawn->enclosing_component = enclosing;
  // Without a condition the drawn bar is a plain child and gets no repeater.
  if (drawn_condition) {
    drawn->repeated = RepeatedElementInfo{std::move(*drawn_condition), std::nullopt, "", "", std::nullopt, true};
  }
  Element::make_rc(drawn);

  auto content = std::make_shared<Element>();
  content->id = fmt::format("{}-child", window->id);
  content->base_type = components.empty;
  content->enclosing_component = enclosing;
  // The menu bars have already left the window, so only its real content moves.
  content->children = std::exchange(window->children, {});
  Element::make_rc(content);
  // What an instance of the window is given goes where the content went.
  const ComponentRc component = enclosing.lock();
  if (!component) i_tarno_common::internal_error("a window outside of any component");
  for (auto& [name, point] : component->child_insertion_points)
    if (point.parent == window) point.parent = content;
  const NamedReference content_height = NamedReference::make(content, "height");

  const ElementType drawn_type = ElementType::component(components.menubar_impl);
  // Each member is declared on the former menu bar with the type the drawn bar gives it, and the
  // drawn bar's member is bound to it. A declaration of the same name made by the user is reported
  // and then replaced.
  for (std::string_view member : kMenuBarMembers) {
    const std::string name(member);
    const Type type = drawn_type.lookup_property(name, PropertyLookupMode::Local).property_type;
    if (type.is(TypeKind::Invalid)) i_tarno_common::internal_error(fmt::format("MenuBarImpl has no {}", name));
    drawn->set_binding(name, plain_binding(forward_member(menu_bar, name, type)));
    auto previous = menu_bar->property_declarations.find(name);
    if (previous != menu_bar->property_declarations.end()) report_redefined(name, previous->second, diag);
    menu_bar->property_declarations.insert_or_assign(name, private_declaration(type));
  }

  // Taken off the element because, as the layout around the content, hiding it would hide the
  // content too. A synthetic hook is discarded and counts as no binding.
  std::optional<BindingExpression> visible = menu_bar->take_binding_including_synthetic("visible");
  if (visible) {
    const auto* hook = visible->expression.as<Expression::DebugHook>();
    if (hook && hook->synthetic) visible.reset();
  }
  // Copied, not moved, as the setup call below needs the expression again.
  if (visible) drawn->set_binding("menubar-visible", *visible);

  // Only now may the base type change: lower_menu_items had to see a MenuBar to allow shortcuts
  // and roles.
  menu_bar->base_type = components.vertical_layout;
  menu_bar->children = {drawn, content};
  // The setup call receives these members, so they are marked as set although no binding here
  // gives them a value.
  for (std::string_view name : kMenuBarMembers) menu_bar->property_analysis[std::string(name)].is_set = true;
  window->children.push_back(menu_bar);

  // The content gets what is left below the bar; the window itself keeps
  // measuring the whole window.
  const NamedReference window_height = NamedReference::make(window, "height");
  visit_all_named_references_dyn(component, [&](NamedReference& reference) {
    if (reference == window_height) reference = content_height;
  });
  // This has to follow the walk, which redirects matching references; a redirected one here would
  // give the window the height of its content.
  if (window->geometry_props) window->geometry_props->height = window_height;

  // The arguments are positional: the three members, the item tree, the native menu switch, the
  // condition and the visibility. A missing condition or visibility becomes true. The original
  // condition is passed, not the one with the native test, so it also holds for a native bar.
  std::vector<Expression> arguments;
  for (std::string_view name : kMenuBarMembers) arguments.push_back(property_reference(menu_bar, name));
  arguments.emplace_back(Expression::ElementReference{tree->root_element});
  arguments.emplace_back(Expression::BoolLiteral{no_native_menu});
  arguments.push_back(condition ? *condition : Expression(Expression::BoolLiteral{true}));
  arguments.push_back(visible ? visible->expression : Expression(Expression::BoolLiteral{true}));
  component->init_code.constructor_code.push_back(
      {builtin_call(BuiltinFunctionKind::SetupMenuBar, std::move(arguments), menu_bar->to_source_location()),
       menu_bar});
  return true;
}

// The owner's base must be a builtin that accepts Menu. Returns the first such child, or null, and
// leaves it among the owner's children; the callers take only its items. `owner_name` serves the
// message alone.
ElementRc find_root_menu(const ElementRc& owner, std::string_view owner_name, BuildDiagnostics& diag) {
  const auto& builtin = owner->base_type.as_builtin();
  if (!builtin || !builtin->additional_accepted_child_types.contains("Menu"))
    i_tarno_common::internal_error("owner should accept Menu");
  ElementRc first;
  for (const ElementRc& child : owner->children) {
    if (!is_builtin(child->base_type, "Menu")) continue;
    if (!first) {
      first = child;
      continue;
    }
    diag.push_error(fmt::format("Only one Menu is allowed in a {}", owner_name), *child);
    diag.push_note("First Menu defined here", *first);
  }
  if (first) error_on_slot_default(first, builtin->name, diag);
  return first;
}

// Returns true when "show" was bound, which means that the popup menu is needed.
bool process_context_menu(const ElementRc& element, const UsefulMenuComponents& components, BuildDiagnostics& diag) {
  // An element based on an inheriting component declares no menu of its own; a Menu written here
  // is reported, and nothing is bound.
  if (!element->base_type.is(ElementTypeKind::Builtin)) {
    for (const ElementRc& child : element->children)
      if (is_builtin(child->base_type, "Menu"))
        diag.push_error("Menu must be declared inside the component inheriting ContextMenuArea", *child);
    return false;
  }
  // The first parameter of "show" is the position, which is passed on to the builtin call.
  const Expression position =
      Expression::FunctionParameterReference{0, Type::structure(i_tarno_compiler::get(BuiltinStruct::LogicalPosition))};
  std::vector<Expression> arguments;
  BuiltinFunctionKind show = BuiltinFunctionKind::ShowPopupMenu;
  if (is_builtin(element->base_type, "ContextMenuInternal")) {
    // Written as such in the widget library, which fills its entries.
    if (element->property_declarations.contains("entries")) return false;
    // This declaration also makes a second visit to the same element stop at the test above.
    element->property_declarations.insert_or_assign("entries", private_declaration(Type::array(components.menu_entry)));
    arguments = {Expression::ElementReference{element}, property_reference(element, "entries"), position};
    show = BuiltinFunctionKind::ShowPopupMenuInternal;
  } else {
    const ElementRc root_menu = find_root_menu(element, "ContextMenu", diag);
    if (!root_menu) {
      diag.push_error("ContextMenuArea should have a Menu", *element);
      return false;
    }
    if (root_menu->repeated)
      diag.push_error("ContextMenuArea's root Menu cannot be in a conditional or repeated element", *root_menu);
    // Lowering continues after the error above, so further mistakes inside the menu are reported
    // in the same run.
    const ComponentRc tree = lower_menu_items(element, std::exchange(root_menu->children, {}), components, diag);
    element->base_type = components.context_menu_internal;
    // The element takes on the members of the internal type, so the user's own declarations must
    // not carry the same names.
    for (const auto& [name, type] : components.context_menu_internal.property_list()) {
      auto own = element->property_declarations.find(name);
      if (own != element->property_declarations.end()) report_redefined(name, own->second, diag);
    }
    arguments = {Expression::ElementReference{element}, Expression::ElementReference{tree->root_element}, position};
  }
  // A binding that was already there is the user's. It is replaced and reported, since the
  // lowering provides the body of "show".
  std::optional<BindingExpression> replaced = element->set_binding(
      "show", plain_binding(builtin_call(show, std::move(arguments), element->to_source_location())));
  if (replaced) diag.push_error("'show' is not a callback in ContextMenuArea", replaced->to_source_location());
  return true;
}

// A tray icon without a menu is valid and needs no setup call, whereas a ContextMenuArea without
// one is an error.
void process_system_tray_icon(const ElementRc& element, const UsefulMenuComponents& components,
                              BuildDiagnostics& diag) {
  const ElementRc root_menu = find_root_menu(element, "SystemTrayIcon", diag);
  if (!root_menu) return;
  std::optional<Expression> condition;
  if (OptionalBox<RepeatedElementInfo> repeated = std::exchange(root_menu->repeated, std::nullopt)) {
    if (!repeated->is_conditional_element)
      diag.push_error("SystemTrayIcon's Menu cannot be in a repeated element", *root_menu);
    // The condition becomes a third argument of the setup call; without one the call has just two.
    condition = std::move(repeated->model);
  }
  const ComponentRc tree = lower_menu_items(element, std::exchange(root_menu->children, {}), components, diag);
  std::vector<Expression> arguments{Expression::ElementReference{element},
                                    Expression::ElementReference{tree->root_element}};
  if (condition) arguments.push_back(std::move(*condition));
  const ComponentRc component = element->enclosing_component.lock();
  if (!component) i_tarno_common::internal_error("a tray icon outside of any component");
  component->init_code.constructor_code.push_back(
      {builtin_call(BuiltinFunctionKind::SetupSystemTrayIcon, std::move(arguments), element->to_source_location()),
       element});
}

// Belongs after lower_menus: an area is recognised here by the ContextMenuInternal type it gets
// there, and its Menu must have given up its items by then.
void remove_root_menus(const ComponentRc& component) {
  recurse_elem_including_sub_components_no_borrow<int>(component, 0, [&](const ElementRc& element, const int&) {
    if (!is_builtin(element->base_type, "ContextMenuInternal") && !is_builtin(element->base_type, "SystemTrayIcon"))
      return 0;
    // Collected first, because moving a menu changes the children being iterated. The menus are
    // moved to the optimized elements, not simply dropped.
    std::vector<ElementRc> menus;
    for (const ElementRc& child : element->children)
      if (is_builtin(child->base_type, "Menu")) menus.push_back(child);
    for (const ElementRc& menu : menus) move_to_optimized_elements(menu, element);
    return 0;
  });
}

i_tarno_compiler::Task<Done> lower_menus(Document& document, i_tarno_compiler::TypeLoader& loader,
                                         BuildDiagnostics& diag) {
  // A document without menus ends here and imports nothing.
  const UsedMenus used = find_menus(document, diag);
  if (!used.any) co_return Done{};
  // Only a menu bar needs the drawn bar: a style may leave it out when its
  // users have context menus alone.
  ComponentRc menubar_impl;
  if (used.menu_bar) {
    menubar_impl = co_await import_one(loader, document, "MenuBar", "MenuBarImpl", diag);
    if (menubar_impl) menubar_impl = checked_menu_bar(std::move(menubar_impl), diag);
  }
  // Context menus and the drawn bar's drop-downs open the popup menu: without
  // one, neither is lowered. Tray icon menus are the platform's.
  ComponentRc popup_menu;
  if (used.menu_bar || used.context_menu)
    popup_menu = co_await import_one(loader, document, "Menu", "PopupMenuImpl", diag);
  // `menubar_impl` may be null here, because there is no menu bar, the import failed or a member
  // is missing.
  const UsefulMenuComponents components = useful_menu_components(*loader.type_register, menubar_impl);

  bool menu_bar_lowered = false;
  bool popup_menu_needed = false;
  const bool no_native_menu = loader.config.no_native_menu;
  document.visit_all_used_components([&](const ComponentRc& component) {
    recurse_elem_including_sub_components_no_borrow<int>(component, 0, [&](const ElementRc& element, const int&) {
      // A window needs both implementations, the bar to draw and the popup for its drop-downs; if
      // either is missing, its MenuBar stays as it is.
      if (popup_menu && components.menubar_impl && builtin_named(element, "Window"))
        menu_bar_lowered |= process_window(element, components, no_native_menu, diag);
      if (popup_menu && is_context_menu(element)) popup_menu_needed |= process_context_menu(element, components, diag);
      // Only an element that is the builtin itself is lowered, not one whose base is a component
      // inheriting it.
      if (builtin_named(element, "SystemTrayIcon") && is_builtin(element->base_type, "SystemTrayIcon"))
        process_system_tray_icon(element, components, diag);
      return 0;
    });
  });
  // Done once after the walk, however many windows share the drawn bar, and before the popup menu
  // is attached, since a context menu in the bar can be the only one that needs it.
  if (menu_bar_lowered) popup_menu_needed |= process_context_menus_of(components.menubar_impl, components, diag);
  // `popup_menu` is not null here: the flag can be raised only by steps that ran because the popup
  // menu was imported.
  if (popup_menu_needed) attach_popup_menu(document, popup_menu, components, diag);
  co_return Done{};
}

}  // namespace i_tarno_compiler::passes
