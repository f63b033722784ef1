// Element trees from syntax: the child loop with its slot placeholders and
// assignments, repeated, conditional and match elements, list views, states
// and child implementations.
#include "compiler/object_tree/from_node.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/loader/experimental_features.h"
#include "compiler/object_tree/child_nodes.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/element_body.h"
#include "compiler/object_tree/interfaces/interfaces.h"
#include "compiler/object_tree/states/states.h"
#include "compiler/object_tree/typed_slots/typed_slots.h"
#include "compiler/syntax/names.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler {

namespace {

// For children the parser creates even from faulty source, so a missing one ends in an internal
// error and not in a diagnostic. Children the user may leave out are read with child_node_of and
// tested instead.
SyntaxNode grammar_child(const SyntaxNode& node, SyntaxKind kind) {
  auto child = child_node_of(node, kind);
  if (!child) i_tarno_common::internal_error("a syntax node without a child that the grammar always creates");
  return *child;
}

std::string normalized_identifier(const SyntaxNode& node) {
  return normalize_identifier(node.child_text(SyntaxKind::Identifier).value_or(""));
}

// The same component, with `points` taking the placeholders of a sub-tree.
ElementTreeContext with_points(const ElementTreeContext& context, NameMap<ChildrenInsertionPoint>& points) {
  // Only the map is swapped. The other members are passed on, in_slot_default among them, so that
  // elements deep inside a slot's default content still see it; a member added to the context must
  // be added here too. The result refers to `points`, which has to outlive it.
  return {points, context.declared_slots, context.is_legacy_syntax, context.diag, context.tr, context.in_slot_default};
}

// Null when no slot has the name. The pointer leads into the vector, so it holds only until
// another slot is appended.
const DeclaredSlot* find_declared_slot(const std::vector<DeclaredSlot>& slots, std::string_view name) {
  auto it = std::find_if(slots.begin(), slots.end(), [&](const DeclaredSlot& slot) { return slot.name == name; });
  return it == slots.end() ? nullptr : &*it;
}

// True for `header { }`, whose only child node is its type name, and false once a binding or a
// child element stands inside. This separates the placeholder of an untyped slot from an element
// that happens to share its name.
bool has_only_qualified_names(const SyntaxNode& node) {
  for (const auto& child : node.children())
    if (child.kind() != SyntaxKind::QualifiedName) return false;
  return true;
}

// The slot name a child written as a bare type name might stand for.
std::optional<std::string> slot_candidate_name(const SyntaxNode& sub_element) {
  // An id, as in `title := header { }`, marks a real element, and a dotted name such as
  // `lib.header` cannot be a slot, so both give nothing. The name is normalised because declared
  // slots are compared by exact text.
  if (sub_element.child_token(SyntaxKind::ColonEqual)) return std::nullopt;
  auto element = child_node_of(sub_element, SyntaxKind::Element);
  if (!element) return std::nullopt;
  auto name = child_node_of(*element, SyntaxKind::QualifiedName);
  if (!name || name->child_token(SyntaxKind::Dot)) return std::nullopt;
  auto text = name->child_text(SyntaxKind::Identifier);
  if (!text) return std::nullopt;
  return normalize_identifier(*text);
}

std::string slot_text(std::string_view name) { return fmt::format("The slot '{}'", name); }

// What the content assigned to a slot is a child of: the element that holds
// the slot's placeholder in the component, as the default slot does. The
// component itself may accept no children at all.
ElementType slot_content_parent(const ElementType& base, std::string_view name) {
  // If a component places `header` inside a layout, content assigned to `header` gets that
  // layout's type as its parent type. Without a recorded point, or with a point that has no
  // parent, `base` itself is used.
  if (const ComponentRc& component = base.as_component(); component && base.is(ElementTypeKind::Component))
    if (auto point = component->child_insertion_points.find(name);
        point != component->child_insertion_points.end() && point->second.parent)
      return point->second.parent->base_type;
  return base;
}

// Fills one element with its children. build_children appends them in source order, while
// placeholders record their place as an index into that same list, so the order of appending is
// part of the result. Nested elements go through from_sub_element_node, which ends in a builder of
// their own. The context is held by reference and must outlive the builder.
class TreeBuilder {
 public:
  TreeBuilder(const SyntaxNode& node, ChildNodes children, ElementRc element, const ElementTreeContext& context)
      : children_(children),
        element_(std::move(element)),
        context_(context),
        is_root_(is_component_root(node.parent())) {
    // Children present before the builder starts may already fill a slot. Their names are entered
    // first, so that a later assignment to the same slot is reported as a duplicate.
    for (const auto& child : element_->children)
      if (child->slot_name) assigned_slots_.insert(*child->slot_name);
  }

