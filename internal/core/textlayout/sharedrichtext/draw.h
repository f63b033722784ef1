// Drawing laid-out text through a renderer: the selection background, then paragraph by
// paragraph the inline code backgrounds and the lines, each glyph run with its stroke,
// underline and strikethrough, the selected pieces in the selection's colour and, on an
// elided line, the mark "…".
//
// The code is generic over the item renderer `R`, which is an `ItemRenderer` and provides
// the glyph drawing contract:
//   using GlyphPaint = ...;  (cloned freely)
//   std::optional<GlyphPaint> platform_brush_for_text_fill(const graphics::Brush&, LogicalSize item);
//   std::optional<GlyphPaint> platform_brush_for_text_stroke(const graphics::Brush&, float physical_width,
//                                                            LogicalSize item);
//   std::optional<GlyphPaint> platform_brush_for_color(const graphics::Color&);
//   void fill_rectangle(const layout::Rect&, const GlyphPaint&, float radius,
//                       const std::optional<std::pair<GlyphPaint, float>>& border);
//   void draw_glyph_run(const sharedfonts::Font&, float font_size, const FontSynthesis&,
//                       const GlyphPaint&, float y_offset, std::span<const PositionedGlyph>);
//   float snap_to_device_pixel(float value, Axis);
// Every length handed to it is in physical pixels relative to the text item's top left;
// the item renderer's clip is logical and is scaled before it is compared with the layout.
//
// Paragraphs, lines and runs outside the clip (with a margin of one line height) are
// skipped. UI thread only, inside one frame's drawing; the font context is borrowed only
// while the paragraphs are shaped and laid out.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/internal_error.h"
#include "core/item_rendering/item_renderer.h"
#include "core/item_rendering/text_source.h"
#include "core/textlayout/sharedrichtext/laid_out_text.h"
#include "core/textlayout/sharedrichtext/selection.h"

namespace i_tarno_core::sharedrichtext {

enum class Axis : std::uint8_t { x, y };

// How a face is adjusted to look like the style asked for.
struct FontSynthesis {
  std::span<const VariationSetting> variations;
  bool embolden = false;
  // Horizontal shear per unit of height, for a slanted upright face.
  float skew = 0;
};

// x from the paragraph's left edge, y at the glyph's baseline from the paragraph's top.
struct PositionedGlyph {
  std::uint32_t id = 0;
  float x = 0, y = 0, advance = 0;
  friend bool operator==(const PositionedGlyph&, const PositionedGlyph&) = default;
};

// The run's font metrics at its size; descent is a positive distance below the baseline,
// offsets are above the baseline (an underline's is negative).
struct RunMetrics {
  float ascent = 0, descent = 0;
  float underline_offset = 0, underline_size = 0;
  float strikethrough_offset = 0, strikethrough_size = 0;
  std::optional<float> cap_height;
};

// One run's piece of a line as drawing reads it.
struct GlyphRun {
  const engine::Run* run = nullptr;
  const engine::LineItem* item = nullptr;
  // Left edge and baseline, paragraph coordinates.
  float offset = 0, baseline = 0, advance = 0;
  i_tarno_common::TextRange range;
  std::uint32_t glyph_count = 0;
  RunMetrics metrics;
  FontSynthesis synthesis;
};

struct Band {
  float left = 0, right = 0;
  bool keeps(const PositionedGlyph& glyph) const { return left <= glyph.x + glyph.advance && glyph.x <= right; }
};

// Physical clip edges; all 0 for an empty clip.
struct ClipBand {
  float left = 0, top = 0, right = 0, bottom = 0;
};

GlyphRun glyph_run(const engine::Layout& paragraph, const engine::Line& line, const engine::LineItem& item);

// A buffer of positioned glyphs borrowed from the thread for the time of one text's drawing.
struct ScratchGlyphs {
  ScratchGlyphs() : glyphs(std::move(kept())) { glyphs.clear(); }
  ~ScratchGlyphs() {
    // A buffer grown by a huge text is not kept.
    if (glyphs.capacity() <= 4096) kept() = std::move(glyphs);
  }
  ScratchGlyphs(const ScratchGlyphs&) = delete;
  ScratchGlyphs& operator=(const ScratchGlyphs&) = delete;
  std::vector<PositionedGlyph> glyphs;

