/*
 * Implements native names, instance paths and member references: interning, growth, ordering,
 * hashing and debug text. Names go through one process-wide table, which a mutex guards while a
 * name is looked up or added; afterwards a name is a bare pointer that is read without locking.
 * Comparison and hashing of whole references are built from the path and the member. They exist
 * both for owning references and for views with a borrowed path, and the two forms must agree,
 * because a map filled with references is searched with views.
 */
#include "compiler/llr/member_reference.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include <boost/unordered/unordered_flat_map.hpp>

#include "common/internal_error.h"
#include "compiler/syntax/debug_text.h"

namespace i_tarno_compiler::llr {

// The switch has no default, so a compiler can warn about a kind that is not handled; the error
// after it catches a value outside the enum.
std::string_view debug_name(NativeMemberKind kind) {
  switch (kind) {
    case NativeMemberKind::Property:
      return "Property";
    case NativeMemberKind::Callback:
      return "Callback";
  }
  i_tarno_common::internal_error("unknown native member kind");
}

namespace {

// Entries are never freed: a name lives as long as any reference might.
class NameTable {
 public:
  const NativeName::Entry* intern(std::string_view text) {
    // Hashed before the lock is taken, to keep the locked part short. The result is stored in the
    // entry, so later hashing of the name never walks the text.
    const std::size_t hash = std::hash<std::string_view>{}(text);
    std::lock_guard lock(mutex_);
    auto found = entries_.find(text);
    if (found != entries_.end()) return found->second;
    storage_.push_back(std::make_unique<NativeName::Entry>(NativeName::Entry{std::string(text), hash}));
    const NativeName::Entry* entry = storage_.back().get();
    // The key views the entry's own text, not the caller's, which may be gone after the call. Each
    // entry is a separate heap object, so the view stays valid when the vector of owners grows.
    entries_.emplace(std::string_view(entry->text), entry);
    return entry;
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<NativeName::Entry>> storage_;
  boost::unordered_flat_map<std::string_view, const NativeName::Entry*> entries_;
};

// Built on first use, so names constructed during static initialization of other sources find a
// ready table.
NameTable& name_table() {
  // Leaked on purpose: expressions destroyed during exit still read names.
  static NameTable* table = new NameTable;
  return *table;
}

// Kept in a static, so default-constructed names take the table's lock only the first time. They
// need a real entry because the accessors dereference the pointer unchecked.
const NativeName::Entry* empty_name() {
  static const NativeName::Entry* entry = name_table().intern("");
  return entry;
}

}  // namespace

NativeName::NativeName() : entry_(empty_name()) {}

NativeName::NativeName(std::string_view text) : entry_(name_table().intern(text)) {}

// Orders by text, not by entry address, so sorted output does not vary with allocation. The
// pointer test is only a shortcut for equal names.
std::strong_ordering NativeName::operator<=>(const NativeName& other) const {
  if (entry_ == other.entry_) return std::strong_ordering::equal;
  return entry_->text <=> other.entry_->text;
}

// Expects `at` to be no greater than the size. The size already counts the new slots on return, so
// the caller must fill all of them.
SubComponentInstanceIdx* SubComponentPath::make_room(std::size_t at, std::size_t count) {
  if (count == 0) return data() + at;
  const std::size_t old_size = size_;
  const std::size_t new_size = old_size + count;
  if (new_size > UINT32_MAX) i_tarno_common::internal_error("sub-component path too long");
  // A result that fits in line means the old path did too, so `words_` holds indices here. The
  // loop runs backwards so no index is overwritten before it moves: opening one slot at 0 in a
  // path of two moves word 1 to 2, then 0 to 1.
  if (new_size <= kInLine) {
    // At most three words: a loop, where a library move would be a call.
    for (std::size_t i = old_size; i > at; --i) words_[i - 1 + count] = words_[i - 1];
    size_ = static_cast<std::uint32_t>(new_size);
    return words_ + at;
  }
  auto* grown = new SubComponentInstanceIdx[new_size];
  const SubComponentInstanceIdx* old = data();
  std::copy(old, old + at, grown);
  std::copy(old + at, old + old_size, grown + at + count);
  // Must follow the copies, since `old` may be the array freed here, and precede the two writes
  // below: `release` uses the old size to tell whether the words hold a pointer, and reads that
  // pointer from them.
  release();
  std::memcpy(static_cast<void*>(words_), &grown, sizeof(grown));
  size_ = static_cast<std::uint32_t>(new_size);
  return grown + at;
}

namespace {

// The index within the member's list, or the item of a native member.
std::size_t member_index_of(const LocalMemberIndex& index) {
  return std::visit(
      [](const auto& member) -> std::size_t {
        if constexpr (std::is_same_v<std::decay_t<decltype(member)>, LocalMemberIndex::Native>) {
          return member.item_index.value;
        } else {
          return member.value;
        }
      },
      index.value);
}

// The result depends on the order of calls, so equal references must feed their fields in the same
// sequence.
void hash_combine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15u + (seed << 6) + (seed >> 2);
}

}  // namespace

// The alternative decides first: `PropertyIdx(9)` sorts before `FunctionIdx(0)`. Past that test
// both sides hold the same alternative, so the `std::get` below cannot fail.
std::strong_ordering LocalMemberIndex::operator<=>(const LocalMemberIndex& other) const {
  if (auto c = value.index() <=> other.value.index(); c != 0) return c;
  if (auto c = member_index_of(*this) <=> member_index_of(other); c != 0) return c;
  const auto* native = std::get_if<Native>(&value);
  if (native == nullptr) return std::strong_ordering::equal;
  const auto& other_native = std::get<Native>(other.value);
  if (auto c = native->prop_name <=> other_native.prop_name; c != 0) return c;
  return native->kind <=> other_native.kind;
}

// Delegates to the view overload, so a map sorted by references can be searched by views under the
// same order.
std::strong_ordering LocalMemberReference::operator<=>(const LocalMemberReference& other) const {
  return *this <=> LocalMemberReferenceView{other.sub_component_path, other.reference};
}

std::strong_ordering operator<=>(const LocalMemberReference& lhs, const LocalMemberReferenceView& rhs) {
  if (auto c = std::lexicographical_compare_three_way(lhs.sub_component_path.begin(), lhs.sub_component_path.end(),
                                                      rhs.sub_component_path.begin(), rhs.sub_component_path.end());
      c != 0) {
    return c;
  }
  return lhs.reference <=> rhs.reference;
}

std::string debug_string(const LocalMemberIndex& index) {
  return std::visit(
      [](const auto& member) -> std::string {
        using T = std::decay_t<decltype(member)>;
        if constexpr (std::is_same_v<T, LocalMemberIndex::Native>) {
          return debug_record("Native",
                              {{"item_index", debug_string(member.item_index)},
                               {"prop_name", debug_quoted(member.prop_name.str())},
                               {"kind", std::string(debug_name(member.kind))}},
                              false);
        } else {
          static constexpr std::string_view names[] = {"Property", "Function", "Callback", "Timer", "Repeater"};
          using Variant = LocalMemberIndex::Value;
          // Picks the label at compile time: a `TimerIdx` gives 3, hence "Timer". The assertion
          // below breaks the build if the variant's alternatives are reordered without this list.
          constexpr std::size_t position = [] {
            if constexpr (std::is_same_v<T, PropertyIdx>) return 0;
            if constexpr (std::is_same_v<T, FunctionIdx>) return 1;
            if constexpr (std::is_same_v<T, CallbackIdx>) return 2;
            if constexpr (std::is_same_v<T, TimerIdx>) return 3;
            if constexpr (std::is_same_v<T, RepeatedElementIdx>) return 4;
          }();
          static_assert(std::is_same_v<std::variant_alternative_t<position, Variant>, T>);
          return debug_tuple(names[position], {debug_string(member)}, false);
        }
      },
      index.value);
}

std::string debug_string(const LocalMemberReference& reference) {
  std::vector<std::string> path;
  path.reserve(reference.sub_component_path.size());
  for (auto index : reference.sub_component_path) path.push_back(debug_string(index));
  return debug_record(
      "LocalMemberReference",
      {{"sub_component_path", debug_list(path, false)}, {"reference", debug_string(reference.reference)}}, false);
}

std::string debug_string(const MemberReference& reference) {
  if (const auto* global = std::get_if<MemberReference::Global>(&reference.value)) {
    return debug_record(
        "Global", {{"global_index", debug_string(global->global_index)}, {"member", debug_string(global->member)}},
        false);
  }
  const auto& relative = std::get<MemberReference::Relative>(reference.value);
  return debug_record("Relative",
                      {{"parent_level", std::to_string(relative.parent_level)},
                       {"local_reference", debug_string(relative.local_reference)}},
                      false);
}

MemberReference MemberReference::global(GlobalIdx global_index, LocalMemberIndex member) {
  return MemberReference{Global{global_index, std::move(member)}};
}

MemberReference MemberReference::relative(std::size_t parent_level, LocalMemberReference local_reference) {
  return MemberReference{Relative{static_cast<std::uint32_t>(parent_level), std::move(local_reference)}};
}

MemberReference MemberReference::local(LocalMemberIndex member) {
  return relative(0, LocalMemberReference{{}, std::move(member)});
}

LocalMemberReference MemberReference::local() const {
  const auto* relative = std::get_if<Relative>(&value);
  // The result carries no parent level, so a reference to an outer context is refused here;
  // otherwise it would be taken for a member of the current sub-component.
  if (relative == nullptr || relative->parent_level != 0) i_tarno_common::internal_error("not a local reference");
  return relative->local_reference;
}

namespace {

void hash_member(std::size_t& seed, const LocalMemberIndex& member) {
  // Keeps `PropertyIdx(2)` and `CallbackIdx(2)` apart, whose indices alone are equal.
  hash_combine(seed, member.value.index());
  hash_combine(seed, member_index_of(member));
  if (const auto* native = std::get_if<LocalMemberIndex::Native>(&member.value)) {
    hash_combine(seed, native->prop_name.hash());
    hash_combine(seed, static_cast<std::size_t>(native->kind));
  }
}

// A view has no variant to ask for its index, so this constant supplies the seed; the assertion
// ties it to the real position.
constexpr std::size_t kRelativeAlternative = 1;
static_assert(std::is_same_v<std::variant_alternative_t<kRelativeAlternative, MemberReference::Value>,
                             MemberReference::Relative>);

}  // namespace

std::size_t hash_value(const MemberReference& reference) {
  // Hashed through the view, so a reference and its view cannot drift apart.
  if (const auto* relative = std::get_if<MemberReference::Relative>(&reference.value)) {
    return hash_value(RelativeReferenceView{
        relative->parent_level,
        {relative->local_reference.sub_component_path, relative->local_reference.reference}});
  }
  const auto& global = std::get<MemberReference::Global>(reference.value);
  std::size_t seed = reference.value.index();
  hash_combine(seed, global.global_index.value);
  hash_member(seed, global.member);
  return seed;
}

std::size_t hash_value(const RelativeReferenceView& reference) {
  std::size_t seed = kRelativeAlternative;
  hash_combine(seed, reference.parent_level);
  // The length goes in first, so a path's last index is not confused with the start of the member.
  hash_combine(seed, reference.local_reference.sub_component_path.size());
  for (auto index : reference.local_reference.sub_component_path) hash_combine(seed, index.value);
  hash_member(seed, reference.local_reference.reference);
  return seed;
}

// A `Global` never equals a view, which can only stand for a `Relative`.
bool operator==(const MemberReference& lhs, const RelativeReferenceView& rhs) {
  const auto* relative = std::get_if<MemberReference::Relative>(&lhs.value);
  return relative != nullptr && relative->parent_level == rhs.parent_level &&
         relative->local_reference == rhs.local_reference;
}

bool operator==(const LocalMemberReference& lhs, const LocalMemberReferenceView& rhs) {
  // Given both ends, `std::equal` also compares lengths: a path {1} differs from {1, 2}, and
  // neither range is overrun.
  return std::equal(lhs.sub_component_path.begin(), lhs.sub_component_path.end(), rhs.sub_component_path.begin(),
                    rhs.sub_component_path.end()) &&
         lhs.reference == rhs.reference;
}

}  // namespace i_tarno_compiler::llr
