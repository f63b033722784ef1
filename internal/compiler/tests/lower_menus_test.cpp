// Menu bars, context menus and tray icon menus: the messages of misplaced
// menus, the popup menu a document gets, and a style lacking the menus.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "compiler/expression_tree/pretty_print.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/lower_menus.h"
#include "compiler/tests/compile_driver.h"

namespace i_tarno_compiler {
namespace {

namespace fs = std::filesystem;

// Compiles short sources and compares what lowering the menus leaves behind, mostly as exact text,
// so the order and wording of messages count as much as their presence. The tests up to the
// library one go through lower_source and read diagnostics, the document's popup menu and elements
// found by id. The MenuStyle tests instead compile normally, swap in a style written to a
// temporary directory, and call passes::lower_menus themselves, because the menus must resolve
// before the style that lacks them takes over. MenuCase carries a source and its whole expected
// output for both groups.
struct MenuCase {
  const char* source;
  const char* expected;
};

TEST(LowerMenus, EachMisuseIsReportedWhereItWasWritten) {
  const MenuCase cases[] = {
      {R"tarno(
export component App inherits Window {
    MenuBar { Menu { title: "A"; } }
    MenuBar { }
    MenuBar { }
}
)tarno",
       "4:5: error: Only one MenuBar is allowed in a Window\n"
       "3:5: note: First MenuBar defined here\n"
       "5:5: error: Only one MenuBar is allowed in a Window\n"
       "3:5: note: First MenuBar defined here\n"},
      {R"tarno(
export component App inherits Window {
    for i in 2: MenuBar { }
}
)tarno",
       "3:17: error: MenuBar cannot be in a repeated element\n"},
      {R"tarno(
export component App inherits Window {
    MenuBar { property <int> entries; }
}
)tarno",
       "3:15: error: Cannot re-define internal property 'entries'\n"},
      {R"tarno(
export component App inherits Window {
    ContextMenuArea {
        Menu {
            MenuItem { title: "a"; shortcut: @keys(Control + A); }
            MenuItem { title: "b"; role: quit; }
            Timer { interval: 1s; }
        }
        Menu { }
    }
}
)tarno",
       "9:9: error: Only one Menu is allowed in a ContextMenu\n"
       "4:9: note: First Menu defined here\n"
       "5:46: error: MenuItem shortcuts are currently only supported in the MenuBar\n"
       "6:42: error: 'role' is only supported on a 'MenuItem' in a 'MenuBar'\n"
       "7:13: error: Timer cannot be in a menu, move it outside of the menu\n"},
      {R"tarno(
export component App inherits Window {
    ContextMenuArea { }
    ContextMenuArea { if true: Menu { } }
    ContextMenuArea { property <int> entries; Menu { } }
    ContextMenuArea { show(p) => { } Menu { } }
}
)tarno",
       "3:5: error: ContextMenuArea should have a Menu\n"
       "4:32: error: ContextMenuArea's root Menu cannot be in a conditional or repeated element\n"
       "5:23: error: Cannot re-define internal property 'entries'\n"
       "6:23: error: 'show' is not a callback in ContextMenuArea\n"},
      {R"tarno(
component Area inherits ContextMenuArea { Menu { } }
export component App inherits Window {
    Area { Menu { } }
}
)tarno",
       "4:12: error: Menu must be declared inside the component inheriting ContextMenuArea\n"},
      {R"tarno(
export component App inherits SystemTrayIcon {
    for i in 2: Menu { }
}
)tarno",
       "3:17: error: SystemTrayIcon's Menu cannot be in a repeated element\n"},
      // A placeholder would put other elements among the menus.
      {R"tarno(
export component App inherits Window {
    MenuBar { @children }
}
export component Other inherits Window {
    MenuBar { Menu { title: "a"; @children } }
}
)tarno",
       "3:15: error: The @children placeholder is not allowed as a child of 'MenuBar'\n"
       "6:34: error: The @children placeholder is not allowed as a child of 'Menu'\n"},
      {R"tarno(
export component App inherits Window {
    out property <string> t: item.title;
    ContextMenuArea {
        Menu { item := MenuItem { title: "a"; } }
    }
}
)tarno",
       "3:30: error: Cannot access property or callback 'item.title' inside of a ContextMenuArea from enclosing "
       "component\n"},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.source);
    // The text is compared in the order the messages were reported, which need not be source
    // order: in the ContextMenuArea case the second Menu at 9:9 comes before the items at 5:46 and
    // 6:42. Reordering checks in the pass therefore changes these expectations.
    EXPECT_EQ(testing::describe_diagnostics(testing::lower_source(c.source, "widgets")), c.expected);
  }
}

