#include "core/rtti/rtti.h"

#include "core/debug_log.h"

namespace i_tarno_core::rtti::detail {

void log_wrong_kind_once(bool& logged, std::string_view what) {
  if (logged) return;
  logged = true;
  debug_log::log_message(what);
}

}  // namespace i_tarno_core::rtti::detail
