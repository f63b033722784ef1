// The selected element of the preview, kept as a source position (path, instance index,
// byte offset) so that it survives a rebuild: after each build the same source element is
// looked up in the new instance.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compiler/syntax/source_path.h"

namespace tarno_lsp::preview {

struct ElementSelection {
  i_tarno_compiler::source_path::SourcePath path;
  std::size_t instance_index = 0;
  std::uint32_t offset = 0;
  bool operator==(const ElementSelection&) const = default;
};

// Whether and when the editor is told about a selection change.
enum class SelectionNotification : std::uint8_t { Never, Now, AfterUpdate };

}  // namespace tarno_lsp::preview
