// A language edition of the UI language: a major and a minor number.
//
// Only the value and its order live here; which editions exist and how an
// edition is chosen belong to the compiler configuration.
#pragma once

#include <compare>
#include <cstdint>

namespace i_tarno_compiler::tarno_edition {

struct TarnoEdition {
  std::uint32_t major = 1;
  std::uint32_t minor = 0;

  auto operator<=>(const TarnoEdition&) const = default;
  bool operator==(const TarnoEdition&) const = default;
};

}  // namespace i_tarno_compiler::tarno_edition
