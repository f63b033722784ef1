// Where a drag over the canvas would put its item: the element that receives it, the
// place among that element's children, the source position of the inserted text and
// the mark the canvas shows; and the drop and move edits built from that answer, with
// the checked drop edits that keep a drag cheap to ask on every pointer move.
//
// The search reads the rectangles of the running instance and the syntax tree only; it
// keeps nothing between calls, edits nothing and compiles nothing. The checked drop
// edits are kept per place, the last ten of them, on the UI thread. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/protocol/records.h"
#include "editor-preview/component_catalog.h"
#include "editor-preview/document_cache.h"
#include "editor-preview/element.h"
#include "interpreter/api.h"
#include "lsp/preview/design/drop_location.h"
#include "lsp/preview/state/element_geometry.h"

namespace tarno_lsp::preview::drop_location {

// "After the last child".
inline constexpr std::size_t kAtTheEnd = std::numeric_limits<std::size_t>::max();

// One child of a box layout along the layout's axis.
struct ChildExtent {
  // The child's place among the layout's written children.
  std::size_t index = 0;
  // The child is the element being moved.
  bool selected = false;
  float start = 0;
  float end = 0;
};

// A stretch of the layout's axis where a drop goes before the child `index`
// (`kAtTheEnd`: after the last); [zone_start, zone_end) is half-open, the mark lies on
// [mark_start, mark_end].
struct DropZone {
  std::size_t index = 0;
  float zone_start = 0;
  float zone_end = 0;
  float mark_start = 0;
  float mark_end = 0;
  bool operator==(const DropZone&) const = default;
};

// The zones of one box layout from its children's extents, in order. A moved child's
// zone reaches from the middle of its previous sibling to the middle of its next one,
// so hovering around it keeps it where it is.
class DropZoneIterator {
 public:
  DropZoneIterator(std::vector<ChildExtent> extents, float start, float end)
      : extents_(std::move(extents)), start_(start), end_(end), last_mid_(start), last_end_(start) {}
  std::optional<DropZone> next();

 private:
  enum class Phase : std::uint8_t { First, Middle, Done };
  std::vector<ChildExtent> extents_;
  std::size_t position_ = 0;
  float start_;
  float end_;
  float last_mid_;
  float last_end_;
  Phase phase_ = Phase::First;
};

// The zone holding `coordinate`; none when the zones leave it uncovered.
std::optional<DropZone> zone_at(DropZoneIterator zones, float coordinate);

// What the search reads of the running design; a seam, so that the search can be
// driven by rectangles the tests lay out.
struct DropSearchInput {
  // Selection candidates under the point, innermost first, each with the rectangle of
  // its instance there: a repeated element has one per row, and measuring them all on
  // every pointer move would cost as much as the rows.
  std::function<std::vector<std::pair<i_tarno_editor_preview::ElementRcNode, InstanceGeometry>>(Point)>
      elements_covering;
  // The on-screen rectangles of the element's instances.
  std::function<std::vector<InstanceGeometry>(const i_tarno_editor_preview::ElementRcNode&)> geometries;
  VersionLookup versions;
};

// The reading of a running instance.
DropSearchInput instance_input(const tarno_interpreter::ComponentInstance& instance, VersionLookup versions);

// The common search: candidates for which `exclude` holds are passed over, the child
// for which `is_selected` holds is the one being moved. `component_type` names the
// dragged component; dropping it into the preview of its own definition is refused.
std::optional<DropInformation> find_filtered_location(
    const DropSearchInput& input, Point position,
    const std::function<bool(const i_tarno_editor_preview::ElementRcNode&)>& exclude,
    const std::function<bool(const i_tarno_editor_preview::ElementRcNode&)>& is_selected,
    std::string_view component_type);

// For a component dragged from the library: only elements written in the component of
// `root` (the previewed component's root) receive it, never those inside an instance of
// another component, wherever that one is written.
std::optional<DropInformation> find_drop_location(const DropSearchInput& input, const i_tarno_compiler::ElementRc& root,
                                                  Point position, std::string_view component_type);

// For an element being moved: only elements of its own component, never the element
// itself nor anything written inside it, receive it.
std::optional<DropInformation> find_move_location(const DropSearchInput& input, Point position,
                                                  const i_tarno_editor_preview::ElementRcNode& moved,
                                                  std::string_view component_type);

// Whether `node` lies inside `element`'s text with its decoration (its id, repeater or
// condition): `element` itself and everything written within it.
bool is_within_element(const i_tarno_editor_preview::ElementRcNode& node,
                       const i_tarno_editor_preview::ElementRcNode& element);

// The edit that drops the component there, when it can be built and its texts compile;
// none otherwise. The answer (the edit or none) is kept for the last ten (component,
// target, child index): a drag builds and compiles once per place it visits, and the
// drop sends the very edit its hover checked.
std::optional<std::pair<i_tarno_common::protocol::WorkspaceEdit, DropData>> checked_drop_edit(
    const i_tarno_editor_preview::DocumentCache& cache, const i_tarno_editor_preview::ComponentInformation& component,
    const DropInformation& drop_info);
// Forgets the kept answers: they were made for the previous texts.
void clear_drop_verdicts();

// The edit that moves `element` to the drop place: under its own parent a position
// change (`reposition`, for a parent without layout) or a reordering among its siblings,
// else a move to another parent, which leaves the empty-layout placeholder behind when
// the element was the only child, on the element's own line. None for a move onto its own place.
std::optional<std::pair<i_tarno_common::protocol::WorkspaceEdit, DropData>> create_move_element_workspace_edit(
    const i_tarno_editor_preview::DocumentCache& cache, const DropInformation& drop_info,
    const i_tarno_editor_preview::ElementRcNode& element,
    const std::vector<i_tarno_editor_preview::ComponentInformation>& known_components,
    const std::function<std::optional<i_tarno_common::protocol::WorkspaceEdit>()>& reposition);

}  // namespace tarno_lsp::preview::drop_location
