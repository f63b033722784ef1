// Alias resolution and debugging texts of the builtin element records.
#include "compiler/types/native_class.h"

#include <fmt/format.h>

namespace i_tarno_compiler {

std::optional<std::string_view> NativeClass::lookup_alias(std::string_view name) const {
  // Every property lookup of a builtin asks, and aliases are few: only when
  // a class has an alias of that name can a nearer real member hide it.
  const NativeClass* holder = this;
  auto found = holder->deprecated_aliases.end();
  for (; holder; holder = holder->parent.get())
    if (found = holder->deprecated_aliases.find(name); found != holder->deprecated_aliases.end()) break;
  if (!holder) return std::nullopt;
  for (const NativeClass* c = this; c != holder; c = c->parent.get())
    if (c->properties.contains(name)) return std::nullopt;
  return found->second;
}

std::string BuiltinPropertyDefault::debug_string() const {
  struct Visitor {
    std::string operator()(const None&) const { return "None"; }
    std::string operator()(const Computed&) const { return "Computed"; }
    std::string operator()(const Expr&) const { return "Expr(..)"; }
    std::string operator()(const ElementFunction& f) const {
      return fmt::format("ElementFunction({})", i_tarno_compiler::to_string(f.function));
    }
    std::string operator()(const RuntimeValue& f) const {
      return fmt::format("RuntimeValue({})", i_tarno_compiler::to_string(f.function));
    }
    std::string operator()(const BuiltinFunction& f) const {
      return fmt::format("BuiltinFunction({})", i_tarno_compiler::to_string(f.function));
    }
  };
  return std::visit(Visitor{}, value);
}

}  // namespace i_tarno_compiler
