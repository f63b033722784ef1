// Units of numbers: the suffix a number literal was written with, and the
// canonical unit a number carries once that suffix has been converted.
//
// Only the two enumerations and their text forms live here; the order of the
// values is part of the binary form of types and of the list of valid units in
// error messages, so new values go at the end.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace i_tarno_compiler {

// The unit suffix of a number literal exactly as written.
enum class WrittenUnit {
  None,
  Percent,
  Phx,
  Px,
  Cm,
  Mm,
  In,
  Pt,
  Rem,
  S,
  Ms,
  Deg,
  Grad,
  Turn,
  Rad,
};

inline constexpr std::array<WrittenUnit, 15> kWrittenUnits = {
    WrittenUnit::None, WrittenUnit::Percent, WrittenUnit::Phx,  WrittenUnit::Px,   WrittenUnit::Cm,
    WrittenUnit::Mm,   WrittenUnit::In,      WrittenUnit::Pt,   WrittenUnit::Rem,  WrittenUnit::S,
    WrittenUnit::Ms,   WrittenUnit::Deg,     WrittenUnit::Grad, WrittenUnit::Turn, WrittenUnit::Rad,
};

// The suffix itself ("px", "%"); empty for `None`.
std::string_view unit_text(WrittenUnit unit);
// The written unit whose suffix is exactly `suffix` (case-sensitive); the empty
// suffix is `None`.
std::optional<WrittenUnit> written_unit_from_text(std::string_view suffix);

// The canonical unit of a number. Its position (0 to 6) is what the binary form
// of types writes.
enum class Unit {
  None,
  Percent,
  Phx,
  Px,
  Rem,
  Ms,
  Deg,
};

inline constexpr std::array<Unit, 7> kUnits = {
    Unit::None, Unit::Percent, Unit::Phx, Unit::Px, Unit::Rem, Unit::Ms, Unit::Deg,
};

// The suffix ("px", "%"); empty for `None`.
std::string_view unit_text(Unit unit);
// The alternative's name ("Px", "None"), for debug output.
std::string_view unit_debug_name(Unit unit);

struct NormalizedNumber {
  Unit unit = Unit::None;
  double value = 0;
  bool operator==(const NormalizedNumber&) const = default;
};

// The canonical unit of `unit` and `value` scaled into it. The factors are the
// run-time library's (37.8 px per cm, not 96 / 2.54; radians at 32-bit
// precision), so that compile-time and run-time conversions agree bit for bit.
NormalizedNumber normalize(WrittenUnit unit, double value);

}  // namespace i_tarno_compiler
