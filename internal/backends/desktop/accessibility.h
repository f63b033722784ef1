// The accessibility tree of one native window: the run-time item tree mirrored as nodes for
// assistive technology, built when the accessibility bus asks for it and then kept current
// by pushing rebuilt nodes and the focus. The nodes are platform neutral; the bus side
// (atspi.h) publishes them. UI thread only, except the platform state, which the bus thread
// reads under its lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/item_rendering/item_cache.h"
#include "core/item_tree/item_rc.h"
#include "core/properties/property_tracker.h"
#include "core/textlayout/sharedrichtext/accessibility.h"

namespace i_tarno_backend_desktop {

class DesktopWindowAdapter;
class PlatformAccessibility;

// Bits 0-15 item index, 16-37 component id, 38-63 run number (0 for an item's own node).
using NodeId = std::uint64_t;
inline constexpr int item_index_bits = 16;
inline constexpr int component_id_bits = 22;
inline constexpr int run_number_bits = 26;
inline constexpr std::uint64_t item_index_limit = std::uint64_t{1} << item_index_bits;
inline constexpr std::uint64_t component_id_limit = std::uint64_t{1} << component_id_bits;
inline constexpr std::uint64_t run_number_max = (std::uint64_t{1} << run_number_bits) - 1;
inline constexpr std::uint64_t item_node_mask = (std::uint64_t{1} << (item_index_bits + component_id_bits)) - 1;

// The identifier of the `counter`-th text run (counted from 0) of the item node `parent`.
NodeId encode_sub_node_id(NodeId parent, std::uint32_t counter);

enum class NodeRole : std::uint8_t {
  unknown, window, button, check_box, combo_box, group, image, list_box, slider, spin_button, tab, tab_list,
  tab_panel, label, table, tree, progress_indicator, text_input, multiline_text_input, password_input, number_input,
  search_input, switch_role, list_box_option, radio_button, radio_group, title_bar, banner, complementary,
  content_info, form, main, navigation, region, search, text_run,
};

namespace node_flags {
inline constexpr std::uint8_t hidden = 1, read_only = 2, disabled = 4, clips_children = 8, italic = 16;
}
namespace node_actions {
inline constexpr std::uint16_t click = 1, focus = 2, expand = 4, decrement = 8, increment = 16,
                               replace_selected_text = 32, set_value = 64, set_text_selection = 128;
}

enum class Live : std::uint8_t { off, polite, assertive };
enum class NodeOrientation : std::uint8_t { horizontal, vertical };

// One node as the platform receives it; each property is set at most once.
struct AccessNode {
  NodeRole role = NodeRole::unknown;
  std::uint8_t flags = 0;
  std::uint16_t actions = 0;
  std::optional<std::string> label, value, description, author_id, placeholder;
  std::optional<double> numeric_value, min_numeric_value, max_numeric_value, numeric_value_step;
  std::optional<bool> toggled, expanded, selected;
  std::optional<Live> live;
  std::optional<NodeOrientation> orientation;
  std::optional<std::uint64_t> position_in_set, size_of_set;
  // x0, y0, x1, y1 in physical pixels of the window.
  std::optional<std::array<double, 4>> bounds;
  std::optional<i_tarno_core::sharedrichtext::accessibility::TextSelection> text_selection;
  std::vector<NodeId> children;
  // Text runs only.
  std::optional<i_tarno_core::sharedrichtext::accessibility::TextRunNode> run;
};

struct TreeInfo {
  NodeId root = 0;
  std::string toolkit_name, toolkit_version;
};

struct TreeUpdate {
  std::vector<std::pair<NodeId, AccessNode>> nodes;
  std::optional<TreeInfo> tree;
  NodeId focus = 0;
};

// Requests of the accessibility bus for one window, delivered through the event loop.
struct AccessibilityRequest {
  enum class Kind : std::uint8_t { initial_tree, deactivated, action };
  enum class Action : std::uint8_t {
    click, focus, expand, decrement, increment, replace_selected_text, set_value, set_text_selection, other,
  };
  Kind kind = Kind::initial_tree;
  NodeId target = 0;
  Action action = Action::click;
  // The data of set value / replace selected text / set text selection.
  std::optional<std::string> text;
  std::optional<double> number;
  std::optional<i_tarno_core::sharedrichtext::accessibility::TextSelection> selection;
};

// The text of a number as set value passes it on: the shortest decimal notation that reads
// back to the same double, without exponent.
std::string number_as_value_text(double value);
// An accessible property's text as the node reads it: float, unsigned.
std::optional<double> parse_float_property(std::string_view text);
std::optional<std::uint64_t> parse_unsigned_property(std::string_view text);

// The content of one item's node, children left to the caller.
AccessNode build_node_without_children(const i_tarno_core::item_tree::ItemRc& item, float scale_factor, float popup_x,
                                       float popup_y);

struct AccessibilityPropertyDirtyHandler {
  std::weak_ptr<DesktopWindowAdapter> adapter;
  void notify();
};
struct DelegateFocusPropertyTracker {
  std::weak_ptr<DesktopWindowAdapter> adapter;
  void notify();
};

struct PopupEntry {
  i_tarno_core::item_tree::ItemTreeRc tree;
  float x = 0, y = 0;
  NodeId parent = 0;
};

class NodeCollection {
 public:
  struct CachedNode {
    std::vector<NodeId> children;
    std::unique_ptr<i_tarno_core::properties::PropertyTracker<>> tracker;
    NodeId id = 0;
  };
  using TreeTracker = i_tarno_core::properties::PropertyTracker<AccessibilityPropertyDirtyHandler>;
  using FocusTracker = i_tarno_core::properties::PropertyTracker<DelegateFocusPropertyTracker>;

