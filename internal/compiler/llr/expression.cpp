/*
 * Builds, copies, compares, frees, walks, types and prints low-level expression trees. Since a
 * tree can be very deep, the work waits on explicit lists instead of recursing per level: a nested
 * copy, comparison or destructor finds its thread's state active, hands its nodes to the outermost
 * call and returns, and that call drains the list. Equality and debug text go through the field
 * visitors, so they follow the list of alternatives. Typing asks a `TypeResolutionContext` about
 * members and arguments, whose types a node does not hold. Structure fields stay sorted by name,
 * which lookup and equality rely on.
 */
#include "compiler/llr/expression.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "common/internal_error.h"
#include "common/utf8.h"
#include "compiler/llr/expression_children.h"
#include "compiler/llr/expression_fields.h"
#include "compiler/llr/scratch_stack.h"
#include "compiler/syntax/debug_text.h"
#include "compiler/types/builtin_structs.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::llr {

using i_tarno_common::internal_error;

namespace {

// The list macro expands once per function and keeps just its name, so a name's position is its
// place in that list. Both conversions below cast between this position and the enumerator, so the
// enumerators must count up from zero in the same order.
constexpr std::string_view kExtraBuiltinNames[] = {
#define TARNO_EXTRA_BUILTIN_NAME(identifier, name, arguments) name,
    TARNO_EXTRA_BUILTIN_FUNCTIONS(TARNO_EXTRA_BUILTIN_NAME)
#undef TARNO_EXTRA_BUILTIN_NAME
};

// Nested copies and comparisons register their pair here instead of
// recursing; the outermost call drains the list.
struct CopyState {
  // Set while an outermost copy runs on this thread. It is what tells a nested copy constructor to
  // register itself rather than do the work.
  bool active = false;
  // Destination first, source second. Both are borrowed addresses: neither node may move or be
  // freed before its pair is taken off.
  std::vector<std::pair<Expression*, const Expression*>> pending;
};
// Works like the copy state, but an entry here is a question still open: the two nodes have been
// reported equal on the condition that this pair turns out equal too.
struct CompareState {
  bool active = false;
  std::vector<std::pair<const Expression*, const Expression*>> pending;
};
// One state per thread, so trees copied at the same time on two threads do not land in each
// other's lists.
thread_local CopyState copy_state;
thread_local CompareState compare_state;

// Encodes one code point, which may take several bytes: U'≤' becomes a string of three.
std::string utf8(char32_t c) {
  std::string text;
  i_tarno_common::append_utf8(text, c);
  return text;
}

// The operators whose result has the type of their left operand. `type_of` tests
// `is_comparison_or_logic` first, so an operator added to both sets would be typed as a boolean.
bool is_arithmetic(char32_t op) { return op == U'+' || op == U'-' || op == U'*' || op == U'/'; }

}  // namespace

// Indexes the table without a range check, so the argument has to be a declared enumerator.
std::string_view extra_builtin_function_name(ExtraBuiltinFunction function) {
  return kExtraBuiltinNames[static_cast<std::size_t>(function)];
}

// A linear search over the whole table, by exact spelling. The distance of the match from the
// start is the enumerator: the third name gives value 2. An unknown name gives none.
std::optional<ExtraBuiltinFunction> extra_builtin_function_from_name(std::string_view name) {
  const auto* found = std::find(std::begin(kExtraBuiltinNames), std::end(kExtraBuiltinNames), name);
  if (found == std::end(kExtraBuiltinNames)) return std::nullopt;
  return static_cast<ExtraBuiltinFunction>(found - std::begin(kExtraBuiltinNames));
}

// Compares the nodes, not the pointers. Within a running tree comparison this only registers the
// pair and returns true, so the answer is provisional there.
bool operator==(const Box<Expression>& lhs, const Box<Expression>& rhs) { return *lhs == *rhs; }

bool operator==(const Box<std::string>& lhs, const Box<std::string>& rhs) { return *lhs == *rhs; }

bool operator==(const OptionalBox<std::string>& lhs, const OptionalBox<std::string>& rhs) {
  // Two absent strings are equal, and an absent one differs from a present empty one. Once
  // presence is known to agree, testing one side is enough before both are dereferenced.
  return lhs.has_value() == rhs.has_value() && (!lhs || *lhs == *rhs);
}

bool operator==(const RadialGradientShape& lhs, const RadialGradientShape& rhs) {
  // The kinds must agree before anything else: the `std::get` calls below take the right side's
  // alternative from what the left side holds and would throw on a mismatch.
  if (lhs.value.index() != rhs.value.index()) return false;
  if (const auto* circle = std::get_if<RadialGradientShape::Circle>(&lhs.value)) {
    return circle->radius == std::get<RadialGradientShape::Circle>(rhs.value).radius;
  }
  const auto& left = std::get<RadialGradientShape::Ellipse>(lhs.value).radii;
  const auto& right = std::get<RadialGradientShape::Ellipse>(rhs.value).radii;
  return left == right;
}

bool operator==(const MouseCursorInner& lhs, const MouseCursorInner& rhs) {
  // A built-in cursor never equals a custom one. After this test both sides hold the same
  // alternative, so the accesses to the right side cannot throw.
  if (lhs.value.index() != rhs.value.index()) return false;
  if (const auto* builtin = std::get_if<MouseCursorInner::BuiltIn>(&lhs.value)) {
    return builtin->value == std::get<MouseCursorInner::BuiltIn>(rhs.value).value;
  }
  const auto& left = std::get<MouseCursorInner::CustomMouseCursor>(lhs.value);
  const auto& right = std::get<MouseCursorInner::CustomMouseCursor>(rhs.value);
  return left.image == right.image && left.hotspot_x == right.hotspot_x && left.hotspot_y == right.hotspot_y;
}

