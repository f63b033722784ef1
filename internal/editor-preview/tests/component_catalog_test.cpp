#include "editor-preview/component_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "compiler/loader/experimental_features.h"
#include "workspace.h"

namespace i_tarno_editor_preview {

using i_tarno_compiler::Url;
namespace {

using testing::Workspace;

// Gives a pointer into `entries`, or null when no entry has the name; of duplicates the first
// wins. The pointer is valid only as long as the vector, so the tests keep the vector in a local.
const ComponentInformation* find(const std::vector<ComponentInformation>& entries, std::string_view name) {
  auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.name == name; });
  return found == entries.end() ? nullptr : &*found;
}

// The parse result is dereferenced without a check, so the text has to be a valid URL.
Url url(std::string_view text) { return *i_tarno_compiler::parse_url(text); }

// The predicate accepts everything, so an entry missing from the result was left out by the
// catalog itself and not by the test.
std::vector<ComponentInformation> exported(Workspace& ws) {
  std::vector<ComponentInformation> entries;
  all_exported_components(ws.loader(), [](const ComponentInformation&) { return true; }, entries);
  return entries;
}

TEST(ComponentCatalogTest, BuiltinElementsCarryTheirCategoriesAndDefaults) {
  auto ws = testing::single_file("component A { }");
  std::vector<ComponentInformation> entries;
  builtin_components(*ws.loader().type_register, entries);
  // The window kinds exist as builtins but must not be offered; `find` returning null is the
  // expected outcome here.
  for (const char* window : {"Window", "Dialog", "PopupWindow"}) EXPECT_FALSE(find(entries, window)) << window;

  const ComponentInformation* text = find(entries, "Text");
  ASSERT_TRUE(text);
  // Default values are expressions in source form, so the quotes belong to the value: it is
  // `"Text"` with its quotes, six characters long.
  EXPECT_EQ(text->default_properties, (std::vector<editing::PropertyChange>{{"text", "\"Text\""}}));
  // A builtin counts as exported although no file defines it, hence the empty `defined_at`.
  EXPECT_TRUE(text->is_builtin && text->is_exported && !text->defined_at);

  struct Expected {
    const char* name;
    const char* category;
    bool interactive;
    bool layout;
  };
  // Similar names need not share a category: one gesture handler is expected under "Basic
  // Elements", the other under "Gestures".
  const Expected expected[] = {
      {"ScaleRotateGestureHandler", "Basic Elements", true, false},
      {"SwipeGestureHandler", "Gestures", true, false},
      {"TouchArea", "Gestures", true, false},
      {"TextInput", "Keyboard Input", true, false},
      {"VerticalLayout", "Basic Layouts", false, true},
      {"Rectangle", "Basic Elements", false, false},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    const ComponentInformation* entry = find(entries, e.name);
    // A failed ASSERT leaves the whole test, so one missing element also skips the remaining rows
    // and the suffix check below.
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->category, e.category);
    EXPECT_EQ(entry->is_interactive, e.interactive);
    EXPECT_EQ(entry->is_layout, e.layout);
  }
  for (const ComponentInformation& entry : entries) {
    // The category is wider than the flag: each name ending in "Layout" belongs to "Basic
    // Layouts", but `is_layout` may be set only for the four names compared below.
    if (!entry.name.ends_with("Layout")) continue;
    EXPECT_EQ(entry.category, "Basic Layouts") << entry.name;
    const bool named = entry.name == "GridLayout" || entry.name == "FlexboxLayout" || entry.name == "VerticalLayout" ||
                       entry.name == "HorizontalLayout";
    EXPECT_EQ(entry.is_layout, named) << entry.name;
  }
}

