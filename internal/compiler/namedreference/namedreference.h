// References to one named property, callback or function of one element.
//
// A reference is unique per element and name: `NamedReference::make` returns
// the one the element's container registered, so references compare and hash
// by identity and can key maps across passes. A reference holds its element
// weakly; the element's container holds the reference's inner strongly, and
// they form no ownership cycle.
//
// Operations that need the element stop the program when it is gone (the
// compiler keeps every element alive while references to it are in use);
// `try_element` is the checked form for callers that can skip or report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/function_ref.h"
#include "compiler/object_tree/forward.h"
#include "compiler/support/name_map.h"
#include "compiler/types/langtype.h"

namespace i_tarno_compiler {
class Snapshotter;
}  // namespace i_tarno_compiler

namespace i_tarno_compiler {
struct BindingExpression;
}  // namespace i_tarno_compiler

namespace i_tarno_compiler {

class NamedReference;

// What `is_constant_impl(true)` of one property hangs on, worked out once for
// a pass that asks it again and again while nothing but the bindings'
// analysis records changes: the declarations, set marks and bases are read
// once, and only the record of the binding that decides is read each time.
struct ConstnessPlan {
  enum class Kind : std::uint8_t {
    Constant,
    NotConstant,
    // Constant while `binding`'s analysis says it is.
    FollowsBinding,
    // Hangs on other properties through links or aliases: asked in full.
    Unsettled,
  };
  Kind kind = Kind::Constant;
  const BindingExpression* binding = nullptr;

  // The answer now, for the reference the plan was made for.
  bool is_constant(const NamedReference& reference) const;
};

// The element's own entries for the reference's name, for a caller that has
// them at hand: its record, and its entry in `bindings` (a hook included);
// null where the element has none.
struct OwnEntries {
  const PropertyAnalysis* record = nullptr;
  const BindingExpression* binding = nullptr;
};

struct NamedReferenceInner {
  // The storage key of the member in the element's maps. Kept in line: a
  // root that takes the members of a whole inlined tree renames tens of
  // thousands of references, and a name of up to 31 bytes then costs no
  // allocation.
  NameKey name;
  ElementWeak element;
};

class NamedReference {
 public:
  // The element's one reference for `name`; registers it on first request.
  // Costs a short scan or one hash lookup, and no allocation, when it exists.
  static NamedReference make(const ElementRc& element, std::string_view name);
  // The same, taking the name's storage when it registers a new reference.
  static NamedReference make_taking_name(const ElementRc& element, NameKey&& name);

  // Valid while the reference lives and is not handed over to another element.
  std::string_view name() const { return inner_->name; }
  // The element; stops the program with "{name}: NamedReference to a dead
  // element" when it is gone.
  ElementRc element() const;
  // The element, or null when it is gone.
  ElementRc try_element() const { return inner_->element.lock(); }

  // The member's type, looked up by storage key through the base chain.
  Type ty() const;
  // The name as written, for messages: the declaration's written name when it
  // is stored under another key, else the key.
  std::string declared_name() const;
  // With `check_binding`: whether the property keeps one value for the whole
  // run. Without: whether nothing but its own binding ever changes it.
  bool is_constant_impl(bool check_binding) const;
  // The plan of `is_constant_impl(true)`; valid while no declaration, set
  // mark, binding or base changes. Costs what one `is_constant_impl` does.
  ConstnessPlan constness_plan() const;
  // The same, sparing the two lookups of the entries in `own`.
  ConstnessPlan constness_plan(const OwnEntries& own) const;
  // Records that the property is assigned, and marks the bases' roots.
  void mark_as_set() const;

  // The copy's one reference for the same name, registered there as `make`
  // does, so the copy's holders share it as the original's share theirs; a
  // reference to no element when the original is gone. Stops the program
  // when the element lives but was not copied.
  NamedReference snapshot(Snapshotter& snapshotter) const;

  // "id.name"; "<null>.name" when the element is gone. Never stops the program.
  std::string debug_string() const;

  const NamedReferenceInner& inner() const { return *inner_; }
  bool operator==(const NamedReference& other) const { return inner_ == other.inner_; }
  std::size_t hash() const { return std::hash<const void*>()(inner_.get()); }

