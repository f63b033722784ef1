// The records of a lowered program: a `CompilationUnit` of flat,
// index-addressed sub-components, globals, items, repeaters and item trees.
//
// Every member is reached through a typed index or a `MemberReference`;
// nothing points back into the compiler's element tree but the shared types
// (native classes, structure types, source files). Field order is declaration
// order, which is also the order the binary form writes. Every record is
// deep-copyable; expressions live in `MutExpression` cells, which passes
// rewrite in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "common/function_ref.h"
#include "compiler/llr/expression.h"
#include "compiler/llr/member_reference.h"
#include "compiler/object_tree/forward.h"
#include "compiler/object_tree/property_analysis.h"
#include "compiler/support/name_map.h"
#include "compiler/syntax/source_location.h"
#include "compiler/types/element_type.h"
#include "compiler/types/expression_types.h"
#include "compiler/types/langtype.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::llr {
class EvaluationContext;
}  // namespace i_tarno_compiler::llr

namespace i_tarno_compiler::llr {

struct PublicComponentIdxTag {
  static constexpr const char* name = "PublicComponentIdx";
};
using PublicComponentIdx = TypedIndex<PublicComponentIdxTag>;

// A cell around one expression that a pass may rewrite while the record that
// holds it is otherwise only read. Reading or writing a cell that is borrowed
// for writing is a broken invariant.
class MutExpression {
 public:
  class BorrowMut {
   public:
    explicit BorrowMut(const MutExpression& cell) : cell_(&cell) { cell.borrowed_ = true; }
    BorrowMut(const BorrowMut&) = delete;
    BorrowMut& operator=(const BorrowMut&) = delete;
    ~BorrowMut() { cell_->borrowed_ = false; }
    Expression& operator*() const { return cell_->expression_; }
    Expression* operator->() const { return &cell_->expression_; }

   private:
    const MutExpression* cell_;
  };

  MutExpression() = default;
  MutExpression(Expression expression) : expression_(std::move(expression)) {}  // NOLINT(google-explicit-constructor)
  MutExpression(const MutExpression& other) : expression_(other.borrow()) {}
  MutExpression(MutExpression&& other) noexcept = default;
  MutExpression& operator=(const MutExpression& other);
  MutExpression& operator=(MutExpression&& other) noexcept = default;

  // In line: the passes read and write every cell of a unit, each a few
  // times, and the check is one test.
  const Expression& borrow() const {
    if (borrowed_) already_borrowed();
    return expression_;
  }
  BorrowMut borrow_mut() const {
    if (borrowed_) already_borrowed();
    return BorrowMut(*this);
  }
  // Whether a pass is writing the expression right now.
  bool is_borrowed_mut() const { return borrowed_; }

 private:
  [[noreturn]] static void already_borrowed();

  // Interior: passes write through records they hold for reading.
  mutable Expression expression_;
  mutable bool borrowed_ = false;
};

// Use counts are cells: the counting pass increments them through a unit it
// only reads.
struct Property {
  // Kept in line up to 31 bytes: most names ("id_name") fit, and a unit's
  // hundreds of properties then cost no allocation each.
  NameKey name;
  Type ty;
  mutable std::size_t use_count = 0;
};

struct Callback {
  std::string name;
  Type ret_ty;
  std::vector<Type> args;
  Type ty;
  mutable std::size_t use_count = 0;
  bool exposed = false;
};

struct Function {
  std::string name;
  Type ret_ty;
  std::vector<Type> args;
  // `FunctionParameterReference` n reads the n-th argument.
  MutExpression code;
  mutable std::size_t use_count = 0;
};

struct ItemInstance {
  std::shared_ptr<const NativeClass> ty;
  std::string name;
  std::uint32_t index_in_tree = 0;
};

enum class AnimationKind : std::uint8_t { Static, Transition };

struct Animation {
  struct Static {
    Expression expression;
  };
  struct Transition {
    Expression expression;
  };
  using Value = std::variant<Static, Transition>;
  Value value;
};

enum class BindingKind : std::uint8_t { Constant, Ordinary, State };

struct BindingExpression {
  MutExpression expression;
  // On the heap: few bindings are animated, and a unit holds a binding per
  // bound member, which the passes read over and over.
  OptionalBox<Animation> animation;
  // `State` for a property of the builtin state structure, whatever its constness.
  BindingKind kind = BindingKind::Ordinary;
  mutable std::size_t use_count = 0;
};

// One node of a static item tree. Destroyed without recursion per level:
// element trees can be as deep as the source nests them.
struct TreeNode {
  std::vector<SubComponentInstanceIdx> sub_component_path;
  // An item, or the dynamic index of a repeater (which has no children).
  std::variant<ItemInstanceIdx, std::uint32_t> item_index;
  std::vector<TreeNode> children;
  bool is_accessible = false;
  struct ZSource {
    struct Expression {
      MutExpression expression;
    };
    struct RepeatedRoot {};
    using Value = std::variant<Expression, RepeatedRoot>;
    Value value;
  };
  std::optional<std::vector<ZSource>> z_order;

