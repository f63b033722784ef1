#include "common/images/svg_image.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <librsvg/rsvg.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace i_tarno_common {

namespace {

constexpr std::size_t max_inflated = 64u * 1024 * 1024;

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

void add_svg_font_files(std::span<const std::string> paths) {
  static std::mutex lock;
  static std::set<std::string> added;
  std::lock_guard guard(lock);
  for (const std::string& path : paths)
    if (added.insert(path).second) FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str()));
}

tl::expected<SvgDocument, std::string> parse_svg(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> inflated;
  if (auto gzip = inflate_gzip(bytes)) {
    if (!*gzip) return tl::unexpected(gzip->error());
    inflated = std::move(**gzip);
    bytes = inflated;
  }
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

tl::expected<void, std::string> draw_svg(const SvgDocument& document, std::span<std::uint8_t> pixels, std::uint32_t width,
                                       std::uint32_t height, double scale_x, double scale_y) {
  if (width == 0 || height == 0 || width > 536'870'911 || pixels.size() / 4 / width < height)
    return tl::unexpected(std::string(svg_invalid_size));
  cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32,
                                                                 static_cast<int>(width), static_cast<int>(height),
                                                                 static_cast<int>(width * 4));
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
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) std::swap(pixels[i * 4], pixels[i * 4 + 2]);
  return {};
}

}  // namespace i_tarno_common
