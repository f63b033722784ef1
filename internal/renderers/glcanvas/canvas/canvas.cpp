#include "renderers/glcanvas/canvas/canvas.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <functional>
#include <numbers>
#include <system_error>
#include <thread>
#include <tuple>

#include "renderers/glcanvas/canvas/glyph_tiles.h"
#include "renderers/glcanvas/canvas/gradient_ramps.h"
#include "renderers/glcanvas/canvas/shader_dialect.h"

namespace i_tarno_renderer_glcanvas::canvas {

namespace {

// Written once in the macros of `ShaderDialect`; the context's header goes first.
constexpr const char* vertex_shader = R"(
VERTEX_IN vec2 a_pos;
VERTEX_IN float a_cov;
VERTEX_IN vec2 a_uv;
uniform vec2 u_view;
VERTEX_OUT vec2 v_pos;
VERTEX_OUT float v_cov;
VERTEX_OUT vec2 v_uv;
void main() {
  v_pos = a_pos;
  v_cov = a_cov;
  v_uv = a_uv;
  gl_Position = vec4(2.0 * a_pos.x / u_view.x - 1.0, 1.0 - 2.0 * a_pos.y / u_view.y, 0.0, 1.0);
}
)";

// Compiled on first use for each combination of what a draw needs (paint kind, image
// sampling flags, glyph mask, scissor): a software rasteriser runs every
// instruction of a shader for every pixel, branches included, so each variant carries only
// its own work and decides nothing per pixel that the draw already knows.
constexpr const char* fragment_shader = R"(
FRAGMENT_IN vec2 v_pos;
FRAGMENT_IN float v_cov;
FRAGMENT_IN vec2 v_uv;
uniform vec3 u_paint0;
uniform vec3 u_paint1;
uniform vec3 u_scissor0;
uniform vec3 u_scissor1;
uniform vec2 u_scissor_extent;
uniform vec2 u_scissor_scale;
uniform vec3 u_outer0;
uniform vec3 u_outer1;
uniform vec2 u_outer_extent;
uniform vec2 u_outer_scale;
uniform vec4 u_color;
uniform float u_alpha;
uniform vec3 u_geometry;
// A gradient's ramp: the scale and offset from its position to the row's u, and the row's v.
uniform vec3 u_ramp;
uniform vec4 u_ends[2];
uniform sampler2D u_image;
uniform sampler2D u_mask_texture;

void main() {
  vec3 p = vec3(v_pos, 1.0);
#if BAND == 1
  // A stroke's band: its coverage rises from both sides, and the lower one counts.
  float coverage = clamp(min(v_cov, v_uv.x), 0.0, 1.0);
#else
  float coverage = v_cov;
#endif
#if SCISSOR == 1
  vec2 s = vec2(dot(u_scissor0, p), dot(u_scissor1, p));
  vec2 d = (u_scissor_extent - abs(s)) * u_scissor_scale + 0.5;
  coverage *= clamp(d.x, 0.0, 1.0) * clamp(d.y, 0.0, 1.0);
#endif
#if OUTER == 1
  vec2 o = vec2(dot(u_outer0, p), dot(u_outer1, p));
  vec2 e = (u_outer_extent - abs(o)) * u_outer_scale + 0.5;
  coverage *= clamp(e.x, 0.0, 1.0) * clamp(e.y, 0.0, 1.0);
#endif
  vec4 color;
#if PAINT == 0
  color = u_color;
#elif PAINT <= 4
  vec2 q = vec2(dot(u_paint0, p), dot(u_paint1, p));
#endif
#if PAINT == 4
  vec2 uv = q;
#if REPEAT_X == 1
  uv.x = fract(uv.x);
#endif
#if REPEAT_Y == 1
  uv.y = fract(uv.y);
#endif
#if FLIP_Y == 1
  uv.y = 1.0 - uv.y;
#endif
  color = TEXTURE(u_image, uv);
#if PREMULTIPLIED == 0
  color.rgb *= color.a;
#endif
#endif
#if PAINT == 1
  float along = q.x;
#elif PAINT == 2
  float along = length(vec2(q.x, q.y * u_geometry.z));
#elif PAINT == 3
  float along = fract((atan(q.y, q.x) - u_geometry.x) / 6.2831853);
#endif
#if PAINT >= 1 && PAINT <= 3
  // Premultiplied already.
  color = TEXTURE(u_image, vec2(along * u_ramp.x + u_ramp.y, u_ramp.z));
#elif PAINT == 5
  // A linear gradient between two of its stops, the place between them interpolated from
  // the vertices: it is linear over a shape that lies between the two.
  vec4 g = mix(u_ends[0], u_ends[1], v_uv.x);
  color = vec4(g.rgb * g.a, g.a);
#endif
#if MASK == 1
  coverage *= TEXTURE(u_mask_texture, v_uv).r;
#endif
#if OPAQUE == 1
  // Inside an opaque paint's shape: full coverage, no alpha, written over what was there.
  FRAGMENT_COLOR = color;
#else
  FRAGMENT_COLOR = color * (coverage * u_alpha);
#endif
}
)";

constexpr const char* blur_fragment_shader = R"(
FRAGMENT_IN vec2 v_uv;
uniform sampler2D u_source;
uniform vec2 u_step;
uniform float u_sigma;
uniform float u_radius;
void main() {
  vec4 sum = TEXTURE(u_source, v_uv);
  float total = 1.0;
  for (int i = 1; i <= 128; ++i) {
    float x = float(i);
    if (x > u_radius) break;
    float w = exp(-(x * x) / (2.0 * u_sigma * u_sigma));
    sum += (TEXTURE(u_source, v_uv + u_step * x) + TEXTURE(u_source, v_uv - u_step * x)) * w;
    total += 2.0 * w;
  }
  FRAGMENT_COLOR = sum / total;
}
)";

// Stencil bits: the low seven count the winding, the top one marks fringe pixels drawn.
constexpr GLuint winding_bits = 0x7F;
constexpr GLuint fringe_bit = 0x80;

}  // namespace

// Outside the anonymous namespace, as Canvas::Impl, which the header declares, holds it:
// a class with linkage may not hold types without.
struct Uniforms {
  std::array<float, 6> paint{1, 0, 0, 0, 1, 0};
  std::array<float, 6> scissor{1, 0, 0, 0, 1, 0};
  float scissor_extent[2] = {1e7f, 1e7f};
  float scissor_scale[2] = {1, 1};
  int kind = 0;
  float color[4] = {0, 0, 0, 0};
  float alpha = 1;
  float geometry[3] = {0, 0, 1};
  // A gradient's ramp: scale and offset to u, and its row of the ramp atlas.
  float ramp[2] = {1, 0};
  std::uint32_t ramp_row = 0;
  // Straight colours of the two stops a linear gradient's inside lies between.
  float ends[8] = {};
  int flags = 0;
  bool mask = false;
  bool scissored = false;
  // A second scissor turned against the first.
  std::array<float, 6> outer{1, 0, 0, 0, 1, 0};
  float outer_extent[2] = {1e7f, 1e7f};
  float outer_scale[2] = {1, 1};
  bool outered = false;
  // Drawn without blending: the paint covers what lies beneath (an opaque shape's inside).
  bool opaque = false;
  // A band of `stroke_convex_triangles`.
  bool band = false;
};

namespace {

// The image flags a shader variant samples by.
constexpr std::uint32_t sampling_flags =
    image_flags::repeat_x | image_flags::repeat_y | image_flags::flip_y | image_flags::premultiplied;
// The paint kind of a linear gradient's opaque inside that lies between two of its stops.
constexpr int kind_between_stops = 5;

// The shader variant a draw needs: paint kind (3 bits), glyph mask, scissor, the image's
// sampling flags (5 bits), opacity and a band's coverage.
constexpr std::uint32_t opaque_variant = 32u << 5;
constexpr std::uint32_t band_variant = opaque_variant << 1;
constexpr std::uint32_t outer_variant = band_variant << 1;
std::uint32_t variant_key(const Uniforms& u) {
  std::uint32_t extra = 0;
  if (u.kind == 4) extra = static_cast<std::uint32_t>(u.flags) & sampling_flags;
  return static_cast<std::uint32_t>(u.kind) | (u.mask ? 8u : 0u) | (u.scissored ? 16u : 0u) | (extra << 5) |
         (u.opaque ? opaque_variant : 0u) | (u.band ? band_variant : 0u) | (u.outered ? outer_variant : 0u);
}
constexpr std::size_t variant_keys = 2 * outer_variant;

std::string variant_defines(std::uint32_t key) {
  const std::uint32_t kind = key & 7, extra = (key >> 5) & 31;
  const auto flag = [&](std::uint32_t bit) { return kind == 4 && (extra & bit) ? "1" : "0"; };
  return "#define PAINT " + std::to_string(kind) + "\n#define OPAQUE " + ((key & opaque_variant) ? "1" : "0") +
         "\n#define BAND " + ((key & band_variant) ? "1" : "0") + "\n#define OUTER " + ((key & outer_variant) ? "1" : "0") +
         "\n#define MASK " + ((key & 8) ? "1" : "0") + "\n#define SCISSOR " +
         ((key & 16) ? "1" : "0") + "\n#define REPEAT_X " + flag(image_flags::repeat_x) +
         "\n#define REPEAT_Y " + flag(image_flags::repeat_y) + "\n#define FLIP_Y " + flag(image_flags::flip_y) +
         "\n#define PREMULTIPLIED " + flag(image_flags::premultiplied) + "\n";
}

}  // namespace

// Outside the anonymous namespace too, for Canvas::Impl.
enum class Stencil : std::uint8_t { none, nonzero, evenodd, unite };

struct Command {
  // `large_glyphs`: glyphs too large for the atlas, rasterised by the flush.
  enum class Type : std::uint8_t { draw, clear, blur, backdrop, large_glyphs } type = Type::draw;
  std::optional<ImageId> target;
  CompositeOperation composite = CompositeOperation::source_over;
  Stencil stencil = Stencil::none;
  // Vertex ranges: winding (stencil only), fringe (where nothing is drawn yet), cover.
  std::uint32_t stencil_first = 0, stencil_count = 0;
  std::uint32_t fringe_first = 0, fringe_count = 0;
  std::uint32_t cover_first = 0, cover_count = 0;
  // Where the paint is opaque, the part of the cover range that the shape covers whole:
  // drawn with blending off, the rest of the range with it.
  std::uint32_t inside_first = 0, inside_count = 0;
  bool opaque = false;
  // For a linear gradient, the two stops the whole inside lies between (the same one twice
  // where it lies beyond the ends), the place between them in the vertices' `u`; none
  // where the inside spans more.
  std::optional<std::array<int, 2>> inside_stops;
  Uniforms uniforms;
  GLuint image = 0;
  // The image's pixels land one on one on the target's: sampled nearest, which reads the
  // same texels as a linear filter there and costs a software rasteriser half as much.
  bool one_to_one = false;
  GLuint mask = 0;
  // Clear: rectangle and premultiplied colour; blur: source and sigma; backdrop: the
  // region read, in device pixels.
  std::uint32_t rect[4] = {};
  float clear_color[4] = {};
  std::optional<ImageId> source;
  float sigma = 0;
  // Hidden whole under later opaque drawing: not drawn.
  bool culled = false;
  // The paint replaces what lies beneath wherever it covers a pixel whole and the scissor
  // lets it through whole: within `scissor_inside` where there is a scissor.
  bool covers = false;
  std::optional<std::array<std::int32_t, 4>> scissor_inside;
  // Device pixels an opaque draw paints whole (x0, y0, x1, y1), what hides earlier drawing.
  std::optional<std::array<std::int32_t, 4>> opaque_box;
  // Large glyphs: their entries, the device pixels they may reach, the pieces the flush
  // rasterises (solid or partly inked) and the draws of those pieces.
  std::uint32_t job_first = 0, job_count = 0;
  std::array<float, 4> reach{};
  std::uint32_t run_first = 0, run_count = 0;
  std::uint32_t piece_first = 0, piece_count = 0;
};

// The pixels of a target that drawing queued later paints opaque, one bit each.
struct Coverage {
  // The target (an image index, all ones for the window) and the texture it draws into.
  std::uint32_t key = 0;
  GLuint texture = 0;
  std::int32_t width = 0, height = 0;
  std::size_t words = 0;
  std::vector<std::uint64_t> bits;
  bool any = false;
  // The rows it holds: those of a strip of the target, for the hiding walk in strips; the
  // rest read as covered and take no cover.
  std::int32_t row_from = std::numeric_limits<std::int32_t>::min(), row_to = std::numeric_limits<std::int32_t>::max();

  void resize(std::int32_t w, std::int32_t h) {
    if (w == width && h == height) return;
    width = w;
    height = h;
    words = (static_cast<std::size_t>(w) + 63) / 64;
    bits.assign(words * static_cast<std::size_t>(h), 0);
    any = false;
  }
  void reset() {
    if (any) std::fill(bits.begin(), bits.end(), 0);
    any = false;
  }
  // Pixels outside the target are never drawn, so they count as covered.
  template <typename Visit>
  bool rows(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, Visit visit) {
    x0 = std::max(x0, 0), y0 = std::max({y0, 0, row_from}), x1 = std::min(x1, width), y1 = std::min({y1, height, row_to});
    if (x0 >= x1 || y0 >= y1) return true;
    const std::size_t w0 = static_cast<std::size_t>(x0) >> 6, w1 = static_cast<std::size_t>(x1 - 1) >> 6;
    const std::uint64_t m0 = ~0ull << (x0 & 63), m1 = ~0ull >> (63 - ((x1 - 1) & 63));
    for (std::int32_t y = y0; y < y1; ++y) {
      std::uint64_t* row = &bits[static_cast<std::size_t>(y) * words];
      for (std::size_t w = w0; w <= w1; ++w) {
        const std::uint64_t m = (w == w0 ? m0 : ~0ull) & (w == w1 ? m1 : ~0ull);
        if (!visit(row[w], m)) return false;
      }
    }
    return true;
  }
  // The bits of `n` (at most 64) pixels of row `y` from `x`, the first the lowest; pixels
  // outside the target read as covered.
  std::uint64_t bits_at(std::int32_t y, std::int32_t x, std::int32_t n) const {
    const std::uint64_t all = n >= 64 ? ~0ull : (1ull << n) - 1;
    if (y < 0 || y >= height || y < row_from || y >= row_to || x >= width || x + n <= 0) return all;
    if (x >= 0 && x + n <= width) {
      if (!any) return 0;
      // Within the row: one word, or the end of one and the start of the next.
      const std::uint64_t* row = &bits[static_cast<std::size_t>(y) * words];
      const std::size_t word = static_cast<std::size_t>(x) >> 6;
      const int offset = x & 63;
      std::uint64_t value = row[word] >> offset;
      if (offset && offset + n > 64) value |= row[word + 1] << (64 - offset);
      return value & all;
    }
    std::uint64_t outside = 0;
    if (x < 0) outside |= (1ull << -x) - 1;
    if (x + n > width) outside |= all & ~((1ull << (width - x)) - 1);
    if (!any) return outside;
    std::uint64_t value = 0;
    const std::uint64_t* row = &bits[static_cast<std::size_t>(y) * words];
    for (std::int32_t i = std::max(0, -x); i < n && x + i < width;) {
      const std::int32_t at = x + i, offset = at & 63;
      const std::int32_t take = std::min({64 - offset, n - i, width - at});
      const std::uint64_t chunk = (row[static_cast<std::size_t>(at) >> 6] >> offset) &
                                  (take >= 64 ? ~0ull : (1ull << take) - 1);
      value |= chunk << i;
      i += take;
    }
    return value | outside;
  }
  // Sets the bits of `mask` (pixels of row `y` from `x`, at most 64) met with `within`.
  void cover_bits(std::int32_t y, std::int32_t x, std::uint64_t mask,
                  const std::optional<std::array<std::int32_t, 4>>& within) {
    std::int32_t lo = 0, hi = width, top = std::max(0, row_from), bottom = std::min(height, row_to);
    if (within) {
      lo = std::max(lo, (*within)[0]), hi = std::min(hi, (*within)[2]);
      top = std::max(top, (*within)[1]), bottom = std::min(bottom, (*within)[3]);
    }
    if (y < top || y >= bottom || lo >= hi) return;
    // Bits before `lo` and from `hi` on dropped.
    if (lo > x) mask = lo - x >= 64 ? 0 : mask & (~0ull << (lo - x));
    if (hi < x + 64) mask = hi <= x ? 0 : mask & (hi - x >= 64 ? ~0ull : (1ull << (hi - x)) - 1);
    if (!mask) return;
    any = true;
    std::uint64_t* row = &bits[static_cast<std::size_t>(y) * words];
    // Every set bit now lies within the row, at 0 or beyond.
    const std::int32_t first = x + std::countr_zero(mask);
    mask >>= first - x;
    const std::size_t word = static_cast<std::size_t>(first) >> 6;
    const int offset = first & 63;
    row[word] |= mask << offset;
    if (offset && word + 1 < words) row[word + 1] |= mask >> (64 - offset);
  }
  bool covered(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    if (x0 >= x1 || y0 >= y1) return true;
    if (!any) return x1 <= 0 || y1 <= 0 || x0 >= width || y0 >= height;
    return rows(x0, y0, x1, y1, [](std::uint64_t word, std::uint64_t m) { return (word & m) == m; });
  }
  // Met with `within` where given.
  void cover(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
             const std::optional<std::array<std::int32_t, 4>>& within = std::nullopt) {
    if (within) {
      x0 = std::max(x0, (*within)[0]), y0 = std::max(y0, (*within)[1]);
      x1 = std::min(x1, (*within)[2]), y1 = std::min(y1, (*within)[3]);
    }
    if (x0 >= x1 || y0 >= y1) return;
    any = true;
    rows(x0, y0, x1, y1, [](std::uint64_t& word, std::uint64_t m) {
      word |= m;
      return true;
    });
  }
};

// A glyph too large for the atlas, as `draw_glyphs` queued it for the flush.
struct LargeGlyph {
  FontId font = 0;
  std::uint32_t glyph = 0;
  float size = 0;
  std::array<float, 4> matrix{};
  float stroke = 0;
  std::uint32_t variation_first = 0, variation_count = 0;
  GlyphOutlineKey key;
  // Its pen's whole pixel, and its ink box from there.
  std::int32_t pen_x = 0, pen_y = 0;
  TextContext::Region box;
  // Its ink met with the target and the scissor.
  TextContext::Region region;
};

// A row of a large glyph's cells: wholly ink (drawn as a plain fill) or partly (drawn
// through its coverage on a page of kept tiles or on a scratch page).
struct GlyphRun {
  TextContext::Region rect;
  bool solid = false;
  // Partly inked and kept: the page of kept tiles and its place there.
  int tile_page = -1;
  std::uint32_t tile_x = 0, tile_y = 0;
  // Partly inked and not kept: where its coverage waits in the flush's store; none once
  // the store was full: then its tile (`tile`) is rasterised again when it is uploaded.
  std::int64_t texels = -1;
  std::uint32_t tile = 0;
  std::uint32_t page = 0, x = 0, y = 0, segment = 0;
};

// A tile of a large glyph the flush rasterised and could not keep: what rasterises it again.
struct GlyphTile {
  std::shared_ptr<const DeviceOutline> outline;
  // From the pen's whole pixel, and that pixel; the left of the tile's band.
  TextContext::Region rect;
  std::int32_t pen_x = 0, pen_y = 0;
  std::int32_t band_left = 0;
};

// A draw of a large glyph command's pieces: its vertices, the page of kept tiles or the
// scratch page (none for the solid pieces) and the filling of the scratch pages it needs.
struct GlyphPiece {
  std::uint32_t first = 0, count = 0;
  int tile_page = -1;
  int page = -1;
  std::uint32_t segment = 0;
};

// A tile the walk that draws it will want, rasterised and cut into cells ahead of it on
// the text context's threads.
struct FreshTile {
  GlyphTileKey key;
  // From the pen's whole pixel.
  TextContext::Region rect;
  // Its band's request; none where the glyph has no outline to rasterise.
  std::uint32_t band = UINT32_MAX;
  GlyphTileCells cells;
  bool rasterised = false;
};

