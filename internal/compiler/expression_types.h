// Small value records that expressions carry.
#pragma once

namespace i_tarno_compiler::expression_types {

enum class Orientation { Horizontal, Vertical };

}  // namespace i_tarno_compiler::expression_types
