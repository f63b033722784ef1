/*
 * Resolves a font request to one drawable font by going through ever looser lookups and returning
 * at the first hit. Bitmap fonts are picked by a filter and then by weight distance; vector fonts
 * come from the rich text font context with their variation settings. Weight and pixel size are
 * worked out once, up front.
 */
#include "renderers/software/fonts/match_font.h"

#include <cmath>
#include <cstdlib>
#include <optional>

#include "renderers/software/saturating.h"

namespace i_tarno_renderer_software {

using i_tarno_core::graphics::RequestedFont;

bool rich_text_disabled() {
  static const bool disabled = std::getenv("TARNO_SOFTWARE_RENDERER_RICH_TEXT_DISABLED") != nullptr;
  return disabled;
}

namespace {

// The registered font closest in weight among those `fits`; the earlier on a tie.
template <class Fits>
const i_tarno_common::BitmapFont* closest_bitmap_font(std::int32_t weight, Fits&& fits) {
  const i_tarno_common::BitmapFont* best = nullptr;
  std::int64_t best_distance = 0;
  for (const i_tarno_common::BitmapFont* font : registered_bitmap_fonts()) {
    if (!fits(*font)) continue;
    // Widened to 64 bits so the subtraction cannot overflow. Wanting 500 with 400 and 600
    // registered gives 100 twice, and the strict comparison keeps the font met first.
    const std::int64_t distance = std::abs(std::int64_t{font->weight} - weight);
    if (!best || distance < best_distance) {
      best = font;
      best_distance = distance;
    }
  }
  return best;
}

VectorFont vector_font(const i_tarno_core::sharedrichtext::ResolvedFont& resolved, std::int16_t pixel_size) {
  std::vector<FontVariation> variations;
  for (const auto& v : resolved.variations()) variations.push_back({v.tag, v.value});
  return VectorFont::make(resolved.font, pixel_size, variations);
}

}  // namespace

std::int16_t requested_pixel_size(const RequestedFont& request, float scale_factor) {
  // 13 at a scale of 1.25 is 16.25 and becomes 16.
  return saturating_cast<std::int16_t>(std::trunc(request.pixel_size.value_or(12.0f) * scale_factor));
}

Font match_font(const RequestedFont& request, float scale_factor, i_tarno_core::sharedrichtext::FontContext& fonts) {
  // A weight outside 0 to 65535 counts as absent and becomes 400; it is not clamped.
  const std::int32_t weight = request.weight && *request.weight >= 0 && *request.weight <= 65535 ? *request.weight : 400;
  const std::int16_t pixel_size = requested_pixel_size(request, scale_factor);
  if (request.family) {
    const std::string_view family = request.family->as_str();
    if (const i_tarno_common::BitmapFont* font = closest_bitmap_font(
            weight, [&](const i_tarno_common::BitmapFont& f) { return f.family() == family && f.italic == request.italic; })) {
      return PixelFont::make(*font, pixel_size);
    }
    // Comes before the looser bitmap lookups, so a vector font found for a request with a family
    // wins over a bitmap font of another family.
    if (const auto* resolved = fonts.query_font(request)) return vector_font(*resolved, pixel_size);
  }
  if (const i_tarno_common::BitmapFont* font = closest_bitmap_font(weight, [&](const i_tarno_common::BitmapFont& f) { return f.italic == request.italic; })) {
    return PixelFont::make(*font, pixel_size);
  }
  if (const i_tarno_common::BitmapFont* font = closest_bitmap_font(weight, [](const i_tarno_common::BitmapFont&) { return true; })) {
    return PixelFont::make(*font, pixel_size);
  }
  // Reached only when no bitmap font is registered, as the filter above accepts every one.
  if (const auto* resolved = fonts.query_font(request)) return vector_font(*resolved, pixel_size);
  // A machine without fonts: the face the renderer carries.
  return VectorFont::make(i_tarno_common::sharedfonts::Font{}, pixel_size);
}

}  // namespace i_tarno_renderer_software
