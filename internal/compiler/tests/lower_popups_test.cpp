// Popup windows as popup components of the component they are written in,
// and the check that the enclosing component keeps out of them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "compiler/expression_tree/pretty_print.h"
#include "compiler/passes/lower_popups.h"
#include "compiler/tests/compile_driver.h"
#include "compiler/tests/object_model_util.h"

namespace i_tarno_compiler {
namespace {

using testing::id_or_type;

// Lowers the popup windows of small components and checks the records left on each component,
// printed as text. lower_popups_and_describe compiles a source, runs the pass over every component
// of the document, and then has describe_records print the records, following popups nested in
// popups; the diagnostics come last. The table tests compare that text in full, so a change to its
// format touches all their expectations. The last test calls the pass directly and inspects the
// objects, for links that the text does not show.
void describe_records(const ComponentRc& component, std::string indent, std::string& out) {
  for (const PopupWindow& popup : component->popup_windows) {
    const auto& root = popup.component->root_element;
    // `is_open` is set only in some records, so it is tested before its name is read. Of the cases
    // here, the one that reads popup.is-open from outside the popup prints an open state.
    out += fmt::format("{}popup {} ({}) in {}: {}{}", indent, id_or_type(*root), root->base_type.to_string(),
                       id_or_type(*popup.parent_element), popup.close_policy.to_string(),
                       popup.is_open ? ", open state " + popup.is_open->name() : "");
    // Two positions are printed: the record keeps the popup's x and y, while the geometry of its
    // root names a single dummy property for both axes. For a popup called `inner` that is
    // popup-inner-dummy twice.
    out += fmt::format(", at {} {}, laid out from {} {}\n", popup.x.name(), popup.y.name(),
                       root->geometry_props->x.name(), root->geometry_props->y.name());
    // A nested popup is recorded on the component of the popup around it, not on the outer
    // component, so it is reached only by recursing. The recursion ends at a component without
    // popups.
    describe_records(popup.component, indent + "  ", out);
  }
}

// Every component of the document lowered in order, then its records.
std::string lower_popups_and_describe(std::string source) {
  auto compiled = testing::compile_source(std::move(source));
  // Nothing may be reported before the pass runs; every diagnostic in the returned text then comes
  // from the pass, including the deprecation warnings.
  EXPECT_EQ(testing::describe_diagnostics(compiled), "");
  for (const auto& component : compiled.document()->components)
    passes::lower_popups(component, *compiled.loader->type_register, compiled.diag);
  std::string out;
  for (const auto& component : compiled.document()->components) {
    // After the pass the root of such a component is a plain Window, so its type no longer tells
    // that it was written as a popup; the flag does.
    if (component->inherits_popup_window)
      out += fmt::format("{} inherits a popup window, root {}\n", component->id,
                         component->root_element->base_type.to_string());
    describe_records(component, "", out);
  }
  return out + testing::describe_diagnostics(compiled);
}

struct PopupCase {
  const char* source;
  const char* expected;
};

TEST(LowerPopups, PopupsBecomeRecordsOfTheirComponent) {
  // In the first case `inner` is written inside `popup`, and its line is indented by two spaces
  // under that of `popup` because App itself holds one record only.
  const PopupCase cases[] = {
      {R"tarno(
export component App {
    r := Rectangle {
        popup := PopupWindow {
            inner := PopupWindow { }
        }
    }
}
)tarno",
       "popup popup (Window) in r: close-on-click, at x y, laid out from popup-popup-dummy popup-popup-dummy\n"
       "  popup inner (Window) in popup: close-on-click, at x y, laid out from popup-inner-dummy "
       "popup-inner-dummy\n"},
      // A component inheriting a popup window is one where it is used.
      {R"tarno(
component Menu inherits PopupWindow { close-policy: no-auto-close; }
export component App {
    m := Menu { }
}
)tarno",
       "Menu inherits a popup window, root Window\n"
       "popup m (Menu) in root: no-auto-close, at x y, laid out from popup-m-dummy popup-m-dummy\n"},
      // The open state read from outside is mirrored on the enclosing root.
      {R"tarno(
export component App {
    out property <bool> shown: popup.is-open;
    popup := PopupWindow { close-policy: close-on-click-outside; }
    TouchArea { clicked => { popup.show(); popup.close(); } }
}
)tarno",
       "popup popup (Window) in root: close-on-click-outside, open state popup-popup-is-open, at x y, laid out "
       "from popup-popup-dummy popup-popup-dummy\n"},
  };
  for (const PopupCase& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(lower_popups_and_describe(c.source), c.expected);
  }
}

