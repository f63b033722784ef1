// The element model: every element of every component as one `Element`
// record, and the accessors through which passes read and change properties,
// bindings and declarations. The components that own the trees and the
// document are in component.h; forward.h names both for headers that only
// pass them on.
//
// Elements are always held through `ElementRc`; a parent owns its children,
// a component owns its root element, and every link back or across (the
// enclosing component, a reference's element, a link to a repeated element)
// is weak, so trees form no ownership cycle. Single-threaded and unlocked.
//
// Walks over base components (`lookup_property`, `any_in_inheritance_chain`,
// ...) stop at a cycle, such as a component that inherits itself through its
// imports: the loader reports that; the accessors answer as if the chain ended.
//
// Later parts of the element model live beside this file: `object_tree/`
// holds `interfaces/`, `members/`, `states/` and `typed_slots/`.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/function_ref.h"
#include "compiler/expression_tree/expression_tree.h"
#include "compiler/layout/layout.h"
#include "compiler/namedreference/namedreference.h"
#include "compiler/object_tree/forward.h"
#include "compiler/object_tree/property_analysis.h"
#include "compiler/support/name_map.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/parser/parser.h"
#include "compiler/syntax/tarno_edition.h"
#include "compiler/types/element_type.h"
#include "compiler/types/langtype.h"

namespace i_tarno_compiler {
struct BuiltinElement;
}  // namespace i_tarno_compiler

namespace i_tarno_compiler {
class TypeRegister;
}  // namespace i_tarno_compiler

namespace i_tarno_compiler {

// Maps keyed by names: ordered by bytes, searchable by `std::string_view`
// without building a key; flat, so entries move on insertion (name_map.h).

// A property, callback or function declared on an element.
struct PropertyDeclaration {
  Type property_type;
  // The rare texts are boxed: a root that takes the members of a whole
  // inlined tree moves tens of thousands of declarations, nearly all
  // without them.
  // The name as written, present only when the declaration is stored under
  // another key (a shadowing member).
  OptionalBox<std::string> written_name;
  OptionalBox<std::string> secondary_name;
  // The deprecation message of the member.
  OptionalBox<std::string> deprecated;
  std::optional<SyntaxNode> node;
  std::optional<NamedReference> alias;
  bool exposed_in_api = false;
  // Invented by the compiler, never written in the source: no public API.
  bool synthesized = false;
  bool shadowable = false;
  bool testable = false;
  // `declaration` does not find it under its key.
  bool hidden_from_lookup = false;
  std::optional<bool> pure;
  PropertyVisibility visibility = PropertyVisibility::Private;

