// Benchmarks of whole processes run this build's program and, in the same run,
// each program of TARNO_BENCH_PEER_PROGRAMS (paths separated by colons): other
// builds to compare with, side by side on the same machine load.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace tarno_bench {

inline std::vector<std::string> peer_programs() {
  std::vector<std::string> programs;
  const char* peers = std::getenv("TARNO_BENCH_PEER_PROGRAMS");
  std::string_view rest = peers != nullptr ? peers : "";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    if (colon != 0) programs.emplace_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return programs;
}

}  // namespace tarno_bench
