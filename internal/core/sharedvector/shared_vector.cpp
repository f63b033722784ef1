#include "core/sharedvector/shared_vector.h"

#include <fmt/format.h>

#include "common/internal_error.h"

namespace i_tarno_core {

SharedVectorHeader SHARED_NULL{{-1}, 0, 0};

namespace detail {

void size_overflow() { i_tarno_common::internal_error("shared vector block size overflowed"); }

void allocation_failed(std::size_t bytes) {
  i_tarno_common::internal_error(fmt::format("allocation of {} bytes failed", bytes));
}

}  // namespace detail

}  // namespace i_tarno_core