  TreeNode() = default;
  // Deep copy without recursion per level.
  TreeNode(const TreeNode& other);
  TreeNode(TreeNode&&) noexcept = default;
  TreeNode& operator=(const TreeNode& other);
  TreeNode& operator=(TreeNode&&) noexcept = default;
  ~TreeNode();

  // All descendants, the node itself not counted.
  std::size_t children_count() const;

  // Every node in the order of the flattened item array, with the position of
  // its first child and of its parent (the root is its own parent, 0).
  void visit_in_array(
      const std::function<void(const TreeNode& node, std::uint32_t first_child, std::uint32_t parent)>& visitor) const;
};

using ZSource = TreeNode::ZSource;

struct ItemTree {
  SubComponentIdx root;
  TreeNode tree;
};

struct ListViewInfo {
  MemberReference content_y;
  std::optional<MemberReference> content_height;
  std::optional<MemberReference> content_width;
  MemberReference visible_height;
  MemberReference visible_width;
  // Seen from the repeated sub-component, the others from its parent.
  MemberReference row_y;
  MemberReference row_height;
};

struct RepeatedElement {
  MutExpression model;
  std::optional<PropertyIdx> index_prop;
  std::optional<PropertyIdx> data_prop;
  std::optional<MemberReference> z_property;
  ItemTree sub_tree;
  std::uint32_t index_in_tree = 0;
  std::optional<ListViewInfo> listview;
  std::optional<ItemInstanceIdx> container_index;
};

struct ComponentContainerElement {
  std::uint32_t container_tree_index = 0;
  ItemInstanceIdx container_item;
  std::uint32_t placeholder_tree_index = 0;
};

struct PopupWindow {
  ItemTree item_tree;
  MutExpression position;
  bool is_tooltip = false;
};

struct PopupMenu {
  ItemTree item_tree;
  MemberReference sub_menu;
  MemberReference activated;
  MemberReference close;
  MemberReference entries;
};

struct Timer {
  MutExpression interval;
  MutExpression running;
  MutExpression triggered;
};

struct NestedSubComponent {
  SubComponentIdx ty;
  std::string name;
  std::uint32_t index_in_tree = 0;
  std::uint32_t index_of_first_child_in_tree = 0;
  std::uint32_t repeater_offset = 0;
};

struct TwoWayBindingEntry {
  LocalMemberReference property;
  MemberReference other;
  // Present when `other` is the row data of a repeated sub-component: its row index.
  std::optional<PropertyIdx> index_prop;
  std::vector<std::string> field_path;
};

struct PublicProperty {
  std::string name;
  Type ty;
  MemberReference prop;
  PropertyVisibility visibility = PropertyVisibility::Private;
};

using PublicProperties = std::map<std::string, PublicProperty>;
using PrivateProperties = std::vector<std::pair<std::string, Type>>;

struct PropAnalysis {
  // Position of the member's binding in `property_init`.
  std::optional<std::size_t> property_init;
  PropertyAnalysis analysis;
};

// The analyses of a sub-component's bound or constant members. Those of its
// own declared properties, most of every lookup the passes make, sit in a
// list by property number, those of its own items' native members in a
// list by item, each item's few searched in a row; the others (callbacks,
// members of nested instances or of parents) in a map. Keyed by identity:
// the map is never iterated where the order would show.
class PropAnalysisTable {
 public:
  // None when the member has no entry.
  const PropAnalysis* find(const RelativeReferenceView& reference) const;
  const PropAnalysis* find(const MemberReference& reference) const;
  // The member's entry, made empty when absent, and whether it was made.
  std::pair<PropAnalysis*, bool> try_emplace(const MemberReference& reference);
  PropAnalysis& operator[](const MemberReference& reference) { return *try_emplace(reference).first; }
  // A broken invariant when absent.
  const PropAnalysis& at(const MemberReference& reference) const;
  void insert_or_assign(const MemberReference& reference, PropAnalysis analysis);
  std::size_t size() const;
  void clear();
  // Gives each entry of `others` the key `rekey` turns its key into, as a
  // renumbering of the members does; the new keys must stay distinct. Here,
  // so that the hashing of keys stays in this table's own code.
  void rekey_others(i_tarno_common::FunctionRef<void(MemberReference&)> rekey);

