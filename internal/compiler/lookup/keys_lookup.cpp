// The key names as the Key namespace offers them.
#include "compiler/lookup/keys_lookup.h"

#include <string>

#include "common/key_codes.h"
#include "common/utf8.h"

namespace i_tarno_compiler {

bool KeysLookup::for_each_entry(const LookupCtx&, EntryVisitor visitor) const {
  for (const auto& key : i_tarno_common::key_names()) {
    bool stop = offer(visitor, key.name, [&] {
      // Runs inside the `offer` call and only if the visitor asks for the result, so `key` can be
      // captured by reference; the key's character is encoded as UTF-8 into a fresh string.
      std::string text;
      i_tarno_common::append_utf8(text, key.character);
      return LookupResult::expression(i_tarno_compiler::Expression::StringLiteral{std::move(text)});
    });
    if (stop) return true;
  }
  return false;
}

}  // namespace i_tarno_compiler
