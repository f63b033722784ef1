#include "core/graphics/svg.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <librsvg/rsvg.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "core/graphics/image_decoders.h"
#include "core/graphics/image_fit.h"
#include "core/context/tarno_context.h"
#include "core/textlayout/sharedrichtext/font_context.h"

namespace i_tarno_core::graphics {

namespace {

constexpr std::size_t max_inflated = 64u * 1024 * 1024;

std::uint32_t saturating_u32(double value) {
  if (!(value > 0)) return 0;
  if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

// gzip input inflated, at most 64 MiB; none when it is not gzip.
std::optional<tl::expected<std::vector<std::uint8_t>, std::string>> inflate_gzip(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2 || bytes[0] != 0x1f || bytes[1] != 0x8b) return std::nullopt;
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return tl::unexpected(std::string("cannot inflate"));
  std::vector<std::uint8_t> out;
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(std::min<std::size_t>(bytes.size(), std::numeric_limits<uInt>::max()));
  std::uint8_t chunk[65536];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    std::size_t produced = sizeof chunk - stream.avail_out;
    if (out.size() + produced > max_inflated) {
      inflateEnd(&stream);
      return tl::unexpected(std::string(svg_invalid_size));
    }
    out.insert(out.end(), chunk, chunk + produced);
    if (produced == 0 && stream.avail_in == 0) break;
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return tl::unexpected(std::string("the compressed document is damaged"));
  return out;
}

std::string take_message(GError* error) {
  std::string message = error != nullptr && error->message != nullptr ? error->message : "the SVG library failed";
  if (error != nullptr) g_error_free(error);
  return message;
}

}  // namespace

void register_environment_fonts_for_svg() {
  const context::TarnoContext* context = context::current_context();
  if (context == nullptr) return;
  // Parsing from inside a text layout call: no fonts rather than a second borrow.
  if (context->inner().font_context_borrowed || !context->inner().font_context) return;
  sharedrichtext::FontContextBorrow fonts(*context);
  const auto& environment = fonts->collection().environment_fonts;
  if (!environment) return;
  // Fontconfig's application fonts belong to the process, like this list.
  static std::set<std::string> registered;
  for (const i_tarno_common::sharedfonts::EnvironmentFont& font : *environment)
    if (registered.insert(font.path).second)
      FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(font.path.c_str()));
}

tl::expected<SvgDocument, std::string> parse_svg(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> inflated;
  if (auto gzip = inflate_gzip(bytes)) {
    if (!*gzip) return tl::unexpected(gzip->error());
    inflated = std::move(**gzip);
    bytes = inflated;
  }
  register_environment_fonts_for_svg();
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(bytes.data(), bytes.size(), &error);
  if (handle == nullptr) return tl::unexpected(take_message(error));
  std::shared_ptr<const void> owner(handle, [](const void* h) { g_object_unref(const_cast<void*>(h)); });
  double width = 0, height = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) {
    gboolean has_view_box = FALSE;
    RsvgRectangle view_box{};
    rsvg_handle_get_intrinsic_dimensions(handle, nullptr, nullptr, nullptr, nullptr, &has_view_box, &view_box);
    if (has_view_box) {
      width = view_box.width;
      height = view_box.height;
    }
  }
  return SvgDocument{static_cast<float>(width), static_cast<float>(height), std::move(owner)};
}

