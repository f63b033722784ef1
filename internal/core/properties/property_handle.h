// The untyped heart of the reactive property engine: one tagged word per property, the
// intrusive lists through which a property knows the bindings that read it, and the
// header every binding object starts with.
//
// The engine is pull-based and lazy: a write or a changed dependency only marks dependents
// dirty; a dirty binding is evaluated the next time its property is read. Dependencies are
// found dynamically: whatever a binding reads while it evaluates registers that binding.
//
// Single-threaded: a property, its bindings and its dependents belong to one thread. The
// lock bit of the handle detects re-entrancy, not concurrency. Nothing here may move once
// it has taken part in a binding: lists hold the addresses of handles and holders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace i_tarno_core::properties {

struct BindingHolder;

// Only the address matters: a list head holding it means "constant, nobody may depend".
alignas(4) extern const std::uint32_t CONSTANT_MARKER;

inline std::uintptr_t constant_marker_word() {
  return reinterpret_cast<std::uintptr_t>(&CONSTANT_MARKER);
}

// One link of a dependents list. `next` comes first so that a node's address is the
// address of its `next` word: `prev` then always points at "the word that points at me",
// whether that is a list head or the preceding node.
struct DependencyNode {
  std::uintptr_t next = 0;
  std::uintptr_t* prev = nullptr;
  BindingHolder* binding = nullptr;
};

// What a binding allocates for each property it reads: owned by the binding, linked into
// the list of the property that was read.
struct RegistrationNode {
  RegistrationNode* next_registered = nullptr;
  DependencyNode node;
};

// A list head word: 0, the address of the first DependencyNode, or the constant marker.
using DependencyListHead = std::uintptr_t;

enum class BindingOutcome : bool { keep = false, remove = true };

// Identity of the exact run-time type of a common property, compared by address.
using TypeTag = const void*;
template <class T>
inline constexpr char type_tag_storage = 0;
template <class T>
TypeTag type_tag_of() {
  return &type_tag_storage<T>;
}

// A binding's shared common property, tagged with its exact type.
struct CommonPropertyRef {
  TypeTag type = nullptr;
  void* pointer = nullptr;
};

// Seven operations in a fixed slot order; every binding kind, tracker and change tracker
// is one static table. Each receives the holder first.
struct BindingVTable {
  // Unregister all registration nodes, drop the payload, free the holder.
  void (*binding_drop)(BindingHolder* self);
  // Compute the value into the untyped value slot of the property.
  BindingOutcome (*evaluate)(BindingHolder* self, void* value);
  // Told after `dirty` was set; `was_dirty` is the flag's previous value.
  void (*mark_dirty)(BindingHolder* self, bool was_dirty);
  // Offered every plain set; true = handled, the binding stays installed.
  bool (*intercept_set)(BindingHolder* self, const void* value);
  // Offered every new binding; true = this binding now owns `new_binding` and stays.
  bool (*intercept_set_binding)(BindingHolder* self, BindingHolder* new_binding);
  std::optional<float> (*velocity)(const BindingHolder* self);
  std::optional<CommonPropertyRef> (*common_property)(const BindingHolder* self);
};

// Header of every heap binding object; the binding's own payload follows it. A fresh
// holder is dirty with both lists empty.
struct BindingHolder {
  // Dependents of the property this binding is installed on (moved here from the handle),
  // the constant marker, or 0.
  DependencyListHead dependencies = 0;
  // Properties read during the last evaluation; freed before each evaluation.
  RegistrationNode* registered_nodes = nullptr;
  const BindingVTable* vtable = nullptr;
  bool dirty = true;
  // Where the holder sits in its binding arena's block; 0 for a holder of its own on the
  // heap.
  std::uint32_t arena_offset = 0;

