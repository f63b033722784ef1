// Copies of a loaded workspace: the copy's graph points only at its own
// objects, and changing it leaves the source untouched.
#include <gtest/gtest.h>

#include <optional>

#include "compiler/loader/typeloader.h"
#include "compiler/passes/import_passes.h"

namespace i_tarno_compiler {
namespace {

struct Loaded {
  BuildDiagnostics diag;
  std::unique_ptr<TypeLoader> loader;
};

std::unique_ptr<Loaded> load_snapshot(std::string text) {
  auto loaded = std::make_unique<Loaded>();
  loaded->loader = std::make_unique<TypeLoader>(CompilerConfiguration{}, passes::run_import_passes, loaded->diag);
  EXPECT_TRUE(loaded->loader->run(
      loaded->loader->load_file(SourcePath::file("/s/main.tarno"), std::move(text), false, loaded->diag)));
  return loaded;
}

TEST(Snapshot, EveryHandleIsRemappedAndTheSourceStaysUnchanged) {
  auto loaded = load_snapshot(R"(
import { Button } from "std-widgets.tarno";
export component Inner { in property <int> v; }
export component Main {
  property <int> n: 1;
  states [ big when n > 1: { r.width: 10px; } ]
  changed n => { r.width = 5px; }
  r := Rectangle { width: n * 1px; animate width { duration: 100ms; } }
  Inner { v <=> n; }
  for x in 3: Button { }
})");
  ASSERT_TRUE(loaded->diag.empty()) << loaded->diag.diagnostics().front().message;
  TypeLoader& source = *loaded->loader;
  const i_tarno_compiler::Document* document = source.get_document(SourcePath::file("/s/main.tarno"));
  ASSERT_TRUE(document);
  ElementRc root = document->components.back()->root_element;
  ElementRc r = find_element_by_id(root, "r");
  ASSERT_TRUE(r);

  // References to elements, as later passes make them.
  root->bindings.at("n").expression = Expression::PropertyReference{NamedReference::make(r, "width")};
  r->change_callbacks["width"].push_back(Expression::ElementReference{root});
  root->states.front().condition = Expression::PropertyReference{NamedReference::make(root, "n")};
  ElementRc inner = root->children.at(1);
  ElementRc repeated = root->children.at(2);
  inner->bindings.at("v").two_way_bindings = {{TwoWayBinding::Property{NamedReference::make(root, "n"), {}}},
                                              {TwoWayBinding::ModelData{repeated, {}}}};
  // Component members that lowering fills: a popup, a timer, an element
  // optimized out of the tree.
  ComponentRc main = document->components.back();
  auto popup = std::make_shared<Component>();
  popup->root_element = Element::make_rc(Element{});
  popup->root_element->enclosing_component = popup;
  popup->parent_element_link = r;
  main->popup_windows.push_back({popup,
                                 NamedReference::make(r, "x"),
                                 NamedReference::make(r, "y"),
                                 {},
                                 r,
                                 false,
                                 NamedReference::make(root, "n")});
  main->timers.push_back(
      {NamedReference::make(root, "n"), NamedReference::make(r, "width"), NamedReference::make(r, "height"), r});
  ElementRc optimized = Element::make_rc(Element{});
  optimized->enclosing_component = main;
  main->optimized_elements.push_back({optimized, r});
  // What embedding appends, a texture and a bitmap font among them.
  std::vector<EmbeddedResources>& resources =
      source.get_document_mut(SourcePath::file("/s/main.tarno"))->embedded_resources;
  resources.push_back({SourcePath::file("/s/a.png"), {EmbeddedResourceContent::FileBytes{}}});
  EmbeddedResourceContent::PreRenderedTextures texture;
  texture.textures.data = {1, 2, 3};
  resources.push_back({std::nullopt, {texture}});
  EmbeddedResourceContent::PreRenderedFont font;
  font.font.character_map = {U'a'};
  resources.push_back({SourcePath::file("/s/f.ttf"), {font}});

  Snapshotter snapshotter;
  auto copy = snapshotter.snapshot_type_loader(source);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->generation, source.generation);
  EXPECT_EQ(copy->forward_reference_counter, source.forward_reference_counter);
  EXPECT_TRUE(copy->dependents.empty());
  const i_tarno_compiler::Document* copied = copy->get_document(SourcePath::file("/s/main.tarno"));
  ASSERT_TRUE(copied);
  ElementRc root_copy = copied->components.back()->root_element;
  ElementRc r_copy = find_element_by_id(root_copy, "r");
  ASSERT_NE(root_copy, root);
  ASSERT_TRUE(r_copy);
  ASSERT_NE(r_copy, r);