tl::expected<SharedImageBuffer, std::string> render_svg(const ParsedSVG& svg, std::optional<IntSize> size) {
  const SvgDocument& document = svg.svg_tree;
  auto rounded = [](float value) { return std::max<std::uint32_t>(saturating_u32(std::round(value)), 1); };
  std::uint32_t sw = rounded(document.width), sh = rounded(document.height);
  std::uint32_t width = sw, height = sh;
  double scale_x = 1, scale_y = 1;
  if (size) {
    if (size->width == 0 || size->height == 0) return tl::unexpected(std::string(svg_invalid_size));
    std::uint32_t fitted_width = saturating_u32(std::ceil(static_cast<float>(sw) * static_cast<float>(size->height) /
                                                          static_cast<float>(sh)));
    if (fitted_width < size->width) {
      width = fitted_width;
      height = size->height;
    } else {
      width = size->width;
      height = saturating_u32(std::ceil(static_cast<float>(sh) * static_cast<float>(size->width) /
                                        static_cast<float>(sw)));
    }
    scale_x = width / static_cast<double>(document.width);
    scale_y = height / static_cast<double>(document.height);
  }
  if (width == 0 || height == 0 || std::uint64_t{width} * height > decoders::max_pixels || width > 536'870'911)
    return tl::unexpected(std::string(svg_invalid_size));
  SharedRgba8Buffer buffer = SharedRgba8Buffer::make(width, height);
  auto* pixels = reinterpret_cast<unsigned char*>(buffer.data.make_mut_slice().data());
  cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                                                 static_cast<int>(height), static_cast<int>(width * 4));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return tl::unexpected(std::string(svg_invalid_size));
  }
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale_x, scale_y);
  RsvgRectangle viewport{0, 0, document.width, document.height};
  GError* error = nullptr;
  auto* handle = static_cast<RsvgHandle*>(const_cast<void*>(document.handle.get()));
  bool drawn = handle != nullptr && rsvg_handle_render_document(handle, cr, &viewport, &error);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  if (!drawn) return tl::unexpected(take_message(error));
  // Cairo's pixels are premultiplied BGRA in memory on a little-endian machine.
  for (Rgba8Pixel& pixel : buffer.data.make_mut_slice()) std::swap(pixel.r, pixel.b);
  return SharedImageBuffer::rgba8_premultiplied(std::move(buffer));
}

std::optional<IntSize> scalable_render_size(IntSize image, items::ImageFit fit, float target_width,
                                            float target_height, float scale_factor, items::ImageTiling horizontal,
                                            items::ImageTiling vertical) {
  auto iw = static_cast<std::int32_t>(image.width), ih = static_cast<std::int32_t>(image.height);
  if (iw == 0 || ih == 0) return std::nullopt;
  float fw = static_cast<float>(iw), fh = static_cast<float>(ih);
  float sx = 0, sy = 0;
  bool tiled = horizontal != items::ImageTiling::none || vertical != items::ImageTiling::none;
  if (!tiled && fit == items::ImageFit::fill) {
    sx = target_width / fw;
    sy = target_height / fh;
  } else {
    float s = scale_factor;
    if (!tiled) {
      float x = target_width / fw, y = target_height / fh;
      switch (fit) {
        case items::ImageFit::fill: break;
        case items::ImageFit::contain: s = std::isnan(y) ? x : std::min(x, y); break;
        case items::ImageFit::cover: s = std::isnan(y) ? x : std::max(x, y); break;
        case items::ImageFit::preserve: s = scale_factor; break;
      }
    }
    FitResult result{std::nullopt, {0, 0, iw, ih}, s, s, target_width, target_height, 0, 0};
    result = result.adjust_for_tiling(scale_factor, items::ImageHorizontalAlignment::center,
                                      items::ImageVerticalAlignment::center, horizontal, vertical);
    sx = result.source_to_target_x;
    sy = result.source_to_target_y;
  }
  IntSize size{saturating_u32(fw * sx), saturating_u32(fh * sy)};
  if (size.width == 0 || size.height == 0) return std::nullopt;
  return size;
}

bool svg_needs_rasterizing_again(IntSize current, const ImageInner& image, items::ImageFit fit, float scale_factor,
                                 items::ImageTiling horizontal, items::ImageTiling vertical, float target_width,
                                 float target_height, float zoom) {
  // NaN is no zoom to round, but not "at most 1" either.
  if (zoom <= 1.0f || image.kind() != ImageInnerKind::svg) return false;
  std::optional<IntSize> want = scalable_render_size(image.size(), fit, target_width * scale_factor,
                                                     target_height * scale_factor, scale_factor, horizontal, vertical);
  if (!want) return false;
  if (!std::isnan(zoom)) {
    float power = std::exp2(std::ceil(std::log2(zoom) - 0.001f));
    float cap = 2048.0f / static_cast<float>(std::max(want->width, want->height));
    float factor = std::isnan(cap) ? power : std::min(power, cap);
    if (factor > 1.0f)
      want = IntSize{saturating_u32(std::floor(static_cast<float>(want->width) * factor + 0.5f)),
                     saturating_u32(std::floor(static_cast<float>(want->height) * factor + 0.5f))};
  }
  return current.width < want->width && current.height < want->height;
}

}  // namespace i_tarno_core::graphics
