// Where the source elements of a document show on a live instance, and which of them lie
// under a point: the preview's selection frames and its selection by click.
//
// `SourceOccurrences` links the source elements (by file and offset of their identifying
// range, as the lowering's debug information records it) with the items of the instance
// and of all its repeated rows. One source element may show as many items (rows, uses of
// a component), one item may stand for several elements (an inlined component's root and
// its use). An instance keeps its index between queries and builds it again only when
// its set of row instances changed; geometry is computed anew for every query, lazily and
// once per item. Everything is in the coordinates of the root item, in logical pixels.
// UI thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compiler/object_tree/forward.h"
#include "compiler/syntax/source_location.h"
#include "compiler/syntax/source_path.h"
#include "core/item_tree/item_rc.h"
#include "core/logical_geometry.h"

namespace tarno_interpreter {

class Instance;
class SubComponentInstance;

// One occurrence: drawn rotated by `angle` (degrees) around its centre, the rectangle
// covers the item exactly.
struct HighlightedRect {
  float x = 0, y = 0, width = 0, height = 0;
  float angle = 0;
  // The outermost Layer, Transform, Opacity or visibility Clip around the item (the item
  // itself without one): its geometry in its parent's coordinates, and the transform from
  // those to the root's (m11, m12, m21, m22, m31, m32).
  std::array<float, 4> wrapper_geometry{};
  std::array<float, 6> wrapper_transform{1, 0, 0, 1, 0, 0};
  // The rotations of the Transform wrappers, in degrees.
  float transform_rotation = 0;
  // Top-left, top-right, bottom-left, bottom-right.
  std::array<float, 4> border_radius{};
  // The transformed sides are perpendicular.
  bool rectangular = true;
  friend bool operator==(const HighlightedRect&, const HighlightedRect&) = default;
};

struct ElementCandidate {
  std::size_t offset = 0, length = 0;
  i_tarno_compiler::SourceFile source_file;
  // The occurrence's position among those of its element that have an area.
  std::size_t occurrence = 0;
  HighlightedRect rect;
};

class SourceOccurrences {
 public:
  // The index of the instance `root` (a tree of this interpreter) and its rows, after
  // instantiating what is made lazily.
  explicit SourceOccurrences(const i_tarno_core::item_tree::ItemTreeRc& root);
  // The instance's kept index, built again when its rows changed since it was made.
  static std::shared_ptr<SourceOccurrences> of(const i_tarno_core::item_tree::ItemTreeRc& root);

  // Pairs of (runtime item, rectangle) of the elements covering the offset of `path`,
  // elements in key order, each element's occurrences ascending; items without area left
  // out.
  std::vector<std::pair<std::size_t, HighlightedRect>> matching_occurrences(const i_tarno_compiler::SourcePath& path,
                                                                            std::size_t offset);
  // The candidate for the element keyed (file's path, offset) at the runtime item `item`
  // when `point` hits the item and the item is visible.
  std::optional<ElementCandidate> candidate_at(const i_tarno_compiler::SourceFile& file, std::size_t offset,
                                               std::size_t item, i_tarno_core::LogicalPosition point);
  // Starts a new query: the geometry and ordinals of the last one are forgotten.
  void begin_query() { ++query_; }

  struct RuntimeItem {
    // Into `trees_`: 0 for the root.
    std::uint32_t tree = 0;
    std::uint32_t index = 0;  // node in that tree
    SubComponentInstance* owner = nullptr;
    std::uint32_t item_index = 0;  // among the owner's items
    std::uint64_t geometry_query = 0;
    std::optional<HighlightedRect> geometry;
    // Whether the item has an area, for the query `area_query`.
    std::uint64_t area_query = 0;
    bool area = false;
  };
  enum class Level : std::uint8_t { item = 0, component_use = 1, repeated = 2 };
  struct SourceElement {
    std::vector<std::size_t> runtime_items;
    std::size_t offset = 0, length = 0;
    i_tarno_compiler::SourceFile source_file;
    Level level = Level::item;
    // Runtime item to ordinal, for the query `candidates_query`.
    std::uint64_t candidates_query = 0;
    std::unordered_map<std::size_t, std::size_t> candidates;
  };
  struct ComponentUse {
    std::size_t offset = 0, length = 0;
    i_tarno_compiler::SourceFile source_file;
    std::vector<std::size_t> root_items;
  };
  using Key = std::pair<i_tarno_compiler::SourcePath, std::size_t>;
  using Sources = std::map<Key, SourceElement>;

