// The vocabulary of match elements shared by the resolver's checks and the
// language server's completions: the literal value of one case, the values a
// subject type can take, and which of them no case covers.
//
// Pure functions over expressions and types; nothing here reports.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "compiler/expression_tree/expression_tree.h"
#include "compiler/syntax/units.h"
#include "compiler/types/langtype.h"

namespace i_tarno_compiler {

// The value a case is written with.
struct CaseValue {
  struct NumberCase {
    double value = 0;
    Unit unit = Unit::None;
  };
  struct StringCase {
    std::string value;
  };
  struct BoolCase {
    bool value = false;
  };
  struct EnumerationCase {
    EnumerationValue value;
  };
  using Value = std::variant<NumberCase, StringCase, BoolCase, EnumerationCase>;
  Value value;

  // The value of a literal (through conversions), a negated number literal,
  // or an enumeration value; none for anything else.
  static std::optional<CaseValue> from_expression(const Expression& expression);

  // Different alternatives never compare equal; numbers compare as floats
  // (a NaN equals nothing) and must carry the same unit.
  bool operator==(const CaseValue& other) const;

  // The text messages show: 10px, "text", true, word-wrap.
  std::string to_string() const;
};

// Consistent with `operator==`.
struct CaseValueHash {
  std::size_t operator()(const CaseValue& value) const;
};

// The values a subject of some type can take.
struct MatchSubjectDomain {
  // An error was reported for the subject already.
  struct InvalidType {};
  // Every value, in a fixed order.
  struct Finite {
    std::vector<CaseValue> values;
  };
  // Literal syntax but unboundedly many values: only a wildcard covers all.
  struct Unbounded {};
  struct Unsupported {};
  using Value = std::variant<InvalidType, Finite, Unbounded, Unsupported>;
  Value value;

  static MatchSubjectDomain of(const Type& subject_type);
};

// The domain values that no covered value equals, in domain order, pointing
// into `domain`.
std::vector<const CaseValue*> missing_case_values(std::span<const CaseValue> domain,
                                                  std::span<const CaseValue> covered);

}  // namespace i_tarno_compiler
