/*
 * Turns laid-out lines into what the templates in the header draw: run pieces with their metrics,
 * positioned glyphs, code backgrounds, clip edges and layout options. In draw_paragraph, glyph_run
 * describes a piece first, then glyphs_of fills the shared scratch buffer for it, and the glyph
 * counts of both keep the line's control-glyph mask in step. Nothing here holds state between
 * calls; a GlyphRun points into the layout, so it is valid only while that layout's runs and lines
 * stay in place.
 */
#include "core/textlayout/sharedrichtext/draw.h"

namespace i_tarno_core::sharedrichtext {

namespace {

RunMetrics metrics_of(const engine::Run& run) {
  RunMetrics metrics;
  metrics.ascent = run.ascent;
  metrics.descent = run.descent;
  // Leaves before dividing by zero; the decoration metrics stay 0 and the cap height absent, which
  // code_background replaces with 0.72 of the ascent.
  if (run.face == nullptr || run.face->metrics.units_per_em <= 0) return metrics;
  const FaceMetrics& face = run.face->metrics;
  float scale = run.font_size / face.units_per_em;
  metrics.underline_offset = face.underline_position * scale;
  metrics.underline_size = face.underline_thickness * scale;
  metrics.strikethrough_offset = face.strikeout_position * scale;
  metrics.strikethrough_size = face.strikeout_thickness * scale;
  if (face.cap_height > 0) metrics.cap_height = face.cap_height * scale;
  return metrics;
}

// The visual position of the piece's k-th cluster.
std::uint32_t visual_cluster(const engine::Run& run, const engine::LineItem& item, std::uint32_t step) {
  // For clusters 3 to 7 (end exclusive), step 0 gives 6 in a right-to-left run and 3 otherwise.
  return run.is_rtl() ? item.cluster_end - 1 - step : item.cluster_start + step;
}

}  // namespace

GlyphRun glyph_run(const engine::Layout& paragraph, const engine::Line& line, const engine::LineItem& item) {
  const engine::Run& run = paragraph.runs()[item.run];
  GlyphRun result;
  result.run = &run;
  result.item = &item;
  result.offset = line.offset + item.x;
  result.baseline = line.top + line.baseline;
  result.advance = item.advance;
  // An empty piece keeps the default range: with cluster_end at 0, the index cluster_end - 1 would
  // wrap.
  if (item.cluster_start < item.cluster_end)
    result.range = {run.clusters[item.cluster_start].range.start, run.clusters[item.cluster_end - 1].range.end};
  // Counts the whole piece, even when glyphs_of later appends only part of it, because the caller
  // advances its mask position by this number.
  for (std::uint32_t c = item.cluster_start; c < item.cluster_end; ++c) result.glyph_count += run.clusters[c].glyph_count;
  result.metrics = metrics_of(run);
  result.synthesis.embolden = run.synthesize_bold;
  // About 14 degrees, the usual slant of an oblique face.
  if (run.synthesize_italic) result.synthesis.skew = 0.25f;
  return result;
}

std::size_t glyphs_of(const engine::Layout& paragraph, const engine::Line& line, const engine::LineItem& item,
                      std::vector<PositionedGlyph>& out, const Band* band) {
  const engine::Run& run = paragraph.runs()[item.run];
  float pen = line.offset + item.x;
  float baseline = line.top + line.baseline;
  std::size_t skipped = 0;
  bool started = band == nullptr;
  for (std::uint32_t step = 0; step < item.cluster_end - item.cluster_start; ++step) {
    const engine::Cluster& cluster = run.clusters[visual_cluster(run, item, step)];
    if (band != nullptr) {
      // The pen only moves right in visual order: past the band nothing comes back.
      if (pen > band->right) break;
      // Only leading clusters are skipped, and always whole, so the returned count is the index of
      // the first appended glyph.
      if (!started && pen + std::max(cluster.advance, 0.0f) < band->left) {
        skipped += cluster.glyph_count;
        pen += cluster.advance;
        continue;
      }
      started = true;
    }
    float x = pen;
    for (std::uint32_t g = 0; g < cluster.glyph_count; ++g) {
      const engine::Glyph& glyph = run.glyphs[cluster.glyph_start + g];
      // HarfBuzz offsets point up; layout y points down.
      out.push_back({glyph.id, x + glyph.x_offset, baseline - glyph.y_offset, glyph.advance});
      x += glyph.advance;
    }
    // Advances by the cluster's own width, not by where its glyphs ended.
    pen += cluster.advance;
  }
  return skipped;
}

ClipBand clip_band(LogicalRect clip, float scale_factor) {
  // Written as negations so that a NaN size also counts as empty.
  if (!(clip.width > 0) || !(clip.height > 0)) return {};
  return {clip.x * scale_factor, clip.y * scale_factor, (clip.x + clip.width) * scale_factor,
          (clip.y + clip.height) * scale_factor};
}

graphics::Color code_border_color(graphics::Color text_color) {
  float luminance = 0.299f * text_color.red + 0.587f * text_color.green + 0.114f * text_color.blue;
  return graphics::Color::from_packed_argb(luminance > 140 ? code_border_on_light_text : code_border_on_dark_text);
}

std::optional<CodeBackground> code_background(const GlyphRun& run, float paragraph_offset, float scale_factor) {
  if (!(run.advance > 0)) return std::nullopt;
  float ascent = run.metrics.ascent, descent = run.metrics.descent;
  float cap_height = run.metrics.cap_height.value_or(0.72f * ascent);
  // With ascent 10, descent 2.5 and no cap height, the cap height is 7.2 and the padding 1.5 + 4.1
  // = 5.6: the box is 11.2 high, from 8.7 above the baseline to 2.5 below it.
  float padding = 0.15f * ascent + (0.4f * descent + cap_height) * 0.5f;
  float top = run.baseline + (0.4f * descent - cap_height) * 0.5f - padding + paragraph_offset;
  float height = std::max(2 * padding, 1.0f);
  float radius = std::min(std::max(0.22f * height, 2 * scale_factor), 5 * scale_factor);
  return CodeBackground{{run.offset, top, run.advance, height}, radius};
}

layout::LayoutOptions drawing_options(const item_rendering::RenderText& source, float width, float height) {
  layout::LayoutOptions options;
  options.max_width = width;
  options.max_height = height;
  options.max_lines = source.line_limit();
  options.overflow = source.overflow();
  auto [horizontal, vertical] = source.alignment();
  options.horizontal_alignment = horizontal;
  options.vertical_alignment = vertical;
  return options;
}

bool needs_clip(const layout::Layout& laid_out, items::TextOverflow overflow) {
  switch (overflow) {
    case items::TextOverflow::clip: return true;
    case items::TextOverflow::elide: {
      if (!laid_out.max_height || laid_out.paragraphs.empty()) return false;
      std::span<const engine::Line> lines = laid_out.paragraphs.front().layout.lines();
      // Elided text needs clipping only when its very first line is too tall. The limit is rounded
      // up as in draw_paragraph: for a height of 20.3, a bottom of 21 fits and 21.5 does not.
      return !lines.empty() && lines.front().bottom() > std::ceil(*laid_out.max_height);
    }
  }
  return true;
}

}  // namespace i_tarno_core::sharedrichtext