// What the hiding walk did to the targets' coverage, in its order, so that which cells of
// the large glyphs' tiles later drawing hides is decided again in strips of the targets'
// rows, each on a thread of its own: the walk itself, which makes and keeps the tiles,
// hides by their wholly inked runs alone.
struct HidingStep {
  enum class Kind : std::uint8_t { cover, reset, command, tile } kind = Kind::cover;
  // The coverage, by its place in the flush's list, and its size; none for a tile whose
  // target is gone.
  std::uint32_t coverage = UINT32_MAX;
  std::int32_t width = 0, height = 0;
  // `cover`: the rectangle, met with `within`; `tile`: the tile on the device and what of
  // it shows.
  TextContext::Region rect, shown;
  std::optional<std::array<std::int32_t, 4>> within;
  // `command` and `tile`: the large glyphs command; `tile`: its glyph, and its cells: kept
  // on page `tile_page`, or else in the flush's store at `cells`, rasterised again by
  // `tile` of the flush's tiles.
  std::uint32_t command = 0, job = 0;
  GlyphTileCache::Tile kept;
  int tile_page = -1;
  std::uint32_t cells = 0, tile = 0;
};

// A strip's coverage of each target and the runs it gives, per large glyphs command in the
// walk's order, with the coverage of its partly inked cells not kept (up to its share of
// the flush's store).
struct HidingStrip {
  std::vector<Coverage> coverages;
  std::vector<GlyphRun> runs;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  std::vector<std::uint8_t> texels;
  std::size_t max_texels = 0;
  std::vector<std::uint32_t> open, next;
  std::uint64_t hidden = 0;
};

namespace {

std::array<float, 6> to_rows(const Transform2D& t) { return {t.a, t.c, t.e, t.b, t.d, t.f}; }

// Whether the map from device pixels to the uv of a w × h texture (rows as `to_rows` gives
// them) takes every pixel centre to a texel centre: unit scale, no turn, whole-texel shift.
bool one_to_one(const std::array<float, 6>& rows, std::uint32_t w, std::uint32_t h) {
  const float sw = static_cast<float>(w), sh = static_cast<float>(h);
  const auto whole = [](float v) { return std::abs(v - std::round(v)) < 1e-3f; };
  return std::abs(rows[0] * sw - 1) < 1e-5f && rows[1] == 0 && rows[3] == 0 && std::abs(std::abs(rows[4] * sh) - 1) < 1e-5f &&
         whole(rows[2] * sw) && whole(rows[5] * sh);
}

// The flattened points' box: min x, min y, max x, max y.
std::array<float, 4> bounds(const FlatPath& flat) {
  std::array<float, 4> box{1e30f, 1e30f, -1e30f, -1e30f};
  for (const Point& p : flat.points) {
    box[0] = std::min(box[0], p.x);
    box[1] = std::min(box[1], p.y);
    box[2] = std::max(box[2], p.x);
    box[3] = std::max(box[3], p.y);
  }
  return box;
}

}  // namespace

// Outside the anonymous namespace too, for Canvas::Impl.
struct GlyphKey {
  FontId font;
  std::uint32_t glyph;
  std::int32_t size;   // 1/64 px
  std::int32_t stroke; // 1/64 px
  std::uint8_t shift;  // quarter pixels
  std::uint64_t coordinates;
  friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};
struct GlyphKeyHash {
  std::size_t operator()(const GlyphKey& k) const {
    std::uint64_t h = k.font * 0x9E3779B97F4A7C15ull;
    h ^= (std::uint64_t{k.glyph} << 20) ^ static_cast<std::uint32_t>(k.size);
    h = h * 0x100000001B3ull ^ static_cast<std::uint32_t>(k.stroke) ^ (std::uint64_t{k.shift} << 40) ^ k.coordinates;
    return static_cast<std::size_t>(h * 0x9E3779B97F4A7C15ull);
  }
};
struct AtlasGlyph {
  // Empty glyphs (spaces) have no page.
  int page = -1;
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  std::int32_t left = 0, top = 0;
};

namespace {

constexpr std::uint32_t atlas_size = 1024;
// Glyphs above this many device pixels are not kept: a document of many large sizes would
// fill any budget, and a frame would rasterise them all again once it did. They are
// rasterised where the target and the scissor show them, into scratch pages a flush frees.
constexpr float max_atlas_glyph_size = 192;
constexpr std::uint32_t scratch_size = 2048;

// Pixels of draws a flush hands the GL before it waits for them to be drawn (about 85
// windows of 1024 × 768): a software rasteriser bins what it is given far faster than it
// draws, and held a frame of 3,000 window-sized shadows binned at once (800 MiB).
constexpr double pixels_between_waits = 64.0 * 1024 * 1024;
// Tiles streamed ahead of the walk back from the last drawing, and the tiles it looks at
// for them: those that drawing the walk has yet to meet may hide are streamed too, so that
// the threads never wait for the walk (in a pile of huge texts 3 % more are made than are
// drawn; the walk leaves those it finds hidden before a thread has begun them).
constexpr std::size_t tiles_streamed_ahead = 1024;
constexpr std::size_t max_tiles_looked_ahead = 4 * tiles_streamed_ahead;
// The outlines of large glyphs kept for their tiles, begun again past this.
constexpr std::size_t max_outline_bytes = 32 << 20;
// The ink boxes of large glyphs, begun again past this many: a box is cheap to find again.
constexpr std::size_t max_ink_boxes = 1 << 16;
// What a flush keeps of the partly inked cells' coverage before it rasterises them again
// on upload instead.
constexpr std::size_t max_kept_texels = Canvas::max_scratch_pages * std::size_t{scratch_size} * scratch_size;


}  // namespace

struct Canvas::Impl {
  GlFunctions gl;
  ShaderDialect dialect;
  GLuint vertex_array = 0;
  struct Locations {
    GLint view, paint0, paint1, scissor0, scissor1, scissor_extent, scissor_scale, color, alpha, geometry, ramp,
        ends, image, mask_texture, outer0, outer1, outer_extent, outer_scale;
  };
  struct Program {
    GLuint program = 0;
    // A variant that would not build is not tried again; its draws are left out.
    bool failed = false;
    Locations locations{};
  };
  // By `variant_key`, built on first use.
  std::vector<Program> programs = std::vector<Program>(variant_keys);
  GLuint blur_program = 0;
  struct {
    GLint view, source, step, sigma, radius;
  } blur_loc{};
  GLuint vertex_buffer = 0;
  // The blur's quads: their own buffer, so that a pass uploads its quad, not the queue.
  GLuint quad_buffer = 0;
  std::vector<Vertex> vertices;
  std::vector<Command> commands;
  RampAtlas ramps{0};
  // Scratch of a gradient's stops as its ramp reads them.
  std::vector<RampStop> ramp_stops;

  struct Image {
    GLuint texture = 0;
    GLuint framebuffer = 0, stencil = 0;
    std::uint32_t width = 0, height = 0, flags = 0;
    std::uint32_t generation = 1;
    // Every pixel's alpha is one, as far as uploads tell; drawing into the image forgets it.
    bool opaque = false;
    bool alive = false;
    bool owned = true;
    bool pending_delete = false;
  };
  std::vector<Image> images;
  std::vector<std::uint32_t> free_slots;
  std::vector<std::uint32_t> pending_deletes;
  std::vector<ImageId> pending_releases;
  std::size_t bytes_pending = 0;

  // The targets whose stencil this flush has cleared.
  std::vector<std::uint32_t> stencil_cleared;
  // Scratch for tessellation, kept to avoid allocating per path.
  FlatPath flat, dashed;
  std::vector<Vertex> scratch_core, scratch_fringe;

  // Textures the backdrop blur reads through, grown as needed.
  GLuint backdrop[2] = {0, 0};
  GLuint backdrop_framebuffer[2] = {0, 0};
  std::uint32_t backdrop_width = 0, backdrop_height = 0;

  // Glyph atlas pages of one channel, with a shelf packer on `packing`; each page notes
  // the flush its glyphs were last queued for, so that the least recently used one not
  // queued since the last flush is emptied for new glyphs once the budget is reached.
  std::vector<GLuint> pages;
  std::vector<std::uint64_t> page_used;
  std::size_t packing = 0;
  std::uint32_t shelf_x = 0, shelf_y = 0, shelf_height = 0;
  std::unordered_map<GlyphKey, AtlasGlyph, GlyphKeyHash> glyphs;
  std::vector<std::uint8_t> glyph_upload;
  // The tiles of large glyphs kept between frames, and the textures of their pages.
  GlyphTileCache tile_cache{Canvas::max_tile_pages};
  std::vector<GLuint> tile_pages;
  // Which of them a command's runs draw from, for `place_large_glyph_pieces`.
  std::vector<bool> pages_drawn_from;
  // The shelf of runs on the tile page being filled, staged so that its runs go up in one
  // upload rather than one each (the driver's every upload has its own cost). It holds
  // every run placed on the shelf since it began; what else it holds no tile refers to.
  struct {
    int page = -1;
    std::uint32_t y = 0;
    bool dirty = false;
    std::vector<std::uint8_t> bytes;
  } shelf;
  void upload_shelf() {
    if (!shelf.dirty) return;
    shelf.dirty = false;
    upload_mask(tile_pages[static_cast<std::size_t>(shelf.page)], 0, shelf.y, tile_cache.page_size(), glyph_cell_size + 1,
                shelf.bytes.data());
  }
  void stage_run(std::uint32_t page, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                 const std::uint8_t* texels) {
    if (shelf.page != static_cast<int>(page) || shelf.y != y) {
      upload_shelf();
      shelf.page = static_cast<int>(page);
      shelf.y = y;
      shelf.bytes.assign(std::size_t{tile_cache.page_size()} * (glyph_cell_size + 1), 0);
    }
    for (std::uint32_t row = 0; row < h; ++row)
      std::memcpy(&shelf.bytes[std::size_t{row} * tile_cache.page_size() + x], texels + std::size_t{row} * w, w);
    shelf.dirty = true;
  }
  // Whether the frames are started; if not, each flush is one.
  bool frames_started = false;
  // The ink boxes of large glyphs (none where FreeType refuses them), and their outlines.
  std::unordered_map<GlyphOutlineKey, std::optional<TextContext::Region>, GlyphOutlineKeyHash> ink_boxes;
  std::unordered_map<GlyphOutlineKey, std::shared_ptr<const DeviceOutline>, GlyphOutlineKeyHash> outlines;
  std::size_t outline_bytes = 0;
  // Pages for the partly inked runs of large glyphs the tile cache has no room for, filled
  // anew by each flush.
  std::vector<GLuint> scratch;
  // The large glyphs queued, their axis values, and what the flush makes of them.
  std::vector<LargeGlyph> large_glyphs;
  std::vector<FontVariation> large_variations;
  std::vector<GlyphRun> runs;
  std::vector<GlyphTile> tiles;
  // The tiles streamed ahead of the walk, in its order (`fresh_count` of them, the storage
  // kept to spare allocations; the walk has passed those before `fresh_cursor`), their
  // bands' requests and first tiles, the outlines they are made from, and a table of
  // their keys (index + 1, open addressing) that makes each once.
  std::vector<FreshTile> fresh;
  std::size_t fresh_count = 0, fresh_cursor = 0;
  std::vector<TextContext::TileRequest> fresh_bands;
  std::vector<std::uint32_t> band_first;
  std::vector<std::shared_ptr<const DeviceOutline>> fresh_outlines;
  std::vector<std::uint32_t> fresh_keys;
  // The tiles the threads made, for the counters.
  std::atomic<std::uint64_t> tiles_cut{0};
  // Where `key` is in the table of the stream's keys (its slot, holding none if absent).
  std::size_t fresh_slot(const GlyphTileKey& key) const {
    const std::size_t mask = fresh_keys.size() - 1;
    std::size_t slot = GlyphTileKeyHash{}(key) & mask;
    while (fresh_keys[slot] != 0 && !(fresh[fresh_keys[slot] - 1].key == key)) slot = (slot + 1) & mask;
    return slot;
  }
  // The tile streamed for `key`: ahead of the walk's cursor, the cursor is moved past it and
  // the bands wholly before it are left unmade; behind it (the same tile drawn again), as it
  // was made. None where the stream holds none.
  FreshTile* take_fresh(const GlyphTileKey& key, TextContext& text) {
    if (fresh_keys.empty()) return nullptr;
    const std::uint32_t index = fresh_keys[fresh_slot(key)];
    if (index == 0) return nullptr;
    const std::size_t k = index - 1;
    for (std::size_t passed = fresh_cursor; passed < k; ++passed) {
      if (fresh[passed].band != UINT32_MAX && fresh[passed].band != fresh[k].band) text.skip_tile(fresh[passed].band);
    }
    fresh_cursor = std::max(fresh_cursor, k + 1);
    return &fresh[k];
  }
  std::vector<std::uint8_t> kept_texels;
  std::vector<GlyphPiece> pieces;
  // Partly inked runs in the order of their scratch places, and where each filling begins.
  std::vector<std::uint32_t> placed_runs;
  std::vector<std::size_t> segment_starts;
  // Per target drawn by the flush.
  std::vector<Coverage> coverages;
  std::vector<std::uint64_t> covered_bits;
  // The hiding walk's steps, the cells of the tiles it drew and could not keep, and the
  // strips that decide their cells again.
  std::vector<HidingStep> hiding_steps;
  std::vector<GlyphTileCells> unkept_cells;
  std::size_t unkept_count = 0;
  std::vector<HidingStrip> strips;
  // Desktop OpenGL 3 and later have no luminance textures.
  GLenum mask_format = GL_LUMINANCE, mask_internal_format = GL_LUMINANCE;
  // Commands executed by the flushes so far, so that marks taken before one still count.
  std::size_t flushed_commands = 0;

  void forget_large_glyphs() {
    large_glyphs.clear();
    large_variations.clear();
    runs.clear();
    tiles.clear();
    fresh_count = fresh_cursor = 0;
    fresh_bands.clear();
    band_first.clear();
    fresh_outlines.clear();
    fresh_keys.clear();
    kept_texels.clear();
    pieces.clear();
    placed_runs.clear();
    segment_starts.clear();
  }
  // The coverage of the target drawn into, sized to it; none for a target that is gone.
  Coverage* coverage_of(const std::optional<ImageId>& target, std::uint32_t screen_w, std::uint32_t screen_h) {
    const std::uint32_t key = target ? target->index : 0xFFFFFFFFu;
    std::int32_t w = static_cast<std::int32_t>(screen_w), h = static_cast<std::int32_t>(screen_h);
    GLuint texture = 0;
    if (target) {
      const Image* image = find(*target);
      if (!image) return nullptr;
      w = static_cast<std::int32_t>(image->width);
      h = static_cast<std::int32_t>(image->height);
      texture = image->texture;
    }
    Coverage* found = nullptr;
    for (Coverage& c : coverages) {
      if (c.key == key) found = &c;
    }
    if (!found) {
      found = &coverages.emplace_back();
      found->key = key;
    }
    // A slot of an image deleted and made again keeps its key.
    found->texture = texture;
    found->resize(w, h);
    return found;
  }
  GLuint new_mask_page(std::uint32_t size) {
    const std::vector<std::uint8_t> zero(std::size_t{size} * size, 0);
    return new_mask_page(size, zero.data());
  }
  // A page whose texels are left unset: for the pages of large glyphs' runs, drawn texel
  // for texel from what was written, never sampled between runs.
  GLuint new_unset_mask_page(std::uint32_t size) { return new_mask_page(size, nullptr); }
  GLuint new_mask_page(std::uint32_t size, const std::uint8_t* texels) {
    GLuint page = 0;
    gl.GenTextures(1, &page);
    gl.BindTexture(GL_TEXTURE_2D, page);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(mask_internal_format), static_cast<GLsizei>(size),
                  static_cast<GLsizei>(size), 0, mask_format, GL_UNSIGNED_BYTE, texels);
    set_sampling(image_flags::nearest);
    return page;
  }
  void upload_mask(GLuint page, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, const std::uint8_t* bytes) {
    gl.BindTexture(GL_TEXTURE_2D, page);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(w),
                     static_cast<GLsizei>(h), mask_format, GL_UNSIGNED_BYTE, bytes);
  }
  // The outline of a queued large glyph, loaded once for its tiles; none where FreeType
  // refuses it.
  std::shared_ptr<const DeviceOutline> outline_of(TextContext& text, const LargeGlyph& g) {
    if (const auto found = outlines.find(g.key); found != outlines.end()) return found->second;
    const std::span<const FontVariation> axes(large_variations.data() + g.variation_first, g.variation_count);
    std::shared_ptr<const DeviceOutline> outline = text.device_outline(g.font, g.glyph, g.size, g.matrix, g.key.fraction_x,
                                                                     g.key.fraction_y, g.stroke, axes);
    keep_outline(g.key, outline);
    return outline;
  }
  void keep_outline(const GlyphOutlineKey& key, const std::shared_ptr<const DeviceOutline>& outline) {
    if (!outline) return;
    if (outline_bytes > max_outline_bytes) {
      outlines.clear();
      outline_bytes = 0;
    }
    if (outlines.emplace(key, outline).second) outline_bytes += TextContext::bytes(*outline);
  }
  void upload_mask(GLuint page, std::uint32_t x, std::uint32_t y, const GlyphBitmap& bitmap) {
    upload_mask(page, x, y, bitmap.width, bitmap.height, bitmap.coverage.data());
  }

  const Image* find(ImageId id) const {
    if (id.index >= images.size()) return nullptr;
    const Image& image = images[id.index];
    if (!image.alive || image.pending_delete || image.generation != id.generation) return nullptr;
    return &image;
  }
  // What is drawn into an image may leave pixels that are not opaque.
  void drawn_into(const std::optional<ImageId>& target) {
    if (target && find(*target)) images[target->index].opaque = false;
  }

  // Whether the shader or program was built; where not, `error` says why, with GL's log.
  template <typename GetStatus, typename GetLog>
  static bool built(GLuint object, GLenum status, GetStatus get_status, GetLog get_log, const char* what,
                    std::string& error) {
    GLint ok = 0;
    get_status(object, status, &ok);
    if (ok) return true;
    char log[1024] = {};
    get_log(object, sizeof log, nullptr, log);
    error = std::string(what) + log;
    return false;
  }

  GLuint compile(GLenum type, const char* source, std::string& error) {
    GLuint shader = gl.CreateShader(type);
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    if (!built(shader, GL_COMPILE_STATUS, gl.GetShaderiv, gl.GetShaderInfoLog, "shader compilation failed: ", error)) {
      gl.DeleteShader(shader);
      return 0;
    }
    return shader;
  }

  GLuint link(const char* vs, const char* fs, std::string& error, const std::string& defines = {}) {
    const std::string vertex = dialect.vertex_header + vs;
    GLuint v = compile(GL_VERTEX_SHADER, vertex.c_str(), error);
    if (!v) return 0;
    const std::string fragment = dialect.fragment_header + defines + fs;
    GLuint f = compile(GL_FRAGMENT_SHADER, fragment.c_str(), error);
    if (!f) {
      gl.DeleteShader(v);
      return 0;
    }
    GLuint p = gl.CreateProgram();
    gl.AttachShader(p, v);
    gl.AttachShader(p, f);
    gl.BindAttribLocation(p, 0, "a_pos");
    gl.BindAttribLocation(p, 1, "a_cov");
    gl.BindAttribLocation(p, 2, "a_uv");
    if (!dialect.fragment_output.empty()) gl.BindFragDataLocation(p, 0, dialect.fragment_output.c_str());
    gl.LinkProgram(p);
    gl.DeleteShader(v);
    gl.DeleteShader(f);
    if (!built(p, GL_LINK_STATUS, gl.GetProgramiv, gl.GetProgramInfoLog, "shader linking failed: ", error)) {
      gl.DeleteProgram(p);
      return 0;
    }
    return p;
  }

  void set_sampling(std::uint32_t flags) {
    const GLint filter = (flags & image_flags::nearest) ? GL_NEAREST : GL_LINEAR;
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }

  const Program* program(std::uint32_t key, std::string& error) {
    Program& slot = programs[key];
    if (slot.program) return &slot;
    if (slot.failed) return nullptr;
    const GLuint made = link(vertex_shader, fragment_shader, error, variant_defines(key));
    if (!made) {
      slot.failed = true;
      return nullptr;
    }
    slot.program = made;
    const auto u = [&](const char* name) { return gl.GetUniformLocation(made, name); };
    slot.locations = {u("u_view"),    u("u_paint0"),  u("u_paint1"), u("u_scissor0"),      u("u_scissor1"),
                      u("u_scissor_extent"), u("u_scissor_scale"), u("u_color"), u("u_alpha"), u("u_geometry"),
                      u("u_ramp"),    u("u_ends"),   u("u_image"), u("u_mask_texture"), u("u_outer0"),
                      u("u_outer1"),  u("u_outer_extent"), u("u_outer_scale")};
    return &slot;
  }

  ImageId store(Image image) {
    std::uint32_t index;
    if (!free_slots.empty()) {
      index = free_slots.back();
      free_slots.pop_back();
      image.generation = images[index].generation + 1;
      images[index] = image;
    } else {
      index = static_cast<std::uint32_t>(images.size());
      images.push_back(image);
    }
    images[index].alive = true;
    return {index, images[index].generation};
  }

  // What the queue drawn let go of: deleted images, and the targets of released ones.
  void let_go() {
    for (const ImageId id : pending_releases) {
      const Image* found = find(id);
      if (!found) continue;
      Image& image = images[id.index];
      if (image.framebuffer) gl.DeleteFramebuffers(1, &image.framebuffer);
      if (image.stencil) gl.DeleteRenderbuffers(1, &image.stencil);
      image.framebuffer = image.stencil = 0;
    }
    pending_releases.clear();
    for (std::uint32_t index : pending_deletes) destroy(index);
    pending_deletes.clear();
    bytes_pending = 0;
  }

  void destroy(std::uint32_t index) {
    Image& image = images[index];
    if (image.framebuffer) gl.DeleteFramebuffers(1, &image.framebuffer);
    if (image.stencil) gl.DeleteRenderbuffers(1, &image.stencil);
    if (image.owned && image.texture) gl.DeleteTextures(1, &image.texture);
    const std::uint32_t generation = image.generation;
    image = Image{};
    image.generation = generation;
    free_slots.push_back(index);
  }

  // The framebuffer drawing into the image, made on first use, with a cleared stencil.
  GLuint framebuffer_of(std::uint32_t index) {
    Image& image = images[index];
    if (image.framebuffer) return image.framebuffer;
    gl.GenFramebuffers(1, &image.framebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, image.framebuffer);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, image.texture, 0);
    gl.GenRenderbuffers(1, &image.stencil);
    gl.BindRenderbuffer(GL_RENDERBUFFER, image.stencil);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, static_cast<GLsizei>(image.width),
                           static_cast<GLsizei>(image.height));
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, image.stencil);
    return image.framebuffer;
  }

  bool ensure_backdrop(std::uint32_t w, std::uint32_t h) {
    if (backdrop[0] && backdrop_width >= w && backdrop_height >= h) return true;
    const std::uint32_t nw = std::max(w, backdrop_width), nh = std::max(h, backdrop_height);
    for (int i = 0; i < 2; ++i) {
      if (!backdrop[i]) gl.GenTextures(1, &backdrop[i]);
      gl.BindTexture(GL_TEXTURE_2D, backdrop[i]);
      gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(nw), static_cast<GLsizei>(nh), 0, GL_RGBA,
                    GL_UNSIGNED_BYTE, nullptr);
      set_sampling(0);
      if (!backdrop_framebuffer[i]) gl.GenFramebuffers(1, &backdrop_framebuffer[i]);
      gl.BindFramebuffer(GL_FRAMEBUFFER, backdrop_framebuffer[i]);
      gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, backdrop[i], 0);
    }
    backdrop_width = nw;
    backdrop_height = nh;
    return gl.GetError() == GL_NO_ERROR;
  }
};