namespace {

// Carries a sequence of types for the compile-time check below; no object of it is made.
template <class... Ts>
struct TypeList {};
template <class Variant>
struct AlternativesOf;
// Strips the box from an alternative stored through a pointer, so the check compares the node
// types themselves and does not care which of them the variant keeps boxed.
template <class T>
struct Unboxed {
  using type = T;
};
template <class T>
struct Unboxed<Box<T>> {
  using type = T;
};
// The leading `void` matches the one in the assertion, where every generated entry starts with a
// comma and so needs something in front of it.
template <class... Ts>
struct AlternativesOf<std::variant<Ts...>> {
  using type = TypeList<void, typename Unboxed<Ts>::type...>;
};
// Expands to a comma and the type, so two alternatives `A` and `B` give `void , Expression::A ,
// Expression::B`. The field macro expands to nothing, as the check is about types only.
#define TARNO_LLR_ALTERNATIVE_TYPE(alternative, form, walk, fields) , Expression::alternative
#define TARNO_LLR_NO_FIELD(member)
// Compares order as well as content. Adding, removing or moving an alternative in one place but
// not the other stops the build here.
static_assert(std::is_same_v<AlternativesOf<Expression::Value>::type,
                             TypeList<void TARNO_LLR_EXPRESSION_ALTERNATIVES(TARNO_LLR_ALTERNATIVE_TYPE,
                                                                             TARNO_LLR_NO_FIELD)>>,
              "alternatives.def and Expression::Value list different alternatives");
#undef TARNO_LLR_ALTERNATIVE_TYPE
#undef TARNO_LLR_NO_FIELD

// A member of an alternative compared with the same member of another.
template <class T>
bool same_member(const T& lhs, const T& rhs) {
  // The fallback for members with an equality of their own, lists of expressions among them. The
  // overloads below take over for the types that need another rule.
  return lhs == rhs;
}
template <class T>
bool same_member(const Box<T>& lhs, const Box<T>& rhs) {
  return *lhs == *rhs;
}
bool same_member(const OptionalBox<SourceLocation>& lhs, const OptionalBox<SourceLocation>& rhs) {
  // Source locations are equal when both are absent, or when both are present with the same file
  // and span. The presence test comes first so that neither side is dereferenced while empty.
  if (lhs.has_value() != rhs.has_value()) return false;
  return !lhs || (lhs->source_file == rhs->source_file && lhs->span == rhs->span);
}
bool same_member(const std::shared_ptr<const i_tarno_compiler::Struct>& lhs,
                 const std::shared_ptr<const i_tarno_compiler::Struct>& rhs) {
  // Sharing the same record, or both being null, settles it without looking inside. Otherwise the
  // records are compared by content, and one null side makes them different.
  return lhs == rhs || (lhs && rhs && *lhs == *rhs);
}

}  // namespace

template <class T>
requires is_node_alternative_v<T>
bool operator==(const T& lhs, const T& rhs) {
  // The field visitor cannot be stopped early, so the flag does it: after the first difference
  // `same_member` is no longer called for the remaining fields. A node with no fields equals any
  // other of its type.
  bool same = true;
  for_each_field_pair(lhs, rhs, [&same](std::string_view, const auto& left, const auto& right) {
    same = same && same_member(left, right);
  });
  return same;
}

// The template's body is visible in this source file only, so each alternative is instantiated
// here for the code that compares nodes elsewhere. Without this such code would not link.
#define TARNO_LLR_INSTANTIATE_EQUALITY(alternative, form, walk, fields) \
  template bool operator==(const Expression::alternative&, const Expression::alternative&);
#define TARNO_LLR_NO_FIELD(member)
TARNO_LLR_EXPRESSION_ALTERNATIVES(TARNO_LLR_INSTANTIATE_EQUALITY, TARNO_LLR_NO_FIELD)
#undef TARNO_LLR_INSTANTIATE_EQUALITY
#undef TARNO_LLR_NO_FIELD

StructFields::StructFields(std::initializer_list<value_type> fields) {
  // The elements of an initializer list are constant, so names and values are copied. They may
  // come in any order, as `emplace` sorts them; of two with the same name the first is kept.
  fields_.reserve(fields.size());
  for (const auto& [name, value] : fields) emplace(name, value);
}

StructFields::iterator StructFields::position(std::string_view name) {
  // Fields mostly come in order: the end is tried first.
  if (fields_.empty() || std::string_view(fields_.back().first) < name) return fields_.end();
  // Gives the first field whose name is not less than the key, which is both where an equal name
  // sits and where a new one belongs. With fields `a` and `c`, `b` gives the position of `c`,
  // while `d` was already answered with the end above.
  return std::lower_bound(fields_.begin(), fields_.end(), name,
                          [](const value_type& field, std::string_view key) { return std::string_view(field.first) < key; });
}

// Inserts at the sorted position. A name already present keeps its old value: the result then
// points to that field with false, and the new value is dropped. An insertion may move the fields,
// so iterators and pointers taken before it do not stay valid.
std::pair<StructFields::iterator, bool> StructFields::emplace(std::string name, Expression value) {
  auto at = position(name);
  if (at != fields_.end() && at->first == name) return {at, false};
  return {fields_.emplace(at, std::move(name), std::move(value)), true};
}

void StructFields::append_in_order(const std::string& name, Expression&& value) {
  // Strictly less is required, so a repeated name stops the program just as one out of order does.
  // With `a` and `c` present, both `b` and `c` are refused. This keeps the sorted order `position`
  // searches by, without searching.
  if (!fields_.empty() && !(std::string_view(fields_.back().first) < name)) {
    internal_error("structure field \"" + name + "\" added out of order");
  }
  fields_.emplace_back(name, std::move(value));
}

// The same check for a name that can be given up. The name is moved only after the check, so the
// message can still quote it.
void StructFields::append_in_order(std::string&& name, Expression&& value) {
  if (!fields_.empty() && !(std::string_view(fields_.back().first) < name)) {
    internal_error("structure field \"" + name + "\" added out of order");
  }
  fields_.emplace_back(std::move(name), std::move(value));
}

// Unlike `emplace`, a name already present gets the new value. The field stays where it is, since
// its name and so its order do not change.
void StructFields::insert_or_assign(std::string name, Expression value) {
  auto at = position(name);
  if (at != fields_.end() && at->first == name) {
    at->second = std::move(value);
    return;
  }
  fields_.emplace(at, std::move(name), std::move(value));
}

StructFields::iterator StructFields::find(std::string_view name) {
  auto at = position(name);
  // `position` also answers for missing names, with the place they would take, so the name has to
  // be compared before the result counts as found.
  return at != fields_.end() && at->first == name ? at : fields_.end();
}

StructFields::const_iterator StructFields::find(std::string_view name) const {
  // Dropping the constness is sound because the search changes nothing, and the result becomes a
  // constant iterator again on return.
  return const_cast<StructFields&>(*this).find(name);
}

// For callers that know the field exists: a missing one stops the program rather than being added.
Expression& StructFields::at(std::string_view name) {
  auto found = find(name);
  if (found == end()) i_tarno_common::internal_error("no field " + std::string(name));
  return found->second;
}

// Compares names and values pairwise. Since the fields are sorted, two structures filled in
// different orders still compare equal.
bool StructFields::operator==(const StructFields& other) const { return fields_ == other.fields_; }

// Room made in advance avoids reallocation while filling. It does not keep addresses fixed,
// because inserting before an existing field still shifts the later ones.
void StructFields::reserve(std::size_t count) { fields_.reserve(count); }

template <class T>
requires is_node_alternative_of<T, Expression::Value>::value Expression::Expression(T alternative)
    : value(std::in_place_type<std::conditional_t<is_alternative_v<T, Value>, T, Box<T>>>, std::move(alternative)) {}

// Creates the constructor for every alternative, since its definition is not visible outside this
// source file. The constructor itself picks the stored form: the node in place if the variant
// lists it directly, else in a box.
#define TARNO_LLR_INSTANTIATE_CONSTRUCTOR(alternative, form, walk, fields) \
  template Expression::Expression(Expression::alternative);
#define TARNO_LLR_NO_FIELD(member)
TARNO_LLR_EXPRESSION_ALTERNATIVES(TARNO_LLR_INSTANTIATE_CONSTRUCTOR, TARNO_LLR_NO_FIELD)
#undef TARNO_LLR_INSTANTIATE_CONSTRUCTOR
#undef TARNO_LLR_NO_FIELD