  void build_children() {
    for (const auto& child : children_) {
      switch (child.kind()) {
        case SyntaxKind::SubElement: sub_element(child); break;
        case SyntaxKind::RepeatedElement: repeated_element(child); break;
        case SyntaxKind::ConditionalElement: conditional_element(child); break;
        case SyntaxKind::MatchElement: match_element(child); break;
        case SyntaxKind::ChildrenPlaceholder: children_placeholder(child); break;
        case SyntaxKind::SlotAssignment: slot_assignment(child); break;
        default: break;
      }
    }
  }

  // Looks at the syntax nodes, not the built elements, so each error points at the child
  // concerned. The first `for` is accepted wherever it stands: given a Text, a `for` and a second
  // `for`, the Text and the second `for` get one error each.
  void check_list_view_children() {
    if (element_->base_type.to_string() != "ListView") return;
    bool seen_repeated = false;
    for (const auto& child : children_) {
      const SyntaxKind kind = child.kind();
      if (kind == SyntaxKind::RepeatedElement && !seen_repeated) {
        seen_repeated = true;
        continue;
      }
      if (kind == SyntaxKind::RepeatedElement || kind == SyntaxKind::SubElement ||
          kind == SyntaxKind::ConditionalElement || kind == SyntaxKind::ChildrenPlaceholder)
        diag().push_error("A ListView can just have a single 'for' as children. Anything else is not supported", child);
    }
  }

 private:
  BuildDiagnostics& diag() const { return context_.diag; }
  NameMap<ChildrenInsertionPoint>& points() const { return context_.insertion_points; }

  void sub_element(const SyntaxNode& sub) {
    // Three readings are tried in order: a placeholder of a slot this component declares, a slot
    // of the base written without `<<`, and last an ordinary element. A typed slot's name is a
    // placeholder even with bindings inside; an untyped one must be empty, so `header { width:
    // 1px; }` goes on to the later readings.
    if (auto name = slot_candidate_name(sub)) {
      const SyntaxNode element = *child_node_of(sub, SyntaxKind::Element);
      const DeclaredSlot* slot = find_declared_slot(context_.declared_slots, *name);
      if (slot && (slot->interface || has_only_qualified_names(element))) {
        // Building children may append to the declared slots: keep a copy.
        const DeclaredSlot found = *slot;
        if (found.interface)
          typed_placeholder(sub, element, *name, found);
        else
          untyped_placeholder(sub, *name, found);
        return;
      }
      if (misplaced_slot_assignment(element, *name)) return;
    }
    element_->children.push_back(from_sub_element_node(sub, element_->base_type, context_));
  }

  void typed_placeholder(const SyntaxNode& sub, const SyntaxNode& element, const std::string& name,
                         const DeclaredSlot& slot) {
    // The first placeholder keeps the slot; a repeated one is reported and adds no element. The
    // note needs the syntax node of the first, which an insertion point may lack.
    if (auto existing = points().find(name); existing != points().end()) {
      diag().push_error(fmt::format("The slot '{}' can only appear once in an element", name), sub);
      if (existing->second.node)
        diag().push_note(fmt::format("The slot '{}' is already used here", name),
                         insertion_point_syntax(*existing->second.node));
      return;
    }
    for (const auto& child : element.children()) {
      switch (child.kind()) {
        case SyntaxKind::QualifiedName:
        case SyntaxKind::Binding:
        case SyntaxKind::TwoWayBinding:
        case SyntaxKind::CallbackConnection:
        case SyntaxKind::PropertyChangedCallback: continue;
        default:
          diag().push_error("Typed slot placeholders only accept property bindings and callback connections", child);
      }
    }
    auto body = element_without_children(element, name, element_->base_type, context_.is_legacy_syntax, diag(),
                                         context_.tr, slot.interface);
    if (!body) return;
    body->element->typed_slot_provider = slot.interface;
    // The point lies inside the placeholder's own element, at index 0, whereas that of an untyped
    // slot lies in the surrounding element. It is recorded before the push below moves the pointer
    // out of `body`.
    points().emplace(name,
                     ChildrenInsertionPoint{body->element, 0,
                                            ChildInsertionPointNode{ChildInsertionPointNode::SlotPlaceholder{sub}}});
    element_->children.push_back(std::move(body->element));
  }

