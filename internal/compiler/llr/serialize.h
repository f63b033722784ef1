// The compact binary form of a lowered program, as a device connected over a
// serial line reads it: the native class table, then the whole unit; and the
// pre-rendered images and fonts, one buffer per embedded resource.
//
// Write-only: the reader is a viewer outside this system, so field order,
// integer encodings and variant numbers are fixed byte for byte. Nothing is
// written around a body (no magic, version or length): framing belongs to the
// serial transport. Types, structures and constants are written by
// `type_binary.h`; everything here composes those writers.
//
// Expressions and item trees are written with an explicit stack below their
// first levels: a chain of 100 000 operators costs bounded stack depth. Writers only read the unit; the one
// error they report is a cell that a pass holds for writing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "common/bitmapfont.h"
#include "common/pre_rendered.h"
#include "compiler/llr/item_tree.h"
#include "compiler/object_tree/embedded_resources.h"
#include "compiler/types/native_class.h"
#include "compiler/types/type_binary.h"

namespace i_tarno_compiler::llr {

using Buffer = i_tarno_compiler::Buffer;

// Why a body could not be written; the caller words it for the user.
struct WriterError {
  std::string description;
  bool operator==(const WriterError&) const = default;
};

using WriteResult = tl::expected<void, WriterError>;

// Each appends exactly the bytes of its record to `out`; on an error, what was
// appended is to be dropped with the buffer.
WriteResult write(Buffer& out, const llr::CompilationUnit& unit);
WriteResult write(Buffer& out, const llr::PublicComponent& component);
WriteResult write(Buffer& out, const llr::SubComponent& sub_component);
WriteResult write(Buffer& out, const llr::GlobalComponent& global);
WriteResult write(Buffer& out, const llr::ItemTree& tree);
WriteResult write(Buffer& out, const llr::TreeNode& node);
WriteResult write(Buffer& out, const llr::BindingExpression& binding);
WriteResult write(Buffer& out, const llr::MutExpression& cell);
WriteResult write(Buffer& out, const llr::Expression& expression);

using NativeClasses = std::vector<std::shared_ptr<const NativeClass>>;

// The classes of every item of every sub-component with all their ancestors,
// each name once, ordered by name and then stably by the number of
// ancestors: a class always follows its parent.
NativeClasses native_class_table(const llr::CompilationUnit& unit);
// The count, then per class its name, its parent's name if any, and the
// properties it declares itself, by name.
void write_native_class_table(Buffer& out, const NativeClasses& classes);

// A fresh buffer with the native class table of `unit`, then the unit.
tl::expected<Buffer, WriterError> message_body(const llr::CompilationUnit& unit);

// The pre-rendered form of one embedded resource, as a device receives it.
struct PreRenderedResource {
  std::variant<i_tarno_common::OwnedStaticTextures, i_tarno_common::OwnedBitmapFont> value;
};

// A copy of the resource's pre-rendered textures or font; none for any other
// kind, which still takes its place (its position is its resource id).
std::optional<PreRenderedResource> prepared_resource(const EmbeddedResources& resource);
// A fresh buffer: 0 for an absent resource, else 1, the kind and the record.
tl::expected<Buffer, WriterError> resource_to_bytes(const std::optional<PreRenderedResource>& resource);

}  // namespace i_tarno_compiler::llr
