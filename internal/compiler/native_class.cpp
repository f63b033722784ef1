// Alias resolution and debugging texts of the builtin element records.
#include "compiler/native_class.h"

#include <fmt/format.h>

namespace i_tarno_compiler::native_class {

std::optional<std::string> NativeClass::lookup_alias(std::string_view name) const {
  // Every property lookup of a builtin asks, and few classes have aliases:
  // past the last class that has any, nothing can be found.
  const NativeClass* last_with_aliases = nullptr;
  for (const NativeClass* c = this; c; c = c->parent.get())
    if (!c->deprecated_aliases.empty()) last_with_aliases = c;
  if (!last_with_aliases) return std::nullopt;
  const std::string key(name);
  for (const NativeClass* c = this; c; c = c->parent.get()) {
    if (auto found = c->deprecated_aliases.find(key); found != c->deprecated_aliases.end()) return found->second;
    if (c == last_with_aliases || c->properties.contains(key)) return std::nullopt;
  }
  return std::nullopt;
}

std::string BuiltinPropertyDefault::debug_string() const {
  struct Visitor {
    std::string operator()(const None&) const { return "None"; }
    std::string operator()(const Computed&) const { return "Computed"; }
    std::string operator()(const Expr&) const { return "Expr(..)"; }
    std::string operator()(const ElementFunction& f) const {
      return fmt::format("ElementFunction({})", expression_tree::to_string(f.function));
    }
    std::string operator()(const RuntimeValue& f) const {
      return fmt::format("RuntimeValue({})", expression_tree::to_string(f.function));
    }
    std::string operator()(const BuiltinFunction& f) const {
      return fmt::format("BuiltinFunction({})", expression_tree::to_string(f.function));
    }
  };
  return std::visit(Visitor{}, value);
}

}  // namespace i_tarno_compiler::native_class
