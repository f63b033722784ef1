// Typed indices and member references of the low-level program: how one
// member of a sub-component or global is addressed from an evaluation context.
//
// Plain values: copied, compared, hashed and ordered by their fields. Nothing
// here is checked against a unit; resolving a reference is the caller's job.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace i_tarno_compiler::llr::item_tree {

// An index into one list of a sub-component or global; the tag keeps an index
// of one list from being used for another.
template <class Tag>
struct TypedIndex {
  std::size_t value = 0;
  constexpr TypedIndex() = default;
  constexpr explicit TypedIndex(std::size_t v) : value(v) {}
  constexpr auto operator<=>(const TypedIndex&) const = default;
};

struct PropertyIdxTag {
  static constexpr const char* name = "PropertyIdx";
};
struct FunctionIdxTag {
  static constexpr const char* name = "FunctionIdx";
};
struct CallbackIdxTag {
  static constexpr const char* name = "CallbackIdx";
};
struct TimerIdxTag {
  static constexpr const char* name = "TimerIdx";
};
struct RepeatedElementIdxTag {
  static constexpr const char* name = "RepeatedElementIdx";
};
struct ItemInstanceIdxTag {
  static constexpr const char* name = "ItemInstanceIdx";
};
struct SubComponentIdxTag {
  static constexpr const char* name = "SubComponentIdx";
};
struct SubComponentInstanceIdxTag {
  static constexpr const char* name = "SubComponentInstanceIdx";
};
struct GlobalIdxTag {
  static constexpr const char* name = "GlobalIdx";
};
struct GridLayoutChildIdxTag {
  static constexpr const char* name = "GridLayoutChildIdx";
};

using PropertyIdx = TypedIndex<PropertyIdxTag>;
using FunctionIdx = TypedIndex<FunctionIdxTag>;
using CallbackIdx = TypedIndex<CallbackIdxTag>;
using TimerIdx = TypedIndex<TimerIdxTag>;
using RepeatedElementIdx = TypedIndex<RepeatedElementIdxTag>;
using ItemInstanceIdx = TypedIndex<ItemInstanceIdxTag>;
using SubComponentIdx = TypedIndex<SubComponentIdxTag>;
using SubComponentInstanceIdx = TypedIndex<SubComponentInstanceIdxTag>;
using GlobalIdx = TypedIndex<GlobalIdxTag>;
using GridLayoutChildIdx = TypedIndex<GridLayoutChildIdxTag>;

// "PropertyIdx(3)".
template <class Tag>
std::string debug_string(TypedIndex<Tag> index) {
  return std::string(Tag::name) + "(" + std::to_string(index.value) + ")";
}

enum class NativeMemberKind : std::uint8_t { Property, Callback };

// The name of a native item's property or callback, interned for the whole
// process: the names are the native classes' members, a small vocabulary,
// and they sit in the commonest leaf of every expression tree. One pointer
// wide, so a reference holding one is copied, compared for equality and
// hashed without touching the text; it orders by the text, as the string
// it stands for.
class NativeName {
 public:
  // The empty name.
  NativeName();
  explicit NativeName(std::string_view text);
  // Implicit, so that a name is written as its text.
  NativeName(const char* text) : NativeName(std::string_view(text)) {}         // NOLINT(google-explicit-constructor)
  NativeName(const std::string& text) : NativeName(std::string_view(text)) {}  // NOLINT(google-explicit-constructor)

  const std::string& str() const { return entry_->text; }
  std::size_t hash() const { return entry_->hash; }

  // One entry per text: the same name is the same entry.
  bool operator==(const NativeName& other) const { return entry_ == other.entry_; }
  bool operator==(const char* text) const { return entry_->text == text; }
  std::strong_ordering operator<=>(const NativeName& other) const;

  struct Entry {
    std::string text;
    std::size_t hash = 0;
  };

 private:
  const Entry* entry_;
};

std::string_view debug_name(NativeMemberKind kind);

