/*
 * Links places in the source text to rectangles in a running interpreted document, in both
 * directions. The builder numbers the runtime items of the root and of every live row, then
 * gathers from the innermost sub-components outwards which items each source element produced. The
 * finished index is cached on the root instance and rebuilt when the rows differ. A query fetches
 * it with `of`, calls `begin_query`, and then reads geometry that is cached under the current
 * query number. The last function works on the compiled element tree alone and needs no index.
 */
#include "interpreter/highlight.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>

#include "common/internal_error.h"
#include "compiler/loader/typeloader.h"
#include "compiler/object_tree/component.h"
#include "core/item_rendering/item_walks.h"
#include "core/item_rendering/renderer_sealed.h"
#include "core/items/clip.h"
#include "core/items/simple_items.h"
#include "core/window/window_adapter.h"
#include "interpreter/instance_tree.h"

namespace tarno_interpreter {

namespace llr = i_tarno_compiler::llr;
namespace item_tree = i_tarno_core::item_tree;
namespace items = i_tarno_core::items;
using i_tarno_compiler::SourceFile;
using i_tarno_compiler::SourceLocation;
using i_tarno_compiler::SourcePath;
using i_tarno_core::ItemTransform;
using i_tarno_core::LogicalPosition;
using i_tarno_core::LogicalRect;

namespace {

// Marks an item slot for which no runtime item was numbered; add_items passes over such slots.
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// Null when the lowered component carries no debug info, so callers have to check. The pointer
// reaches into the lowered component and is no copy.
const llr::SubComponentDebugInfo* debug_of(const SubComponentInstance& instance) {
  const std::optional<llr::SubComponentDebugInfo>& info = lowered(instance).debug_info;
  return info ? &*info : nullptr;
}

// The live rows of repeated element `index` of `owner`, in row order; none for the
// placeholder of a component container, whose component is not part of the design.
std::vector<item_tree::ItemTreeRc> rows_of(SubComponentInstance& owner, std::size_t index) {
  const llr::RepeatedElement& element = lowered(owner).repeated.at(index);
  std::vector<item_tree::ItemTreeRc> rows;
  if (element.container_index) return rows;
  // Without a data property the element is a condition, whose single instance counts as one row,
  // or none while it is not made.
  if (!element.data_prop) {
    if (const item_tree::ItemTreeRc& instance = owner.conditional(index).instance()) rows.push_back(instance);
    return rows;
  }
  // Slots whose instance is not made are left out, so a position in the result need not be the
  // row's number in the model.
  for (const auto& slot : owner.repeater(index).inner().instances)
    if (slot.instance.tree) rows.push_back(slot.instance.tree);
  return rows;
}

// The interpreted instance behind a tree handle. Any other kind of tree ends in an internal error,
// so callers use the reference without a check.
Instance& instance_of(const item_tree::ItemTreeRc& tree) {
  Instance* instance = Instance::downcast(tree);
  if (instance == nullptr) i_tarno_common::internal_error("a repeated row that is no interpreted instance");
  return *instance;
}

// The rows of the tree, depth first: every row directly followed by the rows nested in
// it, the repeaters of a sub-component before those of its nested sub-components. With
// `holders`, each reached sub-component instance is mapped to the one holding it.
std::vector<item_tree::ItemTreeRc> collect_row_instances(
    SubComponentInstance& root, std::unordered_map<const SubComponentInstance*, SubComponentInstance*>* holders) {
  std::vector<item_tree::ItemTreeRc> rows;
  // A task either reports a row (`row` set) or looks into a sub-component (`process` set).
  // `holder` is the sub-component instance in which it was found.
  struct Task {
    SubComponentInstance* process = nullptr;
    SubComponentInstance* holder = nullptr;
    item_tree::ItemTreeRc row;
  };
  std::vector<Task> stack{{&root, nullptr, {}}};
  while (!stack.empty()) {
    Task task = std::move(stack.back());
    stack.pop_back();
    if (task.row) {
      SubComponentInstance* row_root = instance_of(task.row).root_sub_component.get();
      rows.push_back(std::move(task.row));
      // Pushed last and therefore popped next: this is what puts the nested rows straight after
      // their row. The row's root gets the owner of the repeater as its holder.
      stack.push_back({row_root, task.holder, {}});
      continue;
    }
    SubComponentInstance& current = *task.process;
    // The root has no holder and stays out of the map, which is where a climb through holder_of
    // ends.
    if (holders != nullptr && task.holder != nullptr) holders->emplace(&current, task.holder);
    // The stack reverses the order, so everything is pushed backwards, and the children before the
    // repeaters. With children A and B and repeaters 0 and 1, the visits run: rows of 0, rows of
    // 1, A, B.
    for (auto child = current.sub_components.rbegin(); child != current.sub_components.rend(); ++child)
      if (*child) stack.push_back({child->get(), &current, {}});
    for (std::size_t index = lowered(current).repeated.size(); index-- > 0;) {
      std::vector<item_tree::ItemTreeRc> made = rows_of(current, index);
      for (auto row = made.rbegin(); row != made.rend(); ++row) stack.push_back({nullptr, &current, std::move(*row)});
    }
  }
  return rows;
}

using Sources = SourceOccurrences::Sources;
using SourceElement = SourceOccurrences::SourceElement;
using Level = SourceOccurrences::Level;

// Of equal keys the highest level wins; within one level the occurrences add up.
void merge_source(Sources& into, SourceElement element) {
  // Without a file there is no path to build the key from, so the element is dropped. Callers can
  // pass on unknown locations unchecked.
  if (!element.source_file) return;
  auto [at, inserted] = into.try_emplace({element.source_file->path(), element.offset});
  SourceElement& existing = at->second;
  if (inserted || existing.level < element.level) {
    existing = std::move(element);
  } else if (existing.level == element.level) {
    // The joined list is unsorted and may name an item twice; the constructor of the index tidies
    // it at the end.
    existing.runtime_items.insert(existing.runtime_items.end(), element.runtime_items.begin(),
                                  element.runtime_items.end());
  }
}

// Taking over the whole map when nothing was collected yet spares inserting each element again.
// The outcome is the same, as the keys within one map are unique.
void merge_all(Sources& into, Sources from) {
  if (into.empty()) {
    into = std::move(from);
    return;
  }
  for (auto& [key, element] : from) merge_source(into, std::move(element));
}

SourceElement element_at(const SourceLocation& location, std::vector<std::size_t> items, Level level) {
  SourceElement element;
  element.runtime_items = std::move(items);
  element.offset = location.span.offset;
  element.length = location.span.length;
  element.source_file = location.source_file;
  element.level = level;
  return element;
}

// The runtime items of the root element of `component` in its own map `sources`.
std::vector<std::size_t> component_root_items(const SubComponentInstance& component, const Sources& sources,
                                              const SourceLocation& use) {
  // The component's own root location is preferred, and the place of use is the fallback when that
  // location has no file. A key that is absent from the map gives an empty list.
  std::optional<SourceOccurrences::Key> key;
  if (const llr::SubComponentDebugInfo* debug = debug_of(component); debug && debug->root_location.source_file)
    key.emplace(debug->root_location.source_file->path(), debug->root_location.span.offset);
  else if (use.source_file)
    key.emplace(use.source_file->path(), use.span.offset);
  if (!key) return {};
  auto found = sources.find(*key);
  return found == sources.end() ? std::vector<std::size_t>{} : found->second.runtime_items;
}

// Turns the point back by the rectangle's angle around its centre and tests it against the
// unrotated rectangle. For 100 by 20 at (0, 0) with angle 90, the point (50, 50) turns into (90,
// 10) and hits. The left and top edges belong to the rectangle, the right and bottom ones do not.
bool hits(const HighlightedRect& rect, LogicalPosition point) {
  const float cx = rect.x + 0.5f * rect.width, cy = rect.y + 0.5f * rect.height;
  const float dx = point.x - cx, dy = point.y - cy;
  const float a = -rect.angle * static_cast<float>(M_PI) / 180.0f;
  const float s = std::sin(a), c = std::cos(a);
  const float px = cx + c * dx - s * dy, py = cy + s * dx + c * dy;
  return rect.x <= px && px < rect.x + rect.width && rect.y <= py && py < rect.y + rect.height;
}

// Inclusive on all sides, so rectangles that merely share an edge touch: 10 by 10 at (0, 0)
// touches one starting at (10, 0).
bool touches(const LogicalRect& a, const LogicalRect& b) {
  return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

bool is_visible(const item_tree::ItemRc& item) {
  const auto [clip, geometry] = item.absolute_clip_rect_and_geometry();
  // The clip's size is tested separately, because touches() would accept an empty clip that lies
  // on the geometry.
  return clip.width > 0 && clip.height > 0 && touches(clip, geometry);
}

// Without a window nothing is asked of a renderer, and transforms count.
bool transforms_honoured(const item_tree::ItemTreeRc& root) {
  i_tarno_core::window::WindowAdapterRc adapter;
  root.vtable()->window_adapter(root.borrow(), false, adapter);
  return !adapter || adapter->renderer().supports_transformations();
}

// Index 0 alone is not enough: each row is a tree of its own whose root item also has index 0.
bool is_root_item(const item_tree::ItemRc& item, const item_tree::ItemTreeRc& root) {
  return item.index() == 0 && item_tree::ItemTreeRc::ptr_eq(item.item_tree(), root);
}

// From the coordinates `item`'s geometry is given in to the children's coordinates of
// the root item of `root`.
ItemTransform parent_to_root(const item_tree::ItemRc& item, const item_tree::ItemTreeRc& root, bool honour) {
  if (is_root_item(item, root)) return {};
  std::optional<item_tree::ItemRc> parent = item.parent_item(item_tree::PopupBoundary::stop);
  if (!parent) return {};
  ItemTransform transform;
  // The parent's children transform comes first, since it acts on the coordinates the item's
  // geometry is given in; the way from the parent to the root follows. For a child of the root
  // item it is left out, because the result is meant in the coordinates of the root's children.
  if (honour && !is_root_item(*parent, root))
    if (std::optional<ItemTransform> children = parent->children_transform()) transform = *children;
  return transform.then(parent->transform_to_item_tree(root));
}

// The rectangle, angle and shape of the geometry `g` mapped by `m` (from the coordinates
// `g` is given in to the root's).
void place(HighlightedRect& rect, const LogicalRect& g, const ItemTransform& m) {
  // The two edges become vectors, (vxx, vxy) for the width and (vyx, vyy) for the height. The
  // translation enters through the mapped origin alone.
  const LogicalPosition origin = m.map({g.x, g.y});
  const float vxx = g.width * m.m11, vxy = g.width * m.m12;
  const float vyx = g.height * m.m21, vyy = g.height * m.m22;
  rect.width = std::hypot(vxx, vxy);
  rect.height = std::hypot(vyx, vyy);
  // The rectangle is stored unrotated around the mapped centre, as hits() expects. For 100 by 20
  // at (0, 0) under a quarter turn, the edges map to (0, 100) and (-20, 0) and the centre to (-10,
  // 50). That gives x = -60, y = 40, the size 100 by 20 and the angle 90.
  const float cx = origin.x + (vxx + vyx) * 0.5f, cy = origin.y + (vxy + vyy) * 0.5f;
  rect.x = cx - 0.5f * rect.width;
  rect.y = cy - 0.5f * rect.height;
  rect.angle = std::atan2(vxy, vxx) * 57.29578f;
  // q is the product of the squared edge lengths, so dot * dot / q is the squared cosine of the
  // angle between the edges. Below one millionth, a cosine under 0.001, the corners count as right
  // angles. A collapsed edge makes q zero and leaves no angle to measure, which counts as
  // rectangular too.
  const float q = (vxx * vxx + vxy * vxy) * (vyx * vyx + vyy * vyy);
  const float dot = vxx * vyx + vxy * vyy;
  rect.rectangular = q == 0 || q * 0.000001f > dot * dot;
}

std::optional<HighlightedRect> highlight_of(const item_tree::ItemRc& item, const item_tree::ItemTreeRc& root) {
  const LogicalRect g = item.geometry();
  // Written as a negated comparison so that a NaN size is refused as well. has_area applies the
  // same test, and candidate_at relies on the two agreeing.
  if (!(g.width > 0) || !(g.height > 0)) return std::nullopt;
  HighlightedRect rect;
  // The wrappers that carry the element's geometry around the item.
  item_tree::ItemRc wrapper = item;
  // Climbs while the parent is a transform, a layer, an opacity or a visibility clip in the same
  // item tree. The empty branches accept a wrapper without recording anything about it. A clip
  // that is no visibility clip ends the climb, like any other item.
  for (;;) {
    std::optional<item_tree::ItemRc> parent = wrapper.parent_item(item_tree::PopupBoundary::stop);
    if (!parent || !item_tree::ItemTreeRc::ptr_eq(parent->item_tree(), item.item_tree())) break;
    const item_tree::ItemRef ref = parent->borrow();
    if (const auto* transform = ref.downcast<items::Transform>(items::TransformVTable)) {
      // Rotations of nested transforms add up: 30 inside 15 gives 45. This is kept apart from
      // `rect.angle`, which place() measures from the complete matrix.
      rect.transform_rotation += transform->transform_rotation.get();
    } else if (ref.vtable == &items::LayerVTable || ref.vtable == &items::OpacityVTable) {
    } else if (const auto* clip = ref.downcast<items::Clip>(items::ClipVTable); clip && clip->is_visibility_clip.get()) {
    } else {
      break;
    }
    wrapper = std::move(*parent);
  }
  const bool honour = transforms_honoured(root);
  const ItemTransform m = parent_to_root(item, root, honour);
  place(rect, g, m);
  // Without a wrapper the item stands for itself, and its own geometry and transform are used
  // again.
  const LogicalRect w = wrapper == item ? g : wrapper.geometry();
  rect.wrapper_geometry = {w.x, w.y, w.width, w.height};
  const ItemTransform wt = wrapper == item ? m : parent_to_root(wrapper, root, honour);
  rect.wrapper_transform = {wt.m11, wt.m12, wt.m21, wt.m22, wt.m31, wt.m32};
  const item_tree::ItemRef ref = item.borrow();
  if (const auto* border = ref.downcast<items::BorderRectangle>(items::BorderRectangleVTable)) {
    // The order is top left, top right, bottom left, bottom right, which is not clockwise.
    rect.border_radius = {border->border_top_left_radius.get().value, border->border_top_right_radius.get().value,
                          border->border_bottom_left_radius.get().value,
                          border->border_bottom_right_radius.get().value};
  } else if (const auto* basic = ref.downcast<items::BasicBorderRectangle>(items::BasicBorderRectangleVTable)) {
    const float radius = basic->border_radius.get().value;
    rect.border_radius = {radius, radius, radius, radius};
  }
  return rect;
}

// The tree number fills the upper 32 bits and the item index the lower ones: tree 1, index 2 gives
// 4294967298. The cast has to come before the shift, since shifting a 32-bit value by 32 is
// undefined.
std::uint64_t tree_item_key(std::uint32_t tree, std::uint32_t index) {
  return static_cast<std::uint64_t>(tree) << 32 | index;
}

}  // namespace

// --- Building the index

class SourceIndexBuilder {
 public:
  // Fills the given index in place. index_items has to run for every tree before collect_sources,
  // which reads the item numbers left in `local_`.
  explicit SourceIndexBuilder(SourceOccurrences& index) : index_(index) {}

