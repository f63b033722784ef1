// Names are chosen for every component first, so that a reference from one
// component into another (a popup reading its parent's member) is rewritten
// to the final name whichever component is handled first. Every rewrite of
// a component runs while its declarations still sit on their elements: that
// is how a reference tells that it names a member about to move.
//
// The trees are walked once, into per-component lists that every later step
// reads; each moved name is built once. A root takes
// the members of every element of an inlined tree, tens of thousands: the
// declarations and bindings pass in their nodes, the smaller values move,
// the moved names are sorted once per component, and every map takes its
// share in that order, in one merge.
#include "compiler/passes/move_declarations.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "common/internal_error.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/named_reference_visitors.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {

bool repeats_a_component(const Element& element) {
  return element.repeated && element.base_type.is(ElementTypeKind::Component) && element.base_type.as_component();
}

// One component of the tree being moved: the one asked for, or a repeated,
// popup or menu item component below it.
struct Part {
  ComponentRc component;
  // Its own tree, in pre-order, the root first: the handles where the tree
  // holds them, as the pass changes no element's children.
  std::vector<const ElementRc*> elements;
  // The same by address, then its optimized elements: the walks read
  // elements in turn without going through their handles in their parents'
  // lists of children.
  std::vector<Element*> addresses;
  // By index into the parts.
  std::vector<std::size_t> popups;
  std::vector<std::size_t> menu_items;
  // Below a menu item tree: its optimized items keep their builtin.
  bool in_menu = false;
};

// The parts of `top` and below, `top` first; components nest by list, not by
// call.
std::vector<Part> collect_parts(const ComponentRc& top,
                                boost::unordered_flat_map<const Element*, std::size_t>& repeaters) {
  std::vector<Part> parts;
  parts.push_back(Part{top, {}, {}, {}, {}, false});
  for (std::size_t next = 0; next < parts.size(); ++next) {
    const ComponentRc component = parts[next].component;
    const bool in_menu = parts[next].in_menu;
    std::vector<const ElementRc*> elements;
    std::vector<const ElementRc*> stack{&component->root_element};
    while (!stack.empty()) {
      const ElementRc& element = *stack.back();
      stack.pop_back();
      elements.push_back(&element);
      if (repeats_a_component(*element)) {
        repeaters.insert_or_assign(element.get(), parts.size());
        parts.push_back(Part{element->base_type.as_component(), {}, {}, {}, {}, in_menu});
      }
      for (auto child = element->children.rbegin(); child != element->children.rend(); ++child)
        stack.push_back(&*child);
    }
    std::vector<Element*> addresses;
    addresses.reserve(elements.size() + component->optimized_elements.size());
    for (const ElementRc* element : elements) addresses.push_back(element->get());
    for (const OptimizedElement& optimized : component->optimized_elements)
      addresses.push_back(optimized.element.get());
    parts[next].elements = std::move(elements);
    parts[next].addresses = std::move(addresses);
    for (const PopupWindow& popup : component->popup_windows) {
      parts[next].popups.push_back(parts.size());
      parts.push_back(Part{popup.component, {}, {}, {}, {}, in_menu});
    }
    for (const ComponentRc& item : component->menu_item_tree) {
      parts[next].menu_items.push_back(parts.size());
      parts.push_back(Part{item, {}, {}, {}, {}, true});
    }
  }
  return parts;
}

void simplify_optimized_item(Element& element) {
  ElementType base = std::exchange(element.base_type, ElementType::error());
  const auto& builtin = base.as_builtin();
  if (!base.is(ElementTypeKind::Builtin) || !builtin)
    i_tarno_common::internal_error("entered unreachable code: Only builtin items should be optimized");
  for (const auto& [name, info] : builtin->properties) {
    PropertyDeclaration declaration;
    declaration.property_type = info.ty;
    element.property_declarations.insert_or_assign(name, std::move(declaration));
  }
}

// A member without a place in its component's order of moved names: one of
// an element that is not renamed, which keeps the plain form.
constexpr std::uint32_t kUnranked = std::numeric_limits<std::uint32_t>::max();

// A key's length and first seven bytes in one word: of one element's names
// most are told apart by it, without a look at the key's storage, and a
// name of up to seven bytes is told by it alone.
inline std::uint64_t key_tag(const NameKey& key) {
  return (key.order_word(0) & ~std::uint64_t{0xff}) | std::min<std::size_t>(key.size(), 0xff);
}
constexpr std::size_t kTagged = 7;

using MovedEntry = MovedPropertyNames::Entry;

struct MovedName {
  // Its entry in the component's list of moved names, which the elements
  // keep as the list of their outside names: a copy of the declaration's key
  // on its element, and the name chosen for it on the root. Both in line:
  // the names of a tree ("rectangle-12-layoutinfo-h") mostly fit, and tens
  // of thousands of them cost no allocation, and are written once.
  MovedEntry* entry = nullptr;
  // The declaration on its element: while it is in place it is told by its
  // address, with no read of its scattered node.
  const NameMap<PropertyDeclaration>::value_type* declaration = nullptr;
  // The key's tag: most searches of an element's names are told by it.
  std::uint64_t tag = 0;
  // Its position among the moved names of its component, in key order.
  std::uint32_t rank = kUnranked;
  // Its element's place among the component's elements, the tree first,
  // then the optimized ones: of equal names the later element wins.
  std::uint32_t element = 0;

  const NameKey& key() const { return entry->first; }
  NameKey& name() const { return entry->second; }
};