  TreeUpdate build_new_tree(const std::weak_ptr<DesktopWindowAdapter>& adapter, TreeTracker& tree_tracker,
                            FocusTracker& focus_tracker);
  std::optional<NodeId> build_node_for_item_recursively(const i_tarno_core::item_tree::ItemRc& item,
                                                        TreeUpdate& update, const std::vector<PopupEntry>& popups,
                                                        float popup_x, float popup_y, float scale_factor,
                                                        DesktopWindowAdapter& adapter);
  // None when the item tree would need a component id or the item an index beyond their
  // bit widths: such items get no node.
  std::optional<NodeId> encode_item_node_id(const i_tarno_core::item_tree::ItemTreeRc& tree, std::uint32_t index);
  std::optional<i_tarno_core::item_tree::ItemRc> item_rc_for_node_id(NodeId id) const;
  NodeId focus_node(const std::weak_ptr<DesktopWindowAdapter>& adapter, FocusTracker& focus_tracker);
  // Identities are the item trees' objects (what an item tree reference points at).
  void forget_component(const void* identity);
  void forget_destroyed_components();
  // Rebuilds the nodes whose trackers are dirty into `update`.
  void rebuild_dirty(DesktopWindowAdapter& adapter, TreeUpdate& update);
  // Adds the value, selection and text runs of a text input's node.
  void try_emit_text_input_accessibility(const i_tarno_core::item_tree::ItemRc& item, AccessNode& node, NodeId id,
                                         std::vector<std::pair<NodeId, AccessNode>>& extra,
                                         float popup_x, float popup_y, DesktopWindowAdapter& adapter);
  void clear_text_input_cache() { text_input_cache_.clear_all(); }
  i_tarno_core::item_rendering::ItemCache<i_tarno_core::sharedrichtext::accessibility::CachedTextInputAccessibilityState>&
  text_input_cache() {
    return text_input_cache_;
  }

  NodeId root_node_id = 0;
  // The window's popups generation when the tree was last built in full: popups are
  // placed only by a full build.
  std::uint32_t popups_generation = 0;
  bool has_nodes() const { return !all_nodes_.empty(); }
  std::size_t node_count() const { return all_nodes_.size(); }

 private:
  std::vector<std::uint32_t> free_component_ids_;
  std::vector<CachedNode> all_nodes_;
  std::unordered_map<const void*, std::uint32_t> component_ids_;
  std::unordered_map<std::uint32_t, i_tarno_core::item_tree::ItemTreeWeak> components_by_id_;
  std::uint32_t next_component_id_ = 1;
  i_tarno_core::item_rendering::ItemCache<i_tarno_core::sharedrichtext::accessibility::CachedTextInputAccessibilityState>
      text_input_cache_;
};

// The per-window adapter: the node collection, the trackers and the platform state.
class AccessibilityAdapter {
 public:
  AccessibilityAdapter(std::weak_ptr<DesktopWindowAdapter> adapter, std::shared_ptr<PlatformAccessibility> platform);
  ~AccessibilityAdapter();

  void reload_tree();
  // The scheduled part of reload_tree.
  void run_reload();
  void rebuild_tree_of_dirty_nodes();
  void handle_focus_item_change();
  // Before every native event of the window: a keyboard focus change re-reports the focus.
  void process_event(bool keyboard_focus_changed);
  void handle_request(const AccessibilityRequest& request);
  // The item tree (known by its object) went away.
  void unregister_component(const void* identity);

  NodeCollection& nodes() { return nodes_; }
  bool active() const { return active_; }
  PlatformAccessibility& platform() { return *platform_; }
  const std::shared_ptr<PlatformAccessibility>& platform_shared() const { return platform_; }

 private:
  void deliver(bool full, const std::function<TreeUpdate()>& build);
  void do_action(const AccessibilityRequest& request);

  NodeCollection nodes_;
  std::shared_ptr<PlatformAccessibility> platform_;
  std::weak_ptr<DesktopWindowAdapter> window_adapter_weak_;
  std::unique_ptr<NodeCollection::TreeTracker> tree_tracker_;
  std::unique_ptr<NodeCollection::FocusTracker> focus_tracker_;
  bool reload_pending_ = false;
  // The window's keyboard focus changed: the next dirty-node rebuild runs even when no
  // tracker is dirty.
  bool focus_event_pending_ = false;
  bool active_ = false;
};

// Runs `work` on the window's accessibility adapter at the next timer processing, when the
// window adapter and its native window still exist.
void invoke_later(const std::weak_ptr<DesktopWindowAdapter>& adapter, void (AccessibilityAdapter::*work)());

}  // namespace i_tarno_backend_desktop