  void index_items(const Instance& instance, std::uint32_t tree) {
    for (std::uint32_t node = 0; node < instance.nodes.size(); ++node) {
      const Instance::NodeEntry& entry = instance.nodes[node];
      // Dynamic nodes get no number of their own; the live rows are indexed as separate trees.
      if (entry.dynamic) continue;
      SubComponentInstance* owner = entry.owner.get();
      const std::size_t n = index_.runtime_items_.size();
      std::vector<std::size_t>& local = local_[owner];
      // The table takes the owner's full item count at once, so its items may turn up in any order
      // and unseen ones stay at kNone.
      if (local.size() < owner->items.size()) local.resize(owner->items.size(), kNone);
      local.at(entry.index) = n;
      index_.tree_items_.emplace(tree_item_key(tree, node), n);
      // n was read before this push and is therefore the position of the new entry. Numbers grow
      // by tree and then by node, an order that component_positions sorts by.
      index_.runtime_items_.push_back({tree, node, owner, entry.index, 0, std::nullopt, 0, false});
    }
  }

  // The elements of `root` and of everything below it, without recursion per level.
  Sources collect_sources(SubComponentInstance& root) {
    // How a frame was reached, which decides the list of locations that names its use: instance
    // locations for a child, repeater locations for a row.
    enum class Kind : std::uint8_t { top, child, row };
    // The resumable state of one sub-component. Each turn of the loop moves the topmost frame on
    // by one step: its items, its children, the rows of each repeated element, and finally the
    // hand-over to its parent.
    struct Frame {
      Frame(SubComponentInstance* instance, Kind kind, std::size_t position)
          : instance(instance), kind(kind), position(position) {}
      SubComponentInstance* instance;
      Kind kind;
      std::size_t position;  // the child's index, or the repeated element of a row
      Sources sources;
      bool items_done = false;
      std::size_t next_child = 0;
      std::size_t repeated = 0;
      std::size_t next_row = 0;
      std::vector<item_tree::ItemTreeRc> rows;
      bool rows_taken = false;
      // The root items of all rows of the current repeated element, filled as the row frames
      // finish.
      std::vector<std::size_t> all;
    };
    std::vector<Frame> stack;
    stack.emplace_back(&root, Kind::top, 0);
    Sources result;
    while (!stack.empty()) {
      // This reference dangles once a push makes the stack grow. The counters are therefore
      // advanced before or within the push, and the loop starts over right after it.
      Frame& frame = stack.back();
      SubComponentInstance& s = *frame.instance;
      const llr::SubComponentDebugInfo* debug = debug_of(s);
      if (!frame.items_done) {
        frame.items_done = true;
        add_items(s, debug, frame.sources);
      }
      if (frame.next_child < s.sub_components.size()) {
        SubComponentInstance* child = s.sub_components[frame.next_child].get();
        const std::size_t position = frame.next_child++;
        if (child != nullptr) stack.emplace_back(child, Kind::child, position);
        continue;
      }
      const std::size_t repeated_count = lowered(s).repeated.size();
      if (frame.repeated < repeated_count) {
        if (!frame.rows_taken) {
          // Fetched once per repeated element. The handles keep the rows alive while their frames
          // are on the stack.
          frame.rows = rows_of(s, frame.repeated);
          frame.rows_taken = true;
          frame.next_row = 0;
          frame.all.clear();
        }
        if (frame.next_row < frame.rows.size()) {
          SubComponentInstance* row_root = instance_of(frame.rows[frame.next_row++]).root_sub_component.get();
          stack.emplace_back(row_root, Kind::row, frame.repeated);
          continue;
        }
        // After the last row the repeated element is entered once, with the root items of all its
        // rows. With no rows it is still entered, with an empty list.
        if (debug != nullptr && frame.repeated < debug->repeater_locations.size())
          merge_source(frame.sources,
                       element_at(debug->repeater_locations[frame.repeated], std::move(frame.all), Level::repeated));
        // The list may or may not have been moved from above; either way it has to be empty for
        // the next repeated element.
        frame.all.clear();
        frame.rows.clear();
        frame.rows_taken = false;
        ++frame.repeated;
        continue;
      }
      // Done: hand the elements to the frame below.
      Frame done = std::move(stack.back());
      // The frame was moved out first, so that after this pop the top of the stack is its parent.
      stack.pop_back();
      if (done.kind == Kind::top) {
        result = std::move(done.sources);
        continue;
      }
      Frame& parent = stack.back();
      const llr::SubComponentDebugInfo* parent_debug = debug_of(*parent.instance);
      const std::vector<SourceLocation>* uses = nullptr;
      if (parent_debug != nullptr)
        uses = done.kind == Kind::child ? &parent_debug->instance_locations : &parent_debug->repeater_locations;
      if (uses != nullptr && done.position < uses->size()) {
        const SourceLocation& use = (*uses)[done.position];
        std::vector<std::size_t> roots = component_root_items(*done.instance, done.sources, use);
        // Kept per instance, so that a query can climb from an item to the uses of the components
        // around it.
        index_.component_uses_.insert_or_assign(
            done.instance, SourceOccurrences::ComponentUse{use.span.offset, use.span.length, use.source_file, roots});
        // A child is entered at its place of use right away. A row only adds to the parent's list,
        // because its element is entered once for all rows.
        if (done.kind == Kind::child)
          merge_source(parent.sources, element_at(use, std::move(roots), Level::component_use));
        else
          parent.all.insert(parent.all.end(), roots.begin(), roots.end());
      }
      // Done even when the place of use is unknown, so that elements further down are not lost.
      merge_all(parent.sources, std::move(done.sources));
    }
    return result;
  }

