// Creation, queries and set marks of named references.
#include "compiler/namedreference/namedreference.h"

#include <algorithm>

#include <fmt/format.h>
#include <boost/unordered/unordered_flat_map.hpp>

#include "common/internal_error.h"
#include "compiler/loader/typeloader.h"
#include "compiler/namedreference/constness.h"
#include "compiler/object_tree/component.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler {

namespace {

// Aliases and two-way links can name each other in a loop (a binding loop the
// analysis reports later); past this depth the property is taken as not
// constant, the answer that never folds a value wrongly.
constexpr int kMaxConstnessDepth = 64;

// With `plan`, the test of the binding's analysis is not made but recorded
// in it, and a property whose answer hangs on other properties (a link, an
// alias) leaves it unsettled. `own`, when given, holds the element's record
// and binding entry for the name; `declaration`, when given, its declaration
// of the name (null for none); `base`, when given, the entries of a root
// the walk may reach.
bool is_constant_on(const Element& element, std::string_view name, bool check_binding, int depth,
                    ConstnessPlan* plan = nullptr, const OwnEntries* own = nullptr,
                    std::optional<const PropertyDeclaration*> declaration = std::nullopt,
                    const BaseRootEntries* base = nullptr);

// With a plan, an answer that depends on another property is not worked out: the plan is marked
// unsettled, and the returned false merely ends the caller's walk.
bool reference_is_constant(const NamedReference& reference, bool check_binding, int depth, ConstnessPlan* plan) {
  if (plan) {
    plan->kind = ConstnessPlan::Kind::Unsettled;
    return false;
  }
  // The walk starts at depth 0 and each link or alias followed adds one, so hops taken at depths 0
  // to 64 are followed and the one at 65 answers false. Two properties aliased to each other
  // therefore end here instead of recursing without end.
  if (depth > kMaxConstnessDepth) return false;
  // The temporary strong pointer from `element()` lives until the whole expression is done, which
  // keeps the element alive during the nested walk.
  return is_constant_on(*reference.element(), reference.name(), check_binding, depth + 1);
}

// Walks from the element through the roots of its component bases until something decides. A set
// mark or a failed binding test gives false, a link or alias passes the question on, and a plain
// declaration reached without any of these gives true. For an element with a constant binding
// whose base root declares the property, the first step passes the binding and the second finds
// the declaration: constant.
bool is_constant_on(const Element& start, std::string_view name, bool check_binding, int depth, ConstnessPlan* plan,
                    const OwnEntries* own, std::optional<const PropertyDeclaration*> declaration,
                    const BaseRootEntries* base) {
  // The start's own entries are looked up once, for the checks here and for
  // the first step of the walk below.
  const PropertyDeclaration* start_declaration = nullptr;
  // An engaged optional holding null means the caller knows there is no declaration, so the map is
  // not searched. An empty optional means it has not looked.
  if (declaration) {
    start_declaration = *declaration;
  } else if (auto d = start.property_declarations.find(name); d != start.property_declarations.end()) {
    start_declaration = &d->second;
  }
  // A property exposed in the API with any visibility but Output is taken as changeable from
  // outside, whatever its binding says. This is asked of the starting element alone, not of the
  // bases.
  if (start_declaration && start_declaration->exposed_in_api && start_declaration->visibility != PropertyVisibility::Output)
    return false;
  OwnEntries found;
  if (!own) {
    if (auto a = start.property_analysis.find(name); a != start.property_analysis.end()) found.record = &a->second;
    if (auto b = start.bindings.find(name); b != start.bindings.end()) found.binding = &b->second;
    own = &found;
  }
  const PropertyAnalysis* start_record = own->record;
  // This mark says that an element deriving from this one sets the property, so the answer is no
  // even if nothing here assigns it.
  if (start_record && start_record->is_set_in_derived) return false;
  // No hook, so no synthetic one either: the binding `Element::binding` gives.
  const BindingExpression* start_own_binding = own->binding;
  // Any debug hook at the start, synthetic or not, makes the property not constant. Past this line
  // `own->binding` can be used directly where the bases have to filter hooks out.
  if (start_own_binding && start_own_binding->expression.is<Expression::DebugHook>()) return false;

  // Stays empty if the walk ends before a step has decided. The callback returns true to stop and
  // false to go on to the next base.
  std::optional<bool> answer;
  walk_inheritance_chain(start, false, [&](const Element& element) {
    const bool at_start = &element == &start;
    const bool at_base = !at_start && base != nullptr && &element == base->root;
    const PropertyAnalysis* record = nullptr;
    if (at_start) {
      record = start_record;
    } else if (at_base) {
      record = base->own.record;
    } else if (auto a = element.property_analysis.find(name); a != element.property_analysis.end()) {
      record = &a->second;
    }
    // An assignment recorded at any level reached counts, and it is tested before the binding and
    // the declaration at that level, so a constant binding cannot hide it.
    if (record && record->is_set) {
      answer = false;
      return true;
    }
    const BindingExpression* binding = nullptr;
    if (at_start) {
      binding = start_own_binding;
    } else if (at_base) {
      // What `Element::binding` gives: no synthetic hook.
      const auto* entry = base->own.binding;
      if (entry && !is_synthetic_debug_hook(entry->expression)) binding = entry;
    } else {
      binding = element.binding(name);
    }
    if (binding) {
      if (check_binding && plan) {
        // The analysis may still change after the plan is made, so the binding is noted here and
        // its record is read in `ConstnessPlan::is_constant`. The walk goes on, since a set mark
        // further down can still make the answer no.
        plan->binding = binding;
      } else if (check_binding && (!binding->analysis || !binding->analysis->is_const)) {
        answer = false;
        return true;
      }
      // A linked property can change this one, so each link must itself be constant, with its own
      // binding tested. A link to anything other than a property counts as not constant.
      for (const auto& link : binding->two_way_bindings) {
        const auto* property = std::get_if<TwoWayBinding::Property>(&link.value);
        if (!property || !reference_is_constant(property->property, true, depth, plan)) {
          answer = false;
          return true;
        }
      }
      // The binding nearest the start overrides those of the bases, so the analysis of later ones
      // is not tested. Their two-way links are still followed.
      check_binding = false;
    }
    const PropertyDeclaration* declared = start_declaration;
    if (at_base) {
      declared = base->declaration;
    } else if (!at_start) {
      auto d = element.property_declarations.find(name);
      declared = d != element.property_declarations.end() ? &d->second : nullptr;
    }
    if (declared) {
      // An alias has no value of its own and takes the answer of its target. A plain declaration
      // ends the walk with true, because set marks and bindings up to this level have already been
      // checked.
      answer = declared->alias ? reference_is_constant(*declared->alias, true, depth, plan) : true;
      return true;
    }
    // A component base has a root element, and the walk goes on there. The checks below are for
    // elements whose base is not a component.
    if (base_root(element)) return false;
    const auto& base = element.base_type;
    if (base.is(ElementTypeKind::Builtin) && base.as_builtin()) {
      auto property = base.as_builtin()->properties.find(name);
      // For a builtin base, Output and InOut properties are not constant. Input properties and
      // names the builtin does not know are.
      answer = property == base.as_builtin()->properties.end() ||
               (property->second.property_visibility != PropertyVisibility::Output &&
                property->second.property_visibility != PropertyVisibility::InOut);
      return true;
    }
    answer = true;
    return true;
  });
  // A chain that loops back on itself declares nothing more: constant.
  return answer.value_or(true);
}

ConstnessPlan plan_constness(const NamedReference& reference, const OwnEntries* own) {
  ConstnessPlan plan;
  // Passing the plan with `check_binding` on makes the walk record the deciding binding instead of
  // testing it, so `constant` here means constant apart from that binding.
  const bool constant = is_constant_on(*reference.element(), reference.name(), true, 0, &plan, own);
  // Tested before `constant`, because the false returned for an unsettled property is a
  // placeholder and not an answer. The binding noted on the way is dropped, as the full query will
  // find it again.
  if (plan.kind == ConstnessPlan::Kind::Unsettled) return {ConstnessPlan::Kind::Unsettled, nullptr};
  if (!constant) return {ConstnessPlan::Kind::NotConstant, nullptr};
  // A property with a plain binding and no set marks gives FollowsBinding with that binding; one
  // that is declared but never bound gives Constant with null.
  return {plan.binding ? ConstnessPlan::Kind::FollowsBinding : ConstnessPlan::Kind::Constant, plan.binding};
}

}  // namespace

