/*
 * Answers size questions about fonts and texts, and maps between points and byte offsets in text
 * inputs. Font queries resolve a request to a face, place a temporary HarfBuzz font at its
 * variations and scale font units to the requested pixel size. Text sizes and text inputs go
 * through the layout cache: a request is filled in, laid out in physical pixels, and the answer is
 * divided by the scale factor. Content widths skip line breaking and come from the shaped
 * paragraphs, kept beside them for the next query. Password inputs convert offsets between the
 * real text and its mask on the way in or out.
 */
#include "core/textlayout/sharedrichtext/measure.h"

#include <hb-ot.h>
#include <hb.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <tuple>
#include <vector>

#include "core/item_tree/item_window.h"
#include "core/items/text/text_input.h"
#include "core/textlayout/sharedrichtext/laid_out_text.h"

namespace i_tarno_core::sharedrichtext {

namespace {

// Bytes of the UTF-8 sequence that starts with `lead`; a stray continuation byte counts one.
std::size_t sequence_length(unsigned char lead) {
  // The result is at least 1, so loops that step by it always advance. Only the lead byte is read:
  // "é" starts with 0xC3 and gives 2, "€" starts with 0xE2 and gives 3. Whether the sequence is
  // complete is not checked, so callers must bound the sum by the text's size.
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// A request without a size is measured at 12 pixels, so each function here must take the size from
// this helper to agree with the others.
float pixel_size_of(const graphics::RequestedFont& request) { return request.pixel_size.value_or(12.0f); }

// The resolved font placed at its variation location; null when nothing matched.
struct PlacedFont {
  // HarfBuzz fonts are reference counted; the deleter drops this reference when the measurement
  // ends. When `font` is null, `units_per_em` is 0 and must not be divided by.
  std::unique_ptr<hb_font_t, decltype(&hb_font_destroy)> font{nullptr, &hb_font_destroy};
  float units_per_em = 0;
};

// Callers must test `font` before using the result. A face whose units per em are not positive is
// treated like no match, because callers divide by that number.
PlacedFont place(FontContext& fonts, const graphics::RequestedFont& request) {
  PlacedFont placed;
  const ResolvedFont* resolved = fonts.query_font(request);
  if (resolved == nullptr) return placed;
  const LoadedFace* face = fonts.face(resolved->font);
  if (face == nullptr || face->metrics.units_per_em <= 0) return placed;
  // The variations are set on a sub-font, not on the face's own `hb_font`, which other users of
  // the face share; setting them there would change what those users measure. The sub-font
  // inherits the parent's scale and functions.
  placed.font.reset(hb_font_create_sub_font(face->hb_font));
  std::vector<hb_variation_t> variations;
  for (const VariationSetting& setting : resolved->variations()) variations.push_back({setting.tag, setting.value});
  hb_font_set_variations(placed.font.get(), variations.data(), static_cast<unsigned>(variations.size()));
  placed.units_per_em = face->metrics.units_per_em;
  return placed;
}

// A font whose tables lack the metric gives 0 here, so a missing x-height or cap height appears as
// zero and not as an error.
hb_position_t metric(hb_font_t* font, hb_ot_metrics_tag_t tag) {
  hb_position_t value = 0;
  if (!hb_ot_metrics_get_position(font, tag, &value)) return 0;
  return value;
}

}  // namespace

item_rendering::FontMetrics font_metrics(FontContext& fonts, const graphics::RequestedFont& request) {
  PlacedFont placed = place(fonts, request);
  if (!placed.font) return {};
  // Values from the placed font are taken as font units: at 12 pixels and 1000 units per em the
  // scale is 0.012, so an ascender of 800 becomes 9.6 pixels.
  float scale = pixel_size_of(request) / placed.units_per_em;
  hb_font_extents_t extents{};
  hb_font_get_h_extents(placed.font.get(), &extents);
  return {static_cast<float>(extents.ascender) * scale, static_cast<float>(extents.descender) * scale,
          static_cast<float>(metric(placed.font.get(), HB_OT_METRICS_TAG_X_HEIGHT)) * scale,
          static_cast<float>(metric(placed.font.get(), HB_OT_METRICS_TAG_CAP_HEIGHT)) * scale};
}

std::optional<LogicalSize> char_size(FontContext& fonts, const graphics::RequestedFont& request,
                                     std::optional<float> line_height_factor, char32_t c) {
  PlacedFont placed = place(fonts, request);
  if (!placed.font) return std::nullopt;
  hb_codepoint_t glyph = 0;
  // The nominal glyph is the font's plain character mapping, with no shaping and no fallback to
  // another font, so a character this font lacks has no size.
  if (!hb_font_get_nominal_glyph(placed.font.get(), c, &glyph)) return std::nullopt;
  float scale = pixel_size_of(request) / placed.units_per_em;
  float advance = static_cast<float>(hb_font_get_glyph_h_advance(placed.font.get(), glyph)) * scale;
  hb_font_extents_t extents{};
  hb_font_get_h_extents(placed.font.get(), &extents);
  // The line gap is not part of one character's box.
  float height = static_cast<float>(extents.ascender - extents.descender) * scale * line_height_factor.value_or(1.0f);
  return LogicalSize{advance, height};
}

// Works from the resolved font's stored ratio alone, without placing a HarfBuzz font. With a size
// of 12, a ratio of 1.2 and a factor of 1.5 the height is 21.6.
std::optional<float> text_line_height(FontContext& fonts, const graphics::RequestedFont& request,
                                      std::optional<float> line_height_factor) {
  const ResolvedFont* resolved = fonts.query_font(request);
  if (resolved == nullptr || !resolved->line_height_ratio) return std::nullopt;
  return pixel_size_of(request) * *resolved->line_height_ratio * line_height_factor.value_or(1.0f);
}

// Both the scale factor and the adapter are tested before use, since the adapter is dereferenced
// for the window and the scale factor divides the result.
std::optional<LogicalSize> text_size_impl(std::optional<float> scale_factor, const window::WindowAdapterRc& adapter,
                                          const item_rendering::RenderString& source, const item_tree::ItemRc& item,
                                          std::optional<float> max_width, items::TextWrap wrap,
                                          item_rendering::TextLayoutCache& cache) {
  if (!scale_factor || !adapter) return std::nullopt;
  item_tree::ItemWindow& window = item_tree::window_of(*adapter);
  const context::TarnoContext* context = context_of(&window);
  if (context == nullptr) return std::nullopt;
  CachedLayoutRequest request;
  // The request keeps plain pointers to the caller's objects, which must stay alive until
  // `lay_out_cached` returns.
  request.source = &source;
  request.item = &item;
  request.cache = &cache;
  request.window = &window;
  request.builder = shaping::builder_for_source(source, &item, wrap, *scale_factor);
  request.options.max_lines = source.line_limit();
  // `max_width` stays in logical pixels here, while the record that comes back is physical: a
  // recorded width of 300 at scale factor 1.5 is returned as 200.
  request.options.max_width = max_width;
  request.width_measurement = source.is_width_measurement();
  LaidOutText text = lay_out_cached(*context, request);
  return LogicalSize{text.layout().record.width / *scale_factor, text.layout().record.height / *scale_factor};
}

namespace {

// Measured from the paragraphs the text's own layout breaks and kept with them, so that a
// wrapped text in a layout is shaped once for its widths and its heights at any width.
// Breaking overflowing words anywhere belongs to line breaking: the widths do not see it.
sharedrichtext::layout::ContentWidths content_widths_of(float scale_factor, const context::TarnoContext& context,
                                                        const item_rendering::RenderString& source,
                                                        const item_tree::ItemRc& item,
                                                        item_rendering::TextLayoutCache* cache,
                                                        const item_tree::ItemWindow* window) {
  const shaping::LayoutWithoutLineBreaksBuilder builder =
      shaping::builder_for_source(source, &item, items::TextWrap::word_wrap, scale_factor);
  const std::optional<std::size_t> limit = source.line_limit();
  // The text is fetched only when shaping is needed, and the font context is borrowed just while
  // the paragraphs are created. A text that is not admitted gives no paragraphs, which makes both
  // widths zero.
  auto shape = [&] {
    item_rendering::PlainOrStyledText text = source.text();
    if (!item_rendering::admits_text(cache, text)) return std::vector<shaping::TextParagraph>{};
    FontContextBorrow fonts(context);
    return shaping::create_text_paragraphs(builder, *fonts, std::move(text), source.link_color());
  };
  item_rendering::CachedParagraphsGuard guard =
      item_rendering::cached_paragraphs(cache, &item, builder, source.is_width_measurement(), window, shape);
  std::optional<item_rendering::CachedContentWidths>* kept = guard.content_widths();
  // Kept widths serve only the same line limit, because the limit decides how many paragraphs were
  // measured. Widths found with a limit of 1 cover the first paragraph and would be wrong for a
  // limit of 3.
  if (kept != nullptr && *kept && (*kept)->line_limit == limit) return (*kept)->widths;
  const std::vector<shaping::TextParagraph>& paragraphs = guard.paragraphs();
  // Each paragraph takes at least one line, so with a limit of 2 and five paragraphs only the
  // first two can show. A paragraph that counts is measured whole, even if the limit would cut
  // some of its lines.
  std::size_t count = limit && *limit < paragraphs.size() ? *limit : paragraphs.size();
  sharedrichtext::layout::ContentWidths widths;
  for (std::size_t p = 0; p < count; ++p) {
    auto [minimum, maximum] = paragraphs[p].layout.content_widths();
    // Raising the maximum to the minimum for each paragraph keeps the rule of `ContentWidths` that
    // the maximum is never below the minimum.
    maximum = std::max(maximum, minimum);
    // NaN never wins: comparisons with it are false.
    if (minimum > widths.min_content_width) widths.min_content_width = minimum;
    if (maximum > widths.max_content_width) widths.max_content_width = maximum;
  }
  widths.min_content_width /= scale_factor;
  widths.max_content_width /= scale_factor;
  // Stored after the division, so the early return above hands out logical pixels without dividing
  // again.
  if (kept != nullptr) *kept = item_rendering::CachedContentWidths{limit, widths};
  return widths;
}

}  // namespace

std::optional<sharedrichtext::layout::ContentWidths> text_content_widths_impl(
    std::optional<float> scale_factor, const window::WindowAdapterRc& adapter, const context::TarnoContext* context,
    const item_rendering::RenderString& source, const item_tree::ItemRc& item, item_rendering::TextLayoutCache& cache) {
  if (!scale_factor || context == nullptr) return std::nullopt;
  if (!adapter) return content_widths_of(*scale_factor, *context, source, item, nullptr, nullptr);
  return content_widths_of(*scale_factor, *context, source, item, &cache, &item_tree::window_of(*adapter));
}

// `adapter` must not be null: it is dereferenced at once, and the callers in this file test it
// first. Hit testing and the cursor rectangle both lay out through here, so an offset found under
// a point and the cursor drawn for it refer to the same lines.
std::optional<LaidOutText> lay_out_text_input(float scale_factor, const window::WindowAdapterRc& adapter,
                                              const item_rendering::RenderTextInput& input,
                                              const item_tree::ItemRc& item, item_rendering::TextLayoutCache& cache) {
  item_tree::ItemWindow& window = item_tree::window_of(*adapter);
  const context::TarnoContext* context = context_of(&window);
  if (context == nullptr) return std::nullopt;
  CachedLayoutRequest request;
  request.source = &input;
  request.item = &item;
  request.cache = &cache;
  request.window = &window;
  request.builder = shaping::builder_for_source(input, &item, input.wrap(), scale_factor);
  // Must happen before the layout call, as the builder is part of the request that is laid out.
  request.builder.stroke.reset();
  const LogicalSize box = input.target_size();
  request.options.max_width = box.width;
  request.options.max_height = box.height;
  std::tie(request.options.horizontal_alignment, request.options.vertical_alignment) = input.alignment();
  return lay_out_cached(*context, request);
}

namespace {

// Negative and NaN sizes fail the comparison too, so they count as having no area.
bool has_area(const items::TextInput& input) { return input.width.get().value > 0 && input.height.get().value > 0; }

}  // namespace

std::size_t text_input_byte_offset_for_position_impl(std::optional<float> scale_factor,
                                                     const window::WindowAdapterRc& adapter,
                                                     const items::TextInput& input, const item_tree::ItemRc& item,
                                                     item_rendering::TextLayoutCache& cache, LogicalPosition position) {
  if (!scale_factor) return 0;
  const float scale = *scale_factor;
  // Only positions above the box are turned away here; a position left of, right of or below the
  // text goes on to the layout's hit test.
  if (position.y * scale < 0 || !has_area(input)) return 0;
  item_rendering::TextInputVisualRepresentation visual = input.visual_representation();
  if (!adapter) return 0;
  items::TextInputText source(input);
  std::optional<LaidOutText> text = lay_out_text_input(scale, adapter, source, item, cache);
  if (!text) return 0;
  // The layout works in physical pixels, so the logical position is scaled up; the byte offset
  // that comes back needs no scaling, but for a password it counts mask bytes.
  std::size_t offset = text->layout().byte_offset_from_point(position.x * scale, position.y * scale);
  if (visual.unmasked_text) return password_offset_to_text(visual.unmasked_text->as_str(), offset);
  return offset;
}

LogicalRect text_input_cursor_rect_for_byte_offset_impl(std::optional<float> scale_factor,
                                                        const window::WindowAdapterRc& adapter,
                                                        const items::TextInput& input, const item_tree::ItemRc& item,
                                                        std::size_t offset, std::uint8_t affinity,
                                                        item_rendering::TextLayoutCache& cache) {
  if (!scale_factor) return {};
  const float scale = *scale_factor;
  items::TextInputText source(input);
  // Returned without any scaling, because the font's pixel size is already logical: with no size
  // requested the result is 1 wide and 12 high.
  if (!has_area(input)) return {0, 0, 1, pixel_size_of(source.font_request(item))};
  item_rendering::TextInputVisualRepresentation visual = input.visual_representation();
  const float cursor_width = input.text_cursor_width.get().value;
  if (!adapter) return {};
  // A password input lays out its mask: three bytes per character of the real text.
  if (visual.unmasked_text) offset = text_offset_to_password(visual.unmasked_text->as_str(), offset);
  std::optional<LaidOutText> text = lay_out_text_input(scale, adapter, source, item, cache);
  if (!text) return {};
  // A stored affinity of 0 means downstream and any other value upstream. The cursor width is
  // scaled up so that the division below restores it: 2 at scale factor 1.5 goes in as 3 and comes
  // out as 2.
  layout::Rect rect = text->layout().cursor_rect_for_byte_offset(
      offset, affinity == 0 ? engine::Affinity::downstream : engine::Affinity::upstream, cursor_width * scale);
  return {rect.x / scale, rect.y / scale, rect.width / scale, rect.height / scale};
}

// Whole mask characters are counted by integer division, then as many characters are walked in the
// real text. For "aéb", 4 bytes long, mask offset 6 is two characters and gives 1 + 2 = 3; mask
// offset 7 gives 3 as well.
std::size_t password_offset_to_text(std::string_view unmasked, std::size_t visual) {
  std::size_t characters = visual / 3;
  std::size_t offset = 0;
  for (std::size_t c = 0; c < characters; ++c) {
    if (offset >= unmasked.size()) return unmasked.size();
    offset += sequence_length(static_cast<unsigned char>(unmasked[offset]));
  }
  // A lead byte may announce more bytes than the text still holds, so the sum is clamped to the
  // size.
  return std::min(offset, unmasked.size());
}

// For "aéb", offset 3 follows two characters and gives 6, while offset 2 lies inside "é" and gives
// 3. The result is always a multiple of three, so it falls on a mask character's boundary.
std::size_t text_offset_to_password(std::string_view unmasked, std::size_t offset) {
  offset = std::min(offset, unmasked.size());
  std::size_t characters = 0;
  for (std::size_t at = 0; at < offset;) {
    std::size_t next = at + sequence_length(static_cast<unsigned char>(unmasked[at]));
    // An offset inside a character counts as its start.
    if (next > offset) break;
    ++characters;
    at = next;
  }
  return characters * 3;
}

tl::expected<void, context::PlatformError> register_font_from_path(const context::TarnoContext* context,
                                                                   std::string_view path) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::canonical(std::filesystem::path(path), error);
  // If the path cannot be resolved it is used as given, and opening the file then reports the
  // error.
  if (error) canonical = std::filesystem::path(path);
  std::vector<std::uint8_t> bytes;
  {
    // The inner scope closes the file before the font context is borrowed.
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(canonical.c_str(), "rb"), &std::fclose);
    if (!file) return tl::unexpected(context::PlatformError::other(std::strerror(errno)));
    std::uint8_t buffer[65536];
    while (std::size_t read = std::fread(buffer, 1, sizeof buffer, file.get())) bytes.insert(bytes.end(), buffer, buffer + read);
    // `fread` returns 0 both at the end of the file and on failure; only this test keeps a partly
    // read font from being registered.
    if (std::ferror(file.get())) return tl::unexpected(context::PlatformError::other(std::strerror(errno)));
  }
  if (context == nullptr) return tl::unexpected(context::PlatformError::other("tarno platform not initialized"));
  FontContextBorrow fonts(*context);
  // Canonical paths make two spellings of one file count as the same font. A repeat is a success
  // and drops the bytes just read. Asking only after the read succeeded means that a failed read
  // does not use up the path's first registration.
  if (!fonts->first_registration_of(canonical.string())) return {};
  fonts->register_font_data(sharedfonts::FontBlob::from_bytes(std::move(bytes)));
  return {};
}

}  // namespace i_tarno_core::sharedrichtext
