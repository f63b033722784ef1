// The accessibility and inspection answers of an interpreted instance's nodes: roles, texts
// and actions of the accessibility bridge, and the element information and testable
// properties of the element tools. Each answer is looked up along the nested
// sub-components that lead to the node's item, outermost first, so that what a use of a
// component writes wins over what the component writes inside. Nothing is cached: every
// request evaluates. UI thread only.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "common/internal_error.h"
#include "compiler/syntax/names.h"
#include "core/debug_log.h"
#include "core/items/enums.h"
#include "core/rtti/debug_info.h"
#include "interpreter/eval.h"
#include "interpreter/instance_tree.h"
#include "interpreter/json.h"

namespace tarno_interpreter {

namespace llr = i_tarno_compiler::llr;
namespace items = i_tarno_core::items;
namespace item_tree = i_tarno_core::item_tree;
using i_tarno_compiler::TypeKind;

namespace {

// One sub-component on the way to an item, with the node's index in its own tree.
struct PathLevel {
  // A shared handle, so the sub-component stays alive while an expression looked up through it
  // runs, even if that expression changes the tree.
  std::shared_ptr<SubComponentInstance> instance;
  std::uint32_t index = 0;
};

// The levels of node `index`, outermost first; none for a dynamic node or one out of range.
std::vector<PathLevel> sub_component_levels(const Instance& instance, std::uint32_t index) {
  // Walks down from the root sub-component along the owner path the shape records for the node.
  // Each step enters one nested sub-component and translates the index into that component's own
  // numbering, since the lowered tables looked up later are keyed by local indices.
  std::vector<PathLevel> levels;
  // The empty list reaches the callers as "nobody sets it": role none, no text, no supported
  // actions.
  if (!instance.shape || index >= instance.nodes.size() || instance.nodes[index].dynamic) return levels;
  const TreeShape::Node& node = instance.shape->nodes[index];
  std::shared_ptr<SubComponentInstance> current = instance.root_sub_component;
  std::uint32_t local = index;
  levels.push_back({current, local});
  for (const llr::SubComponentInstanceIdx step : instance.shape->owner_paths.at(node.owner)) {
    // A nested component's root node sits at `index_in_tree`, while its other nodes start at
    // `index_of_first_child_in_tree`, so the two cases are translated apart. With the root at 3
    // and the first child at 7, node 3 becomes local 0, node 7 becomes 1 and node 9 becomes 9 - 7
    // + 1 = 3. The result is the input of the next step, so the steps must run outermost first.
    const llr::NestedSubComponent& nested = lowered(*current).sub_components.at(step.value);
    if (local == nested.index_in_tree)
      local = 0;
    else if (nested.index_of_first_child_in_tree != 0)
      local = local - nested.index_of_first_child_in_tree + 1;
    // Checked before the step down, because the lowered path says a nested instance belongs here
    // but the live one is filled in by whoever builds the tree.
    if (step.value >= current->sub_components.size() || !current->sub_components[step.value])
      i_tarno_common::internal_error("sub-component path out of range");
    current = current->sub_components[step.value];
    levels.push_back({current, local});
  }
  // The sub-component holding the item knows the item by its own place in its tree.
  levels.back().index = lowered(*current).items.at(node.index).index_in_tree;
  return levels;
}

// The value of the accessible property `key` of the node, from the outermost level that
// sets it; none when no level does.
std::optional<Value> eval_accessible_prop(const Instance& instance, std::uint32_t index, const std::string& key,
                                          std::vector<Value> arguments = {}) {
  // The first level with an entry decides and ends the search, so a component's inner value shows
  // through just where no enclosing use sets the same key.
  for (const PathLevel& level : sub_component_levels(instance, index)) {
    const auto& properties = lowered(*level.instance).accessible_prop;
    auto found = properties.find(std::pair<std::uint32_t, std::string>(level.index, key));
    if (found == properties.end()) continue;
    // Evaluated against the level that wrote the entry, not against the item's own sub-component:
    // the expression's references are relative to the component it was written in.
    eval::EvalContext context(level.instance, level.instance->globals);
    // Moving inside the loop is sound because both paths from here return; the arguments are
    // consumed at most once.
    context.function_arguments = std::move(arguments);
    auto result = eval::evaluate(found->second.borrow(), context);
    if (result) return std::move(*result);
    // A failed expression is reported and answered with a default Value rather than none. The
    // entry still counts as set, so the search does not fall back to an inner level.
    eval::tell(result.error());
    return Value();
  }
  return std::nullopt;
}

// By action kind: the name after "Action" in the key of its handler.
constexpr std::array<std::string_view, 7> kActionNames = {
    "Default", "Decrement", "Increment", "Expand", "ReplaceSelectedText", "SetValue", "SetSelectionOffsets"};

// The owner of the node's testable properties: the outermost level that lists some.
std::optional<PathLevel> testable_owner(const Instance& instance, std::uint32_t index) {
  // Stops at the first level with a list; lists further in are neither merged nor consulted. The
  // level is moved out of the temporary vector, which is discarded on return.
  for (PathLevel& level : sub_component_levels(instance, index))
    if (lowered(*level.instance).testable_properties.contains(level.index)) return std::move(level);
  return std::nullopt;
}

bool has_debug_information(const Instance& instance) { return instance.unit && instance.unit->emit_debug_info; }

}  // namespace

items::AccessibleRole accessible_role_of(const Instance& instance, std::uint32_t index) {
  // The role is an ordinary accessible property under the key "Role", so the outermost use that
  // sets one wins here too.
  const std::optional<Value> value = eval_accessible_prop(instance, index, "Role");
  const EnumerationValue* role = value ? value->get_if<EnumerationValue>() : nullptr;
  // Covers a node without a role, a failed evaluation and a value of another enumeration, whose
  // variant names could otherwise match by chance.
  if (role == nullptr || role->enumeration != "AccessibleRole") return items::AccessibleRole::none;
  const auto& names = items::EnumTraits<items::AccessibleRole>::variants;
  // The position in `variants` is cast straight to the enumerator, so that table must list the
  // names in the enumerators' numeric order.
  for (std::size_t at = 0; at < names.size(); ++at)
    if (names[at] == role->variant) return static_cast<items::AccessibleRole>(at);
  return items::AccessibleRole::none;
}

// Returns whether the node has such a text; `result` is written on success alone.
bool accessible_text_of(const Instance& instance, std::uint32_t index, items::AccessibleTextProperty property,
                        i_tarno_core::string::SharedString& result) {
  const auto& names = items::EnumTraits<items::AccessibleTextProperty>::variants;
  const auto position = static_cast<std::size_t>(property);
  if (position >= names.size()) return false;
  // The table key is the enumerator's name in Pascal case, so the lookup needs no table of its own
  // that would have to follow the enumeration.
  const std::optional<Value> value =
      eval_accessible_prop(instance, index, i_tarno_compiler::to_pascal_case(names[position]));
  const i_tarno_core::string::SharedString* text =
      value ? value->get_if<i_tarno_core::string::SharedString>() : nullptr;
  if (text == nullptr) return false;
  result = *text;
  return true;
}

// Runs a handler by evaluating its entry like any other accessible property: the key is "Action"
// plus the kind's name, and the action's data become the function arguments. A set_value action
// passes one string. With no handler at any level nothing happens, and the handler's result is
// dropped.
void run_accessibility_action(const Instance& instance, std::uint32_t index,
                              const item_tree::AccessibilityAction& action) {
  // Used as the index into `kActionNames`, whose order must therefore follow the numbering of the
  // action kinds. A new kind needs its name there, or it is ignored here.
  const auto kind = static_cast<std::size_t>(action.kind);
  if (kind >= kActionNames.size()) return;
  std::vector<Value> arguments;
  switch (action.kind) {
    case item_tree::AccessibilityActionKind::replace_selected_text:
    case item_tree::AccessibilityActionKind::set_value:
      arguments.push_back(Value(i_tarno_core::string::SharedString(action.text)));
      break;
    case item_tree::AccessibilityActionKind::set_selection_offsets:
      // Start, then end: the handler receives them by position. Numbers are held in a Value as
      // double.
      arguments.push_back(Value(static_cast<double>(action.start)));
      arguments.push_back(Value(static_cast<double>(action.end)));
      break;
    default:
      break;
  }
  (void)eval_accessible_prop(instance, index, "Action" + std::string(kActionNames[kind]), std::move(arguments));
}

// Unlike the value lookups this joins all levels: an action counts as supported whichever level
// handles it, and a handler present at two levels sets the same bit twice.
item_tree::SupportedAccessibilityActions supported_accessibility_actions_of(const Instance& instance,
                                                                            std::uint32_t index) {
  item_tree::SupportedAccessibilityActions supported = 0;
  for (const PathLevel& level : sub_component_levels(instance, index)) {
    const auto& properties = lowered(*level.instance).accessible_prop;
    // The entries are ordered by (index, key) and the empty string sorts before every other key,
    // so this starts at the node's first entry and ends when the index changes.
    for (auto at = properties.lower_bound({level.index, std::string()});
         at != properties.end() && at->first.first == level.index; ++at) {
      const std::string& key = at->first.second;
      if (key.size() < 6 || !key.starts_with("Action")) continue;
      // Drops the six letters of "Action": "ActionExpand" leaves "Expand", which is at position 3
      // and sets the bit 1 << 3 = 8.
      const std::string_view name = std::string_view(key).substr(6);
      std::size_t kind = 0;
      while (kind < kActionNames.size() && kActionNames[kind] != name) ++kind;
      if (kind == kActionNames.size())
        i_tarno_common::internal_error("Not an accessible action: \"" + std::string(name) + "\"");
      supported |= item_tree::SupportedAccessibilityActions{1} << kind;
    }
  }
  return supported;
}

// False means the document was built without debug information. A node without an entry still
// answers true and leaves `result` as the caller passed it.
bool element_infos_of(const Instance& instance, std::uint32_t index, i_tarno_core::string::SharedString& result) {
  if (!has_debug_information(instance)) return false;
  for (const PathLevel& level : sub_component_levels(instance, index)) {
    const auto& infos = lowered(*level.instance).element_infos;
    auto found = infos.find(level.index);
    if (found == infos.end()) continue;
    result = i_tarno_core::string::SharedString(found->second);
    break;
  }
  return true;
}

bool testable_properties_of(const Instance& instance, std::uint32_t index, i_tarno_core::string::SharedString& result) {
  if (!has_debug_information(instance)) return false;
  const std::optional<PathLevel> owner = testable_owner(instance, index);
  // No list is a valid answer, not a failure: true, with `result` untouched.
  if (!owner) return true;
  // One line per property, its name, a colon, its type and a newline, in the order of the table.
  std::string text;
  for (const llr::TestableProperty& property : lowered(*owner->instance).testable_properties.at(owner->index))
    text += property.name + ":" + property.ty.to_string() + "\n";
  result = i_tarno_core::string::SharedString(text);
  return true;
}

// Finds the name in the node's list, loads the property and formats it by its declared type. False
// covers every way of having no value, and `result` is then unchanged.
bool testable_property_value_of(const Instance& instance, std::uint32_t index, std::string_view name,
                                i_tarno_core::string::SharedString& result) {
  if (!has_debug_information(instance) || !is_valid_utf8(name)) return false;
  const std::optional<PathLevel> owner = testable_owner(instance, index);
  if (!owner) return false;
  // Looking the name up in the list limits reading to the properties listed for this node.
  for (const llr::TestableProperty& property : lowered(*owner->instance).testable_properties.at(owner->index)) {
    if (property.name != name) continue;
    eval::EvalContext context(owner->instance, owner->instance->globals);
    Value value;
    try {
      value = eval::load_property(context, property.reference);
    } catch (...) {
      // A broken reference shows nothing, as a failed binding does.
      return false;
    }
    namespace debug_info = i_tarno_core::debug_info;
    // The declared type picks the format and the loaded value must hold the matching kind; a
    // mismatch gives false instead of a converted value.
    switch (property.ty.kind()) {
      case TypeKind::Float32:
      case TypeKind::PhysicalLength:
      case TypeKind::LogicalLength:
      case TypeKind::Rem:
      case TypeKind::Angle:
      case TypeKind::Percent:
        // These types share one representation, a plain double, which is narrowed to float for the
        // text.
        if (const double* number = value.get_if<double>()) {
          result = debug_info::format_float(static_cast<float>(*number));
          return true;
        }
        return false;
      case TypeKind::Int32:
        if (const double* number = value.get_if<double>()) {
          result = debug_info::format_integer(detail::saturating_from_number<std::int32_t>(*number));
          return true;
        }
        return false;
      case TypeKind::Duration:
        if (const double* number = value.get_if<double>()) {
          // Goes through a 64-bit integer, where Int32 above uses 32 bits.
          result = debug_info::format_integer(detail::saturating_from_number<std::int64_t>(*number));
          return true;
        }
        return false;
      case TypeKind::String:
        if (const i_tarno_core::string::SharedString* text = value.get_if<i_tarno_core::string::SharedString>()) {
          result = *text;
          return true;
        }
        return false;
      case TypeKind::Color:
      case TypeKind::Brush:
        // Colours and brushes are both read as a Brush, so one branch serves the two types.
        if (const auto* brush = value.get_if<i_tarno_core::graphics::Brush>()) {
          std::optional<i_tarno_core::string::SharedString> text = debug_info::format_brush(*brush);
          // Not every brush has a text form; one without it counts as having no value.
          if (!text) return false;
          result = std::move(*text);
          return true;
        }
        return false;
      case TypeKind::Bool:
        if (const bool* flag = value.get_if<bool>()) {
          result = debug_info::format_bool(*flag);
          return true;
        }
        return false;
      case TypeKind::Enumeration:
        if (const EnumerationValue* variant = value.get_if<EnumerationValue>()) {
          // Works on a copy, since the underscores of the variant's name are turned into hyphens:
          // `a_b` is shown as `a-b`.
          std::string text = variant->variant;
          for (char& c : text)
            if (c == '_') c = '-';
          result = i_tarno_core::string::SharedString(text);
          return true;
        }
        return false;
      // A property of another type can thus be listed with its type and still have no value to
      // show.
      default:
        return false;
    }
  }
  // The name is not in the owner's list; inner levels are not tried.
  return false;
}

}  // namespace tarno_interpreter
