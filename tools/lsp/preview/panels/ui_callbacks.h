// The editing UI's callbacks that turn its texts into source code and document places:
// the code a string editor writes, and showing a file at a line and column in the
// editor. UI thread only; keeps nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/protocol/records.h"

namespace tarno_lsp::preview {

namespace ui {
class Api;
}

// The code of a string property: a literal, or "@tr(" with the context, the text and
// the plural form with its count when the text is translatable.
std::string string_to_code(std::string_view text, bool is_translatable, std::string_view tr_context,
                           std::string_view tr_plural, std::string_view tr_plural_expression);

// The editor position of 1-based `line` and `column` from the UI: zero-based, and never
// below 0 (0 and 1 both give 0, and so does a negative value).
i_tarno_common::protocol::Position show_document_position(std::int32_t line, std::int32_t column);

// The URL of a file the UI names: the text itself when it is a URL, else the file URL of
// the lexically cleaned path; none when it has no URL form.
std::optional<std::string> url_of_ui_path(const std::string& path);

// Asks the editor to show the file at the line and column, without focus.
void show_document(const std::string& path, std::int32_t line, std::int32_t column);

}  // namespace tarno_lsp::preview