TEST(LowerPopups, ClosePolicyAndItsDeprecatedForm) {
  // The old boolean maps to a policy: false gives no-auto-close and true gives close-on-click. A
  // value that is not constant adds an error and leaves close-on-click. When both properties are
  // set, close-policy wins and the conflict error replaces the warning. Positions are those of the
  // value: in the first source `false` starts at column 59.
  const PopupCase cases[] = {
      {"export component App { p := PopupWindow { close-on-click: false; } }\n",
       "popup p (Window) in root: no-auto-close, at x y, laid out from popup-p-dummy popup-p-dummy\n"
       "1:59: warning: The property 'close-on-click' has been deprecated: Please use 'close-policy' instead\n"},
      {"export component App { p := PopupWindow { close-on-click: true; } }\n",
       "popup p (Window) in root: close-on-click, at x y, laid out from popup-p-dummy popup-p-dummy\n"
       "1:59: warning: The property 'close-on-click' has been deprecated: Please use 'close-policy' instead\n"},
      {R"tarno(
export component App {
    in property <bool> c;
    p := PopupWindow { close-on-click: c; }
}
)tarno",
       "popup p (Window) in root: close-on-click, at x y, laid out from popup-p-dummy popup-p-dummy\n"
       "4:40: warning: The property 'close-on-click' has been deprecated: Please use 'close-policy' instead\n"
       "4:40: error: The close-on-click property only supports constants at the moment\n"},
      {R"tarno(
export component App {
    p := PopupWindow { close-policy: no-auto-close; close-on-click: true; }
}
)tarno",
       "popup p (Window) in root: no-auto-close, at x y, laid out from popup-p-dummy popup-p-dummy\n"
       "3:69: error: close-policy and close-on-click cannot be set at the same time\n"},
  };
  for (const PopupCase& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(lower_popups_and_describe(c.source), c.expected);
  }
}

TEST(LowerPopups, TheEnclosingComponentCannotReachIntoThePopup) {
  // A property read several times is reported once, at its first use: v1, v2 and v3 all read
  // inner.visible, and only 4:29 appears. The messages do not follow source order, as 4:29
  // precedes 3:30. A focus call names the element instead of a property. The popup is still
  // recorded despite the errors.
  const PopupCase cases[] = {
      {R"tarno(
export component App {
    out property <length> w: popup.width;
    out property <bool> v1: inner.visible;
    out property <bool> v2: inner.visible;
    out property <bool> v3: inner.visible;
    TouchArea { clicked => { inner.clicked(); scope.focus(); } }
    popup := PopupWindow {
        inner := TouchArea { }
        scope := FocusScope { }
    }
}
)tarno",
       "popup popup (Window) in root: close-on-click, at x y, laid out from popup-popup-dummy popup-popup-dummy\n"
       "4:29: error: Cannot access property or callback 'inner.visible' inside of a PopupWindow from enclosing "
       "component\n"
       "3:30: error: Cannot access property or callback 'popup.width' inside of a PopupWindow from enclosing "
       "component\n"
       "7:36: error: Cannot access property or callback 'inner.clicked' inside of a PopupWindow from enclosing "
       "component\n"
       "7:53: error: Cannot access element 'scope' inside of a PopupWindow from enclosing component\n"},
      // A two-way link is reported where it is written.
      {R"tarno(
export component App {
    in-out property <string> text <=> field.text;
    popup := PopupWindow {
        field := TextInput { }
    }
}
)tarno",
       "popup popup (Window) in root: close-on-click, at x y, laid out from popup-popup-dummy popup-popup-dummy\n"
       "3:35: error: Cannot access property or callback 'field.text' inside of a PopupWindow from enclosing "
       "component\n"},
  };
  for (const PopupCase& c : cases) {
    SCOPED_TRACE(c.source);
    // For the two-way link the position 3:35 is that of the arrow, not of the linked property
    // after it.
    EXPECT_EQ(lower_popups_and_describe(c.source), c.expected);
  }
}

TEST(LowerPopups, PopupRootIsOpenInsideAndParentKnowsItsPopup) {
  auto compiled = testing::compile_source(R"tarno(
export component App {
    r := Rectangle {
        popup := PopupWindow { forward-focus: ti; ti := TextInput { } }
    }
}
)tarno");
  const auto app = compiled.component("App");
  // The element is looked up before the pass so that the same object can be checked for what the
  // pass did to it.
  const auto r = find_element_by_id(app->root_element, "r");
  passes::lower_popups(app, *compiled.loader->type_register, compiled.diag);
  ASSERT_EQ(app->popup_windows.size(), 1u);
  EXPECT_TRUE(r->children.empty());
  // The popup has left the children of `r`, so this flag is what remains on `r` to tell that it
  // had one.
  EXPECT_TRUE(r->lowering_flags.has_popup_child);
  const auto& popup = app->popup_windows.front().component;
  EXPECT_EQ(popup->parent_element(), r);
  // Inside the popup the property is a constant; code outside goes through the mirrored state
  // covered by the first test.
  EXPECT_EQ(pretty_print_to_string(popup->root_element->binding("is-open")->expression), "true");
  // Elements moved into the popup must name the popup as their component and no longer App. The
  // link is weak, so it is locked for the comparison.
  EXPECT_EQ(popup->root_element->children.front()->enclosing_component.lock(), popup);
  // The popup's own focus function runs when it opens.
  ASSERT_EQ(popup->init_code.focus_setting_code.size(), 1u);
  // forward-focus names `ti`, yet the expected code calls focus on the popup's root and leaves the
  // forwarding to that function.
  EXPECT_EQ(pretty_print_to_string(popup->init_code.focus_setting_code.front()), "popup.focus()");
}

}  // namespace
}  // namespace i_tarno_compiler
