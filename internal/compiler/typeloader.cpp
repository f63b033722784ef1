// Root register of a compilation and snapshots of registers.
#include "compiler/typeloader.h"

#include "common/internal_error.h"
#include "compiler/builtin_elements.h"

namespace i_tarno_compiler::typeloader {

using element_type::ElementType;
using element_type::ElementTypeKind;
using typeregister::TypeRegister;
using typeregister::TypeRegisterRc;

namespace {

// A global is used through a component whose root element is the builtin, so
// that lookups of its members go through the same path as user globals.
std::shared_ptr<object_tree::Component> global_component(
    const std::string& name, const std::shared_ptr<const native_class::BuiltinElement>& element) {
  // The component has the global's name as its id and a fresh root element whose base type is the
  // builtin. The builtin element itself is const and stays untouched.
  auto root = std::make_shared<object_tree::Element>();
  root->base_type = ElementType::builtin(element);
  auto component = std::make_shared<object_tree::Component>();
  component->id = name;
  component->root_element = std::move(root);
  return component;
}

}  // namespace

// Starts from a register that has the builtin types and sorts each catalogue entry into one place:
// a dedicated slot, a global component, or the table of elements. Accepted child names that reach
// the last test get no entry there.
TypeRegisterRc root_register(std::uint32_t experimental_features) {
  TypeRegisterRc tr = TypeRegister::with_builtin_types();
  const auto& catalogue = builtin_elements::builtin_elements();
  for (const auto& [child, parents] : catalogue.child_uses) {
    auto& accepting = tr->context_restricted_types[child];
    accepting.insert(parents.begin(), parents.end());
  }
  for (const auto& [name, element] : catalogue.elements) {
    // The two name tests come first, so these entries go to their slots and never into `elements`.
    // Both compare exact names; an element renamed in the catalogue would fall through to the
    // later branches and leave its slot as `with_builtin_types` made it.
    if (name == "PropertyAnimation") {
      tr->property_animation_type = ElementType::builtin(element);
    } else if (name == "Empty") {
      tr->empty_type = ElementType::builtin(element);
    } else if (element->is_global) {
      tr->add_with_name(name, global_component(name, element));
    } else if (!catalogue.accepted_child_names.contains(name)) {
      tr->elements.insert_or_assign(name, ElementType::builtin(element));
    }
  }
  tr->experimental_features = experimental_features;
  return tr;
}

std::shared_ptr<object_tree::Component> Snapshotter::create_component(
    const std::shared_ptr<object_tree::Component>& source) {
  auto copy = std::make_shared<object_tree::Component>();
  copy->id = source->id;
  copy->root_element = std::make_shared<object_tree::Element>();
  // The key is a raw address. `component_pairs_` holds the source as well as the copy, so while
  // this object lives that address cannot be reused by another component and the weak entry cannot
  // expire.
  copied_components_.insert_or_assign(source.get(), copy);
  component_pairs_.emplace_back(source, copy);
  return copy;
}

std::shared_ptr<object_tree::Component> Snapshotter::use_component(
    const std::shared_ptr<object_tree::Component>& source) const {
  auto found = copied_components_.find(source.get());
  if (found == copied_components_.end()) return nullptr;
  return found->second.lock();
}

ElementType Snapshotter::snapshot_element_type(const ElementType& type) const {
  switch (type.kind()) {
    case ElementTypeKind::Component:
    case ElementTypeKind::Interface: {
      // A type of these kinds may carry no component, and then there is nothing to replace.
      // Otherwise `create_component` must already have run for it, or the lookup gives null and
      // the program stops.
      if (!type.as_component()) return type;
      auto copy = use_component(type.as_component());
      if (!copy) i_tarno_common::internal_error("I can unwrap at this point");
      if (type.is(ElementTypeKind::Component)) return ElementType::component(std::move(copy));
      return ElementType::interface(std::move(copy));
    }
    case ElementTypeKind::Builtin:
    case ElementTypeKind::Error:
    case ElementTypeKind::Global:
      return type;
  }
  // Reached only for a value outside the enumerators above. Without a `default`, a compiler can
  // point out a newly added kind.
  return type;
}

// Unlike a component copy, this copy is not kept alive here. The caller must own it until the last
// `use_element` or `snapshot_expression` that needs it.
void Snapshotter::register_element_copy(const object_tree::ElementRc& source, const object_tree::ElementRc& copy) {
  copied_elements_.insert_or_assign(source.get(), copy);
}

object_tree::ElementRc Snapshotter::use_element(const object_tree::ElementRc& source) const {
  auto found = copied_elements_.find(source.get());
  if (found == copied_elements_.end()) i_tarno_common::internal_error("Elements should have been known at this point");
  auto copy = found->second.lock();
  if (!copy) i_tarno_common::internal_error("Must be able to upgrade here");
  return copy;
}

namespace {

using expression_tree::Expression;
using namedreference::NamedReference;

// Rewrites, in a tree already copied, every handle that names an element of
// the source trees.
class ExpressionSnapshot {
 public:
  explicit ExpressionSnapshot(Snapshotter& snapshotter) : snapshotter_(snapshotter) {}