  void untyped_placeholder(const SyntaxNode& sub, const std::string& name, const DeclaredSlot& slot) {
    if (!context_.tr.feature_enabled(ExperimentalFeature::NamedSlots))
      diag().push_error(disabled_message("named slots", ExperimentalFeature::NamedSlots), sub);
    // The map holds forwarded slots as well as placeholders, since both claim the name. The kind
    // stored in the node only picks the message; the earlier entry stays either way.
    if (auto existing = points().find(name); existing != points().end()) {
      const bool forwarded = existing->second.node && std::holds_alternative<ChildInsertionPointNode::SlotForwarding>(
                                                          existing->second.node->value);
      if (forwarded)
        diag().push_error(
            fmt::format("The slot '{}' cannot be forwarded and used as a placeholder in the same component", name),
            sub);
      else
        diag().push_error(fmt::format("{} can only appear once in an element", slot_text(name)), sub);
      return;
    }
    if (context_.tr.lookup_element(name))
      diag().push_warning(fmt::format("{} shadows an element type of the same name. This element is a slot "
                                      "placeholder, not an instance of '{}'",
                                      slot_text(name), name),
                          sub);
    // The index is taken before the default content is appended. With two children present the
    // point is 2 and the default content becomes children[2], so the point marks where that
    // content starts.
    points().emplace(name,
                     ChildrenInsertionPoint{element_, element_->children.size(),
                                            ChildInsertionPointNode{ChildInsertionPointNode::SlotPlaceholder{sub}}});
    // Inside other default content the point above is still recorded, in that content's own map,
    // which lets the rejection there report it.
    if (!slot.default_content || context_.in_slot_default) return;
    NameMap<ChildrenInsertionPoint> own_points;
    ElementTreeContext inside = with_points(context_, own_points);
    inside.in_slot_default = true;
    ElementRc content = from_sub_element_node(*slot.default_content, element_->base_type, inside);
    Element::reject_slot_placeholders(diag(), context_.declared_slots, std::move(own_points),
                                      fmt::format("the default content of slot '{}'", name));
    content->default_content_of_slot = name;
    element_->children.push_back(std::move(content));
  }

  // True when the child was meant as a slot assignment; the caller then drops it. An element type
  // that the base accepts under the same name wins over the slot, and the child is built as an
  // ordinary element.
  bool misplaced_slot_assignment(const SyntaxNode& element, const std::string& name) {
    const ElementType& base = element_->base_type;
    if (!base.is(ElementTypeKind::Component)) return false;
    if (base.lookup_type_for_child_element(name, context_.tr)) return false;
    if (!lookup_slot(base.as_component(), name)) return false;
    const SyntaxNode type_name = *child_node_of(element, SyntaxKind::QualifiedName);
    if (is_root_)
      diag().push_error(fmt::format("Assign to the inherited slot '{0}' with '{0} << ...'", name), type_name);
    else
      diag().push_error(fmt::format("Assign to slot '{0}' of '{1}' with '{0} << ...'", name, base.as_component()->id),
                        type_name);
    return true;
  }