Paint Paint::color(ColorF color) {
  Paint p;
  p.kind_ = Kind::color;
  p.color_ = color;
  return p;
}

void Paint::set_stops(std::span<const GradientStop> stops) {
  stop_count_ = stops.size();
  if (stops.size() <= inline_stops) {
    std::copy(stops.begin(), stops.end(), few_stops_.begin());
    return;
  }
  many_stops_.assign(stops.begin(), stops.end());
}

Paint Paint::linear_gradient(float x0, float y0, float x1, float y1, std::span<const GradientStop> stops) {
  Paint p;
  p.kind_ = Kind::linear;
  p.geometry_ = {x0, y0, x1, y1, 0, 0};
  p.set_stops(stops);
  return p;
}

Paint Paint::radial_gradient(float cx, float cy, float inner, float outer, std::span<const GradientStop> stops,
                             float y_scale) {
  Paint p;
  p.kind_ = Kind::radial;
  p.geometry_ = {cx, cy, inner, outer, y_scale, 0};
  p.set_stops(stops);
  return p;
}

Paint Paint::conic_gradient(float cx, float cy, float start, std::span<const GradientStop> stops) {
  Paint p;
  p.kind_ = Kind::conic;
  p.geometry_ = {cx, cy, start, 0, 0, 0};
  p.set_stops(stops);
  return p;
}

Paint Paint::image(ImageId id, float x, float y, float w, float h, float angle, float alpha) {
  Paint p;
  p.kind_ = Kind::image;
  p.image_ = id;
  p.geometry_ = {x, y, w, h, angle, alpha};
  return p;
}

void Paint::set_line_dash(std::span<const float> dashes) {
  dash_count_ = std::min(dashes.size(), max_dashes);
  std::copy_n(dashes.begin(), dash_count_, dashes_.begin());
}

Canvas::Canvas(GlFunctions gl, std::shared_ptr<TextContext> text_context)
    : impl_(std::make_unique<Impl>()), text_context_(std::move(text_context)) {
  impl_->gl = gl;
}

tl::expected<std::unique_ptr<Canvas>, std::string> Canvas::create(const GlLoader& loader,
                                                                  std::shared_ptr<TextContext> text_context) {
  auto gl = load_gl_functions(loader);
  if (!gl) return tl::unexpected("the OpenGL context lacks " + gl.error());
  std::unique_ptr<Canvas> canvas(new Canvas(*gl, std::move(text_context)));
  Impl& impl = *canvas->impl_;
  std::string error;
  const GlFunctions& g = impl.gl;
  impl.dialect = shader_dialect(reinterpret_cast<const char*>(g.GetString(GL_VERSION)),
                                reinterpret_cast<const char*>(g.GetString(GL_SHADING_LANGUAGE_VERSION)));
  if (impl.dialect.vertex_array) {
    for (const auto& [function, name] : {std::pair{reinterpret_cast<void*>(g.GenVertexArrays), "glGenVertexArrays"},
                                         std::pair{reinterpret_cast<void*>(g.BindVertexArray), "glBindVertexArray"},
                                         std::pair{reinterpret_cast<void*>(g.DeleteVertexArrays), "glDeleteVertexArrays"},
                                         std::pair{reinterpret_cast<void*>(g.BindFragDataLocation), "glBindFragDataLocation"}}) {
      if (!function) return tl::unexpected(std::string("the OpenGL context lacks ") + name);
    }
  }
  if (impl.dialect.vertex_array) g.GenVertexArrays(1, &impl.vertex_array);
  if (impl.dialect.vertex_array) impl.mask_format = GL_RED, impl.mask_internal_format = GL_R8;
  // The plain colour fill is built at once, so that a context that cannot run the shaders
  // is refused here rather than drawing nothing later.
  if (!impl.program(0, error)) return tl::unexpected(error);
  impl.blur_program = impl.link(vertex_shader, blur_fragment_shader, error);
  if (!impl.blur_program) return tl::unexpected(error);
  const auto b = [&](const char* name) { return g.GetUniformLocation(impl.blur_program, name); };
  impl.blur_loc = {b("u_view"), b("u_source"), b("u_step"), b("u_sigma"), b("u_radius")};
  g.GenBuffers(1, &impl.vertex_buffer);
  g.GenBuffers(1, &impl.quad_buffer);
  GLint max_size = 0;
  g.GetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  canvas->max_texture_size_ = static_cast<std::uint32_t>(std::max(max_size, 0));
  impl.ramps = RampAtlas(canvas->max_texture_size_);
  if (!canvas->text_context_) canvas->text_context_ = std::make_shared<TextContext>();
  return canvas;
}

Canvas::~Canvas() {
  Impl& impl = *impl_;
  const GlFunctions& gl = impl.gl;
  for (std::uint32_t i = 0; i < impl.images.size(); ++i) {
    if (impl.images[i].alive) impl.destroy(i);
  }
  impl.ramps.destroy(gl);
  for (GLuint page : impl.pages) gl.DeleteTextures(1, &page);
  for (GLuint page : impl.scratch) gl.DeleteTextures(1, &page);
  for (GLuint page : impl.tile_pages) gl.DeleteTextures(1, &page);
  for (int i = 0; i < 2; ++i) {
    if (impl.backdrop[i]) gl.DeleteTextures(1, &impl.backdrop[i]);
    if (impl.backdrop_framebuffer[i]) gl.DeleteFramebuffers(1, &impl.backdrop_framebuffer[i]);
  }
  if (impl.vertex_buffer) gl.DeleteBuffers(1, &impl.vertex_buffer);
  if (impl.quad_buffer) gl.DeleteBuffers(1, &impl.quad_buffer);
  if (impl.vertex_array) gl.DeleteVertexArrays(1, &impl.vertex_array);
  for (const Impl::Program& program : impl.programs) {
    if (program.program) gl.DeleteProgram(program.program);
  }
  if (impl.blur_program) gl.DeleteProgram(impl.blur_program);
}

void Canvas::set_size(std::uint32_t width, std::uint32_t height, float) {
  width_ = width;
  height_ = height;
}

void Canvas::clear_rect(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, ColorF color) {
  Command command;
  command.type = Command::Type::clear;
  command.target = target_.image;
  command.rect[0] = x;
  command.rect[1] = y;
  command.rect[2] = w;
  command.rect[3] = h;
  command.clear_color[0] = color.r * color.a;
  command.clear_color[1] = color.g * color.a;
  command.clear_color[2] = color.b * color.a;
  command.clear_color[3] = color.a;
  impl_->drawn_into(target_.image);
  impl_->commands.push_back(command);
}

void Canvas::save() { stack_.push_back(state_); }

void Canvas::restore() {
  if (stack_.empty()) return;
  state_ = stack_.back();
  stack_.pop_back();
}

void Canvas::reset() { state_ = State{}; }

void Canvas::translate(float x, float y) { state_.transform = state_.transform.after(Transform2D::translation(x, y)); }
void Canvas::rotate(float radians) { state_.transform = state_.transform.after(Transform2D::rotation(radians)); }
void Canvas::scale(float x, float y) { state_.transform = state_.transform.after(Transform2D::scaling(x, y)); }

void Canvas::intersect_scissor(float x, float y, float w, float h) {
  w = std::max(w, 0.0f);
  h = std::max(h, 0.0f);
  if (state_.scissor) {
    // Two rectangles turned against each other meet in a polygon one scissor cannot hold:
    // past the second one kept whole, it becomes the smaller of the old scissor's box in
    // the new frame met with the new rectangle, and the new rectangle's box in the old
    // frame met with the old scissor.
    const Scissor& old = *state_.scissor;
    const Transform2D here_to_old = old.to_local.after(state_.transform);
    const bool turned = std::abs(here_to_old.b) > 1e-5f || std::abs(here_to_old.c) > 1e-5f;
    if (turned && !state_.outer_scissor) {
      state_.outer_scissor = old;
      state_.scissor.reset();
    }
  }
  if (state_.scissor) {
    const Scissor& old = *state_.scissor;
    const Transform2D here_to_old = old.to_local.after(state_.transform);
    float lo_x = std::numeric_limits<float>::infinity(), lo_y = lo_x, hi_x = -lo_x, hi_y = -lo_x;
    for (const auto& [px, py] : {std::pair{x, y}, std::pair{x + w, y}, std::pair{x, y + h}, std::pair{x + w, y + h}}) {
      float ox = 0, oy = 0;
      here_to_old.apply(px, py, ox, oy);
      lo_x = std::fmin(lo_x, ox), lo_y = std::fmin(lo_y, oy), hi_x = std::fmax(hi_x, ox), hi_y = std::fmax(hi_y, oy);
    }
    lo_x = std::fmax(lo_x, -old.half_width), lo_y = std::fmax(lo_y, -old.half_height);
    hi_x = std::fmin(hi_x, old.half_width), hi_y = std::fmin(hi_y, old.half_height);
    const float in_old = std::fmax(hi_x - lo_x, 0.0f) * old.scale_x * std::fmax(hi_y - lo_y, 0.0f) * old.scale_y;
    const Transform2D old_to_device = old.to_local.inverse();
    const Transform2D device_to_here = state_.transform.inverse();
    const Transform2D old_to_here = device_to_here.after(old_to_device);
    float cx, cy;
    old_to_here.apply(0, 0, cx, cy);
    const float ex = std::abs(old_to_here.a) * old.half_width + std::abs(old_to_here.c) * old.half_height;
    const float ey = std::abs(old_to_here.b) * old.half_width + std::abs(old_to_here.d) * old.half_height;
    const float minx = std::max(x, cx - ex), miny = std::max(y, cy - ey);
    const float maxx = std::min(x + w, cx + ex), maxy = std::min(y + h, cy + ey);
    x = minx;
    y = miny;
    w = std::max(maxx - minx, 0.0f);
    h = std::max(maxy - miny, 0.0f);
    const Transform2D& t = state_.transform;
    const float in_new = w * std::sqrt(t.a * t.a + t.b * t.b) * h * std::sqrt(t.c * t.c + t.d * t.d);
    if (in_old < in_new) {
      Scissor narrowed = old;
      const Transform2D old_to_device = old.to_local.inverse();
      const Transform2D centre = old_to_device.after(
          Transform2D::translation((lo_x + hi_x) / 2, (lo_y + hi_y) / 2));
      narrowed.to_local = centre.inverse();
      narrowed.half_width = std::fmax(hi_x - lo_x, 0.0f) / 2;
      narrowed.half_height = std::fmax(hi_y - lo_y, 0.0f) / 2;
      state_.scissor = narrowed;
      return;
    }
  }
  Scissor scissor;
  const Transform2D local_to_device = state_.transform.after(Transform2D::translation(x + w / 2, y + h / 2));
  scissor.to_local = local_to_device.inverse();
  scissor.half_width = w / 2;
  scissor.half_height = h / 2;
  const Transform2D& t = state_.transform;
  scissor.scale_x = std::sqrt(t.a * t.a + t.b * t.b);
  scissor.scale_y = std::sqrt(t.c * t.c + t.d * t.d);
  state_.scissor = scissor;
}


std::array<float, 4> Canvas::drawn_box() const {
  std::array<float, 4> box{0, 0, static_cast<float>(width_), static_cast<float>(height_)};
  if (target_.image) {
    const auto size = image_size(*target_.image);
    if (size) box = {0, 0, static_cast<float>(size->first), static_cast<float>(size->second)};
  }
  for (const std::optional<Scissor>& scissor : {state_.scissor, state_.outer_scissor}) {
    if (!scissor) continue;
    const Transform2D to_device = scissor->to_local.inverse();
    float cx = 0, cy = 0;
    to_device.apply(0, 0, cx, cy);
    const float ex = std::abs(to_device.a) * scissor->half_width + std::abs(to_device.c) * scissor->half_height;
    const float ey = std::abs(to_device.b) * scissor->half_width + std::abs(to_device.d) * scissor->half_height;
    if (!std::isfinite(cx - ex) || !std::isfinite(cy - ey) || !std::isfinite(ex) || !std::isfinite(ey)) continue;
    box = {std::max(box[0], cx - ex), std::max(box[1], cy - ey), std::min(box[2], cx + ex), std::min(box[3], cy + ey)};
  }
  // Fringes and the scissors' soft edges reach a pixel past it.
  return {box[0] - 2, box[1] - 2, std::max(box[2], box[0]) + 2, std::max(box[3], box[1]) + 2};
}

bool Canvas::push_paint_command(const Paint& paint) {
  Impl& impl = *impl_;
  Command command;
  if (![&] {
        Uniforms& u = command.uniforms;
        const Transform2D device_to_path = state_.transform.inverse();
        u.alpha = state_.alpha;
        const auto& g = paint.geometry_;
        switch (paint.kind_) {
          case Paint::Kind::color: {
            const ColorF c = paint.color_;
            command.opaque = c.a >= 1;
            u.kind = 0;
            u.color[0] = c.r * c.a;
            u.color[1] = c.g * c.a;
            u.color[2] = c.b * c.a;
            u.color[3] = c.a;
            return true;
          }
          case Paint::Kind::linear: {
            const float dx = g[2] - g[0], dy = g[3] - g[1];
            const float l2 = dx * dx + dy * dy;
            u.kind = 1;
            Transform2D m{l2 > 0 ? dx / l2 : 0, 0, l2 > 0 ? dy / l2 : 0, 0, l2 > 0 ? -(g[0] * dx + g[1] * dy) / l2 : 1, 0};
            u.paint = to_rows(m.after(device_to_path));
            break;
          }
          case Paint::Kind::radial:
          case Paint::Kind::conic: {
            // Both are measured from the centre.
            u.paint = to_rows(Transform2D::translation(-g[0], -g[1]).after(device_to_path));
            u.geometry[0] = g[2];
            if (paint.kind_ == Paint::Kind::conic) {
              u.kind = 3;
              break;
            }
            u.kind = 2;
            u.geometry[1] = g[3];
            u.geometry[2] = g[4] != 0 ? 1 / g[4] : 1;
            break;
          }
          case Paint::Kind::image: {
            const Impl::Image* image = impl.find(paint.image_);
            if (!image || !(g[2] != 0) || !(g[3] != 0)) return false;
            u.kind = 4;
            const Transform2D place = Transform2D::translation(g[0], g[1]).after(Transform2D::rotation(g[4]));
            const Transform2D to_uv = Transform2D::scaling(1 / g[2], 1 / g[3]).after(place.inverse());
            u.paint = to_rows(to_uv.after(device_to_path));
            u.flags = static_cast<int>(image->flags);
            u.alpha = state_.alpha * g[5];
            command.one_to_one = !(image->flags & image_flags::nearest) && one_to_one(u.paint, image->width, image->height);
            command.opaque = image->opaque && g[5] >= 1;
            command.image = image->texture;
            return true;
          }
        }
        // The gradients.
        const std::span<const GradientStop> stops = paint.stops();
        command.opaque = !stops.empty() && std::all_of(stops.begin(), stops.end(),
                                                       [](const GradientStop& stop) { return stop.color.a >= 1; });
        // One transparent stop draws what no stop draws.
        static const GradientStop none[] = {{0, {0, 0, 0, 0}}};
        std::vector<RampStop>& ramp = impl.ramp_stops;
        ramp_stops(stops.empty() ? std::span<const GradientStop>(none) : stops, ramp);
        GradientShape shape;
        shape.kind = u.kind == 1 ? RampShape::linear : u.kind == 2 ? RampShape::radial : RampShape::conic;
        shape.rows = u.paint;
        shape.inner = u.geometry[0];
        shape.outer = u.geometry[1];
        shape.y_factor = u.geometry[2];
        shape.start = u.geometry[0];
        const RampPlacement placement = place_ramp(shape, ramp, drawn_box(), impl.ramps.width());
        std::optional<std::uint32_t> row = impl.ramps.row(impl.gl, ramp, placement.domain, counters_.flushes);
        if (!row) {
          // Every row is sampled by queued drawing: drawn now, they are free again.
          flush();
          row = impl.ramps.row(impl.gl, ramp, placement.domain, counters_.flushes);
          if (!row) return false;
        }
        counters_.ramp_rows_filled = impl.ramps.filled();
        u.ramp[0] = placement.scale;
        u.ramp[1] = placement.offset;
        u.ramp_row = *row;
        if (shape.kind == RampShape::conic) u.geometry[0] = placement.start;
        return true;
      }()) {
    return false;
  }
  // Only where nothing of the state fades the paint or mixes it with what lies beneath.
  command.covers = command.opaque && state_.alpha >= 1 &&
                   (state_.composite == CompositeOperation::source_over || state_.composite == CompositeOperation::copy);
  command.opaque = command.covers && !state_.scissor;
  // Two scissors turned against each other leave no rectangle known to be let through.
  if (state_.outer_scissor) command.covers = false;
  if (command.covers && state_.scissor) {
    // A scissor along the axes lets whole the pixels that lie wholly inside it.
    const Scissor& sc = *state_.scissor;
    if (std::abs(sc.to_local.b) < 1e-6f && std::abs(sc.to_local.c) < 1e-6f) {
      const Transform2D to_device = sc.to_local.inverse();
      float ax = 0, ay = 0, bx = 0, by = 0;
      to_device.apply(-sc.half_width, -sc.half_height, ax, ay);
      to_device.apply(sc.half_width, sc.half_height, bx, by);
      const auto whole = [](float v) { return static_cast<std::int32_t>(std::clamp(v, -1e9f, 1e9f)); };
      const std::array<std::int32_t, 4> inside{whole(std::ceil(std::fmin(ax, bx))), whole(std::ceil(std::fmin(ay, by))),
                                               whole(std::floor(std::fmax(ax, bx))), whole(std::floor(std::fmax(ay, by)))};
      if (inside[0] < inside[2] && inside[1] < inside[3]) command.scissor_inside = inside;
    }
    if (!command.scissor_inside) command.covers = false;
  }
  impl.drawn_into(target_.image);
  // A scissor as the shader reads it: on, its rows, its half extent and its scale.
  const auto put = [](const Scissor& s, bool& on, std::array<float, 6>& rows, float (&extent)[2], float (&scale)[2]) {
    on = true;
    rows = to_rows(s.to_local);
    extent[0] = s.half_width;
    extent[1] = s.half_height;
    scale[0] = s.scale_x;
    scale[1] = s.scale_y;
  };
  Uniforms& u = command.uniforms;
  if (state_.outer_scissor) put(*state_.outer_scissor, u.outered, u.outer, u.outer_extent, u.outer_scale);
  if (state_.scissor) put(*state_.scissor, u.scissored, u.scissor, u.scissor_extent, u.scissor_scale);
  command.target = target_.image;
  command.composite = state_.composite;
  impl.commands.push_back(command);
  return true;
}