TEST(ComponentCatalogTest, ExportedComponentsAreListedUnderTheirExportedNames) {
  // Three ways for a component to be seen: Button comes from the widget library, Inner is exported
  // under another name, and Local is not exported at all.
  Workspace ws({{"main.tarno", "import { Button } from \"std-widgets.tarno\";\nimport { Outer } from \"b.tarno\";\n"
                               "component Local { }\nexport component A { Button {} Outer {} Local {} }"},
                {"b.tarno", "component Inner { }\nexport { Inner as Outer }"}});
  std::vector<ComponentInformation> entries = exported(ws);
  const ComponentInformation* button = find(entries, "Button");
  ASSERT_TRUE(button);
  EXPECT_EQ(button->category, "Std-Widgets");
  EXPECT_EQ(button->default_properties, (std::vector<editing::PropertyChange>{{"text", "\"Button\""}}));
  // The importing document does not matter for widgets: the name stays plain, with no path
  // relative to `/w`.
  EXPECT_EQ(button->import_file_name(url("file:///w/main.tarno")), "std-widgets.tarno");
  // No file here imports Slider; it is expected because the catalog offers more of the widget
  // library than the workspace uses.
  const ComponentInformation* slider = find(entries, "Slider");
  ASSERT_TRUE(slider);
  // Vector equality also compares order, so the defaults must come as minimum, value, maximum.
  EXPECT_EQ(slider->default_properties,
            (std::vector<editing::PropertyChange>{{"minimum", "0"}, {"value", "42"}, {"maximum", "100"}}));
  EXPECT_TRUE(find(entries, "VerticalBox")->is_layout);
  for (const ComponentInformation& entry : entries)
    EXPECT_FALSE(entry.name.ends_with("Impl") || entry.name.ends_with("Popup") || entry.name == "PopupWindow")
        << entry.name;
  // This workspace runs with the default configuration; the interfaces appear only in the test
  // that switches their feature on.
  for (const ComponentInformation& entry : entries) EXPECT_NE(entry.category, "Std-Widget-Interfaces");

  const ComponentInformation* outer = find(entries, "Outer");
  ASSERT_TRUE(outer);
  // A component from a workspace file has the URL of its defining file as category, not that of
  // the file using it.
  EXPECT_EQ(outer->category, "file:///w/b.tarno");
  ASSERT_TRUE(outer->defined_at);
  EXPECT_EQ(outer->defined_at->second, 0u);
  EXPECT_EQ(outer->import_file_name(url("file:///w/main.tarno")), "b.tarno");
  // A renamed export is listed once, under the exported name; the internal name must not appear
  // beside it.
  EXPECT_FALSE(find(entries, "Inner"));
  EXPECT_FALSE(find(entries, "Local"));
  EXPECT_TRUE(find(entries, "A"));

  std::vector<ComponentInformation> local;
  // The local list is the counterpart of the exported one: A is in the same file but exported, so
  // only Local remains.
  file_local_components(ws.loader(), url("file:///w/main.tarno"), local);
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(local[0].name, "Local");
  EXPECT_FALSE(local[0].is_exported);
  EXPECT_EQ(local[0].category, "file:///w/main.tarno");
}

TEST(ComponentCatalogTest, InterfacesAreListedOnlyWithTheirFeature) {
  i_tarno_compiler::CompilerConfiguration config;
  // The feature set is a bit mask indexed by the enumerator's value: a feature with value n is
  // switched on by bit n.
  config.experimental_features = 1u << static_cast<unsigned>(i_tarno_compiler::ExperimentalFeature::Interfaces);
  Workspace ws({{"main.tarno", "import { ButtonInterface } from \"std-widget-interfaces.tarno\";\n"
                               "export component A { }"}},
               config);
  std::vector<ComponentInformation> entries = exported(ws);
  const ComponentInformation* button = find(entries, "ButtonInterface");
  ASSERT_TRUE(button);
  EXPECT_EQ(button->category, "Std-Widget-Interfaces");
  EXPECT_TRUE(button->is_interface && button->is_std_widget_interface && button->default_properties.empty());
  // Even without an importing document there is a name, as this import needs no base to be
  // relative to.
  EXPECT_EQ(button->import_file_name(std::nullopt), "std-widget-interfaces.tarno");
}

TEST(ComponentCatalogTest, FilesInALibraryTakeItsForm) {
  i_tarno_compiler::CompilerConfiguration config;
  config.library_paths["mylib"] = "/w/lib";
  Workspace ws({{"main.tarno", "import { B } from \"@mylib/a/b.tarno\";\nexport component A { B {} }"},
                {"lib/a/b.tarno", "export component B { }\ncomponent Hidden { }"},
                {"library/x.tarno", "export component X { }"}},
               config);
  EXPECT_EQ(libraryize_url(ws.loader(), url("file:///w/lib/a/b.tarno"))->text(), "file:///@mylib/a/b.tarno");
  // The library's root directory itself maps to the bare library name, without a trailing slash.
  EXPECT_EQ(libraryize_url(ws.loader(), url("file:///w/lib"))->text(), "file:///@mylib");
  // `/w/library` begins with the characters of `/w/lib` but is not inside it, so matching has to
  // respect whole path components.
  EXPECT_EQ(libraryize_url(ws.loader(), url("file:///w/library/x.tarno"))->text(), "file:///w/library/x.tarno");

  std::vector<ComponentInformation> entries = exported(ws);
  const ComponentInformation* b = find(entries, "B");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->category, "file:///@mylib/a/b.tarno");
  EXPECT_EQ(b->import_file_name(url("file:///w/main.tarno")), "@mylib/a/b.tarno");

  std::vector<ComponentInformation> local;
  file_local_components(ws.loader(), url("file:///w/lib/a/b.tarno"), local);
  // Hidden is not exported and would be a local component elsewhere, but a library's file yields
  // no local entries.
  EXPECT_TRUE(local.empty());
}

