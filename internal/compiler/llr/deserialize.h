// The reader of the binary form that `serialize.h` writes: the native class
// table and the unit, back into records, and the stored form of a unit that
// the build writes for the program to load instead of compiling at start.
//
// Safe on any bytes: every tag, boolean, width, length and count is checked
// against the form and the bytes left, nesting is bounded, and the first
// fault is an error value saying where it lies. The native classes are this
// program's own, found by name, and must declare what the table says they
// declare; a stored form from another build is refused. What the writer
// leaves out (analysis, debug information, source positions) reads as empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "compiler/llr/item_tree.h"
#include "compiler/types/type_binary.h"

namespace i_tarno_compiler::llr {

struct ReadError {
  std::string description;
  // Where in the bytes the fault lies.
  std::size_t offset = 0;
  bool operator==(const ReadError&) const = default;
};

// Nested expressions, tree nodes and types deeper than this are refused.
inline constexpr int kReadDepthLimit = 400;

// A unit from a message body (native class table, then the unit) that fills
// `bytes` to their last byte.
tl::expected<CompilationUnit, ReadError> read_message_body(std::span<const std::uint8_t> bytes);

// One expression that fills `bytes` to their last byte.
tl::expected<Expression, ReadError> read_expression(std::span<const std::uint8_t> bytes);

// The stored form: a fixed header (magic, version, the caller's key of the
// sources, length and checksum of the rest), the message body, then the
// declared names of the globals. `key` tells the sources the unit was
// compiled from; a stored form of other sources, a damaged one or one of
// another version is an error.
Buffer stored_unit(const CompilationUnit& unit, std::uint64_t key);
tl::expected<CompilationUnit, ReadError> read_stored_unit(std::span<const std::uint8_t> bytes, std::uint64_t key);

// FNV-1a, 64 bits, continued from `seed`: the checksum of a stored form, and
// a key for sources.
std::uint64_t fnv1a(std::span<const std::uint8_t> bytes, std::uint64_t seed = 0xcbf29ce484222325ULL);
std::uint64_t fnv1a(std::string_view text, std::uint64_t seed = 0xcbf29ce484222325ULL);

}  // namespace i_tarno_compiler::llr