Expression::Expression(Expression&&) noexcept = default;

// A nested copy leaves its node with the default value and registers it, and the outermost call
// fills it in. Copying a cast of a cast of a number therefore runs three rounds in one loop
// instead of three nested constructors. Between registration and its round a node is not a copy
// yet, so nothing may read it.
Expression::Expression(const Expression& other) {
  if (copy_state.active) {
    copy_state.pending.emplace_back(this, &other);
    return;
  }
  copy_state.active = true;
  // The member was already default-constructed on entry, so that value is destroyed before the
  // copy is built in its storage.
  std::destroy_at(&value);
  std::construct_at(&value, other.value);
  while (!copy_state.pending.empty()) {
    // Taken by value and removed before the copy below, which may append pairs and reallocate the
    // list.
    auto [target, source] = copy_state.pending.back();
    copy_state.pending.pop_back();
    // In place, so that the children registered meanwhile keep their address.
    std::destroy_at(&target->value);
    // Copies one level. The boxes and lists of this value copy their own expressions, and each of
    // those lands in the pending list for a later round.
    std::construct_at(&target->value, source->value);
  }
  copy_state.active = false;
}

// Copies before changing anything, because `other` may be a node inside this tree. The move
// assignment then replaces the old tree with the finished copy.
Expression& Expression::operator=(const Expression& other) {
  if (this == &other) return *this;
  Expression copy(other);
  *this = std::move(copy);
  return *this;
}

namespace {

// The alternatives that never hold a sub-expression. Most nodes destroyed or
// replaced are of these (or moved from), and a look at their kind is all
// they need.
template <class T>
constexpr bool kLeafAlternative =
    std::is_same_v<T, Expression::StringLiteral> || std::is_same_v<T, Expression::NumberLiteral> ||
    std::is_same_v<T, Expression::BoolLiteral> || std::is_same_v<T, Expression::KeysLiteral> ||
    std::is_same_v<T, Expression::PropertyReference> || std::is_same_v<T, Expression::FunctionParameterReference> ||
    std::is_same_v<T, Expression::ReadLocalVariable> || std::is_same_v<T, Expression::EnumerationValue> ||
    std::is_same_v<T, Expression::EmptyComponentFactory> || std::is_same_v<T, Expression::EmptyDataTransfer> ||
    std::is_same_v<T, Expression::DashArray>;

// A table built at compile time with one flag per position in the variant, so that `is_leaf` is a
// lookup by index rather than a visit.
constexpr auto kLeafAlternatives = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<bool, sizeof...(I)>{kLeafAlternative<std::variant_alternative_t<I, Expression::Value>>...};
}(std::make_index_sequence<std::variant_size_v<Expression::Value>>{});

// The range test covers a variant left without a value, whose index is the largest `std::size_t`.
// Such a node counts as not being a leaf.
bool is_leaf(const Expression& node) {
  const std::size_t index = node.value.index();
  return index < kLeafAlternatives.size() && kLeafAlternatives[index];
}

// Whether destroying the node frees any other node: a box, or a node held in
// place that has children of its own.
bool owns_children(Expression& node) {
  if (is_leaf(node)) return false;
  bool owns = false;
  // With `true` the visitor receives a boxed child as its box, not as the node inside, which is
  // what lets the two cases be told apart.
  for_each_child<true>(node, [&owns](auto& child) {
    if constexpr (std::is_same_v<std::decay_t<decltype(child)>, Box<Expression>>) {
      owns = true;
    } else if (has_children(child)) {
      // A childless node held in place does not count: its destructor runs as part of the parent's
      // and goes no deeper.
      owns = true;
    }
  });
  return owns;
}

}  // namespace

// Makes `node = std::move(*node.child)` work, where the source belongs to the tree being replaced.
// The fast path handles nodes without children, in which no source can live.
Expression& Expression::operator=(Expression&& other) noexcept {
  if (this == &other) return *this;
  // A node replaced is most often a leaf, which `other` cannot live in.
  if (is_leaf(*this) || !has_children(*this)) {
    value = std::move(other.value);
    return *this;
  }
  // `other` may live inside this tree: keep the old tree alive until the move is done.
  Expression old(std::move(*this));
  // By now the old content belongs to `old`. Moving it handed over the boxes and list buffers
  // without relocating the nodes in them, so `other` still refers to a live node. The rest of the
  // old tree is freed when `old` goes out of scope, after this line.
  value = std::move(other.value);
  return *this;
}

namespace {

// The children the destructor takes from a node before the node goes: a
// boxed one by its pointer, one held in place (in a list) by value when it
// has children of its own.
struct DetachedChildren {
  // Nodes that are still on the heap. Only the pointer moves, so taking one costs the same
  // whatever its size.
  std::vector<Box<Expression>> boxes;
  // Nodes that lived inside a list of their parent and so had to be moved out themselves. Only
  // those with children are stored, which is why `drain` does not test them for being leaves.
  std::vector<Expression> values;

  void operator()(Box<Expression>& child) { boxes.push_back(std::move(child)); }
  void operator()(Expression& child) {
    if (has_children(child)) values.push_back(std::move(child));
  }
};

// Hands the children of `node` to `detached` and makes the node a leaf, so
// that its own destructor has nothing left to look at.
void take_children(Expression& node, DetachedChildren& detached) {
  for_each_child<true>(node, detached);
  // Replacing the value destroys the old alternative, whose boxes have been emptied and whose list
  // entries are moved from or childless. This must come after the children are taken, or they
  // would be destroyed recursively here.
  node.value.emplace<Expression::BoolLiteral>();
}

// Frees every node taken into `detached`, taking their children in turn, so
// no destructor recurses more than one level.
void drain(DetachedChildren& detached) {
  // Either list can refill the other, as a boxed node may hold nodes in a list and the reverse, so
  // the loop ends only when both are empty.
  while (!detached.boxes.empty() || !detached.values.empty()) {
    if (!detached.boxes.empty()) {
      // Moved into a local before the entry is removed: `take_children` appends to the same lists,
      // and a reallocation would invalidate a reference into them. The node itself is freed at the
      // end of this round, by then without children.
      Box<Expression> node = std::move(detached.boxes.back());
      detached.boxes.pop_back();
      if (!is_leaf(*node)) take_children(*node, detached);
    } else {
      Expression node = std::move(detached.values.back());
      detached.values.pop_back();
      take_children(node, detached);
    }
  }
}

// Nested destructors hand their children to the outermost one, whose lists
// keep their room from one tree to the next: destroying a tree allocates
// nothing. A tree destroyed after the thread's state (a static one, at exit)
// uses lists of its own.
struct DestroyState {
  // Set while an outermost destructor drains. A destructor that runs meanwhile adds its children
  // to the lists and leaves the loop to that call.
  bool active = false;
  DetachedChildren detached;
  ~DestroyState();
};
// Kept apart from the state because it must be readable after the state is destroyed. A plain flag
// has no destructor, so it lasts until the thread ends.
thread_local bool destroy_state_gone = false;
DestroyState::~DestroyState() { destroy_state_gone = true; }
thread_local DestroyState destroy_state;

}  // namespace

