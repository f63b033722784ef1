/*
 * Turns a window's item trees into access nodes for the platform, keeps those nodes current, and
 * carries requests from assistive tools back to the items. A full build walks the component and
 * its open popups, giving each item a packed numeric id and each node its own property tracker.
 * When a tracked property changes, a zero-delay timer starts a pass that rebuilds just the dirty
 * nodes from their cached child lists. All updates go through `deliver`, which builds them under
 * the platform's mutex and holds partial ones back until a whole tree has been sent. Requests name
 * a node id, which is unpacked to find the item again.
 */
#include "backends/desktop/accessibility.h"

#include <SDL.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "backends/desktop/atspi.h"
#include "backends/desktop/window_adapter.h"
#include "common/internal_error.h"
#include "core/items/accessibility.h"
#include "core/items/item_vtable.h"
#include "core/items/text/text_input.h"
#include "core/items/window_item.h"
#include "core/timers/timer.h"
#include "core/window/popup.h"

namespace i_tarno_backend_desktop {

namespace core = i_tarno_core;
using core::item_tree::ItemRc;
using core::items::AccessibleRole;
using core::items::AccessibleTextProperty;
namespace rich = core::sharedrichtext::accessibility;

namespace {

constexpr const char* toolkit_name = "Tarno";
constexpr const char* toolkit_version = "1.19.1";

// Nullopt means the table's operation reported no such property. A property that is present but
// empty comes back as an empty string, and callers treat the two differently.
std::optional<std::string> string_property(const ItemRc& item, AccessibleTextProperty property) {
  core::string::SharedString text;
  const auto& tree = item.item_tree();
  if (!tree.vtable()->accessible_string_property(tree.borrow(), item.index(), property, text)) return std::nullopt;
  return std::string(text.as_str());
}

// Only the exact text "true" counts; a missing property, an empty one, "True" or "1" all read as
// false.
bool true_property(const ItemRc& item, AccessibleTextProperty property) {
  const auto text = string_property(item, property);
  return text && *text == "true";
}

// Roles whose value stays text even when it looks like a number, so "42" typed into a field is not
// turned into a numeric value. The same test decides which nodes are searched for text runs.
bool textual(NodeRole role) {
  return role == NodeRole::text_input || role == NodeRole::multiline_text_input || role == NodeRole::search_input ||
         role == NodeRole::number_input || role == NodeRole::password_input;
}

// Decides only whether the focus action is advertised on a node. `do_action` does not consult this
// list when a focus request arrives.
bool focusable(NodeRole role) {
  return textual(role) || role == NodeRole::list_box_option || role == NodeRole::check_box ||
         role == NodeRole::button || role == NodeRole::combo_box || role == NodeRole::slider ||
         role == NodeRole::spin_button || role == NodeRole::tab;
}

// Being multi-line is tested before the input type, so a multi-line field is reported as
// multi-line whatever its type. An item in which no text input is found falls back to the plain
// text role.
NodeRole text_input_role(const ItemRc& item) {
  const auto found = core::accessibility::find_text_input_with_rc(item);
  if (!found) return NodeRole::text_input;
  const core::items::TextInput& input = *found->second;
  if (!input.single_line.get()) return NodeRole::multiline_text_input;
  switch (input.input_type.get()) {
    case core::items::InputType::password:
      return NodeRole::password_input;
    case core::items::InputType::number:
    case core::items::InputType::decimal:
      return NodeRole::number_input;
    case core::items::InputType::search:
      return NodeRole::search_input;
    default:
      return NodeRole::text_input;
  }
}

// Roles without a case here become `unknown`. A text input is the one role that needs a further
// look at the item, because its single accessible role splits into five node roles.
NodeRole role_of(const ItemRc& item) {
  const auto& tree = item.item_tree();
  switch (tree.vtable()->accessible_role(tree.borrow(), item.index())) {
    case AccessibleRole::button: return NodeRole::button;
    case AccessibleRole::checkbox: return NodeRole::check_box;
    case AccessibleRole::combobox: return NodeRole::combo_box;
    case AccessibleRole::groupbox: return NodeRole::group;
    case AccessibleRole::image: return NodeRole::image;
    case AccessibleRole::list: return NodeRole::list_box;
    case AccessibleRole::slider: return NodeRole::slider;
    case AccessibleRole::spinbox: return NodeRole::spin_button;
    case AccessibleRole::tab: return NodeRole::tab;
    case AccessibleRole::tab_list: return NodeRole::tab_list;
    case AccessibleRole::tab_panel: return NodeRole::tab_panel;
    case AccessibleRole::text: return NodeRole::label;
    case AccessibleRole::table: return NodeRole::table;
    case AccessibleRole::tree: return NodeRole::tree;
    case AccessibleRole::progress_indicator: return NodeRole::progress_indicator;
    case AccessibleRole::text_input: return text_input_role(item);
    case AccessibleRole::switch_: return NodeRole::switch_role;
    case AccessibleRole::list_item: return NodeRole::list_box_option;
    case AccessibleRole::radio_button: return NodeRole::radio_button;
    case AccessibleRole::radio_group: return NodeRole::radio_group;
    case AccessibleRole::window_title_bar: return NodeRole::title_bar;
    case AccessibleRole::banner: return NodeRole::banner;
    case AccessibleRole::complementary: return NodeRole::complementary;
    case AccessibleRole::content_info: return NodeRole::content_info;
    case AccessibleRole::form: return NodeRole::form;
    case AccessibleRole::main: return NodeRole::main;
    case AccessibleRole::navigation: return NodeRole::navigation;
    case AccessibleRole::region: return NodeRole::region;
    case AccessibleRole::search: return NodeRole::search;
    default: return NodeRole::unknown;
  }
}

}  // namespace

// Packs a run number above the item index and component id. Counter 0 gives run 1, counter 4 gives
// run 5. The parent's own run bits are masked off first, so a run's id may be passed as parent and
// yields a sibling. The counter is widened to 64 bits before 1 is added; in 32 bits the largest
// counter would wrap to run 0, which is the item's own node.
NodeId encode_sub_node_id(NodeId parent, std::uint32_t counter) {
  // Run number 0 is the item's own node; the field's largest value is reused once reached.
  const std::uint64_t run = std::min<std::uint64_t>(std::uint64_t{counter} + 1, run_number_max);
  return (parent & item_node_mask) | (run << (item_index_bits + component_id_bits));
}

// Writes the shortest plain decimal that reads back as the same double, without an exponent and
// regardless of locale: 0.5 gives "0.5" and 1e21 gives a 1 with 21 zeros. The buffer holds the
// longest finite results, about 310 characters for the largest doubles and under 330 for the
// smallest.
std::string number_as_value_text(double value) {
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc()) return {};
  return std::string(buffer, result.ptr);
}