namespace {

// Whether the flattened path is one rectangle along the axes with its edges on whole device
// pixels: its anti-aliased fringe would cover nothing but whole pixels inside and none
// outside, so it is drawn without one.
bool pixel_aligned_rectangle(const FlatPath& flat) {
  if (flat.contours.size() != 1 || flat.contours.front().count != 4) return false;
  const Point* p = &flat.points[flat.contours.front().first];
  const auto whole = [](float v) { return std::abs(v - std::round(v)) < 1e-4f; };
  for (int i = 0; i < 4; ++i) {
    const Point a = p[i], b = p[(i + 1) % 4];
    if (!whole(a.x) || !whole(a.y) || (a.x != b.x && a.y != b.y)) return false;
  }
  return true;
}

// The whole device pixels an opaque fill of the flattened path paints whole, where it is
// one rectangle along the axes: those its edges leave inside.
std::optional<std::array<std::int32_t, 4>> painted_whole(const FlatPath& flat) {
  if (flat.contours.size() != 1 || flat.contours.front().count != 4) return std::nullopt;
  const Point* p = &flat.points[flat.contours.front().first];
  for (int i = 0; i < 4; ++i) {
    const Point a = p[i], b = p[(i + 1) % 4];
    if (a.x != b.x && a.y != b.y) return std::nullopt;
  }
  const auto [minx, miny, maxx, maxy] = bounds(flat);
  const auto whole = [](float v) { return static_cast<std::int32_t>(std::clamp(v, -1e9f, 1e9f)); };
  const std::array<std::int32_t, 4> box{whole(std::ceil(minx)), whole(std::ceil(miny)), whole(std::floor(maxx)),
                                        whole(std::floor(maxy))};
  if (box[0] >= box[2] || box[1] >= box[3]) return std::nullopt;
  return box;
}

// The two of `stops` of the linear gradient `u` that all of `inside` lies between, each
// vertex's place between them written to its `u`; none where the vertices span more than
// two stops.
std::optional<std::array<int, 2>> place_between_stops(std::span<const GradientStop> stops_of, const Uniforms& u,
                                                      std::span<Vertex> inside) {
  if (inside.empty()) return std::nullopt;
  const auto t_of = [&](const Vertex& p) { return u.paint[0] * p.x + u.paint[1] * p.y + u.paint[2]; };
  float low = t_of(inside.front()), high = low;
  for (const Vertex& p : inside) {
    const float t = t_of(p);
    low = std::min(low, t);
    high = std::max(high, t);
  }
  if (!std::isfinite(low) || !std::isfinite(high) || stops_of.empty()) return std::nullopt;
  const auto offset = [&](int i) { return stops_of[static_cast<std::size_t>(i)].offset; };
  const int last = static_cast<int>(stops_of.size()) - 1;
  std::optional<std::array<int, 2>> stops;
  float from = 0, span = 0;
  if (high <= offset(0)) {
    stops = {0, 0};
  } else if (low >= offset(last)) {
    stops = {last, last};
  } else {
    // Where the positions go back the ramp reads them otherwise: no pair is taken.
    for (int i = 1; i <= last && !stops; ++i) {
      from = offset(i - 1);
      span = offset(i) - from;
      if (!(span >= 0)) return std::nullopt;
      if (span > 0 && low >= from && high <= offset(i)) stops = {i - 1, i};
    }
    if (!stops) return std::nullopt;
  }
  for (Vertex& p : inside) p.u = span > 0 ? std::clamp((t_of(p) - from) / span, 0.0f, 1.0f) : 0;
  return stops;
}

}  // namespace

void Canvas::fill_path(const Path& path, const Paint& paint) {
  Impl& impl = *impl_;
  flatten(path, state_.transform, impl.flat);
  if (impl.flat.points.empty() || !push_paint_command(paint)) return;
  Command& command = impl.commands.back();
  std::vector<Vertex>& v = impl.vertices;
  // The paint's own box of the path, a pixel wider for the fringe.
  const auto [minx, miny, maxx, maxy] = bounds(impl.flat);
  const bool convex = path.convex() && impl.flat.contours.size() == 1;
  if (convex) {
    command.stencil = Stencil::none;
    command.cover_first = static_cast<std::uint32_t>(v.size());
    if (paint.anti_alias && !pixel_aligned_rectangle(impl.flat)) {
      // The polygon half a pixel in, then the band out to half a pixel beyond the edge.
      const std::size_t before = v.size();
      fill_fringe_triangles(impl.flat, v);
      command.inside_first = static_cast<std::uint32_t>(v.size());
      const Contour& contour = impl.flat.contours.front();
      if (contour.count >= 3) {
        // Each edge's six fringe vertices start with the inner point of its first vertex.
        // The inside is split in halves of the outline again and again rather than fanned
        // from one corner: a rasteriser shades the blocks along every inner edge once per
        // triangle, and a fan's long slivers put such edges across the whole shape.
        const auto corner = [&](std::uint32_t i) { return v[before + i * 6]; };
        std::array<std::pair<std::uint32_t, std::uint32_t>, 64> chains;
        std::size_t depth = 0;
        chains[depth++] = {0, contour.count - 1};
        while (depth > 0) {
          const auto [from, to] = chains[--depth];
          if (to - from < 2) continue;
          const std::uint32_t middle = from + (to - from) / 2;
          for (const std::uint32_t i : {from, middle, to}) v.push_back({corner(i).x, corner(i).y, 1, 0, 0});
          // At most one pending half per level: 64 entries hold any 32-bit count.
          chains[depth++] = {from, middle};
          chains[depth++] = {middle, to};
        }
      }
      command.inside_count = static_cast<std::uint32_t>(v.size()) - command.inside_first;
    } else {
      fill_winding_triangles(impl.flat, v);
      command.inside_first = command.cover_first;
      command.inside_count = static_cast<std::uint32_t>(v.size()) - command.cover_first;
    }
    command.cover_count = static_cast<std::uint32_t>(v.size()) - command.cover_first;
    if (command.covers) command.opaque_box = painted_whole(impl.flat);
    if (command.opaque && command.uniforms.kind == 1) {
      command.inside_stops =
          place_between_stops(paint.stops(), command.uniforms, std::span(v).subspan(command.inside_first, command.inside_count));
      if (command.inside_stops) {
        for (std::size_t i = 0; i < 2; ++i) {
          const ColorF c = paint.stops()[static_cast<std::size_t>((*command.inside_stops)[i])].color;
          std::copy_n(std::array<float, 4>{c.r, c.g, c.b, c.a}.data(), 4, &command.uniforms.ends[i * 4]);
        }
      }
    }
  } else {
    command.stencil = paint.fill_rule == FillRule::evenodd ? Stencil::evenodd : Stencil::nonzero;
    command.stencil_first = static_cast<std::uint32_t>(v.size());
    fill_winding_triangles(impl.flat, v);
    command.stencil_count = static_cast<std::uint32_t>(v.size()) - command.stencil_first;
    command.fringe_first = static_cast<std::uint32_t>(v.size());
    if (paint.anti_alias) fill_edge_band_triangles(impl.flat, v);
    command.fringe_count = static_cast<std::uint32_t>(v.size()) - command.fringe_first;
    command.cover_first = static_cast<std::uint32_t>(v.size());
    const Point a{minx - 1, miny - 1}, b{maxx + 1, maxy + 1};
    v.push_back({a.x, a.y, 1, 0, 0});
    v.push_back({b.x, a.y, 1, 0, 0});
    v.push_back({b.x, b.y, 1, 0, 0});
    v.push_back({a.x, a.y, 1, 0, 0});
    v.push_back({b.x, b.y, 1, 0, 0});
    v.push_back({a.x, b.y, 1, 0, 0});
    command.cover_count = 6;
  }
}

void Canvas::stroke_path(const Path& path, const Paint& paint) {
  Impl& impl = *impl_;
  flatten(path, state_.transform, impl.flat);
  if (impl.flat.points.empty()) return;
  // The pen widens with the transform; dashes too.
  const float scale = state_.transform.average_scale();
  StrokeStyle style;
  style.width = paint.line_width * scale;
  style.cap = paint.line_cap;
  style.join = paint.line_join;
  style.miter_limit = paint.miter_limit;
  std::array<float, max_dashes> dashes{};
  const std::span<const float> pattern = paint.line_dash();
  for (std::size_t i = 0; i < pattern.size(); ++i) dashes[i] = pattern[i] * scale;
  style.dashes = std::span<const float>(dashes.data(), pattern.size());
  style.dash_offset = paint.dash_offset * scale;
  style.dashes_left = dashes_left_;
  style.anti_alias = paint.anti_alias;
  style.window = drawn_box();
  impl.scratch_core.clear();
  impl.scratch_fringe.clear();
  // A closed convex shape (a border) whose corners the miters describe takes one band.
  const bool mitred = style.join == LineJoin::miter && style.miter_limit >= 1.5f;
  const bool band = path.convex() && pattern.empty() && impl.flat.contours.size() == 1 &&
                    impl.flat.contours.front().closed && (mitred || style.width <= 4);
  if (band) {
    stroke_convex_triangles(impl.flat, style, impl.scratch_core);
  } else {
    const StrokeDashes made = stroke_triangles(impl.flat, style, impl.scratch_core, impl.scratch_fringe, impl.dashed);
    dashes_left_ -= std::min(made.count, dashes_left_);
    // Cut by the frame's budget rather than the stroke's own limit.
    if (made.cut && style.dashes_left < max_stroke_dashes) dashes_ran_out_ = true;
  }
  if (impl.scratch_core.empty() && impl.scratch_fringe.empty()) return;
  if (!push_paint_command(paint)) return;
  Command& command = impl.commands.back();
  std::vector<Vertex>& v = impl.vertices;
  if (band) {
    command.stencil = Stencil::none;
    command.uniforms.band = true;
    command.cover_first = static_cast<std::uint32_t>(v.size());
    v.insert(v.end(), impl.scratch_core.begin(), impl.scratch_core.end());
    command.cover_count = static_cast<std::uint32_t>(impl.scratch_core.size());
    return;
  }
  command.stencil = Stencil::unite;
  command.stencil_first = static_cast<std::uint32_t>(v.size());
  v.insert(v.end(), impl.scratch_core.begin(), impl.scratch_core.end());
  command.stencil_count = static_cast<std::uint32_t>(impl.scratch_core.size());
  command.fringe_first = static_cast<std::uint32_t>(v.size());
  v.insert(v.end(), impl.scratch_fringe.begin(), impl.scratch_fringe.end());
  command.fringe_count = static_cast<std::uint32_t>(impl.scratch_fringe.size());
  // The body covers itself: each pixel is drawn once, by the first triangle over it.
  command.cover_first = command.stencil_first;
  command.cover_count = command.stencil_count;
}

void Canvas::fill_path_with_backdrop_blur(const Path& path, float sigma) {
  Impl& impl = *impl_;
  const float device_sigma = sigma * state_.transform.average_scale();
  if (!(device_sigma > 0)) return;
  flatten(path, state_.transform, impl.flat);
  if (impl.flat.points.empty()) return;
  const auto [minx, miny, maxx, maxy] = bounds(impl.flat);
  std::uint32_t vw = width_, vh = height_;
  if (target_.image) {
    const auto size = image_size(*target_.image);
    if (!size) return;
    vw = size->first;
    vh = size->second;
  }
  const float margin = 3 * device_sigma;
  const float x0 = std::clamp(std::floor(minx - margin), 0.0f, static_cast<float>(vw));
  const float y0 = std::clamp(std::floor(miny - margin), 0.0f, static_cast<float>(vh));
  const float x1 = std::clamp(std::ceil(maxx + margin), 0.0f, static_cast<float>(vw));
  const float y1 = std::clamp(std::ceil(maxy + margin), 0.0f, static_cast<float>(vh));
  if (!(x1 > x0) || !(y1 > y0)) return;
  // The path filled with a colour, then turned into the backdrop command.
  const std::size_t commands_before = impl.commands.size();
  fill_path(path, Paint::color({0, 0, 0, 1}));
  if (impl.commands.size() == commands_before) return;
  Command& command = impl.commands.back();
  command.type = Command::Type::backdrop;
  // It replaces what lies beneath in two composited draws of its own.
  command.opaque = false;
  command.sigma = device_sigma;
  command.rect[0] = static_cast<std::uint32_t>(x0);
  command.rect[1] = static_cast<std::uint32_t>(y0);
  command.rect[2] = static_cast<std::uint32_t>(x1 - x0);
  command.rect[3] = static_cast<std::uint32_t>(y1 - y0);
  Uniforms& u = command.uniforms;
  u.kind = 4;
  u.alpha = state_.alpha;
  u.flags = static_cast<int>(image_flags::premultiplied | image_flags::flip_y);
  // Filled in at flush time, when the backdrop texture's size is known.
  u.paint = {1, 0, -x0, 0, 1, -y0};
}

void Canvas::fill_glyphs(FontId font, std::span<const PositionedGlyph> glyphs, const Paint& paint,
                         std::span<const FontVariation> variations) {
  draw_glyphs(font, glyphs, paint, variations, false);
}

void Canvas::stroke_glyphs(FontId font, std::span<const PositionedGlyph> glyphs, const Paint& paint,
                           std::span<const FontVariation> variations) {
  draw_glyphs(font, glyphs, paint, variations, true);
}

