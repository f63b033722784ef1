// A language edition of the UI language: a major and a minor number, the
// range of editions this compiler supports, and the messages for editions
// outside it.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace i_tarno_compiler {

struct TarnoEdition {
  std::uint32_t major = 1;
  std::uint32_t minor = 0;

  auto operator<=>(const TarnoEdition&) const = default;
  bool operator==(const TarnoEdition&) const = default;

  // "1.19".
  std::string to_string() const;
  // Two decimal numbers joined by ".", without leading zeros, signs or blanks.
  static tl::expected<TarnoEdition, std::string> parse(std::string_view text);
  // The value of a `#[edition = "..."]` attribute as written, quotes included.
  static tl::expected<TarnoEdition, std::string> parse_rust_macro_attribute(std::string_view value);
  // The warning for a project whose edition is older than the latest.
  std::optional<std::string> behavior_change_warning(std::string_view subject) const;
};

inline constexpr TarnoEdition kFirstEdition{1, 18};
inline constexpr TarnoEdition kLatestEdition{1, 19};

// Nothing when `edition` is supported; else "{subject} is ..., newer than
// ...: upgrade Tarno, or {fix}" or "... older than ..., the first edition".
std::optional<std::string> check_supported(TarnoEdition edition, std::string_view subject, std::string_view fix);

// The fix texts of the three places an edition is written.
std::string project_file_fix();   // set "edition": "1.19"
std::string rust_macro_fix();     // set '#[edition = "1.19"]'
std::string configuration_fix();  // use edition 1.19
// 'edition' is missing: add "edition": "1.19"
std::string missing_edition_message();

}  // namespace i_tarno_compiler
