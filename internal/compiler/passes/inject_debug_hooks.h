// For the live preview: every property binding is wrapped into a debug hook
// with a stable id, "?{element hash}-{property}", through which the preview
// observes and replaces the value at run time. Properties without a binding
// of their own get a hook too (synthetic: it counts as no binding), holding
// what they inherit or their default, so the preview can override them.
// Runs once, before any lowering, and only when the preview asks for hooks.
//
// The element hash is a keyed SipHash of the element's file and the offset
// of its opening brace: the same element keeps its ids across compilations
// until its brace moves.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "compiler/object_tree/element.h"
#include "compiler/object_tree/forward_inherited_expression.h"

namespace i_tarno_compiler::passes {

// `keys` are the two SipHash keys; `counters` and `forwarded` serve the
// rebasing of inherited expressions.
void inject_debug_hooks(std::span<const ComponentRc> components, std::pair<std::uint64_t, std::uint64_t> keys,
                        SymbolCounters& counters, ForwardedReferenceCache& forwarded);

// The element's hash, computed once and kept in its first debug record;
// none for an element without one, or whose node has no opening brace (a
// tree rebuilt after a syntax error).
std::optional<std::uint64_t> element_hash(Element& element, std::pair<std::uint64_t, std::uint64_t> keys);

}  // namespace i_tarno_compiler::passes
