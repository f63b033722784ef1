#include "renderers/glcanvas/images.h"

#include "common/internal_error.h"
#include "core/graphics/image_fit.h"

namespace i_tarno_renderer_glcanvas {

namespace core = i_tarno_core;
using core::items::ImageRendering;
using core::items::ImageTiling;

Texture::~Texture() {
  if (total_) *total_ -= bytes_;
  if (!canvas_) return;
  auto c = canvas_->borrow();
  c->delete_image(id_);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> Texture::size() const {
  auto c = canvas_->borrow();
  return c->image_size(id_);
}

canvas::Paint Texture::as_paint(const canvas::Canvas& canvas, float alpha) const {
  const auto s = canvas.image_size(id_);
  if (!s) i_tarno_common::internal_error("CachedImage::as_paint() called on zero-sized texture");
  return canvas::Paint::image(id_, 0, 0, static_cast<float>(s->first), static_cast<float>(s->second), 0, alpha);
}

std::pair<canvas::ImageSource, std::uint32_t> image_buffer_to_image_source(const core::graphics::SharedImageBuffer& buffer) {
  const core::graphics::IntSize size = buffer.size();
  const std::span<const std::uint8_t> bytes = buffer.as_bytes();
  if (bytes.size() < std::size_t{size.width} * size.height * buffer.bytes_per_pixel()) {
    i_tarno_common::internal_error("an image buffer holds fewer pixels than its size");
  }
  canvas::ImageSource source;
  source.pixels = bytes.data();
  source.width = size.width;
  source.height = size.height;
  source.stride = size.width;
  std::uint32_t flags = 0;
  switch (buffer.kind()) {
    case core::graphics::SharedImageBufferKind::rgb8: source.format = canvas::PixelFormat::rgb8; break;
    case core::graphics::SharedImageBufferKind::rgba8: source.format = canvas::PixelFormat::rgba8; break;
    case core::graphics::SharedImageBufferKind::rgba8_premultiplied:
      source.format = canvas::PixelFormat::rgba8;
      flags = canvas::image_flags::premultiplied;
      break;
  }
  return {source, flags};
}

namespace {
std::uint32_t sampling_flags(ImageRendering rendering, ImageTiling horizontal, ImageTiling vertical) {
  std::uint32_t flags = 0;
  if (rendering == ImageRendering::pixelated) flags |= canvas::image_flags::nearest;
  if (horizontal != ImageTiling::none) flags |= canvas::image_flags::repeat_x;
  if (vertical != ImageTiling::none) flags |= canvas::image_flags::repeat_y;
  return flags;
}
}  // namespace

TextureRc Texture::new_from_image(const core::graphics::ImageInner& image, const SharedCanvas& canvas,
                                  std::optional<core::graphics::IntSize> target_size, ImageRendering rendering,
                                  ImageTiling horizontal, ImageTiling vertical) {
  std::uint32_t flags = sampling_flags(rendering, horizontal, vertical);
  if (const core::graphics::BorrowedOpenGLTexture* borrowed = image.as_borrowed_opengl_texture()) {
    if (borrowed->origin == core::graphics::BorrowedOpenGLTextureOrigin::bottom_left) flags |= canvas::image_flags::flip_y;
    auto c = canvas->borrow();
    auto id = c->create_image_from_native_texture(borrowed->texture_id, borrowed->size.width, borrowed->size.height, flags);
    if (!id) return nullptr;
    return std::make_shared<Texture>(*id, canvas);
  }
  const std::optional<core::graphics::SharedImageBuffer> pixels = core::graphics::render_to_buffer(image, target_size);
  if (!pixels) return nullptr;
  const core::graphics::IntSize size = pixels->size();
  if (size.width == 0 || size.height == 0) return nullptr;
  const auto [source, extra] = image_buffer_to_image_source(*pixels);
  auto c = canvas->borrow();
  auto id = c->create_image(source, flags | extra);
  if (!id) return nullptr;
  return std::make_shared<Texture>(*id, canvas);
}

TextureRc Texture::new_empty_on_gpu(const SharedCanvas& canvas, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return nullptr;
  auto c = canvas->borrow();
  auto id = c->create_image_empty(width, height, canvas::PixelFormat::rgba8,
                                  canvas::image_flags::flip_y | canvas::image_flags::premultiplied);
  if (!id) return nullptr;
  return std::make_shared<Texture>(*id, canvas);
}

std::size_t TextureCacheKeyHash::operator()(const TextureCacheKey& key) const {
  std::size_t h = key.image_key.hash();
  const auto mix = [&](std::size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
  if (key.target_size) {
    mix(key.target_size->first);
    mix(key.target_size->second);
  }
  mix(static_cast<std::size_t>(key.rendering));
  mix(static_cast<std::size_t>(key.horizontal) * 3 + static_cast<std::size_t>(key.vertical));
  return h;
}

}  // namespace i_tarno_renderer_glcanvas
