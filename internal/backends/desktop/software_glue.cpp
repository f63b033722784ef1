/*
 * Puts software-drawn frames on a desktop window. For each frame the renderer sizes the surface,
 * borrows its pixel buffer, tells the drawing code how much of the last frame that buffer still
 * holds, draws, and presents just the damaged rectangles. On Wayland the pixels live in memory
 * here and are uploaded to a texture; elsewhere they are SDL's own window surface. Both paths
 * share one flag, whether the present buffer has been shown, from which the buffer's age follows.
 * Sizing has to come before borrowing, and borrowing before presenting.
 */
#include "backends/desktop/software_glue.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "backends/desktop/desktop_environment.h"

namespace i_tarno_backend_desktop {

using i_tarno_core::context::PlatformError;

std::vector<DamageRect> damage_from_region(const sw::PhysicalRegion& region) {
  std::vector<DamageRect> damage;
  std::vector<sw::LineRange> spans;
  std::int16_t line = 0;
  for (;;) {
    const std::optional<std::int16_t> next = sw::region_line_ranges(region, line, spans);
    if (!next) break;
    const std::int32_t height = std::int32_t{*next} - line;
    for (const sw::LineRange& span : spans) {
      const std::int32_t width = std::int32_t{span.end} - span.start;
      // Empty or reversed spans are dropped before the casts to unsigned, which would turn a
      // negative width into a huge one.
      if (width <= 0 || height <= 0) continue;
      if (damage.empty()) damage.reserve(4);
      damage.push_back({static_cast<std::uint32_t>(span.start), static_cast<std::uint32_t>(line),
                        static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)});
    }
    // A next line that does not advance would repeat the same band without end.
    if (*next <= line) break;
    line = *next;
  }
  return damage;
}

// Age counts the frames since the buffer was last shown: 1 still holds the last frame, 2 the one
// before it. Anything else, 0 included, is treated as unknown content and drawn whole. The surface
// in this file reports 0 or 1.
sw::RepaintBufferKind repaint_kind_for_age(std::uint8_t age) {
  switch (age) {
    case 1:
      return sw::RepaintBufferKind::reused_buffer;
    case 2:
      return sw::RepaintBufferKind::swapped_buffers;
    default:
      return sw::RepaintBufferKind::new_buffer;
  }
}

// Widens each channel to 8 bits by repeating its top bits in the low ones, so full intensity stays
// full: red 31 gives 248 | 7 = 255, where a plain shift would stop at 248. Red 16 gives 128 | 4 =
// 132. The top byte is set to opaque.
sw::WindowBufferPixel window_pixel_from_rgb565(sw::Rgb565Pixel pixel) {
  const std::uint32_t r = (pixel.value >> 11) & 0x1F, g = (pixel.value >> 5) & 0x3F, b = pixel.value & 0x1F;
  const std::uint32_t red = (r << 3) | (r >> 2), green = (g << 2) | (g >> 4), blue = (b << 3) | (b >> 2);
  return {0xFF000000u | (red << 16) | (green << 8) | blue};
}

tl::expected<std::unique_ptr<FramebufferSurface>, std::string> FramebufferSurface::create(
    std::shared_ptr<NativeWindow> window) {
  return std::unique_ptr<FramebufferSurface>(new FramebufferSurface(std::move(window)));
}

// The texture goes first, as destroying the renderer frees the textures that belong to it. The
// window surface is not freed here: SDL owns it together with the window.
FramebufferSurface::~FramebufferSurface() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
}

// Makes the renderer on first use and a new texture when the size differs. At an unchanged size
// the texture, the pixels and the shown state are all kept, which is what lets the next frame draw
// only its changes.
tl::expected<void, std::string> FramebufferSurface::resize_texture(std::uint32_t width, std::uint32_t height) {
  if (!renderer_) {
    renderer_ = SDL_CreateRenderer(window_->sdl(), -1, 0);
    if (!renderer_) return tl::unexpected(fmt::format("no renderer of the window library: {}", SDL_GetError()));
  }
  if (texture_ && width == width_ && height == height_) return {};
  // The pointer is cleared along with the texture, so that if the creation below fails the
  // destructor does not free it twice, and the next call tries again even at the same size.
  if (texture_) SDL_DestroyTexture(std::exchange(texture_, nullptr));
  presented_ = false;
  width_ = width;
  height_ = height;
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, static_cast<int>(width),
                               static_cast<int>(height));
  if (!texture_) return tl::unexpected(fmt::format("no texture of {} x {}: {}", width, height, SDL_GetError()));
  (void)SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
  // The drawing goes into this copy in memory, one 32-bit word per pixel with no padding between
  // rows. The width is widened before the multiplication so that the product is not cut to 32
  // bits.
  pixels_.assign(static_cast<std::size_t>(width) * height, 0xFF000000u);
  return {};
}

// Copies the whole texture even after a small change, because SDL does not promise that the back
// buffer keeps its contents after a present.
tl::expected<void, std::string> FramebufferSurface::show_texture() {
  // The output has the window's physical size: the texture covers it pixel for pixel.
  if (SDL_RenderCopy(renderer_, texture_, nullptr, nullptr) != 0) return tl::unexpected(std::string(SDL_GetError()));
  SDL_RenderPresent(renderer_);
  return {};
}

