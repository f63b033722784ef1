// The operating system the run-time library believes it runs on: the thread's override
// when a test or a preview simulating another system set one, else the system the program
// was built for.
#pragma once

#include <optional>

namespace i_tarno_core::context {

enum class OperatingSystemType { Android, Ios, Macos, Linux, Windows, Other };

// OPERATING_SYSTEM_OVERRIDE: empty by default; per thread.
std::optional<OperatingSystemType>& operating_system_override();
OperatingSystemType detect_operating_system();

// Apple's systems, whose keys and cursor follow their own conventions.
inline bool is_apple(OperatingSystemType type) {
  return type == OperatingSystemType::Ios || type == OperatingSystemType::Macos;
}

}  // namespace i_tarno_core::context