Expression::~Expression() {
  // Most nodes that go are leaves or were moved from: nothing to take.
  if (!owns_children(*this)) return;
  // The shared lists no longer exist at this point, so this tree is freed through local ones. A
  // node destroyed during that drain has already lost its children and returns at the first test.
  if (destroy_state_gone) {
    DetachedChildren detached;
    for_each_child<true>(*this, detached);
    drain(detached);
    return;
  }
  DestroyState& state = destroy_state;
  // Taken before the test for an active drain: a nested call too must give up its children here,
  // or the members' own destructors would recurse into them after this body ends.
  for_each_child<true>(*this, state.detached);
  if (state.active) return;
  state.active = true;
  drain(state.detached);
  // The long lists a very deep tree leaves are not kept.
  auto& detached = state.detached;
  if (detached.boxes.capacity() > kKeptCapacity) detached.boxes = {};
  if (detached.values.capacity() > kKeptCapacity) detached.values = {};
  state.active = false;
}

// The outermost call compares one level at a time and takes up the registered child pairs until
// one differs or none is left. Comparing two sums first compares their operators and registers
// both operand pairs, which are then compared in later rounds.
bool Expression::operator==(const Expression& other) const {
  if (compare_state.active) {
    compare_state.pending.emplace_back(this, &other);
    // A provisional yes, to be settled by the outermost call. Code that runs within a comparison
    // may therefore only combine such results with "and"; negating one, or choosing a path by it,
    // would act on an answer not yet known.
    return true;
  }
  compare_state.active = true;
  bool equal = value == other.value;
  // The first difference decides the result, so the remaining pairs are not looked at.
  while (equal && !compare_state.pending.empty()) {
    auto [left, right] = compare_state.pending.back();
    compare_state.pending.pop_back();
    equal = left->value == right->value;
  }
  // Stopping at a difference can leave pairs behind. They point into trees that may be gone by the
  // next comparison, which would otherwise start by reading them.
  compare_state.pending.clear();
  compare_state.active = false;
  return equal;
}

// Reaches the direct children only; `visit_recursive_mut` goes through the whole tree.
void Expression::visit_mut(i_tarno_common::FunctionRef<void(Expression&)> visitor) { for_each_child(*this, visitor); }

void Expression::visit(i_tarno_common::FunctionRef<void(const Expression&)> visitor) const {
  for_each_child(*this, visitor);
}

// Visits this node and everything below it, each parent before its children and the children in
// field order. Pending nodes are kept as pointers, so the tree must not change while the walk
// runs.
void Expression::visit_recursive(i_tarno_common::FunctionRef<void(const Expression&)> visitor) const {
  ScratchStack<const Expression*> scratch;
  auto& stack = *scratch;
  stack.push_back(this);
  while (!stack.empty()) {
    const Expression* node = stack.back();
    stack.pop_back();
    visitor(*node);
    // Marks where this node's children start, since only they are to be reversed, not the nodes
    // already waiting below them. Children `a` and `b` are pushed in that order and swapped, so
    // `a` is taken next, with its whole subtree, before `b`.
    const std::size_t first_child = stack.size();
    for_each_child(*node, [&](const Expression& child) { stack.push_back(&child); });
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first_child), stack.end());
  }
}

// The same order, with nodes the visitor may change. It must leave alone the nodes above and
// beside the one it is given: those still waiting are held by address, and replacing their parent
// would free them.
void Expression::visit_recursive_mut(i_tarno_common::FunctionRef<void(Expression&)> visitor) {
  ScratchStack<Expression*> scratch;
  auto& stack = *scratch;
  stack.push_back(this);
  while (!stack.empty()) {
    Expression* node = stack.back();
    stack.pop_back();
    visitor(*node);
    const std::size_t first_child = stack.size();
    // The children are read after the visitor has run, so a node it replaced is followed into its
    // new children. A visitor that wraps a node in another will meet the wrapped node again and
    // has to recognize it.
    for_each_child(*node, [&](Expression& child) { stack.push_back(&child); });
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first_child), stack.end());
  }
}

