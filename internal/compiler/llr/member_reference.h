// Typed indices and member references of the low-level program: how one
// member of a sub-component or global is addressed from an evaluation context.
//
// Plain values: copied, compared, hashed and ordered by their fields. Nothing
// here is checked against a unit; resolving a reference is the caller's job.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace i_tarno_compiler::llr {

// An index into one list of a sub-component or global; the tag keeps an index
// of one list from being used for another. 32 bits wide: the lists of one
// unit stay far below four billion entries, and a path of them fits in line
// in a reference.
template <class Tag>
struct TypedIndex {
  std::uint32_t value = 0;
  constexpr TypedIndex() = default;
  constexpr explicit TypedIndex(std::size_t v) : value(static_cast<std::uint32_t>(v)) {}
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

// The instances a reference passes through, outermost first. Nearly every
// path is empty or one or two long, so up to three indices sit in line and
// copying, comparing or hashing a reference allocates nothing; a longer
// path is kept in one heap array of exactly its length.
class SubComponentPath {
 public:
  using value_type = SubComponentInstanceIdx;
  using iterator = SubComponentInstanceIdx*;
  using const_iterator = const SubComponentInstanceIdx*;

  SubComponentPath() = default;
  SubComponentPath(std::initializer_list<SubComponentInstanceIdx> indices) {
    assign(indices.begin(), indices.end());
  }
  // Implicit, so that a path is written as the list or span it copies.
  template <class R>
  requires(std::is_convertible_v<const R&, std::span<const SubComponentInstanceIdx>> &&
           !std::is_same_v<R, SubComponentPath>)
  SubComponentPath(const R& indices) {  // NOLINT(google-explicit-constructor)
    std::span<const SubComponentInstanceIdx> view = indices;
    assign(view.begin(), view.end());
  }
  SubComponentPath(const SubComponentPath& other) {
    if (other.spilled()) {
      assign(other.begin(), other.end());
    } else {
      size_ = other.size_;
      std::memcpy(static_cast<void*>(words_), other.words_, sizeof(words_));
    }
  }
  SubComponentPath(SubComponentPath&& other) noexcept : size_(other.size_) {
    std::memcpy(static_cast<void*>(words_), other.words_, sizeof(words_));
    other.size_ = 0;
  }
  SubComponentPath& operator=(const SubComponentPath& other) {
    if (this != &other) *this = SubComponentPath(other);
    return *this;
  }
  SubComponentPath& operator=(SubComponentPath&& other) noexcept {
    if (this != &other) {
      release();
      size_ = other.size_;
      std::memcpy(static_cast<void*>(words_), other.words_, sizeof(words_));
      other.size_ = 0;
    }
    return *this;
  }
  ~SubComponentPath() { release(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const SubComponentInstanceIdx* data() const { return spilled() ? heap() : words_; }
  SubComponentInstanceIdx* data() { return spilled() ? heap() : words_; }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size_; }
  iterator begin() { return data(); }
  iterator end() { return data() + size_; }
  const SubComponentInstanceIdx& operator[](std::size_t i) const { return data()[i]; }
  SubComponentInstanceIdx& operator[](std::size_t i) { return data()[i]; }
  operator std::span<const SubComponentInstanceIdx>() const {  // NOLINT(google-explicit-constructor)
    return {data(), size_};
  }

  void clear() {
    release();
    size_ = 0;
  }
  template <class It>
  void assign(It first, It last) {
    clear();
    insert(begin(), first, last);
  }
  template <class... Args>
  SubComponentInstanceIdx& emplace_back(Args&&... args) {
    const SubComponentInstanceIdx index(std::forward<Args>(args)...);
    insert(end(), &index, &index + 1);
    return data()[size_ - 1];
  }
  void push_back(SubComponentInstanceIdx index) { insert(end(), &index, &index + 1); }
  // `[first, last)` must not lie in this path.
  template <class It>
  void insert(const_iterator position, It first, It last) {
    const auto at = static_cast<std::size_t>(position - begin());
    const auto count = static_cast<std::size_t>(std::distance(first, last));
    SubComponentInstanceIdx* to = make_room(at, count);
    for (; first != last; ++first) *to++ = SubComponentInstanceIdx(*first);
  }

  bool operator==(const SubComponentPath& other) const {
    return size_ == other.size_ && std::equal(begin(), end(), other.begin());
  }
  // Lexicographically, a prefix first.
  std::strong_ordering operator<=>(const SubComponentPath& other) const {
    return std::lexicographical_compare_three_way(begin(), end(), other.begin(), other.end());
  }

 private:
  static constexpr std::uint32_t kInLine = 3;

  bool spilled() const { return size_ > kInLine; }
  // A spilled path keeps its array's address in the in-line words.
  SubComponentInstanceIdx* heap() const {
    SubComponentInstanceIdx* pointer;
    std::memcpy(&pointer, words_, sizeof(pointer));
    return pointer;
  }
  void release() {
    if (spilled()) delete[] heap();
  }
  // Opens `count` slots at `at`, moving what follows; returns the first.
  SubComponentInstanceIdx* make_room(std::size_t at, std::size_t count);

  std::uint32_t size_ = 0;
  SubComponentInstanceIdx words_[kInLine];
  static_assert(sizeof(words_) >= sizeof(SubComponentInstanceIdx*));
};

// A member of one sub-component or global, without a path to it.
struct LocalMemberIndex {
  // The name first: so the index and kind share its second word, and the
  // member, and every reference holding one, is a word smaller.
  struct Native {
    Native() = default;
    Native(ItemInstanceIdx item, NativeName name, NativeMemberKind member_kind = NativeMemberKind::Property)
        : prop_name(name), item_index(item), kind(member_kind) {}
    NativeName prop_name;
    ItemInstanceIdx item_index;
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
  SubComponentPath sub_component_path;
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
    std::uint32_t parent_level = 0;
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

// A `Relative` reference with a borrowed path, compared and hashed as the
// reference it stands for.
struct RelativeReferenceView {
  std::uint32_t parent_level = 0;
  LocalMemberReferenceView local_reference;
};

bool operator==(const MemberReference& lhs, const RelativeReferenceView& rhs);
std::size_t hash_value(const RelativeReferenceView& reference);
std::size_t hash_value(const MemberReference& reference);

// Hashes references and views alike, for lookups by view.
struct MemberReferenceHash {
  using is_transparent = void;
  std::size_t operator()(const MemberReference& reference) const noexcept { return hash_value(reference); }
  std::size_t operator()(const RelativeReferenceView& reference) const noexcept { return hash_value(reference); }
};

}  // namespace i_tarno_compiler::llr

template <>
struct std::hash<i_tarno_compiler::llr::MemberReference> {
  std::size_t operator()(const i_tarno_compiler::llr::MemberReference& reference) const noexcept {
    return i_tarno_compiler::llr::hash_value(reference);
  }
};