// The whole text must be a number: "12" and "+1.5" parse, while "12px", "" and "1e999" (out of
// range) give nullopt. `from_chars` does not take a leading plus, so one is removed by hand, and
// "+-5" has to be refused here since the remaining "-5" would parse.
std::optional<double> parse_float_property(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  // `from_chars` also reads the form "nan(...)", which the parenthesis test keeps out. Plain "inf"
  // and "nan" still parse.
  if (text.empty() || text.find('(') != std::string_view::npos) return std::nullopt;
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// Accepts digits with at most one leading plus: "+7" gives 7, while "-1", "1.5" and "" give
// nullopt. So does 18446744073709551616, one more than 64 bits can hold, through the error code of
// `from_chars`.
std::optional<std::uint64_t> parse_unsigned_property(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// Reads everything about one item except its children and text runs, which the callers add. Both
// callers run it inside the node's own tracker, so the properties it reads are the ones that later
// mark that node dirty. `popup_x` and `popup_y` are the position of the item's tree in the window,
// in logical units.
AccessNode build_node_without_children(const ItemRc& item, float scale_factor, float popup_x, float popup_y) {
  AccessNode node;
  const bool checkable = true_property(item, AccessibleTextProperty::checkable);
  // A window item is named by its title, and neither its accessible role nor its label property is
  // consulted.
  if (item.is_of_type(core::items::WindowItem::static_vtable())) {
    node.role = NodeRole::window;
    node.label = std::string(item.downcast<core::items::WindowItem>()->title.get().as_str());
  } else {
    node.role = role_of(item);
    if (auto label = string_property(item, AccessibleTextProperty::label)) {
      // A label's text is its content, so it goes into `value`; for the other roles the same
      // property is the name of the node. A non-numeric value property further down replaces what
      // is stored here.
      if (node.role == NodeRole::label) {
        node.value = std::move(label);
      } else {
        node.label = std::move(label);
      }
    }
  }
  // A missing property counts as enabled; any present text other than "true" disables the node.
  if (string_property(item, AccessibleTextProperty::enabled).value_or("true") != "true") node.flags |= node_flags::disabled;

  const auto [clip, geometry] = item.absolute_clip_rect_and_geometry();
  // The comparisons include the edges, so an item that only touches the clip still meets it. With
  // a clip from 0 to 100, an item starting at 100 meets it and one starting at 101 does not. This
  // keeps a zero-sized item inside the clip from being hidden.
  const bool meets = clip.x <= geometry.x + geometry.width && geometry.x <= clip.x + clip.width &&
                     clip.y <= geometry.y + geometry.height && geometry.y <= clip.y + clip.height;
  // Written as a negated conjunction, so a NaN in the sizes or positions makes a comparison false
  // and the node hidden. The clip itself must have an area, even though the item need not.
  if (!(clip.width > 0 && clip.height > 0 && meets)) node.flags |= node_flags::hidden;
  const core::item_tree::ItemRef native = item.borrow();
  if (native.vtable->clips_children(native)) node.flags |= node_flags::clips_children;

  const core::LogicalRect own = item.geometry();
  const core::LogicalPosition mapped = item.map_to_window({0, 0});
  // The popup offset is added while both values are still logical, then the sum is scaled. With a
  // popup at 10, an item at 5, a width of 30 and a scale of 2, the left edge is 30 and the right
  // edge is 90.
  const float x0 = (popup_x + mapped.x) * scale_factor, y0 = (popup_y + mapped.y) * scale_factor;
  node.bounds = std::array<double, 4>{double(x0), double(y0), double(x0) + double(own.width * scale_factor),
                                      double(y0) + double(own.height * scale_factor)};

  // Left unset when the item is not checkable, which is different from being unchecked. `expanded`
  // and `selected` below follow the same pattern with their own enabling property.
  if (checkable) node.toggled = true_property(item, AccessibleTextProperty::checked);
  if (auto description = string_property(item, AccessibleTextProperty::description)) node.description = std::move(description);
  if (auto id = string_property(item, AccessibleTextProperty::id)) node.author_id = std::move(id);
  if (true_property(item, AccessibleTextProperty::expandable))
    node.expanded = true_property(item, AccessibleTextProperty::expanded);
  if (focusable(node.role)) node.actions |= node_actions::focus;
  auto number = [&](AccessibleTextProperty property) -> std::optional<double> {
    const auto text = string_property(item, property);
    return text ? parse_float_property(*text) : std::nullopt;
  };
  // A bound that is missing or does not parse stays unset and does not turn into 0.
  if (const auto v = number(AccessibleTextProperty::value_minimum)) node.min_numeric_value = v;
  if (const auto v = number(AccessibleTextProperty::value_maximum)) node.max_numeric_value = v;
  if (const auto v = number(AccessibleTextProperty::value_step)) node.numeric_value_step = v;
  if (auto value = string_property(item, AccessibleTextProperty::value)) {
    const auto parsed = parse_float_property(*value);
    // A slider's "42" becomes the number 42 with no text, while "42%" stays text because the whole
    // string must parse. A spin button gets both forms, since it also shows editable text. Text
    // roles keep the string whatever it contains.
    if (parsed && !textual(node.role)) {
      node.numeric_value = parsed;
      if (node.role == NodeRole::spin_button) node.value = std::move(value);
    } else {
      node.value = std::move(value);
    }
  }
  if (auto placeholder = string_property(item, AccessibleTextProperty::placeholder_text)) node.placeholder = std::move(placeholder);
  if (true_property(item, AccessibleTextProperty::read_only)) node.flags |= node_flags::read_only;
  if (const auto orientation = string_property(item, AccessibleTextProperty::orientation)) {
    // Any other text matches neither test and leaves the orientation unset; the live region below
    // works the same way.
    if (*orientation == "horizontal") node.orientation = NodeOrientation::horizontal;
    if (*orientation == "vertical") node.orientation = NodeOrientation::vertical;
  }
  if (const auto live = string_property(item, AccessibleTextProperty::live_region)) {
    if (*live == "off") node.live = Live::off;
    if (*live == "polite") node.live = Live::polite;
    if (*live == "assertive") node.live = Live::assertive;
  }
  if (true_property(item, AccessibleTextProperty::item_selectable))
    node.selected = true_property(item, AccessibleTextProperty::item_selected);
  if (const auto index = string_property(item, AccessibleTextProperty::item_index)) node.position_in_set = parse_unsigned_property(*index);
  if (const auto count = string_property(item, AccessibleTextProperty::item_count)) node.size_of_set = parse_unsigned_property(*count);

  using Kind = core::item_tree::AccessibilityActionKind;
  const auto& tree = item.item_tree();
  // A bit set indexed by the action kind's numeric value: a kind numbered 3 is supported when bit
  // 3, the value 8, is set.
  const core::item_tree::SupportedAccessibilityActions supported =
      tree.vtable()->supported_accessibility_actions(tree.borrow(), item.index());
  auto has = [&](Kind kind) { return (supported & (1u << static_cast<unsigned>(kind))) != 0; };
  if (has(Kind::default_action)) node.actions |= node_actions::click;
  if (has(Kind::decrement)) node.actions |= node_actions::decrement;
  if (has(Kind::increment)) node.actions |= node_actions::increment;
  if (has(Kind::set_value)) node.actions |= node_actions::set_value;
  if (has(Kind::replace_selected_text)) node.actions |= node_actions::replace_selected_text;
  if (has(Kind::expand)) node.actions |= node_actions::expand;
  return node;
}

// --- Node collection ---

std::optional<NodeId> NodeCollection::encode_item_node_id(const core::item_tree::ItemTreeRc& tree, std::uint32_t index) {
  if (index >= item_index_limit) return std::nullopt;
  const void* identity = tree.borrow().object;
  std::uint32_t id = 0;
  if (auto found = component_ids_.find(identity); found != component_ids_.end()) {
    id = found->second;
  } else {
    // Returned ids are used up before a new one is taken, so the limit bounds the trees registered
    // at one time and not the trees ever seen.
    if (!free_component_ids_.empty()) {
      id = free_component_ids_.back();
      free_component_ids_.pop_back();
    } else {
      if (next_component_id_ >= component_id_limit) return std::nullopt;
      id = next_component_id_++;
    }
    // The two maps are filled together: one finds the id from the object's address, the other
    // finds the tree from the id. Only a weak reference is kept, so registration does not keep a
    // tree alive.
    component_ids_[identity] = id;
    components_by_id_[id] = tree.downgrade();
  }
  return NodeId{index} | (NodeId{id} << item_index_bits);
}

// The mask drops the run bits, so the id of a text run resolves to the item that emitted it. An
// unknown component or a tree that has since been destroyed gives nullopt, which callers must
// expect because requests can arrive after the item has gone.
std::optional<ItemRc> NodeCollection::item_rc_for_node_id(NodeId id) const {
  if (components_by_id_.empty()) return std::nullopt;
  const auto component = static_cast<std::uint32_t>((id & item_node_mask) >> item_index_bits);
  const auto found = components_by_id_.find(component);
  if (found == components_by_id_.end()) return std::nullopt;
  core::item_tree::ItemTreeRc tree = found->second.upgrade();
  if (!tree) return std::nullopt;
  return ItemRc(std::move(tree), static_cast<std::uint32_t>(id & (item_index_limit - 1)));
}

// An unknown identity is ignored, so a second call for the same tree does nothing. That matters
// because an id pushed twice onto the free list would later be given to two trees at once.
void NodeCollection::forget_component(const void* identity) {
  auto found = component_ids_.find(identity);
  if (found == component_ids_.end()) return;
  if (auto weak = components_by_id_.find(found->second); weak != components_by_id_.end()) {
    text_input_cache_.component_destroyed(identity);
    components_by_id_.erase(weak);
  }
  // The id is read through `found`, so this must come before the erase that invalidates the
  // iterator.
  free_component_ids_.push_back(found->second);
  component_ids_.erase(found);
}

void NodeCollection::forget_destroyed_components() {
  // Collected first and forgotten afterwards, because `forget_component` erases from the map that
  // the loop is walking.
  std::vector<const void*> dead;
  for (const auto& [identity, id] : component_ids_) {
    const auto found = components_by_id_.find(id);
    if (found == components_by_id_.end() || !found->second.upgrade()) dead.push_back(identity);
  }
  for (const void* identity : dead) forget_component(identity);
}

// Adds the text content of an editable item: its value, its selection and one child node per text
// run. The runs are appended to `node.children`, so the caller must assign the ordinary children
// beforehand. The run nodes go to `extra`, for the caller to put into the same update.
void NodeCollection::try_emit_text_input_accessibility(const ItemRc& item, AccessNode& node, NodeId id,
                                                       std::vector<std::pair<NodeId, AccessNode>>& extra, float popup_x,
                                                       float popup_y, DesktopWindowAdapter& adapter) {
  // A spin button is not textual, yet it may contain an input whose text has to be exposed.
  if (!textual(node.role) && node.role != NodeRole::spin_button) return;
  const auto exposed = core::accessibility::find_exposed_text_input(item);
  if (!exposed) return;
  const auto& [input_item, input] = *exposed;
  rich::CachedTextInputAccessibilityState& state = text_input_cache_.get_or_update_cache_entry_ref_unless(
      input_item, [] { return rich::CachedTextInputAccessibilityState{}; },
      [](const rich::CachedTextInputAccessibilityState&) { return false; });
  const core::LogicalPosition origin = input_item.map_to_window({0, 0});
  rich::TextInputNode input_node;
  std::vector<std::pair<NodeId, rich::TextRunNode>> runs;
  state.emit(*input, input_item, input_node, runs, id, {origin.x + popup_x, origin.y + popup_y},
             adapter.window().inner().window_adapter()->renderer(), encode_sub_node_id);
  // Ends the borrow begun by the lookup above; `state` must not be used beyond this point. What is
  // needed later has already been written to `input_node` and `runs`.
  text_input_cache_.release_ref();
  node.value = std::move(input_node.value);
  // Without runs there is nothing a selection could point into, so neither the selection nor the
  // action to change it is offered.
  if (!runs.empty()) {
    node.text_selection = input_node.selection;
    const auto& tree = item.item_tree();
    const auto supported = tree.vtable()->supported_accessibility_actions(tree.borrow(), item.index());
    if (supported & (1u << static_cast<unsigned>(core::item_tree::AccessibilityActionKind::set_selection_offsets)))
      node.actions |= node_actions::set_text_selection;
  }
  for (auto& [run_id, run] : runs) {
    node.children.push_back(run_id);
    AccessNode run_node;
    run_node.role = NodeRole::text_run;
    run_node.value = run.value;
    run_node.bounds = std::array<double, 4>{run.bounds[0], run.bounds[1], run.bounds[2], run.bounds[3]};
    if (run.italic) run_node.flags |= node_flags::italic;
    // Moved last: the value, bounds and italic flag above are read from `run` and must be taken
    // before it is emptied.
    run_node.run = std::move(run);
    extra.emplace_back(run_id, std::move(run_node));
  }
}

// Walks depth first and emits a node only after its whole subtree, so children precede their
// parent in `update.nodes`. Each frame first visits the popups attached to its id and then its
// accessible descendants. Popup trees get the same treatment, so a popup opened from within
// another popup is found too. Returns the root's id, or nullopt when the root cannot be encoded.
std::optional<NodeId> NodeCollection::build_node_for_item_recursively(const ItemRc& root, TreeUpdate& update,
                                                                      const std::vector<PopupEntry>& popups,
                                                                      float popup_x, float popup_y, float scale_factor,
                                                                      DesktopWindowAdapter& adapter) {
  // An explicit stack: item trees may be as deep as the designs they come from.
  struct Frame {
    ItemRc item;
    NodeId id;
    // Offset of the frame's tree in the window. Descendants inherit it from their parent frame,
    // while a popup's root starts with the popup's own position.
    float x, y;
    bool in_popups = true;
    std::size_t next_popup = 0;
    std::optional<core::accessibility::AccessibleDescendents> descendants;
    std::vector<NodeId> popup_children, children;
    Frame(ItemRc item_, NodeId id_, float x_, float y_) : item(std::move(item_)), id(id_), x(x_), y(y_) {}
  };
  const auto root_id = encode_item_node_id(root.item_tree(), root.index());
  if (!root_id) return std::nullopt;
  std::vector<Frame> stack;
  stack.emplace_back(root, *root_id, popup_x, popup_y);
  std::optional<NodeId> result;
  while (!stack.empty()) {
    // This reference dies as soon as the stack grows, so each branch that pushes a frame goes
    // straight to `continue` and the next round fetches the top again.
    Frame& frame = stack.back();
    // `next_popup` survives while a child is processed, so the search resumes behind the last
    // match when this frame is on top again. The flag is cleared only once no matching popup
    // remains.
    if (frame.in_popups) {
      while (frame.next_popup < popups.size() && popups[frame.next_popup].parent != frame.id) ++frame.next_popup;
      if (frame.next_popup < popups.size()) {
        const PopupEntry& popup = popups[frame.next_popup++];
        ItemRc child(popup.tree, 0);
        if (const auto child_id = encode_item_node_id(popup.tree, 0))
          stack.emplace_back(std::move(child), *child_id, popup.x, popup.y);
        continue;
      }
      frame.in_popups = false;
      frame.descendants.emplace(frame.item);
    }
    if (std::optional<ItemRc> next = frame.descendants->next()) {
      // An item that cannot be given an id is skipped together with everything below it.
      if (const auto child_id = encode_item_node_id(next->item_tree(), next->index())) {
        // Copied out of the frame before the push, which may move the stack's storage.
        const float x = frame.x, y = frame.y;
        stack.emplace_back(std::move(*next), *child_id, x, y);
      }
      continue;
    }
    std::vector<NodeId> children = std::move(frame.children);
    // Popups are visited first but listed last: descendants A and B with a popup P give the order
    // A, B, P.
    children.insert(children.end(), frame.popup_children.begin(), frame.popup_children.end());
    // One tracker per node, so a changed property later rebuilds that node alone and not the whole
    // tree.
    auto tracker = std::make_unique<core::properties::PropertyTracker<>>();
    std::vector<std::pair<NodeId, AccessNode>> runs;
    AccessNode node = tracker->evaluate([&] {
      AccessNode built = build_node_without_children(frame.item, scale_factor, frame.x, frame.y);
      built.children = children;
      try_emit_text_input_accessibility(frame.item, built, frame.id, runs, frame.x, frame.y, adapter);
      return built;
    });
    const NodeId id = frame.id;
    // The cached list holds the children without text runs, because `node` received its own copy
    // before the runs were appended. A later rebuild starts from this list and adds fresh runs, so
    // old run ids do not pile up. `children` may be moved only now, after the evaluation has
    // copied it.
    all_nodes_.push_back(CachedNode{std::move(children), std::move(tracker), id});
    update.nodes.emplace_back(id, std::move(node));
    for (auto& run : runs) update.nodes.push_back(std::move(run));
    stack.pop_back();
    if (stack.empty()) {
      result = id;
    } else {
      // The parent's phase tells which list the finished node belongs to, since the parent cannot
      // have moved on to its descendants while a popup child was still on the stack.
      Frame& parent = stack.back();
      (parent.in_popups ? parent.popup_children : parent.children).push_back(id);
    }
  }
  return result;
}

// Builds the whole tree anew. Without a window adapter or component it returns an update whose
// `tree` is unset, which `deliver` uses to tell that no first tree can be sent yet.
TreeUpdate NodeCollection::build_new_tree(const std::weak_ptr<DesktopWindowAdapter>& weak, TreeTracker& tree_tracker,
                                          FocusTracker& focus_tracker) {
  TreeUpdate update;
  update.focus = root_node_id;
  const std::shared_ptr<DesktopWindowAdapter> adapter = weak.lock();
  if (!adapter) return update;
  core::window::WindowInner& inner = adapter->window().inner();
  inner.ensure_tree_instantiated();
  const core::item_tree::ItemTreeRc component = inner.try_component();
  if (!component) return update;

  std::vector<PopupEntry> popups;
  for (const auto& popup : inner.active_popups()) {
    const auto* position = std::get_if<core::LogicalPosition>(&popup->location);
    // Popups whose location is not a logical position get no node, nor do those whose parent item
    // has gone.
    if (!position) continue;
    const std::optional<ItemRc> parent = popup->parent_item.upgrade();
    if (!parent) continue;
    // The walk matches popups by the id of a node it visits, so the parent has to be an item that
    // gets a node. When no accessible ancestor is found, the popup hangs off the component's root
    // item.
    ItemRc accessible = core::accessibility::nearest_accessible_item(*parent);
    if (!core::accessibility::is_accessible(accessible)) accessible = ItemRc(component, 0);
    if (const auto parent_id = encode_item_node_id(accessible.item_tree(), accessible.index()))
      popups.push_back({popup->component, position->x, position->y, *parent_id});
  }

  all_nodes_.clear();
  std::optional<NodeId> root;
  tree_tracker.evaluate_as_dependency_root([&] {
    // Read here so that a popup coming or going marks the tree dirty.
    popups_generation = inner.popups_generation();
    const float scale_factor = inner.scale_factor();
    root = build_node_for_item_recursively(ItemRc(component, 0), update, popups, 0, 0, scale_factor, *adapter);
  });
  // Set before the focus is computed, because `focus_node` falls back to this id.
  if (root) root_node_id = *root;
  // Done after the walk, so ids freed here are not handed to new trees within the same update.
  forget_destroyed_components();
  update.focus = focus_node(weak, focus_tracker);
  update.tree = TreeInfo{root_node_id, toolkit_name, toolkit_version};
  return update;
}

// Refreshes nodes in place and relies on the shape of the tree being unchanged: child lists come
// from the cache and no item is added or removed. A dirty node whose item has gone is left out of
// the update.
void NodeCollection::rebuild_dirty(DesktopWindowAdapter& adapter, TreeUpdate& update) {
  core::window::WindowInner& inner = adapter.window().inner();
  for (CachedNode& cached : all_nodes_) {
    if (cached.tracker->is_dirty()) {
      std::vector<std::pair<NodeId, AccessNode>> runs;
      std::optional<AccessNode> node = cached.tracker->evaluate([&]() -> std::optional<AccessNode> {
        const float scale_factor = inner.scale_factor();
        const auto item = item_rc_for_node_id(cached.id);
        if (!item) return std::nullopt;
        AccessNode built = build_node_without_children(*item, scale_factor, 0, 0);
        built.children = cached.children;
        try_emit_text_input_accessibility(*item, built, cached.id, runs, 0, 0, adapter);
        return built;
      });
      if (node) {
        update.nodes.emplace_back(cached.id, std::move(*node));
        for (auto& run : runs) update.nodes.push_back(std::move(run));
      }
    } else {
      // The surrounding evaluation collects its dependencies afresh, so clean nodes must be
      // registered again. Otherwise a later change in one of them would no longer mark the tree
      // dirty.
      cached.tracker->register_as_dependency_to_current_binding();
    }
  }
}

// Names the node that holds the focus, falling back to the root when the window is gone, lacks the
// keyboard focus or has no item that can be encoded.
NodeId NodeCollection::focus_node(const std::weak_ptr<DesktopWindowAdapter>& weak, FocusTracker& focus_tracker) {
  const std::shared_ptr<DesktopWindowAdapter> adapter = weak.lock();
  if (!adapter || !adapter->native_window()) return root_node_id;
  if ((SDL_GetWindowFlags(adapter->native_window()->sdl()) & SDL_WINDOW_INPUT_FOCUS) == 0) return root_node_id;
  core::window::WindowInner& inner = adapter->window().inner();
  std::optional<ItemRc> chosen;
  if (std::optional<ItemRc> focus = inner.focus_item()) {
    ItemRc item = core::accessibility::nearest_accessible_item(*focus);
    // Run in its own tracker, so a change of the delegated index triggers a focus update without
    // rebuilding nodes.
    focus_tracker.evaluate([&] {
      const auto text = string_property(item, AccessibleTextProperty::delegate_focus);
      const auto n = text ? parse_unsigned_property(*text) : std::nullopt;
      if (!n) return;
      core::accessibility::AccessibleDescendents descendants(item);
      // The index counts accessible descendants from 0, so "1" skips the first and picks the
      // second. An index past the end leaves the focus on the item itself.
      for (std::uint64_t i = 0;; ++i) {
        std::optional<ItemRc> next = descendants.next();
        if (!next) break;
        if (i == *n) {
          item = std::move(*next);
          break;
        }
      }
    });
    chosen = std::move(item);
  } else {
    const core::item_tree::ItemTreeRc component = inner.try_component();
    if (!component) return root_node_id;
    chosen = ItemRc(component, 0);
  }
  const ItemRc accessible = core::accessibility::nearest_accessible_item(*chosen);
  return encode_item_node_id(accessible.item_tree(), accessible.index()).value_or(root_node_id);
}

// --- Adapter ---

void AccessibilityPropertyDirtyHandler::notify() { invoke_later(adapter, &AccessibilityAdapter::rebuild_tree_of_dirty_nodes); }
// Only schedules the work. The update reads properties again, so it runs from a timer and not
// inside the notification that reports a change.
void DelegateFocusPropertyTracker::notify() { invoke_later(adapter, &AccessibilityAdapter::handle_focus_item_change); }

// Runs `work` from a zero-delay timer. The weak reference keeps a waiting call from prolonging the
// window's life; if the adapter or its native window has gone by then, the call is dropped.
void invoke_later(const std::weak_ptr<DesktopWindowAdapter>& weak, void (AccessibilityAdapter::*work)()) {
  core::timers::Timer::single_shot(std::chrono::nanoseconds::zero(), [weak, work] {
    const std::shared_ptr<DesktopWindowAdapter> adapter = weak.lock();
    if (!adapter || !adapter->native_window()) return;
    adapter->with_accessibility(false, [&](AccessibilityAdapter& accessibility) { (accessibility.*work)(); });
  });
}

AccessibilityAdapter::AccessibilityAdapter(std::weak_ptr<DesktopWindowAdapter> adapter,
                                           std::shared_ptr<PlatformAccessibility> platform)
    : platform_(std::move(platform)),
      window_adapter_weak_(adapter),
      tree_tracker_(std::make_unique<NodeCollection::TreeTracker>(AccessibilityPropertyDirtyHandler{adapter})),
      focus_tracker_(std::make_unique<NodeCollection::FocusTracker>(DelegateFocusPropertyTracker{adapter})) {}

AccessibilityAdapter::~AccessibilityAdapter() = default;

// The one way to the platform. While inactive nothing is built; while waiting only a full update
// passes, and it switches the state to active; once active, both kinds are applied. `build` runs
// with the mutex held, so a nested call to `deliver` would try to take the same mutex again.
void AccessibilityAdapter::deliver(bool full, const std::function<TreeUpdate()>& build) {
  {
    std::lock_guard lock(platform_->mutex());
    const PlatformAccessibility::State state = platform_->state();
    if (state == PlatformAccessibility::State::inactive) return;
    // After every (re)activation the platform takes the first update as the whole tree:
    // nothing else may come first.
    if (state == PlatformAccessibility::State::waiting && !full) return;
    TreeUpdate update = build();
    if (const auto adapter = window_adapter_weak_.lock()) platform_->set_scale_factor(adapter->window().inner().scale_factor());
    if (state == PlatformAccessibility::State::waiting) {
      // There was no component to describe, so the state stays at waiting and a later full build
      // can still be the first update.
      if (!update.tree) return;
      platform_->set_state(PlatformAccessibility::State::active);
    }
    platform_->apply(std::move(update));
  }
  // Called after the lock is released, and only when an update was applied, since the early exits
  // above leave the whole function.
  platform_->changed();
}

// Several requests before the timer fires collapse into one full build.
void AccessibilityAdapter::reload_tree() {
  if (reload_pending_) return;
  reload_pending_ = true;
  invoke_later(window_adapter_weak_, &AccessibilityAdapter::run_reload);
}

void AccessibilityAdapter::run_reload() {
  // Cleared before building, so a reload requested during the build is scheduled again and not
  // swallowed.
  reload_pending_ = false;
  deliver(true, [&] { return nodes_.build_new_tree(window_adapter_weak_, *tree_tracker_, *focus_tracker_); });
}

void AccessibilityAdapter::rebuild_tree_of_dirty_nodes() {
  const bool focus_dirty = focus_tracker_->is_dirty();
  // A pending reload will send everything anyway, and without a first build there are no cached
  // nodes to refresh. The separate event flag is needed because the window's keyboard focus is
  // read from SDL's flags, which mark no tracker dirty.
  if (!(tree_tracker_->is_dirty() || focus_dirty || focus_event_pending_) || !nodes_.has_nodes() || reload_pending_) return;
  const std::shared_ptr<DesktopWindowAdapter> adapter = window_adapter_weak_.lock();
  if (!adapter) return;
  focus_event_pending_ = false;
  // A popup shown after its tree was made, or closed, changes no node: only a full build
  // places or drops it.
  if (adapter->window().inner().popups_generation() != nodes_.popups_generation) {
    run_reload();
    return;
  }
  deliver(false, [&] {
    TreeUpdate update;
    // Evaluating again replaces the dependencies of the previous pass, so the next property change
    // notifies once more.
    tree_tracker_->evaluate_as_dependency_root([&] {
      // Kept as a dependency, as the full build made it one.
      (void)adapter->window().inner().popups_generation();
      nodes_.rebuild_dirty(*adapter, update);
      update.focus = nodes_.focus_node(window_adapter_weak_, *focus_tracker_);
    });
    return update;
  });
}

// Sends an update with no nodes, only the new focus. It is skipped while a reload is pending,
// because the full build computes the focus as well.
void AccessibilityAdapter::handle_focus_item_change() {
  if (!active_ || reload_pending_) return;
  deliver(false, [&] {
    TreeUpdate update;
    if (const auto adapter = window_adapter_weak_.lock())
      update.focus = nodes_.focus_node(window_adapter_weak_, *focus_tracker_);
    else
      update.focus = nodes_.root_node_id;
    return update;
  });
}

void AccessibilityAdapter::process_event(bool keyboard_focus_changed) {
  if (!keyboard_focus_changed) return;
  focus_event_pending_ = true;
  invoke_later(window_adapter_weak_, &AccessibilityAdapter::rebuild_tree_of_dirty_nodes);
}

// Trees are known by the address of their object, so this has to happen before another tree can
// occupy the same address and inherit the old id.
void AccessibilityAdapter::unregister_component(const void* identity) { nodes_.forget_component(identity); }

void AccessibilityAdapter::handle_request(const AccessibilityRequest& request) {
  switch (request.kind) {
    case AccessibilityRequest::Kind::initial_tree:
      // Built at once, not through the timer as in `reload_tree`.
      deliver(true, [&] { return nodes_.build_new_tree(window_adapter_weak_, *tree_tracker_, *focus_tracker_); });
      active_ = true;
      return;
    case AccessibilityRequest::Kind::deactivated:
      active_ = false;
      nodes_.clear_text_input_cache();
      return;
    case AccessibilityRequest::Kind::action:
      do_action(request);
      return;
  }
}

// Most cases only fill in `action` and meet at the shared dispatch at the end, which calls the
// item's table. Focus is handled by the window and returns from its own case, and requests lacking
// the data they need are dropped.
void AccessibilityAdapter::do_action(const AccessibilityRequest& request) {
  using Action = AccessibilityRequest::Action;
  using Kind = core::item_tree::AccessibilityActionKind;
  core::item_tree::AccessibilityAction action;
  switch (request.action) {
    case Action::click: action.kind = Kind::default_action; break;
    case Action::expand: action.kind = Kind::expand; break;
    case Action::decrement: action.kind = Kind::decrement; break;
    case Action::increment: action.kind = Kind::increment; break;
    case Action::replace_selected_text:
      if (!request.text) return;
      action.kind = Kind::replace_selected_text;
      action.text = core::string::SharedString(*request.text);
      break;
    case Action::set_value:
      // Text takes precedence when a request carries both. A bare number is turned into plain
      // decimal text, so 0.5 reaches the item as "0.5".
      if (request.text) {
        action.text = core::string::SharedString(*request.text);
      } else if (request.number) {
        action.text = core::string::SharedString(number_as_value_text(*request.number));
      } else {
        return;
      }
      action.kind = Kind::set_value;
      break;
    case Action::focus: {
      const auto item = nodes_.item_rc_for_node_id(request.target);
      const auto adapter = window_adapter_weak_.lock();
      // As the program's own focus call does: a widget whose focus scope takes no clicks (a
      // slider) still takes it, where a click's focus would pass on to the next widget.
      if (item && adapter) adapter->window().inner().set_focus_item(*item, true, core::items::FocusReason::programmatic);
      return;
    }
    case Action::set_text_selection: {
      if (!request.selection) return;
      const NodeId anchor = request.selection->anchor.node;
      // The anchor must lie in a text run, so its run number cannot be 0, and that run must belong
      // to the target: with the run bits removed, its id has to equal the target's.
      if ((anchor >> (item_index_bits + component_id_bits)) == 0 || (anchor & item_node_mask) != request.target) return;
      const auto item = nodes_.item_rc_for_node_id(request.target);
      const auto adapter = window_adapter_weak_.lock();
      if (!item || !adapter) return;
      const auto exposed = core::accessibility::find_exposed_text_input(*item);
      if (!exposed) return;
      // Run positions can be decoded only with the state stored when the runs were emitted, so an
      // input without a cache entry is ignored.
      auto* entry = nodes_.text_input_cache().find(exposed->first);
      if (!entry) return;
      const auto offsets = entry->data.decode_selection(adapter->window().inner().window_adapter()->renderer(),
                                                        *exposed->second, exposed->first, request.selection->anchor,
                                                        request.selection->focus);
      if (!offsets) return;
      action.kind = Kind::set_selection_offsets;
      // The action carries 32-bit signed offsets; an offset of 3000000000 is capped at 2147483647,
      // where a bare cast would turn it negative.
      action.start = static_cast<std::int32_t>(std::min<std::size_t>(offsets->first, INT32_MAX));
      action.end = static_cast<std::int32_t>(std::min<std::size_t>(offsets->second, INT32_MAX));
      break;
    }
    case Action::other:
      return;
  }
  // Looked up last, for the cases that share the dispatch. If the item's tree has been destroyed
  // since the request was made, nothing happens.
  const auto item = nodes_.item_rc_for_node_id(request.target);
  if (!item) return;
  const auto& tree = item->item_tree();
  tree.vtable()->accessibility_action(tree.borrow(), item->index(), action);
}

}  // namespace i_tarno_backend_desktop