NamedReference NamedReference::make(const ElementRc& element, std::string_view name) {
  if (!element) i_tarno_common::internal_error(fmt::format("{}: NamedReference to a dead element", name));
  auto& container = element->named_references;
  if (const auto* found = container.find(name)) return NamedReference(*found);
  // The inner stores the element weakly, while the container and the returned handle share the
  // inner itself. Later calls for the same name thus return handles that compare equal.
  auto inner = std::make_shared<NamedReferenceInner>(NamedReferenceInner{NameKey(name), element});
  container.add(inner);
  return NamedReference(std::move(inner));
}

NamedReference NamedReference::make_taking_name(const ElementRc& element, NameKey&& name) {
  if (!element) i_tarno_common::internal_error(fmt::format("{}: NamedReference to a dead element", name));
  auto& container = element->named_references;
  // The lookup comes before the move, so `name` is left untouched when a reference already exists.
  if (const auto* found = container.find(name)) return NamedReference(*found);
  auto inner = std::make_shared<NamedReferenceInner>(NamedReferenceInner{std::move(name), element});
  container.add(inner);
  return NamedReference(std::move(inner));
}

ElementRc NamedReference::element() const {
  auto element = inner_->element.lock();
  if (!element) i_tarno_common::internal_error(fmt::format("{}: NamedReference to a dead element", inner_->name));
  // The caller receives a strong pointer, which keeps the element alive for as long as it is held.
  return element;
}

