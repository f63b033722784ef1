// The builtin functions of the language: their identities, signatures and
// the facts the interpreter and the checks need (purity, run-time context).
//
// Signatures are built once per process on first use and shared read-only
// (atomic counts), so every compilation and thread gets the same records.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "compiler/expression_tree/builtin_functions.def"
#include "compiler/types/expression_types.h"
#include "compiler/types/langtype.h"

namespace i_tarno_compiler {

// One per line of builtin_functions.def, in its order.
enum class BuiltinFunctionKind : std::uint8_t {
#define TARNO_BUILTIN_ENUM(name, purity, context, cost, constness) name,
  TARNO_BUILTIN_FUNCTIONS(TARNO_BUILTIN_ENUM)
#undef TARNO_BUILTIN_ENUM
};

inline constexpr std::size_t kBuiltinFunctionCount = 0
#define TARNO_BUILTIN_COUNT(name, purity, context, cost, constness) +1
    TARNO_BUILTIN_FUNCTIONS(TARNO_BUILTIN_COUNT)
#undef TARNO_BUILTIN_COUNT
    ;

// A builtin function; only `ImplicitLayoutInfo` uses the orientation.
struct BuiltinFunction {
  BuiltinFunctionKind kind = BuiltinFunctionKind::GetWindowScaleFactor;
  Orientation orientation = Orientation::Horizontal;

  // Implicit: almost every builtin is named by its kind alone.
  constexpr BuiltinFunction(BuiltinFunctionKind k) : kind(k) {}  // NOLINT(google-explicit-constructor)
  constexpr BuiltinFunction(BuiltinFunctionKind k, Orientation o) : kind(k), orientation(o) {}

  constexpr bool operator==(const BuiltinFunction& other) const {
    return kind == other.kind && (kind != BuiltinFunctionKind::ImplicitLayoutInfo || orientation == other.orientation);
  }
};

// The shared signature; builds the table on the first call from any thread.
// One branch and one atomic increment afterwards.
std::shared_ptr<const i_tarno_compiler::Function> ty(BuiltinFunction function);

// False for the builtins that change elements, windows, models, timers, fonts
// or the platform.
bool is_pure(BuiltinFunction function);

// Whether the run-time implementation receives the run-time context.
bool runtime_function_takes_context(BuiltinFunction function);

// When a call of constant arguments gives a constant.
enum class BuiltinConstness : std::uint8_t {
  Const,
  NotConst,
  // Once the binding analysis knows the window scale factor, the default font
  // size or the sizes of the images.
  IfScaleFactorKnown,
  IfFontSizeKnown,
  IfImageSizesKnown,
};
BuiltinConstness constness(BuiltinFunction function);

// What the low-level inliner counts for copying a call; none for the calls it
// never copies.
std::optional<std::uint64_t> inline_cost(BuiltinFunction function);

// The alternative's name; `ImplicitLayoutInfo(Horizontal)` with its orientation.
std::string to_string(BuiltinFunction function);

}  // namespace i_tarno_compiler
