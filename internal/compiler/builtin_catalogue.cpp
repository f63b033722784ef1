// The declarations of the builtin element catalogue, in their fixed order.
#include "compiler/builtin_elements.h"

namespace i_tarno_compiler::builtin_elements {

void build(Loader& loader) { (void)loader; }

}  // namespace i_tarno_compiler::builtin_elements