// An element that declared members when the names were chosen. Elements of
// no record are never rewritten: they had nothing to move.
struct Declarer {
  // Its final names in key order, one per declaration, in its component's
  // list of them; empty for an element not renamed (a root, a repeated
  // element), whose members keep the plain form.
  std::span<MovedName> moved;
  // The root of its component, which takes its members; null for that root
  // itself. Looked up when a reference to the element is first met.
  const ElementRc* target = nullptr;
  bool target_known = false;
  // Which entries of its bindings, analysis records and change handlers the
  // root takes, by position, for a map of up to 64 entries: they leave the
  // element once taken, without a second search of the declarations.
  std::uint64_t taken[3] = {0, 0, 0};
};

// The member maps the root takes entries of, as indices into `taken`.
enum MemberMap : std::size_t { kBindings = 0, kAnalyses = 1, kCallbacks = 2 };
constexpr std::size_t kMaskedEntries = 64;

// The first twenty-four bytes of a name, big-endian, so that three integer
// comparisons order most names: the names of one tree share long prefixes
// ("rectangle-12-layoutinfo-"), and comparing them byte by byte from
// scattered storage is what a sort of strings would spend its time on.
struct SortKey {
  std::uint64_t high = 0;
  std::uint64_t middle = 0;
  std::uint64_t low = 0;
  MovedName* moved = nullptr;
};

// Names in the order of the members' maps: padding with zero bytes keeps a
// prefix before the longer name, as a byte comparison does.
bool name_before(const SortKey& a, const SortKey& b) {
  if (a.high != b.high) return a.high < b.high;
  if (a.middle != b.middle) return a.middle < b.middle;
  if (a.low != b.low) return a.low < b.low;
  return a.moved->name() < b.moved->name();
}

SortKey sort_key(MovedName& moved) {
  return SortKey{moved.name().order_word(0), moved.name().order_word(1), moved.name().order_word(2), &moved};
}

// Puts the runs, given in tree order in `sorted`, in the order `before`
// gives by merging, not sorting: a run's first name is its element's id,
// "-" and a key, and the unique-id pass numbers the elements in tree order,
// so that the runs whose ids have one length and one first word up to the
// counter (one base, one counter length) already ascend, and a tree has few
// such classes. False, with `sorted` left as it was, where there are many
// or one does not ascend.
template <class Run, class Before>
bool merge_classes(const std::vector<std::span<MovedName>>& runs, std::vector<Run>& sorted, Before before) {
  constexpr std::size_t kMostClasses = 32;
  // A sort of a few runs costs less than setting the classes up.
  constexpr std::size_t kFewestRuns = 64;
  if (sorted.size() < kFewestRuns) return false;
  struct Class {
    std::uint64_t high;
    std::size_t length;
    std::uint32_t start;
  };
  std::vector<Class> classes;
  std::vector<std::uint8_t> class_of(sorted.size());
  std::size_t last = 0;
  std::uint64_t previous_word = 0;
  std::size_t previous_length = 0;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    // The id's length, and its first word up to the counter.
    const MovedName& first = runs[sorted[i].index].front();
    const std::string_view name = first.name();
    const std::size_t length = name.size() - 1 - first.key().size();
    // An id as long as the one before and alike in its first word joins that
    // one's class unread: any split into classes merges right, as each is
    // checked to ascend below.
    const bool as_before = i > 0 && sorted[i].high == previous_word && length == previous_length;
    previous_word = sorted[i].high;
    previous_length = length;
    if (as_before) {
      ++classes[last].start;
      class_of[i] = static_cast<std::uint8_t>(last);
      continue;
    }
    std::size_t base = length;
    while (base > 0 && name[base - 1] >= '0' && name[base - 1] <= '9') --base;
    const std::uint64_t high = base >= 8 ? sorted[i].high : sorted[i].high & ~(~std::uint64_t{0} >> (8 * base));
    if (classes.empty() || classes[last].high != high || classes[last].length != length) {
      last = 0;
      while (last < classes.size() && (classes[last].high != high || classes[last].length != length)) ++last;
      if (last == classes.size()) {
        if (classes.size() == kMostClasses) return false;
        classes.push_back(Class{high, length, 0});
      }
    }
    ++classes[last].start;
    class_of[i] = static_cast<std::uint8_t>(last);
  }
  std::vector<std::uint32_t> bounds(classes.size() + 1, 0);
  for (std::size_t c = 0; c < classes.size(); ++c) {
    bounds[c + 1] = bounds[c] + classes[c].start;
    classes[c].start = bounds[c];
  }
  std::vector<Run> spread(sorted.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) spread[classes[class_of[i]].start++] = sorted[i];
  for (std::size_t c = 0; c < classes.size(); ++c)
    for (std::uint32_t i = bounds[c] + 1; i < bounds[c + 1]; ++i)
      if (!before(spread[i - 1], spread[i])) return false;
  // Neighbouring classes merged pairwise, their number halving each round.
  while (bounds.size() > 2) {
    std::vector<std::uint32_t> merged{0};
    for (std::size_t c = 0; c + 1 < bounds.size(); c += 2) {
      const std::uint32_t end = c + 2 < bounds.size() ? bounds[c + 2] : bounds[c + 1];
      std::merge(spread.begin() + bounds[c], spread.begin() + bounds[c + 1], spread.begin() + bounds[c + 1],
                 spread.begin() + end, sorted.begin() + bounds[c], before);
      merged.push_back(end);
    }
    spread.swap(sorted);
    bounds.swap(merged);
  }
  sorted.swap(spread);
  return true;
}

