// The resources a compiled document carries besides its code: image files
// listed or embedded, bytes from data URIs, pre-rendered textures, font files
// and pre-rendered fonts. Image references and font registrations name a
// resource by its position in the document's list, which only ever grows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/bitmapfont.h"
#include "common/pre_rendered.h"
#include "compiler/syntax/source_path.h"

namespace i_tarno_compiler {

struct EmbeddedResourceContent {
  // Only listed: whoever uses it reads the file at the record's path.
  struct PathOnly {};
  // The whole file at the record's path, read by the stage that embeds it.
  struct FileBytes {};
  struct DecodedBytes {
    std::vector<std::uint8_t> bytes;
    std::string extension;
  };
  struct PreRenderedTextures {
    i_tarno_common::OwnedStaticTextures textures;
  };
  struct PreRenderedFont {
    i_tarno_common::OwnedBitmapFont font;
  };
  using Value = std::variant<PathOnly, FileBytes, DecodedBytes, PreRenderedTextures, PreRenderedFont>;
  Value value;
};

struct EmbeddedResources {
  // None for a resource made from a data URI.
  std::optional<SourcePath> path;
  EmbeddedResourceContent content;
};

}  // namespace i_tarno_compiler
