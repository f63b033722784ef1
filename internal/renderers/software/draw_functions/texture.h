// Texture commands: every bitmap on screen (images, pre-rendered pieces, cached layers,
// glyphs) as source pixels in one of five formats with fixed-point stepping, an offset, an
// opacity, an optional colourise colour and a quarter-turn rotation; how a description of
// source and target becomes such a command for one clip rectangle; and how a command
// draws one line.
//
// Steps and offsets are 32-bit (8 and 4 fractional bits), so a large photo shown as a
// small icon, or a tall image scrolled thousands of pixels, is drawn rather than dropped.
// Sampling is the nearest source pixel (bilinear for distance fields); a geometry larger
// than the scaled source repeats it. `SceneTexture` borrows its bytes: they must outlive
// the frame; `SharedBufferCommand` holds a share of its buffer instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "common/pre_rendered.h"
#include "core/graphics/color.h"
#include "core/graphics/image.h"
#include "renderers/software/draw_functions/pixels.h"
#include "renderers/software/scene/physical_region.h"

namespace i_tarno_renderer_software {

struct SceneTextureExtra {
  // All zero when there is none. Alpha maps and distance fields are always painted in it;
  // a non-zero alpha turns the other formats into masks painted in it.
  i_tarno_core::graphics::Color colorize;
  // Source pixels advanced per target pixel along the source's axes, 8 fractional bits.
  std::uint32_t dx = 256, dy = 256;
  // Source position of the geometry's first pixel, 4 fractional bits.
  std::uint32_t off_x = 0, off_y = 0;
  std::uint8_t alpha = 255;
  RenderingRotation rotation = RenderingRotation::none;
};

struct SceneTexture {
  // From the first pixel of the first row to the last pixel of the last row (plus the
  // extra byte of a distance field): the size follows from the length and the stride.
  std::span<const std::uint8_t> data;
  std::uint32_t pixel_stride = 0;
  SceneTextureExtra extra;
  i_tarno_common::TexturePixelFormat format = i_tarno_common::TexturePixelFormat::rgb;
  // The size the data and stride describe, when known; 0 makes line drawing derive it.
  std::uint32_t width = 0, height = 0;

  // A texture with its size derived once, which spares every line the divisions.
  static SceneTexture make(std::span<const std::uint8_t> data, std::uint32_t pixel_stride, const SceneTextureExtra& extra,
                           i_tarno_common::TexturePixelFormat format);
};

// `ahead_bytes`, when not 0, is how far in the target the same pixel lies a few lines
// further down: where a run of a path's coverage starts, that pixel is fetched early, as
// the next lines' edges lie near this one's and would otherwise each wait for memory.
template <BlendablePixel P>
void draw_texture_line(const PhysicalRect& span, std::int16_t line, const SceneTexture& texture, std::span<P> pixels,
                       std::int16_t extra_left, std::int16_t extra_right, std::ptrdiff_t ahead_bytes = 0);

template <BlendablePixel P>
void draw_line(const SceneTexture& texture, const PhysicalRect& geometry, std::int16_t line, std::span<P> pixels,
               std::int16_t extra_left, std::int16_t extra_right) {
  draw_texture_line(geometry, line, texture, pixels, extra_left, extra_right);
}

// Single-channel bytes for the program's lifetime, with their row width.
struct StaticBytes {
  std::span<const std::uint8_t> bytes;
  std::uint32_t row_width = 0;
  bool signed_distance_field = false;
};

// Single-channel bytes shared with their producer.
struct SharedBytes {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::uint32_t row_width = 0;
  bool signed_distance_field = false;
};

using SharedBufferData = std::variant<StaticBytes, SharedBytes, i_tarno_core::graphics::SharedImageBuffer>;

// A part of a buffer in its pixels.
struct SourceRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

struct SharedBufferCommand {
  SharedBufferData buffer;
  SourceRect source;
  SceneTextureExtra extra;
  // The source rectangle as a borrowed texture; none when it lies outside the buffer.
  std::optional<SceneTexture> as_texture() const;
};

struct TextureTiling {
  // Subtracted from the amounts clipped off the target: the pattern starts that far before.
  std::int32_t offset_x = 0, offset_y = 0;
  // Source pixels per target pixel.
  float step_x = 1, step_y = 1;
};

struct BorrowedTextureSource {
  std::span<const std::uint8_t> data;
  std::uint32_t byte_stride = 0;
  std::uint32_t width = 0, height = 0;
  i_tarno_common::TexturePixelFormat format = i_tarno_common::TexturePixelFormat::rgb;
};

struct SharedTextureSource {
  const SharedBufferData* buffer = nullptr;
  SourceRect rect;
};

struct TargetRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// What a texture is to cover, built for one drawing call.
struct TargetTexture {
  std::variant<BorrowedTextureSource, SharedTextureSource> source;
  // Buffer pixels, rotated, before clipping.
  TargetRect target;
  std::optional<TextureTiling> tiling;
  std::optional<i_tarno_core::graphics::Color> colorize;
  RenderingRotation rotation = RenderingRotation::none;
  std::uint8_t alpha = 255;
};

// The stepping of the part of `texture` inside `clip`, and that part; none when it is
// empty or its steps do not fit 32 bits.
std::optional<std::pair<SceneTextureExtra, PhysicalRect>> texture_extra_for(const TargetTexture& texture,
                                                                            const PhysicalRect& clip);

// The texture to draw for a description and clip, without storing anything.
std::optional<std::pair<SceneTexture, PhysicalRect>> scene_texture_for(const TargetTexture& texture, const PhysicalRect& clip);

}  // namespace i_tarno_renderer_software