Type NamedReference::ty() const { return element()->lookup_property_type(inner_->name, PropertyLookupMode::ByKey); }

std::string NamedReference::declared_name() const {
  auto element = this->element();
  if (auto d = element->property_declarations.find(inner_->name);
      d != element->property_declarations.end() && d->second.written_name)
    return *d->second.written_name;
  return std::string(inner_->name.view());
}

bool NamedReference::is_constant_impl(bool check_binding) const {
  return is_constant_on(*element(), inner_->name, check_binding, 0);
}

ConstnessPlan NamedReference::constness_plan() const { return plan_constness(*this, nullptr); }

ConstnessPlan NamedReference::constness_plan(const OwnEntries& own) const { return plan_constness(*this, &own); }

bool is_constant_member(const Element& element, std::string_view name, const OwnEntries& own) {
  return is_constant_on(element, name, true, 0, nullptr, &own);
}

bool is_constant_member(const Element& element, std::string_view name, const OwnEntries& own,
                        const PropertyDeclaration* declaration) {
  // A null `declaration` arrives as an engaged optional, which is what stops the search for it.
  return is_constant_on(element, name, true, 0, nullptr, &own, declaration);
}

bool is_constant_member(const Element& element, std::string_view name, const OwnEntries& own,
                        const PropertyDeclaration* declaration, const BaseRootEntries& base) {
  return is_constant_on(element, name, true, 0, nullptr, &own, declaration, &base);
}

bool ConstnessPlan::is_constant(const NamedReference& reference) const {
  switch (kind) {
    case Kind::Constant: return true;
    case Kind::NotConstant: return false;
    // Read afresh on each call, so the answer follows the binding's analysis as passes update it.
    // A binding not analysed yet counts as not constant, as in the full walk.
    case Kind::FollowsBinding: return binding->analysis && binding->analysis->is_const;
    case Kind::Unsettled: return reference.is_constant_impl(true);
  }
  return false;
}

void NamedReference::mark_as_set() const {
  auto element = this->element();
  // Creates the analysis record when the element has none for this name.
  element->property_analysis[inner_->name].is_set = true;
  mark_property_set_derived_in_base(element, inner_->name);
}

// Each step marks the root of the current element's component base, then goes on from that root.
// The declaration test looks at the current element, so a root that declares the name is still
// marked and the walk stops one step later.
void mark_property_set_derived_in_base(const ElementRc& element, std::string_view name) {
  if (!element) return;
  walk_inheritance_chain(*element, false, [&](const Element& current) {
    const Element* root = base_root(current);
    if (!root) return true;
    if (current.property_declarations.contains(name)) return true;
    // The roots are owned by their components, which live while the chain is walked.
    auto& analysis = const_cast<Element*>(root)->property_analysis;
    auto entry = analysis.find(name);
    if (entry == analysis.end()) entry = analysis.emplace(std::string(name), PropertyAnalysis{}).first;
    // An earlier walk that set this mark also went on to the bases beyond it, so there is nothing
    // more to do.
    if (entry->second.is_set_in_derived) return true;
    entry->second.is_set_in_derived = true;
    return false;
  });
}

