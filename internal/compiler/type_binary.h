// The compact binary form of types, structures and constants, as embedded in
// the binary form of the low-level representation that preview devices read.
//
// Write-only: the reader is the device-side viewer, so every byte is fixed.
// Each call appends to the caller's buffer; nothing is written around it.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "compiler/langtype.h"

namespace i_tarno_compiler::langtype::binary {

using Buffer = std::vector<std::uint8_t>;

void write_varint(Buffer& out, std::uint64_t value);
void write_string(Buffer& out, std::string_view text);
void write_type(Buffer& out, const Type& type);
// The full record, never the short reference of a builtin structure.
void write_struct_record(Buffer& out, const Struct& record);
// 0 and the identity for the very record of the builtin table, else 1 and the
// record; an equal copy of a builtin record is written in full.
void write_struct_reference(Buffer& out, const std::shared_ptr<const Struct>& record);
// 0 and the builtin index for the very record of the builtin table, else 1 and
// the record.
void write_enumeration_reference(Buffer& out, const std::shared_ptr<const Enumeration>& record);
void write_constant(Buffer& out, const ConstantExpression& constant);

}  // namespace i_tarno_compiler::langtype::binary