  // The `Type` child of a property declaration; the node itself for a
  // declaration without type, a callback or a function; nothing without node.
  std::optional<SyntaxNode> type_node() const;
};

struct ListViewInfo {
  NamedReference content_y;
  std::optional<NamedReference> content_height;
  std::optional<NamedReference> content_width;
  NamedReference visible_height;
  NamedReference visible_width;
  std::optional<NamedReference> ensure_row_visible;
  // The repeated child's own `height`.
  NamedReference row_height;
};

// The model of a `for`, or the condition of an `if`.
struct RepeatedElementInfo {
  Expression model;
  std::optional<SourceLocation> model_location;
  std::string model_data_id;
  std::string index_id;
  std::optional<ListViewInfo> listview;
  bool is_conditional_element = false;
};

struct GeometryProps {
  NamedReference x;
  NamedReference y;
  NamedReference width;
  NamedReference height;
};

// One source element merged into an element.
struct ElementDebugInfo {
  std::optional<std::string> element_id;
  // The type as written: component name, builtin name, empty otherwise.
  std::string type_name;
  SyntaxNode node;
  // Set when the element was a layout lowered into a plain item; boxed, as
  // few elements are layouts and every element has an entry.
  OptionalBox<Layout> layout;
  std::uint64_t debug_hash = 0;
  // The next entry of the `debug` vector belongs to another source element.
  bool next_is_other_element = false;
};

// One accepted implement statement of a component root.
struct ImplementedInterface {
  struct Child {
    std::string id;
    std::string written_id;
  };
  // The parts of the qualified name joined with ".".
  std::string interface_name;
  // Absent when the target is `self`.
  std::optional<Child> child;
  SyntaxNode node;
  ElementRc interface_root;
};

// The syntax that created an insertion point.
struct ChildInsertionPointNode {
  struct DefaultChildrenPlaceHolder {
    SyntaxNode node;
  };
  struct ChildrenPlaceHolder {
    SyntaxNode node;
  };
  struct SlotPlaceholder {
    SyntaxNode node;
  };
  struct SlotForwarding {
    SyntaxNode node;
  };
  using Value = std::variant<DefaultChildrenPlaceHolder, ChildrenPlaceHolder, SlotPlaceholder, SlotForwarding>;
  Value value;
};

// Where the children or slot content of an instance go.
struct ChildrenInsertionPoint {
  ElementRc parent;
  std::size_t insertion_index = 0;
  // Absent only for insertion points made by passes without syntax.
  std::optional<ChildInsertionPointNode> node;
};

// One named slot declared by a component.
struct DeclaredSlot {
  // The interface component a typed slot requires.
  ComponentRc interface;
  std::string name;
  SyntaxNode name_node;
  std::optional<SyntaxNode> default_content;
  bool has_rejected_placeholder = false;
};

// A slot of the base component that receives the content of a slot of the
// component being declared.
struct SlotForwarding {
  std::string base_slot;
  std::string forwarded_slot;
  SyntaxNode node;
};

// One case of a match element: its value as written, and its element.
struct MatchCase {
  Expression value;
  ElementRc element;  // null when the case has no element
};

struct MatchWildcard {
  ElementRc element;  // null when the case has no element
};

// One match element built under an element.
struct MatchElementInfo {
  std::vector<MatchCase> cases;
  std::optional<MatchWildcard> wildcard;
  Expression subject;
  SyntaxNode node;
};

struct PropertyChange {
  NamedReference property;
  Expression value;
  SyntaxNode node;
};

struct State {
  std::string id;
  std::optional<Expression> condition;
  std::vector<PropertyChange> property_changes;
  std::optional<ConditionLocation> selection;
};

struct AnimatedProperty {
  NamedReference property;
  SourceLocation location;
  ElementRc animation;
};

struct CatchAllAnimation {
  SourceLocation location;
  ElementRc animation;
};

struct Transition {
  TransitionDirection direction = TransitionDirection::In;
  std::string state_id;
  std::vector<AnimatedProperty> property_animations;
  std::optional<CatchAllAnimation> catch_all_property_animation;
  SyntaxNode node;

  // The block of `node` (a `Transition` node) for `element`, with an
  // animation element per animated property; defined in `states/`.
  static Transition from_node(const SyntaxNode& node, const ElementRc& element, const TypeRegister& tr,
                              BuildDiagnostics& diag);
};

// Flags owned by the lowering passes; only their defaults and that they are
// copied with the element are fixed here.
struct LoweringFlags {
  bool layout_lowered = false;
  bool has_popup_child = false;
  // The popup element a tooltip was lowered into.
  bool is_tooltip_popup = false;
  bool is_repeater_component = false;
  bool is_component_container = false;
  std::optional<bool> menu_state;
  // The element a flickable's children moved into.
  bool is_flickable_viewport = false;
  bool is_flexbox_item = false;
  // Set on the root of a repeater component whose instances a box layout
  // places along this orientation.
  std::optional<Orientation> repeated_box_orientation;
};

struct InitCodeEntry {
  Expression code;
  ElementWeak owner;
};

// Construction code a component keeps.
struct InitCode {
  std::vector<InitCodeEntry> constructor_code;
  std::vector<Expression> focus_setting_code;
  std::vector<Expression> font_registration_code;
  std::map<std::size_t, std::vector<InitCodeEntry>> inlined_init_code;
};

// How an element is ordered among its siblings when some "z" changes at run
// time.
struct ZOrder {
  struct Constant {
    float value = 0;
  };
  // The element's own "z".
  struct OwnProperty {
    NamedReference reference;
  };
  // "z" of the root element of a repeated element's component.
  struct RepeatedRootProperty {
    NamedReference reference;
  };
  using Value = std::variant<Constant, OwnProperty, RepeatedRootProperty>;
  Value value;

