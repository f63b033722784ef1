// A property a fuzz target checks that does not hold: its message names the
// property, and the abort makes the input a finding.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace tarno_fuzz {

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

}  // namespace tarno_fuzz
