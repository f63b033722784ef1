// The image decoders, shared with the compiler, under the run-time library's name.
#pragma once

#include "common/images/image_decoders.h"

namespace i_tarno_core::graphics {
namespace decoders = i_tarno_common;
}  // namespace i_tarno_core::graphics