  // Makes this holder a dependent of an arbitrary list (renderer caches, trackers).
  // Aborts with "allocation failed" when the node cannot be allocated.
  void register_self_as_dependency(DependencyListHead* head);
  // Unlinks and frees every registration node.
  void unregister_all_nodes();
  // The same before the holder is evaluated again: the nodes wait, past the thread's cap
  // of kept nodes, for the registrations the evaluation makes, so that a tracker of a whole
  // frame's reads takes its nodes back instead of allocating them all again.
  // `trim_registration_node_pool` gives the surplus back once no evaluation runs.
  void unregister_all_nodes_for_reevaluation();
};

// Frees the nodes this thread keeps beyond its cap; called when an outermost evaluation ends.
void trim_registration_node_pool();
// The registration nodes this thread keeps for reuse.
std::size_t pooled_registration_nodes();

namespace detail {
// constinit keeps reads free of the thread-local wrapper call: reads outside any binding
// are the common case and must cost one load.
constinit inline thread_local BindingHolder* current_binding_holder = nullptr;
}  // namespace detail

// The binding being evaluated on this thread, or null. Reads register into it.
inline BindingHolder* current_binding() { return detail::current_binding_holder; }
// Sets the current binding and returns the previous one; callers restore it.
inline BindingHolder* exchange_current_binding(BindingHolder* holder) {
  return std::exchange(detail::current_binding_holder, holder);
}

// Runs `f` with `holder` (possibly null) as the current binding, restoring the previous
// one afterwards.
template <class F>
decltype(auto) with_current_binding(BindingHolder* holder, F&& f) {
  struct Restore {
    BindingHolder* saved;
    ~Restore() { exchange_current_binding(saved); }
  } restore{exchange_current_binding(holder)};
  return f();
}

// Lists are generic over what their nodes carry: a node is any type whose first two fields
// are `next` and `prev` as in DependencyNode (a model's listener list carries listeners).
// Unlinks a node from whatever list it is in and clears its links.
template <class Node>
void unlink_node(Node* node) {
  if (node->prev != nullptr) *node->prev = node->next;
  if (node->next != 0) reinterpret_cast<Node*>(node->next)->prev = node->prev;
  node->next = 0;
  node->prev = nullptr;
}
// Inserts a node at the front of a list.
template <class Node>
void insert_node(DependencyListHead* head, Node* node) {
  node->next = *head;
  node->prev = head;
  *head = reinterpret_cast<std::uintptr_t>(node);
  if (node->next != 0) reinterpret_cast<Node*>(node->next)->prev = &node->next;
}

inline void unlink_dependency_node(DependencyNode* node) { unlink_node(node); }
inline void insert_dependency_node(DependencyListHead* head, DependencyNode* node) {
  insert_node(head, node);
}

// Makes a list's owner forget its nodes without touching them (they stay linked to each
// other) and empties the head. Used when the owner of a list dies.
void detach_dependency_list(DependencyListHead* head);

// Marks every binding of a list dirty, depth-first, most recently registered first,
// stopping at bindings that were dirty already. No lock check: touches holders only.
void mark_dependencies_dirty(DependencyListHead* head);

// Marks one binding dirty and, on its clean-to-dirty change, everything that depends on it.
void mark_binding_dirty(BindingHolder* binding);

// The tagged word at the start of every property. Bit 0 is the lock bit (the property is
// being accessed), bit 1 the binding bit (the rest of the word is a BindingHolder).
class PropertyHandle {
 public:
  PropertyHandle() = default;
  PropertyHandle(const PropertyHandle&) = delete;
  PropertyHandle& operator=(const PropertyHandle&) = delete;
  // Removes the binding and detaches dependents so that they never write into this
  // handle again; they keep working.
  ~PropertyHandle() { release(); }