void Canvas::draw_glyphs(FontId font, std::span<const PositionedGlyph> glyphs, const Paint& paint,
                         std::span<const FontVariation> variations, bool stroke) {
  Impl& impl = *impl_;
  if (glyphs.empty() || !text_context_) return;
  const Transform2D& t = state_.transform;
  const float scale = t.average_scale();
  const float device_size = paint.font_size * scale;
  if (!(device_size > 0) || !std::isfinite(device_size)) return;
  const bool kept = device_size <= max_atlas_glyph_size;
  const bool upright = std::abs(t.b) < 1e-6f && std::abs(t.c) < 1e-6f && t.a > 0 && t.d > 0;
  std::uint64_t coordinate_hash = 0;
  for (const FontVariation& v : variations) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v.value, sizeof bits);
    coordinate_hash = (coordinate_hash * 31 + v.tag) * 1000003 + bits + 1;
  }
  const std::int32_t stroke_width = stroke ? static_cast<std::int32_t>(std::lround(paint.line_width * scale * 64)) : 0;
  // A template command for the paint, one copy per atlas page the run draws from.
  if (!push_paint_command(paint)) return;
  const Command base = impl.commands.back();
  impl.commands.pop_back();

  GLuint current_mask = 0;
  Command* command = nullptr;
  // The device rectangle the target and the scissor leave, for the tiles of large glyphs.
  TextContext::Region clip{0, 0, static_cast<std::int32_t>(width_), static_cast<std::int32_t>(height_)};
  if (state_.scissor) {
    const Scissor& scissor = *state_.scissor;
    const Transform2D to_device = scissor.to_local.inverse();
    float cx = 0, cy = 0;
    to_device.apply(0, 0, cx, cy);
    const float ex = std::abs(to_device.a) * scissor.half_width + std::abs(to_device.c) * scissor.half_height;
    const float ey = std::abs(to_device.b) * scissor.half_width + std::abs(to_device.d) * scissor.half_height;
    const auto bound = [](float v, std::int32_t lo, std::int32_t hi) {
      return static_cast<std::int32_t>(std::clamp(v, static_cast<float>(lo), static_cast<float>(hi)));
    };
    clip = {bound(std::floor(cx - ex), 0, clip.x1), bound(std::floor(cy - ey), 0, clip.y1),
            bound(std::ceil(cx + ex), 0, clip.x1), bound(std::ceil(cy + ey), 0, clip.y1)};
  }
  // Whether a square of `reach` around a device point meets the target and the scissor.
  const auto may_show = [&](float x, float y, float reach) {
    if (x + reach < 0 || y + reach < 0 || x - reach > static_cast<float>(width_) || y - reach > static_cast<float>(height_))
      return false;
    if (!state_.scissor) return true;
    const Scissor& scissor = *state_.scissor;
    float lo_x = std::numeric_limits<float>::infinity(), lo_y = lo_x, hi_x = -lo_x, hi_y = -lo_x;
    for (const auto& [cx, cy] : {std::pair{x - reach, y - reach}, std::pair{x + reach, y - reach}, std::pair{x - reach, y + reach},
                                std::pair{x + reach, y + reach}}) {
      float lx = 0, ly = 0;
      scissor.to_local.apply(cx, cy, lx, ly);
      lo_x = std::min(lo_x, lx), hi_x = std::max(hi_x, lx), lo_y = std::min(lo_y, ly), hi_y = std::max(hi_y, ly);
    }
    return !(hi_x < -scissor.half_width || lo_x > scissor.half_width || hi_y < -scissor.half_height ||
             lo_y > scissor.half_height);
  };
  // A device quad of the mask's texels (x, y, w, h of a page of `page_size`).
  const auto quad = [&](GLuint mask, std::uint32_t page_size, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                        std::uint32_t h, const Point (&corners)[4]) {
    if (mask != current_mask || !command) {
      impl.commands.push_back(base);
      command = &impl.commands.back();
      command->stencil = Stencil::none;
      command->uniforms.mask = true;
      command->mask = mask;
      command->cover_first = static_cast<std::uint32_t>(impl.vertices.size());
      command->cover_count = 0;
      current_mask = mask;
    }
    const float size = static_cast<float>(page_size);
    const float u0 = static_cast<float>(x) / size, v0 = static_cast<float>(y) / size;
    const float u1 = static_cast<float>(x + w) / size, v1 = static_cast<float>(y + h) / size;
    const Vertex q[4] = {{corners[0].x, corners[0].y, 1, u0, v0},
                         {corners[1].x, corners[1].y, 1, u1, v0},
                         {corners[2].x, corners[2].y, 1, u1, v1},
                         {corners[3].x, corners[3].y, 1, u0, v1}};
    for (int i : {0, 1, 2, 0, 2, 3}) impl.vertices.push_back(q[i]);
    command->cover_count += 6;
  };
  // Room on the atlas for a w × h glyph: the packing page, a new page within the budget,
  // or the least recently used page emptied (after a flush, when every page is queued).
  const auto atlas_room = [&](std::uint32_t w, std::uint32_t h) -> std::pair<std::size_t, std::pair<std::uint32_t, std::uint32_t>> {
    if (!impl.pages.empty()) {
      if (impl.shelf_x + w > atlas_size) {
        impl.shelf_x = 0;
        impl.shelf_y += impl.shelf_height;
        impl.shelf_height = 0;
      }
      if (impl.shelf_y + h <= atlas_size) {
        const std::pair<std::uint32_t, std::uint32_t> at{impl.shelf_x, impl.shelf_y};
        impl.shelf_x += w;
        impl.shelf_height = std::max(impl.shelf_height, h);
        return {impl.packing, at};
      }
    }
    if (impl.pages.size() < max_atlas_pages) {
      impl.pages.push_back(impl.new_mask_page(atlas_size));
      impl.page_used.push_back(counters_.flushes);
      impl.packing = impl.pages.size() - 1;
    } else {
      const auto oldest = std::min_element(impl.page_used.begin(), impl.page_used.end());
      impl.packing = static_cast<std::size_t>(oldest - impl.page_used.begin());
      if (*oldest == counters_.flushes) {
        flush();
        command = nullptr;
      }
      const int evicted = static_cast<int>(impl.packing);
      std::erase_if(impl.glyphs, [&](const auto& glyph) { return glyph.second.page == evicted; });
      // Emptied, so that a glyph sampled at its edge under a rotation finds no old ink.
      const std::vector<std::uint8_t> zero(std::size_t{atlas_size} * atlas_size, 0);
      impl.upload_mask(impl.pages[impl.packing], 0, 0, GlyphBitmap{0, 0, atlas_size, atlas_size, zero});
      ++counters_.glyph_atlas_evictions;
    }
    impl.shelf_x = w;
    impl.shelf_y = 0;
    impl.shelf_height = h;
    return {impl.packing, {0, 0}};
  };
  for (const PositionedGlyph& g : glyphs) {
    float dx, dy;
    t.apply(g.x, g.y, dx, dy);
    if (!std::isfinite(dx) || !std::isfinite(dy)) continue;
    // A glyph's ink lies within a few times its size of its pen (accents, swashes), and
    // its outline's pen: one whose neighbourhood is off the target or outside the scissor
    // is not rasterised.
    if (!may_show(dx, dy, 3 * device_size + static_cast<float>(stroke_width) / 64 + 1)) continue;
    if (!kept) {
      // Rasterised by the flush, which knows what later drawing hides; the pen on 1/64 px.
      const float s = scale > 0 ? 1 / scale : 1;
      const std::array<float, 4> matrix{t.a * s, t.b * s, t.c * s, t.d * s};
      const double pen_x64 = std::floor(static_cast<double>(dx) * 64), pen_y64 = std::floor(static_cast<double>(dy) * 64);
      const double whole_x = std::floor(pen_x64 / 64), whole_y = std::floor(pen_y64 / 64);
      LargeGlyph large{font, g.id, device_size, matrix, static_cast<float>(stroke_width) / 64,
                       static_cast<std::uint32_t>(impl.large_variations.size()), static_cast<std::uint32_t>(variations.size()),
                       {}, static_cast<std::int32_t>(whole_x), static_cast<std::int32_t>(whole_y), {}, {}};
      large.key = {font, g.id, std::bit_cast<std::uint32_t>(device_size), std::bit_cast<std::uint32_t>(large.stroke),
                   {std::bit_cast<std::uint32_t>(matrix[0]), std::bit_cast<std::uint32_t>(matrix[1]),
                    std::bit_cast<std::uint32_t>(matrix[2]), std::bit_cast<std::uint32_t>(matrix[3])},
                   coordinate_hash, static_cast<std::uint8_t>(pen_x64 - whole_x * 64),
                   static_cast<std::uint8_t>(pen_y64 - whole_y * 64)};
      auto box = impl.ink_boxes.find(large.key);
      if (box == impl.ink_boxes.end()) {
        if (impl.ink_boxes.size() >= max_ink_boxes) impl.ink_boxes.clear();
        std::shared_ptr<const DeviceOutline> outline = text_context_->device_outline(
            font, g.id, device_size, matrix, large.key.fraction_x, large.key.fraction_y, large.stroke, variations);
        std::optional<TextContext::Region> found;
        if (outline) found = TextContext::ink_box(*outline);
        impl.keep_outline(large.key, outline);
        box = impl.ink_boxes.emplace(large.key, found).first;
      }
      if (!box->second) continue;
      large.box = *box->second;
      const auto place = [](std::int32_t from, std::int32_t by) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{from} + by, INT32_MIN / 2, INT32_MAX / 2));
      };
      const TextContext::Region region{std::max(clip.x0, place(large.box.x0, large.pen_x)),
                                       std::max(clip.y0, place(large.box.y0, large.pen_y)),
                                       std::min(clip.x1, place(large.box.x1, large.pen_x)),
                                       std::min(clip.y1, place(large.box.y1, large.pen_y))};
      if (region.x0 >= region.x1 || region.y0 >= region.y1) continue;
      large.region = region;
      if (!command || command->type != Command::Type::large_glyphs) {
        impl.commands.push_back(base);
        command = &impl.commands.back();
        command->type = Command::Type::large_glyphs;
        command->stencil = Stencil::none;
        command->job_first = static_cast<std::uint32_t>(impl.large_glyphs.size());
        command->reach = {1e30f, 1e30f, -1e30f, -1e30f};
      }
      impl.large_variations.insert(impl.large_variations.end(), variations.begin(), variations.end());
      impl.large_glyphs.push_back(large);
      ++command->job_count;
      command->reach = {std::min(command->reach[0], static_cast<float>(region.x0)),
                        std::min(command->reach[1], static_cast<float>(region.y0)),
                        std::max(command->reach[2], static_cast<float>(region.x1)),
                        std::max(command->reach[3], static_cast<float>(region.y1))};
      continue;
    }
    float shift = 0;
    float pen_x = dx, pen_y = dy;
    std::uint8_t shift_bin = 0;
    if (upright) {
      pen_x = std::floor(dx);
      const float fraction = dx - pen_x;
      shift_bin = static_cast<std::uint8_t>(std::min(3.0f, std::floor(fraction * 4 + 0.5f)));
      if (fraction * 4 + 0.5f >= 4) {
        pen_x += 1;
        shift_bin = 0;
      }
      shift = shift_bin / 4.0f;
      pen_y = std::round(dy);
    }
    const GlyphKey key{font, g.id, static_cast<std::int32_t>(std::lround(device_size * 64)), stroke_width, shift_bin,
                       coordinate_hash};
    auto found = impl.glyphs.find(key);
    if (found != impl.glyphs.end()) {
      ++counters_.glyph_atlas_hits;
    } else {
      ++counters_.glyph_atlas_misses;
      AtlasGlyph entry;
      const std::optional<GlyphBitmap> bitmap =
          text_context_->rasterize(font, g.id, device_size, shift, stroke_width / 64.0f, variations);
      if (bitmap && bitmap->width > 0 && bitmap->height > 0 && bitmap->width + 2 <= atlas_size &&
          bitmap->height + 2 <= atlas_size) {
        const auto [page, at] = atlas_room(bitmap->width + 1, bitmap->height + 1);
        entry.page = static_cast<int>(page);
        entry.x = at.first;
        entry.y = at.second;
        entry.width = bitmap->width;
        entry.height = bitmap->height;
        entry.left = bitmap->left;
        entry.top = bitmap->top;
        impl.upload_mask(impl.pages[page], entry.x, entry.y, *bitmap);
      }
      found = impl.glyphs.emplace(key, entry).first;
    }
    const AtlasGlyph& entry = found->second;
    if (entry.page < 0) continue;
    impl.page_used[static_cast<std::size_t>(entry.page)] = counters_.flushes;
    Point corners[4];
    if (upright) {
      const float x0 = pen_x + static_cast<float>(entry.left), y0 = pen_y - static_cast<float>(entry.top);
      const float x1 = x0 + static_cast<float>(entry.width), y1 = y0 + static_cast<float>(entry.height);
      corners[0] = {x0, y0};
      corners[1] = {x1, y0};
      corners[2] = {x1, y1};
      corners[3] = {x0, y1};
    } else {
      const float s = scale > 0 ? 1 / scale : 1;
      const float lx = g.x + static_cast<float>(entry.left) * s, ly = g.y - static_cast<float>(entry.top) * s;
      const float lw = static_cast<float>(entry.width) * s, lh = static_cast<float>(entry.height) * s;
      t.apply(lx, ly, corners[0].x, corners[0].y);
      t.apply(lx + lw, ly, corners[1].x, corners[1].y);
      t.apply(lx + lw, ly + lh, corners[2].x, corners[2].y);
      t.apply(lx, ly + lh, corners[3].x, corners[3].y);
    }
    quad(impl.pages[static_cast<std::size_t>(entry.page)], atlas_size, entry.x, entry.y, entry.width, entry.height, corners);
  }
}

std::size_t Canvas::glyph_atlas_bytes() const {
  return impl_->pages.size() * std::size_t{atlas_size} * atlas_size + impl_->scratch.size() * std::size_t{scratch_size} * scratch_size +
         impl_->tile_pages.size() * std::size_t{impl_->tile_cache.page_size()} * impl_->tile_cache.page_size();
}

void Canvas::start_frame() {
  dashes_left_ = max_frame_dashes;
  dashes_ran_out_ = false;
  impl_->frames_started = true;
  impl_->tile_cache.start_frame();
}

std::size_t Canvas::glyph_tile_pages() const { return impl_->tile_cache.pages(); }

std::size_t Canvas::kept_glyph_tiles() const { return impl_->tile_cache.tiles(); }

void Canvas::limit_glyph_tile_pages(std::size_t pages, std::uint32_t page_size) {
  static_assert(tile_page_size == glyph_tile_page_size);
  Impl& impl = *impl_;
  flush();
  impl.shelf.page = -1;
  impl.shelf.dirty = false;
  impl.tile_cache.set_limits(pages, std::clamp<std::uint32_t>(page_size, glyph_tile_size + 1, tile_page_size), [&](std::uint32_t page) {
    impl.gl.DeleteTextures(1, &impl.tile_pages[page]);
    impl.tile_pages.erase(impl.tile_pages.begin() + page);
  });
}

tl::expected<ImageId, std::string> Canvas::create_image(const ImageSource& source, std::uint32_t flags) {
  if (source.width == 0 || source.height == 0 || source.pixels == nullptr) {
    return tl::unexpected(std::string("the image has no pixels"));
  }
  auto id = create_image_empty(source.width, source.height, source.format, flags);
  if (!id) return id;
  if (auto updated = update_image(*id, source, 0, 0); !updated) {
    impl_->pending_deletes.push_back(id->index);
    impl_->images[id->index].pending_delete = true;
    return tl::unexpected(updated.error());
  }
  return id;
}

tl::expected<ImageId, std::string> Canvas::create_image_empty(std::uint32_t width, std::uint32_t height,
                                                              PixelFormat format, std::uint32_t flags) {
  Impl& impl = *impl_;
  const GlFunctions& gl = impl.gl;
  if (width == 0 || height == 0) return tl::unexpected(std::string("the image has no pixels"));
  if (width > max_texture_size_ || height > max_texture_size_) {
    return tl::unexpected("the image of " + std::to_string(width) + "x" + std::to_string(height) +
                          " pixels is larger than the GPU's largest texture");
  }
  while (gl.GetError() != GL_NO_ERROR) {
  }
  Impl::Image image;
  image.width = width;
  image.height = height;
  image.flags = flags;
  // A texture without alpha samples as opaque.
  image.opaque = format == PixelFormat::rgb8;
  gl.GenTextures(1, &image.texture);
  gl.BindTexture(GL_TEXTURE_2D, image.texture);
  const GLenum gl_format = format == PixelFormat::rgb8 ? GL_RGB : GL_RGBA;
  gl.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(gl_format), static_cast<GLsizei>(width), static_cast<GLsizei>(height),
                0, gl_format, GL_UNSIGNED_BYTE, nullptr);
  impl.set_sampling(flags);
  if (gl.GetError() != GL_NO_ERROR) {
    gl.DeleteTextures(1, &image.texture);
    return tl::unexpected(std::string("the GPU refused a texture of ") + std::to_string(width) + "x" +
                          std::to_string(height) + " pixels");
  }
  ++counters_.images_created;
  impl.bytes_pending += std::size_t{width} * height * 4;
  return impl.store(image);
}

tl::expected<ImageId, std::string> Canvas::create_image_from_native_texture(GLuint texture, std::uint32_t width,
                                                                            std::uint32_t height, std::uint32_t flags) {
  if (width == 0 || height == 0 || texture == 0) return tl::unexpected(std::string("the texture has no pixels"));
  Impl::Image image;
  image.texture = texture;
  image.width = width;
  image.height = height;
  image.flags = flags;
  image.owned = false;
  return impl_->store(image);
}

tl::expected<void, std::string> Canvas::update_image(ImageId id, const ImageSource& source, std::uint32_t x,
                                                     std::uint32_t y) {
  Impl& impl = *impl_;
  const Impl::Image* image = impl.find(id);
  if (!image) return tl::unexpected(std::string("no such image"));
  if (x + source.width > image->width || y + source.height > image->height || source.stride < source.width) {
    return tl::unexpected(std::string("the pixels do not fit the image"));
  }
  const GlFunctions& gl = impl.gl;
  while (gl.GetError() != GL_NO_ERROR) {
  }
  gl.BindTexture(GL_TEXTURE_2D, image->texture);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const std::uint32_t bytes = source.format == PixelFormat::rgb8 ? 3 : 4;
  const GLenum format = source.format == PixelFormat::rgb8 ? GL_RGB : GL_RGBA;
  if (source.stride == source.width) {
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(source.width),
                     static_cast<GLsizei>(source.height), format, GL_UNSIGNED_BYTE, source.pixels);
  } else {
    for (std::uint32_t row = 0; row < source.height; ++row) {
      gl.TexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y + row),
                       static_cast<GLsizei>(source.width), 1, format, GL_UNSIGNED_BYTE,
                       source.pixels + std::size_t{row} * source.stride * bytes);
    }
  }
  if (gl.GetError() != GL_NO_ERROR) return tl::unexpected(std::string("the GPU refused the upload"));
  ++counters_.texture_uploads;
  bool opaque = true;
  if (source.format == PixelFormat::rgba8) {
    for (std::uint32_t row = 0; row < source.height && opaque; ++row) {
      const std::uint8_t* pixel = source.pixels + std::size_t{row} * source.stride * 4;
      for (std::uint32_t column = 0; column < source.width; ++column) opaque &= pixel[column * 4 + 3] == 255;
    }
  }
  // Opaque once every pixel was: an upload of the whole image decides alone.
  Impl::Image& stored = impl.images[id.index];
  const bool whole = x == 0 && y == 0 && source.width == stored.width && source.height == stored.height;
  stored.opaque = opaque && (whole || stored.opaque);
  return {};
}

void Canvas::delete_image(ImageId id) {
  Impl& impl = *impl_;
  if (!impl.find(id)) return;
  impl.images[id.index].pending_delete = true;
  impl.pending_deletes.push_back(id.index);
}

void Canvas::release_target(ImageId id) {
  if (impl_->find(id)) impl_->pending_releases.push_back(id);
}

std::size_t Canvas::bytes_pending() const { return impl_->bytes_pending; }

std::optional<std::pair<std::uint32_t, std::uint32_t>> Canvas::image_size(ImageId id) const {
  const Impl::Image* image = impl_->find(id);
  if (!image) return std::nullopt;
  return std::pair{image->width, image->height};
}

std::optional<std::uint32_t> Canvas::image_flags(ImageId id) const {
  const Impl::Image* image = impl_->find(id);
  if (!image) return std::nullopt;
  return image->flags;
}

std::size_t Canvas::live_images() const {
  std::size_t count = 0;
  for (const Impl::Image& image : impl_->images) count += image.alive && !image.pending_delete;
  return count;
}

void Canvas::set_render_target(RenderTarget target) {
  if (target.image && !impl_->find(*target.image)) target = RenderTarget::screen();
  target_ = target;
}

void Canvas::filter_image(ImageId target, ImageId source, float sigma) {
  if (!impl_->find(target) || !impl_->find(source)) return;
  Command command;
  command.type = Command::Type::blur;
  impl_->drawn_into(target);
  command.target = target;
  command.source = source;
  command.sigma = sigma;
  impl_->commands.push_back(command);
}

namespace {

// The whole device pixels a queued draw may reach on a target of w × h: its vertices' box,
// cut by its scissor (whose edge is soft by half a pixel) and by the target; empty when it
// reaches none.
std::array<float, 4> reached_pixels(const Command& c, const std::vector<Vertex>& vertices, std::uint32_t w,
                                    std::uint32_t h) {
  std::array<float, 4> box{1e30f, 1e30f, -1e30f, -1e30f};
  // Large glyphs have no vertices before the flush; their ink is met with the scissor already.
  if (c.type == Command::Type::large_glyphs) box = c.reach;
  for (const auto& [first, count] : {std::pair{c.stencil_first, c.stencil_count}, std::pair{c.fringe_first, c.fringe_count},
                                    std::pair{c.cover_first, c.cover_count}}) {
    for (std::uint32_t i = first; i < first + count && i < vertices.size(); ++i) {
      box[0] = std::fmin(box[0], vertices[i].x);
      box[1] = std::fmin(box[1], vertices[i].y);
      box[2] = std::fmax(box[2], vertices[i].x);
      box[3] = std::fmax(box[3], vertices[i].y);
    }
  }
  if (c.uniforms.scissored) {
    const auto& r = c.uniforms.scissor;
    const Transform2D to_device = Transform2D{r[0], r[3], r[1], r[4], r[2], r[5]}.inverse();
    const float hw = c.uniforms.scissor_extent[0], hh = c.uniforms.scissor_extent[1];
    std::array<float, 4> s{1e30f, 1e30f, -1e30f, -1e30f};
    for (const auto& [x, y] : {std::pair{-hw, -hh}, std::pair{hw, -hh}, std::pair{-hw, hh}, std::pair{hw, hh}}) {
      float dx, dy;
      to_device.apply(x, y, dx, dy);
      s = {std::fmin(s[0], dx), std::fmin(s[1], dy), std::fmax(s[2], dx), std::fmax(s[3], dy)};
    }
    box = {std::fmax(box[0], s[0] - 1), std::fmax(box[1], s[1] - 1), std::fmin(box[2], s[2] + 1), std::fmin(box[3], s[3] + 1)};
  }
  box = {std::fmax(std::floor(box[0]), 0.0f), std::fmax(std::floor(box[1]), 0.0f),
         std::fmin(std::ceil(box[2]), static_cast<float>(w)), std::fmin(std::ceil(box[3]), static_cast<float>(h))};
  // Not a number anywhere leaves the box as it is: it then reaches everything.
  if (!(box[0] == box[0] && box[1] == box[1] && box[2] == box[2] && box[3] == box[3])) return {0, 0, static_cast<float>(w), static_cast<float>(h)};
  if (!(box[2] > box[0] && box[3] > box[1])) return {0, 0, 0, 0};
  return box;
}

}  // namespace