namespace {

// The type of `expression`. A malformed tree (a field of a non-structure, an
// unknown operator) stops the program when `strict`, else gives none.
std::optional<Type> type_of(const Expression& expression, const TypeResolutionContext& context, bool strict) {
  using X = Expression;
  // Field accesses and indexing wait here (a null entry is an index) while
  // their base is typed; everything else forwards to one child or ends.
  std::vector<const std::string*> pending;
  // The node being typed. The loop moves it down from child to child as long as a node's type is
  // that of one of its children, and ends at the first node that knows its own type.
  const Expression* node = &expression;
  bool malformed = false;
  Type result;
  for (bool done = false; !done;) {
    done = true;
    visit_alternative(
        *node, [&](const auto& e) {
          using T = std::decay_t<decltype(e)>;
          // Asks for one more round with `child`, whose type then stands for this node's. It only
          // redirects the loop, so it must be the last thing a branch does.
          auto forward = [&](const Expression& child) {
            node = &child;
            done = false;
          };
          if constexpr (std::is_same_v<T, X::StringLiteral> || std::is_same_v<T, X::TranslationReference>) {
            result = Type::simple(TypeKind::String);
          } else if constexpr (std::is_same_v<T, X::NumberLiteral>) {
            result = Type::simple(TypeKind::Float32);
          } else if constexpr (std::is_same_v<T, X::BoolLiteral>) {
            result = Type::simple(TypeKind::Bool);
          } else if constexpr (std::is_same_v<T, X::KeysLiteral>) {
            result = Type::simple(TypeKind::Keys);
          } else if constexpr (std::is_same_v<T, X::PropertyReference>) {
            // `strict` covers only the errors found in this function. A reference that cannot be
            // typed is dealt with by the context, whichever way the caller asked.
            result = context.property_ty(e.reference);
          } else if constexpr (std::is_same_v<T, X::FunctionParameterReference>) {
            result = context.arg_type(e.index);
          } else if constexpr (std::is_same_v<T, X::StoreLocalVariable> || std::is_same_v<T, X::PropertyAssignment> ||
                               std::is_same_v<T, X::ModelDataAssignment> || std::is_same_v<T, X::ArrayIndexAssignment> ||
                               std::is_same_v<T, X::SliceIndexAssignment>) {
            result = Type::void_type();
          } else if constexpr (std::is_same_v<T, X::ReadLocalVariable>) {
            result = *e.ty;
          } else if constexpr (std::is_same_v<T, X::Cast>) {
            result = e.to;
          } else if constexpr (std::is_same_v<T, X::MinMax>) {
            result = *e.ty;
          } else if constexpr (std::is_same_v<T, X::StructFieldAccess>) {
            // Remembers the step and types the base first. For `a.b[0]` the index is met before
            // the field, so the list becomes null, `b`; reading it backwards after `a` is typed
            // applies `b` and then the index.
            pending.push_back(&e.name);
            forward(*e.base);
          } else if constexpr (std::is_same_v<T, X::ArrayIndex>) {
            pending.push_back(nullptr);
            forward(*e.array);
          } else if constexpr (std::is_same_v<T, X::CodeBlock>) {
            // A block has the value of its last expression, so only that one is typed. An empty
            // block has no value.
            if (e.value.empty()) {
              result = Type::void_type();
            } else {
              forward(e.value.back());
            }
          } else if constexpr (std::is_same_v<T, X::BuiltinFunctionCall>) {
            result = i_tarno_compiler::ty(e.function)->return_type;
          } else if constexpr (std::is_same_v<T, X::CallBackCall>) {
            const Type& callback = context.property_ty(e.callback);
            // A callback member is typed as the callback itself, so the type of the call is taken
            // from its signature. A member of another type gives the invalid type, which is a
            // result and not a malformed tree.
            result = callback.is(TypeKind::Callback) ? callback.signature().return_type : Type::invalid();
          } else if constexpr (std::is_same_v<T, X::FunctionCall>) {
            // Unlike for a callback, the context's answer is used as it is, without taking a
            // return type out of a signature.
            result = context.property_ty(e.function);
          } else if constexpr (std::is_same_v<T, X::ExtraBuiltinFunctionCall>) {
            result = e.return_ty;
          } else if constexpr (std::is_same_v<T, X::BinaryExpression>) {
            if (is_comparison_or_logic(e.op)) {
              result = Type::simple(TypeKind::Bool);
            } else if (is_arithmetic(e.op)) {
              // Only the left operand decides: for `x * 2` the result is the type of `x`, and the
              // right side is not examined.
              forward(*e.lhs);
            } else {
              if (strict) internal_error("Invalid operator " + utf8(e.op));
              malformed = true;
            }
          } else if constexpr (std::is_same_v<T, X::UnaryOp>) {
            forward(*e.sub);
          } else if constexpr (std::is_same_v<T, X::ImageReference>) {
            result = Type::simple(TypeKind::Image);
          } else if constexpr (std::is_same_v<T, X::Condition>) {
            // Taken from the false branch alone; the true branch and the condition are not looked
            // at.
            forward(*e.false_expr);
          } else if constexpr (std::is_same_v<T, X::Array>) {
            result = Type::array(e.element_ty);
          } else if constexpr (std::is_same_v<T, X::Struct>) {
            result = Type::structure(e.ty);
          } else if constexpr (std::is_same_v<T, X::EasingCurve>) {
            result = Type::simple(TypeKind::Easing);
          } else if constexpr (std::is_same_v<T, X::MouseCursor>) {
            result = Type::simple(TypeKind::MouseCursor);
          } else if constexpr (std::is_same_v<T, X::LinearGradient> || std::is_same_v<T, X::RadialGradient> ||
                               std::is_same_v<T, X::ConicGradient>) {
            result = Type::simple(TypeKind::Brush);
          } else if constexpr (std::is_same_v<T, X::EnumerationValue>) {
            result = Type::enumeration(e.value.enumeration);
          } else if constexpr (std::is_same_v<T, X::LayoutCacheAccess> || std::is_same_v<T, X::GridRepeaterCacheAccess>) {
            result = Type::simple(TypeKind::LogicalLength);
          } else if constexpr (std::is_same_v<T, X::WithLayoutItemInfo> ||
                               std::is_same_v<T, X::WithFlexboxLayoutItemInfo> ||
                               std::is_same_v<T, X::WithGridInputData>) {
            forward(*e.sub_expression);
          } else if constexpr (std::is_same_v<T, X::DebugHook>) {
            forward(*e.expression);
          } else if constexpr (std::is_same_v<T, X::BoxLayoutInfoOrthoWithMeasure> ||
                               std::is_same_v<T, X::FlexboxLayoutInfoCrossAxisWithMeasure>) {
            result = Type::structure(get(BuiltinStruct::LayoutInfo));
          } else if constexpr (std::is_same_v<T, X::SolveFlexboxLayoutWithMeasure> || std::is_same_v<T, X::DashArray>) {
            result = Type::simple(TypeKind::ArrayOfCoord);
          } else if constexpr (std::is_same_v<T, X::EmptyComponentFactory>) {
            result = Type::simple(TypeKind::ComponentFactory);
          } else if constexpr (std::is_same_v<T, X::EmptyDataTransfer>) {
            result = Type::simple(TypeKind::DataTransfer);
          } else if constexpr (std::is_same_v<T, X::Closure>) {
            result = Type::simple(TypeKind::Closure);
          } else {
            // Depends on `T`, so it fails only when some alternative reaches this branch. A newly
            // added alternative thus breaks the build until it gets a type above.
            static_assert(!sizeof(T), "every alternative has a type");
          }
        });
  }
  if (malformed) return std::nullopt;
  // Applies the waiting accesses from the innermost outwards, each to the type the one before it
  // left. With none waiting, the type found by the loop is the answer.
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    if (*it == nullptr) {
      if (!result.is(TypeKind::Array)) {
        if (strict) internal_error("entered unreachable code");
        return std::nullopt;
      }
      // The explicit `Type(...)` finishes a copy before `result` is overwritten, since the element
      // type may be held by the very value being replaced.
      result = Type(result.element_type());
      continue;
    }
    if (!result.is(TypeKind::Struct)) {
      if (strict) internal_error("entered unreachable code");
      return std::nullopt;
    }
    const auto& fields = result.struct_record().fields;
    auto field = fields.find(**it);
    if (field == fields.end()) {
      if (strict) internal_error("no entry found for key");
      return std::nullopt;
    }
    // The field's type belongs to the record held by `result`, so here too it is copied before the
    // assignment can release that record.
    result = Type(field->second);
  }
  return result;
}

}  // namespace

// In strict mode each malformed case stops the program instead of returning none, so the result
// always has a value to dereference.
Type Expression::ty(const TypeResolutionContext& context) const { return *type_of(*this, context, true); }

std::optional<Type> Expression::try_ty(const TypeResolutionContext& context) const {
  return type_of(*this, context, false);
}

