// Support for constant function tables: references to an object through its type's table,
// and the memory layout that table owners report.
//
// A table is a struct of operation pointers (some hold data words) in a fixed slot order,
// one constant instance per implementing type; the address of that instance identifies the
// type. Every operation takes its object as the pair (table, object) before its own
// arguments. Objects reached this way never move while referenced.
//
// Knows nothing of item trees or items: those tables are declared by their users.
#pragma once

#include <cstddef>

namespace tarno_vtable {

// Size and alignment of an object or of an owner's block, in bytes.
struct Layout {
  std::size_t size = 0;
  std::size_t align = 1;
  friend bool operator==(const Layout&, const Layout&) = default;
};

// Read access to an object through its table. The object's reactive cells still change
// through it (they are the objects' own business); what a `VRef` never does is destroy or
// move the object.
template <class VTable>
struct VRef {
  const VTable* vtable = nullptr;
  void* object = nullptr;

  bool is_null() const { return object == nullptr; }
  // The object as T; the caller has checked the table.
  template <class T>
  T& as() const {
    return *static_cast<T*>(object);
  }
  // The object as T when its table is `table`, else null.
  template <class T>
  T* downcast(const VTable& table) const {
    return vtable == &table ? static_cast<T*>(object) : nullptr;
  }
  friend bool operator==(const VRef&, const VRef&) = default;
};

// The mutable form, handed to the operations that end an object's life.
template <class VTable>
struct VRefMut {
  const VTable* vtable = nullptr;
  void* object = nullptr;

  operator VRef<VTable>() const { return {vtable, object}; }
  template <class T>
  T& as() const {
    return *static_cast<T*>(object);
  }
  friend bool operator==(const VRefMut&, const VRefMut&) = default;
};

}  // namespace tarno_vtable