  const std::vector<RuntimeItem>& runtime_items() const { return runtime_items_; }
  const Sources& sources() const { return sources_; }
  const std::unordered_map<const SubComponentInstance*, ComponentUse>& component_uses() const {
    return component_uses_;
  }
  // The runtime item of node `index` of `tree`; none for an item this index does not hold.
  std::optional<std::size_t> runtime_item_of(const Instance* tree, std::uint32_t index) const;
  // The sub-component instance that holds `sub_component`: its enclosing one, or the one
  // whose repeater made it; null at the top.
  SubComponentInstance* holder_of(const SubComponentInstance* sub_component) const;
  // The item's rectangle in this query; none for an item without area.
  const std::optional<HighlightedRect>& geometry(std::size_t item);
  // Whether the item has an area (its rectangle would not be none), without placing it.
  bool has_area(std::size_t item);
  i_tarno_core::item_tree::ItemRc item_rc(std::size_t item) const;

 private:
  friend class SourceIndexBuilder;
  // Whether the rows of the root are still the ones this index was built over.
  bool rows_unchanged(const i_tarno_core::item_tree::ItemTreeRc& root) const;

  std::vector<RuntimeItem> runtime_items_;
  // The root (weak: the root keeps its index) and the rows, which the index keeps alive.
  i_tarno_core::item_tree::ItemTreeWeak root_;
  std::vector<i_tarno_core::item_tree::ItemTreeRc> trees_;
  std::unordered_map<const Instance*, std::uint32_t> tree_numbers_;
  // By (tree, node): the runtime item.
  std::unordered_map<std::uint64_t, std::size_t> tree_items_;
  std::unordered_map<const SubComponentInstance*, SubComponentInstance*> holders_;
  std::unordered_map<const SubComponentInstance*, ComponentUse> component_uses_;
  Sources sources_;
  std::uint64_t query_ = 1;
};

// The rectangles of the occurrences of the elements at `offset` of `path` on the live
// instance `root`, one per item, in the index's order.
std::vector<HighlightedRect> component_positions(const i_tarno_core::item_tree::ItemTreeRc& root,
                                                 const i_tarno_compiler::SourcePath& path, std::uint32_t offset);

// The items of the tree, front-most first and every item before its parent, the root
// item last; items of trees that are not this interpreter's are left out.
std::vector<i_tarno_core::item_tree::ItemRc> collect_runtime_items_front_to_back(
    const i_tarno_core::item_tree::ItemTreeRc& root);

// The source elements under `point` (root coordinates): grouped by hit item, front-most
// first; for one item its own elements innermost first, then the uses of the components
// around it, inner to outer. Each (element, occurrence) once.
std::vector<ElementCandidate> element_candidates_at(const i_tarno_core::item_tree::ItemTreeRc& root,
                                                    i_tarno_core::LogicalPosition point);

// The compiler's elements of the document at `path` (as the instance's kept type loader
// has it) whose type name, else opening brace, covers `offset`, each with the position of
// the matching entry among its debug entries; a repeated element is looked at through the
// component made of it. Empty without a type loader or without that document.
std::vector<std::pair<i_tarno_compiler::ElementRc, std::size_t>> element_node_at_source_code_position(
    const Instance& instance, const i_tarno_compiler::SourcePath& path, std::uint32_t offset);

}  // namespace tarno_interpreter
