#include "common/internal_error.h"

#include <cstdio>
#include <cstdlib>

namespace i_tarno_common {

void internal_error(std::string_view message) {
  std::fprintf(stderr, "internal error: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace i_tarno_common
