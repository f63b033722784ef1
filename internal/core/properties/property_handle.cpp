#include "core/properties/property_handle.h"

#include <new>
#include <utility>

#include "common/internal_error.h"

namespace i_tarno_core::properties {

alignas(4) const std::uint32_t CONSTANT_MARKER = 0;

namespace {

DependencyNode* node_at(std::uintptr_t word) { return reinterpret_cast<DependencyNode*>(word); }

// The walk reads `next` before notifying: a notification may unlink the node it came from.
void mark_list_dirty(std::uintptr_t first) {
  for (std::uintptr_t word = first; word != 0;) {
    DependencyNode* node = node_at(word);
    word = node->next;
    BindingHolder* dependent = node->binding;
    bool was_dirty = dependent->dirty;
    dependent->dirty = true;
    dependent->vtable->mark_dirty(dependent, was_dirty);
    if (dependent->dependencies == constant_marker_word())
      i_tarno_common::internal_error("Const property marked as dirty");
    if (!was_dirty && dependent->dependencies != 0) mark_list_dirty(dependent->dependencies);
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

void unlink_dependency_node(DependencyNode* node) {
  if (node->prev != nullptr) *node->prev = node->next;
  if (node->next != 0) node_at(node->next)->prev = node->prev;
  node->next = 0;
  node->prev = nullptr;
}

void insert_dependency_node(DependencyListHead* head, DependencyNode* node) {
  node->next = *head;
  node->prev = head;
  *head = reinterpret_cast<std::uintptr_t>(node);
  if (node->next != 0) node_at(node->next)->prev = &node->next;
}

void BindingHolder::register_self_as_dependency(DependencyListHead* head) {
  auto* block = new (std::nothrow) RegistrationNode;
  if (block == nullptr) i_tarno_common::internal_error("allocation failed");
  block->next_registered = registered_nodes;
  registered_nodes = block;
  block->node.binding = this;
  insert_dependency_node(head, &block->node);
}

void BindingHolder::unregister_all_nodes() {
  RegistrationNode* block = registered_nodes;
  registered_nodes = nullptr;
  while (block != nullptr) {
    RegistrationNode* following = block->next_registered;
    unlink_dependency_node(&block->node);
    delete block;
    block = following;
  }
}

void detach_dependency_list(DependencyListHead* head) {
  detach_first_node(*head);
  *head = 0;
}

void mark_dependencies_dirty(DependencyListHead* head) {
  if (*head == constant_marker_word()) return;
  mark_list_dirty(*head);
}

void PropertyHandle::check_lock() const {
  if ((word_ & lock_bit) != 0) i_tarno_common::internal_error("Recursion detected");
}

DependencyListHead* PropertyHandle::list_head() const {
  if (BindingHolder* holder = binding()) return &holder->dependencies;
  return &word_;
}

void PropertyHandle::update_bound_or_locked(void* value) {
  lock();
  BindingHolder* holder = binding();
  if (holder == nullptr || !holder->dirty) {
    unlock();
    return;
  }
  holder->unregister_all_nodes();
  BindingOutcome outcome =
      with_current_binding(holder, [&] { return holder->vtable->evaluate(holder, value); });
  // Cleared only now: a dependency that changed during the evaluation is deliberately lost.
  holder->dirty = false;
  unlock();
  if (outcome == BindingOutcome::remove) remove_binding();
}

void PropertyHandle::register_current_binding() {
  BindingHolder* current = detail::current_binding_holder;
  check_lock();
  DependencyListHead* head = list_head();
  if (*head == constant_marker_word()) return;
  current->register_self_as_dependency(head);
}

void PropertyHandle::mark_dirty() {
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

void PropertyHandle::release() {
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

}  // namespace i_tarno_core::properties