  // The property the value follows, if it follows one.
  NamedReference* reference();
};

// The outside names of an element's moved members beside their keys on its
// component's root, in the order the element lists them: a view of a list
// that moving the component's declarations made for its elements, which
// they share (copies of an element too).
class MovedPropertyNames {
 public:
  using Entry = std::pair<NameKey, NameKey>;
  using List = std::vector<Entry>;

  MovedPropertyNames() = default;
  MovedPropertyNames(std::shared_ptr<const List> list, std::size_t first, std::size_t count)
      : list_(std::move(list)), first_(first), count_(count) {}

  const Entry* begin() const { return list_ ? list_->data() + first_ : nullptr; }
  const Entry* end() const { return begin() + count_; }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  void clear() { *this = MovedPropertyNames(); }

 private:
  std::shared_ptr<const List> list_;
  std::size_t first_ = 0;
  std::size_t count_ = 0;
};

// An element's base type, and the builtin at the end of its chain of base
// components, found once: passes ask for that builtin of every element, and
// walking a chain of thousands of components for each was most of a build.
// Every write goes through here, so the answer cannot go stale: a write
// forgets the element's own answer, and when another element's answer went
// through this one, it makes every answer in the process be found again
// (`Element::builtin_type` marks those it passes). Replacing a component's
// root element is not seen: passes only do that on a component nothing
// has yet asked through. Copies and moves carry the type, never the answer.
class BaseTypeSlot {
 public:
  BaseTypeSlot() = default;
  BaseTypeSlot(ElementType type) : type_(std::move(type)) {}
  BaseTypeSlot(const BaseTypeSlot& other) : type_(other.type_) {}
  BaseTypeSlot& operator=(const BaseTypeSlot& other) { return *this = other.type_; }
  BaseTypeSlot& operator=(ElementType type) {
    type_ = std::move(type);
    forget();
    return *this;
  }
  ~BaseTypeSlot() = default;

  operator const ElementType&() const { return type_; }
  const ElementType& get() const { return type_; }
  ElementTypeKind kind() const { return type_.kind(); }
  bool is(ElementTypeKind kind) const { return type_.is(kind); }
  const std::shared_ptr<Component>& as_component() const { return type_.as_component(); }
  const std::shared_ptr<const BuiltinElement>& as_builtin() const { return type_.as_builtin(); }
  bool operator==(const ElementType& other) const { return type_ == other; }
  bool operator==(const BaseTypeSlot& other) const { return type_ == other.type_; }
  std::string to_string() const { return type_.to_string(); }
  std::string_view name_view() const { return type_.name_view(); }
  PropertyLookupResult lookup_property(std::string_view name, PropertyLookupMode mode) const {
    return type_.lookup_property(name, mode);
  }
  Type lookup_property_type(std::string_view name, PropertyLookupMode mode) const {
    return type_.lookup_property_type(name, mode);
  }
  std::vector<std::pair<std::string, Type>> property_list() const { return type_.property_list(); }
  tl::expected<ElementType, std::string> lookup_type_for_child_element(std::string_view name,
                                                                       const TypeRegister& tr) const {
    return type_.lookup_type_for_child_element(name, tr);
  }
  std::optional<SyntaxNode> property_declaration_node(std::string_view name) const {
    return type_.property_declaration_node(name);
  }

 private:
  friend struct Element;
  void forget();