  void repeated_element(const SyntaxNode& node) {
    NameMap<ChildrenInsertionPoint> own_points;
    ElementRc child = from_sub_element_node(grammar_child(node, SyntaxKind::SubElement), element_->base_type,
                                            with_points(context_, own_points));
    const SyntaxNode model = grammar_child(node, SyntaxKind::Expression);
    // The row must be built before this, because list_view_info reads its geometry. The model
    // stays uncompiled, and a name the user left out stays empty: `for x in m` sets model_data_id
    // to "x" and leaves index_id empty.
    RepeatedElementInfo info{
        Expression::Uncompiled{model}, model.to_source_location(), "", "", list_view_info(child), false};
    if (auto data = child_node_of(node, SyntaxKind::DeclaredIdentifier))
      info.model_data_id = normalized_identifier(*data);
    if (auto index = child_node_of(node, SyntaxKind::RepeatedIndex)) info.index_id = normalized_identifier(*index);
    child->repeated = std::move(info);
    Element::reject_slot_placeholders(diag(), context_.declared_slots, std::move(own_points), "a repeated element");
    element_->children.push_back(std::move(child));
  }

  void conditional_element(const SyntaxNode& node) {
    NameMap<ChildrenInsertionPoint> own_points;
    ElementRc child = from_sub_element_node(grammar_child(node, SyntaxKind::SubElement), element_->base_type,
                                            with_points(context_, own_points));
    const SyntaxNode condition = grammar_child(node, SyntaxKind::Expression);
    // A condition is stored as a repeater with the condition in the model's place. The last
    // member, true here and false for a `for`, tells the two apart. No list view data is given,
    // even inside a ListView.
    child->repeated = RepeatedElementInfo{
        Expression::Uncompiled{condition}, condition.to_source_location(), "", "", std::nullopt, true};
    Element::reject_slot_placeholders(diag(), context_.declared_slots, std::move(own_points), "a conditional element");
    element_->children.push_back(std::move(child));
  }

  // A binding that gives the property a value or a link of its own.
  bool is_set(std::string_view key) const {
    // An entry in the map is not enough, as it may hold only an invalid expression or a synthetic
    // hook. Links are tested first, because a binding that consists of a two-way link can have an
    // invalid expression and still count as set.
    auto it = element_->bindings.find(key);
    if (it == element_->bindings.end()) return false;
    const BindingExpression& binding = it->second;
    if (!binding.two_way_bindings.empty()) return true;
    if (binding.expression.as<Expression::Invalid>()) return false;
    const auto* hook = binding.expression.as<Expression::DebugHook>();
    return !(hook && hook->synthetic);
  }

  // Gives nothing unless the element's type is named ListView, the row has geometry and all five
  // properties are logical lengths. The references made further down rely on these checks.
  std::optional<ListViewInfo> list_view_info(const ElementRc& row) const {
    if (element_->base_type.to_string() != "ListView" || !row->geometry_props) return std::nullopt;
    for (std::string_view name : {"content-y", "content-height", "content-width", "visible-height", "visible-width"})
      if (!element_->lookup_property(name, PropertyLookupMode::ByKey).property_type.is(TypeKind::LogicalLength))
        return std::nullopt;
    ListViewInfo info{NamedReference::make(element_, "content-y"),
                      std::nullopt,
                      std::nullopt,
                      NamedReference::make(element_, "visible-height"),
                      NamedReference::make(element_, "visible-width"),
                      std::nullopt,
                      row->geometry_props->height};
    // A binding under either name counts as the user's own size, and the reference then stays
    // empty. Height and width are judged apart: with only `content-height: 500px` written,
    // content_height is empty and content_width is filled.
    if (!is_set("content-height") && !is_set("viewport-height"))
      info.content_height = NamedReference::make(element_, "content-height");
    if (!is_set("content-width") && !is_set("viewport-width"))
      info.content_width = NamedReference::make(element_, "content-width");
    if (element_->declares_ensure_row_visible())
      info.ensure_row_visible = NamedReference::make(element_, "ensure-row-visible");
    info.content_y.mark_as_set();
    if (info.content_height) info.content_height->mark_as_set();
    if (info.content_width) info.content_width->mark_as_set();
    row->geometry_props->y.mark_as_set();
    return info;
  }