NamedReference NamedReference::snapshot(Snapshotter& snapshotter) const {
  if (auto original = inner_->element.lock()) return make(snapshotter.use_element(original), inner_->name);
  // This inner is new and registered nowhere, so two snapshots of the same orphaned reference do
  // not compare equal.
  return NamedReference(std::make_shared<NamedReferenceInner>(NamedReferenceInner{inner_->name, {}}));
}

std::string NamedReference::debug_string() const {
  auto element = inner_->element.lock();
  return fmt::format("{}.{}", element ? element->id : "<null>", inner_->name);
}

// Keys point at the names inside the heap-allocated inners, so growing or compacting `entries_`
// leaves them valid. Changing a registered name would leave its key under the wrong hash.
struct NamedReferenceContainer::Index {
  struct Hash {
    using is_transparent = void;
    using is_avalanching = void;
    std::size_t operator()(const NameKey* key) const noexcept { return key->hash(); }
    // Must give the same hash as `key->hash()` for the same text, or lookups by view would miss
    // names stored as keys.
    std::size_t operator()(std::string_view name) const noexcept { return NameKey::hash_of(name); }
  };
  struct Equal {
    using is_transparent = void;
    bool operator()(const NameKey* a, const NameKey* b) const noexcept { return *a == *b; }
    bool operator()(std::string_view a, const NameKey* b) const noexcept { return *b == a; }
    bool operator()(const NameKey* a, std::string_view b) const noexcept { return *a == b; }
  };
  boost::unordered_flat_map<const NameKey*, std::size_t, Hash, Equal> map;
};

// The special members are defaulted here, after `Index` is complete, because destroying the
// `unique_ptr` needs the full type.
NamedReferenceContainer::NamedReferenceContainer() = default;
NamedReferenceContainer::~NamedReferenceContainer() = default;
NamedReferenceContainer::NamedReferenceContainer(NamedReferenceContainer&&) noexcept = default;
NamedReferenceContainer& NamedReferenceContainer::operator=(NamedReferenceContainer&&) noexcept = default;

// An index emptied by a hand-over or a rebuild stays allocated, so a non-null pointer alone does
// not mean it is in use. While this is false, `tags_` has one tag per entry.
bool NamedReferenceContainer::indexed() const { return index_ && !index_->map.empty(); }

// The lowest byte holds the length and the next seven the first characters: "ab" gives 0x626102.
// The length is capped at 255 so that it cannot spill into the first character's byte, and the
// unsigned cast keeps bytes above 127 from being sign-extended.
std::uint64_t NamedReferenceContainer::tag(std::string_view name) {
  std::uint64_t word = std::min<std::size_t>(name.size(), 255);
  const std::size_t bytes = std::min(name.size(), kTagged);
  for (std::size_t i = 0; i < bytes; ++i) word |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * (i + 1));
  return word;
}

const std::shared_ptr<NamedReferenceInner>* NamedReferenceContainer::find(const NameKey& name) const {
  if (!indexed()) return find(name.view());
  auto found = index_->map.find(&name);
  return found == index_->map.end() ? nullptr : &entries_[found->second];
}

// The returned pointer leads into `entries_`, so it holds until the next registration or hand-over
// changes that vector.
const std::shared_ptr<NamedReferenceInner>* NamedReferenceContainer::find(std::string_view name) const {
  if (indexed()) {
    auto found = index_->map.find(name);
    return found == index_->map.end() ? nullptr : &entries_[found->second];
  }
  const std::uint64_t wanted = tag(name);
  const bool by_tag = name.size() <= kTagged;
  // "padding-left" and "padding-side" are both 12 bytes long and share their first seven, so their
  // tags match and the full names must be compared. Up to seven bytes, equal tags mean equal
  // names.
  for (std::size_t i = 0; i < tags_.size(); ++i)
    if (tags_[i] == wanted && (by_tag || entries_[i]->name == name)) return &entries_[i];
  return nullptr;
}

void NamedReferenceContainer::reserve(std::size_t count) {
  entries_.reserve(count);
  if (!indexed())
    tags_.reserve(std::min(count, kIndexedFrom));
  else
    index_->map.reserve(count);
}

