// Texture: an image living in the GPU canvas, shared by reference counting; the last
// reference hands the image back to the canvas for deletion. Made from a run-time image
// (uploaded once, or a borrowed OpenGL texture), or empty as a render target.
// TextureCacheKey: what makes two uploads the same, so that items share them.
// UI thread only; a texture must not be dropped while the canvas is borrowed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/graphics/image.h"
#include "core/items/enums.h"
#include "renderers/glcanvas/opengl.h"

namespace i_tarno_renderer_glcanvas {

class Texture {
 public:
  Texture(canvas::ImageId id, SharedCanvas canvas) : id_(id), canvas_(std::move(canvas)) {}
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  ~Texture();

  // None when the image has no pixels or the canvas refuses it (GPU limits, memory).
  static std::shared_ptr<Texture> new_from_image(const i_tarno_core::graphics::ImageInner& image,
                                                 const SharedCanvas& canvas,
                                                 std::optional<i_tarno_core::graphics::IntSize> target_size,
                                                 i_tarno_core::items::ImageRendering rendering,
                                                 i_tarno_core::items::ImageTiling horizontal,
                                                 i_tarno_core::items::ImageTiling vertical);
  // An empty premultiplied render target; none for a zero side or a refused allocation.
  static std::shared_ptr<Texture> new_empty_on_gpu(const SharedCanvas& canvas, std::uint32_t width, std::uint32_t height);
  // Takes over an image the canvas already made.
  static std::shared_ptr<Texture> adopt(const SharedCanvas& canvas, canvas::ImageId id) {
    return std::make_shared<Texture>(id, canvas);
  }

  canvas::ImageId id() const { return id_; }
  // Borrows the canvas.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size() const;
  // With the canvas already borrowed.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size(const canvas::Canvas& canvas) const {
    return canvas.image_size(id_);
  }
  // The image at (0, 0) with its own size; a texture the canvas forgot stops the program.
  canvas::Paint as_paint(const canvas::Canvas& canvas, float alpha) const;

  // Counts the texture's `bytes` in `total` for as long as it lives.
  void count_in(std::shared_ptr<std::size_t> total, std::size_t bytes) {
    if (total_) *total_ -= bytes_;
    total_ = std::move(total);
    bytes_ = bytes;
    if (total_) *total_ += bytes_;
  }

 private:
  canvas::ImageId id_;
  SharedCanvas canvas_;
  std::shared_ptr<std::size_t> total_;
  std::size_t bytes_ = 0;
};
using TextureRc = std::shared_ptr<Texture>;

// The canvas's view of a run-time pixel buffer and the flags it adds.
std::pair<canvas::ImageSource, std::uint32_t> image_buffer_to_image_source(
    const i_tarno_core::graphics::SharedImageBuffer& buffer);

struct TextureCacheKey {
  i_tarno_core::graphics::ImageCacheKey image_key;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> target_size;
  i_tarno_core::items::ImageRendering rendering = i_tarno_core::items::ImageRendering::smooth;
  i_tarno_core::items::ImageTiling horizontal = i_tarno_core::items::ImageTiling::none;
  i_tarno_core::items::ImageTiling vertical = i_tarno_core::items::ImageTiling::none;
  friend bool operator==(const TextureCacheKey&, const TextureCacheKey&) = default;
};
struct TextureCacheKeyHash {
  std::size_t operator()(const TextureCacheKey& key) const;
};
using TextureCache = std::unordered_map<TextureCacheKey, TextureRc, TextureCacheKeyHash>;

}  // namespace i_tarno_renderer_glcanvas
