/*
 * Joins a fixed prefix per kind to the member name, then replaces dashes in place.
 */
#include "compiler/generator/accessor_names.h"

#include <algorithm>

namespace i_tarno_compiler {

namespace {

std::string_view prefix(AccessorKind kind) {
  switch (kind) {
    case AccessorKind::Get: return "get_";
    case AccessorKind::Set: return "set_";
    case AccessorKind::Invoke: return "invoke_";
    case AccessorKind::On: return "on_";
  }
  // Reached only by a value outside the enumerators.
  return "get_";
}

}  // namespace

std::string rust_accessor_name(std::string_view name, AccessorKind kind) {
  std::string out(prefix(kind));
  const std::size_t start = out.size();
  out += name;
  // Not reversible: with Get, a-b and a_b both give get_a_b.
  std::replace(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), '-', '_');
  return out;
}

}  // namespace i_tarno_compiler
