// References to enumerations and structures inside the binary form of the
// low-level representation: builtin records by their identity, others in full.
#pragma once

#include <memory>

#include "compiler/langtype.h"
#include "compiler/type_binary.h"

namespace i_tarno_compiler::llr::enumeration {

// 0 and the builtin index for the very record of the builtin table, else 1 and
// the record.
void serialize(langtype::binary::Buffer& out, const std::shared_ptr<const langtype::Enumeration>& record);

}  // namespace i_tarno_compiler::llr::enumeration

namespace i_tarno_compiler::llr::structure {

// 0 and the identity for the very record of the builtin table, else 1 and the
// record; an equal copy of a builtin record is written in full.
void serialize(langtype::binary::Buffer& out, const std::shared_ptr<const langtype::Struct>& record);

}  // namespace i_tarno_compiler::llr::structure