  // Evaluates a dirty binding into `value`; a Remove outcome removes the binding. On a
  // property that is being accessed (a binding loop) it evaluates nothing, so that the
  // value stored before is read; see read_while_locked().
  void update(void* value) {
    // Inline for the common cases (unbound, or bound and clean, and not locked) so that a
    // read of an up-to-date property costs a few loads; the rest goes out of line.
    std::uintptr_t word = word_;
    if ((word & tag_mask) == 0) return;
    if ((word & tag_mask) == binding_bit && !holder_at(word)->dirty) return;
    update_bound_or_locked(value);
  }
  void register_as_dependency_to_current_binding() {
    if (detail::current_binding_holder != nullptr) register_current_binding();
  }
  // The rest of a tracked read when reads_up_to_date_value() is false: update, then
  // registration of the current binding. One call, so that a deep chain of evaluations
  // costs as few nested frames per link as possible. A locked property registers nobody.
  void update_and_register(void* value);
  // True when a read may skip update, registration and the lock check altogether: not
  // locked, no binding or a clean one, and no evaluation running on this thread.
  bool reads_up_to_date_value() const {
    if (detail::current_binding_holder != nullptr) return false;
    std::uintptr_t word = word_;
    if ((word & tag_mask) == 0) return true;
    return (word & tag_mask) == binding_bit && !holder_at(word)->dirty;
  }
  // Notifies all dependents. Aborts on a constant property. Inline for a property nobody
  // depends on yet, as every binding just installed on a new item is.
  void mark_dirty() {
    std::uintptr_t word = word_;
    if (word == 0) return;
    if ((word & tag_mask) == binding_bit && holder_at(word)->dependencies == 0) return;
    mark_listed_dirty();
  }
  // Installs `holder`; ownership passes to the property or to the intercepting binding.
  void set_binding_impl(BindingHolder* holder);
  void remove_binding();
  // Takes the binding out without dropping it: the dependents stay on this handle and the
  // returned holder (owned by the caller) has none. Null when unbound.
  BindingHolder* detach_binding();
  // Forgets the dependents and refuses new ones; an installed binding stays and is still
  // evaluated lazily.
  void make_constant();
  // The end of this handle's life, done early: what the destructor does. Inline for the
  // common case of a property nobody bound or read inside a binding: items are dropped
  // with dozens of those each.
  void release() {
    if (word_ != 0) release_bound_or_listed();
  }

  bool has_binding() const { return (word_ & binding_bit) != 0; }
  // The installed binding or null. Does not check the lock.
  BindingHolder* binding() const { return has_binding() ? holder_at(word_) : nullptr; }
  bool is_constant() const { return *list_head() == constant_marker_word(); }

  // Aborts with "Recursion detected" when the property is being accessed.
  void check_lock() const {
    if ((word_ & lock_bit) != 0) recursion_detected();
  }
  void lock() {
    check_lock();
    word_ |= lock_bit;
  }
  void unlock() { word_ &= ~lock_bit; }

  // Takes the whole word out, leaving an empty handle; the dependents in the moved
  // binding's holder go with it. Only when a binding is installed.
  std::uintptr_t take_binding_word();
  // Adopts a word taken by take_binding_word() into an empty, unused handle.
  void adopt_binding_word(std::uintptr_t word);

 private:
  static constexpr std::uintptr_t lock_bit = 1;
  static constexpr std::uintptr_t binding_bit = 2;
  static constexpr std::uintptr_t tag_mask = 3;

  static BindingHolder* holder_at(std::uintptr_t word) {
    return reinterpret_cast<BindingHolder*>(word & ~tag_mask);
  }
  [[noreturn]] static void recursion_detected();
  // A read of a property that is being accessed: a binding loop that the compiler could
  // only warn about (through a window's layout, say). Reported once, never fatal.
  static void read_while_locked();
  DependencyListHead* list_head() const;
  void update_bound_or_locked(void* value);
  void register_current_binding();
  void release_bound_or_listed();
  void mark_listed_dirty();

  // mutable: reads of a property update its binding and dependents through const access.
  mutable std::uintptr_t word_ = 0;
};

// Properties embed the handle by the thousand: it must stay one word.
static_assert(sizeof(PropertyHandle) == sizeof(std::uintptr_t));

// Marks as constant every property handle at `base + offset` for each offset.
void set_constant_properties_erased(void* base, std::span<const std::size_t> offsets);

}  // namespace i_tarno_core::properties
