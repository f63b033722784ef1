// The JSON form of interpreter values, with which the preview shows and edits the data of
// the previewed component: numbers, strings, booleans, models as arrays, structures as
// objects, colours and gradients as text ("#ff8000", "@linear-gradient(90deg, #ff0000 0%,
// #0000ff 100%)"), enumeration values as "Enumeration.value", images by their file path.
//
// Both conversions fail with an English message instead of stopping; a failure anywhere
// inside fails the whole conversion. Text that is not valid UTF-8 is never written (the
// conversion fails), and image paths are read relative to the document's directory when
// one is given. UI thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>
#include <tl/expected.hpp>

#include "compiler/types/langtype.h"
#include "core/graphics/brush.h"
#include "interpreter/value.h"

namespace tarno_interpreter {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points
// past U+10FFFF).
bool is_valid_utf8(std::string_view text);

tl::expected<boost::json::value, std::string> value_to_json(const Value& value);

// `document_directory` resolves relative image paths.
tl::expected<Value, std::string> value_from_json(
    const i_tarno_compiler::Type& type, const boost::json::value& json,
    const std::optional<std::filesystem::path>& document_directory = std::nullopt);

// The text forms of brushes: a solid colour as "#rrggbb" (and "aa" when not opaque), a
// gradient in its "@linear-gradient(...)" or "@radial-gradient(...)" form; none for a
// conic gradient.
std::optional<std::string> brush_to_string(const i_tarno_core::graphics::Brush& brush);
tl::expected<i_tarno_core::graphics::Brush, std::string> string_to_brush(std::string_view text);

}  // namespace tarno_interpreter