 private:
  static std::vector<PositionedGlyph>& kept() {
    thread_local std::vector<PositionedGlyph> buffer;
    return buffer;
  }
};

// The glyphs of the run's piece, in visual order, appended to `out`; with a `band`, only
// those from the first cluster that reaches it to the last that starts before its right
// edge: a line far wider than the clip gives only what can be seen. Returns the index
// within the piece of the first glyph appended.
std::size_t glyphs_of(const engine::Layout& paragraph, const engine::Line& line, const engine::LineItem& item,
                      std::vector<PositionedGlyph>& out, const Band* band = nullptr);
ClipBand clip_band(LogicalRect clip, float scale_factor);

inline constexpr std::uint32_t code_fill_color = 0x1C808080;
inline constexpr std::uint32_t code_border_on_light_text = 0x58AAAAAA;
inline constexpr std::uint32_t code_border_on_dark_text = 0x38808080;

// The border of inline code backgrounds for text of `color`.
graphics::Color code_border_color(graphics::Color text_color);

struct CodeBackground {
  layout::Rect rect;
  float radius = 0;
};
// The background of a run of inline code in a paragraph at `paragraph_offset`; none for a
// run without width.
std::optional<CodeBackground> code_background(const GlyphRun& run, float paragraph_offset, float scale_factor);

// Drawing state of one call, shared by the steps below.
template <class R>
struct DrawContext {
  using Paint = typename R::GlyphPaint;
  const layout::Layout& laid_out;
  R& renderer;
  const Paint& fill;
  const std::optional<Paint>& stroke;
  // Both set or both null.
  const selection::SelectionSpans* spans = nullptr;
  const Paint* selection_paint = nullptr;
};

template <class R>
void draw_glyph_run(const DrawContext<R>& context, const shaping::TextParagraph& paragraph, const GlyphRun& run,
                    float vertical_offset, std::span<const PositionedGlyph> glyphs,
                    const typename R::GlyphPaint* paint_override) {
  using Paint = typename R::GlyphPaint;
  std::span<const engine::Style> styles = paragraph.layout.styles();
  if (run.run->style >= styles.size()) i_tarno_common::internal_error("a glyph run's style index is out of range");
  const engine::Style& style = styles[run.run->style];
  std::optional<Paint> own;
  const Paint* paint = paint_override;
  if (paint == nullptr) {
    std::optional<graphics::Color> color = style.brush.override_color ? style.brush.override_color
                                                                      : style.brush.link_color;
    if (color) {
      own = context.renderer.platform_brush_for_color(*color);
      if (!own) return;
      paint = &*own;
    }
  }
  std::optional<items::TextStrokeStyle> stroke_style;
  if (paint == nullptr) {
    paint = &context.fill;
    stroke_style = style.brush.stroke;
  }
  if (run.run->face != nullptr && !glyphs.empty()) {
    const sharedfonts::Font& font = run.run->face->font;
    auto draw = [&](const Paint& with) {
      context.renderer.draw_glyph_run(font, run.run->font_size, run.synthesis, with, vertical_offset, glyphs);
    };
    if (!stroke_style) {
      draw(*paint);
    } else if (*stroke_style == items::TextStrokeStyle::outside) {
      if (context.stroke) draw(*context.stroke);
      draw(*paint);
    } else {
      draw(*paint);
      if (context.stroke) draw(*context.stroke);
    }
  }
  auto decoration = [&](float offset, float size) {
    float y = context.renderer.snap_to_device_pixel(run.baseline + vertical_offset - offset, Axis::y);
    float height = std::max(std::round(size), 1.0f);
    context.renderer.fill_rectangle({run.offset, y, run.advance, height}, *paint, 0, std::nullopt);
  };
  if (style.underline) decoration(run.metrics.underline_offset, run.metrics.underline_size);
  if (style.strikethrough) decoration(run.metrics.strikethrough_offset, run.metrics.strikethrough_size);
}

// The run drawn whole but clipped to [start, end) horizontally.
template <class R>
void draw_glyph_run_segment(const DrawContext<R>& context, const shaping::TextParagraph& paragraph, float start,
                            float end, const GlyphRun& run, float vertical_offset,
                            std::span<const PositionedGlyph> glyphs, const typename R::GlyphPaint* paint_override) {
  if (start >= end) return;
  R& renderer = context.renderer;
  float scale = renderer.scale_factor();
  renderer.save_state();
  LogicalRect clip = renderer.get_current_clip();
  if (renderer.combine_clip({start / scale, clip.y, (end - start) / scale, clip.height}, {}, LogicalLength{0}))
    draw_glyph_run(context, paragraph, run, vertical_offset, glyphs, paint_override);
  renderer.restore_state();
}

template <class R>
void draw_glyph_run_with_selection(const DrawContext<R>& context, const shaping::TextParagraph& paragraph,
                                   const GlyphRun& run, float vertical_offset, std::span<const PositionedGlyph> glyphs,
                                   std::span<const selection::SelectionSpan> spans) {
  float run_start = run.offset, run_end = run.offset + run.advance;
  if (spans.empty() || run_end <= run_start || context.selection_paint == nullptr) {
    draw_glyph_run(context, paragraph, run, vertical_offset, glyphs, nullptr);
    return;
  }
  for (const selection::SelectionSpan& span : spans)
    if (span.rect.x <= run_start && run_end <= span.rect.x + span.rect.width) {
      draw_glyph_run(context, paragraph, run, vertical_offset, glyphs, context.selection_paint);
      return;
    }
  bool overlaps = std::any_of(spans.begin(), spans.end(), [&](const selection::SelectionSpan& span) {
    return span.rect.x < run_end && run_start < span.rect.x + span.rect.width;
  });
  if (!overlaps) {
    draw_glyph_run(context, paragraph, run, vertical_offset, glyphs, nullptr);
    return;
  }
  float cursor = run_start;
  for (const selection::SelectionSpan& span : spans) {
    float span_end = span.rect.x + span.rect.width;
    if (span_end <= run_start) continue;
    if (span.rect.x >= run_end) break;
    float piece_start = std::max(span.rect.x, run_start), piece_end = std::min(span_end, run_end);
    draw_glyph_run_segment(context, paragraph, cursor, piece_start, run, vertical_offset, glyphs, nullptr);
    draw_glyph_run_segment(context, paragraph, piece_start, piece_end, run, vertical_offset, glyphs,
                           context.selection_paint);
    cursor = piece_end;
  }
  draw_glyph_run_segment(context, paragraph, cursor, run_end, run, vertical_offset, glyphs, nullptr);
}

// Lines 0 to `last_line` of paragraph `index`.
template <class R>
void draw_paragraph(const DrawContext<R>& context, std::size_t index, std::size_t last_line, bool cut_here,
                    const ClipBand& clip, graphics::Color code_border, std::vector<PositionedGlyph>& scratch) {
  using Paint = typename R::GlyphPaint;
  const layout::Layout& laid_out = context.laid_out;
  const shaping::TextParagraph& paragraph = laid_out.paragraphs[index];
  const engine::Layout& engine_layout = paragraph.layout;
  std::span<const engine::Line> lines = engine_layout.lines();
  if (lines.empty()) return;
  last_line = std::min(last_line, lines.size() - 1);
  float offset = paragraph.y + laid_out.y_offset;
  R& renderer = context.renderer;
  float scale = renderer.scale_factor();

  if (!paragraph.code_ranges.empty()) {
    std::optional<Paint> fill = renderer.platform_brush_for_color(graphics::Color::from_packed_argb(code_fill_color));
    std::optional<Paint> border = renderer.platform_brush_for_color(code_border);
    for (std::size_t l = 0; l <= last_line; ++l)
      for (const engine::LineItem& item : lines[l].items) {
        GlyphRun run = glyph_run(engine_layout, lines[l], item);
        if (run.range.start >= run.range.end) continue;
        bool in_code = std::any_of(paragraph.code_ranges.begin(), paragraph.code_ranges.end(), [&](auto range) {
          return range.start <= run.range.start && run.range.end <= range.end;
        });
        if (!in_code || !fill) continue;
        std::optional<CodeBackground> background = code_background(run, offset, scale);
        if (!background) continue;
        std::optional<std::pair<Paint, float>> edge;
        if (border && scale > 0) edge.emplace(*border, scale);
        renderer.fill_rectangle(background->rect, *fill, background->radius, edge);
      }
  }

  bool elided_text = laid_out.record.elision_glyph.has_value();
  for (std::size_t l = 0; l <= last_line; ++l) {
    const engine::Line& line = lines[l];
    float h = line.bottom() - line.top;
    if (line.bottom() + offset + h < clip.top) continue;
    if (line.top + offset - h > clip.bottom) break;
    if (elided_text && laid_out.max_height && l != last_line &&
        !(line.bottom() + offset <= std::ceil(*laid_out.max_height) && line.top + offset >= -0.5f))
      continue;
    std::span<const selection::SelectionSpan> spans;
    if (context.spans != nullptr) spans = selection::spans_for_line(*context.spans, index, l);
    std::optional<Band> band;
    if (!elided_text) band = Band{clip.left - h, clip.right + h};
    std::vector<bool> mask = paragraph.control_glyphs(line);
    std::optional<layout::LineElision> elision;
    if (l == last_line) elision = laid_out.line_elision(line, engine_layout.is_rtl(), cut_here);
    std::size_t mask_position = 0;
    for (std::size_t r = 0; r < line.items.size(); ++r) {
      GlyphRun run = glyph_run(engine_layout, line, line.items[r]);
      std::size_t mask_start = mask_position;
      mask_position += run.glyph_count;
      if (!mask.empty() && mask_position > mask.size())
        i_tarno_common::internal_error("a run's control-glyph flags lie outside the line's");
      bool filter = false;
      if (band) {
        float run_end = run.offset + run.advance;
        if (run_end < band->left || run.offset > band->right) continue;
        filter = run.offset < band->left || run_end > band->right;
      }
      scratch.clear();
      // The elision looks at the run from its start.
      const std::size_t first = glyphs_of(engine_layout, line, line.items[r], scratch,
                                          filter && !elision ? &*band : nullptr);
      mask_start += first;
      std::size_t kept = 0;
      bool leading = true;
      for (std::size_t g = 0; g < scratch.size(); ++g) {
        const PositionedGlyph& glyph = scratch[g];
        if (elision) {
          if (!elision->rtl) {
            if (!leading) continue;
            if (!(glyph.x + glyph.advance + elision->advance <= elision->max_width.value_or(0))) {
              leading = false;
              continue;
            }
          } else if (leading && glyph.x < elision->advance) {
            continue;
          } else {
            leading = false;
          }
        }
        if (!mask.empty() && mask[mask_start + g]) continue;
        if (filter && !band->keeps(glyph)) continue;
        scratch[kept++] = glyph;
      }
      scratch.resize(kept);
      draw_glyph_run_with_selection(context, paragraph, run, offset, std::span<const PositionedGlyph>(scratch), spans);
      if (elision && elision->glyph_run == r && elision->face != nullptr) {
        PositionedGlyph mark{elision->glyph_id, elision->x, run.baseline, elision->advance};
        renderer.draw_glyph_run(elision->face->font, run.run->font_size, FontSynthesis{}, context.fill, offset,
                                std::span<const PositionedGlyph>(&mark, 1));
      }
    }
  }
}

// Every visible paragraph of `laid_out`; `text_color` only chooses the border of inline
// code backgrounds. `spans` and `selection_paint` are both given or both null.
template <class R>
void draw_layout(const layout::Layout& laid_out, R& renderer, const typename R::GlyphPaint& fill,
                 const std::optional<typename R::GlyphPaint>& stroke, graphics::Color text_color,
                 const selection::SelectionSpans* spans = nullptr,
                 const typename R::GlyphPaint* selection_paint = nullptr) {
  DrawContext<R> context{laid_out, renderer, fill, stroke, spans, selection_paint};
  std::optional<layout::VisibleExtent> extent = laid_out.visible_extent();
  ClipBand clip = clip_band(renderer.get_current_clip(), renderer.scale_factor());
  const std::vector<shaping::TextParagraph>& paragraphs = laid_out.paragraphs;
  auto above = std::partition_point(paragraphs.begin(), paragraphs.end(), [&](const shaping::TextParagraph& p) {
    return p.y + laid_out.y_offset + p.layout.height() < clip.top;
  });
  std::size_t start = static_cast<std::size_t>(above - paragraphs.begin());
  start = start == 0 ? 0 : start - 1;
  graphics::Color border = code_border_color(text_color);
  // The thread's glyph buffer, taken for this text and given back after it: a frame of
  // thousands of texts grew a new one for each of them. A text drawn while this one draws
  // takes an empty one.
  ScratchGlyphs scratch;
  for (std::size_t p = start; p < paragraphs.size(); ++p) {
    if (extent && p > extent->paragraph) break;
    const shaping::TextParagraph& paragraph = paragraphs[p];
    bool last = extent && p == extent->paragraph;
    std::size_t line_count = paragraph.layout.lines().size();
    std::size_t last_line = last ? extent->line : (line_count == 0 ? 0 : line_count - 1);
    draw_paragraph(context, p, last_line, last && extent->cut, clip, border, scratch.glyphs);
    if (paragraph.y + laid_out.y_offset > clip.bottom) break;
  }
}

// The options a text item is laid out with for drawing.
layout::LayoutOptions drawing_options(const item_rendering::RenderText& source, float width, float height);
// Whether the text must be clipped to its box.
bool needs_clip(const layout::Layout& laid_out, items::TextOverflow overflow);

}  // namespace i_tarno_core::sharedrichtext