std::size_t Canvas::queue_mark() const { return impl_->flushed_commands + impl_->commands.size(); }

bool Canvas::drawn_apart_since(std::size_t mark, std::size_t max_pieces) const {
  const Impl& impl = *impl_;
  // A flush since (one that freed the scratch pages of large glyphs) drew what was queued
  // before it: nothing is taken back.
  if (mark < impl.flushed_commands) return true;
  mark -= impl.flushed_commands;
  std::uint32_t w = width_, h = height_;
  if (target_.image) {
    const auto size = image_size(*target_.image);
    if (!size) return true;
    std::tie(w, h) = *size;
  }
  std::vector<std::array<float, 4>> boxes;
  for (std::size_t i = mark; i < impl.commands.size(); ++i) {
    const Command& c = impl.commands[i];
    if (c.target != target_.image) continue;
    if ((c.type != Command::Type::draw && c.type != Command::Type::large_glyphs) ||
        c.composite != CompositeOperation::source_over) {
      return false;
    }
    const std::array<float, 4> box = reached_pixels(c, impl.vertices, w, h);
    if (!(box[2] > box[0])) continue;
    if (boxes.size() == max_pieces) return false;
    for (const auto& other : boxes) {
      if (box[0] < other[2] && other[0] < box[2] && box[1] < other[3] && other[1] < box[3]) return false;
    }
    boxes.push_back(box);
  }
  return true;
}

void Canvas::discard_since(std::size_t mark) {
  std::vector<Command>& commands = impl_->commands;
  if (mark < impl_->flushed_commands) return;
  mark -= impl_->flushed_commands;
  if (mark >= commands.size()) return;
  commands.erase(std::remove_if(commands.begin() + static_cast<std::ptrdiff_t>(mark), commands.end(),
                                [&](const Command& c) { return c.target == target_.image; }),
                 commands.end());
}

void Canvas::discard() {
  impl_->flushed_commands += impl_->commands.size();
  impl_->commands.clear();
  impl_->vertices.clear();
  impl_->forget_large_glyphs();
  impl_->let_go();
}

namespace {

// The runs of a large glyph's tile (at `tile` on the device, `shown` of it within the
// glyph's region) that no later opaque drawing hides, queued for command `c`; what the
// tile inks wholly hides what lies beneath where `c` covers. `tile_page` is the page of
// kept tiles its partly inked runs lie on, or none: then they are kept in the flush's
// store, from the tile that the flush's last `tiles` entry rasterises again.
void add_tile_runs(HidingStrip& strip, const LargeGlyph& g, const Command& c, Coverage* cov, std::uint32_t tile_index,
                   const TextContext::Region& tile, const TextContext::Region& shown, const GlyphCellsView& cells,
                   int tile_page) {
  const std::int32_t w = cells.width;
  // What later drawing covers of each pixel row of the cell row in hand, two words a row,
  // read when a run of that row is first looked at.
  std::uint64_t under[glyph_cell_size][2] = {};
  int under_row = -1;
  const bool any_covered = cov && cov->any;
  // The pixels of cell (cx, cy) later drawing covers, bit 8 × row + column.
  const auto covered_in = [&](std::int32_t cx, std::int32_t cy, std::int32_t ch) {
    if (under_row != cy) {
      under_row = cy;
      for (std::int32_t y = 0; y < ch; ++y) {
        for (std::int32_t word = 0; word * 64 < w; ++word)
          under[y][word] = cov->bits_at(tile.y0 + cy * glyph_cell_size + y, tile.x0 + word * 64,
                                        std::min<std::int32_t>(64, w - word * 64));
      }
    }
    std::uint64_t bits = 0;
    for (std::int32_t y = 0; y < ch; ++y)
      bits |= ((under[y][cx * glyph_cell_size / 64] >> ((cx * glyph_cell_size) & 63)) & 0xFF) << (8 * y);
    return bits;
  };
  // The full pixels hide what lies beneath, within the scissor's inside and the glyph's region.
  std::optional<std::array<std::int32_t, 4>> within = std::array<std::int32_t, 4>{g.region.x0, g.region.y0, g.region.x1, g.region.y1};
  if (c.scissor_inside) {
    const auto& s = *c.scissor_inside;
    within = std::array<std::int32_t, 4>{std::max(s[0], g.region.x0), std::max(s[1], g.region.y0), std::min(s[2], g.region.x1),
                                         std::min(s[3], g.region.y1)};
  }
  const bool covers = c.covers && cov;
  // Solid runs ending on the cell row above, which a run of the same columns extends.
  std::vector<std::uint32_t>& open = strip.open;
  std::vector<std::uint32_t>& next = strip.next;
  open.clear();
  next.clear();
  int open_row = -1;
  // Where each partly inked run's coverage lies in `cells.texels`, for runs not kept.
  std::size_t texel_from = 0;
  const auto add = [&](const CellRun& run, std::int32_t first, std::int32_t end, std::size_t run_texels) {
    const std::int32_t y0 = run.row * glyph_cell_size;
    std::vector<GlyphRun>& runs = strip.runs;
    std::vector<std::uint8_t>& texels = strip.texels;
    GlyphRun out;
    out.rect = {std::max(tile.x0 + first * glyph_cell_size, shown.x0), std::max(tile.y0 + y0, shown.y0),
                std::min(tile.x0 + std::min(end * glyph_cell_size, w), shown.x1),
                std::min(tile.y0 + y0 + cells.run_height(run), shown.y1)};
    if (out.rect.x0 >= out.rect.x1 || out.rect.y0 >= out.rect.y1) return;
    out.solid = run.solid;
    if (run.solid) {
      for (const std::uint32_t a : open) {
        GlyphRun& up = runs[a];
        if (up.rect.x0 == out.rect.x0 && up.rect.x1 == out.rect.x1 && up.rect.y1 == out.rect.y0) {
          up.rect.y1 = out.rect.y1;
          next.push_back(a);
          return;
        }
      }
      next.push_back(static_cast<std::uint32_t>(runs.size()));
      runs.push_back(out);
      return;
    }
    // The run's texels from its first cell's top-left.
    const auto dx = static_cast<std::uint32_t>(out.rect.x0 - (tile.x0 + run.first * glyph_cell_size));
    const auto dy = static_cast<std::uint32_t>(out.rect.y0 - (tile.y0 + y0));
    if (tile_page >= 0) {
      out.tile_page = tile_page;
      out.tile_x = run.x + dx;
      out.tile_y = run.y + dy;
      runs.push_back(out);
      return;
    }
    out.tile = tile_index;
    const auto rw = static_cast<std::size_t>(out.rect.x1 - out.rect.x0), rh = static_cast<std::size_t>(out.rect.y1 - out.rect.y0);
    if (!cells.texels.empty() && texels.size() + rw * rh <= strip.max_texels) {
      out.texels = static_cast<std::int64_t>(texels.size());
      const auto stride = static_cast<std::size_t>(cells.run_width(run));
      for (std::size_t y = 0; y < rh; ++y) {
        const std::uint8_t* row = cells.texels.data() + run_texels + (dy + y) * stride + dx;
        texels.insert(texels.end(), row, row + rw);
      }
    }
    runs.push_back(out);
  };
  for (const CellRun& run : cells.runs) {
    if (run.row != open_row) {
      std::swap(open, next);
      next.clear();
      // Only the row just above joins.
      if (open_row != -1 && run.row != open_row + 1) open.clear();
      open_row = run.row;
    }
    const std::int32_t ch = cells.run_height(run), y0 = tile.y0 + run.row * glyph_cell_size;
    const std::size_t run_texels = texel_from;
    if (!run.solid) texel_from += static_cast<std::size_t>(cells.run_width(run)) * static_cast<std::size_t>(ch);
    std::uint64_t full_rows[glyph_cell_size][2] = {};
    std::int32_t visible_from = -1;
    for (std::int32_t cx = run.first; cx < run.end; ++cx) {
      const std::int32_t x0 = tile.x0 + cx * glyph_cell_size, cw = std::min(glyph_cell_size, w - cx * glyph_cell_size);
      std::uint64_t inked = 0;
      if (run.solid) {
        for (std::int32_t y = 0; y < ch; ++y) inked |= ((1ull << cw) - 1) << (8 * y);
      } else {
        const std::size_t cell = run.mask_first + static_cast<std::size_t>(cx - run.first);
        inked = cells.masks[2 * cell];
        if (covers) {
          const std::uint64_t full = cells.masks[2 * cell + 1];
          const std::int32_t at = (cx - run.first) * glyph_cell_size;
          for (std::int32_t y = 0; y < ch; ++y)
            full_rows[y][at / 64] |= ((full >> (8 * y)) & 0xFF) << (at & 63);
        }
      }
      const bool outside = x0 >= shown.x1 || x0 + cw <= shown.x0 || y0 >= shown.y1 || y0 + ch <= shown.y0;
      // Hidden where every inked pixel lies under later opaque drawing.
      bool hidden = outside;
      if (!outside && any_covered && (inked & ~covered_in(cx, run.row, ch)) == 0) {
        hidden = true;
        ++strip.hidden;
      }
      if (hidden && visible_from >= 0) {
        add(run, visible_from, cx, run_texels);
        visible_from = -1;
      }
      if (!hidden && visible_from < 0) visible_from = cx;
    }
    if (visible_from >= 0) add(run, visible_from, run.end, run_texels);
    if (!covers) continue;
    if (run.solid) {
      const std::int32_t x1 = tile.x0 + std::min(run.end * glyph_cell_size, w);
      cov->cover(tile.x0 + run.first * glyph_cell_size, y0, x1, y0 + ch, within);
      continue;
    }
    for (std::int32_t y = 0; y < ch; ++y) {
      for (std::int32_t word = 0; word < 2; ++word) {
        if (full_rows[y][word])
          cov->cover_bits(y0 + y, tile.x0 + run.first * glyph_cell_size + word * 64, full_rows[y][word], within);
      }
    }
  }
}

}  // namespace

void Canvas::hide_covered() {
  Impl& impl = *impl_;
  for (Coverage& c : impl.coverages) c.reset();
  impl.hiding_steps.clear();
  impl.unkept_count = 0;
  std::size_t tile_steps = 0, unkept_texels = 0;
  const auto step_of = [&](HidingStep::Kind kind, const Coverage* cov) -> HidingStep& {
    HidingStep& step = impl.hiding_steps.emplace_back();
    step.kind = kind;
    if (cov) {
      step.coverage = static_cast<std::uint32_t>(cov - impl.coverages.data());
      step.width = cov->width;
      step.height = cov->height;
    }
    return step;
  };
  const auto cover = [&](Coverage& cov, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                         const std::optional<std::array<std::int32_t, 4>>& within) {
    cov.cover(x0, y0, x1, y1, within);
    HidingStep& step = step_of(HidingStep::Kind::cover, &cov);
    step.rect = {x0, y0, x1, y1};
    step.within = within;
  };
  const auto reset = [&](Coverage& cov) {
    cov.reset();
    step_of(HidingStep::Kind::reset, &cov);
  };
  const auto reset_texture = [&](GLuint texture) {
    for (Coverage& c : impl.coverages) {
      if (texture && c.texture == texture) reset(c);
    }
  };
  const auto reset_target = [&](const std::optional<ImageId>& target) {
    if (Coverage* c = impl.coverage_of(target, width_, height_)) reset(*c);
  };
  std::vector<Vertex>& v = impl.vertices;
  for (std::size_t i = impl.commands.size(); i-- > 0;) {
    Command& c = impl.commands[i];
    switch (c.type) {
      case Command::Type::clear: {
        // A clear replaces what it covers, whatever its colour.
        if (Coverage* cov = impl.coverage_of(c.target, width_, height_)) {
          const auto at = [](std::uint32_t value) { return static_cast<std::int32_t>(std::min<std::uint32_t>(value, 1u << 30)); };
          cover(*cov, at(c.rect[0]), at(c.rect[1]), at(c.rect[0]) + at(c.rect[2]), at(c.rect[1]) + at(c.rect[3]), std::nullopt);
        }
        break;
      }
      // What reads a target sees what was drawn into it before, hidden or not.
      case Command::Type::blur:
        reset_target(c.source);
        reset_target(c.target);
        break;
      case Command::Type::backdrop:
        reset_target(c.target);
        break;
      case Command::Type::draw: {
        reset_texture(c.image);
        Coverage* cov = impl.coverage_of(c.target, width_, height_);
        if (!cov) break;
        if (c.uniforms.mask && c.stencil == Stencil::none) {
          // Each glyph alone: one hidden is folded to a point.
          for (std::uint32_t q = c.cover_first; q + 6 <= c.cover_first + c.cover_count; q += 6) {
            float x0 = v[q].x, y0 = v[q].y, x1 = x0, y1 = y0;
            for (std::uint32_t k = q + 1; k < q + 6; ++k) {
              x0 = std::fmin(x0, v[k].x), y0 = std::fmin(y0, v[k].y), x1 = std::fmax(x1, v[k].x), y1 = std::fmax(y1, v[k].y);
            }
            const auto at = [](float f) { return static_cast<std::int32_t>(std::clamp(f, -1e9f, 1e9f)); };
            if (!(x0 == x0 && y0 == y0 && x1 == x1 && y1 == y1)) continue;
            if (cov->covered(at(std::floor(x0)), at(std::floor(y0)), at(std::ceil(x1)), at(std::ceil(y1)))) {
              for (std::uint32_t k = q + 1; k < q + 6; ++k) v[k] = v[q];
              ++counters_.hidden_draws;
            }
          }
          break;
        }
        const std::array<float, 4> box = reached_pixels(c, v, static_cast<std::uint32_t>(cov->width),
                                                        static_cast<std::uint32_t>(cov->height));
        if (cov->covered(static_cast<std::int32_t>(box[0]), static_cast<std::int32_t>(box[1]),
                         static_cast<std::int32_t>(box[2]), static_cast<std::int32_t>(box[3]))) {
          c.culled = true;
          ++counters_.hidden_draws;
          break;
        }
        if (c.covers && c.opaque_box) {
          const auto& b = *c.opaque_box;
          cover(*cov, b[0], b[1], b[2], b[3], c.scissor_inside);
        }
        break;
      }
      case Command::Type::large_glyphs: {
        Coverage* cov = impl.coverage_of(c.target, width_, height_);
        c.run_first = c.run_count = 0;
        step_of(HidingStep::Kind::command, nullptr).command = static_cast<std::uint32_t>(i);
        for (std::uint32_t j = c.job_first + c.job_count; j-- > c.job_first;) {
          const LargeGlyph& g = impl.large_glyphs[j];
          const TextContext::Region& r = g.region;
          // The tile's cells are decided later, in strips; here what it inks wholly hides
          // what lies beneath, within the scissor's inside and the glyph's region.
          std::array<std::int32_t, 4> within{r.x0, r.y0, r.x1, r.y1};
          if (c.scissor_inside) {
            const auto& si = *c.scissor_inside;
            within = {std::max(si[0], r.x0), std::max(si[1], r.y0), std::min(si[2], r.x1), std::min(si[3], r.y1)};
          }
          const auto add_tile = [&](const TextContext::Region& tile, const TextContext::Region& shown,
                                    const GlyphCellsView& cells, const GlyphTileCache::Tile* kept) {
            HidingStep& step = step_of(HidingStep::Kind::tile, cov);
            step.rect = tile;
            step.shown = shown;
            step.command = static_cast<std::uint32_t>(i);
            step.job = j;
            ++tile_steps;
            if (kept) {
              step.kept = *kept;
              step.tile_page = static_cast<int>(kept->page);
            } else {
              if (impl.unkept_cells.size() <= impl.unkept_count) impl.unkept_cells.resize(impl.unkept_count + 1);
              GlyphTileCells& copy = impl.unkept_cells[impl.unkept_count];
              copy.width = cells.width;
              copy.height = cells.height;
              copy.runs.assign(cells.runs.begin(), cells.runs.end());
              std::size_t masks = 0;
              for (const CellRun& run : cells.runs) {
                if (!run.solid) masks = std::max<std::size_t>(masks, 2 * (run.mask_first + static_cast<std::size_t>(run.end - run.first)));
              }
              copy.masks.assign(cells.masks, cells.masks + masks);
              // Past the flush's store, the runs' coverage is rasterised again on upload.
              copy.texels.clear();
              if (unkept_texels + cells.texels.size() <= max_kept_texels) {
                copy.texels.assign(cells.texels.begin(), cells.texels.end());
                unkept_texels += cells.texels.size();
              }
              step.cells = static_cast<std::uint32_t>(impl.unkept_count++);
              step.tile = static_cast<std::uint32_t>(impl.tiles.size() - 1);
            }
            if (!c.covers || !cov) return;
            for (const CellRun& run : cells.runs) {
              if (!run.solid) continue;
              const std::int32_t y0 = tile.y0 + run.row * glyph_cell_size;
              cov->cover(tile.x0 + run.first * glyph_cell_size, y0,
                         tile.x0 + std::min(run.end * glyph_cell_size, cells.width), y0 + cells.run_height(run), within);
            }
          };
          if (cov && cov->covered(r.x0, r.y0, r.x1, r.y1)) {
            ++counters_.hidden_draws;
            continue;
          }
          const std::optional<std::array<std::int32_t, 4>> span =
              glyph_tiles_meeting(g.box, {r.x0 - g.pen_x, r.y0 - g.pen_y, r.x1 - g.pen_x, r.y1 - g.pen_y});
          if (!span) continue;
          for (std::int32_t row = (*span)[1]; row <= (*span)[3]; ++row) {
            for (std::int32_t column = (*span)[0]; column <= (*span)[2]; ++column) {
              const TextContext::Region rect = glyph_tile_rect(g.box, column, row);
              const TextContext::Region tile{rect.x0 + g.pen_x, rect.y0 + g.pen_y, rect.x1 + g.pen_x, rect.y1 + g.pen_y};
              const TextContext::Region shown{std::max(tile.x0, r.x0), std::max(tile.y0, r.y0), std::min(tile.x1, r.x1),
                                              std::min(tile.y1, r.y1)};
              if (shown.x0 >= shown.x1 || shown.y0 >= shown.y1) continue;
              if (cov && cov->covered(shown.x0, shown.y0, shown.x1, shown.y1)) continue;
              const GlyphTileKey key{g.key, column, row};
              if (const GlyphTileCache::Tile* kept = impl.tile_cache.find(key)) {
                ++counters_.large_glyph_tile_hits;
                add_tile(tile, shown, impl.tile_cache.cells(*kept), kept);
                continue;
              }
              FreshTile* made = impl.take_fresh(key, *text_context_);
              const auto ready = [&] {
                return made->band != UINT32_MAX && text_context_->wait_tile(made->band) && made->rasterised;
              };
              bool rasterised = made && ready();
              // Not streamed, or (drawn again after the walk had passed it hidden) left unmade.
              if (!rasterised && (!made || (made->band != UINT32_MAX && !text_context_->wait_tile(made->band)))) {
                stream_tiles_ahead(i, j, column, row);
                made = impl.take_fresh(key, *text_context_);
                rasterised = made && ready();
              }
              if (!rasterised) continue;
              const GlyphTileCells& cells = made->cells;
              const GlyphTileCache::Tile* kept =
                  impl.tile_cache.insert(key, cells, [&](std::uint32_t page, bool new_page, const GlyphCellsView& placed) {
                    if (new_page) impl.tile_pages.push_back(impl.new_unset_mask_page(impl.tile_cache.page_size()));
                    std::size_t from = 0;
                    for (const CellRun& run : placed.runs) {
                      if (run.solid) continue;
                      const auto w = static_cast<std::uint32_t>(placed.run_width(run)),
                                 h = static_cast<std::uint32_t>(placed.run_height(run));
                      impl.stage_run(page, run.x, run.y, w, h, placed.texels.data() + from);
                      from += std::size_t{w} * h;
                    }
                  });
              if (kept) {
                add_tile(tile, shown, impl.tile_cache.cells(*kept), kept);
                continue;
              }
              // Drawn from the scratch pages; what rasterises it again, should the flush's
              // store of coverage be full.
              impl.tiles.push_back({impl.outline_of(*text_context_, g), rect, g.pen_x, g.pen_y, glyph_band_left(g.box, column)});
              add_tile(tile, shown, cells.view(), nullptr);
            }
          }
        }
        break;
      }
    }
  }
  text_context_->end_tiles();
  counters_.large_glyph_tiles += impl.tiles_cut.exchange(0);
  impl.upload_shelf();
  if (tile_steps > 0) hide_in_strips(tile_steps);
}