  ElementType type_;
  // The answer of `Element::builtin_type`, valid while `known_in_` is the
  // process's current generation of answers; 0 is none.
  mutable std::uint64_t known_in_ = 0;
  mutable std::shared_ptr<const BuiltinElement> builtin_;
  // Some other element's answer went through this element.
  mutable bool depended_on_ = false;
};

struct Element {
  // Normalised; empty when the element has none.
  std::string id;
  BaseTypeSlot base_type;
  NameMap<BindingExpression> bindings;
  NameMap<std::vector<Expression>> change_callbacks;
  NameMap<PropertyAnalysis> property_analysis;
  std::vector<ElementRc> children;
  ComponentWeak enclosing_component;
  NameMap<PropertyDeclaration> property_declarations;
  // Written name to storage key, for members stored under another key.
  NameMap<std::string> written_name_keys;
  // After its declarations moved to the component's root: each member's
  // outside name and its key on the root.
  MovedPropertyNames moved_property_names;
  NamedReferenceContainer named_references;
  // Boxed: few elements repeat, and inline the record would be a quarter of
  // every element.
  OptionalBox<RepeatedElementInfo> repeated;
  // Present (possibly without reference) when the link moves to an injected parent.
  std::optional<std::optional<NamedReference>> injected_parent_link;
  std::vector<i_tarno_compiler::State> states;
  std::vector<i_tarno_compiler::Transition> transitions;
  std::vector<MatchElementInfo> match_infos;
  std::optional<std::pair<NamedReference, NamedReference>> layout_info_prop;
  std::optional<NamedReference> layout_info_v_with_constraint;
  std::optional<NamedReference> layout_info_h_at_own_height;
  std::optional<NamedReference> implicit_layout_info_h;
  std::optional<NamedReference> implicit_layout_info_v;
  AccessibilityProps accessibility_props;
  std::vector<ImplementedInterface> implemented_interfaces;
  std::optional<GeometryProps> geometry_props;
  std::optional<std::string> slot_name;
  std::optional<std::string> default_content_of_slot;
  std::vector<std::string> cleared_slots;
  ComponentRc typed_slot_provider;
  std::vector<SlotForwarding> slot_forwardings;
  std::shared_ptr<GridLayoutCell> grid_layout_cell;
  std::optional<ZOrder> z_order;
  std::vector<ElementDebugInfo> debug;
  std::optional<std::uint32_t> item_index;
  std::optional<std::uint32_t> first_child_item_index;
  std::uint32_t inline_depth = 0;
  std::pair<bool, bool> default_fill_parent{false, false};
  bool is_component_placeholder = false;
  bool child_of_layout = false;
  bool layout_info_h_uses_own_height = false;
  bool is_legacy_syntax = false;
  LoweringFlags lowering_flags;

  // The empty element. Elements are not copyable: references and geometry
  // name the element they were made for; passes copy the fields they mean to.
  Element() = default;
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;
  Element(Element&&) = default;
  Element& operator=(Element&&) = default;
  // Drops the children it alone owns with a stack of its own: trees are as
  // deep as inlining makes them, far deeper than one call per level allows.
  ~Element();

  // Moves the element into a shared handle and makes its geometry references.
  static ElementRc make_rc(Element element);
  // The same for an element built in its shared handle already.
  static ElementRc make_rc(ElementRc element);

  // Registers the slot declarations and slot forwardings written in the
  // element's node into the component's slot records; called once per element,
  // before its children are built.
  static void apply_slots(const SyntaxNode& node, const ElementRc& element,
                          NameMap<ChildrenInsertionPoint>& insertion_points, std::vector<DeclaredSlot>& declared_slots,
                          BuildDiagnostics& diag, const TypeRegister& tr);
  // Reports each placeholder of `insertion_points` as misplaced in
  // `description` ("a repeated element") and marks its declared slot.
  static void reject_slot_placeholders(BuildDiagnostics& diag, std::vector<DeclaredSlot>& declared_slots,
                                       NameMap<ChildrenInsertionPoint> insertion_points, std::string_view description);

