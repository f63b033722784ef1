// Text forms of the unit enumerations.
#include "compiler/units.h"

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
  // Control gets here only with a value that matches no case; the call stops the program instead
  // of returning a text for it.
  i_tarno_common::internal_error("invalid WrittenUnit value");
}

// Compares the suffix with unit_text of each candidate, so a spelling is defined in one place for
// both directions. The match is exact and case-sensitive: "PX" gives nullopt.
std::optional<WrittenUnit> written_unit_from_text(std::string_view suffix) {
  for (WrittenUnit unit : kWrittenUnits)
    if (unit_text(unit) == suffix) return unit;
  return std::nullopt;
}

// Covers fewer units than the written form: cm, mm, in, pt, s, grad, turn and rad have no case
// here.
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

}  // namespace i_tarno_compiler