// What the run leaves for the run time: the popup menu the document shows
// menus with, and that popup's initial focus.
TEST(LowerMenus, APopupMenuIsAttachedWhenAMenuOpensOne) {
  struct PopupCase {
    const char* source;
    // One flag states two expectations: that the style's implementation file was loaded, and that
    // the document ended up with a popup menu. The tray icon case has a Menu and still expects
    // neither.
    bool popup_menu;
  };
  const PopupCase cases[] = {
      {"export component App inherits Window { ContextMenuArea { Menu { MenuItem { title: \"a\"; } } } }\n", true},
      // The drawn bar opens its drop-down menus as popup menus.
      {"export component App inherits Window { MenuBar { Menu { title: \"a\"; } } }\n", true},
      {"export component App inherits SystemTrayIcon { Menu { MenuItem { title: \"a\"; } } }\n", false},
      {"export component App inherits Window { }\n", false},
  };
  for (const PopupCase& c : cases) {
    SCOPED_TRACE(c.source);
    testing::CompiledSource lowered = testing::lower_source(c.source);
    // The style's menus are loaded only for a document that needs them.
    bool loaded = false;
    // The result is accumulated with |= because the documents are visited one by one and a later
    // path that does not match must not clear an earlier hit. Only the end of the path is
    // compared, which leaves the style's directory open.
    for (const auto& [path, entry] : lowered.loader->documents)
      loaded |= path.display().ends_with("std-widgets-impl.tarno");
    EXPECT_EQ(loaded, c.popup_menu);
    EXPECT_EQ(testing::describe_diagnostics(lowered), "");
    // This is a reference into the document held by `lowered`, so `lowered` has to live until the
    // end of the iteration.
    const ComponentRc& popup = lowered.document()->popup_menu_impl;
    // Presence is compared before anything is dereferenced. A mismatch ends the whole test, while
    // a popup that is rightly absent goes on to the next case through the check below.
    ASSERT_EQ(popup != nullptr, c.popup_menu);
    if (!popup) continue;
    // front() on an empty vector is undefined, so the size has to be asserted, not just expected,
    // before the next line.
    ASSERT_EQ(popup->init_code.focus_setting_code.size(), 1u);
    EXPECT_EQ(pretty_print_to_string(popup->init_code.focus_setting_code.front()), "root-1.focus()");
  }
}

// The children an instance gives a window with a menu bar go below the bar,
// where the window's own content went.
TEST(LowerMenus, ChildrenGivenToAWindowWithAMenuBarJoinItsContent) {
  // MyWin places @children after its Rectangle, so the Text that App supplies must come second.
  // The menu bar must not turn up in this list, as it stays outside the content element.
  testing::CompiledSource lowered = testing::lower_source(R"tarno(
component MyWin inherits Window {
    MenuBar { Menu { title: "a"; } }
    Rectangle { }
    @children
}
export component App inherits MyWin {
    Text { text: "x"; }
}
)tarno",
                                                          "inline_required");
  EXPECT_EQ(testing::describe_diagnostics(lowered), "");
  const ElementRc content = find_element_by_id(lowered.component("App")->root_element, "root-child");
  ASSERT_NE(content, nullptr);
  std::string types;
  // Every type is followed by a space, including the last one, which is why the expected string
  // ends in a space.
  for (const ElementRc& child : content->children) types += child->base_type.to_string() + " ";
  EXPECT_EQ(types, "Rectangle Text ");
}