// The value a member of this type has when nothing else is given. None means the type has no such
// value, which a caller must handle; a structure containing such a field has none either, unless
// the field declares its own default.
std::optional<Expression> Expression::default_value_for_type(const Type& type) {
  switch (type.kind()) {
    case TypeKind::Invalid:
    case TypeKind::Void:
    case TypeKind::InferredProperty:
    case TypeKind::InferredCallback:
    case TypeKind::Callback:
    case TypeKind::Function:
    case TypeKind::Model:
    case TypeKind::PathData:
    case TypeKind::ElementReference:
    case TypeKind::ArrayOfCoord:
    case TypeKind::ArrayOfU16:
    case TypeKind::Closure:
      return std::nullopt;
    case TypeKind::Float32:
    case TypeKind::Int32:
    case TypeKind::Duration:
    case TypeKind::PhysicalLength:
    case TypeKind::LogicalLength:
    case TypeKind::Rem:
    case TypeKind::Angle:
    case TypeKind::UnitProduct:
      return Expression(NumberLiteral{0});
    case TypeKind::Percent:
      // Percentages start from 1, while the other numeric kinds above start from 0.
      return Expression(NumberLiteral{1.0});
    case TypeKind::String:
      return Expression(StringLiteral{});
    case TypeKind::Bool:
      return Expression(BoolLiteral{false});
    case TypeKind::Color: return Expression(Cast{NumberLiteral{0}, Type::simple(TypeKind::Color)});
    case TypeKind::Brush:
      // Built in two steps, number to color and color to brush, so the inner cast yields exactly
      // the default of a color.
      return Expression(Cast{Cast{NumberLiteral{0}, Type::simple(TypeKind::Color)}, Type::simple(TypeKind::Brush)});
    case TypeKind::Image: return Expression(ImageReference{i_tarno_compiler::ImageReference{}, std::nullopt});
    case TypeKind::Easing: return Expression(EasingCurve{i_tarno_compiler::EasingCurve{}});
    case TypeKind::Keys:
      return Expression(KeysLiteral{});
    case TypeKind::ComponentFactory:
      return Expression(EmptyComponentFactory{});
    case TypeKind::DataTransfer:
      return Expression(EmptyDataTransfer{});
    case TypeKind::Enumeration: {
      const auto& enumeration = type.shared_enumeration();
      // The default is the one the enumeration declares, which need not be its first value. The
      // node shares ownership of the enumeration.
      return Expression(EnumerationValue{i_tarno_compiler::EnumerationValue{enumeration->default_value, enumeration}});
    }
    case TypeKind::MouseCursor: {
      const auto& enumeration = builtin_types().enumeration(BuiltinEnum::BuiltInMouseCursor);
      Expression cursor = EnumerationValue{i_tarno_compiler::EnumerationValue{enumeration->default_value, enumeration}};
      return Expression(MouseCursor{MouseCursorInner{MouseCursorInner::BuiltIn{std::move(cursor)}}});
    }
    // There is no literal for this type, so its default is a call that converts an empty string.
    case TypeKind::StyledText: {
      BuiltinFunctionCall call{BuiltinFunctionKind::StringToStyledText, {}, std::nullopt};
      call.arguments.emplace_back(StringLiteral{});
      return Expression(std::move(call));
    }
    case TypeKind::Array:
      return Expression(Array{type.element_type(), {}, ArrayOutput::Model});
    case TypeKind::Struct: {
      const auto& record = type.struct_record();
      Struct result{type.shared_struct(), {}};
      for (const auto& [name, field_type] : record.fields) {
        // A default declared for the field wins over the one of its type. It is also what allows a
        // field whose type has no default.
        if (auto declared = record.field_defaults.find(name); declared != record.field_defaults.end()) {
          result.values.emplace(name, from_constant(declared->second));
          continue;
        }
        auto field_default = default_value_for_type(field_type);
        // One field without a default makes the whole structure have none; the fields collected so
        // far are dropped.
        if (!field_default) return std::nullopt;
        result.values.emplace(name, std::move(*field_default));
      }
      return Expression(std::move(result));
    }
  }
  internal_error("unknown type kind");
}

// Converts from the root down without recursion: a node with children is first written with
// placeholders, and the address of each placeholder is queued with the constant that fills it. A
// queued address must stay valid, so a node's storage has to be final before its children are
// queued.
Expression Expression::from_constant(const ConstantExpression& constant) {
  using C = ConstantExpression;
  Expression root;
  // (where the converted node goes, the constant it converts); children get
  // a placeholder first and are filled in by later rounds.
  std::vector<std::pair<Expression*, const C*>> work{{&root, &constant}};
  while (!work.empty()) {
    // Copied out of the list because the conversion below may append to it and reallocate.
    auto [target, source] = work.back();
    work.pop_back();
    std::visit(
        [&, target = target](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, C::StringLiteral>) {
            *target = StringLiteral{c.value};
          } else if constexpr (std::is_same_v<T, C::NumberLiteral>) {
            *target = NumberLiteral{c.value};
          } else if constexpr (std::is_same_v<T, C::BoolLiteral>) {
            *target = BoolLiteral{c.value};
          } else if constexpr (std::is_same_v<T, i_tarno_compiler::EnumerationValue>) {
            *target = EnumerationValue{c};
          } else if constexpr (std::is_same_v<T, C::Cast>) {
            *target = Cast{Expression(), c.to};
            // Looked up again through `target`, as the box that counts is the one now inside the
            // tree, not the one of the temporary assigned above.
            work.emplace_back(std::get<Cast>(target->value).from.get(), c.from.get());
          } else if constexpr (std::is_same_v<T, C::UnaryOp>) {
            *target = UnaryOp{Expression(), c.op};
            work.emplace_back(std::get<UnaryOp>(target->value).sub.get(), c.sub.get());
          } else if constexpr (std::is_same_v<T, C::StructValue>) {
            *target = Struct{c.ty, {}};
            auto& values = std::get<Struct>(target->value).values;
            values.reserve(c.values.size());
            for (const auto& [name, field] : c.values) values.emplace(name, Expression());
            // Taken once every field is in: an insertion moves the fields.
            for (const auto& [name, field] : c.values) {
              // Searched by name rather than by position, because the fields are sorted on
              // insertion and may sit in another order than in the constant.
              work.emplace_back(&values.find(name)->second, &field);
            }
          } else if constexpr (std::is_same_v<T, C::ArrayValue>) {
            *target = Array{c.element_ty, std::vector<Expression>(c.values.size()), ArrayOutput::Model};
            auto& values = target->get_if<Array>()->values;
            // The list was created at its full size, so its elements do not move and their
            // addresses can be queued right away.
            for (std::size_t i = 0; i < values.size(); ++i) work.emplace_back(&values[i], &c.values[i]);
          }
        },
        source->value);
  }
  return root;
}

// The debug form -------------------------------------------------------------

namespace {

// A node's text with holes for its children; the printer fills the holes
// from an explicit stack.
using Piece = std::variant<std::string, const Expression*>;

// Collects the text of one node. Calls append text or leave a hole, so the result reads from left
// to right but children are not printed yet; `debug_string` does that later.
class Pieces {
 public:
  explicit Pieces(std::vector<Piece>& out) : out_(out) {}

  void text(std::string_view s) {
    if (!out_.empty()) {
      // Text following text is joined to it, so a new piece starts only at the beginning or after
      // a child. Writing `Some(`, a child and `)` gives three pieces, however many calls made up
      // the text.
      if (auto* last = std::get_if<std::string>(&out_.back())) {
        last->append(s);
        return;
      }
    }
    out_.emplace_back(std::string(s));
  }
  // Stores the address only, so the expression must outlive the printing.
  void child(const Expression& e) { out_.emplace_back(&e); }
  void child(const Box<Expression>& e) { child(*e); }
  void optional_child(const std::optional<Box<Expression>>& e) {
    if (!e) {
      text("None");
      return;
    }
    text("Some(");
    child(**e);
    text(")");
  }
  void pair(const Expression& a, const Expression& b) {
    text("(");
    child(a);
    text(", ");
    child(b);
    text(")");
  }
  void optional_pair(const std::optional<std::pair<Box<Expression>, Box<Expression>>>& p) {
    if (!p) {
      text("None");
      return;
    }
    text("Some(");
    pair(*p->first, *p->second);
    text(")");
  }
  template <class List, class F>
  void list(const List& items, F&& each) {
    text("[");
    bool first = true;
    for (const auto& item : items) {
      if (!first) text(", ");
      first = false;
      each(item);
    }
    text("]");
  }
  void children(const std::vector<Expression>& items) {
    list(items, [&](const Expression& e) { child(e); });
  }
  void stops(const std::vector<GradientStop>& items) {
    list(items, [&](const GradientStop& s) { pair(s.first, s.second); });
  }

