// Duplicate keys among the key bindings of one focus scope.
#include "compiler/passes/key_bindings.h"

#include <unordered_map>

#include "compiler/object_tree/component.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {

// Finds key bindings that clash within one focus scope. The walk in `warn_duplicates` picks out
// each builtin FocusScope and hands it to `check_focus_scope`, which looks at direct children
// alone and starts an empty table per scope, so equal keys in two scopes do not clash.
bool has_builtin_named(const Element& element, std::string_view name) {
  auto builtin = element.builtin_type();
  return builtin && builtin->name == name;
}

struct FirstUse {
  Keys keys;
  SourceLocation location;
};

void check_focus_scope(const Element& scope, BuildDiagnostics& diag) {
  // Keyed by the key text; the few entries of one key are compared whole.
  std::unordered_multimap<std::string, FirstUse> first_uses;
  for (const ElementRc& child : scope.children) {
    if (!has_builtin_named(*child, "KeyBinding")) continue;
    const BindingExpression* binding = child->binding("keys");
    if (!binding || !binding->span) continue;
    // Looks through a debug hook wrapper first, so that a wrapped constant is still compared; any
    // other expression is skipped.
    const auto* keys = through_debug_hook(binding->expression).as<Expression::Keys>();
    if (!keys) continue;
    auto [begin, end] = first_uses.equal_range(keys->keys.key);
    const FirstUse* earlier = nullptr;
    for (auto it = begin; it != end && !earlier; ++it)
      if (it->second.keys == keys->keys) earlier = &it->second;
    if (!earlier) {
      // Only the first use of a combination is stored. With three equal siblings, the second and
      // third each get an error, and both notes point at the first.
      first_uses.emplace(keys->keys.key, FirstUse{keys->keys, *binding->span});
      continue;
    }
    diag.push_error("This KeyBinding element has the same keys as an existing KeyBinding - it is undefined which "
                    "binding activates",
                    *binding->span);
    diag.push_note("First duplicate KeyBinding defined here", earlier->location);
  }
}

}  // namespace

void warn_duplicates(const ComponentRc& component, BuildDiagnostics& diag) {
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    if (has_builtin_named(*element, "FocusScope")) check_focus_scope(*element, diag);
    return 0;
  });
}

}  // namespace i_tarno_compiler::passes
