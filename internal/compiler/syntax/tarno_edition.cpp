/*
 * Turns written editions into major and minor numbers and words the messages for editions that
 * fail. Parsing and range checking are separate steps: parse accepts well-formed numbers outside
 * the supported range, and check_supported judges them afterwards. The attribute parser runs both,
 * in that order.
 */
#include "compiler/syntax/tarno_edition.h"

#include <fmt/format.h>

namespace i_tarno_compiler {

namespace {

// Rejecting a leading zero leaves each number one spelling: "0" passes, "01" and "" don't.
std::optional<std::uint32_t> number(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after every digit keeps value small enough that the next multiplication by 10 fits
    // 64 bits; "4294967296" stops here.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::string TarnoEdition::to_string() const { return fmt::format("{}.{}", major, minor); }

tl::expected<TarnoEdition, std::string> TarnoEdition::parse(std::string_view text) {
  std::size_t dot = text.find('.');
  std::optional<std::uint32_t> major;
  std::optional<std::uint32_t> minor;
  if (dot != std::string_view::npos) {
    major = number(text.substr(0, dot));
    // The split is at the first dot, so "1.19.2" gives the minor text "19.2", which number
    // rejects.
    minor = number(text.substr(dot + 1));
  }
  if (!major || !minor)
    return tl::make_unexpected(
        fmt::format("'{}' is not a Tarno edition: write the major and minor version, such as \"{}\"", text,
                    kLatestEdition.to_string()));
  return TarnoEdition{*major, *minor};
}

tl::expected<TarnoEdition, std::string> TarnoEdition::parse_rust_macro_attribute(std::string_view value) {
  // A lone quote is both front and back; the size test stops it before size() - 2 can wrap.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"')
    return tl::make_unexpected(fmt::format("'edition' takes a string, such as \"{}\"", kLatestEdition.to_string()));
  auto edition = parse(value.substr(1, value.size() - 2));
  if (!edition) return edition;
  if (auto problem = check_supported(*edition, "'edition'", rust_macro_fix())) return tl::make_unexpected(*problem);
  return edition;
}

std::optional<std::string> TarnoEdition::behavior_change_warning(std::string_view subject) const {
  if (!(*this < kLatestEdition)) return std::nullopt;
  // The documentation of the behaviour changes has no address of its own yet.
  return fmt::format(
      "'{}' is {}, so the language behavior changes up to {} don't apply: review them, then raise it to {}", subject,
      to_string(), kLatestEdition.to_string(), kLatestEdition.to_string());
}

// Major decides before minor, and both compare as numbers: 2.0 is newer than 1.19, 1.9 older than
// 1.18. The subject is inserted as given, so callers supply its quotes.
std::optional<std::string> check_supported(TarnoEdition edition, std::string_view subject, std::string_view fix) {
  if (edition > kLatestEdition)
    return fmt::format("{} is {}, newer than Tarno {}: upgrade Tarno, or {}", subject, edition.to_string(),
                       kLatestEdition.to_string(), fix);
  if (edition < kFirstEdition)
    return fmt::format("{} is {}, older than {}, the first edition", subject, edition.to_string(),
                       kFirstEdition.to_string());
  return std::nullopt;
}

std::string project_file_fix() { return fmt::format("set \"edition\": \"{}\"", kLatestEdition.to_string()); }
std::string rust_macro_fix() { return fmt::format("set '#[edition = \"{}\"]'", kLatestEdition.to_string()); }
std::string configuration_fix() { return fmt::format("use edition {}", kLatestEdition.to_string()); }
std::string missing_edition_message() {
  return fmt::format("'edition' is missing: add \"edition\": \"{}\"", kLatestEdition.to_string());
}

}  // namespace i_tarno_compiler