  // The binding of a key, unless there is none or it is a synthetic hook.
  const BindingExpression* binding(std::string_view key) const;
  BindingExpression* binding_mut(std::string_view key);
  // Inserts or replaces; a synthetic hook is kept around the new expression
  // (with its id, no longer synthetic). Returns the replaced real binding.
  std::optional<BindingExpression> set_binding(NameKey key, BindingExpression binding);
  // Removes the entry whatever it holds.
  std::optional<BindingExpression> take_binding_including_synthetic(std::string_view key);
  // Sets a binding from `producer` unless one is set through the base chain;
  // a state default made by state lowering gets the value as its fallback
  // instead. The producer is called at most once.
  bool set_binding_if_not_set(NameKey key, i_tarno_common::FunctionRef<Expression()> producer);

  // The declaration for a written name (through `written_name_keys` first),
  // with its storage key. Base components are not searched.
  std::optional<std::pair<std::string, const PropertyDeclaration*>> declaration(std::string_view written_name) const;
  PropertyLookupResult lookup_property(std::string_view name, PropertyLookupMode mode) const;
  // The type `lookup_property` gives, without building the rest of the answer.
  Type lookup_property_type(std::string_view name, PropertyLookupMode mode) const;
  // ". Did you mean '{}'?" with the property closest to the unknown `name`
  // (within a third of its length, at most 3 edits), or the empty text.
  // Defined with the property suggestions (object_tree/property_suggestions.cpp).
  std::string did_you_mean_property(std::string_view name) const;
  std::optional<SyntaxNode> property_declaration_node(std::string_view key) const;
  // The `TwoWayBinding` child of this element's own callback declaration.
  std::optional<SyntaxNode> callback_alias_declaration_node(std::string_view key) const;

  // The builtin at the end of the component bases; null for the error type,
  // a global or an interface. Walks the chain once; after that, until a base
  // type along it changes, O(1).
  std::shared_ptr<const BuiltinElement> builtin_type() const;
  // Whether `predicate` holds for this element or the root element of a
  // component base.
  bool any_in_inheritance_chain(i_tarno_common::FunctionRef<bool(const Element&)> predicate) const;
  bool is_binding_set(std::string_view name, bool need_explicit) const;
  bool is_property_set(std::string_view name) const;
  bool is_property_target_of_two_way_binding(std::string_view name) const;
  bool is_binding_set_outside_states(std::string_view name, bool need_explicit) const;
  bool is_builtin_height_for_width() const;
  // Some child of this element or a base root describes a path segment.
  bool declares_path_elements() const;
  std::optional<NamedReference> base_layout_info_prop(Orientation orientation, bool prefer_own_height) const;
  std::optional<NamedReference> inherited_layout_info_v_with_constraint() const;
  bool has_inherited_layout_info_v_with_constraint() const {
    return inherited_layout_info_v_with_constraint().has_value();
  }
  bool declares_ensure_row_visible() const;

  std::optional<TarnoEdition> edition() const;
  // Where the element comes from, one line: "type,id,layout" per debug entry.
  std::string element_infos() const;
  Span span() const;
  SourceLocation to_source_location() const;
};

// The next element of an inheritance walk: the root element of the component
// (or, with `through_interfaces`, interface) that `element` instantiates; null
// at the end of the chain.
const Element* base_root(const Element& element, bool through_interfaces = false);

// A walk over `element` and its base roots that ends at the first repeated
// element: a cycle of components inheriting each other is seen as the end of
// the chain. `visit` returns true to stop; the result says whether it did.
bool walk_inheritance_chain(const Element& element, bool through_interfaces,
                            i_tarno_common::FunctionRef<bool(const Element&)> visit);

// Whether the element is a path segment of a path element.
bool path_element_type(const Element& element);

}  // namespace i_tarno_compiler