// A member of one sub-component or global, without a path to it.
struct LocalMemberIndex {
  struct Native {
    ItemInstanceIdx item_index;
    NativeName prop_name;
    NativeMemberKind kind = NativeMemberKind::Property;
    bool operator==(const Native&) const = default;
  };
  // The alternative order is the variant number.
  using Value = std::variant<PropertyIdx, FunctionIdx, CallbackIdx, TimerIdx, RepeatedElementIdx, Native>;
  Value value;

  bool operator==(const LocalMemberIndex&) const = default;
  std::strong_ordering operator<=>(const LocalMemberIndex& other) const;
};

std::string debug_string(const LocalMemberIndex& index);

// A member reached from a sub-component through nested instances.
struct LocalMemberReference {
  std::vector<SubComponentInstanceIdx> sub_component_path;
  LocalMemberIndex reference;

  bool operator==(const LocalMemberReference&) const = default;
  // Paths lexicographically (a prefix first), then the member.
  std::strong_ordering operator<=>(const LocalMemberReference& other) const;
};

std::string debug_string(const LocalMemberReference& reference);

// A local member reference whose path is borrowed: maps keyed by references
// are searched with it, so a lookup along a path builds no key.
struct LocalMemberReferenceView {
  std::span<const SubComponentInstanceIdx> sub_component_path;
  const LocalMemberIndex& reference;
};

std::strong_ordering operator<=>(const LocalMemberReference& lhs, const LocalMemberReferenceView& rhs);
bool operator==(const LocalMemberReference& lhs, const LocalMemberReferenceView& rhs);

// Orders references and views alike, for `std::map` lookups by view.
struct LocalMemberReferenceLess {
  using is_transparent = void;
  template <class L, class R>
  bool operator()(const L& lhs, const R& rhs) const {
    return (lhs <=> rhs) < 0;
  }
};

// The address of any member seen from an evaluation context.
struct MemberReference {
  struct Global {
    GlobalIdx global_index;
    LocalMemberIndex member;
    bool operator==(const Global&) const = default;
  };
  // `parent_level` 0 is the context's own sub-component, 1 its parent context.
  struct Relative {
    std::size_t parent_level = 0;
    LocalMemberReference local_reference;
    bool operator==(const Relative&) const = default;
  };
  using Value = std::variant<Global, Relative>;
  Value value;

  static MemberReference global(GlobalIdx global_index, LocalMemberIndex member);
  static MemberReference relative(std::size_t parent_level, LocalMemberReference local_reference);
  // A member of the context's own sub-component (level 0, empty path).
  static MemberReference local(LocalMemberIndex member);

  // A copy of the local reference of a level-0 `Relative`; anything else is a
  // broken invariant ("not a local reference").
  LocalMemberReference local() const;

  bool operator==(const MemberReference&) const = default;
};

std::string debug_string(const MemberReference& reference);

std::size_t hash_value(const MemberReference& reference);

// A `Relative` reference with a borrowed path, compared and hashed as the
// reference it stands for.
struct RelativeReferenceView {
  std::size_t parent_level = 0;
  LocalMemberReferenceView local_reference;
};

bool operator==(const MemberReference& lhs, const RelativeReferenceView& rhs);
std::size_t hash_value(const RelativeReferenceView& reference);

// Hashes references and views alike, for lookups by view.
struct MemberReferenceHash {
  using is_transparent = void;
  std::size_t operator()(const MemberReference& reference) const noexcept { return hash_value(reference); }
  std::size_t operator()(const RelativeReferenceView& reference) const noexcept { return hash_value(reference); }
};

}  // namespace i_tarno_compiler::llr::item_tree

template <>
struct std::hash<i_tarno_compiler::llr::item_tree::MemberReference> {
  std::size_t operator()(const i_tarno_compiler::llr::item_tree::MemberReference& reference) const noexcept {
    return i_tarno_compiler::llr::item_tree::hash_value(reference);
  }
};
