// Handing an element's references over to another element: for the pass
// that moves members to their component's root, which runs it for every
// reference of an inlined tree, tens of thousands. A template, so that the
// caller's renaming and the registration are built into one loop.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "common/internal_error.h"
#include "compiler/namedreference/namedreference.h"
#include "compiler/object_tree/element.h"

namespace i_tarno_compiler {

inline const std::shared_ptr<NamedReferenceInner>* NamedReferenceContainer::add_unless_registered(
    std::shared_ptr<NamedReferenceInner>& inner) {
  if (index_.empty()) {
    if (const auto* registered = find(inner->name)) return registered;
    add(std::move(inner));
    return nullptr;
  }
  auto [slot, added] = index_.try_emplace(&inner->name, entries_.size());
  if (!added) return &entries_[slot->second];
  entries_.push_back(std::move(inner));
  return nullptr;
}

template <class Rename>
std::vector<NamedReferenceContainer::Clash> NamedReferenceContainer::hand_over(const ElementRc& target,
                                                                               Rename&& rename) {
  std::vector<Clash> clashes;
  if (entries_.empty()) return clashes;
  if (!target || &target->named_references == this)
    i_tarno_common::internal_error("references handed over to no other element");
  NamedReferenceContainer& into = target->named_references;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::shared_ptr<NamedReferenceInner>& inner = entries_[i];
    if (const NameKey* new_name = rename(std::as_const(inner->name))) {
      // The index of a large target is probed once: the new name goes in
      // first, and the old one comes back on a clash.
      NamedReferenceInner& record = *inner;
      NameKey old_name(std::move(record.name));
      record.name = *new_name;
      if (const auto* registered = into.add_unless_registered(inner)) {
        record.name = std::move(old_name);
        clashes.push_back(Clash{NamedReference(inner), NamedReference(*registered)});
      } else {
        record.element = target;
        continue;
      }
    }
    if (kept != i) entries_[kept] = std::move(inner);
    ++kept;
  }
  // An element mostly hands over all it has: then there is nothing to index.
  if (kept == 0) {
    entries_.clear();
    tags_.clear();
    if (!index_.empty()) index_.clear();
  } else if (kept != entries_.size()) {
    entries_.resize(kept);
    reindex();
  }
  return clashes;
}

}  // namespace i_tarno_compiler
