/*
 * Turns a pointer position in the preview into a place in the source, and into the edit for a drop
 * or a move there. The elements under the point are filtered, one is picked as target, and if it
 * is a horizontal or vertical layout, its axis is cut into zones that each stand for one insertion
 * place. The new-element and move searches share this path and differ in which elements they
 * exclude and whether one child counts as selected. Edits for new elements are compiled once and
 * remembered per thread until cleared, while moves are built afresh.
 */
#include "lsp/preview/design/drop_search.h"

#include <algorithm>
#include <cmath>

#include "editor-preview/editing.h"
#include "lsp/preview/design/edited_text.h"
#include "lsp/preview/design/lru_cache.h"
#include "lsp/preview/design/picking.h"
#include "lsp/preview/state/element_geometry.h"
#include "lsp/preview/state/element_syntax.h"

namespace tarno_lsp::preview::drop_location {

using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::SyntaxNode;
using i_tarno_editor_preview::ElementRcNode;

// Yields the zones in order along the axis, then nullopt for good. A zone runs from the middle of
// one child to the middle of the next. In a layout from 0 to 100 with unselected children at 10–30
// and 50–70, the zones are [0,20) before the first, [20,60) before the second and [60,100) at the
// end, with marks at 0–1, 40–41 and 99–100.
std::optional<DropZone> DropZoneIterator::next() {
  auto mid = [](const ChildExtent& e) { return e.start + (e.end - e.start) * 0.5f; };
  if (phase_ == Phase::Done) return std::nullopt;
  if (position_ >= extents_.size()) {
    const Phase phase = phase_;
    phase_ = Phase::Done;
    // Still in the first phase with no extent left means there was no child to measure: the whole
    // layout is one zone, marked at its centre.
    if (phase == Phase::First) {
      const float c = start_ + (end_ - start_) * 0.5f;
      return DropZone{kAtTheEnd, start_, end_, c, c + 1};
    }
    return DropZone{kAtTheEnd, last_mid_, end_, end_ - 1, end_};
  }
  const ChildExtent extent = extents_[position_++];
  if (!extent.selected) {
    DropZone zone;
    if (phase_ == Phase::First) {
      zone = DropZone{extent.index, start_, mid(extent), start_, start_ + 1};
    } else {
      // The mark sits halfway between the previous child's end and this one's start, while the
      // zone's borders are the children's middles.
      const float gap = last_end_ + (extent.start - last_end_) * 0.5f;
      zone = DropZone{extent.index, last_mid_, mid(extent), gap, gap + 1};
    }
    phase_ = Phase::Middle;
    last_mid_ = mid(extent);
    last_end_ = extent.end;
    return zone;
  }
  // A moved child that is last already stands at the end, so its zone reaches the layout's end and
  // no separate end zone follows.
  if (position_ >= extents_.size()) {
    phase_ = Phase::Done;
    return DropZone{extent.index, last_mid_, end_, extent.start, extent.end};
  }
  // The moved child's zone takes in the first half of its next sibling.
  const ChildExtent following = extents_[position_++];
  // Dropping right before the next sibling would leave the order unchanged, so that place gets no
  // zone of its own. With the child at 10–30 moved and the next at 50–70, this zone ends at 60 and
  // its mark covers 10–30, the moved child itself.
  DropZone zone{extent.index, last_mid_, mid(following), extent.start, extent.end};
  phase_ = Phase::Middle;
  last_mid_ = mid(following);
  last_end_ = following.end;
  return zone;
}

// Takes the iterator by value, so the caller's copy does not advance. Zones are half-open: a
// coordinate on a shared border belongs to the later zone.
std::optional<DropZone> zone_at(DropZoneIterator zones, float coordinate) {
  while (std::optional<DropZone> zone = zones.next())
    if (zone->zone_start <= coordinate && coordinate < zone->zone_end) return zone;
  return std::nullopt;
}

// Each lambda captures its own copy of the instance, so the input does not refer back to the
// caller's variable.
DropSearchInput instance_input(const tarno_interpreter::ComponentInstance& instance, VersionLookup versions) {
  DropSearchInput input;
  input.elements_covering = [instance](Point point) {
    std::vector<std::pair<ElementRcNode, InstanceGeometry>> nodes;
    for (auto& candidate : element_selection::collect_all_element_nodes_covering(point, instance))
      nodes.emplace_back(std::move(candidate.node), geometry_of(candidate.geometry));
    return nodes;
  };
  input.geometries = [instance](const ElementRcNode& node) { return preview::geometries(node, instance); };
  input.versions = std::move(versions);
  return input;
}

namespace {

// The right and bottom edges are outside, so a rectangle of no width or height contains no point.
bool contains(const InstanceGeometry& g, Point p) {
  return g.x <= p.x && p.x < g.x + g.width && g.y <= p.y && p.y < g.y + g.height;
}

// The candidate's rectangle under the point when it is unrotated: the margins and zones
// below are measured along the window's axes.
std::optional<InstanceGeometry> covering(const InstanceGeometry& g, Point p) {
  if (g.angle != 0 || !contains(g, p)) return std::nullopt;
  return g;
}

// Tells whether the point is far enough from the edges to mean this element rather than what lies
// behind it. A box layout has no margin along its own axis, because the ends of that axis are the
// places before its first and after its last child; the other kinds, such as grids, have no margin
// at all.
bool accepts_inside(LayoutKind kind, const InstanceGeometry& g, Point p) {
  // The margin is at most 8 and at most a quarter of the side, rounded down, so small elements
  // stay reachable. An element of 100 by 20 without layout gets margins of 8 and 5 and accepts an
  // inner 84 by 10; a side below 4 gets none.
  const float dx = std::min(8.0f, std::floor(g.width * 0.25f));
  const float dy = std::min(8.0f, std::floor(g.height * 0.25f));
  InstanceGeometry inner = g;
  const bool shrink_x = kind == LayoutKind::None || kind == LayoutKind::Vertical;
  const bool shrink_y = kind == LayoutKind::None || kind == LayoutKind::Horizontal;
  if (shrink_x) {
    inner.x += dx;
    inner.width -= 2 * dx;
  }
  if (shrink_y) {
    inner.y += dy;
    inner.height -= 2 * dy;
  }
  return contains(inner, p);
}

// A child without area passes wherever it stands; one with area must fit entirely, though it may
// touch the edges.
bool lies_inside(const InstanceGeometry& child, const InstanceGeometry& layout) {
  if (child.width <= 0 || child.height <= 0) return true;
  return layout.x <= child.x && child.x + child.width <= layout.x + layout.width && layout.y <= child.y &&
         child.y + child.height <= layout.y + layout.height;
}

// The box layout's children along its axis, numbered as the insertion positions number
// the written children (repeated and conditional ones count), so that a child without
// rectangle or an ignored placeholder does not shift the place of the ones after it.
std::vector<ChildExtent> child_extents(const DropSearchInput& input, const ElementRcNode& target,
                                       const InstanceGeometry& layout, bool horizontal,
                                       const std::function<bool(const ElementRcNode&)>& is_selected) {
  std::vector<ChildExtent> extents;
  std::size_t index = 0;
  const SyntaxNode node = target.node();
  for (const SyntaxNode& child : node.children()) {
    const SyntaxKind kind = child.kind();
    if (kind != SyntaxKind::SubElement && kind != SyntaxKind::RepeatedElement && kind != SyntaxKind::ConditionalElement)
      continue;
    // The number is taken before the checks below can skip the child. With an ignored placeholder
    // first, the element after it still gets 1, which is what insert_position_before_child
    // expects.
    const std::size_t place = index++;
    std::optional<SyntaxNode> element = i_tarno_editor_preview::extract_element(child);
    if (!element || i_tarno_editor_preview::is_element_node_ignored(*element)) continue;
    std::optional<ElementRcNode> found = ElementRcNode::find_in_or_below(
        target.element_handle(), element->source_file()->path(), element->text_range().start);
    if (!found) continue;
    // A repeated child stands in the text once, so a drop goes before or after all its
    // rows: its extent reaches from its first row to its last, and the mark between two
    // of its rows never promises a place the text does not have. A rectangle of no size
    // counts only when the child has no other.
    std::optional<ChildExtent> extent;
    bool sized = false;
    for (const InstanceGeometry& g : input.geometries(*found)) {
      if (!lies_inside(g, layout)) continue;
      const bool has_size = g.width > 0 && g.height > 0;
      if (sized && !has_size) continue;
      const float start = horizontal ? g.x : g.y;
      const float end = start + (horizontal ? g.width : g.height);
      // The first rectangle with a size replaces an extent built from sizeless ones instead of
      // widening it. Later ones widen it: rows at 0–20 and 30–50 give 0–50.
      if (!extent || (has_size && !sized)) {
        extent = ChildExtent{place, is_selected(*found), start, end};
      } else {
        extent->start = std::min(extent->start, start);
        extent->end = std::max(extent->end, end);
      }
      sized = sized || has_size;
    }
    if (extent) extents.push_back(*extent);
  }
  return extents;
}

// The trimmed name of the component whose root element this node is, or an empty string when the
// node's parent is not a component.
std::string component_name_of_root(const ElementRcNode& node) {
  std::optional<SyntaxNode> parent = node.node().parent();
  if (!parent || parent->kind() != SyntaxKind::Component) return {};
  std::optional<SyntaxNode> identifier = parent->child_node(SyntaxKind::DeclaredIdentifier);
  if (!identifier) return {};
  std::string text = identifier->text();
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

}  // namespace

// The candidates are tried in the order elements_covering gives them, and the last one is taken as
// the outermost. Gives nullopt when no candidate fits or no insertion point can be made.
std::optional<DropInformation> find_filtered_location(const DropSearchInput& input, Point position,
                                                      const std::function<bool(const ElementRcNode&)>& exclude,
                                                      const std::function<bool(const ElementRcNode&)>& is_selected,
                                                      std::string_view component_type) {
  std::vector<std::pair<ElementRcNode, InstanceGeometry>> candidates;
  for (auto& [node, geometry] : input.elements_covering(position)) {
    if (i_tarno_editor_preview::is_element_node_ignored(node.node()) || exclude(node)) continue;
    candidates.emplace_back(std::move(node), geometry);
  }
  const std::string outermost = candidates.empty() ? std::string() : component_name_of_root(candidates.back().first);
  // Refuses to put a component into its own definition, which would make it contain itself.
  if (outermost == component_type) return std::nullopt;

  std::optional<std::pair<ElementRcNode, InstanceGeometry>> target;
  std::optional<std::pair<ElementRcNode, InstanceGeometry>> fallback;
  for (const auto& [candidate, geometry] : candidates) {
    std::optional<InstanceGeometry> rect = covering(geometry, position);
    if (!rect) continue;
    if (accepts_inside(layout_kind(candidate), *rect, position)) {
      target.emplace(candidate, *rect);
      break;
    }
    // Remembers the first candidate hit only in its margin. It becomes the target when no later
    // one accepts the point, so a drop near the preview's edge still lands somewhere.
    if (!fallback) fallback.emplace(candidate, *rect);
  }
  if (!target) target = fallback;
  if (!target) return std::nullopt;
  const auto& [element, layout] = *target;

  const LayoutKind kind = layout_kind(element);
  // These kinds have no single axis to order children along, so the element is appended and no
  // mark is shown.
  if (kind == LayoutKind::None || kind == LayoutKind::Grid || kind == LayoutKind::Flexbox) {
    std::optional<InsertionPoint> point = insert_position_at_end(element, input.versions);
    if (!point) return std::nullopt;
    return DropInformation{std::move(*point), element, kAtTheEnd, std::nullopt};
  }
  const bool horizontal = kind == LayoutKind::Horizontal;
  const float start = horizontal ? layout.x : layout.y;
  const float end = start + (horizontal ? layout.width : layout.height);
  std::optional<DropZone> zone = zone_at(
      DropZoneIterator(child_extents(input, element, layout, horizontal, is_selected), start, end),
      horizontal ? position.x : position.y);
  if (!zone) return std::nullopt;
  std::optional<InsertionPoint> point = zone->index == kAtTheEnd
                                            ? insert_position_at_end(element, input.versions)
                                            : insert_position_before_child(element, zone->index, input.versions);
  if (!point) return std::nullopt;
  ui::DropMark mark;
  // The mark is thin along the layout's axis and spans its full extent across it.
  if (horizontal) {
    mark = {zone->mark_start, zone->mark_end, layout.y, layout.y + layout.height};
  } else {
    mark = {layout.x, layout.x + layout.width, zone->mark_start, zone->mark_end};
  }
  return DropInformation{std::move(*point), element, zone->index, mark};
}

std::optional<DropInformation> find_drop_location(const DropSearchInput& input, const i_tarno_compiler::ElementRc& root,
                                                  Point position, std::string_view component_type) {
  // What lies inside an instance is the text of the instance's component: a drop there
  // would change every instance, also one written in the previewed file.
  std::optional<ElementRcNode> root_node;
  // Without a root node the filter below excludes every candidate, so no place is found.
  if (root && !root->debug.empty()) root_node = ElementRcNode::create(root, 0);
  auto exclude = [&](const ElementRcNode& n) { return !root_node || !n.is_same_component_as(*root_node); };
  return find_filtered_location(input, position, exclude, [](const ElementRcNode&) { return false; }, component_type);
}

// Measures against the element together with its id or repeater. The element itself counts as
// within.
bool is_within_element(const ElementRcNode& node, const ElementRcNode& element) {
  const SyntaxNode decorated = i_tarno_editor_preview::find_element_with_decoration(element.node());
  const SyntaxNode inner = node.node();
  // Offsets compare only within one file.
  if (inner.source_file()->path() != decorated.source_file()->path()) return false;
  const auto range = decorated.text_range();
  const auto start = inner.text_range().start;
  return range.start <= start && start < range.end;
}

std::optional<DropInformation> find_move_location(const DropSearchInput& input, Point position,
                                                  const ElementRcNode& moved, std::string_view component_type) {
  // Its own descendants are no target: the move cuts the very text they stand in.
  auto exclude = [&](const ElementRcNode& n) { return !n.is_same_component_as(moved) || is_within_element(n, moved); };
  return find_filtered_location(input, position, exclude, [&](const ElementRcNode& n) { return n == moved; },
                                component_type);
}

namespace {

// The target by identity: holding the element keeps an entry from ever matching an
// element of a later build.
struct DropVerdictKey {
  std::string component;
  i_tarno_compiler::ElementRc target;
  std::size_t node_index = 0;
  std::size_t child_index = 0;
  bool operator==(const DropVerdictKey&) const = default;
};

using CheckedDropEdit = std::optional<std::pair<i_tarno_common::protocol::WorkspaceEdit, DropData>>;

LruCache<DropVerdictKey, CheckedDropEdit>& drop_verdicts() {
  thread_local LruCache<DropVerdictKey, CheckedDropEdit> cache(kVerdictCacheCapacity);
  return cache;
}

}  // namespace

// Returns the edit only if the edited texts compile, and nullopt otherwise.
CheckedDropEdit checked_drop_edit(const i_tarno_editor_preview::DocumentCache& cache,
                                  const i_tarno_editor_preview::ComponentInformation& component,
                                  const DropInformation& drop_info) {
  DropVerdictKey key{component.name, drop_info.target_element_node.element_handle(),
                     drop_info.target_element_node.node_index(), drop_info.child_index};
  auto& verdicts = drop_verdicts();
  // A non-null pointer to an empty optional is a remembered refusal, so a place that failed is not
  // compiled again while the pointer hovers over it.
  if (const CheckedDropEdit* verdict = verdicts.get(key)) return *verdict;
  CheckedDropEdit edit = create_drop_element_workspace_edit(cache, component, drop_info);
  if (edit && edit_compiles(cache, edit->first) != EditedTextCompiles::Compiles) edit.reset();
  verdicts.put(std::move(key), edit);
  return edit;
}

// Clears the calling thread's verdicts only, since the cache is thread_local.
void clear_drop_verdicts() { drop_verdicts().clear(); }

// Picks the kind of move: a new position under the same parent without layout, a reordering within
// the same layout, or a transfer to another parent. Gives nullopt when nothing would change or an
// edit cannot be made.
std::optional<std::pair<i_tarno_common::protocol::WorkspaceEdit, DropData>> create_move_element_workspace_edit(
    const i_tarno_editor_preview::DocumentCache& cache, const DropInformation& drop_info, const ElementRcNode& element,
    const std::vector<i_tarno_editor_preview::ComponentInformation>& known_components,
    const std::function<std::optional<i_tarno_common::protocol::WorkspaceEdit>()>& reposition) {
  std::optional<ElementRcNode> parent = element.parent();
  if (!parent) return create_swap_element_workspace_edit(cache, drop_info, element, "", known_components);
  if (*parent == drop_info.target_element_node) {
    if (layout_kind(drop_info.target_element_node) == LayoutKind::None) {
      std::optional<i_tarno_common::protocol::WorkspaceEdit> edit = reposition();
      if (!edit) return std::nullopt;
      // The element's text stays where it is, so its present offset serves as the selection.
      auto [path, offset] = element.path_and_offset();
      return std::pair{std::move(*edit), DropData{std::move(path), offset}};
    }
    const std::vector<ElementRcNode> children = drop_info.target_element_node.children();
    if (children.empty()) return std::nullopt;
    // The end place stands for the last child here. With three children, dropping the third at the
    // end gives index 2, which is the element itself, and so no edit.
    const std::size_t index = drop_info.child_index == kAtTheEnd ? children.size() - 1 : drop_info.child_index;
    if (index < children.size() && children[index] == element) return std::nullopt;
    return create_swap_element_workspace_edit(cache, drop_info, element, "", known_components);
  }
  // The old parent is left with the placeholder when it loses its only child. A move within one
  // parent never needs this, as the element stays among its children.
  const bool only_child = parent->children().size() == 1;
  return create_swap_element_workspace_edit(cache, drop_info, element,
                                            only_child ? kEmptyLayoutPlaceholder : std::string_view(),
                                            known_components);
}

}  // namespace tarno_lsp::preview::drop_location