  void match_element(const SyntaxNode& node) {
    if (!context_.tr.feature_enabled(ExperimentalFeature::Match))
      diag().push_error(disabled_message("match", ExperimentalFeature::Match), node);
    const bool has_case = child_node_of(node, SyntaxKind::MatchCase).has_value();
    auto wildcard_node = child_node_of(node, SyntaxKind::WildcardMatchCase);
    // These checks report and go on, so a match without cases still gets an entry in match_infos,
    // with an empty case list. A lone `*` case is only a warning and its element is built as
    // usual.
    if (!has_case && !wildcard_node) diag().push_error("Expected at least one case", node);
    if (!has_case && wildcard_node)
      diag().push_warning("Unnecessary match statement always matches the '*' case", *wildcard_node);

    NameMap<ChildrenInsertionPoint> own_points;
    const ElementTreeContext inner = with_points(context_, own_points);
    auto case_element = [&](const SyntaxNode& case_node) -> ElementRc {
      auto sub = child_node_of(case_node, SyntaxKind::SubElement);
      return sub ? from_sub_element_node(*sub, element_->base_type, inner) : nullptr;
    };
    MatchElementInfo info{{}, std::nullopt, Expression::Uncompiled{grammar_child(node, SyntaxKind::Expression)}, node};
    for (const auto& case_node : node.children()) {
      if (case_node.kind() != SyntaxKind::MatchCase) continue;
      info.cases.push_back(
          MatchCase{Expression::Uncompiled{grammar_child(case_node, SyntaxKind::Expression)}, case_element(case_node)});
    }
    if (wildcard_node) info.wildcard = MatchWildcard{case_element(*wildcard_node)};
    Element::reject_slot_placeholders(diag(), context_.declared_slots, std::move(own_points), "a match element");

    // Case elements become children in source order, with the wildcard's element last even if `*`
    // was written first. Each is held both by match_infos and by the child list, so replacing it
    // in one leaves the old element in the other. Cases without an element keep their entry but
    // add no child.
    for (const auto& match_case : info.cases)
      if (match_case.element) element_->children.push_back(match_case.element);
    if (info.wildcard && info.wildcard->element) element_->children.push_back(info.wildcard->element);
    element_->match_infos.push_back(std::move(info));
  }

  void children_placeholder(const SyntaxNode& node) {
    if (points().contains("@children")) {
      diag().push_error(fmt::format("{} can only appear once in an element", "The @children placeholder"), node);
      return;
    }
    // The index counts the children appended so far. For `A { } @children B { }` it is 1, which is
    // the place between A and B.
    points().emplace("@children", ChildrenInsertionPoint{
                                      element_, element_->children.size(),
                                      ChildInsertionPointNode{ChildInsertionPointNode::ChildrenPlaceHolder{node}}});
  }

  void slot_assignment(const SyntaxNode& node) {
    if (!context_.tr.feature_enabled(ExperimentalFeature::NamedSlots)) {
      diag().push_error(disabled_message("named slots", ExperimentalFeature::NamedSlots), node);
      return;
    }
    auto identifier = child_node_of(node, SyntaxKind::DeclaredIdentifier);
    if (!identifier) return;
    const std::string name = normalized_identifier(*identifier);
    if (name == "children") {
      diag().push_error(
          fmt::format("The name '{}' is reserved for the default slot; add the element as a direct child instead",
                      name),
          *identifier);
      return;
    }
    // A duplicate is reported but still processed, so mistakes inside its content are found too. A
    // slot can be taken by an earlier assignment or by a forwarding, hence the two checks.
    if (!assigned_slots_.insert(name).second)
      diag().push_error(fmt::format("Duplicate assignment to slot '{}'", name), *identifier);
    for (const auto& forwarding : element_->slot_forwardings)
      if (forwarding.base_slot == name)
        diag().push_error(fmt::format("Duplicate assignment to slot '{}'", name), *identifier);

    // Stays empty for an unknown slot and for a base that is not a component. A sub-element is
    // still built then, so its own errors are reported, but steps that need the slot's declaration
    // are skipped.
    std::optional<DeclaredSlot> slot;
    const ElementType& base = element_->base_type;
    if (base.is(ElementTypeKind::Component)) {
      slot = lookup_slot(base.as_component(), name);
      if (!slot)
        diag().push_error(fmt::format("Unknown slot '{}' in '{}'", name, base.as_component()->id), *identifier);
    } else {
      diag().push_error("Slot assignments can only be used on components", node);
    }

    const bool typed = slot && slot->interface;
    if (auto sub = child_node_of(node, SyntaxKind::SubElement)) {
      // Content of a typed slot takes nothing from the base and gets the empty type as its parent.
      // In both cases it is built with the context's own map, so a placeholder inside assigned
      // content counts as one of the component being built.
      const ElementType parent = typed ? context_.tr.get_empty_type() : slot_content_parent(base, name);
      ElementRc child = from_sub_element_node(*sub, parent, context_);
      child->slot_name = name;
      // At the component root the content is also marked as the inherited slot's default. Typed or
      // unknown slots, and assignments further down the tree, get no such mark.
      if (slot && !typed && is_root_) child->default_content_of_slot = name;
      element_->children.push_back(std::move(child));
      return;
    }
    if (!slot) return;
    if (!typed) {
      // An untyped slot may be assigned nothing. The name is recorded because no child is there to
      // show that the slot was assigned.
      element_->cleared_slots.push_back(name);
      return;
    }
    diag().push_error(fmt::format("Typed slot '{}' requires a component that provides '{}'", name, slot->interface->id),
                      node);
  }