  EXPECT_EQ(root_copy->enclosing_component.lock(), copied->components.back());
  EXPECT_EQ(root_copy->bindings.at("n").expression.as<Expression::PropertyReference>()->reference.element(), r_copy);
  EXPECT_EQ(r_copy->change_callbacks.at("width").front().as<Expression::ElementReference>()->element.lock(), root_copy);
  EXPECT_EQ(root_copy->states.front().condition->as<Expression::PropertyReference>()->reference.element(), root_copy);
  EXPECT_EQ(root_copy->states.front().property_changes.front().property.element(), r_copy);
  ASSERT_TRUE(r_copy->bindings.at("width").animation);
  auto animation = std::get<PropertyAnimation::Static>(r_copy->bindings.at("width").animation->value).animation;
  EXPECT_NE(animation, std::get<PropertyAnimation::Static>(r->bindings.at("width").animation->value).animation);
  // The instance of Inner is based on the copied component.
  ElementRc inner_copy = root_copy->children.at(1);
  EXPECT_EQ(inner_copy->base_type.as_component(), copied->components.front());
  const auto& links = inner_copy->bindings.at("v").two_way_bindings;
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(std::get<TwoWayBinding::Property>(links[0].value).property.element(), root_copy);
  EXPECT_EQ(std::get<TwoWayBinding::ModelData>(links[1].value).repeated_element.lock(), root_copy->children.at(2));
  const ComponentRc& main_copy = copied->components.back();
  ASSERT_EQ(main_copy->popup_windows.size(), 1u);
  const auto& popup_copy = main_copy->popup_windows[0];
  EXPECT_NE(popup_copy.component, popup);
  EXPECT_EQ(popup_copy.component->parent_element(), r_copy);
  EXPECT_EQ(popup_copy.x.element(), r_copy);
  EXPECT_EQ(popup_copy.parent_element, r_copy);
  EXPECT_EQ(popup_copy.is_open->element(), root_copy);
  ASSERT_EQ(main_copy->timers.size(), 1u);
  EXPECT_EQ(main_copy->timers[0].triggered.element(), r_copy);
  EXPECT_EQ(main_copy->timers[0].element.lock(), r_copy);
  ASSERT_EQ(main_copy->optimized_elements.size(), 1u);
  EXPECT_NE(main_copy->optimized_elements[0].element, optimized);
  EXPECT_EQ(main_copy->optimized_elements[0].element->enclosing_component.lock(), main_copy);
  EXPECT_EQ(main_copy->optimized_elements[0].former_parent.lock(), r_copy);
  ASSERT_EQ(copied->embedded_resources.size(), 3u);
  EXPECT_EQ(copied->embedded_resources[0].path, SourcePath::file("/s/a.png"));
  EXPECT_FALSE(copied->embedded_resources[1].path);
  EXPECT_EQ(std::get<EmbeddedResourceContent::PreRenderedTextures>(copied->embedded_resources[1].content.value)
                .textures.data,
            (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(
      std::get<EmbeddedResourceContent::PreRenderedFont>(copied->embedded_resources[2].content.value).font.character_map,
      std::vector<char32_t>{U'a'});
  // The widget library's documents are copied too.
  EXPECT_EQ(copy->documents.size(), source.documents.size());

  // Changing the copy leaves the source alone.
  r_copy->bindings.clear();
  root_copy->states.clear();
  copied->components.back()->id = "Changed";
  EXPECT_TRUE(r->bindings.contains("width"));
  EXPECT_EQ(root->states.size(), 1u);
  EXPECT_EQ(document->components.back()->id, "Main");
}

// The passes ask an element's registry whether anything holds a member
// (`is_referenced`) and key their tables by a reference's identity: the copy
// must answer as the source does, its holders sharing the copy's one
// reference. The root is filled before `r`, so its reference to `r.a`
// reaches `r`'s registry before `r` itself is filled.
TEST(Snapshot, CopiedReferencesAreTheCopysRegisteredOnes) {
  auto loaded = load_snapshot(R"(
export component Main {
  property <int> n: 1;
  property <int> spare: 2;
  property <int> w: r.a;
  r := Rectangle {
    property <int> a: n;
    property <int> b: n + 1;
  }
})");
  ASSERT_TRUE(loaded->diag.empty()) << loaded->diag.diagnostics().front().message;
  TypeLoader& source = *loaded->loader;
  ElementRc root = source.get_document(SourcePath::file("/s/main.tarno"))->components.back()->root_element;
  ElementRc r = find_element_by_id(root, "r");
  ASSERT_TRUE(r);

  Snapshotter snapshotter;
  auto copy = snapshotter.snapshot_type_loader(source);
  ASSERT_TRUE(copy);
  ElementRc root_copy = copy->get_document(SourcePath::file("/s/main.tarno"))->components.back()->root_element;
  ElementRc r_copy = find_element_by_id(root_copy, "r");
  ASSERT_TRUE(r_copy);

  const struct {
    const ElementRc& original;
    const ElementRc& copied;
    const char* name;
    bool referenced;
  } cases[] = {
      {root, root_copy, "n", true},
      {root, root_copy, "spare", false},
      {r, r_copy, "a", true},
      {r, r_copy, "b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.original->named_references.is_referenced(c.name), c.referenced);
    EXPECT_EQ(c.copied->named_references.is_referenced(c.name), c.referenced);
  }

  // The one reference the binding of `property` reads.
  const auto read = [](const ElementRc& element, const char* property) {
    std::optional<NamedReference> found;
    visit_recursive(element->bindings.at(property).expression, [&](const Expression& node) {
      if (const auto* reference = node.as<Expression::PropertyReference>()) found = reference->reference;
    });
    if (!found) ADD_FAILURE() << property << " reads no property";
    return found;
  };
  EXPECT_EQ(read(r_copy, "a"), read(r_copy, "b"));
  EXPECT_EQ(read(r_copy, "a"), NamedReference::make(root_copy, "n"));
  EXPECT_EQ(read(root_copy, "w"), NamedReference::make(r_copy, "a"));
  EXPECT_NE(read(root_copy, "w"), read(root, "w"));
}

TEST(Snapshot, NothingWhileALoadIsInFlightAndInvalidatedTreesAreShared) {
  auto loaded = load_snapshot("import { B } from \"b.tarno\"; export component A { }");
  TypeLoader& source = *loaded->loader;
  source.invalidate_document(SourcePath::file("/s/main.tarno"));
  Snapshotter snapshotter;
  auto copy = snapshotter.snapshot_type_loader(source);
  ASSERT_TRUE(copy);
  EXPECT_EQ(std::get<SyntaxNode>(copy->documents.at(SourcePath::file("/s/main.tarno")).document),
            std::get<SyntaxNode>(source.documents.at(SourcePath::file("/s/main.tarno")).document));

  source.loading[SourcePath::file("/s/other.tarno")];
  Snapshotter busy;
  EXPECT_FALSE(busy.snapshot_type_loader(source));
}

}  // namespace
}  // namespace i_tarno_compiler