// Called before each frame, not just after a size change: SDL replaces the window surface when the
// window is resized, and the pointer from the last frame may then be gone.
tl::expected<void, std::string> FramebufferSurface::resize(std::uint32_t width, std::uint32_t height) {
  if (window_->is_wayland()) return resize_texture(width, height);
  SDL_Surface* surface = SDL_GetWindowSurface(window_->sdl());
  if (!surface) return tl::unexpected(std::string(SDL_GetError()));
  const auto format = surface->format->format;
  // Both accepted formats keep red, green and blue at the same bits of a 32-bit word and differ in
  // the top byte alone, so the same pixel values suit either.
  if (format != SDL_PIXELFORMAT_RGB888 && format != SDL_PIXELFORMAT_ARGB8888)
    return tl::unexpected(fmt::format("the window's pixel format {} is not 32-bit RGB", SDL_GetPixelFormatName(format)));
  // A new surface, or one of a new size, holds none of the earlier frames.
  if (surface != surface_ || width != width_ || height != height_) presented_ = false;
  surface_ = surface;
  width_ = width;
  height_ = height;
  // SDL's surface can be smaller than the size the frame is drawn for; drawing 801 columns into
  // 800 would write past the rows. A larger surface is accepted, since rows are stepped by its
  // pitch.
  if (static_cast<std::uint32_t>(surface->w) < width || static_cast<std::uint32_t>(surface->h) < height)
    return tl::unexpected(fmt::format("the window surface is {} x {}, smaller than the frame of {} x {}", surface->w,
                                      surface->h, width, height));
  return {};
}

// Lends the pixels to draw into. The pointer holds until the next resize, and the stride is
// counted in pixels: the texture path has rows of exactly the frame's width, while a window
// surface may pad them, a pitch of 3264 bytes giving a stride of 816.
tl::expected<FramebufferSurface::Buffer, std::string> FramebufferSurface::buffer_mut() {
  if (texture_) return Buffer{pixels_.data(), width_, static_cast<std::uint8_t>(presented_ ? 1 : 0)};
  if (!surface_) return tl::unexpected(std::string("the surface was not sized"));
  if (SDL_MUSTLOCK(surface_) && SDL_LockSurface(surface_) != 0) return tl::unexpected(std::string(SDL_GetError()));
  Buffer buffer;
  buffer.pixels = static_cast<std::uint32_t*>(surface_->pixels);
  buffer.stride = static_cast<std::size_t>(surface_->pitch) / 4;
  buffer.age = presented_ ? 1 : 0;
  if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
  return buffer;
}

tl::expected<void, std::string> FramebufferSurface::present(const std::vector<DamageRect>& damage) {
  if (texture_) {
    // One upload of the box around the damage: the texture keeps the rest of the last frame.
    std::uint32_t left = width_, top = height_, right = 0, bottom = 0;
    // Grows the box over all rectangles, clamped to the frame. Rectangles at 10,10 of 20 x 5 and
    // at 100,40 of 8 x 8 give a box from 10,10 to 108,48. With no damage the box stays inverted
    // and the upload is skipped.
    for (const DamageRect& rect : damage) {
      left = std::min(left, rect.x);
      top = std::min(top, rect.y);
      right = std::max(right, std::min(width_, rect.x + rect.width));
      bottom = std::max(bottom, std::min(height_, rect.y + rect.height));
    }
    // A texture not yet shown has undefined contents, so the first upload covers all of it
    // whatever the damage says.
    if (!presented_) left = 0, top = 0, right = width_, bottom = height_;
    if (right > left && bottom > top) {
      const SDL_Rect box{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                         static_cast<int>(bottom - top)};
      // The source starts at the box's top left pixel, but the pitch stays that of a full row, as
      // the box is a window into the larger pixel array.
      if (SDL_UpdateTexture(texture_, &box, pixels_.data() + static_cast<std::size_t>(top) * width_ + left,
                            static_cast<int>(width_ * 4)) != 0)
        return tl::unexpected(std::string(SDL_GetError()));
    }
    if (auto shown = show_texture(); !shown) return shown;
    // Set after the showing succeeded: a failed first present leaves the age at 0, and the next
    // frame is drawn whole.
    presented_ = true;
    return {};
  }
  std::vector<SDL_Rect> rects;
  rects.reserve(damage.size());
  for (const DamageRect& rect : damage)
    rects.push_back({static_cast<int>(rect.x), static_cast<int>(rect.y), static_cast<int>(rect.width),
                     static_cast<int>(rect.height)});
  if (SDL_UpdateWindowSurfaceRects(window_->sdl(), rects.data(), static_cast<int>(rects.size())) != 0)
    return tl::unexpected(std::string(SDL_GetError()));
  presented_ = true;
  return {};
}

tl::expected<void, std::string> FramebufferSurface::present_again() {
  // Before the first present the buffer holds no finished frame, so there is nothing to repeat and
  // that counts as success.
  if (!presented_) return {};
  if (texture_) return show_texture();
  if (SDL_UpdateWindowSurface(window_->sdl()) != 0) return tl::unexpected(std::string(SDL_GetError()));
  return {};
}

