// A list view's compiler-provided `ensure-row-visible`, and the check that
// its children end up in the Flickable that body scrolls.
#include <gtest/gtest.h>

#include <string>

#include "compiler/expression_tree/pretty_print.h"
#include "compiler/passes/listview.h"
#include "compiler/tests/compile_driver.h"

namespace i_tarno_compiler {
namespace {

// Compiles the source, runs the check on each component and returns everything gathered in the
// same diagnostics. An empty result therefore also means that compiling reported nothing.
std::string flickable_diagnostics(std::string source) {
  auto compiled = testing::compile_source(std::move(source));
  for (const auto& component : compiled.document()->components)
    passes::check_children_in_flickable(component, compiled.diag);
  return testing::describe_diagnostics(compiled);
}

TEST(ListView, ChildrenMustBeDirectlyInAFlickable) {
  EXPECT_EQ(flickable_diagnostics(R"tarno(
export component ListView {
    public function ensure-row-visible(row: int, behavior: ScrollBehavior) {}
    VerticalLayout { @children }
}
)tarno"),
            "4:22: error: Place '@children' directly in a 'Flickable' so that 'ensure-row-visible' can scroll this "
            "'ListView'\n"
            "3:5: note: 'ensure-row-visible' is declared here\n");
  EXPECT_EQ(flickable_diagnostics(R"tarno(
export component ListView {
    public function ensure-row-visible(row: int, behavior: ScrollBehavior) {}
    Flickable { @children }
}
)tarno"),
            "");
  // Without the function nothing is checked.
  EXPECT_EQ(flickable_diagnostics("export component ListView { VerticalLayout { @children } }\n"), "");
}

// A list view whose root is the Flickable, and the body the inlining would
// have given the instance, copied by hand.
constexpr const char* kListView = R"tarno(
export component ListView inherits Flickable {
    in-out property <length> visible-height;
    in-out property <length> visible-width;
    public function ensure-row-visible(row: int, behavior: ScrollBehavior) {BODY}
}
export component App {
    lv := ListView {
        for i in 3: Rectangle { }
    }
}
)tarno";

// Fills the four-character placeholder, so an empty `body` gives `{}`, and requires a compile
// without diagnostics. Whatever is appended to the result was therefore reported by the lowering
// pass.
std::string lower(std::string body) {
  std::string source = kListView;
  source.replace(source.find("BODY"), 4, body);
  auto compiled = testing::compile_source(source);
  EXPECT_EQ(testing::describe_diagnostics(compiled), "");
  const auto list_view = find_element_by_id(compiled.component("App")->root_element, "lv");
  // The result is read from the binding on the instance `lv`, so the instance needs its own copy
  // before the pass runs.
  list_view->bindings.emplace("ensure-row-visible",
                              *compiled.component("ListView")->root_element->binding("ensure-row-visible"));
  passes::lower_ensure_row_visible(*compiled.document(), compiled.diag);
  return pretty_print_to_string(list_view->binding("ensure-row-visible")->expression) + "\n" +
         testing::describe_diagnostics(compiled);
}

TEST(ListView, TheEmptyBodyScrollsTheFlickableToTheRow) {
  // An empty body becomes the builtin call, with the function's row and behavior parameters passed
  // on as `_arg_0` and `_arg_1`. The bare newline at the end means no diagnostics.
  EXPECT_EQ(lower(""), "ListViewEnsureRowVisible((Weak), (Weak), _arg_0, _arg_1, )\n");
  // A body with code in it is kept as written and reported at the function's declaration, 5:5. The
  // error appears once, although the component and the instance both hold the binding.
  EXPECT_EQ(lower(" debug(row); "),
            "{ Debug((_arg_0/* as string */), ); }\n"
            "5:5: error: Remove the body of 'ensure-row-visible', the compiler provides it for a 'ListView'\n");
}

}  // namespace
}  // namespace i_tarno_compiler
