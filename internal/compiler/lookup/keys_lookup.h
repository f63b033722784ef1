// The members of the Key namespace: the 123 key names, each a string of the
// one character that stands for the key in key events.
//
// The names and characters are those of the shared key table, so a member of
// Key and a key name inside "@keys" mean the same character. Stateless; no
// entry allocates.
#pragma once

#include "compiler/lookup/lookup_object.h"

namespace i_tarno_compiler {

class KeysLookup final : public LookupObject {
 public:
  bool for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const override;
};

}  // namespace i_tarno_compiler