  ChildNodes children_;
  ElementRc element_;
  const ElementTreeContext& context_;
  const bool is_root_;
  std::unordered_set<std::string> assigned_slots_;
};

}  // namespace

ElementRc from_node(const SyntaxNode& node, std::string id, const ElementType& parent_type,
                    const ElementTreeContext& context) {
  const std::vector<SyntaxNode> children = child_nodes(node);
  auto body = element_without_children(node, children, std::move(id), parent_type, context.is_legacy_syntax,
                                       context.diag, context.tr);
  // The parser reported the missing type name; a plain element keeps the tree whole.
  if (!body) return std::make_shared<Element>();
  ElementRc element = body->element;
  // Both steps do nothing without their blocks, and most elements have none.
  if (has_child_of_kind(children, SyntaxKind::SlotDeclaration) ||
      has_child_of_kind(children, SyntaxKind::SlotForwarding))
    Element::apply_slots(node, element, context.insertion_points, context.declared_slots, context.diag, context.tr);

  // Slots are applied before this, so that the declared ones are known when the builder decides
  // whether `header { }` is a placeholder, and so that its constructor sees children already
  // added. States are read after build_children, once the sub-tree exists.
  TreeBuilder builder(node, children, element, context);
  builder.build_children();
  if (has_child_of_kind(children, SyntaxKind::States) || has_child_of_kind(children, SyntaxKind::Transitions))
    read_states_and_transitions(node, element, context.is_legacy_syntax, context.tr, context.diag);
  builder.check_list_view_children();

  ImplementedInterfaces& implemented = body->implemented;
  // Has to run after build_children, when the children are in place, and before the moves below
  // empty child_implemented. The final list holds the element's own interfaces first and those
  // implemented through children after them.
  apply_child_implement_statements(element, implemented.child_implemented, context.diag);
  element->implemented_interfaces = std::move(implemented.self_implemented);
  element->implemented_interfaces.insert(element->implemented_interfaces.end(),
                                         std::make_move_iterator(implemented.child_implemented.begin()),
                                         std::make_move_iterator(implemented.child_implemented.end()));
  return element;
}

ElementRc from_sub_element_node(const SyntaxNode& node, const ElementType& parent_type,
                                const ElementTreeContext& context) {
  std::string id;
  if (auto token = node.child_token(SyntaxKind::Identifier)) {
    id = normalize_identifier(token->text());
    // The test runs on the normalised text. A reserved id is reported and cleared, so the element
    // is built as one without an id and its content is still checked.
    if (id == "self" || id == "root" || id == "parent") {
      context.diag.push_error(fmt::format("'{}' is a reserved id", id), *token);
      id.clear();
    }
  }
  return from_node(grammar_child(node, SyntaxKind::Element), std::move(id), parent_type, context);
}

}  // namespace i_tarno_compiler
