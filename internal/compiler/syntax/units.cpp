// Text forms of the unit enumerations.
#include "compiler/syntax/units.h"

#include "common/internal_error.h"

namespace i_tarno_compiler {

std::string_view unit_text(WrittenUnit unit) {
  switch (unit) {
    case WrittenUnit::None: return "";
    case WrittenUnit::Percent: return "%";
    case WrittenUnit::Phx: return "phx";
    case WrittenUnit::Px: return "px";
    case WrittenUnit::Cm: return "cm";
    case WrittenUnit::Mm: return "mm";
    case WrittenUnit::In: return "in";
    case WrittenUnit::Pt: return "pt";
    case WrittenUnit::Rem: return "rem";
    case WrittenUnit::S: return "s";
    case WrittenUnit::Ms: return "ms";
    case WrittenUnit::Deg: return "deg";
    case WrittenUnit::Grad: return "grad";
    case WrittenUnit::Turn: return "turn";
    case WrittenUnit::Rad: return "rad";
  }
  // The switch has no default, so compilers can warn about an enumerator without a case; a value
  // outside the enumeration ends up here.
  i_tarno_common::internal_error("invalid WrittenUnit value");
}

// Inverts unit_text by trying each entry of kWrittenUnits, so a unit absent from that list is not
// found. The match is exact and case-sensitive: "ms" gives Ms, "MS" gives nothing.
std::optional<WrittenUnit> written_unit_from_text(std::string_view suffix) {
  for (WrittenUnit unit : kWrittenUnits)
    if (unit_text(unit) == suffix) return unit;
  return std::nullopt;
}

// Has fewer cases than the WrittenUnit overload because factor_of folds units together: cm into
// Px, s into Ms, turn into Deg.
std::string_view unit_text(Unit unit) {
  switch (unit) {
    case Unit::None: return "";
    case Unit::Percent: return "%";
    case Unit::Phx: return "phx";
    case Unit::Px: return "px";
    case Unit::Rem: return "rem";
    case Unit::Ms: return "ms";
    case Unit::Deg: return "deg";
  }
  i_tarno_common::internal_error("invalid Unit value");
}

// Unlike unit_text, this gives None a non-empty name.
std::string_view unit_debug_name(Unit unit) {
  switch (unit) {
    case Unit::None: return "None";
    case Unit::Percent: return "Percent";
    case Unit::Phx: return "Phx";
    case Unit::Px: return "Px";
    case Unit::Rem: return "Rem";
    case Unit::Ms: return "Ms";
    case Unit::Deg: return "Deg";
  }
  i_tarno_common::internal_error("invalid Unit value");
}

namespace {

// The normalized unit, and how many of it make one written unit.
struct Factor {
  Unit unit;
  double factor;
};

// Phx and Rem stay separate units, as no constant here relates them to Px. The pt factor is 96 /
// 72, so 72pt comes to 96 px like 1in; 100grad and 0.25turn both come to 90 deg.
Factor factor_of(WrittenUnit unit) {
  switch (unit) {
    case WrittenUnit::None: return {Unit::None, 1};
    case WrittenUnit::Percent: return {Unit::Percent, 1};
    case WrittenUnit::Phx: return {Unit::Phx, 1};
    case WrittenUnit::Px: return {Unit::Px, 1};
    case WrittenUnit::Cm: return {Unit::Px, 37.8};
    case WrittenUnit::Mm: return {Unit::Px, 3.78};
    case WrittenUnit::In: return {Unit::Px, 96};
    case WrittenUnit::Pt: return {Unit::Px, 1.3333333333333333};
    case WrittenUnit::Rem: return {Unit::Rem, 1};
    case WrittenUnit::S: return {Unit::Ms, 1000};
    case WrittenUnit::Ms: return {Unit::Ms, 1};
    case WrittenUnit::Deg: return {Unit::Deg, 1};
    case WrittenUnit::Grad: return {Unit::Deg, 0.9};
    case WrittenUnit::Turn: return {Unit::Deg, 360};
    case WrittenUnit::Rad: return {Unit::Deg, 57.2957763671875};
  }
  i_tarno_common::internal_error("invalid WrittenUnit value");
}

}  // namespace

NormalizedNumber normalize(WrittenUnit unit, double value) {
  const Factor f = factor_of(unit);
  // Skipping the product keeps a NaN payload or a negative zero exactly as written.
  if (f.factor == 1) return {f.unit, value};
  // Unit and value change together: 2s becomes 2000 with Unit::Ms.
  return {f.unit, value * f.factor};
}

}  // namespace i_tarno_compiler
