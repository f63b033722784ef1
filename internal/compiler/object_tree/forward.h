// The names of the element model's records, for headers that only hand them
// on: an element and a component are always held through these pointers.
#pragma once

#include <memory>

namespace i_tarno_compiler {

struct Element;
struct Component;
struct Document;
struct PropertyAnalysis;
struct PropertyDeclaration;
using ElementRc = std::shared_ptr<Element>;
using ElementWeak = std::weak_ptr<Element>;
using ComponentRc = std::shared_ptr<Component>;
using ComponentWeak = std::weak_ptr<Component>;

}  // namespace i_tarno_compiler