TEST(ComponentCatalogTest, OnlyTheMainFileOfALibraryProjectIsOffered) {
  struct Case {
    const char* project_root;  // empty: none configured
    const char* other_file;    // libraryize_url of l/ui/x.tarno, "<none>" when refused
  };
  const Case cases[] = {
      {"", "<none>"},
      {"/w/l", "file:///w/l/ui/x.tarno"},
      // A project root inside the library's root hides the library project.
      {"/w/l/ui", "file:///w/l/ui/x.tarno"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.project_root);
    i_tarno_compiler::CompilerConfiguration config;
    // The library path names a project file here instead of a directory. Its "main" entry is
    // relative to that file's directory, so `ui/main.tarno` means `/w/l/ui/main.tarno`, which
    // becomes plain `@lib`.
    config.library_paths["lib"] = "/w/l/tarno-project.json";
    if (*c.project_root) config.project_roots.push_back(i_tarno_compiler::SourcePath::file(c.project_root));
    Workspace ws({{"main.tarno", "import { L } from \"@lib\";\nexport component A { L {} }"},
                  {"l/tarno-project.json", R"({"edition": "1.18", "main": "ui/main.tarno"})"},
                  {"l/ui/main.tarno", "export component L { }"},
                  {"l/ui/x.tarno", "export component X { }"}},
                 config);
    std::optional<Url> main = libraryize_url(ws.loader(), url("file:///w/l/ui/main.tarno"));
    ASSERT_TRUE(main);
    EXPECT_EQ(main->text(), "file:///@lib");
    std::optional<Url> other = libraryize_url(ws.loader(), url("file:///w/l/ui/x.tarno"));
    // An empty result means the URL is refused, which is different from a URL returned unchanged
    // as in the last two cases.
    EXPECT_EQ(other ? std::string(other->text()) : "<none>", c.other_file);
  }
}

TEST(ComponentCatalogTest, ImportFileNamesAreRelativeToTheImportingDocument) {
  struct Case {
    const char* component;
    const char* importing;  // empty: none
    const char* name;       // "<none>": no import possible
  };
  // Paths are relative to the importing file's directory: from `/w/a/main.tarno` to
  // `/w/dir/x.tarno` the way is up out of `a`, then down, giving `../dir/x.tarno`. A document
  // importing itself gets an empty name, which is not the same as no name.
  const Case cases[] = {
      {"file:///w/a/x.tarno", "file:///w/a/main.tarno", "x.tarno"},
      {"file:///w/x.tarno", "file:///w/a/main.tarno", "../x.tarno"},
      {"file:///w/dir/x.tarno", "file:///w/a/main.tarno", "../dir/x.tarno"},
      {"file:///w/a/b/x.tarno", "file:///w/a/main.tarno", "b/x.tarno"},
      {"file:///w/a/main.tarno", "file:///w/a/main.tarno", ""},
      {"file:///w/a/x.tarno?v=1", "file:///w/a/main.tarno", "x.tarno?v=1"},
      {"https://h/x.tarno", "file:///w/a/main.tarno", "<none>"},
      {"file:///@lib/sub/x.tarno", "file:///w/main.tarno", "@lib/sub/x.tarno"},
      {"file:///w/a/x.tarno", "", "/w/a/x.tarno"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.component);
    std::optional<Url> importing;
    // Left unset for the last row, where nothing can serve as a base and the absolute path is
    // expected.
    if (*c.importing) importing = url(c.importing);
    EXPECT_EQ(import_file_name_for_url(url(c.component), false, importing).value_or("<none>"), c.name);
  }
  EXPECT_FALSE(import_file_name_for_url(std::nullopt, false, url("file:///w/main.tarno")));
}

}  // namespace
}  // namespace i_tarno_editor_preview