namespace i_tarno_core::sharedrichtext {

// Fills the background of the selected byte range [start, end) and replaces `spans` with
// its pieces; the foreground paint when there is at least one piece, else none (and
// `spans` unchanged when the range is empty).
template <class R>
std::optional<typename R::GlyphPaint> draw_selection_background(R& renderer, const layout::Layout& laid_out,
                                                                std::size_t start, std::size_t end,
                                                                graphics::Color background,
                                                                graphics::Color foreground,
                                                                selection::SelectionSpans& spans) {
  if (end <= start) return std::nullopt;
  ClipBand clip = clip_band(renderer.get_current_clip(), renderer.scale_factor());
  spans = selection::selection_geometry(laid_out, start, end, clip.top, clip.bottom,
                                        [&](float x) { return renderer.snap_to_device_pixel(x, Axis::x); });
  for (const selection::SelectionSpan& span : spans)
    if (auto paint = renderer.platform_brush_for_color(background)) renderer.fill_rectangle(span.rect, *paint, 0, std::nullopt);
  if (spans.empty()) return std::nullopt;
  return renderer.platform_brush_for_color(foreground);
}

// Draws the text of `source` into the box (0, 0, width, height), logical pixels. Renderers
// call it for text items with the item and their cache, and for bare strings with neither.
// The item renderer's window must still have its adapter.
template <class R>
void draw_text(R& renderer, const item_rendering::RenderText& source, const item_tree::ItemRc* item,
               item_rendering::TextLayoutCache* cache, float width, float height) {
  using Paint = typename R::GlyphPaint;
  if (!(width > 0) || !(height > 0)) return;
  LogicalSize size{width, height};
  graphics::Brush color = source.color();
  std::optional<Paint> fill = renderer.platform_brush_for_text_fill(color, size);
  if (!fill) return;
  float scale = renderer.scale_factor();
  std::optional<Paint> stroke;
  item_rendering::TextStroke text_stroke = source.stroke();
  if (!(text_stroke.brush.kind() == graphics::BrushKind::solid_color && text_stroke.brush.color().alpha == 0)) {
    float stroke_width = text_stroke.width == 0 ? 1 : text_stroke.width * scale;
    // The fill covers the inner half of an outside stroke.
    if (text_stroke.style == items::TextStrokeStyle::outside) stroke_width *= 2;
    stroke = renderer.platform_brush_for_text_stroke(text_stroke.brush, stroke_width, size);
  }
  item_tree::ItemWindow& window = renderer.window();
  (void)window.window_adapter();
  const context::TarnoContext* context = context_of(&window);
  if (context == nullptr) return;
  items::TextOverflow overflow = source.overflow();
  graphics::Color text_color = color.color();
  std::optional<item_rendering::TextSelection> selected = source.selection();

  CachedLayoutRequest request;
  request.source = &source;
  request.item = item;
  request.cache = cache;
  request.window = &window;
  request.builder = shaping::builder_for_source(source, item, source.wrap(), scale);
  request.options = drawing_options(source, width, height);
  request.width_measurement = source.is_width_measurement();
  LaidOutText text = lay_out_cached(*context, request);
  const layout::Layout& laid_out = text.layout();

  bool clip = needs_clip(laid_out, overflow);
  if (clip) {
    renderer.save_state();
    if (!renderer.combine_clip({0, 0, width, height}, {}, LogicalLength{0})) {
      renderer.restore_state();
      return;
    }
  }
  std::optional<Paint> foreground;
  selection::SelectionSpans spans;
  if (selected && selected->range.start < selected->range.end)
    foreground = draw_selection_background(renderer, laid_out, selected->range.start, selected->range.end,
                                           selected->background, selected->foreground, spans);
  if (foreground)
    draw_layout(laid_out, renderer, *fill, stroke, text_color, &spans, &*foreground);
  else
    draw_layout(laid_out, renderer, *fill, stroke, text_color);
  if (clip) renderer.restore_state();
}

}  // namespace i_tarno_core::sharedrichtext
