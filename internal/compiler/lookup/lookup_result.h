// What a name lookup yields: a value, an enumeration type, a builtin namespace
// or something that can only be called.
//
// Results are plain values owned by whoever receives them: every scope builds
// a fresh one per entry. Expressions inside are deep copies; elements are
// held weakly, enumerations and references shared.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "compiler/expression_tree/expression_tree.h"
#include "compiler/support/box.h"
#include "compiler/syntax/parser/parser.h"
#include "compiler/types/langtype.h"

namespace i_tarno_compiler {

// The builtin namespaces, in declaration order.
enum class BuiltinNamespace : std::uint8_t { Colors, Easing, Math, Key, FontWeight, MouseCursor, TarnoInternal };

// "Colors", "Easing", "Math", "Key", "FontWeight", "MouseCursor", "TarnoInternal".
std::string_view display_text(BuiltinNamespace ns);

// Something that can only be called.
struct LookupResultCallable {
  // A callback, a declared function or a builtin function.
  struct Callable {
    i_tarno_compiler::Callable callable;
  };
  // A builtin macro, expanded by the macro lowering when called.
  struct Macro {
    BuiltinMacroFunction macro;
  };
  // A function called on a value or element: `base` becomes the call's first
  // argument, `base_node` is where it was written.
  struct MemberFunction {
    Box<LookupResultCallable> member;
    i_tarno_compiler::Expression base;
    std::optional<NodeOrToken> base_node;
  };
  using Value = std::variant<Callable, Macro, MemberFunction>;
  Value value;
};

struct LookupResult {
  // A value; `deprecated` is the warning its use earns.
  struct Expression {
    i_tarno_compiler::Expression expression;
    std::optional<std::string> deprecated;
  };
  struct Enumeration {
    std::shared_ptr<const i_tarno_compiler::Enumeration> enumeration;
  };
  struct Namespace {
    BuiltinNamespace ns;
  };
  struct Callable {
    LookupResultCallable callable;
  };
  using Value = std::variant<Expression, Enumeration, Namespace, Callable>;
  Value value;

  static LookupResult expression(i_tarno_compiler::Expression expression,
                                 std::optional<std::string> deprecated = std::nullopt);
  static LookupResult enumeration(std::shared_ptr<const i_tarno_compiler::Enumeration> enumeration);
  static LookupResult builtin_namespace(BuiltinNamespace ns);
  static LookupResult callable(LookupResultCallable callable);
  static LookupResult builtin_function(BuiltinFunction function);
  static LookupResult macro(BuiltinMacroFunction macro);

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* as() const {
    return std::get_if<T>(&value);
  }
  template <class T>
  T* as() {
    return std::get_if<T>(&value);
  }

  // A value result that carries a deprecation message.
  bool is_deprecated() const;
};

}  // namespace i_tarno_compiler
