// Menus leave the element tree: the `Menu`, `MenuItem` and `MenuSeparator`
// elements of a window's `MenuBar`, of a `ContextMenuArea` and of a
// `SystemTrayIcon` become a menu item tree, a component of `MenuItem`s that
// the run time reads as the menu's entries. A menu bar becomes a vertical
// layout of the style's drawn bar (only where the platform has no native
// one) over the window's content; a context menu area becomes the builtin
// that opens the style's popup menu.
//
// A style on an include path may lack the drawn bar or the popup menu: an
// error naming the widget, with what the import reported, never an abort.
#pragma once

#include <string_view>
#include <vector>

#include "compiler/loader/typeloader.h"
#include "compiler/object_tree/component.h"
#include "compiler/support/task.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::passes {

// What the lowering looks up once per run.
struct UsefulMenuComponents {
  // Null when the style lacks it: menu bars are then left as they are.
  ComponentRc menubar_impl;
  ElementType vertical_layout;
  ElementType context_menu_internal;
  ElementType empty;
  ElementType menu_item_element;
  Type menu_entry;
};

// The builtin elements and types of the register; a missing one is a broken
// catalogue and stops the program.
UsefulMenuComponents useful_menu_components(const i_tarno_compiler::TypeRegister& tr, ComponentRc menubar_impl);

// Every used component; imports the style's components only when a menu
// element is used, and attaches the popup menu to the document when a
// context menu (or a drawn menu bar's drop-down) needs it.
i_tarno_compiler::Task<Done> lower_menus(Document& document, i_tarno_compiler::TypeLoader& loader,
                                         BuildDiagnostics& diag);

// Lowers the menu bar among the window's children; true when there was one.
bool process_window(const ElementRc& window, const UsefulMenuComponents& components, bool no_native_menu,
                    BuildDiagnostics& diag);

// The menu item tree of `menu`, the elements that formed the menu of
// `parent`, appended to the parent's component.
ComponentRc lower_menu_items(const ElementRc& parent, std::vector<ElementRc> menu,
                             const UsefulMenuComponents& components, BuildDiagnostics& diag);

// True when the element was lowered now and needs the popup menu; an element
// lowered before is left alone.
bool process_context_menu(const ElementRc& element, const UsefulMenuComponents& components, BuildDiagnostics& diag);

void process_system_tray_icon(const ElementRc& element, const UsefulMenuComponents& components, BuildDiagnostics& diag);

// The first `Menu` child of `owner`; further ones are reported with
// `owner_name` ("ContextMenu", "SystemTrayIcon").
ElementRc find_root_menu(const ElementRc& owner, std::string_view owner_name, BuildDiagnostics& diag);

// Takes the emptied root menus of lowered context menus and tray icons out
// of the tree, into the component's optimized elements.
void remove_root_menus(const ComponentRc& component);

}  // namespace i_tarno_compiler::passes