  // By property number; none where nothing was recorded.
  std::vector<std::optional<PropAnalysis>> own_properties;
  static constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);
  struct NativeEntry {
    NativeName name;
    NativeMemberKind kind = NativeMemberKind::Property;
    PropAnalysis analysis;
    // The next entry of the same item.
    std::size_t next = kNoEntry;
  };
  // The native members of the own items in the order they were made, in one
  // list whatever their item; by item number, the position of its first.
  std::vector<NativeEntry> own_natives;
  std::vector<std::size_t> first_native;
  // Flat: lowering adds an entry per bound or constant member. An insertion
  // moves the entries.
  boost::unordered_flat_map<MemberReference, PropAnalysis, MemberReferenceHash, std::equal_to<>> others;
};

}  // namespace i_tarno_compiler::llr

namespace i_tarno_compiler::llr {

struct ItemDebugInfo {
  std::optional<std::string> name;
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  SourceFile source_file;
  std::size_t data = 0;
};

}  // namespace i_tarno_compiler::llr

namespace i_tarno_compiler::llr {

struct SubComponentDebugInfo {
  std::vector<std::vector<llr::ItemDebugInfo>> item_infos;
  std::vector<SourceLocation> repeater_locations;
  std::vector<SourceLocation> instance_locations;
  SourceLocation root_location;
};

struct TestableProperty {
  MemberReference reference;
  Type ty;
  std::string name;
};

struct RowChildLayoutInfo {
  MutExpression horizontal;
  MutExpression vertical;
};

struct SubComponent {
  std::string name;
  std::vector<Property> properties;
  std::vector<Callback> callbacks;
  std::vector<Function> functions;
  std::vector<ItemInstance> items;
  std::vector<RepeatedElement> repeated;
  std::vector<ComponentContainerElement> component_containers;
  std::vector<PopupWindow> popup_windows;
  std::vector<ItemTree> menu_item_trees;
  std::vector<Timer> timers;
  std::vector<NestedSubComponent> sub_components;
  // Installed in this order; every target is local (level 0).
  std::vector<std::pair<MemberReference, BindingExpression>> property_init;
  std::vector<std::pair<MemberReference, MutExpression>> change_callbacks;
  std::map<LocalMemberReference, Expression, LocalMemberReferenceLess> animations;
  std::vector<TwoWayBindingEntry> two_way_bindings;
  std::vector<LocalMemberReference> const_properties;
  std::vector<MutExpression> setup_code;
  std::vector<MutExpression> init_code;
  // By position in the flattened item tree.
  std::vector<std::optional<MutExpression>> geometries;
  MutExpression layout_info_h = Expression(Expression::BoolLiteral{false});
  MutExpression layout_info_v = Expression(Expression::BoolLiteral{false});
  bool child_of_layout = false;
  std::optional<MutExpression> grid_layout_input_for_repeated;
  std::optional<MutExpression> flexbox_layout_item_info;
  std::optional<std::pair<Orientation, MutExpression>> cross_axis_self_alignment;
  std::optional<std::pair<Orientation, MutExpression>> layout_order;
  std::optional<MutExpression> flexbox_layout_item_info_v;
  std::optional<MutExpression> layout_info_at_cross_width;
  std::optional<MutExpression> layout_info_v_at_width;
  bool is_repeated_row = false;
  std::vector<std::pair<MutExpression, MutExpression>> row_child_layout_infos;
  std::optional<std::vector<llr::RowChildTemplateInfo>> row_child_templates;
  // (item position, accessibility property name in Pascal case) to its value.
  std::map<std::pair<std::uint32_t, std::string>, MutExpression> accessible_prop;