  // "Name { a: …, b: … }", with `field` opening each field.
  void open_record(std::string_view name) {
    text(name);
    text(" { ");
    // A single flag serves the record being written, so a record opened inside a field would
    // disturb the separators of the outer one. Nested records are therefore written as plain text.
    first_field_ = true;
  }
  void field(std::string_view name) {
    if (!first_field_) text(", ");
    first_field_ = false;
    text(name);
    text(": ");
  }
  void close_record() { text(" }"); }
  void field_text(std::string_view name, std::string_view value) {
    field(name);
    text(value);
  }

 private:
  // Borrowed from the caller, which reads the pieces once the node has been described.
  std::vector<Piece>& out_;
  bool first_field_ = true;
};

std::string optional_text(const OptionalBox<std::string>& value) {
  return debug_optional(value ? std::optional<std::string>(debug_quoted(*value)) : std::nullopt, false);
}

// These templates contain no expressions, so the text can be finished at once and needs no holes.
// An absent list prints as `None`, an empty one still within `Some(`.
std::string row_templates_text(const std::optional<std::vector<RowChildTemplateInfo>>& templates) {
  if (!templates) return "None";
  std::vector<std::string> items;
  for (const auto& info : *templates) {
    if (const auto* fixed = std::get_if<RowChildTemplateInfo::Static>(&info.value)) {
      items.push_back(debug_record("Static", {{"child_index", debug_string(fixed->child_index)}}, false));
    } else {
      const auto& repeated = std::get<RowChildTemplateInfo::Repeated>(info.value);
      items.push_back(debug_record("Repeated",
                                   {{"repeater_index", debug_string(repeated.repeater_index)},
                                    {"measure_at_cross_width", repeated.measure_at_cross_width ? "true" : "false"}},
                                   false));
    }
  }
  return "Some(" + debug_list(items, false) + ")";
}

void describe_repeated_element(Pieces& p, const LayoutRepeatedElement& element) {
  // A nested record: its own field separator state.
  p.text("LayoutRepeatedElement { repeater_index: ");
  p.text(debug_string(element.repeater_index));
  p.text(", row_child_templates: ");
  p.text(row_templates_text(element.row_child_templates));
  p.text(", cross_width: ");
  // The one part of this record that holds an expression, which is why the record goes through
  // `Pieces` instead of being returned as a string.
  p.optional_child(element.cross_width);
  p.text(" }");
}

void flexbox_cells(Pieces& p, const std::vector<FlexboxMeasureCell>& cells) {
  p.list(cells, [&](const FlexboxMeasureCell& cell) {
    if (const auto* fixed = std::get_if<FlexboxMeasureCell::Static>(&cell.value)) {
      p.text("Static { v_info: ");
      p.child(fixed->v_info);
      p.text(" }");
    } else if (const auto* repeated = std::get_if<LayoutRepeatedElement>(&cell.value)) {
      p.text("Repeated(");
      describe_repeated_element(p, *repeated);
      p.text(")");
    } else {
      p.text("Fixed");
    }
  });
}

std::string_view array_output_name(ArrayOutput output) {
  switch (output) {
    case ArrayOutput::Slice:
      return "Slice";
    case ArrayOutput::Model:
      return "Model";
    case ArrayOutput::Vector:
      return "Vector";
  }
  internal_error("unknown array output");
}

// The debug text of one member, chosen by its type.
void print(Pieces& p, const std::string& text) { p.text(debug_quoted(text)); }
void print(Pieces& p, const Box<std::string>& text) { p.text(debug_quoted(*text)); }
void print(Pieces& p, const OptionalBox<std::string>& text) { p.text(optional_text(text)); }
void print(Pieces& p, double number) { p.text(debug_number(number)); }
void print(Pieces& p, bool flag) { p.text(flag ? "true" : "false"); }
// Counts have overloads for both widths so that neither has to be converted, which would make the
// call ambiguous among the numeric overloads.
void print(Pieces& p, std::size_t count) { p.text(std::to_string(count)); }
void print(Pieces& p, std::uint32_t count) { p.text(std::to_string(count)); }
// Keeps an operator from being taken for a number: it prints as the quoted character.
void print(Pieces& p, char32_t op) { p.text(operator_debug_string(op)); }
void print(Pieces& p, const Keys& keys) { p.text(debug_quoted(keys.to_string())); }
void print(Pieces& p, const Type& type) { p.text(type.to_string()); }
void print(Pieces& p, const Box<Type>& type) { p.text(type->to_string()); }
void print(Pieces& p, const MemberReference& reference) { p.text(debug_string(reference)); }
void print(Pieces& p, const BuiltinFunction& function) { p.text(to_string(function)); }
// Shows only whether there is a location, so trees that differ just in where they were written
// print the same.
void print(Pieces& p, const OptionalBox<SourceLocation>& location) { p.text(location ? "Some(..)" : "None"); }
void print(Pieces& p, const Box<Expression>& child) { p.child(child); }
void print(Pieces& p, const std::optional<Box<Expression>>& child) { p.optional_child(child); }
void print(Pieces& p, const std::vector<Expression>& children) { p.children(children); }
void print(Pieces& p, const std::optional<std::pair<Box<Expression>, Box<Expression>>>& pair) {
  p.optional_pair(pair);
}
void print(Pieces& p, const std::vector<GradientStop>& stops) { p.stops(stops); }
void print(Pieces& p, const Box<i_tarno_compiler::ImageReference>& reference) {
  p.text(i_tarno_compiler::debug_string(*reference));
}
void print(Pieces& p, const std::optional<std::array<std::uint16_t, 4>>& nine_slice) {
  std::optional<std::string> text;
  if (nine_slice) {
    std::vector<std::string> values;
    for (auto v : *nine_slice) values.push_back(std::to_string(v));
    text = debug_list(values, false);
  }
  p.text(debug_optional(text, false));
}
void print(Pieces& p, ArrayOutput output) { p.text(array_output_name(output)); }
void print(Pieces& p, const std::shared_ptr<const i_tarno_compiler::Struct>& type) {
  p.text(Type::structure(type).to_string());
}
void print(Pieces& p, const StructFields& fields) {
  p.text("{");
  bool first = true;
  for (const auto& [name, value] : fields) {
    p.text(first ? " " : ", ");
    first = false;
    p.text(debug_quoted(name) + ": ");
    p.child(value);
  }
  // With no fields the opening and closing braces meet as `{}`. Otherwise the first field was
  // preceded by a space, and one is added here to match.
  p.text(first ? "}" : " }");
}
void print(Pieces& p, const i_tarno_compiler::EasingCurve& curve) { p.text(i_tarno_compiler::debug_string(curve)); }
void print(Pieces& p, const MouseCursorInner& cursor) {
  if (const auto* builtin = std::get_if<MouseCursorInner::BuiltIn>(&cursor.value)) {
    p.text("BuiltIn(");
    p.child(builtin->value);
    p.text(")");
    return;
  }
  const auto& custom = std::get<MouseCursorInner::CustomMouseCursor>(cursor.value);
  p.text("CustomMouseCursor { image: ");
  p.child(custom.image);
  p.text(", hotspot_x: ");
  p.child(custom.hotspot_x);
  p.text(", hotspot_y: ");
  p.child(custom.hotspot_y);
  p.text(" }");
}
void print(Pieces& p, const RadialGradientShape& shape) {
  if (const auto* circle = std::get_if<RadialGradientShape::Circle>(&shape.value)) {
    p.text("Circle(");
    p.optional_child(circle->radius);
    p.text(")");
    return;
  }
  p.text("Ellipse(");
  p.optional_pair(std::get<RadialGradientShape::Ellipse>(shape.value).radii);
  p.text(")");
}
void print(Pieces& p, const i_tarno_compiler::EnumerationValue& value) {
  p.text(value.enumeration->name + "." + std::string(value.to_string()));
}
void print(Pieces& p, Orientation orientation) { p.text(orientation_debug_name(orientation)); }
void print(Pieces& p, MinMaxOp op) { p.text(op == MinMaxOp::Min ? "Min" : "Max"); }
void print(Pieces& p, const std::vector<float>& values) {
  std::vector<std::string> texts;
  for (float v : values) texts.push_back(debug_number(v));
  p.text(debug_list(texts, false));
}
void print(Pieces& p, const std::vector<std::variant<Expression, LayoutRepeatedElement>>& elements) {
  p.list(elements, [&](const auto& element) {
    if (const auto* child = std::get_if<Expression>(&element)) {
      p.text("Left(");
      p.child(*child);
    } else {
      p.text("Right(");
      describe_repeated_element(p, std::get<LayoutRepeatedElement>(element));
    }
    // Closes whichever of `Left(` and `Right(` was opened above.
    p.text(")");
  });
}
void print(Pieces& p, const std::vector<std::variant<Expression::FlexboxItemInfoTriple, LayoutRepeatedElement>>& elements) {
  p.list(elements, [&](const auto& element) {
    if (const auto* triple = std::get_if<Expression::FlexboxItemInfoTriple>(&element)) {
      p.text("Left((");
      p.child(triple->h_info);
      p.text(", ");
      p.child(triple->v_info);
      p.text(", ");
      p.child(triple->flex_props);
      // Closes the inner parenthesis of the triple; the outer one is closed after the branches,
      // giving `Left((h, v, flex))` in all.
      p.text(")");
    } else {
      p.text("Right(");
      describe_repeated_element(p, std::get<LayoutRepeatedElement>(element));
    }
    p.text(")");
  });
}
void print(Pieces& p, const std::vector<std::variant<Expression, GridLayoutRepeatedElement>>& elements) {
  p.list(elements, [&](const auto& element) {
    if (const auto* child = std::get_if<Expression>(&element)) {
      p.text("Left(");
      p.child(*child);
      p.text(")");
      // Returns with its parenthesis already closed, because the other case closes its own
      // together with the record.
      return;
    }
    const auto& repeated = std::get<GridLayoutRepeatedElement>(element);
    p.text("Right(GridLayoutRepeatedElement { new_row: ");
    p.text(repeated.new_row ? "true" : "false");
    p.text(", repeater_index: " + debug_string(repeated.repeater_index));
    p.text(", row_child_templates: " + row_templates_text(repeated.row_child_templates) + " })");
  });
}
void print(Pieces& p, const std::vector<FlexboxMeasureCell>& cells) { flexbox_cells(p, cells); }
void print(Pieces& p, const std::vector<BoxMeasureCell>& cells) {
  p.list(cells, [&](const BoxMeasureCell& cell) {
    if (const auto* fixed = std::get_if<BoxMeasureCell::Static>(&cell.value)) {
      p.text("Static { info: ");
      p.child(fixed->info);
      p.text(" }");
    } else {
      p.text("Repeated(");
      describe_repeated_element(p, std::get<LayoutRepeatedElement>(cell.value));
      p.text(")");
    }
  });
}

// Describes one node and leaves its children as holes. The form is chosen at compile time for each
// alternative: the bare name, the name with its member in parentheses, or a record with named
// fields. Each member picks its `print` overload by type, so a member of a new type needs one.
void describe_alternative(const Expression& expression, Pieces& p) {
  visit_alternative(
      expression, [&p](const auto& node) {
        using A = Alternative<std::decay_t<decltype(node)>>;
        if constexpr (A::kForm == DebugForm::Unit) {
          p.text(A::kName);
        } else if constexpr (A::kForm == DebugForm::Tuple) {
          p.text(A::kName);
          p.text("(");
          for_each_field(node, [&p](std::string_view, const auto& member) { print(p, member); });
          p.text(")");
        } else {
          p.open_record(A::kName);
          for_each_field(node, [&p](std::string_view name, const auto& member) {
            p.field(name);
            print(p, member);
          });
          p.close_record();
        }
      });
}

}  // namespace

