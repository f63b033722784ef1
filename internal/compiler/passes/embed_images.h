// What a compiled document does with each image it names: keeps the path,
// lists it, embeds the file's bytes or a data URI's, or, for devices, embeds
// textures: decoded at the build's scale, then cut to their visible part in
// the most compact pixel format the software renderer draws from.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "common/pre_rendered.h"
#include "compiler/loader/configuration.h"
#include "compiler/object_tree/element.h"
#include "compiler/object_tree/embedded_resources.h"
#include "compiler/passes/embed_glyphs.h"
#include "compiler/support/task.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler::passes {

enum class AlphaForm : std::uint8_t { straight, premultiplied };

// Rows top to bottom without gaps, 4 bytes R, G, B, A a pixel.
struct RgbaImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

struct LoadedImage {
  RgbaImage image;
  AlphaForm alpha = AlphaForm::straight;
  // The decoded size before scaling.
  i_tarno_common::PixelSize unscaled_size;
};

// The most pixels an embedded image may have, so that its RGBA form stays
// within 256 MiB.
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 26;

// A float as a pixel count: truncated, NaN and negatives 0, saturated at the
// largest 32-bit value.
std::uint32_t to_size(double value);

// An error naming both sizes when `width` × `height` is over the budget.
tl::expected<void, std::string> check_image_size(std::uint64_t width, std::uint64_t height);

// `image` resampled to `width` × `height` (each at most the source's) with a
// Gaussian filter whose width grows with the reduction; colours are weighted
// by their alpha so transparent pixels add no colour.
RgbaImage gaussian_resize(const RgbaImage& image, std::uint32_t width, std::uint32_t height);

// Raster bytes, recognised by their signature, decoded into straight RGBA;
// below a scale of 1 they shrink to the scaled size, never growing above it.
// The extension "svg" or "svgz" alone selects SVG, drawn at the scale into
// premultiplied RGBA, its unscaled size the document's own.
tl::expected<LoadedImage, std::string> load_image_from_bytes(std::span<const std::uint8_t> bytes,
                                                             std::string_view extension,
                                                             const passes::FontCollectionHandle& fonts,
                                                             float scale_factor);

// The first `count` frames of an animated PNG, each a PNG file of its own:
// the frame's size, the chunks the frames share and the frame's image data.
// None for data that is no PNG; frames past the data are not there.
std::vector<std::vector<std::uint8_t>> apng_frames(std::span<const std::uint8_t> bytes, std::size_t count);

// Whether the bytes are a PNG that animates: a control chunk and two frames
// that both decode. No other format counts.
bool is_animated(std::span<const std::uint8_t> bytes);

// The one texture of an image: its visible pixels in the smallest format that
// keeps them; the single transparent pixel when nothing is visible.
i_tarno_common::OwnedStaticTextures generate_texture(const RgbaImage& image, AlphaForm alpha,
                                                     i_tarno_common::PixelSize unscaled_size);

// The image URLs of a run, each once in the order first met, and what the
// URL mapper answered for each.
struct UrlTable {
  std::vector<std::string> urls;
  std::map<std::string, std::optional<std::string>> replacements;

  // Adds `url` without a replacement; one already there loses its answer.
  void add(const std::string& url);
  // The answer for `url`; none when there is no entry or no answer.
  const std::string* replacement(const std::string& url) const;
};

// The resources one run registered, so that every image is read, decoded and
// converted once however often it is named.
struct ResourceIds {
  std::map<SourcePath, std::size_t> by_path;
  std::map<std::string, std::size_t> by_data_uri;
  std::set<std::size_t> animated;

  // What each reference placed in a file became, by its place. The
  // optimisations copy constants, so one image of the source may be met
  // several times at its one place: each copy becomes what the first became,
  // and its problems are reported once.
  struct Met {
    ImageReference original;
    ImageReference result;
  };
  std::map<std::pair<const void*, std::size_t>, std::vector<Met>> met;

  void warn_if_animated(std::size_t index, BuildDiagnostics& diag, const std::optional<SourceLocation>& location) const;
};

// The text after the last '.' of the path's name; empty without one, or when
// the name starts or ends with its only '.'.
std::string extension_of(const SourcePath& path);

// Enters the URL of every image path the expression names, sub-expressions
// included.
void collect_image_urls_from_expression(const Expression& expression, UrlTable& urls);

struct EmbeddingContext {
  const UrlTable& urls;
  std::vector<EmbeddedResources>& resources;
  ResourceIds& ids;
  EmbedResourcesKind kind = EmbedResourcesKind::Nothing;
  float scale_factor = 1.0f;
  BuildDiagnostics& diag;
  // Only when embedding textures.
  const passes::FontCollectionHandle& fonts;
};

// Rewrites every image reference of the expression and its sub-expressions
// as the kind asks, registering resources in `context.resources`.
void embed_images_from_expression(Expression& expression, const EmbeddingContext& context);

// The pass over every used component of `document`: asks the mapper once per
// image URL, one at a time, then rewrites every image reference. Does
// nothing for `Nothing` without a mapper.
i_tarno_compiler::Task<Done> embed_images(Document& document, EmbedResourcesKind kind, float scale_factor,
                                          const ResourceUrlMapper& mapper, BuildDiagnostics& diag,
                                          passes::FontCollectionHandle fonts);

}  // namespace i_tarno_compiler::passes