  void reference(NamedReference& r) { r = r.snapshot(snapshotter_); }
  void reference(std::optional<NamedReference>& r) {
    if (r) reference(*r);
  }
  void element(object_tree::ElementWeak& weak) {
    if (auto original = weak.lock()) weak = snapshotter_.use_element(original);
  }
  // A layout item holds its element directly, so null is tested without locking. The constraints
  // are optional references, and the unset ones are left alone.
  void item(layout::LayoutItem& item) {
    if (item.element) item.element = snapshotter_.use_element(item.element);
    auto& c = item.constraints;
    for (auto* r : {&c.min_width, &c.max_width, &c.min_height, &c.max_height, &c.preferred_width,
                    &c.preferred_height, &c.horizontal_stretch, &c.vertical_stretch})
      reference(*r);
  }
  void geometry(layout::LayoutGeometry& g) {
    for (auto* r : {&g.rect.x_reference, &g.rect.y_reference, &g.rect.width_reference, &g.rect.height_reference,
                    &g.spacing_horizontal, &g.spacing_vertical, &g.alignment, &g.padding_horizontal.begin,
                    &g.padding_horizontal.end, &g.padding_vertical.begin, &g.padding_vertical.end})
      reference(*r);
  }
  void grid(layout::GridLayout& l) {
    for (auto& e : l.elems) {
      // Copying an expression copies the shared pointer to the cell, not the cell. Cloning it
      // gives the copied layout a cell of its own instead of one shared with the source tree.
      if (e.cell) e.cell = std::make_shared<layout::GridLayoutCell>(*e.cell);
      item(e.item);
    }
    geometry(l.geometry);
  }
  void box(layout::BoxLayout& l) {
    for (auto& e : l.elems) item(e);
    geometry(l.geometry);
  }
  void flexbox(layout::FlexboxLayout& l) {
    for (auto& e : l.elems) item(e);
    geometry(l.geometry);
  }
  void links(expression_tree::BindingExpression& binding) {
    for (auto& link : binding.two_way_bindings) {
      if (auto* p = std::get_if<expression_tree::TwoWayBinding::Property>(&link.value))
        reference(p->property);
      else
        element(std::get<expression_tree::TwoWayBinding::ModelData>(link.value).repeated_element);
    }
  }

  // Rewrites the handles stored in this one node; subexpressions arrive as calls of their own from
  // the recursive visit. A node has one kind, so the first match returns, and kinds not listed
  // pass through unchanged.
  void node(Expression& e) {
    using X = Expression;
    if (auto* p = e.as<X::PropertyReference>()) return reference(p->reference);
    if (auto* p = e.as<X::ElementReference>()) return element(p->element);
    if (auto* p = e.as<X::RepeaterIndexReference>()) return element(p->element);
    if (auto* p = e.as<X::RepeaterModelReference>()) return element(p->element);
    // The callee needs rewriting only when it is a callback or a function reference; another
    // callee is left as it is.
    if (auto* p = e.as<X::FunctionCall>()) {
      if (auto* c = std::get_if<expression_tree::Callable::Callback>(&p->function.value)) reference(c->reference);
      if (auto* f = std::get_if<expression_tree::Callable::Function>(&p->function.value)) reference(f->reference);
      return;
    }
    if (auto* p = e.as<X::PathData>()) {
      if (auto* elements = std::get_if<expression_tree::Path::Elements>(&p->path.value))
        for (auto& path_element : elements->elements)
          for (auto& [name, binding] : path_element.bindings) links(binding);
      return;
    }
    if (auto* p = e.as<X::LayoutCacheAccess>()) return reference(p->layout_cache_prop);
    if (auto* p = e.as<X::GridRepeaterCacheAccess>()) return reference(p->layout_cache_prop);
    if (auto* p = e.as<X::OrganizeGridLayout>()) return grid(p->layout);
    if (auto* p = e.as<X::ComputeBoxLayoutInfo>()) return box(p->layout);
    if (auto* p = e.as<X::ComputeGridLayoutInfo>()) {
      // The organized-data reference lies beside the layout and not in it, so `grid` does not
      // reach it.
      reference(p->layout_organized_data_prop);
      return grid(p->layout);
    }
    if (auto* p = e.as<X::SolveBoxLayout>()) return box(p->layout);
    if (auto* p = e.as<X::SolveGridLayout>()) {
      reference(p->layout_organized_data_prop);
      return grid(p->layout);
    }
    if (auto* p = e.as<X::SolveFlexboxLayout>()) return flexbox(p->layout);
    if (auto* p = e.as<X::ComputeFlexboxLayoutInfo>()) return flexbox(p->layout);
  }

 private:
  Snapshotter& snapshotter_;
};

}  // namespace

expression_tree::Expression Snapshotter::snapshot_expression(const expression_tree::Expression& expression) {
  // The rewriting works in place, so it is given a copy and the caller's expression keeps its
  // handles.
  Expression copy = expression;
  ExpressionSnapshot rewrite(*this);
  expression_tree::visit_recursive_mut(copy, [&](Expression& node) { rewrite.node(node); });
  return copy;
}

TypeRegisterRc Snapshotter::snapshot_type_register(const TypeRegisterRc& source) {
  if (auto found = copied_type_registers_.find(source.get()); found != copied_type_registers_.end())
    return found->second;
  auto copy = std::make_shared<TypeRegister>();
  // The entry must exist before the contents are copied, because that step gets this snapshotter
  // and may ask for the same register again. Stored later, a cycle of registers would recurse
  // without end.
  copied_type_registers_.emplace(source.get(), copy);
  *copy = TypeRegister::snapshot(*source, *this);
  return copy;
}

}  // namespace i_tarno_compiler::typeloader