std::string operator_debug_string(char32_t op) { return "'" + utf8(op) + "'"; }

// The operators that `type_of` types as boolean whatever their operands are. Each is a single code
// point, so an operator written with two characters in the source must already have been reduced
// to one.
bool is_comparison_or_logic(char32_t op) {
  switch (op) {
    case U'=':
    case U'!':
    case U'<':
    case U'>':
    case U'≤':
    case U'≥':
    case U'&':
    case U'|': return true;
    default: return false;
  }
}

[[noreturn]] void absent_value() { internal_error("called `Option::unwrap()` on a `None` value"); }

// Prints without recursion: a piece of text goes to the output, and a child is replaced by its own
// pieces. Text and children share one stack, which keeps what follows a child waiting until that
// child is printed completely.
std::string debug_string(const Expression& expression) {
  std::string out;
  std::vector<Piece> stack{&expression};
  std::vector<Piece> pieces;
  while (!stack.empty()) {
    // Moved out before the entry is removed, as the stack changes below while the piece is still
    // in use.
    Piece piece = std::move(stack.back());
    stack.pop_back();
    if (auto* text = std::get_if<std::string>(&piece)) {
      out += *text;
      continue;
    }
    pieces.clear();
    Pieces builder(pieces);
    describe_alternative(*std::get<const Expression*>(piece), builder);
    // Pushed in reverse so that the first piece comes off first. `Some(`, child, `)` goes in as
    // `)`, child, `Some(`, so the closing text is reached only after everything the child expands
    // to.
    std::move(pieces.rbegin(), pieces.rend(), std::back_inserter(stack));
  }
  return out;
}

}  // namespace i_tarno_compiler::llr
