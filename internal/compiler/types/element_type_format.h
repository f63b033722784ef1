// Text form of element types for fmt, as messages and document symbols use it.
//
// Kept apart from element_type.h so that only code that formats pulls in fmt.
// Components and builtin elements honour width, fill and alignment; the error
// marker is always "<error>" and globals and interfaces write nothing.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "compiler/types/element_type.h"

template <>
struct fmt::formatter<i_tarno_compiler::ElementType> : fmt::formatter<std::string_view> {
  template <class FormatContext>
  auto format(const i_tarno_compiler::ElementType& type, FormatContext& ctx) const {
    using i_tarno_compiler::ElementTypeKind;
    switch (type.kind()) {
      case ElementTypeKind::Component:
      case ElementTypeKind::Builtin: {
        const std::string text = type.to_string();
        return fmt::formatter<std::string_view>::format(text, ctx);
      }
      case ElementTypeKind::Error: return fmt::format_to(ctx.out(), "<error>");
      case ElementTypeKind::Global:
      case ElementTypeKind::Interface: return ctx.out();
    }
    return ctx.out();
  }
};
