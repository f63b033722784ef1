// Tables of element bodies and the diagnostics each gives inside one component.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/tests/compile_driver.h"

namespace i_tarno_compiler::testing {

// The body goes on line 2 of the document, from column 1.
inline std::string in_component(std::string_view body) {
  return "export component A inherits Rectangle {\n" + std::string(body) + "\n}\n";
}

struct BodyCase {
  std::string body;
  std::string expected;
};

// Each body's diagnostics, as `check_source` gives them, inside `in_component`.
inline void check_body_cases(const std::vector<BodyCase>& cases) {
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(check_source(in_component(c.body)), c.expected);
  }
}

}  // namespace i_tarno_compiler::testing
