// The pipeline's long shapes that the lowering, the passes and the writer
// must take without recursion per level.
#pragma once

#include "compiler/tests/compile_driver.h"

namespace i_tarno_compiler::llr::testing {

// "App", whose output `r` is a ladder of `rungs` conditions on its input `n`
// (r is i when n = i, else -1), through the pipeline. The parser bounds how
// deeply a conditional nests in the text: the ladder is put in place of the
// binding before the pipeline runs.
i_tarno_compiler::testing::CompiledSource lowered_ladder(int rungs);

}  // namespace i_tarno_compiler::llr::testing
