// Data compressed in the gzip format, for tests of readers that inflate it.
#pragma once

#include <cstdint>
#include <vector>

namespace tarno_testing {

std::vector<std::uint8_t> gzip(const std::vector<std::uint8_t>& data);

}  // namespace tarno_testing