 private:
  void add_items(const SubComponentInstance& s, const llr::SubComponentDebugInfo* debug, Sources& into) {
    if (debug == nullptr) return;
    auto found = local_.find(&s);
    if (found == local_.end()) return;
    const std::vector<std::size_t>& local = found->second;
    // Bounded by both lists, since the debug info and the numbered items need not have the same
    // length.
    for (std::size_t item = 0; item < debug->item_infos.size() && item < local.size(); ++item) {
      if (local[item] == kNone) continue;
      // An item can carry several records; each becomes a source element of its own that names the
      // same item.
      for (const auto& record : debug->item_infos[item]) {
        SourceElement element;
        element.runtime_items = {local[item]};
        element.offset = record.start;
        element.length = record.length;
        element.source_file = record.source_file;
        merge_source(into, std::move(element));
      }
    }
  }

  SourceOccurrences& index_;
  // By sub-component instance and item: its runtime item.
  std::unordered_map<const SubComponentInstance*, std::vector<std::size_t>> local_;
};

SourceOccurrences::SourceOccurrences(const item_tree::ItemTreeRc& root) {
  // Rows have to be made before they can be collected.
  root.vtable()->ensure_instantiated(root.borrow());
  Instance& top = instance_of(root);
  root_ = root.downgrade();
  // Slot 0 stays empty and the rows follow from 1. The root is held weakly in `root_`, because its
  // instance owns this index through the cache and a strong handle would keep it alive for good.
  trees_.emplace_back();
  std::vector<item_tree::ItemTreeRc> rows = collect_row_instances(*top.root_sub_component, &holders_);
  trees_.insert(trees_.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  SourceIndexBuilder builder(*this);
  for (std::uint32_t tree = 0; tree < trees_.size(); ++tree) {
    const Instance& instance = tree == 0 ? top : instance_of(trees_[tree]);
    tree_numbers_.emplace(&instance, tree);
    builder.index_items(instance, tree);
  }
  sources_ = builder.collect_sources(*top.root_sub_component);
  // Duplicates have to go because candidate_at counts its ordinals along these lists: a second
  // entry for the same item would use up a number without adding a candidate.
  auto tidy = [](std::vector<std::size_t>& list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  };
  for (auto& [key, element] : sources_) tidy(element.runtime_items);
  for (auto& [instance, use] : component_uses_) tidy(use.root_items);
}

bool SourceOccurrences::rows_unchanged(const item_tree::ItemTreeRc& root) const {
  root.vtable()->ensure_instantiated(root.borrow());
  const std::vector<item_tree::ItemTreeRc> rows = collect_row_instances(*instance_of(root).root_sub_component, nullptr);
  // The extra one is the empty slot of the root.
  if (rows.size() + 1 != trees_.size()) return false;
  // Rows are compared by identity and position, so a mere reordering also counts as a change. The
  // index holds its rows strongly, hence a new row cannot take the address of a dropped one and
  // pass for it.
  for (std::size_t index = 0; index < rows.size(); ++index)
    if (!item_tree::ItemTreeRc::ptr_eq(rows[index], trees_[index + 1])) return false;
  return true;
}

// Changed geometry alone does not rebuild the index, as it is read anew for each query. The shared
// pointer keeps an index usable for its caller even if the cache is replaced meanwhile.
std::shared_ptr<SourceOccurrences> SourceOccurrences::of(const item_tree::ItemTreeRc& root) {
  Instance& top = instance_of(root);
  if (!top.source_occurrences || !top.source_occurrences->rows_unchanged(root))
    top.source_occurrences = std::make_shared<SourceOccurrences>(root);
  return top.source_occurrences;
}

// Goes from the instance to its tree number, and from number and index to the item. Nothing for a
// tree unknown to the index, a null one, or a dynamic node.
std::optional<std::size_t> SourceOccurrences::runtime_item_of(const Instance* tree, std::uint32_t index) const {
  auto number = tree_numbers_.find(tree);
  if (number == tree_numbers_.end()) return std::nullopt;
  auto found = tree_items_.find(tree_item_key(number->second, index));
  if (found == tree_items_.end()) return std::nullopt;
  return found->second;
}

SubComponentInstance* SourceOccurrences::holder_of(const SubComponentInstance* sub_component) const {
  auto found = holders_.find(sub_component);
  return found == holders_.end() ? nullptr : found->second;
}

item_tree::ItemRc SourceOccurrences::item_rc(std::size_t item) const {
  const RuntimeItem& runtime = runtime_items_.at(item);
  // Tree 0 is reached through the weak root handle, as its slot in `trees_` is empty. An index
  // that outlived the root therefore ends in an internal error.
  item_tree::ItemTreeRc tree = runtime.tree == 0 ? root_.upgrade() : trees_.at(runtime.tree);
  if (!tree) i_tarno_common::internal_error("a source index asked after its instance is gone");
  return item_tree::ItemRc(std::move(tree), runtime.index);
}

const std::optional<HighlightedRect>& SourceOccurrences::geometry(std::size_t item) {
  RuntimeItem& runtime = runtime_items_.at(item);
  // The result is kept for the length of one query, and the absence of a rectangle is kept as
  // well. Without a new query number, a later caller would see positions from before a layout
  // change.
  if (runtime.geometry_query != query_) {
    runtime.geometry_query = query_;
    const item_tree::ItemTreeRc root = root_.upgrade();
    if (!root) i_tarno_common::internal_error("a source index asked after its instance is gone");
    runtime.geometry = highlight_of(item_rc(item), root);
  }
  return runtime.geometry;
}

// A cheaper question than geometry(), as it needs no transform to the root. If the full geometry
// was already worked out in this query, its answer is used.
bool SourceOccurrences::has_area(std::size_t item) {
  RuntimeItem& runtime = runtime_items_.at(item);
  if (runtime.geometry_query == query_) return runtime.geometry.has_value();
  if (runtime.area_query != query_) {
    runtime.area_query = query_;
    const LogicalRect g = item_rc(item).geometry();
    runtime.area = g.width > 0 && g.height > 0;
  }
  return runtime.area;
}

std::vector<std::pair<std::size_t, HighlightedRect>> SourceOccurrences::matching_occurrences(const SourcePath& path,
                                                                                             std::size_t offset) {
  std::vector<std::pair<std::size_t, HighlightedRect>> found;
  // The keys are ordered by path and then offset, so the scan starts at the path's first element
  // and stops at another path or beyond the offset. It cannot start at the offset itself, because
  // enclosing elements begin earlier.
  for (auto at = sources_.lower_bound(Key(path, 0)); at != sources_.end(); ++at) {
    if (!(at->first.first == path) || at->first.second > offset) break;
    const SourceElement& element = at->second;
    // The end is capped at the largest value, where the plain sum would wrap around and make the
    // element match nothing.
    const std::size_t end = element.offset > std::numeric_limits<std::size_t>::max() - element.length
                                ? std::numeric_limits<std::size_t>::max()
                                : element.offset + element.length;
    // The end is exclusive: an element at 10 with length 5 matches the offsets 10 to 14.
    if (!element.source_file || offset >= end) continue;
    for (const std::size_t item : element.runtime_items)
      if (const std::optional<HighlightedRect>& rect = geometry(item)) found.emplace_back(item, *rect);
  }
  return found;
}

std::optional<ElementCandidate> SourceOccurrences::candidate_at(const SourceFile& file, std::size_t offset,
                                                                std::size_t item, LogicalPosition point) {
  if (!file) return std::nullopt;
  auto found = sources_.find(Key(file->path(), offset));
  if (found == sources_.end()) return std::nullopt;
  SourceElement& element = found->second;
  // The ordinals are worked out once per element and query, however many items ask for them.
  if (element.candidates_query != query_) {
    element.candidates_query = query_;
    element.candidates.clear();
    // Whether an occurrence has an area is its own geometry's question: its rectangle in
    // the root is only needed for the item under the point.
    std::size_t ordinal = 0;
    // Only occurrences with an area are counted: of the items 4, 7 and 9 with 7 empty, 4 gets
    // ordinal 0 and 9 gets 1.
    for (const std::size_t occurrence : element.runtime_items)
      if (has_area(occurrence)) element.candidates.emplace(occurrence, ordinal++);
  }
  if (item >= runtime_items_.size()) i_tarno_common::internal_error("runtime item out of range");
  auto ordinal = element.candidates.find(item);
  if (ordinal == element.candidates.end()) return std::nullopt;
  // The optional holds a value here, because only items that passed has_area are among the
  // candidates.
  const HighlightedRect& rect = *geometry(item);
  if (!hits(rect, point) || !is_visible(item_rc(item))) return std::nullopt;
  return ElementCandidate{element.offset, element.length, element.source_file, ordinal->second, rect};
}

// --- Queries

std::vector<HighlightedRect> component_positions(const item_tree::ItemTreeRc& root, const SourcePath& path,
                                                 std::uint32_t offset) {
  std::shared_ptr<SourceOccurrences> index = SourceOccurrences::of(root);
  index->begin_query();
  std::vector<std::pair<std::size_t, HighlightedRect>> pairs = index->matching_occurrences(path, offset);
  // Brings the pairs of one item together, which the loop below depends on, and puts the
  // rectangles in item order. Items 3, 5, 3 come out as one rectangle for 3 and then one for 5.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<HighlightedRect> rects;
  rects.reserve(pairs.size());
  for (std::size_t at = 0; at < pairs.size(); ++at) {
    // Of one item reached through several elements, the last pair.
    if (at + 1 < pairs.size() && pairs[at + 1].first == pairs[at].first) continue;
    rects.push_back(pairs[at].second);
  }
  return rects;
}

std::vector<item_tree::ItemRc> collect_runtime_items_front_to_back(const item_tree::ItemTreeRc& root) {
  // Back to front with every item before its children, then reversed.
  std::vector<item_tree::ItemRc> order;
  std::vector<item_tree::ItemRc> stack{item_tree::ItemRc(root, 0)};
  std::vector<item_tree::ItemRc> children;
  while (!stack.empty()) {
    item_tree::ItemRc item = std::move(stack.back());
    stack.pop_back();
    children.clear();
    i_tarno_core::item_rendering::collect_children(item.item_tree(), item.index(), children);
    // Pushed backwards so that the first child is popped first. For a root with children A, which
    // holds a, and B, the walk gives root, A, a, B, and the reversal below B, a, A, root.
    for (auto child = children.rbegin(); child != children.rend(); ++child) stack.push_back(std::move(*child));
    order.push_back(std::move(item));
  }
  std::vector<item_tree::ItemRc> front_to_back;
  front_to_back.reserve(order.size());
  // Items of trees that are not interpreted are walked through for their children but left out of
  // the result.
  for (auto item = order.rbegin(); item != order.rend(); ++item)
    if (Instance::downcast(item->item_tree()) != nullptr) front_to_back.push_back(std::move(*item));
  return front_to_back;
}

namespace {

// An item with its geometry and the transform from the coordinates that geometry is given
// in to the root's.
struct PlacedItem {
  item_tree::ItemRc item;
  ItemTransform parent_to_root;
  LogicalRect geometry;
};

// The items of the tree as collect_runtime_items_front_to_back orders them, placed in one
// walk down the tree: each item's transform is its parent's step on top of the parent's
// own, instead of a climb to the root for every item.
std::vector<PlacedItem> place_items_front_to_back(const item_tree::ItemTreeRc& root) {
  const bool honour = transforms_honoured(root);
  std::vector<PlacedItem> order;
  // The root item starts with the identity, matching what parent_to_root gives for it.
  std::vector<PlacedItem> stack{{item_tree::ItemRc(root, 0), ItemTransform{}, {}}};
  std::vector<item_tree::ItemRc> children;
  while (!stack.empty()) {
    PlacedItem placed = std::move(stack.back());
    stack.pop_back();
    placed.geometry = placed.item.geometry();
    children.clear();
    i_tarno_core::item_rendering::collect_children(placed.item.item_tree(), placed.item.index(), children);
    if (!children.empty()) {
      // The root item's own place and transform are outside the root's coordinates.
      ItemTransform below;
      if (!is_root_item(placed.item, root)) {
        // Built from the inside out: the item's children transform, then the shift by its
        // position, then its own way to the root. Swapping these steps would misplace everything
        // below a rotated or scaled item.
        below = ItemTransform::translation(placed.geometry.x, placed.geometry.y);
        if (honour)
          if (std::optional<ItemTransform> own = placed.item.children_transform()) below = own->then(below);
        below = below.then(placed.parent_to_root);
      }
      for (auto child = children.rbegin(); child != children.rend(); ++child)
        stack.push_back({std::move(*child), below, {}});
    }
    order.push_back(std::move(placed));
  }
  std::vector<PlacedItem> front_to_back;
  front_to_back.reserve(order.size());
  for (auto item = order.rbegin(); item != order.rend(); ++item)
    if (Instance::downcast(item->item.item_tree()) != nullptr) front_to_back.push_back(std::move(*item));
  return front_to_back;
}

// Whether the point may hit the item placed by `m`: its exact rectangle, grown by a little
// against rounding, since the transform was composed in another order than the exact one.
bool may_hit(const LogicalRect& g, const ItemTransform& m, LogicalPosition point) {
  if (!(g.width > 0) || !(g.height > 0)) return false;
  HighlightedRect rect;
  place(rect, g, m);
  // Being too generous costs just an exact test later, while a miss here would lose the item. The
  // sizes grow by twice the slack to keep the centre in place, since hits() turns the point around
  // it.
  constexpr float kSlack = 0.01f;
  rect.x -= kSlack;
  rect.y -= kSlack;
  rect.width += 2 * kSlack;
  rect.height += 2 * kSlack;
  return hits(rect, point);
}

}  // namespace

std::vector<ElementCandidate> element_candidates_at(const item_tree::ItemTreeRc& root, LogicalPosition point) {
  std::shared_ptr<SourceOccurrences> index = SourceOccurrences::of(root);
  index->begin_query();
  const std::vector<PlacedItem> placed = place_items_front_to_back(root);
  // An element can be reached through several items under the point; the occurrence in the key
  // lets each occurrence appear once.
  std::set<std::tuple<SourcePath, std::size_t, std::size_t>> reported;
  std::set<const SubComponentInstance*> visited;
  std::vector<ElementCandidate> result;
  auto report = [&](const SourceFile& file, std::size_t offset, std::span<const std::size_t> runtime_items) {
    if (!file) return;
    for (const std::size_t n : runtime_items) {
      // Every listed item is tested against the point again. A component use is thus reported only
      // where one of its root items is hit, not merely because something inside the component is.
      std::optional<ElementCandidate> candidate = index->candidate_at(file, offset, n, point);
      if (!candidate) continue;
      if (!reported.emplace(file->path(), offset, candidate->occurrence).second) continue;
      result.push_back(std::move(*candidate));
    }
  };
  for (const auto& [item, to_root, geometry] : placed) {
    // Most items are far from the point: they are ruled out by their place alone.
    if (!may_hit(geometry, to_root, point)) continue;
    std::optional<std::size_t> n = index->runtime_item_of(Instance::downcast(item.item_tree()), item.index());
    if (!n) continue;
    const std::optional<HighlightedRect>& rect = index->geometry(*n);
    // The exact test after the rough one, with visibility asked last and only of items that the
    // point really hits.
    if (!rect || !hits(*rect, point) || !is_visible(item)) continue;
    const SourceOccurrences::RuntimeItem& runtime = index->runtime_items()[*n];
    if (const llr::SubComponentDebugInfo* debug = debug_of(*runtime.owner);
        debug != nullptr && runtime.item_index < debug->item_infos.size()) {
      const auto& records = debug->item_infos[runtime.item_index];
      const std::size_t single[] = {*n};
      // The item's records are reported from last to first, ahead of the component uses around it.
      for (auto record = records.rbegin(); record != records.rend(); ++record)
        report(record->source_file, record->start, single);
    }
    // Climbs from the item's own sub-component to the root, so that inner uses come before outer
    // ones. `visited` keeps an instance shared by several hit items from being reported again for
    // each of them.
    for (const SubComponentInstance* s = runtime.owner; s != nullptr; s = index->holder_of(s)) {
      if (!visited.insert(s).second) continue;
      auto use = index->component_uses().find(s);
      if (use != index->component_uses().end()) report(use->second.source_file, use->second.offset, use->second.root_items);
    }
  }
  return result;
}

}  // namespace tarno_interpreter

namespace tarno_interpreter {

// Walks the elements of the document's components depth first, in document order. The number in
// each pair is the index into the element's debug list. The result is empty without a type loader
// or when the path names no loaded document.
std::vector<std::pair<i_tarno_compiler::ElementRc, std::size_t>> element_node_at_source_code_position(
    const Instance& instance, const SourcePath& path, std::uint32_t offset) {
  using i_tarno_compiler::ElementRc;
  using i_tarno_compiler::SyntaxKind;
  std::vector<std::pair<ElementRc, std::size_t>> found;
  const std::shared_ptr<i_tarno_compiler::TypeLoader>& loader = instance.debug_information.type_loader;
  if (!loader) return found;
  const i_tarno_compiler::Document* document = loader->get_document(path);
  if (document == nullptr) return found;
  std::vector<ElementRc> stack;
  for (auto component = document->components.rbegin(); component != document->components.rend(); ++component)
    if (*component && (*component)->root_element) stack.push_back((*component)->root_element);
  while (!stack.empty()) {
    ElementRc element = std::move(stack.back());
    stack.pop_back();
    if (element->repeated) {
      // The component the repetition made of the element stands for it.
      if (element->base_type.is(i_tarno_compiler::ElementTypeKind::Component))
        if (const auto& component = element->base_type.as_component(); component && component->root_element)
          stack.push_back(component->root_element);
      // The repeated element's own debug entries and children are passed over; those of the
      // component's root are examined in its place.
      continue;
    }
    for (std::size_t entry = 0; entry < element->debug.size(); ++entry) {
      const auto& node = element->debug[entry].node;
      std::optional<i_tarno_compiler::syntax_tree::TextRange> range;
      if (auto name = node.child_node(SyntaxKind::QualifiedName))
        range = name->text_range();
      else if (auto brace = node.child_token(SyntaxKind::LBrace))
        range = brace->text_range();
      // A node with neither has no range to be found by.
      if (!range || !node.source_file() || !(node.source_file()->path() == path)) continue;
      // Only the type name, or else the opening brace, counts and not the whole body. A name
      // spanning 10 to 16 is found by the offsets 10 to 15.
      if (range->start <= offset && offset < range->end) found.emplace_back(element, entry);
    }
    const std::vector<ElementRc> children = element->children;
    for (auto child = children.rbegin(); child != children.rend(); ++child) stack.push_back(*child);
  }
  return found;
}

}  // namespace tarno_interpreter