void Canvas::hide_in_strips(std::size_t tile_steps) {
  Impl& impl = *impl_;
  std::size_t strips = hiding_strips_;
  if (strips == 0) {
    const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
    strips = tile_steps < strip_tiles ? 1 : std::min<std::size_t>(max_hiding_strips, threads);
  }
  std::int32_t rows = 1;
  for (const Coverage& c : impl.coverages) rows = std::max(rows, c.height);
  strips = std::min<std::size_t>(strips, static_cast<std::size_t>(rows));
  const std::int32_t strip_rows = (rows + static_cast<std::int32_t>(strips) - 1) / static_cast<std::int32_t>(strips);
  if (impl.strips.size() < strips) impl.strips.resize(strips);
  const auto walk = [&impl, strips, strip_rows](std::size_t index) {
    HidingStrip& strip = impl.strips[index];
    // The first and last strips reach past the targets' rows, which no drawing reaches.
    const std::int32_t from = index == 0 ? std::numeric_limits<std::int32_t>::min() : static_cast<std::int32_t>(index) * strip_rows;
    const std::int32_t to =
        index + 1 == strips ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int32_t>(index + 1) * strip_rows;
    strip.runs.clear();
    strip.ranges.clear();
    strip.texels.clear();
    strip.max_texels = max_kept_texels / strips;
    strip.hidden = 0;
    for (Coverage& c : strip.coverages) c.reset();
    const auto coverage = [&](const HidingStep& step) -> Coverage* {
      if (step.coverage == UINT32_MAX) return nullptr;
      if (strip.coverages.size() <= step.coverage) strip.coverages.resize(step.coverage + 1);
      Coverage& c = strip.coverages[step.coverage];
      c.resize(step.width, step.height);
      c.row_from = from;
      c.row_to = to;
      return &c;
    };
    for (const HidingStep& step : impl.hiding_steps) {
      switch (step.kind) {
        case HidingStep::Kind::cover:
          coverage(step)->cover(step.rect.x0, step.rect.y0, step.rect.x1, step.rect.y1, step.within);
          break;
        case HidingStep::Kind::reset: coverage(step)->reset(); break;
        case HidingStep::Kind::command: {
          const auto at = static_cast<std::uint32_t>(strip.runs.size());
          strip.ranges.emplace_back(at, at);
          break;
        }
        case HidingStep::Kind::tile: {
          const TextContext::Region shown{step.shown.x0, std::max(step.shown.y0, from), step.shown.x1, std::min(step.shown.y1, to)};
          // What it shows and what it covers lie within its region.
          if (shown.y0 >= shown.y1) break;
          const GlyphCellsView cells =
              step.tile_page >= 0 ? impl.tile_cache.cells(step.kept) : impl.unkept_cells[step.cells].view();
          add_tile_runs(strip, impl.large_glyphs[step.job], impl.commands[step.command], coverage(step), step.tile, step.rect,
                        shown, cells, step.tile_page);
          strip.ranges.back().second = static_cast<std::uint32_t>(strip.runs.size());
          break;
        }
      }
    }
  };
  {
    // A strip whose thread cannot be had is walked here.
    std::size_t started = 1;
    std::vector<std::jthread> helpers;
    try {
      for (; started < strips; ++started) helpers.emplace_back(walk, started);
    } catch (const std::system_error&) {
    }
    walk(0);
    for (std::size_t index = started; index < strips; ++index) walk(index);
  }
  // Each command's runs, strip after strip: those of one command never overlap but where
  // glyphs of one paint do, which blend alike in either order.
  std::size_t runs = impl.runs.size();
  for (std::size_t index = 0; index < strips; ++index) runs += impl.strips[index].runs.size();
  impl.runs.reserve(runs);
  std::size_t range = 0;
  for (const HidingStep& step : impl.hiding_steps) {
    if (step.kind != HidingStep::Kind::command) continue;
    Command& c = impl.commands[step.command];
    c.run_first = static_cast<std::uint32_t>(impl.runs.size());
    for (std::size_t index = 0; index < strips; ++index) {
      const HidingStrip& strip = impl.strips[index];
      const auto [first, end] = strip.ranges[range];
      for (std::uint32_t k = first; k < end; ++k) {
        GlyphRun run = strip.runs[k];
        if (run.texels >= 0) {
          const auto n = static_cast<std::size_t>(run.rect.x1 - run.rect.x0) * static_cast<std::size_t>(run.rect.y1 - run.rect.y0);
          const auto from = strip.texels.begin() + run.texels;
          run.texels = static_cast<std::int64_t>(impl.kept_texels.size());
          impl.kept_texels.insert(impl.kept_texels.end(), from, from + static_cast<std::ptrdiff_t>(n));
        }
        impl.runs.push_back(run);
      }
    }
    c.run_count = static_cast<std::uint32_t>(impl.runs.size()) - c.run_first;
    ++range;
  }
  for (std::size_t index = 0; index < strips; ++index) counters_.hidden_draws += impl.strips[index].hidden;
}

void Canvas::stream_tiles_ahead(std::size_t command, std::uint32_t job, std::int32_t column, std::int32_t row) {
  Impl& impl = *impl_;
  text_context_->end_tiles();
  impl.fresh_count = impl.fresh_cursor = 0;
  impl.fresh_bands.clear();
  impl.band_first.clear();
  impl.fresh_outlines.clear();
  impl.fresh_keys.assign(2 * tiles_streamed_ahead, 0);
  static_assert((tiles_streamed_ahead & (tiles_streamed_ahead - 1)) == 0);
  const Command& start = impl.commands[command];
  Coverage* cov = impl.coverage_of(start.target, width_, height_);
  std::size_t looked_at = 0;
  // The walk's own order and tests, but for what later drawing of the run hides: that is
  // known only as the walk meets it.
  for (std::size_t i = command + 1; i-- > 0 && impl.fresh_count < tiles_streamed_ahead && looked_at <= max_tiles_looked_ahead;) {
    const Command& c = impl.commands[i];
    // Other drawing on the way may hide what lies before it.
    if (c.type != Command::Type::large_glyphs || c.target != start.target) break;
    const std::uint32_t last = i == command ? job + 1 : c.job_first + c.job_count;
    for (std::uint32_t j = last; j-- > c.job_first && impl.fresh_count < tiles_streamed_ahead && looked_at <= max_tiles_looked_ahead;) {
      const LargeGlyph& g = impl.large_glyphs[j];
      const TextContext::Region& r = g.region;
      if (cov && cov->covered(r.x0, r.y0, r.x1, r.y1)) continue;
      const std::optional<std::array<std::int32_t, 4>> span =
          glyph_tiles_meeting(g.box, {r.x0 - g.pen_x, r.y0 - g.pen_y, r.x1 - g.pen_x, r.y1 - g.pen_y});
      std::shared_ptr<const DeviceOutline> outline;
      bool outline_sought = false;
      for (std::int32_t y = span ? (*span)[1] : 1; span && y <= (*span)[3]; ++y) {
        for (std::int32_t x = (*span)[0]; x <= (*span)[2] && impl.fresh_count < tiles_streamed_ahead; ++x) {
          // The walk has passed the tiles before the first.
          if (i == command && j == job && (y < row || (y == row && x < column))) continue;
          if (++looked_at > max_tiles_looked_ahead) break;
          const TextContext::Region rect = glyph_tile_rect(g.box, x, y);
          const TextContext::Region shown{std::max(rect.x0 + g.pen_x, r.x0), std::max(rect.y0 + g.pen_y, r.y0),
                                          std::min(rect.x1 + g.pen_x, r.x1), std::min(rect.y1 + g.pen_y, r.y1)};
          if (shown.x0 >= shown.x1 || shown.y0 >= shown.y1) continue;
          if (cov && cov->covered(shown.x0, shown.y0, shown.x1, shown.y1)) continue;
          const GlyphTileKey key{g.key, x, y};
          const std::size_t slot = impl.fresh_slot(key);
          if (impl.fresh_keys[slot] != 0 || impl.tile_cache.find(key)) continue;
          if (!outline_sought) {
            outline_sought = true;
            outline = impl.outline_of(*text_context_, g);
            if (outline) impl.fresh_outlines.push_back(outline);
          }
          if (impl.fresh.size() <= impl.fresh_count) impl.fresh.resize(impl.fresh_count + 1);
          const auto index = static_cast<std::uint32_t>(impl.fresh_count++);
          impl.fresh_keys[slot] = index + 1;
          FreshTile& fresh = impl.fresh[index];
          fresh.key = key;
          fresh.rect = rect;
          fresh.rasterised = false;
          fresh.band = UINT32_MAX;
          if (!outline) continue;
          // The tiles of a band of one glyph's row (see `glyph_band_left`) are rasterised
          // together, from the band's left to the last of them.
          const std::int32_t band_left = glyph_band_left(g.box, x);
          if (!impl.fresh_bands.empty() && index > 0) {
            TextContext::TileRequest& joined = impl.fresh_bands.back();
            const FreshTile& before = impl.fresh[index - 1];
            if (before.band == impl.fresh_bands.size() - 1 && joined.outline == outline.get() &&
                joined.rect.x0 == band_left && joined.rect.y0 == rect.y0 && joined.rect.x1 <= rect.x0) {
              joined.rect.x1 = rect.x1;
              fresh.band = before.band;
              continue;
            }
          }
          fresh.band = static_cast<std::uint32_t>(impl.fresh_bands.size());
          impl.band_first.push_back(index);
          impl.fresh_bands.push_back({outline.get(), {band_left, rect.y0, rect.x1, rect.y1}, nullptr});
        }
      }
    }
  }
  impl.band_first.push_back(static_cast<std::uint32_t>(impl.fresh_count));
  // Each band's tiles cut into cells on the thread that made it.
  text_context_->start_tiles(impl.fresh_bands, [&impl](std::size_t band, bool rasterised, const std::uint8_t* coverage) {
    const TextContext::Region& r = impl.fresh_bands[band].rect;
    const auto stride = static_cast<std::size_t>(r.x1 - r.x0);
    for (std::uint32_t k = impl.band_first[band]; k < impl.band_first[band + 1]; ++k) {
      FreshTile& w = impl.fresh[k];
      if (w.band != band) continue;
      impl.tiles_cut.fetch_add(1, std::memory_order_relaxed);
      w.rasterised = rasterised;
      if (rasterised) w.cells.cut(coverage + (w.rect.x0 - r.x0), stride, w.rect.x1 - w.rect.x0, w.rect.y1 - w.rect.y0);
    }
  });
}

void Canvas::place_large_glyph_pieces() {
  Impl& impl = *impl_;
  std::vector<Vertex>& v = impl.vertices;
  std::uint32_t page = 0, x = 0, y = 0, shelf = 0, segment = 0;
  bool placed_any = false;
  const auto quad = [&](const TextContext::Region& r, float u0, float v0, float u1, float v1) {
    const auto f = [](std::int32_t value) { return static_cast<float>(value); };
    const Vertex q[4] = {{f(r.x0), f(r.y0), 1, u0, v0}, {f(r.x1), f(r.y0), 1, u1, v0}, {f(r.x1), f(r.y1), 1, u1, v1},
                         {f(r.x0), f(r.y1), 1, u0, v1}};
    for (int i : {0, 1, 2, 0, 2, 3}) v.push_back(q[i]);
  };
  // A quad a run: the first frame of a pile of huge texts places some 300,000, whose
  // vertices grown by doubling were copied and faulted in over and over.
  std::size_t quads = 0;
  for (const Command& c : impl.commands) {
    if (c.type == Command::Type::large_glyphs) quads += c.run_count;
  }
  v.reserve(v.size() + 6 * quads);
  for (Command& c : impl.commands) {
    if (c.type != Command::Type::large_glyphs || c.run_count == 0) continue;
    c.piece_first = static_cast<std::uint32_t>(impl.pieces.size());
    const std::uint32_t solid_first = static_cast<std::uint32_t>(v.size());
    for (std::uint32_t i = c.run_first; i < c.run_first + c.run_count; ++i) {
      if (impl.runs[i].solid) quad(impl.runs[i].rect, 0, 0, 0, 0);
    }
    if (v.size() > solid_first) {
      impl.pieces.push_back({solid_first, static_cast<std::uint32_t>(v.size()) - solid_first, -1, -1, segment});
    }
    // The runs of kept tiles a page at a time: the runs of one command never overlap but
    // where glyphs of one paint do, which blend alike in either order.
    std::vector<bool>& drawn_from = impl.pages_drawn_from;
    drawn_from.assign(impl.tile_pages.size(), false);
    for (std::uint32_t i = c.run_first; i < c.run_first + c.run_count; ++i) {
      if (impl.runs[i].tile_page >= 0) drawn_from[static_cast<std::size_t>(impl.runs[i].tile_page)] = true;
    }
    for (std::size_t page = 0; page < impl.tile_pages.size(); ++page) {
      if (!drawn_from[page]) continue;
      const auto first = static_cast<std::uint32_t>(v.size());
      const float size = static_cast<float>(impl.tile_cache.page_size());
      for (std::uint32_t i = c.run_first; i < c.run_first + c.run_count; ++i) {
        const GlyphRun& run = impl.runs[i];
        if (run.solid || run.tile_page != static_cast<int>(page)) continue;
        const auto w = static_cast<float>(run.rect.x1 - run.rect.x0), h = static_cast<float>(run.rect.y1 - run.rect.y0);
        const float x = static_cast<float>(run.tile_x), y = static_cast<float>(run.tile_y);
        quad(run.rect, x / size, y / size, (x + w) / size, (y + h) / size);
      }
      if (v.size() > first) impl.pieces.push_back({first, static_cast<std::uint32_t>(v.size()) - first, static_cast<int>(page), -1, 0});
    }
    for (std::uint32_t i = c.run_first; i < c.run_first + c.run_count; ++i) {
      GlyphRun& run = impl.runs[i];
      if (run.solid || run.tile_page >= 0) continue;
      const auto w = static_cast<std::uint32_t>(run.rect.x1 - run.rect.x0) + 1,
                 h = static_cast<std::uint32_t>(run.rect.y1 - run.rect.y0) + 1;
      if (x + w > scratch_size) {
        x = 0;
        y += shelf;
        shelf = 0;
      }
      if (y + h > scratch_size) {
        x = y = shelf = 0;
        if (++page == max_scratch_pages) {
          // Drawn in a filling of its own, after what used the pages before.
          page = 0;
          ++segment;
        }
      }
      if (!placed_any || impl.segment_starts.size() <= segment) {
        impl.segment_starts.push_back(impl.placed_runs.size());
        placed_any = true;
      }
      run.page = page;
      run.x = x;
      run.y = y;
      run.segment = segment;
      impl.placed_runs.push_back(i);
      x += w;
      shelf = std::max(shelf, h);
      const float size = static_cast<float>(scratch_size);
      const auto first = static_cast<std::uint32_t>(v.size());
      quad(run.rect, static_cast<float>(run.x) / size, static_cast<float>(run.y) / size,
           static_cast<float>(run.x + w - 1) / size, static_cast<float>(run.y + h - 1) / size);
      GlyphPiece* last = impl.pieces.size() > c.piece_first ? &impl.pieces.back() : nullptr;
      if (last && last->page == static_cast<int>(page) && last->segment == segment) {
        last->count += 6;
      } else {
        impl.pieces.push_back({first, 6, -1, static_cast<int>(page), segment});
      }
    }
    c.piece_count = static_cast<std::uint32_t>(impl.pieces.size()) - c.piece_first;
  }
  impl.segment_starts.push_back(impl.placed_runs.size());
}

namespace {

void apply_composite(const GlFunctions& gl, CompositeOperation op) {
  switch (op) {
    case CompositeOperation::source_over: gl.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); break;
    case CompositeOperation::copy: gl.BlendFunc(GL_ONE, GL_ZERO); break;
    case CompositeOperation::source_in: gl.BlendFunc(GL_DST_ALPHA, GL_ZERO); break;
    case CompositeOperation::destination_out: gl.BlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_ALPHA); break;
    case CompositeOperation::lighter: gl.BlendFunc(GL_ONE, GL_ONE); break;
  }
}

}  // namespace