// Numbers the names in the order of the members' maps and lists them in
// that order. The names come in runs, one element's each, in its key order.
// With `runs_ascend` (each name is its element's id and "-" before a key,
// so a run ascends as the keys do) the runs are ordered by their first
// names, and when every run then ends below the next one's start that is
// the order, found without a look inside the runs. Otherwise, and then
// rarely, all the names are sorted.
// Returns whether the names were found strictly ascending that way: then no
// two are the same.
bool rank_names(const std::vector<std::span<MovedName>>& runs, bool runs_ascend, std::vector<MovedName*>& ordered) {
  ordered.clear();
  std::size_t count = 0;
  for (const std::span<MovedName>& run : runs) count += run.size();
  ordered.reserve(count);
  if (runs_ascend) {
    // A run by the first sixteen bytes of its first name, which mostly
    // hold its element's id: small to swap, and read in line.
    struct Run {
      std::uint64_t high;
      std::uint64_t middle;
      std::uint32_t index;
    };
    std::vector<Run> sorted;
    sorted.reserve(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i)
      if (!runs[i].empty())
        sorted.push_back(Run{runs[i].front().name().order_word(0), runs[i].front().name().order_word(1),
                             static_cast<std::uint32_t>(i)});
    const auto run_before = [&](const Run& a, const Run& b) {
      if (a.high != b.high) return a.high < b.high;
      if (a.middle != b.middle) return a.middle < b.middle;
      return runs[a.index].front().name() < runs[b.index].front().name();
    };
    if (!merge_classes(runs, sorted, run_before)) std::sort(sorted.begin(), sorted.end(), run_before);
    bool in_order = true;
    for (std::size_t i = 1; i < sorted.size() && in_order; ++i)
      in_order = runs[sorted[i - 1].index].back().name() < runs[sorted[i].index].front().name();
    if (in_order) {
      for (const Run& run : sorted)
        for (MovedName& moved : runs[run.index]) {
          moved.rank = static_cast<std::uint32_t>(ordered.size());
          ordered.push_back(&moved);
        }
      return true;
    }
  }
  std::vector<SortKey> keys;
  keys.reserve(count);
  for (const std::span<MovedName>& run : runs)
    for (MovedName& moved : run) keys.push_back(sort_key(moved));
  std::sort(keys.begin(), keys.end(), name_before);
  for (const SortKey& key : keys) {
    key.moved->rank = static_cast<std::uint32_t>(ordered.size());
    ordered.push_back(key.moved);
  }
  return false;
}

class Mover {
 public:
  explicit Mover(const ComponentRc& component) {
    parts_ = collect_parts(component, repeaters_);
    std::size_t elements = 0;
    for (const Part& part : parts_) elements += part.elements.size() + part.component->optimized_elements.size();
    // Sized once: the parts' slots point into it.
    declarer_store_.reserve(elements);
    slots_.resize(parts_.size());
  }

