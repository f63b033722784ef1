// Construction and queries of the lookup context.
#include "compiler/lookup/lookup_ctx.h"

#include <memory>
#include <utility>

namespace i_tarno_compiler::lookup {

LookupCtx LookupCtx::empty_context(const typeregister::TypeRegister& type_register,
                                   diagnostics::BuildDiagnostics& diagnostics, langtype::Type expected) {
  langtype::Type property_type = expected;
  return LookupCtx{std::move(property_type), std::move(expected), {}, diagnostics,
                   std::make_shared<object_tree::SymbolCounters>(), type_register, std::nullopt};
}

bool LookupCtx::is_local_element(const object_tree::ElementRc& element) const {
  if (element_scope.empty() || !element || !element_scope.front()) return true;
  auto own = element->enclosing_component.lock();
  auto current = element_scope.front()->enclosing_component.lock();
  return !own || !current || own == current;
}

}  // namespace i_tarno_compiler::lookup
