// The names of the accessors that generated host-language code offers for
// the public members of a component, so that the language server can find
// and rewrite them in host sources after a rename.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace i_tarno_compiler {

enum class AccessorKind : std::uint8_t { Get, Set, Invoke, On };

// The kind's prefix ("get_", "set_", "invoke_", "on_") and the member name
// with every "-" written as "_": set_my_prop for my-prop.
std::string rust_accessor_name(std::string_view name, AccessorKind kind);

}  // namespace i_tarno_compiler
