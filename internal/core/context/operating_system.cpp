/*
 * Picks the operating system from the calling thread's override, or else from the compiler's
 * platform macros.
 */
#include "core/context/operating_system.h"

namespace i_tarno_core::context {

std::optional<OperatingSystemType>& operating_system_override() {
  thread_local std::optional<OperatingSystemType> override_type;
  return override_type;
}

OperatingSystemType detect_operating_system() {
  if (std::optional<OperatingSystemType> forced = operating_system_override()) return *forced;
#if defined(__ANDROID__)
  // Android compilers define __linux__ as well, so this branch has to come before the Linux one.
  return OperatingSystemType::Android;
#elif defined(__APPLE__)
  return OperatingSystemType::Macos;
#elif defined(_WIN32)
  return OperatingSystemType::Windows;
#elif defined(__linux__)
  return OperatingSystemType::Linux;
#else
  return OperatingSystemType::Other;
#endif
}

}  // namespace i_tarno_core::context
