// The window at the root of every component shown on its own, and the
// import-time report of window elements used where they open no window.
#pragma once

#include "compiler/object_tree/forward.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler {
class TypeRegister;
}  // namespace i_tarno_compiler

namespace i_tarno_compiler::passes {

// Whether the element already is a window: its builtin base is "Window",
// "Dialog", "WindowItem", "PopupWindow" or "SystemTrayIcon", or it has no
// builtin base at all (a global, an interface or an error type).
bool inherits_window(const Element& element);

// Gives the component a `Window` root unless its root is window-like. The
// root element object stays the root (everything holding it keeps holding
// the window) and a new content element takes over its id, type, children,
// debug entries and the bindings of its type's properties; sizes are linked
// both ways and every reference to a moved property, in the trees and in the
// init code, names the content element afterwards. The window's background
// defaults to the style's "window-background" of `style_metrics`.
void ensure_window(const ComponentRc& component, const i_tarno_compiler::TypeRegister& tr,
                   const ComponentRc& style_metrics, BuildDiagnostics& diag);

// Warns about window elements used as children and reports system-tray icons
// that are not the root of their component. Changes nothing.
void warn_about_child_windows(const ComponentRc& component, BuildDiagnostics& diag);

}  // namespace i_tarno_compiler::passes