  // Not in the binary form.
  std::optional<SubComponentDebugInfo> debug_info;
  // The passes look one up per reference they meet.
  PropAnalysisTable prop_analysis;
  std::map<std::uint32_t, std::string> element_infos;
  std::map<std::uint32_t, std::vector<TestableProperty>> testable_properties;
};

struct GlobalComponent {
  std::string name;
  // For a builtin global, the native class's properties follow the declared ones.
  std::vector<Property> properties;
  std::vector<Callback> callbacks;
  std::vector<Function> functions;
  std::map<LocalMemberIndex, BindingExpression> init_values;
  std::map<PropertyIdx, MutExpression> change_callbacks;
  // One per declared property; the native ones that follow have none.
  std::vector<bool> const_properties;
  PublicProperties public_properties;
  PrivateProperties private_properties;
  bool exported = false;
  std::vector<std::string> aliases;
  bool is_builtin = false;
  bool from_library = false;

  // Not in the binary form: one per entry of `properties`.
  std::vector<PropertyAnalysis> prop_analysis;
  // Not in the binary form: the name the global is declared with. `name` is its first
  // exported name, which need not be that one.
  std::string declared_name;
};

struct PublicComponent {
  PublicProperties public_properties;
  PrivateProperties private_properties;
  ItemTree item_tree;
  std::string name;
  bool is_system_tray_icon = false;
};

struct PublicTypeName {
  std::string name;
  std::string target;
  bool is_internal = false;
};

struct Translations {
  std::vector<std::vector<std::optional<std::string>>> strings;
  std::vector<std::vector<std::optional<std::vector<std::string>>>> plurals;
  std::vector<std::optional<Expression>> plural_rules;
  std::vector<std::pair<std::string, char32_t>> contexts;
};

struct CompilationUnit {
  std::vector<PublicComponent> public_components;
  std::vector<SubComponent> sub_components;
  std::vector<SubComponentIdx> used_sub_components;
  std::vector<GlobalComponent> globals;
  std::optional<PopupMenu> popup_menu;
  std::optional<Translations> translations;

  // Not in the binary form.
  std::vector<PublicTypeName> public_type_names;
  bool emit_debug_info = false;

  // Every instantiated sub-component with the context it is evaluated in, once
  // per way it is reached: the used sub-components, then the public
  // components' roots, then the popup menu's root, each followed by its
  // repeated, popup and menu trees. The context lives only during the call.
  void for_each_sub_components(
      i_tarno_common::FunctionRef<void(SubComponentIdx, const SubComponent&, const EvaluationContext&)> visitor) const;
  // Every expression a run evaluates, with its context; the visitor may
  // rewrite the expression inside its cell. Animations and popup positions
  // are not visited, nor the code of unused functions.
  void for_each_expression(
      i_tarno_common::FunctionRef<void(const MutExpression&, const EvaluationContext&)> visitor) const;
  // The z-order expressions of the item trees, with their contexts.
  void for_each_z_order_expression(
      i_tarno_common::FunctionRef<void(const MutExpression&, const EvaluationContext&)> visitor) const;
};

}  // namespace i_tarno_compiler::llr
