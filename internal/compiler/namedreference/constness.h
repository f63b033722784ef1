// Whether a member keeps one value for the whole run, asked of its element
// by name, for a caller that would make a reference only to ask.
#pragma once

#include <string_view>

#include "compiler/namedreference/namedreference.h"

namespace i_tarno_compiler {
struct PropertyDeclaration;
}  // namespace i_tarno_compiler

namespace i_tarno_compiler {

// `is_constant_impl(true)` of the element's reference for `name`, with no
// reference registered. `own` holds the element's entries for the name, as
// for `constness_plan`.
bool is_constant_member(const Element& element, std::string_view name, const OwnEntries& own);
// The same for a caller that also holds the element's own declaration of
// the name (null when it declares none), which is then not searched for.
bool is_constant_member(const Element& element, std::string_view name, const OwnEntries& own,
                        const PropertyDeclaration* declaration);

// The entries for the name of the root of the component an element
// instantiates, for a caller that holds them: the root's declaration (null
// for none), its record and its entry in `bindings` (a hook included).
struct BaseRootEntries {
  const Element* root = nullptr;
  const PropertyDeclaration* declaration = nullptr;
  OwnEntries own;
};
// The same again, where the walk along the bases reaches `base.root` and
// takes its entries from `base` instead of searching the root's maps.
bool is_constant_member(const Element& element, std::string_view name, const OwnEntries& own,
                        const PropertyDeclaration* declaration, const BaseRootEntries& base);

}  // namespace i_tarno_compiler