// The live preview draws the menu bar itself, whatever the platform has.
TEST(LowerMenus, WithoutNativeMenusTheBarIsAlwaysDrawn) {
  CompilerConfiguration config;
  // The setting has to be in place before the source is lowered, since the configuration is moved
  // into that call and has no effect from here afterwards.
  config.no_native_menu = true;
  testing::CompiledSource lowered = testing::lower_source(
      "export component App inherits Window { MenuBar { Menu { title: \"a\"; } } }\n", "widgets", std::move(config));
  EXPECT_EQ(testing::describe_diagnostics(lowered), "");
  const ComponentRc app = lowered.component("App");
  const ElementRc drawn = find_element_by_id(app->root_element, "root-menulayout");
  ASSERT_NE(drawn, nullptr);
  // An element with `repeated` set would be created by a condition or a loop; leaving it empty is
  // what makes the drawn bar unconditional.
  EXPECT_FALSE(drawn->repeated);
  ASSERT_EQ(app->init_code.constructor_code.size(), 1u);
  EXPECT_EQ(pretty_print_to_string(app->init_code.constructor_code.front().code),
            "SetupMenuBar(.entries, .sub-menu, .activated, (Weak), true, true, true, )");
}

// The widget library's own context menus get their entries once, however
// often the pass meets them.
TEST(LowerMenus, AContextMenuOfTheLibraryIsLoweredOnce) {
  testing::CompiledSource lowered =
      testing::lower_source("export component App inherits Window { MenuBar { } }\n", "widgets");
  // An empty MenuBar in the source is enough to bring in the style's popup menu, whose own tree
  // contains the context menu examined here.
  const ComponentRc popup = lowered.document()->popup_menu_impl;
  ASSERT_NE(popup, nullptr);
  const ElementRc inner = find_element_by_id(popup->root_element, "sub-menu-popup");
  ASSERT_NE(inner, nullptr);
  // The text is taken before the second call, so it is a snapshot that the last line can compare
  // with. It already names ShowPopupMenuInternal, which proves that the first run lowered this
  // element.
  const std::string show = pretty_print_to_string(inner->binding("show")->expression);
  EXPECT_EQ(show, "ShowPopupMenuInternal((Weak), sub-menu-popup.entries, _arg_0, )");
  const passes::UsefulMenuComponents components =
      passes::useful_menu_components(*lowered.loader->type_register, nullptr);
  // A false result means there was nothing left to do. The unchanged binding below matters as
  // well: lowering it again could wrap or replace the call without the return value showing it.
  EXPECT_FALSE(passes::process_context_menu(inner, components, lowered.diag));
  EXPECT_EQ(pretty_print_to_string(inner->binding("show")->expression), show);
}

// ---- A style without menus

// A custom style on an include path with the given implementation file.
class MenuStyle : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep apart tests that run at the same time in separate
    // processes, as each removes its directory when it ends.
    dir_ = fs::temp_directory_path() / fmt::format("tarno-menu-style-{}-{}", ::getpid(), test->name());
    fs::create_directories(dir_ / "custom");
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the loader looks for it. The style's folder holds only this stub; the implementation file is
    // written one level up, in the include path itself.
    std::ofstream(dir_ / "custom" / "std-widgets.tarno") << "export component Unused { }\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Compiled under a builtin style, so that the menus resolve, then lowered
  // with the custom style in its place: the diagnostics, then the element
  // types of the root component's tree.
  std::string lower(const char* implementations, const char* source) const {
    // Opening the stream truncates the file, so one test can call this method several times with
    // different implementations.
    std::ofstream(dir_ / "std-widgets-impl.tarno") << implementations;
    auto compiled = testing::compile_source(source);
    // The ASSERT macros return without a value and cannot be used in a method that returns a
    // string.
    EXPECT_EQ(testing::describe_diagnostics(compiled), "");
    // Both settings change after compiling and before the pass runs. Set any earlier, the stub
    // style would be used for the compilation as well; set any later, the pass would find the
    // builtin menus.
    compiled.loader->config.include_paths = {dir_};
    compiled.loader->style = "custom";
    i_tarno_compiler::Document* document = compiled.document_mut();
    compiled.loader->run(passes::lower_menus(*document, *compiled.loader, compiled.diag));
    std::string out = testing::describe_diagnostics(compiled);
    // The last component is the one described, so a source passed in has to put the component of
    // interest at its end.
    recurse_elem<std::size_t>(document->components.back()->root_element, 0,
                              [&](const ElementRc& element, const std::size_t& depth) {
                                // An empty string is padded to twice the depth: the root at depth
                                // 0 gets no indent, a Menu inside a MenuBar at depth 2 gets four
                                // spaces. The returned value becomes the depth of the element's
                                // children.
                                out += fmt::format("{:{}}{}\n", "", depth * 2, element->base_type.to_string());
                                return depth + 1;
                              });
    out += document->popup_menu_impl ? "popup menu\n" : "no popup menu\n";
    return out;
  }

  fs::path dir_;
};

