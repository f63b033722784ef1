#include "lsp/language/completion/element_scope.h"

#include <memory>

#include <gtest/gtest.h>

#include "compiler/types/typeregister.h"

namespace tarno_lsp::language::completion {
namespace {

using i_tarno_compiler::ElementType;

// A component whose root element inherits the component itself: the loader
// refuses to build one, but the walks must not trust it.
struct SelfInheriting {
  std::shared_ptr<i_tarno_compiler::Component> component = std::make_shared<i_tarno_compiler::Component>();

  SelfInheriting() {
    component->id = "Loop";
    component->root_element = std::make_shared<i_tarno_compiler::Element>();
    component->root_element->base_type = ElementType::component(component);
  }
  ~SelfInheriting() { component->root_element->base_type = ElementType::error(); }
};

TEST(ElementScope, WalksOverBaseComponentsStopAtACycle) {
  SelfInheriting loop;
  auto tr = i_tarno_compiler::TypeRegister::with_builtin_types();
  auto acceptance = accepts_children(ElementType::component(loop.component), *tr);
  EXPECT_TRUE(acceptance.accepts_any_element);
  EXPECT_TRUE(acceptance.has_reserved_properties);
  EXPECT_EQ(de_normalize_property_name_with_element(loop.component->root_element, "my-count"), "my-count");
}

}  // namespace
}  // namespace tarno_lsp::language::completion
