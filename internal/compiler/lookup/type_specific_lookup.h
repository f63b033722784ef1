// The values that the expected type of an expression implies: a colour name
// where a colour or brush is expected, an easing curve where an easing is,
// a cursor shape where a mouse cursor is, and the values of the expected
// enumeration.
//
// Only the qualified spelling of such a value is offered here, for hints that
// tell the author how to name a value that a property shadows. Stateless; the
// fixed tables are built once per process and only read afterwards.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "compiler/lookup/lookup_ctx.h"

namespace i_tarno_compiler::lookup {

struct TypeSpecificLookup {
  // "Colors.red", "Easing.ease-in", "MouseCursor.pointer" or "{Enum}.{value}"
  // for a `name` (normalised, compared exactly) that the context's expected
  // type implies; none for any other name or type.
  static std::optional<std::string> qualified_name(const LookupCtx& ctx, std::string_view name);
};

}  // namespace i_tarno_compiler::lookup