  void run() {
    for (const Part& part : parts_)
      if (!part.in_menu)
        for (const OptimizedElement& optimized : part.component->optimized_elements)
          recurse_elem<int>(optimized.element, 0, [](const ElementRc& element, const int&) {
            simplify_optimized_item(*element);
            return 0;
          });
    for (std::size_t i = 0; i < parts_.size(); ++i) choose_names(i);
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      const Part& part = parts_[i];
      const PartSlots& slots = slots_[i];
      auto& root_references = part.component->root_element->named_references;
      root_references.reserve(root_references.size() + slots.ranks);
      const std::size_t count = slots.declarers.size();
      for (std::size_t at = 0; at < count; ++at) {
        hand_over_references(*part.addresses[at], slots.declarers[at], part);
      }
    }
    move(0);
  }

 private:
  // The element of a part's slot: the tree's elements first, then the
  // optimized ones.
  static const ElementRc& slot_element(const Part& part, std::size_t at) {
    const std::size_t tree = part.elements.size();
    return at < tree ? *part.elements[at] : part.component->optimized_elements[at - tree].element;
  }
  // The slot of the move's visit `at`: the optimized elements come first.
  static std::size_t visited_slot(const Part& part, std::size_t at) {
    const std::size_t optimized = part.component->optimized_elements.size();
    return at < optimized ? part.elements.size() + at : at - optimized;
  }

  // The members of one moved name, found in one walk of its element's maps
  // and installed in rank order: null where the element has none.
  template <class Value>
  using Entry = typename NameMap<Value>::value_type;
  struct Slot {
    MovedName* name = nullptr;
    Entry<PropertyDeclaration>* declaration = nullptr;
    Entry<BindingExpression>* binding = nullptr;
    Entry<PropertyAnalysis>* analysis = nullptr;
    Entry<std::vector<Expression>>* callbacks = nullptr;
  };
  // A member of an element that is not renamed: its key on the root, and
  // its element's place among the part's slots.
  template <class Value>
  struct Unranked {
    NameKey key;
    Entry<Value>* entry;
    std::uint32_t element;
  };
  // What the root of one part takes: by rank, and the few members without one.
  struct Tables {
    // The part's chosen names, beside the keys they were chosen for: what a
    // renamed element lists when its declarations are in key order and
    // stored under their own names, as they mostly are.
    std::shared_ptr<const MovedPropertyNames::List> chosen;
    // The outside names of the other elements, which each of them views.
    std::shared_ptr<MovedPropertyNames::List> moved_names = std::make_shared<MovedPropertyNames::List>();
    std::vector<Slot> slots;
    // How many slots hold a declaration, binding, analysis and callbacks.
    std::size_t declarations = 0;
    std::size_t members[3] = {0, 0, 0};
    std::vector<Unranked<PropertyDeclaration>> unranked_declarations;
    std::vector<Unranked<BindingExpression>> unranked_bindings;
    std::vector<Unranked<PropertyAnalysis>> unranked_analyses;
    std::vector<Unranked<std::vector<Expression>>> unranked_callbacks;
  };

  // A walk over one member map beside the element's declarations, both in
  // key order; notes which positions it found, for `drop_moved`.
  template <class Value>
  struct Cursor {
    explicit Cursor(NameMap<Value>& map) : at(map.begin()), end(map.end()) {}
    // The member of `key`, whose tag is `tag`, if the map has one; the keys
    // asked ascend.
    Entry<Value>* find(const NameKey& key, std::uint64_t tag) {
      while (at != end) {
        // Mostly told by the tags: the member in step has the name, or its
        // first seven bytes decide.
        const std::uint64_t at_tag = key_tag(at->first);
        std::strong_ordering order = std::strong_ordering::equal;
        if (at_tag == tag) {
          if (key.size() > kTagged && !(at->first == key)) order = name_key_detail::compare(at->first, key);
        } else if ((at_tag >> 8) != (tag >> 8)) {
          order = (at_tag >> 8) <=> (tag >> 8);
        } else {
          order = name_key_detail::compare(at->first, key);
        }
        if (order > 0) return nullptr;
        const std::size_t position = index++;
        Entry<Value>* entry = &*at++;
        if (order == 0) {
          if (position < kMaskedEntries) taken |= std::uint64_t{1} << position;
          return entry;
        }
      }
      return nullptr;
    }
    typename NameMap<Value>::iterator at;
    typename NameMap<Value>::iterator end;
    std::size_t index = 0;
    std::uint64_t taken = 0;
  };

  // The record of an element that declares members. An element is in one
  // part only, and met once there.
  Declarer* declarer_of([[maybe_unused]] const Element& element) {
#ifndef NDEBUG
    if (!declared_.insert(&element).second) i_tarno_common::internal_error("an element met twice by the move");
#endif
    if (declarer_store_.size() == declarer_store_.capacity())
      i_tarno_common::internal_error("more declaring elements than elements");
    return &declarer_store_.emplace_back();
  }

  // The records by element, for the rewrite of references that clashed:
  // built only then, from the parts' lists.
  void index_declarers() {
    if (!declarers_.empty()) return;
    declarers_.reserve(declarer_store_.size());
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      const Part& part = parts_[i];
      const std::vector<Declarer*>& declarers = slots_[i].declarers;
      std::size_t at = 0;
      auto add = [&](const ElementRc& element) {
        if (Declarer* declarer = declarers[at++]) declarers_.emplace(element.get(), declarer);
      };
      for (const ElementRc* element : part.elements) add(*element);
      for (const OptimizedElement& optimized : part.component->optimized_elements) add(optimized.element);
    }
  }

  void choose_names(std::size_t index) {
    const Part& part = parts_[index];
    PartSlots& slots = slots_[index];
    const ElementRc& root = part.component->root_element;
    // The declarers of the renamed elements, in tree order, and the
    // elements' places in the part's slots.
    std::vector<std::pair<const Element*, Declarer*>> renamed;
    std::vector<std::uint32_t> places;
    const std::size_t elements = part.elements.size() + part.component->optimized_elements.size();
    slots.declarers.reserve(elements);
    renamed.reserve(elements);
    places.reserve(elements);
    std::size_t count = 0;
    for (std::size_t at = 0; at < elements; ++at) {
      const Element& element = *part.addresses[at];
      Declarer* declarer = element.property_declarations.empty() ? nullptr : declarer_of(element);
      slots.declarers.push_back(declarer);
      // The optimized elements, after the tree's, are all renamed.
      const bool optimized = at >= part.elements.size();
      if (declarer && (optimized || (!element.repeated && &element != root.get()))) {
        renamed.emplace_back(&element, declarer);
        places.push_back(static_cast<std::uint32_t>(at));
        count += element.property_declarations.size();
      }
    }
    // Each name is built once, in one list for the component, which is
    // sized before it is filled: the declarers and the sort keys view it,
    // and the elements keep it as their outside names.
    std::vector<MovedName>& pool = pools_.emplace_back();
    pool.reserve(count);
    slots.names->reserve(count);
    for (std::size_t r = 0; r < renamed.size(); ++r) {
      auto [element, declarer] = renamed[r];
      const std::size_t first = pool.size();
      for (const auto& declaration : element->property_declarations) {
        const NameKey& name = declaration.first;
        MovedEntry& entry = slots.names->emplace_back(name, plain_key(*element, name));
        pool.push_back(MovedName{&entry, &declaration, key_tag(name), kUnranked, places[r]});
      }
      declarer->moved = std::span<MovedName>(pool.data() + first, pool.size() - first);
    }
    std::vector<std::span<MovedName>> runs;
    runs.reserve(renamed.size());
    for (auto [element, declarer] : renamed) runs.push_back(declarer->moved);
    std::vector<MovedName*> ordered;
    const bool distinct = rank_names(runs, true, ordered);
    // Ids are unique, so "id-name" mostly is too: the ranking shows whether
    // any is taken, and only then are they numbered.
    if (names_collide(ordered, distinct, root->property_declarations)) {
      number_repeated_names(renamed, *root);
      rank_names(runs, false, ordered);
    }
    slots.ranks = ordered.size();
  }

  // Whether two of the names, sorted (unless `distinct` says they are not),
  // or one of them and a key of the root's are the same. A root declares a
  // few members of its own: each is looked up among the names.
  static bool names_collide(const std::vector<MovedName*>& sorted, bool distinct,
                            const NameMap<PropertyDeclaration>& root_declarations) {
    for (std::size_t i = 1; i < sorted.size() && !distinct; ++i)
      if (sorted[i - 1]->name() == sorted[i]->name()) return true;
    for (const auto& [own, declaration] : root_declarations) {
      auto found = std::lower_bound(sorted.begin(), sorted.end(), own,
                                    [](const MovedName* moved, const NameKey& key) { return moved->name() < key; });
      if (found != sorted.end() && (*found)->name() == own) return true;
    }
    return false;
  }

  // Gives a name taken by the root or by an earlier declaration, in tree
  // order, the first free suffix "-1", "-2", ...
  static void number_repeated_names(const std::vector<std::pair<const Element*, Declarer*>>& renamed,
                                    const Element& root) {
    boost::unordered_flat_set<std::string_view> used;
    used.reserve(root.property_declarations.size() + renamed.size() * 4);
    for (const auto& [name, declaration] : root.property_declarations) used.insert(name);
    for (auto [element, declarer] : renamed) {
      for (MovedName& moved : declarer->moved) {
        if (used.insert(moved.name()).second) continue;
        const std::string base(moved.name());
        std::string numbered;
        for (std::size_t suffix = 1;; ++suffix) {
          numbered = base + '-' + std::to_string(suffix);
          if (!used.contains(numbered)) break;
        }
        moved.name() = NameKey(numbered);
        used.insert(moved.name());
      }
    }
  }

  // "id-name".
  static NameKey plain_key(const Element& element, std::string_view name) {
    return NameKey::joined(element.id, '-', name);
  }

  // The chosen name of the declaration at `position` in the element's key
  // order, found without a search while the list mirrors the declarations.
  static MovedName* chosen_at(Declarer* declarer, std::size_t position,
                              const NameMap<PropertyDeclaration>::value_type& declaration) {
    if (!declarer || position >= declarer->moved.size()) return nullptr;
    MovedName& moved = declarer->moved[position];
    return moved.declaration == &declaration ? &moved : nullptr;
  }

  static NameKey moved_name(const Element& element, const Declarer* declarer, const NameKey& name) {
    if (declarer)
      if (const MovedName* found = find_moved(declarer->moved, name)) return found->name();
    return plain_key(element, name);
  }

  void move(std::size_t index) {
    const Part& part = parts_[index];
    const ComponentRc& component = part.component;
    const ElementRc root = component->root_element;
    NameMap<PropertyDeclaration> root_declarations = std::exchange(root->property_declarations, {});
    root->written_name_keys.clear();
    // A popup's or menu item's own move rewrites every reference it holds,
    // those into this component too, while this component's declarations
    // are still in place: nothing of it is left to rewrite here.
    for (std::size_t popup : part.popups) move(popup);
    for (std::size_t item : part.menu_items) move(item);

    const std::vector<Declarer*>& declarers = slots_[index].declarers;
    Tables tables;
    tables.slots.resize(slots_[index].ranks);
    tables.chosen = slots_[index].names;
    // The slots list the tree's elements first, then the optimized ones.
    const std::size_t optimized_from = part.elements.size();
    const std::size_t optimized = component->optimized_elements.size();
    const std::size_t visits = declarers.size();
    for (std::size_t i = 0; i < visits; ++i) {
      const std::size_t slot = visited_slot(part, i);
      visit(part, static_cast<std::uint32_t>(slot), declarers[slot], tables);
    }
    if (clashed_) {
      auto fix = [&](NamedReference& reference) { fixup_reference(reference); };
      component->root_constraints.visit_named_references(fix);
      for (PopupWindow& popup : component->popup_windows) {
        fix(popup.x);
        fix(popup.y);
        if (popup.is_open) fix(*popup.is_open);
      }
      for (Timer& timer : component->timers) {
        fix(timer.interval);
        fix(timer.running);
        fix(timer.triggered);
      }
      fix_init_code(component->init_code);
      for (auto& [name, declaration] : root_declarations)
        if (declaration.alias) fix(*declaration.alias);
    }

    root->property_declarations = std::move(root_declarations);
    // Members were met the optimized elements first, declarations the tree
    // first: that decides which of two equal unranked names wins.
    const auto member_order = [&](std::uint32_t place) {
      return static_cast<std::uint32_t>(place >= optimized_from ? place - optimized_from : optimized + place);
    };
    const auto declaration_order = [](std::uint32_t place) { return place; };
    // The bindings and declarations pass to the root whole: the elements
    // give up those it takes, then it adopts them. The other maps' values
    // move, and their emptied entries go after.
    auto each_moved = [&](auto step) {
      for (std::size_t i = 0; i < visits; ++i) {
        const std::size_t slot = visited_slot(part, i);
        Element& element = *part.addresses[slot];
        if (&element != root.get()) step(element, declarers[slot]);
      }
    };
    each_moved([](Element& element, const Declarer* declarer) {
      if (!element.property_declarations.empty() && !element.repeated)
        remove_taken(element.bindings, element.property_declarations, declarer, kBindings);
    });
    install(root->bindings, tables.slots, &Slot::binding, tables.members[kBindings], tables.unranked_bindings,
            member_order);
    install(root->property_analysis, tables.slots, &Slot::analysis, tables.members[kAnalyses],
            tables.unranked_analyses, member_order);
    install(root->change_callbacks, tables.slots, &Slot::callbacks, tables.members[kCallbacks],
            tables.unranked_callbacks, member_order);
    each_moved(drop_moved);
    install(root->property_declarations, tables.slots, &Slot::declaration, tables.declarations,
            tables.unranked_declarations, declaration_order);
  }

  // Removes the rest of what the root takes from the element: its
  // declarations, and the analysis records and change handlers of their
  // names unless the element is repeated (those stay).
  static void drop_moved(Element& element, Declarer* declarer) {
    // Its chosen names are the root's keys now.
    if (declarer) declarer->moved = {};
    if (element.property_declarations.empty()) return;
    if (!element.repeated) {
      remove_taken(element.property_analysis, element.property_declarations, declarer, kAnalyses);
      remove_taken(element.change_callbacks, element.property_declarations, declarer, kCallbacks);
    }
    element.property_declarations.release_all();
  }

  // Removes the entries of `map` that the root takes: by the positions noted
  // when they were taken, or, for a larger map, those whose names
  // `declarations` holds, in one walk beside them (both are in key order).
  // Entries in nodes of their own are given up to the root, the others'
  // values are moved out already.
  template <class Value>
  static void remove_taken(NameMap<Value>& map, const NameMap<PropertyDeclaration>& declarations,
                           const Declarer* declarer, MemberMap which) {
    if (map.empty()) return;
    auto remove = [&](auto taken) {
      if constexpr (NameMap<Value>::kBoxed)
        map.release_if(taken);
      else
        map.take_if(taken);
    };
    if (declarer && map.size() <= kMaskedEntries) {
      const std::uint64_t taken = declarer->taken[which];
      if (taken == 0) return;
      std::size_t position = 0;
      remove([&](const auto&) { return ((taken >> position++) & 1) != 0; });
      return;
    }
    auto declaration = declarations.begin();
    remove([&](const auto& entry) {
      while (declaration != declarations.end() && declaration->first < entry.first) ++declaration;
      return declaration != declarations.end() && declaration->first == entry.first;
    });
  }

  // Merges the slots' members of one map into the root's, in rank order,
  // which is name order: each moves once, straight from its element, an
  // entry in a node of its own as a whole. Ranked names are unique within
  // the component; of one name the member wins over the root's own entry.
  // Every map copies the chosen names as keys: the elements keep them as
  // their list of outside names. Members without a rank (rare: an element
  // not renamed) are sorted in by name, and of equal names the element met
  // last wins, in the order `order` gives the elements.
  template <class Value, class Order>
  static void install(NameMap<Value>& map, std::vector<Slot>& slots, Entry<Value>* Slot::*member, std::size_t count,
                      std::vector<Unranked<Value>>& unranked, Order order) {
    constexpr bool kWhole = NameMap<Value>::kBoxed;
    struct Given {
      const NameKey& key;
      Value& value;
    };
    struct Whole {
      const NameKey& key;
      Entry<Value>* entry;
    };
    auto incoming = [](const NameKey& key, Entry<Value>* entry) {
      if constexpr (kWhole)
        return Whole{key, entry};
      else
        return Given{key, entry->second};
    };
    auto merge = [&](std::size_t n, auto next) {
      if constexpr (kWhole)
        map.adopt_sorted_run(n, next);
      else
        map.merge_sorted_run(n, next);
    };
    if (unranked.empty()) {
      std::size_t at = 0;
      merge(count, [&] {
        while (!(slots[at].*member)) ++at;
        Slot& slot = slots[at++];
        return incoming(slot.name->name(), slot.*member);
      });
      return;
    }
    struct Pending {
      NameKey* key;
      Entry<Value>* entry;
      std::uint32_t order;
    };
    std::vector<Pending> entries;
    entries.reserve(count + unranked.size());
    for (Slot& slot : slots)
      if (slot.*member) entries.push_back(Pending{&slot.name->name(), slot.*member, order(slot.name->element)});
    for (Unranked<Value>& entry : unranked) entries.push_back(Pending{&entry.key, entry.entry, order(entry.element)});
    std::sort(entries.begin(), entries.end(), [](const Pending& a, const Pending& b) {
      if (const auto by_name = name_key_detail::compare(*a.key, *b.key); by_name != 0) return by_name < 0;
      return a.order < b.order;
    });
    // Of equal names the last stays; an entry given up whole that loses is
    // nobody's then.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i + 1 == entries.size() || !(*entries[i + 1].key == *entries[i].key))
        entries[kept++] = entries[i];
      else if constexpr (kWhole)
        NameMap<Value>::destroy_released(entries[i].entry);
    }
    std::size_t at = 0;
    merge(kept, [&] {
      Pending& entry = entries[at++];
      return incoming(*entry.key, entry.entry);
    });
  }

  // The root that takes the declarer's members; null for a root itself.
  // An element of the part's own tree names the part's root without a look
  // at its component.
  static const ElementRc* target_of(const Element& element, Declarer& declarer, const Part* part = nullptr) {
    if (!declarer.target_known) {
      const ComponentRc* owner = nullptr;
      ComponentRc locked;
      if (part && !element.enclosing_component.owner_before(part->component) &&
          !part->component.owner_before(element.enclosing_component)) {
        owner = &part->component;
      } else {
        locked = element.enclosing_component.lock();
        if (!locked) i_tarno_common::internal_error("an element without a live component");
        owner = &locked;
      }
      // The component outlives the pass: its root can be held by address.
      if ((*owner)->root_element.get() != &element) declarer.target = &(*owner)->root_element;
      declarer.target_known = true;
    }
    return declarer.target;
  }

  // An element mostly declares a handful of members: a scan of keys, which
  // tell most names apart by their length byte, beats a search by halving.
  static MovedName* find_moved(std::span<MovedName> moved, const NameKey& name) {
    if (moved.size() <= 16) {
      const std::uint64_t tag = key_tag(name);
      const bool by_tag = name.size() <= kTagged;
      for (MovedName& entry : moved)
        if (entry.tag == tag && (by_tag || entry.key() == name)) return &entry;
      return nullptr;
    }
    auto found = std::lower_bound(moved.begin(), moved.end(), name, [](const MovedName& entry, const NameKey& key) {
      return entry.key() < key;
    });
    return found != moved.end() && found->key() == name ? &*found : nullptr;
  }

  // The element's references to members that move become the root's
  // references to them, records and all: their holders, wherever they are,
  // need no rewrite. Every reference is registered, so what is left is one
  // whose new name the root already registered: only then do the walks over
  // every holder run, and `fixup_reference` rewrites it.
  void hand_over_references(Element& element, Declarer* found, const Part& part) {
    if (element.named_references.size() == 0 || element.property_declarations.empty() || !found) return;
    Declarer& declarer = *found;
    const ElementRc* target = target_of(element, declarer, &part);
    if (!target) return;
    // A clash keeps its reference here, which the walks then rewrite.
    NameKey plain;
    const auto clashes = element.named_references.hand_over(*target, [&](const NameKey& name) -> const NameKey* {
      if (declarer.moved.empty()) {
        if (!element.property_declarations.contains(name)) return nullptr;
        plain = plain_key(element, name);
        return &plain;
      }
      const MovedName* moved = find_moved(declarer.moved, name);
      return moved ? &moved->name() : nullptr;
    });
    if (!clashes.empty() && !clashed_) {
      clashed_ = true;
      index_declarers();
    }
  }

  // A reference to a member that moves names the member on its root: found
  // through the declarer's names, which mirror its declarations while they
  // are in place. An element whose declarations are out (moved, or being
  // visited) names nothing that moves.
  void fixup_reference(NamedReference& reference) {
    ElementRc element = reference.try_element();
    if (!element) return;
    auto found = declarers_.find(element.get());
    if (found == declarers_.end() || element->property_declarations.empty()) return;
    Declarer& declarer = *found->second;
    if (!target_of(*element, declarer)) return;
    const NameKey& name = reference.inner().name;
    if (declarer.moved.empty()) {
      if (!element->property_declarations.contains(name)) return;
      reference = NamedReference::make_taking_name(*declarer.target, plain_key(*element, name));
      return;
    }
    const MovedName* moved = find_moved(declarer.moved, name);
    if (!moved) return;
    reference = NamedReference::make(*declarer.target, moved->name());
  }

  void fix_init_code(InitCode& init) {
    auto fix = [&](Expression& expression) {
      visit_named_references_in_expression_dyn(expression,
                                               [&](NamedReference& reference) { fixup_reference(reference); });
    };
    for (Expression& code : init.font_registration_code) fix(code);
    for (Expression& code : init.focus_setting_code) fix(code);
    for (InitCodeEntry& entry : init.constructor_code) fix(entry.code);
    for (auto& [offset, entries] : init.inlined_init_code)
      for (InitCodeEntry& entry : entries) fix(entry.code);
  }

  // One element of the part, as the root takes its members: a repeated
  // element's component moves first (its own bindings stay).
  // Reached by address: its handle, in its parent's list of children, is
  // read only to rewrite its references.
  void visit(const Part& part, std::uint32_t place, Declarer* declarer, Tables& tables) {
    Element& element = *part.addresses[place];
    if (clashed_)
      visit_all_named_references_in_element_dyn(slot_element(part, place),
                                                [&](NamedReference& reference) { fixup_reference(reference); });
    if (element.repeated) {
      auto repeated = repeaters_.find(&element);
      if (repeated == repeaters_.end())
        i_tarno_common::internal_error(
            "Repeated element should have a component as base because of the repeater_component pass");
      move(repeated->second);
    }
    gather(element, declarer, place, tables);
  }

  // One walk of the element's declarations, beside its bindings, analysis
  // records and change handlers (all in key order), puts each member in the
  // slot of its name's rank; and lists the element's moved names. Nothing
  // moves yet: later steps still tell by the declarations what moves.
  void gather(Element& element, Declarer* declarer, std::uint32_t place, Tables& tables) {
    NameMap<PropertyDeclaration>& declarations = element.property_declarations;
    if (declarations.empty() && element.written_name_keys.empty()) {
      element.moved_property_names.clear();
      return;
    }
    // Sized first: the names listed below view the keys of the unranked.
    auto& unranked = tables.unranked_declarations;
    if (unranked.capacity() < unranked.size() + declarations.size())
      unranked.reserve(std::max(2 * unranked.capacity(), unranked.size() + declarations.size()));
    std::vector<const NameKey*>& names = names_;
    names.clear();
    names.reserve(declarations.size());
    // A repeated element keeps the members of its declarations.
    const bool take_members = !element.repeated;
    Cursor<BindingExpression> bindings(element.bindings);
    Cursor<PropertyAnalysis> analyses(element.property_analysis);
    Cursor<std::vector<Expression>> callbacks(element.change_callbacks);
    // Whether the element's chosen names are its declarations', in order:
    // then their keys and tags are read from the list of them.
    bool mirrored = declarer && declarer->moved.size() == declarations.size();
    bool written = !element.written_name_keys.empty();
    std::size_t position = 0;
    for (auto entry = declarations.begin(); entry != declarations.end(); ++entry, ++position) {
      MovedName* name = chosen_at(declarer, position, *entry);
      mirrored = mirrored && name;
      written = written || entry->second.written_name.has_value();
      const NameKey& key = name ? name->key() : entry->first;
      const std::uint64_t tag = name ? name->tag : key_tag(key);
      Slot* slot = nullptr;
      if (name) {
        slot = &tables.slots[name->rank];
        slot->name = name;
        slot->declaration = &*entry;
        ++tables.declarations;
        names.push_back(&name->name());
      } else {
        names.push_back(
            &unranked.emplace_back(Unranked<PropertyDeclaration>{moved_name(element, declarer, key), &*entry, place})
                 .key);
      }
      if (!take_members) continue;
      auto take = [&](auto& cursor, auto Slot::*member, auto& unranked_members, MemberMap which) {
        auto* found = cursor.find(key, tag);
        if (!found) return;
        if (slot) {
          slot->*member = found;
          ++tables.members[which];
        } else {
          unranked_members.push_back({*names.back(), found, place});
        }
      };
      take(bindings, &Slot::binding, tables.unranked_bindings, kBindings);
      take(analyses, &Slot::analysis, tables.unranked_analyses, kAnalyses);
      take(callbacks, &Slot::callbacks, tables.unranked_callbacks, kCallbacks);
    }
    if (declarer && take_members) {
      if (!element.bindings.empty()) declarer->taken[kBindings] = bindings.taken;
      if (!element.property_analysis.empty()) declarer->taken[kAnalyses] = analyses.taken;
      if (!element.change_callbacks.empty()) declarer->taken[kCallbacks] = callbacks.taken;
    }
    if (mirrored && !written) {
      const auto first = static_cast<std::size_t>(declarer->moved.front().entry - tables.chosen->data());
      element.moved_property_names = MovedPropertyNames(tables.chosen, first, declarations.size());
      return;
    }
    list_moved_names(element, names, written, *tables.moved_names);
    element.moved_property_names =
        MovedPropertyNames(tables.moved_names, tables.moved_names->size() - declarations.size(), declarations.size());
  }

  // The element's outside names beside their keys on the root. Members stored
  // under their own names list in key order; otherwise see `Note`.
  void list_moved_names(Element& element, const std::vector<const NameKey*>& names, bool written,
                        MovedPropertyNames::List& list) {
    const NameMap<PropertyDeclaration>& declarations = element.property_declarations;
    if (!written) {
      std::size_t position = 0;
      for (const auto& [key, declaration] : declarations) list.emplace_back(key, *names[position++]);
      return;
    }
    const NameMap<std::string> aliases = std::exchange(element.written_name_keys, {});
    std::vector<Note>& notes = notes_;
    notes.clear();
    notes.reserve(declarations.size());
    bool in_order = true;
    std::size_t position = 0;
    for (const auto& [key, declaration] : declarations) {
      const auto& written_name = declaration.written_name;
      const std::string_view outside = written_name ? std::string_view(*written_name) : std::string_view(key);
      auto alias = aliases.find(outside);
      const int group = alias != aliases.end() && alias->second == key ? 0 : !written_name ? 1 : 2;
      Note note{group, outside, names[position++]};
      if (!notes.empty() && !note_before(notes.back(), note)) in_order = false;
      notes.push_back(note);
    }
    // Mostly in order already: no member is renamed on its own element, and
    // the keys ascend.
    if (!in_order) std::sort(notes.begin(), notes.end(), note_before);
    for (const Note& note : notes) list.emplace_back(note.outside, *note.name);
  }

  // A moved declaration's names, in the order the element lists them: those
  // a written name maps to first, then those stored under their own name,
  // then the others, each by name.
  struct Note {
    int group;
    std::string_view outside;
    const NameKey* name;
  };
  static bool note_before(const Note& a, const Note& b) {
    if (a.group != b.group) return a.group < b.group;
    if (const auto order = name_key_detail::compare(a.outside, b.outside); order != 0) return order < 0;
    return *a.name < *b.name;
  }
  std::vector<Note> notes_;
  std::vector<const NameKey*> names_;

  std::vector<Part> parts_;
  // Whether a handed-over reference clashed with one the root registers, so
  // that holders must be walked and rewritten.
  bool clashed_ = false;
  boost::unordered_flat_map<const Element*, std::size_t> repeaters_;
  std::vector<Declarer> declarer_store_;
  // Filled once a reference clashed.
  boost::unordered_flat_map<const Element*, Declarer*> declarers_;
#ifndef NDEBUG
  boost::unordered_flat_set<const Element*> declared_;
#endif
  // Per part, beside its elements and then its optimized elements: their
  // records (null where an element declares nothing), so that the steps
  // over a tree find them without a search; and the count of names chosen
  // for the part's members.
  struct PartSlots {
    std::vector<Declarer*> declarers;
    std::size_t ranks = 0;
    // Beside the part's moved names, their entries.
    std::shared_ptr<MovedPropertyNames::List> names = std::make_shared<MovedPropertyNames::List>();
  };
  std::vector<PartSlots> slots_;
  // The moved names of each component, in one list each.
  std::vector<std::vector<MovedName>> pools_;
};

}  // namespace

void move_declarations(const ComponentRc& component) { Mover(component).run(); }

}  // namespace i_tarno_compiler::passes
