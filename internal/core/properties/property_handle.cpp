#include "core/properties/property_handle.h"

#include <atomic>
#include <limits>
#include <new>
#include <utility>

#include "common/internal_error.h"
#include "core/debug_log.h"

namespace i_tarno_core::properties {

alignas(4) const std::uint32_t CONSTANT_MARKER = 0;

namespace {

DependencyNode* node_at(std::uintptr_t word) { return reinterpret_cast<DependencyNode*>(word); }

#if defined(__SANITIZE_ADDRESS__)
#define TARNO_POOL_REGISTRATION_NODES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNO_POOL_REGISTRATION_NODES 0
#endif
#endif
#ifndef TARNO_POOL_REGISTRATION_NODES
#define TARNO_POOL_REGISTRATION_NODES 1
#endif

// Registration nodes come and go at the rate of reads inside bindings (every re-evaluation
// frees a binding's nodes and makes them again), so each thread keeps its freed nodes on a
// free list: taking and giving back are a few pointer moves instead of a trip through the
// allocator. The list is capped so that a burst does not pin its memory. Under
// AddressSanitizer every node goes to the allocator, so that a node used after its free is
// still caught.
//
// The state is trivially destructible so that it stays usable while other thread-local
// objects die: once the thread's drain has run, nodes go straight back to the allocator.
struct NodePool {
  RegistrationNode* free = nullptr;
  std::size_t count = 0;
  bool drain_armed = false;
  bool closed = false;
};
constinit thread_local NodePool node_pool;

constexpr std::size_t node_pool_capacity = 4096;

struct NodePoolDrain {
  // Written once to construct the object on its thread; never read.
  bool armed = false;
  ~NodePoolDrain() {
    node_pool.closed = true;
    while (RegistrationNode* node = node_pool.free) {
      node_pool.free = node->next_registered;
      delete node;
    }
    node_pool.count = 0;
  }
};
thread_local NodePoolDrain node_pool_drain;

RegistrationNode* new_registration_node() {
  if (TARNO_POOL_REGISTRATION_NODES && node_pool.free != nullptr) {
    RegistrationNode* node = node_pool.free;
    node_pool.free = node->next_registered;
    --node_pool.count;
    node->next_registered = nullptr;
    return node;
  }
  auto* node = new (std::nothrow) RegistrationNode;
  if (node == nullptr) i_tarno_common::internal_error("allocation failed");
  return node;
}

// The node is already unlinked from its list. `uncapped`: the caller is about to register
// as many again (a binding evaluated anew), so the pool takes it past its cap.
void free_registration_node(RegistrationNode* node, bool uncapped = false) {
  if (!TARNO_POOL_REGISTRATION_NODES || node_pool.closed || (!uncapped && node_pool.count >= node_pool_capacity)) {
    delete node;
    return;
  }
  if (!node_pool.drain_armed) {
    // The first use constructs the drain on this thread, which schedules it for thread exit.
    node_pool.drain_armed = true;
    node_pool_drain.armed = true;
  }
  node->node.binding = nullptr;
  node->next_registered = node_pool.free;
  node_pool.free = node;
  ++node_pool.count;
}

// Depth-first, most recently registered first, stopping at bindings that were dirty
// already. The walk reads `next` before notifying: a notification may unlink the node it
// came from. Descending into a dependent's own list saves the sibling to come back to on a
// small local stack instead of recursing, because a long chain of bindings would otherwise
// cost one mispredicted return per link; only past the stack's depth does it recurse.
void mark_list_dirty(std::uintptr_t first);

// Answers whether the binding's own dependents still have to be walked.
inline bool mark_one_dirty(BindingHolder* dependent) {
  bool was_dirty = dependent->dirty;
  dependent->dirty = true;
  dependent->vtable->mark_dirty(dependent, was_dirty);
  if (dependent->dependencies == constant_marker_word())
    i_tarno_common::internal_error("Const property marked as dirty");
  return !was_dirty && dependent->dependencies != 0;
}

void mark_list_dirty(std::uintptr_t first) {
  constexpr std::size_t stack_depth = 64;
  std::uintptr_t resume[stack_depth];
  std::size_t depth = 0;
  std::uintptr_t word = first;
  for (;;) {
    if (word == 0) {
      if (depth == 0) return;
      word = resume[--depth];
      continue;
    }
    DependencyNode* node = node_at(word);
    word = node->next;
    BindingHolder* dependent = node->binding;
    if (!mark_one_dirty(dependent)) continue;
    if (depth == stack_depth) {
      mark_list_dirty(dependent->dependencies);
      continue;
    }
    resume[depth++] = word;
    word = dependent->dependencies;
  }
}

// Points the first node of a list at its (new) head word.
void attach_first_node(DependencyListHead* head) {
  if (*head != 0 && *head != constant_marker_word()) node_at(*head)->prev = head;
}

// Makes the property forget its dependents without touching them.
void detach_first_node(DependencyListHead head) {
  if (head != 0 && head != constant_marker_word()) node_at(head)->prev = nullptr;
}

}  // namespace

void BindingHolder::register_self_as_dependency(DependencyListHead* head) {
  RegistrationNode* block = new_registration_node();
  block->next_registered = registered_nodes;
  registered_nodes = block;
  block->node.binding = this;
  insert_dependency_node(head, &block->node);
}

namespace {
void unregister_nodes(BindingHolder& holder, bool uncapped) {
  RegistrationNode* block = holder.registered_nodes;
  holder.registered_nodes = nullptr;
  while (block != nullptr) {
    RegistrationNode* following = block->next_registered;
    unlink_dependency_node(&block->node);
    free_registration_node(block, uncapped);
    block = following;
  }
}
}  // namespace

void BindingHolder::unregister_all_nodes() { unregister_nodes(*this, false); }

void BindingHolder::unregister_all_nodes_for_reevaluation() { unregister_nodes(*this, true); }

void trim_registration_node_pool() {
  while (node_pool.count > node_pool_capacity) {
    RegistrationNode* node = node_pool.free;
    node_pool.free = node->next_registered;
    --node_pool.count;
    delete node;
  }
}

std::size_t pooled_registration_nodes() { return node_pool.count; }

void detach_dependency_list(DependencyListHead* head) {
  detach_first_node(*head);
  *head = 0;
}

void mark_binding_dirty(BindingHolder* binding) {
  if (mark_one_dirty(binding)) mark_list_dirty(binding->dependencies);
}

void mark_dependencies_dirty(DependencyListHead* head) {
  if (*head == constant_marker_word()) return;
  mark_list_dirty(*head);
}

void PropertyHandle::recursion_detected() { i_tarno_common::internal_error("Recursion detected"); }

void PropertyHandle::read_while_locked() {
  // Once per design shown: a loop in a layout is met again at every frame and would flood
  // the output, and the handle has no spare bit to remember a report per property. A later
  // design, or the user's edit of this one, may hold a loop of its own.
  static std::atomic<std::uint64_t> reported_in{std::numeric_limits<std::uint64_t>::max()};
  const std::uint64_t round = i_tarno_core::debug_log::report_round();
  if (reported_in.exchange(round, std::memory_order_relaxed) != round)
    i_tarno_core::debug_log::log_message("Recursion detected");
}

DependencyListHead* PropertyHandle::list_head() const {
  if (BindingHolder* holder = binding()) return &holder->dependencies;
  return &word_;
}

void PropertyHandle::update_bound_or_locked(void* value) {
  // Read while the property is being accessed, inside its own evaluation say: evaluating
  // again would recurse without end, so the reader gets the value stored before.
  if ((word_ & lock_bit) != 0) {
    read_while_locked();
    return;
  }
  lock();
  BindingHolder* holder = binding();
  if (holder == nullptr || !holder->dirty) {
    unlock();
    return;
  }
  holder->unregister_all_nodes_for_reevaluation();
  // Cleared before evaluating, so that a dependency changing during the evaluation marks the
  // binding dirty again instead of leaving a stale value behind.
  holder->dirty = false;
  BindingOutcome outcome =
      with_current_binding(holder, [&] { return holder->vtable->evaluate(holder, value); });
  if (detail::current_binding_holder == nullptr) trim_registration_node_pool();
  // Dirty again: a dependency changed while it evaluated, so the value just stored is already
  // stale. The evaluation about to read it would not hear of that through this binding's list
  // (the mark has passed before it registers), so it is marked now.
  bool stale = holder->dirty;
  unlock();
  if (outcome == BindingOutcome::remove) remove_binding();
  if (stale) [[unlikely]] {
    if (BindingHolder* reader = detail::current_binding_holder) mark_binding_dirty(reader);
  }
}

void PropertyHandle::update_and_register(void* value) {
  update(value);
  register_as_dependency_to_current_binding();
}

void PropertyHandle::register_current_binding() {
  BindingHolder* current = detail::current_binding_holder;
  // A locked property may have no binding, and then its list head is the locked word
  // itself; a reader of a loop's stale value gains nothing from depending on it anyway.
  if ((word_ & lock_bit) != 0) {
    read_while_locked();
    return;
  }
  DependencyListHead* head = list_head();
  if (*head == constant_marker_word()) return;
  current->register_self_as_dependency(head);
}

void PropertyHandle::mark_listed_dirty() {
  check_lock();
  DependencyListHead head = *list_head();
  if (head == constant_marker_word())
    i_tarno_common::internal_error("Constant property being changed ");
  mark_list_dirty(head);
}

void PropertyHandle::set_binding_impl(BindingHolder* holder) {
  lock();
  if (BindingHolder* old = binding()) {
    bool taken = old->vtable->intercept_set_binding(old, holder);
    unlock();
    if (taken) return;
  } else {
    unlock();
  }
  remove_binding();
  if (word_ == constant_marker_word()) {
    holder->dependencies = constant_marker_word();
    word_ = reinterpret_cast<std::uintptr_t>(holder) | binding_bit;
    return;
  }
  holder->dependencies = word_;
  attach_first_node(&holder->dependencies);
  word_ = reinterpret_cast<std::uintptr_t>(holder) | binding_bit;
  mark_dirty();
}

void PropertyHandle::remove_binding() {
  if (BindingHolder* holder = detach_binding()) holder->vtable->binding_drop(holder);
}

BindingHolder* PropertyHandle::detach_binding() {
  check_lock();
  BindingHolder* holder = binding();
  if (holder == nullptr) return nullptr;
  word_ = holder->dependencies;
  attach_first_node(&word_);
  holder->dependencies = 0;
  return holder;
}

void PropertyHandle::release_bound_or_listed() {
  check_lock();
  remove_binding();
  detach_first_node(word_);
  word_ = 0;
}

std::uintptr_t PropertyHandle::take_binding_word() {
  check_lock();
  if (!has_binding()) i_tarno_common::internal_error("taking the binding of an unbound property");
  return std::exchange(word_, 0);
}

void PropertyHandle::adopt_binding_word(std::uintptr_t word) {
  if (word_ != 0) i_tarno_common::internal_error("adopting a binding into a used property");
  word_ = word;
}

void PropertyHandle::make_constant() {
  check_lock();
  DependencyListHead* head = list_head();
  if (*head == constant_marker_word()) return;
  detach_first_node(*head);
  *head = constant_marker_word();
}

void set_constant_properties_erased(void* base, std::span<const std::size_t> offsets) {
  for (std::size_t offset : offsets)
    reinterpret_cast<PropertyHandle*>(static_cast<char*>(base) + offset)->make_constant();
}

#undef TARNO_POOL_REGISTRATION_NODES

}  // namespace i_tarno_core::properties