void Canvas::flush() {
  Impl& impl = *impl_;
  const GlFunctions& gl = impl.gl;
  ++counters_.flushes;
  if (!impl.commands.empty()) {
    hide_covered();
    place_large_glyph_pieces();
    // The attributes below are set on it at every flush, so other drawing on the context
    // may bind its own in between.
    if (impl.vertex_array) gl.BindVertexArray(impl.vertex_array);
    gl.BindBuffer(GL_ARRAY_BUFFER, impl.vertex_buffer);
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(impl.vertices.size() * sizeof(Vertex)), impl.vertices.data(),
                  GL_STREAM_DRAW);
    const auto bind_attributes = [&] {
      gl.BindBuffer(GL_ARRAY_BUFFER, impl.vertex_buffer);
      gl.EnableVertexAttribArray(0);
      gl.EnableVertexAttribArray(1);
      gl.EnableVertexAttribArray(2);
      gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(0));
      gl.VertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(8));
      gl.VertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(12));
    };
    bind_attributes();
    // A blur or backdrop pass's quad, uploaded alone: a frame of thousands of blurs would
    // otherwise upload the whole queue for each.
    const auto draw_quad = [&](float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
      const Vertex q[6] = {{x0, y0, 1, u0, v0}, {x1, y0, 1, u1, v0}, {x1, y1, 1, u1, v1},
                           {x0, y0, 1, u0, v0}, {x1, y1, 1, u1, v1}, {x0, y1, 1, u0, v1}};
      gl.BindBuffer(GL_ARRAY_BUFFER, impl.quad_buffer);
      gl.BufferData(GL_ARRAY_BUFFER, sizeof q, q, GL_STREAM_DRAW);
      gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(0));
      gl.VertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(8));
      gl.VertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(12));
      gl.DrawArrays(GL_TRIANGLES, 0, 6);
      gl.BindBuffer(GL_ARRAY_BUFFER, impl.vertex_buffer);
      gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(0));
      gl.VertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(8));
      gl.VertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(12));
    };

    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_CULL_FACE);
    gl.Disable(GL_SCISSOR_TEST);
    gl.Enable(GL_BLEND);
    gl.ActiveTexture(GL_TEXTURE0);
    std::vector<std::uint32_t>& stencil_cleared = impl.stencil_cleared;
    stencil_cleared.clear();
    std::optional<std::optional<ImageId>> bound;
    std::uint32_t view_w = width_, view_h = height_;
    // The bound target's stencil, by image index (all ones for the window).
    std::uint32_t stencil_key = 0xFFFFFFFFu;
    const auto bind_target = [&](const std::optional<ImageId>& target) {
      if (bound && *bound == target) return;
      bound = target;
      std::uint32_t& key = stencil_key;
      key = 0xFFFFFFFFu;
      if (target) {
        const Impl::Image* image = impl.find(*target);
        if (!image) {
          gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
          view_w = width_;
          view_h = height_;
        } else {
          gl.BindFramebuffer(GL_FRAMEBUFFER, impl.framebuffer_of(target->index));
          view_w = image->width;
          view_h = image->height;
          key = target->index;
        }
      } else {
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        view_w = width_;
        view_h = height_;
      }
      gl.Viewport(0, 0, static_cast<GLsizei>(view_w), static_cast<GLsizei>(view_h));
    };
    // Cleared on a target's first stencilled draw of the flush, not on every bind: a frame
    // of convex shapes clears no stencil of the window's size.
    const auto ensure_stencil = [&] {
      if (std::find(stencil_cleared.begin(), stencil_cleared.end(), stencil_key) != stencil_cleared.end()) return;
      stencil_cleared.push_back(stencil_key);
      gl.StencilMask(0xFF);
      gl.ClearStencil(0);
      gl.Clear(GL_STENCIL_BUFFER_BIT);
    };
    std::string program_error;
    const Impl::Program* current = nullptr;
    const auto use_main = [&](const Uniforms& u) {
      current = impl.program(variant_key(u), program_error);
      if (!current) return false;
      gl.UseProgram(current->program);
      const Impl::Locations& loc = current->locations;
      gl.Uniform1i(loc.image, 0);
      gl.Uniform1i(loc.mask_texture, 1);
      gl.Uniform2f(loc.view, static_cast<float>(view_w), static_cast<float>(view_h));
      return true;
    };
    const auto set_uniforms = [&](const Uniforms& u) {
      const Impl::Locations& loc = current->locations;
      gl.Uniform3fv(loc.paint0, 1, &u.paint[0]);
      gl.Uniform3fv(loc.paint1, 1, &u.paint[3]);
      gl.Uniform3fv(loc.scissor0, 1, &u.scissor[0]);
      gl.Uniform3fv(loc.scissor1, 1, &u.scissor[3]);
      gl.Uniform2f(loc.scissor_extent, u.scissor_extent[0], u.scissor_extent[1]);
      gl.Uniform2f(loc.scissor_scale, u.scissor_scale[0], u.scissor_scale[1]);
      if (u.outered) {
        gl.Uniform3fv(loc.outer0, 1, &u.outer[0]);
        gl.Uniform3fv(loc.outer1, 1, &u.outer[3]);
        gl.Uniform2f(loc.outer_extent, u.outer_extent[0], u.outer_extent[1]);
        gl.Uniform2f(loc.outer_scale, u.outer_scale[0], u.outer_scale[1]);
      }
      gl.Uniform4fv(loc.color, 1, u.color);
      gl.Uniform1f(loc.alpha, u.alpha);
      gl.Uniform3fv(loc.geometry, 1, u.geometry);
      if (u.kind >= 1 && u.kind <= 3) {
        // The row's v at this flush: the atlas may have grown since the draw was queued.
        const float ramp[3] = {u.ramp[0], u.ramp[1],
                               (static_cast<float>(u.ramp_row) + 0.5f) / static_cast<float>(impl.ramps.height())};
        gl.Uniform3fv(loc.ramp, 1, ramp);
      }
      if (u.kind == kind_between_stops) gl.Uniform4fv(loc.ends, 2, u.ends);
    };
    const auto draw_shape_sampled = [&](const Command& c) {
      if (!use_main(c.uniforms)) return;
      set_uniforms(c.uniforms);
      if (c.image) {
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, c.image);
        if (c.one_to_one) impl.set_sampling(image_flags::nearest);
      } else if (c.uniforms.kind >= 1 && c.uniforms.kind <= 3) {
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, impl.ramps.texture());
      }
      if (c.mask) {
        gl.ActiveTexture(GL_TEXTURE1);
        gl.BindTexture(GL_TEXTURE_2D, c.mask);
        gl.ActiveTexture(GL_TEXTURE0);
      }
      apply_composite(gl, c.composite);
      if (c.stencil == Stencil::none && c.opaque && c.inside_count) {
        // The fringe blended, then the inside written over what lies beneath: a software
        // rasteriser blends every pixel it is asked to, and most of a shape is inside.
        const std::uint32_t inside_end = c.inside_first + c.inside_count, cover_end = c.cover_first + c.cover_count;
        if (c.inside_first > c.cover_first)
          gl.DrawArrays(GL_TRIANGLES, static_cast<GLint>(c.cover_first), static_cast<GLsizei>(c.inside_first - c.cover_first));
        if (cover_end > inside_end)
          gl.DrawArrays(GL_TRIANGLES, static_cast<GLint>(inside_end), static_cast<GLsizei>(cover_end - inside_end));
        Uniforms inside = c.uniforms;
        inside.opaque = true;
        if (c.inside_stops) inside.kind = kind_between_stops;
        if (!use_main(inside)) return;
        set_uniforms(inside);
        gl.Disable(GL_BLEND);
        gl.DrawArrays(GL_TRIANGLES, static_cast<GLint>(c.inside_first), static_cast<GLsizei>(c.inside_count));
        gl.Enable(GL_BLEND);
        ++counters_.unblended_draws;
        return;
      }
      if (c.stencil == Stencil::none) {
        if (c.cover_count) gl.DrawArrays(GL_TRIANGLES, static_cast<GLint>(c.cover_first), static_cast<GLsizei>(c.cover_count));
        return;
      }
      ensure_stencil();
      gl.Enable(GL_STENCIL_TEST);
      gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      switch (c.stencil) {
        case Stencil::nonzero:
          gl.StencilMask(winding_bits);
          gl.StencilFunc(GL_ALWAYS, 0, 0xFF);
          gl.StencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
          gl.StencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
          break;
        case Stencil::evenodd:
          gl.StencilMask(0x01);
          gl.StencilFunc(GL_ALWAYS, 0, 0xFF);
          gl.StencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
          break;
        default:
          gl.StencilMask(winding_bits);
          gl.StencilFunc(GL_ALWAYS, 1, 0xFF);
          gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
          break;
      }
      if (c.stencil_count) gl.DrawArrays(GL_TRIANGLES, static_cast<GLint>(c.stencil_first), static_cast<GLsizei>(c.stencil_count));
      gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      if (c.fringe_count) {
        gl.StencilMask(fringe_bit);
        gl.StencilFunc(GL_EQUAL, 0, 0xFF);
        gl.StencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
        gl.DrawArrays(GL_TRIANGLES, static_cast<GLint>(c.fringe_first), static_cast<GLsizei>(c.fringe_count));
      }
      gl.StencilMask(0xFF);
      gl.StencilFunc(GL_NOTEQUAL, 0, c.stencil == Stencil::evenodd ? 0x01 : winding_bits);
      gl.StencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
      gl.DrawArrays(GL_TRIANGLES, static_cast<GLint>(c.cover_first), static_cast<GLsizei>(c.cover_count));
      if (c.stencil == Stencil::unite && c.fringe_count) {
        // A stroke covers only its own body, so its fringe's marks are cleared apart.
        gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        gl.StencilFunc(GL_ALWAYS, 0, 0xFF);
        gl.DrawArrays(GL_TRIANGLES, static_cast<GLint>(c.fringe_first), static_cast<GLsizei>(c.fringe_count));
        gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      }
      gl.Disable(GL_STENCIL_TEST);
    };
    const auto draw_shape = [&](const Command& c) {
      draw_shape_sampled(c);
      if (!c.one_to_one) return;
      gl.ActiveTexture(GL_TEXTURE0);
      gl.BindTexture(GL_TEXTURE_2D, c.image);
      impl.set_sampling(0);
    };
    // Two blur passes from `source` (sampled through `source_flip`) into `target`.
    const auto blur_pass = [&](GLuint source_texture, float source_w, float source_h, float u_scale, float v_scale,
                               bool flip, float step_x, float step_y, float sigma, float x0, float y0, float x1,
                               float y1) {
      gl.UseProgram(impl.blur_program);
      gl.Uniform1i(impl.blur_loc.source, 0);
      gl.Uniform2f(impl.blur_loc.view, static_cast<float>(view_w), static_cast<float>(view_h));
      gl.Uniform1f(impl.blur_loc.sigma, sigma);
      const float radius = std::min(std::ceil(3 * sigma), 128.0f);
      const float stride = std::max(1.0f, 3 * sigma / 128);
      gl.Uniform1f(impl.blur_loc.radius, radius);
      gl.Uniform2f(impl.blur_loc.step, step_x * stride / source_w, step_y * stride / source_h);
      gl.BindTexture(GL_TEXTURE_2D, source_texture);
      gl.BlendFunc(GL_ONE, GL_ZERO);
      const float u0 = 0, u1 = u_scale;
      const float v0 = flip ? v_scale : 0, v1 = flip ? 0 : v_scale;
      draw_quad(x0, y0, x1, y1, u0, v0, u1, v1);
    };

    // The partly inked runs of large glyphs are uploaded a filling of the scratch pages at
    // a time, before the first draw from it.
    std::size_t uploaded_segments = 0;
    std::vector<std::uint8_t>& texels = impl.glyph_upload;
    std::vector<std::uint8_t> retiled;
    std::uint32_t retiled_index = UINT32_MAX;
    const auto upload_segment = [&](std::size_t segment) {
      if (segment > 0) ++counters_.scratch_refills;
      for (std::size_t p = impl.segment_starts[segment]; p < impl.segment_starts[segment + 1]; ++p) {
        const GlyphRun& run = impl.runs[impl.placed_runs[p]];
        while (impl.scratch.size() <= run.page) impl.scratch.push_back(impl.new_unset_mask_page(scratch_size));
        const auto w = static_cast<std::uint32_t>(run.rect.x1 - run.rect.x0), h = static_cast<std::uint32_t>(run.rect.y1 - run.rect.y0);
        if (run.texels >= 0) {
          impl.upload_mask(impl.scratch[run.page], run.x, run.y, w, h, impl.kept_texels.data() + run.texels);
          continue;
        }
        // Past what the flush keeps: the tile is rasterised again, as before.
        const GlyphTile& tile = impl.tiles[run.tile];
        // From the left of the tile's band, as when it was first made.
        const std::int32_t band_w = tile.rect.x1 - tile.band_left;
        if (retiled_index != run.tile) {
          retiled_index = run.tile;
          // Blank should FreeType refuse it.
          retiled.assign(static_cast<std::size_t>(band_w) * static_cast<std::size_t>(tile.rect.y1 - tile.rect.y0), 0);
          TextContext::TileRequest request{tile.outline.get(), {tile.band_left, tile.rect.y0, tile.rect.x1, tile.rect.y1},
                                           retiled.data()};
          if (tile.outline) text_context_->rasterize_tiles({&request, 1});
        }
        texels.assign(std::size_t{w} * h, 0);
        const std::int32_t from_x = run.rect.x0 - (tile.band_left + tile.pen_x), from_y = run.rect.y0 - (tile.rect.y0 + tile.pen_y);
        for (std::uint32_t row = 0; row < h; ++row) {
          const std::size_t from = static_cast<std::size_t>(from_y + static_cast<std::int32_t>(row)) * static_cast<std::size_t>(band_w) +
                                   static_cast<std::size_t>(from_x);
          std::copy_n(retiled.begin() + static_cast<std::ptrdiff_t>(from), w, texels.begin() + static_cast<std::ptrdiff_t>(std::size_t{row} * w));
        }
        impl.upload_mask(impl.scratch[run.page], run.x, run.y, w, h, texels.data());
      }
    };
    const auto draw_large_glyphs = [&](const Command& c) {
      apply_composite(gl, c.composite);
      for (std::uint32_t i = c.piece_first; i < c.piece_first + c.piece_count; ++i) {
        const GlyphPiece& piece = impl.pieces[i];
        if (piece.page >= 0) {
          while (uploaded_segments <= piece.segment) upload_segment(uploaded_segments++);
        }
        Uniforms u = c.uniforms;
        u.mask = piece.page >= 0 || piece.tile_page >= 0;
        // Wholly inked pieces of an opaque paint are written over what lies beneath.
        u.opaque = !u.mask && c.opaque;
        if (!use_main(u)) return;
        set_uniforms(u);
        if (u.mask) {
          gl.ActiveTexture(GL_TEXTURE1);
          gl.BindTexture(GL_TEXTURE_2D, piece.tile_page >= 0 ? impl.tile_pages[static_cast<std::size_t>(piece.tile_page)]
                                                            : impl.scratch[static_cast<std::size_t>(piece.page)]);
          gl.ActiveTexture(GL_TEXTURE0);
        }
        if (u.opaque) gl.Disable(GL_BLEND);
        gl.DrawArrays(GL_TRIANGLES, static_cast<GLint>(piece.first), static_cast<GLsizei>(piece.count));
        if (u.opaque) {
          gl.Enable(GL_BLEND);
          ++counters_.unblended_draws;
        }
      }
    };

    double pixels_given = 0;
    for (const Command& c : impl.commands) {
      switch (c.type) {
        case Command::Type::draw: {
          if (c.culled) break;
          bind_target(c.target);
          draw_shape(c);
          const std::array<float, 4> box = reached_pixels(c, impl.vertices, view_w, view_h);
          if (box[2] > box[0]) pixels_given += (double{box[2]} - box[0]) * (double{box[3]} - box[1]);
          if (pixels_given >= pixels_between_waits) {
            gl.Finish();
            ++counters_.drawn_waits;
            pixels_given = 0;
          }
          break;
        }
        case Command::Type::large_glyphs:
          if (c.piece_count == 0) break;
          bind_target(c.target);
          draw_large_glyphs(c);
          break;
        case Command::Type::clear: {
          bind_target(c.target);
          gl.Enable(GL_SCISSOR_TEST);
          // GL counts lines from the bottom.
          const std::int64_t y = static_cast<std::int64_t>(view_h) - c.rect[1] - c.rect[3];
          gl.Scissor(static_cast<GLint>(c.rect[0]), static_cast<GLint>(y), static_cast<GLsizei>(c.rect[2]),
                     static_cast<GLsizei>(c.rect[3]));
          gl.ClearColor(c.clear_color[0], c.clear_color[1], c.clear_color[2], c.clear_color[3]);
          gl.Clear(GL_COLOR_BUFFER_BIT);
          gl.Disable(GL_SCISSOR_TEST);
          break;
        }
        case Command::Type::blur: {
          const Impl::Image* source = impl.find(*c.source);
          const Impl::Image* target = impl.find(*c.target);
          if (!source || !target) break;
          const float w = static_cast<float>(target->width), h = static_cast<float>(target->height);
          if (!impl.ensure_backdrop(target->width, target->height)) break;
          // Horizontal into the scratch texture (kept the way GL rendered it), vertical into the target.
          bound.reset();
          gl.BindFramebuffer(GL_FRAMEBUFFER, impl.backdrop_framebuffer[0]);
          view_w = impl.backdrop_width;
          view_h = impl.backdrop_height;
          gl.Viewport(0, 0, static_cast<GLsizei>(view_w), static_cast<GLsizei>(view_h));
          gl.Enable(GL_SCISSOR_TEST);
          gl.Scissor(0, 0, static_cast<GLsizei>(view_w), static_cast<GLsizei>(view_h));
          gl.ClearColor(0, 0, 0, 0);
          gl.Clear(GL_COLOR_BUFFER_BIT);
          gl.Disable(GL_SCISSOR_TEST);
          const bool flip = (source->flags & image_flags::flip_y) != 0;
          // The scratch quad covers the bottom-left w × h of the scratch texture, which is
          // the top-left in device coordinates of a view of the scratch's height.
          const float top = static_cast<float>(view_h) - h;
          blur_pass(source->texture, static_cast<float>(source->width), static_cast<float>(source->height), 1, 1, flip, 1, 0,
                    c.sigma, 0, top, w, top + h);
          bind_target(c.target);
          const float su = w / static_cast<float>(impl.backdrop_width), sv = h / static_cast<float>(impl.backdrop_height);
          blur_pass(impl.backdrop[0], static_cast<float>(impl.backdrop_width), static_cast<float>(impl.backdrop_height), su, sv,
                    true, 0, 1, c.sigma, 0, 0, w, h);
          bind_attributes();
          pixels_given += 2 * double{w} * h;
          break;
        }
        case Command::Type::backdrop: {
          const std::uint32_t rw = c.rect[2], rh = c.rect[3];
          if (!impl.ensure_backdrop(rw, rh)) break;
          bound.reset();
          bind_target(c.target);
          const std::optional<ImageId> target = c.target;
          const std::uint32_t target_h = view_h;
          // Copy the region (GL rows from the bottom) into scratch 0 at its origin.
          gl.BindTexture(GL_TEXTURE_2D, impl.backdrop[0]);
          gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLint>(c.rect[0]),
                               static_cast<GLint>(target_h - c.rect[1] - rh), static_cast<GLsizei>(rw),
                               static_cast<GLsizei>(rh));
          const float bw = static_cast<float>(impl.backdrop_width), bh = static_cast<float>(impl.backdrop_height);
          const float su = static_cast<float>(rw) / bw, sv = static_cast<float>(rh) / bh;
          // Scratch 0 → scratch 1 horizontally, → scratch 0 vertically; both keep GL's orientation.
          for (int pass = 0; pass < 2; ++pass) {
            bound.reset();
            gl.BindFramebuffer(GL_FRAMEBUFFER, impl.backdrop_framebuffer[1 - pass]);
            view_w = impl.backdrop_width;
            view_h = impl.backdrop_height;
            gl.Viewport(0, 0, static_cast<GLsizei>(view_w), static_cast<GLsizei>(view_h));
            const float top = bh - static_cast<float>(rh);
            blur_pass(impl.backdrop[pass], bw, bh, su, sv, true, pass == 0 ? 1.0f : 0.0f, pass == 0 ? 0.0f : 1.0f, c.sigma,
                      0, top, static_cast<float>(rw), bh);
          }
          bind_attributes();
          bind_target(target);
          Command shape = c;
          // Device → scratch uv: x over the region, y flipped by the image flag.
          shape.uniforms.paint = {1 / bw, 0, -static_cast<float>(c.rect[0]) / bw, 0, 1 / bh,
                                  -static_cast<float>(c.rect[1]) / bh};
          // The flag flips v over the whole scratch; shift so the region's top maps to sv.
          shape.uniforms.paint[5] += 1 - sv;
          shape.image = impl.backdrop[0];
          // What lies beneath fades out by the alpha, then the blurred copy comes in by it.
          Command erase = shape;
          erase.uniforms.kind = 0;
          erase.uniforms.color[0] = erase.uniforms.color[1] = erase.uniforms.color[2] = 0;
          erase.uniforms.color[3] = 1;
          erase.image = 0;
          erase.composite = CompositeOperation::destination_out;
          draw_shape(erase);
          shape.composite = CompositeOperation::lighter;
          draw_shape(shape);
          break;
        }
      }
    }
    gl.Disable(GL_STENCIL_TEST);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    impl.flushed_commands += impl.commands.size();
    impl.commands.clear();
    impl.vertices.clear();
  }
  impl.forget_large_glyphs();
  if (!impl.frames_started) impl.tile_cache.start_frame();
  gl.Flush();
  impl.let_go();
}

void Canvas::finish() {
  flush();
  impl_->gl.Finish();
}

tl::expected<Pixels, std::string> Canvas::screenshot() {
  flush();
  Impl& impl = *impl_;
  const GlFunctions& gl = impl.gl;
  Pixels out;
  if (target_.image) {
    const Impl::Image* image = impl.find(*target_.image);
    if (!image) return tl::unexpected(std::string("the render target is gone"));
    out.width = image->width;
    out.height = image->height;
    gl.BindFramebuffer(GL_FRAMEBUFFER, impl.framebuffer_of(target_.image->index));
  } else {
    out.width = width_;
    out.height = height_;
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  if (out.width == 0 || out.height == 0) return tl::unexpected(std::string("the canvas has no size"));
  while (gl.GetError() != GL_NO_ERROR) {
  }
  const std::size_t row = std::size_t{out.width} * 4;
  out.rgba.resize(row * out.height);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.ReadPixels(0, 0, static_cast<GLsizei>(out.width), static_cast<GLsizei>(out.height), GL_RGBA, GL_UNSIGNED_BYTE,
                out.rgba.data());
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  if (gl.GetError() != GL_NO_ERROR) return tl::unexpected(std::string("glReadPixels failed"));
  // GL reads the bottom line first.
  std::vector<std::uint8_t> line(row);
  for (std::uint32_t y = 0; y < out.height / 2; ++y) {
    std::uint8_t* a = out.rgba.data() + y * row;
    std::uint8_t* b = out.rgba.data() + (out.height - 1 - y) * row;
    std::memcpy(line.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, line.data(), row);
  }
  return out;
}

}  // namespace i_tarno_renderer_glcanvas::canvas