 private:
  explicit NamedReference(std::shared_ptr<NamedReferenceInner> inner) : inner_(std::move(inner)) {}
  friend class NamedReferenceContainer;

  std::shared_ptr<NamedReferenceInner> inner_;
};

// Sets `is_set_in_derived` on the root elements of the component bases of
// `element` that do not declare `name` themselves, stopping at the first root
// already marked, at a declaration, or at a non-component base.
void mark_property_set_derived_in_base(const ElementRc& element, std::string_view name);

// The registry of an element's references. Not copyable: its references name
// the element they were made for, never a copy of it.
class NamedReferenceContainer {
 public:
  NamedReferenceContainer();
  ~NamedReferenceContainer();
  NamedReferenceContainer(const NamedReferenceContainer&) = delete;
  NamedReferenceContainer& operator=(const NamedReferenceContainer&) = delete;
  NamedReferenceContainer(NamedReferenceContainer&&) noexcept;
  NamedReferenceContainer& operator=(NamedReferenceContainer&&) noexcept;

  // Whether anything but the container holds the reference for `name`.
  bool is_referenced(std::string_view name) const;
  std::size_t size() const { return entries_.size(); }
  // Room for `count` references without growing.
  void reserve(std::size_t count);

  // A reference `hand_over` left in place, and the one of the same new name
  // that the target already registers: the holders of the first are the
  // caller's to point at the second.
  struct Clash {
    NamedReference left;
    NamedReference registered;
  };
  // Hands every reference for which `rename(name)` gives a new name (a
  // `const NameKey*`, null for none) over to `target`'s registry, renamed to
  // a copy of that name (the callback's to keep alive until it is called
  // again). The record itself moves, so every holder of the reference names
  // the member where it moved without being visited, and no record is
  // allocated. A reference whose new name `target` already registers stays
  // here unchanged and comes back in the result.
  std::vector<Clash> hand_over(const ElementRc& target,
                               i_tarno_common::FunctionRef<const NameKey*(const NameKey&)> rename);

 private:
  friend class NamedReference;
  // Most elements register a handful of references (their geometry and what
  // bindings read), found by a scan of a short vector; a root that takes the
  // members of ten thousand elements registers as many, and from
  // `kIndexedFrom` on an index keyed by each inner's own name (which does not
  // change while it is registered) answers instead. The index hashes a key's
  // words in line, not its bytes one by one, folding them by wide products
  // that spread every bit: the index takes the hash as it is, unmixed.
  static constexpr std::size_t kIndexedFrom = 16;
  // Defined where it is used, so that the hash map's header is not parsed by
  // every file that includes this one.
  struct Index;
  bool indexed() const;
  const std::shared_ptr<NamedReferenceInner>* find(std::string_view name) const;
  const std::shared_ptr<NamedReferenceInner>* find(const NameKey& name) const;
  void add(std::shared_ptr<NamedReferenceInner> inner);
  // Adds `inner`, taking it, unless its name is registered: then returns
  // that entry and leaves `inner` alone.
  const std::shared_ptr<NamedReferenceInner>* add_unless_registered(std::shared_ptr<NamedReferenceInner>& inner);
  // Builds the tags or the index anew from the entries.
  void reindex();
  // A name's length and first seven bytes in one word: the scan compares
  // these side by side and reads an inner's name only when they match, and
  // a name of up to seven bytes is told by its tag alone.
  static std::uint64_t tag(std::string_view name);
  static constexpr std::size_t kTagged = 7;

  std::vector<std::shared_ptr<NamedReferenceInner>> entries_;
  // The tag of each entry's name, by position.
  std::vector<std::uint64_t> tags_;
  // Position in `entries_` by name; null or empty while there are fewer than
  // `kIndexedFrom`.
  std::unique_ptr<Index> index_;
};

}  // namespace i_tarno_compiler

template <>
struct std::hash<i_tarno_compiler::NamedReference> {
  std::size_t operator()(const i_tarno_compiler::NamedReference& reference) const { return reference.hash(); }
};