namespace {

// Each span is drawn into the RGB565 scratch line, then widened into the window buffer.
struct ScratchLineTarget {
  std::span<sw::WindowBufferPixel> frame;
  // In pixels, and possibly more than the frame's width.
  std::size_t stride;
  // One frame width long, the longest span it can take. It is not cleared between spans, so the
  // draw callback has to write each pixel of its span.
  std::vector<sw::Rgb565Pixel> scratch;
  template <class Draw>
  void fill_line(std::int16_t y, sw::LineRange range, Draw&& draw) {
    const auto length = static_cast<std::size_t>(range.end - range.start);
    const std::span<sw::Rgb565Pixel> line(scratch.data(), length);
    draw(line);
    sw::WindowBufferPixel* out = frame.data() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(range.start);
    for (std::size_t i = 0; i < length; ++i) out[i] = window_pixel_from_rgb565(line[i]);
  }
};

}  // namespace

// Draws and presents one frame. Each successful path returns false, so this renderer does not ask
// for a frame to be drawn again; a window of no size or a suspended renderer is skipped without an
// error.
tl::expected<bool, PlatformError> DesktopSoftwareRenderer::render(i_tarno_core::window::Window& window) {
  const i_tarno_core::item_rendering::PhysicalSize size = window.size();
  if (size.width == 0 || size.height == 0) return false;
  if (!surface_) return false;
  const std::shared_ptr<NativeWindow> native = surface_->window();
  if (auto resized = surface_->resize(size.width, size.height); !resized)
    return tl::unexpected(PlatformError::other(fmt::format("Error resizing window buffer surface: {}", resized.error())));
  const auto buffer = surface_->buffer_mut();
  if (!buffer)
    return tl::unexpected(PlatformError::other(fmt::format("Error retrieving window rendering buffer: {}", buffer.error())));
  // Has to be set before drawing, as it tells the renderer whether the earlier pixels can be
  // relied on.
  renderer_.set_repaint_buffer_kind(repaint_kind_for_age(buffer->age));
  const std::size_t stride = buffer->stride;
  std::span<sw::WindowBufferPixel> pixels(reinterpret_cast<sw::WindowBufferPixel*>(buffer->pixels),
                                          stride * size.height);
  sw::PhysicalRegion region;
  if (desktop_environment().line_by_line) {
    ScratchLineTarget target{pixels, stride, std::vector<sw::Rgb565Pixel>(size.width)};
    region = renderer_.render_line_by_line<sw::Rgb565Pixel>(target);
  } else {
    region = renderer_.render<sw::WindowBufferPixel>(pixels, stride);
  }
  std::vector<DamageRect> damage = damage_from_region(region);
  // Nothing changed, so nothing is presented, and the frame count and last damage stay those of
  // the last frame shown.
  if (damage.empty()) return false;
  native->pre_present_notify();
  if (auto presented = surface_->present(damage); !presented)
    return tl::unexpected(PlatformError::other(fmt::format("Error presenting window buffer: {}", presented.error())));
  ++presented_frames_;
  last_damage_ = std::move(damage);
  return false;
}

void DesktopSoftwareRenderer::occluded(bool) { renderer_.set_repaint_buffer_kind(sw::RepaintBufferKind::new_buffer); }

// A frame draws only what changed, which would leave the exposed part as the server left
// it: stale pixels of whatever was on the screen there. The buffer still holds the whole
// last frame. When SDL dropped the surface (the window was resized), the next frame has a
// new one and draws all of it, so a failure here loses nothing.
void DesktopSoftwareRenderer::exposed() {
  if (surface_) (void)surface_->present_again();
}

// Allocates nothing itself: the next render passes the new size to the surface.
void DesktopSoftwareRenderer::size_changed() {
  if (surface_) surface_->forget_frames();
}

// Drops the surface and its hold on the window, while the renderer stays. Until the next resume,
// render returns without drawing.
tl::expected<void, PlatformError> DesktopSoftwareRenderer::suspend() {
  surface_.reset();
  return {};
}

tl::expected<std::shared_ptr<NativeWindow>, PlatformError> DesktopSoftwareRenderer::resume(
    const std::shared_ptr<NativeVideo>& video, WindowAttributes attributes, std::weak_ptr<DesktopWindowAdapter>) {
  // The same test that makes the surface use an SDL renderer and texture, so the window is made
  // ready for it from the start.
  attributes.library_gl = video->is_wayland();
  auto window = NativeWindow::create(video, attributes);
  if (!window)
    return tl::unexpected(
        PlatformError::other(fmt::format("Error creating native window for software rendering: {}", window.error())));
  auto surface = FramebufferSurface::create(*window);
  if (!surface)
    return tl::unexpected(PlatformError::other(fmt::format("Error creating window buffer surface: {}", surface.error())));
  // Stored last, so a failure above leaves the previous state as it was. The surface and the
  // caller then share the window.
  surface_ = std::move(*surface);
  return *window;
}

}  // namespace i_tarno_backend_desktop
