/*
 * Parses SVG bytes, works out the pixel size and scale at which a document is drawn, draws all or
 * part of it, and decides when a zoomed image needs a larger raster. The size query and both
 * render functions share one layout function, so a part's coordinates refer to the raster that the
 * query reports for the same requested size. A drawing error is remembered in the parsed document
 * and makes later layouts fail at once. The limit on drawing work applies to the layout and to the
 * zoom check alike, so the two agree on how large a raster can become.
 */
#include "core/graphics/svg.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/images/svg_image.h"
#include "core/context/tarno_context.h"
#include "core/graphics/image_decoders.h"
#include "core/graphics/image_fit.h"
#include "core/textlayout/sharedrichtext/font_context.h"

namespace i_tarno_core::graphics {

// Without a current context, or before it has fonts, this does nothing and parsing goes ahead with
// the fonts already registered.
void register_environment_fonts_for_svg() {
  const context::TarnoContext* context = context::current_context();
  if (context == nullptr) return;
  // Parsing from inside a text layout call: no fonts rather than a second borrow.
  if (context->inner().font_context_borrowed || !context->inner().has_fonts()) return;
  sharedrichtext::FontContextBorrow fonts(*context);
  const auto& environment = fonts->collection().environment_fonts;
  if (!environment) return;
  std::vector<std::string> paths;
  for (const i_tarno_common::sharedfonts::EnvironmentFont& font : *environment) paths.push_back(font.path);
  i_tarno_common::add_svg_font_files(paths);
}

tl::expected<SvgDocument, std::string> parse_svg(std::span<const std::uint8_t> bytes) {
  // Repeated for each parse, since the context or its fonts may have appeared after the previous
  // one.
  register_environment_fonts_for_svg();
  tl::expected<i_tarno_common::SvgDocument, std::string> document = i_tarno_common::parse_svg(bytes);
  if (!document) return tl::unexpected(std::move(document.error()));
  return SvgDocument{document->width, document->height, std::move(document->handle)};
}

namespace {

// `size` shrunk, keeping its aspect ratio, until the drawing's pixels times the elements
// the document draws, each weighed by its cost, stay within the budget; at least 1 × 1.
IntSize within_drawing_budget(const SvgDocument& document, IntSize size) {
  const std::uint64_t elements = i_tarno_common::svg_drawing_cost({document.width, document.height, document.handle});
  // The cast comes first so that the whole product is floating point and large sizes cannot wrap
  // an integer.
  const double work = static_cast<double>(elements) * size.width * size.height;
  const auto budget = static_cast<double>(i_tarno_common::svg_max_pixel_elements);
  if (!(work > budget)) return size;
  // Both sides shrink by the factor, so the work shrinks by its square: at four times the budget
  // the factor is 0.5, and 2000 × 1000 becomes 1000 × 500. The casts drop fractions, so only the
  // minimum of 1 can leave the work above the budget, for a very thin drawing.
  const double factor = std::sqrt(budget / work);
  return {std::max<std::uint32_t>(static_cast<std::uint32_t>(size.width * factor), 1),
          std::max<std::uint32_t>(static_cast<std::uint32_t>(size.height * factor), 1)};
}

}  // namespace

namespace {

struct SvgLayout {
  std::uint32_t width = 0, height = 0;
  double scale_x = 1, scale_y = 1;
};

tl::expected<SvgLayout, std::string> svg_layout(const ParsedSVG& svg, std::optional<IntSize> size) {
  if (svg.draw_error) return tl::unexpected(*svg.draw_error);
  const SvgDocument& document = svg.svg_tree;
  // At least 1, which keeps the divisions by sw and sh below from dividing by zero.
  auto rounded = [](float value) { return std::max<std::uint32_t>(saturating_u32(std::round(value)), 1); };
  std::uint32_t sw = rounded(document.width), sh = rounded(document.height);
  std::uint32_t width = sw, height = sh;
  double scale_x = 1, scale_y = 1;
  if (size) {
    if (size->width == 0 || size->height == 0) return tl::unexpected(std::string(svg_invalid_size));
    // The side that limits is told by exact products: a width that only rounds up to the
    // target's must not send the other side past it.
    const auto ceil_div = [](std::uint64_t a, std::uint64_t b) {
      return static_cast<std::uint32_t>(a / b + (a % b != 0));
    };
    // Compares the aspect ratios by cross-multiplying in 64 bits. A 300 × 200 document asked to
    // fit 100 × 100 gives 30000 against 20000, so the width limits: the raster is 100 wide and
    // 20000 / 300, rounded up to 67, high. The comparison bounds the quotient, so the computed
    // side never exceeds the target's.
    if (std::uint64_t{sw} * size->height <= std::uint64_t{size->width} * sh) {
      width = ceil_div(std::uint64_t{sw} * size->height, sh);
      height = size->height;
    } else {
      width = size->width;
      height = ceil_div(std::uint64_t{sh} * size->width, sw);
    }
    // Uses the whole-pixel sides over the unrounded document size, so the drawing spans the raster
    // exactly; the two scales may differ slightly, as 100 / 300 and 67 / 200 do.
    scale_x = width / static_cast<double>(document.width);
    scale_y = height / static_cast<double>(document.height);
  }
  // Checked before the budget is applied, so an oversized request fails even where the budget
  // would have shrunk it.
  if (width == 0 || height == 0 || width > 536'870'911 || height > 536'870'911)
    return tl::unexpected(std::string(svg_invalid_size));
  // A document of many elements is drawn smaller, and shown scaled up, rather than for
  // seconds.
  const IntSize budgeted = within_drawing_budget(document, {width, height});
  if (budgeted.width != width || budgeted.height != height) {
    // Each axis uses its own ratio, because dropping fractions can shrink the two sides by
    // slightly different proportions.
    scale_x *= budgeted.width / static_cast<double>(width);
    scale_y *= budgeted.height / static_cast<double>(height);
    width = budgeted.width;
    height = budgeted.height;
  }
  return SvgLayout{width, height, scale_x, scale_y};
}

}  // namespace

tl::expected<IntSize, std::string> svg_raster_size(const ParsedSVG& svg, std::optional<IntSize> size) {
  const auto layout = svg_layout(svg, size);
  if (!layout) return tl::unexpected(layout.error());
  return IntSize{layout->width, layout->height};
}

tl::expected<SharedImageBuffer, std::string> render_svg_part(const ParsedSVG& svg, std::optional<IntSize> size,
                                                             SvgRasterPart part) {
  const auto layout = svg_layout(svg, size);
  if (!layout) return tl::unexpected(layout.error());
  // The pixel limit applies to the part, so a raster too large for one buffer can still be drawn
  // in pieces. Each start is compared before it is subtracted, which keeps the unsigned difference
  // from wrapping: in a raster 100 wide, a part at x 90 has 10 left, and a width of 20 is refused.
  if (part.width == 0 || part.height == 0 || std::uint64_t{part.width} * part.height > decoders::max_pixels ||
      part.x > layout->width || part.width > layout->width - part.x ||
      part.y > layout->height || part.height > layout->height - part.y)
    return tl::unexpected(std::string(svg_invalid_size));
  SharedRgba8Buffer buffer = SharedRgba8Buffer::make(part.width, part.height);
  std::span<Rgba8Pixel> slice = buffer.data.make_mut_slice();
  static_assert(sizeof(Rgba8Pixel) == 4);
  const SvgDocument& document = svg.svg_tree;
  auto drawn = i_tarno_common::draw_svg(
      {document.width, document.height, document.handle},
      {reinterpret_cast<std::uint8_t*>(slice.data()), slice.size() * sizeof(Rgba8Pixel)}, part.width, part.height,
      layout->scale_x, layout->scale_y, part.x, part.y);
  // An error that is not about size is copied into the document before the move below empties it;
  // later calls then stop in svg_layout.
  if (!drawn) {
    // Only the size asked for can make a drawable document fail to fit.
    if (drawn.error() != svg_invalid_size) svg.draw_error = drawn.error();
    return tl::unexpected(std::move(drawn.error()));
  }
  return SharedImageBuffer::rgba8_premultiplied(std::move(buffer));
}

tl::expected<SharedImageBuffer, std::string> render_svg(const ParsedSVG& svg, std::optional<IntSize> size) {
  const auto layout = svg_layout(svg, size);
  if (!layout) return tl::unexpected(layout.error());
  if (std::uint64_t{layout->width} * layout->height > decoders::max_pixels) return tl::unexpected(std::string(svg_invalid_size));
  return render_svg_part(svg, size, {0, 0, layout->width, layout->height});
}

std::optional<IntSize> scalable_render_size(IntSize image, items::ImageFit fit, float target_width,
                                            float target_height, float scale_factor, items::ImageTiling horizontal,
                                            items::ImageTiling vertical) {
  auto iw = static_cast<std::int32_t>(image.width), ih = static_cast<std::int32_t>(image.height);
  if (iw == 0 || ih == 0) return std::nullopt;
  float fw = static_cast<float>(iw), fh = static_cast<float>(ih);
  float sx = 0, sy = 0;
  // Tiling on either axis overrides the fit: the scale then starts from the scale factor alone.
  bool tiled = horizontal != items::ImageTiling::none || vertical != items::ImageTiling::none;
  if (!tiled && fit == items::ImageFit::fill) {
    sx = target_width / fw;
    sy = target_height / fh;
  } else {
    float s = scale_factor;
    if (!tiled) {
      // A NaN target height leaves the width to decide. For a 200 × 100 image in a 100 × 100
      // target the ratios are 0.5 and 1, so contain takes 0.5 and cover takes 1.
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
    // Rounds the zoom up to a power of two, so a growing zoom asks for a new raster only at each
    // doubling: 3 gives 4. The small subtraction absorbs a slight overshoot, so 2.001 still gives
    // 2 and not 4.
    float power = std::exp2(std::ceil(std::log2(zoom) - 0.001f));
    // Limits the enlarged longer side to 2048: at zoom 3, 300 × 200 becomes 1200 × 800, but 1000 ×
    // 500 stops at 2048 × 1024. A size already beyond that has a cap below 1 and stays as it is.
    float cap = 2048.0f / static_cast<float>(std::max(want->width, want->height));
    float factor = std::isnan(cap) ? power : std::min(power, cap);
    if (factor > 1.0f)
      want = IntSize{saturating_u32(std::floor(static_cast<float>(want->width) * factor + 0.5f)),
                     saturating_u32(std::floor(static_cast<float>(want->height) * factor + 0.5f))};
  }
  // Rendering applies the same budget; without it here, a raster that was shrunk to fit would look
  // too small on every call.
  const IntSize budgeted = within_drawing_budget(image.as_svg()->svg_tree, *want);
  // Both sides must be smaller, so a raster that already matches on one side is kept.
  return current.width < budgeted.width && current.height < budgeted.height;
}

}  // namespace i_tarno_core::graphics