// The name must not be registered yet; callers look it up first. Up to 15 entries are found by
// their tags, the 16th builds the index over positions 0 to 15 and empties the tags, and later
// ones go straight into the index.
void NamedReferenceContainer::add(std::shared_ptr<NamedReferenceInner> inner) {
  // The tag is taken before `inner` is moved from on the next line.
  if (!indexed()) tags_.push_back(tag(inner->name));
  entries_.push_back(std::move(inner));
  if (entries_.size() < kIndexedFrom) return;
  if (!indexed()) {
    if (!index_) index_ = std::make_unique<Index>();
    // As many as the entries have room for: a root being filled reserved
    // them all up front.
    index_->map.reserve(entries_.capacity());
    for (std::size_t i = 0; i < entries_.size(); ++i) index_->map.emplace(&entries_[i]->name, i);
    tags_ = {};
  } else {
    index_->map.emplace(&entries_.back()->name, entries_.size() - 1);
  }
}

// Positions shift when entries leave, so both structures are rebuilt. A container that falls below
// 16 entries goes back to tags: from 20 entries down to 2, it ends with two tags and an empty
// index.
void NamedReferenceContainer::reindex() {
  tags_.clear();
  if (index_) index_->map.clear();
  if (entries_.size() < kIndexedFrom) {
    for (const auto& inner : entries_) tags_.push_back(tag(inner->name));
    return;
  }
  if (!index_) index_ = std::make_unique<Index>();
  index_->map.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) index_->map.emplace(&entries_[i]->name, i);
}

const std::shared_ptr<NamedReferenceInner>* NamedReferenceContainer::add_unless_registered(
    std::shared_ptr<NamedReferenceInner>& inner) {
  if (!indexed()) {
    if (const auto* registered = find(inner->name)) return registered;
    add(std::move(inner));
    return nullptr;
  }
  // The position is the one the push below will fill, and the key stays valid after the move
  // because the name lives in the heap record. If the name is taken, neither the map nor `inner`
  // changes.
  auto [slot, added] = index_->map.try_emplace(&inner->name, entries_.size());
  if (!added) return &entries_[slot->second];
  entries_.push_back(std::move(inner));
  return nullptr;
}

std::vector<NamedReferenceContainer::Clash> NamedReferenceContainer::hand_over(
    const ElementRc& target, i_tarno_common::FunctionRef<const NameKey*(const NameKey&)> rename) {
  std::vector<Clash> clashes;
  if (entries_.empty()) return clashes;
  // Handing over to itself would append to the vector being walked.
  if (!target || &target->named_references == this)
    i_tarno_common::internal_error("references handed over to no other element");
  NamedReferenceContainer& into = target->named_references;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::shared_ptr<NamedReferenceInner>& inner = entries_[i];
    // `rename` must not look names up in this container: entries already handed over are null, and
    // the tags and index still describe the old positions until the loop is done.
    if (const NameKey* new_name = rename(std::as_const(inner->name))) {
      // The index of a large target is probed once: the new name goes in
      // first, and the old one comes back on a clash.
      NamedReferenceInner& record = *inner;
      NameKey old_name(std::move(record.name));
      record.name = *new_name;
      // On success `inner` has been moved out and is null, so the code below reaches the record
      // through `record`, now owned by the target. On a clash the record is still here and gets
      // its old name back.
      if (const auto* registered = into.add_unless_registered(inner)) {
        record.name = std::move(old_name);
        clashes.push_back(Clash{NamedReference(inner), NamedReference(*registered)});
      } else {
        // Holders share this record, so changing its element redirects them all at once.
        record.element = target;
        continue;
      }
    }
    // Closes the gaps left by moved entries while keeping the order. If positions 3 and 7 stay,
    // they end up at 0 and 1. The test avoids moving an entry onto itself.
    if (kept != i) entries_[kept] = std::move(inner);
    ++kept;
  }
  // An element mostly hands over all it has: then there is nothing to index.
  if (kept == 0) {
    entries_.clear();
    tags_.clear();
    if (indexed()) index_->map.clear();
  } else if (kept != entries_.size()) {
    // The entries cut off here are pointers already moved from, so no reference is dropped.
    entries_.resize(kept);
    reindex();
  }
  return clashes;
}

bool NamedReferenceContainer::is_referenced(std::string_view name) const {
  const auto* found = find(name);
  // The container's own pointer accounts for one use, so a second one means that a
  // `NamedReference` is held somewhere. A name never registered gives false.
  return found && found->use_count() > 1;
}

}  // namespace i_tarno_compiler