constexpr const char* kMenuBarSource = "export component App inherits Window { MenuBar { Menu { title: \"a\"; } } }\n";
constexpr const char* kContextMenuSource =
    "export component App inherits Window { ContextMenuArea { Menu { MenuItem { title: \"a\"; } } } }\n";

TEST_F(MenuStyle, AMissingMenuImplementationIsAnErrorAndLowersNothingOfItsKind) {
  const MenuCase cases[] = {
      // Neither the bar nor the popup: the menu bar stays.
      {kMenuBarSource,
       "1:1: error: `MenuBar` style implementation could not be loaded from std-widgets\n"
       "1:1: error: `Menu` style implementation could not be loaded from std-widgets\n"
       "Window\n"
       "  MenuBar\n"
       "    Menu\n"
       "no popup menu\n"},
      // A context menu needs no drawn bar.
      {kContextMenuSource,
       "1:1: error: `Menu` style implementation could not be loaded from std-widgets\n"
       "Window\n"
       "  ContextMenuArea\n"
       "    Menu\n"
       "      MenuItem\n"
       "no popup menu\n"},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.source);
    // The implementation file exists and compiles but exports neither menu component, so this
    // covers a failed lookup of the component, not a missing file.
    EXPECT_EQ(lower("export component Other { }\n", c.source), c.expected);
  }
}

TEST_F(MenuStyle, MissingMembersAreReported) {
  // MenuBarImpl has `entries` but lacks two members, giving one error for each at the opening
  // brace, column 30. The file exports no popup component either, which adds the third message,
  // and the bar stays in the tree.
  EXPECT_EQ(lower("export component MenuBarImpl { in property <[MenuEntry]> entries; }\n", kMenuBarSource),
            fmt::format("{0}:1:30: error: MenuBarImpl doesn't have sub-menu\n"
                        "{0}:1:30: error: MenuBarImpl doesn't have activated\n"
                        "1:1: error: `Menu` style implementation could not be loaded from std-widgets\n"
                        "Window\n"
                        "  MenuBar\n"
                        "    Menu\n"
                        "no popup menu\n",
                        (dir_ / "std-widgets-impl.tarno").string()));
  // A popup component that is found but incomplete is reported and still used: the area becomes
  // ContextMenuInternal and the document gets its popup menu. Column 41 is where the base name
  // Window starts.
  EXPECT_EQ(lower("export component PopupMenuImpl inherits Window {\n"
                  "    in property <[MenuEntry]> entries;\n"
                  "    callback activated(entry: MenuEntry);\n"
                  "}\n",
                  kContextMenuSource),
            fmt::format("{}:1:41: error: PopupMenuImpl doesn't have sub-menu\n"
                        "Window\n"
                        "  ContextMenuInternal\n"
                        "    Menu\n"
                        "popup menu\n",
                        (dir_ / "std-widgets-impl.tarno").string()));
}

}  // namespace
}  // namespace i_tarno_compiler
