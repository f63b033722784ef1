#include "renderers/software/fonts/vector_font.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <type_traits>
#include <utility>
#include <unordered_map>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_STROKER_H
#include FT_TRUETYPE_TAGS_H
#include FT_COLOR_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include "common/siphash.h"
#include "core/debug_log.h"
#include "renderers/software/fonts/code_points.h"
#include "renderers/software/fonts/outline_runs.h"
#include "renderers/software/fonts/stroked_outline.h"
#include "renderers/software/saturating.h"
#include "renderers/software/scene/runs_workers.h"

namespace i_tarno_renderer_software {

std::span<const unsigned char> embedded_fallback_font();

using i_tarno_core::graphics::Color;
using i_tarno_core::graphics::SharedImageBuffer;
using i_tarno_core::graphics::SharedRgba8Buffer;
using i_tarno_core::textlayout::Glyph;

namespace {

struct OpenFace {
  i_tarno_common::sharedfonts::FontBlob blob;
  FT_Face face = nullptr;
};

struct GlyphCacheKey {
  std::uint64_t face = 0;
  std::uint64_t variation_hash = 0;
  std::int16_t pixel_size = 0;
  std::uint32_t glyph_id = 0;
  std::uint8_t subpixel = 0;
  std::int32_t slant = 0;
  std::int32_t stroke_width = 0;
  // Red, green and blue of a colour glyph's foreground, with bit 24 set; 0 for masks.
  std::uint32_t foreground = 0;
  friend bool operator==(const GlyphCacheKey&, const GlyphCacheKey&) = default;
};

struct GlyphCacheKeyHash {
  std::size_t operator()(const GlyphCacheKey& k) const {
    i_tarno_common::SipHasher<1, 3> hasher(0, 0);
    const auto feed = [&](const auto& value) {
      hasher.write(std::span(reinterpret_cast<const std::uint8_t*>(&value), sizeof(value)));
    };
    feed(k.face);
    feed(k.variation_hash);
    feed(k.pixel_size);
    feed(k.glyph_id);
    feed(k.subpixel);
    feed(k.slant);
    feed(k.stroke_width);
    feed(k.foreground);
    return static_cast<std::size_t>(hasher.finish());
  }
};

// The part of a large glyph that showed, whose coverage runs were kept.
struct CoverageRunsKey {
  GlyphCacheKey glyph;
  GlyphWindow part;
  friend bool operator==(const CoverageRunsKey&, const CoverageRunsKey&) = default;
};

struct CoverageRunsKeyHash {
  std::size_t operator()(const CoverageRunsKey& k) const {
    const std::size_t h = GlyphCacheKeyHash{}(k.glyph);
    const std::uint64_t part = (std::uint64_t(std::uint32_t(k.part.left)) << 32 | std::uint32_t(k.part.bottom)) ^
                               (std::uint64_t(std::uint32_t(k.part.right)) << 21) ^ (std::uint64_t(std::uint32_t(k.part.top)) << 7);
    return h ^ static_cast<std::size_t>(part * 0x9E3779B97F4A7C15ull);
  }
};

// A least-recently-used map of glyphs whose weight is their bytes; a glyph of the whole
// capacity or more is not kept. With `keeps_frame`, what the current frame used is not
// given up for what it uses next: a frame that needs more than the capacity finds the
// same part of its glyphs kept at every frame, where plain eviction in the frame's own
// order would have kept none of them.
template <class Key, class Hash, class Value = RenderableVectorGlyph>
class WeightedGlyphCache {
 public:
  WeightedGlyphCache(std::size_t capacity, bool keeps_frame) : capacity_(capacity), keeps_frame_(keeps_frame) {}

  std::optional<Value> lookup(const Key& key) {
    const auto found = entries_.find(key);
    if (found == entries_.end()) return std::nullopt;
    order_.splice(order_.begin(), order_, found->second);
    found->second->frame = frame_;
    return found->second->glyph;
  }

  void insert(const Key& key, const Value& glyph, std::size_t glyph_weight) {
    if (glyph_weight >= capacity_) return;
    while (!order_.empty() && weight_ + glyph_weight >= capacity_) {
      if (keeps_frame_ && order_.back().frame == frame_) return;
      weight_ -= order_.back().weight;
      entries_.erase(order_.back().key);
      order_.pop_back();
    }
    order_.push_front({key, glyph, glyph_weight, frame_});
    entries_[key] = order_.begin();
    weight_ += glyph_weight;
  }

  // The entry's weight is now `glyph_weight`; what that brings past the capacity is given
  // up as `insert` gives it up, the entry itself last.
  void reweigh(const Key& key, std::size_t glyph_weight) {
    const auto found = entries_.find(key);
    if (found == entries_.end()) return;
    weight_ = weight_ - found->second->weight + glyph_weight;
    found->second->weight = glyph_weight;
    while (weight_ >= capacity_ && !order_.empty() && !(keeps_frame_ && order_.back().frame == frame_)) {
      weight_ -= order_.back().weight;
      entries_.erase(order_.back().key);
      order_.pop_back();
    }
  }

  void start_frame() { ++frame_; }

  std::size_t weight() const { return weight_; }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    Key key;
    Value glyph;
    std::size_t weight;
    std::uint64_t frame;
  };
  std::size_t capacity_;
  bool keeps_frame_;
  std::uint64_t frame_ = 0;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<Key, typename std::list<Entry>::iterator, Hash> entries_;
  std::size_t weight_ = 0;
};

class LargeGlyph;

std::atomic<std::size_t> strokes_made{0};

// The thread's FreeType state: the library, the open faces and the glyph cache, a
// weighted least-recently-used map whose weight is the bytes of pixel data.
struct Scaler {
  FT_Library library = nullptr;
  std::map<std::pair<std::uint64_t, std::uint32_t>, OpenFace> faces;
  std::uint64_t next_face_key = 1;
  // What is read of a face once, when it opens: every glyph run makes a font of it.
  struct FaceFacts {
    std::uint64_t key = 0;
    // The OS/2 table's x and cap heights in font units, when the table has them (version 2 on).
    std::optional<std::pair<FT_Short, FT_Short>> heights;
    bool color_layers = false;
  };
  std::map<const FT_FaceRec_*, FaceFacts> face_facts;
  std::optional<OpenFace> fallback;

  WeightedGlyphCache<GlyphCacheKey, GlyphCacheKeyHash> masks{glyph_cache_capacity, false};
  WeightedGlyphCache<CoverageRunsKey, CoverageRunsKeyHash, std::shared_ptr<const CoverageRuns>> coverage_runs{
      coverage_runs_cache_capacity, true};
  // The outlines of large glyphs, loaded and stroked once for every part and frame.
  WeightedGlyphCache<GlyphCacheKey, GlyphCacheKeyHash, std::shared_ptr<const LargeGlyph>> large_glyphs{
      large_glyph_cache_capacity, true};
  // The pixel boxes of the glyphs kept as coverage runs, so that a frame finds the part
  // that shows, or that none does, without loading the glyph. Started again past its
  // bound: a box is cheap to find again.
  std::unordered_map<GlyphCacheKey, GlyphWindow, GlyphCacheKeyHash> large_boxes;
  static constexpr std::size_t kMaxLargeBoxes = 1 << 16;
  void remember_large_box(const GlyphCacheKey& key, const GlyphWindow& box) {
    if (large_boxes.size() >= kMaxLargeBoxes) large_boxes.clear();
    large_boxes[key] = box;
  }

  // The masks this frame has already taken from the cache, by a cheap hash of their key: a
  // frame of 30,000 short texts asks for the same few dozen glyphs 250,000 times, and the
  // cache's lookup hashes the whole key and moves its entry to the front at each. The
  // cache still sees each glyph's first use in a frame, which is all its eviction needs.
  struct RecentMask {
    GlyphCacheKey key;
    RenderableVectorGlyph glyph;
    bool used = false;
  };
  std::array<RecentMask, 256> recent_masks;
  static std::size_t recent_slot(const GlyphCacheKey& k) {
    std::uint64_t h = k.face * 0x9E3779B97F4A7C15ull ^ k.variation_hash;
    h ^= (std::uint64_t{k.glyph_id} << 32 | std::uint32_t(k.pixel_size) << 8 | k.subpixel) * 0xC2B2AE3D27D4EB4Full;
    h ^= (std::uint64_t(std::uint32_t(k.stroke_width)) << 32 | std::uint32_t(k.slant)) * 0x165667B19E3779F9ull;
    h ^= k.foreground;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<std::size_t>(h >> 56);
  }
  void forget_recent_masks() {
    for (RecentMask& recent : recent_masks) {
      if (!recent.used) continue;
      recent.used = false;
      recent.glyph = {};
    }
  }

  Scaler() { FT_Init_FreeType(&library); }
  ~Scaler() {
    for (auto& [key, open] : faces) {
      if (open.face) FT_Done_Face(open.face);
    }
    if (fallback && fallback->face) FT_Done_Face(fallback->face);
    if (library) FT_Done_FreeType(library);
  }

  FT_Face open(const i_tarno_common::sharedfonts::FontBlob& blob, std::uint32_t index) {
    const std::span<const std::uint8_t> bytes = blob.bytes();
    FT_Face face = nullptr;
    if (!library || bytes.empty() ||
        FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), static_cast<FT_Long>(index), &face) != 0) {
      return nullptr;
    }
    if (!FT_IS_SCALABLE(face)) {
      FT_Done_Face(face);
      return nullptr;
    }
    FaceFacts& facts = face_facts[face];
    facts.key = next_face_key++;
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face, TTAG_OS2, 0, nullptr, &length) == 0) {
      if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->version >= 2)
        facts.heights = std::pair{os2->sxHeight, os2->sCapHeight};
    }
    length = 0;
    facts.color_layers = FT_Load_Sfnt_Table(face, TTAG_COLR, 0, nullptr, &length) == 0 && length > 0;
    return face;
  }

  const OpenFace& fallback_face() {
    if (!fallback) {
      const std::span<const unsigned char> bytes = embedded_fallback_font();
      OpenFace face{i_tarno_common::sharedfonts::FontBlob::from_static(std::span<const std::uint8_t>(bytes.data(), bytes.size())), nullptr};
      face.face = open(face.blob, 0);
      fallback = face;
    }
    return *fallback;
  }

  // The face of the font, or the fallback face (warning once) when it cannot be used.
  const OpenFace& face_of(const i_tarno_common::sharedfonts::Font& font) {
    const auto key = std::pair{font.data.id(), font.index};
    auto found = faces.find(key);
    if (found == faces.end()) {
      OpenFace face{font.data, open(font.data, font.index)};
      if (!face.face) {
        i_tarno_core::debug_log::log_message(
            "The software renderer cannot use a font (unreadable data or no such face); the fallback font is drawn "
            "instead");
      }
      found = faces.emplace(key, face).first;
    }
    if (!found->second.face) return fallback_face();
    return found->second;
  }
};

Scaler& scaler() {
  thread_local Scaler instance;
  return instance;
}

std::int32_t scaled(float value, float scale) { return saturating_cast<std::int32_t>(std::trunc(value) * scale); }

std::uint64_t area(const GlyphWindow& box) {
  if (box.right <= box.left || box.top <= box.bottom) return 0;
  return std::uint64_t(std::int64_t{box.right} - box.left) * std::uint64_t(std::int64_t{box.top} - box.bottom);
}

GlyphWindow intersection(const GlyphWindow& a, const GlyphWindow& b) {
  return {std::max(a.left, b.left), std::min(a.right, b.right), std::max(a.bottom, b.bottom), std::min(a.top, b.top)};
}

// A large glyph's part drawn from its runs.
RenderableVectorGlyph glyph_of_runs(std::shared_ptr<const CoverageRuns> runs, const GlyphWindow& part) {
  RenderableVectorGlyph glyph;
  if (!runs) return glyph;
  glyph.width = runs->width;
  glyph.height = runs->height;
  glyph.left = static_cast<float>(part.left);
  glyph.x = part.left * 256;
  glyph.y = part.bottom * 256;
  glyph.coverage_runs = std::move(runs);
  return glyph;
}

// A large outline glyph at one size, stroke and sub-pixel offset, shared by every text that
// draws it: its box and outline, and its parts' coverage runs in the thread's cache. Its
// tiles are bands of rows as wide as the glyph, cut into columns only past the widest
// run, each at a fixed place in the glyph and kept as the part of it that shows: a text
// moved, another at the same size or a window resized finds the parts already made, and
// the parts a frame lacks of a glyph are made in one walk of its outline.
//
// A stroked glyph is kept unstroked until it is first drawn, and until then it is pending:
// its one part is what the window shows of a box sure to hold the stroke, which the
// processor strokes with the frame's other pending glyphs on the runs workers, side by side,
// before it cuts each into the tiles of the stroke's own box.
class LargeGlyph final : public CoverageRunsMaker {
 public:
  static constexpr std::int64_t kTileRows = 128, kTileColumns = 512, kPartStep = 32;

  // Filled: `box` is the outline's.
  LargeGlyph(const GlyphCacheKey& key, const GlyphWindow& box, const FT_Outline& outline)
      : key_(key), to_stroke_(false), box_(box), outline_(OwnedOutline::of(outline)), ready_(true), settled_(true) {
    from_box_corner();
  }
  // To be stroked `key.stroke_width` wide.
  LargeGlyph(const GlyphCacheKey& key, const FT_Outline& outline)
      : key_(key), to_stroke_(true), box_(stroke_bound(outline, key.stroke_width)), outline_(OwnedOutline::of(outline)) {}
  LargeGlyph(const LargeGlyph&) = delete;
  LargeGlyph& operator=(const LargeGlyph&) = delete;

  // The glyph's box; a pending one's holds the stroke.
  const GlyphWindow& box() const { return box_; }
  std::size_t bytes() const { return sizeof(*this) + outline_.bytes(); }

  // The runs of the glyph's part within `window`, kept.
  RenderableVectorGlyph part(const GlyphWindow& window) const {
    prepare();
    settle();
    const GlyphWindow shown = intersection(box_, window);
    if (area(shown) == 0) return {};
    std::shared_ptr<const CoverageRuns> runs;
    make_runs({&shown, 1}, {&runs, 1});
    return glyph_of_runs(std::move(runs), shown);
  }

  bool pending() const override { return !settled_; }

  // Strokes the outline once, in glyph space, on whichever thread first needs it.
  void prepare() const override {
    if (!to_stroke_) return;
    std::call_once(stroking_, [this] {
      std::optional<OwnedOutline> made = stroke_outline(scaler().library, outline_.view(), key_.stroke_width);
      strokes_made.fetch_add(1, std::memory_order_relaxed);
      outline_ = made ? std::move(*made) : OwnedOutline{};
      stroke_box_ = made ? pixel_box(outline_.view(), 0) : GlyphWindow{};
      ready_ = made.has_value();
    });
  }

  // Once stroked, on the UI thread: the stroke's box and outline from its corner, and its
  // weight for the cache.
  void settle() const override {
    if (settled_) return;
    prepare();
    settled_ = true;
    box_ = stroke_box_;
    from_box_corner();
    Scaler& s = scaler();
    s.remember_large_box(key_, box_);
    s.large_glyphs.reweigh(key_, bytes());
  }

  void find_kept(std::span<const GlyphWindow> parts, std::span<std::shared_ptr<const CoverageRuns>> runs) const override {
    Scaler& s = scaler();
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (std::optional<std::shared_ptr<const CoverageRuns>> cached = s.coverage_runs.lookup({key_, parts[i]})) runs[i] = *cached;
    }
  }

  // Of a settled glyph only.
  std::vector<std::shared_ptr<const CoverageRuns>> rasterise(std::span<const GlyphWindow> parts) const override {
    // From the box's corner, where the outline is kept; a part outside the box has none.
    std::vector<GlyphWindow> moved;
    moved.reserve(parts.size());
    for (const GlyphWindow& part : parts) {
      const GlyphWindow shown = intersection(box_, part);
      if (area(shown) == 0 || shown != part || !ready_) {
        moved.push_back({});
        continue;
      }
      moved.push_back({static_cast<std::int32_t>(std::int64_t{shown.left} - box_.left),
                       static_cast<std::int32_t>(std::int64_t{shown.right} - box_.left),
                       static_cast<std::int32_t>(std::int64_t{shown.bottom} - box_.bottom),
                       static_cast<std::int32_t>(std::int64_t{shown.top} - box_.bottom)});
    }
    return rasterise_outline_parts(outline_.view(), moved);
  }

  void keep(std::span<const GlyphWindow> parts, std::span<const std::shared_ptr<const CoverageRuns>> runs) const override {
    Scaler& s = scaler();
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (runs[i]) s.coverage_runs.insert({key_, parts[i]}, runs[i], runs[i]->bytes());
    }
  }

  // The parts of the tiles `visible` shows, top row first, each grown out to whole steps
  // of the glyph's grid: a window dragged larger by a few pixels a frame finds its
  // glyphs' parts made for the frames before. A pending glyph's one part.
  void append_tiles(const GlyphWindow& visible, std::vector<GlyphWindow>& tiles) const override {
    if (area(intersection(box_, visible)) == 0) return;
    if (!settled_) {
      tiles.push_back(intersection(box_, visible));
      return;
    }
    const auto down = [](std::int64_t v, std::int64_t origin) { return origin + (v - origin) / kPartStep * kPartStep; };
    const auto up = [&](std::int64_t v, std::int64_t origin) { return down(v + kPartStep - 1, origin); };
    const GlyphWindow grown{static_cast<std::int32_t>(std::max<std::int64_t>(down(visible.left, box_.left), box_.left)),
                            static_cast<std::int32_t>(std::min<std::int64_t>(up(visible.right, box_.left), box_.right)),
                            static_cast<std::int32_t>(std::max<std::int64_t>(down(visible.bottom, box_.bottom), box_.bottom)),
                            static_cast<std::int32_t>(std::min<std::int64_t>(up(visible.top, box_.bottom), box_.top))};
    const GlyphWindow shown = intersection(box_, grown);
    const std::int64_t first_column = (std::int64_t{shown.left} - box_.left) / kTileColumns;
    const std::int64_t last_column = (std::int64_t{shown.right} - 1 - box_.left) / kTileColumns;
    const std::int64_t first_row = (std::int64_t{box_.top} - shown.top) / kTileRows;
    const std::int64_t last_row = (std::int64_t{box_.top} - shown.bottom - 1) / kTileRows;
    for (std::int64_t row = first_row; row <= last_row; ++row) {
      for (std::int64_t column = first_column; column <= last_column; ++column)
        tiles.push_back(intersection(tile(column, row), shown));
    }
  }

 private:
  GlyphWindow tile(std::int64_t column, std::int64_t row) const {
    const std::int64_t left = box_.left + column * kTileColumns, top = box_.top - row * kTileRows;
    return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(std::min<std::int64_t>(left + kTileColumns, box_.right)),
            static_cast<std::int32_t>(std::max<std::int64_t>(top - kTileRows, box_.bottom)), static_cast<std::int32_t>(top)};
  }

  // Kept from the box's corner: no point is then negative, so the glyph's pixels are the
  // same whatever part of it is made (see rasterise_outline_parts).
  void from_box_corner() const {
    for (FT_Vector& point : outline_.points) {
      point.x -= FT_Pos{box_.left} * 64;
      point.y -= FT_Pos{box_.bottom} * 64;
    }
  }

  GlyphCacheKey key_;
  const bool to_stroke_;
  // The UI thread's: changed only when the glyph settles.
  mutable GlyphWindow box_;
  // The outline, or once stroked its stroke, from the box's corner once settled.
  mutable OwnedOutline outline_;
  // Written once under `stroking_` (on any thread), read after it or after the workers.
  mutable bool ready_ = false;
  mutable std::once_flag stroking_;
  mutable GlyphWindow stroke_box_;
  mutable bool settled_ = false;
};
}  // namespace

std::size_t glyph_cache_weight() { return scaler().masks.weight(); }
std::size_t glyph_cache_entries() { return scaler().masks.size(); }
std::size_t coverage_runs_cache_weight() { return scaler().coverage_runs.weight(); }
std::size_t coverage_runs_cache_entries() { return scaler().coverage_runs.size(); }
std::size_t large_glyph_cache_weight() { return scaler().large_glyphs.weight(); }
std::size_t large_glyph_strokes_made() { return strokes_made.load(std::memory_order_relaxed); }
void start_glyph_frame() {
  scaler().forget_recent_masks();
  scaler().coverage_runs.start_frame();
  scaler().large_glyphs.start_frame();
}

i_tarno_common::sharedfonts::Font usable_font(const i_tarno_common::sharedfonts::Font& font) {
  const OpenFace& face = scaler().face_of(font);
  if (face.blob == font.data) return font;
  return {face.blob, 0, font.attributes};
}

VectorFont VectorFont::make(const i_tarno_common::sharedfonts::Font& font, std::int16_t pixel_size, std::span<const FontVariation> variations,
                            std::int32_t synthetic_slant) {
  Scaler& s = scaler();
  const OpenFace& open = s.face_of(font);
  VectorFont result;
  result.face_ = open.face;
  if (!result.face_) return result;
  const Scaler::FaceFacts& facts = s.face_facts[result.face_];
  result.face_key_ = facts.key;
  result.pixel_size_ = pixel_size;
  result.variations_.assign(variations.begin(), variations.end());
  i_tarno_common::SipHasher<1, 3> hasher(0, 0);
  const std::uint64_t count = variations.size();
  hasher.write(std::span(reinterpret_cast<const std::uint8_t*>(&count), sizeof(count)));
  for (const FontVariation& v : variations) {
    hasher.write(std::span(reinterpret_cast<const std::uint8_t*>(&v.tag), sizeof(v.tag)));
    hasher.write(std::span(reinterpret_cast<const std::uint8_t*>(&v.value), sizeof(v.value)));
  }
  result.variation_hash_ = hasher.finish();
  result.synthetic_slant_ = synthetic_slant;
  const FT_Face face = result.face_;
  result.units_per_em_ = face->units_per_EM;
  const float scale = result.units_per_em_ > 0 ? static_cast<float>(pixel_size) / result.units_per_em_ : 0;
  result.ascent_ = scaled(face->ascender, scale);
  result.descent_ = scaled(face->descender, scale);
  result.height_ = result.ascent_ - result.descent_;
  if (facts.heights) {
    result.x_height_ = scaled(facts.heights->first, scale);
    result.cap_height_ = scaled(facts.heights->second, scale);
  }
  result.color_layers_ = facts.color_layers;
  result.symbol_map_ = face->charmap && face->charmap->encoding == FT_ENCODING_MS_SYMBOL;
  return result;
}

void VectorFont::shape_text(std::string_view text, std::vector<Glyph>& glyphs) const {
  std::size_t position = 0;
  while (position < text.size()) {
    const std::size_t offset = position;
    const char32_t c = next_code_point(text, position);
    Glyph glyph;
    glyph.text_byte_offset = offset;
    glyph.advance = pixel_size_;
    if (face_) {
      FT_UInt id = FT_Get_Char_Index(face_, c);
      if (id == 0 && symbol_map_ && c <= 0xFF) id = FT_Get_Char_Index(face_, 0xF000 + c);
      if (id != 0 && id <= 0xFFFF) {
        FT_Fixed advance = 0;
        FT_Get_Advance(face_, id, FT_LOAD_NO_SCALE, &advance);
        glyph.glyph_id = static_cast<std::uint16_t>(id);
        glyph.advance = saturating_cast<std::int32_t>(static_cast<float>(advance) *
                                                      (units_per_em_ > 0 ? pixel_size_ / units_per_em_ : 0.0f));
      }
    }
    glyphs.push_back(glyph);
  }
}

std::optional<Glyph> VectorFont::glyph_for_char(char32_t c) const {
  if (!face_) return std::nullopt;
  const FT_UInt id = FT_Get_Char_Index(face_, c);
  if (id == 0 || id > 0xFFFF) return std::nullopt;
  FT_Fixed advance = 0;
  FT_Get_Advance(face_, id, FT_LOAD_NO_SCALE, &advance);
  Glyph glyph;
  glyph.glyph_id = static_cast<std::uint16_t>(id);
  glyph.advance =
      saturating_cast<std::int32_t>(static_cast<float>(advance) * (units_per_em_ > 0 ? pixel_size_ / units_per_em_ : 0.0f));
  return glyph;
}

std::optional<RenderableVectorGlyph> VectorFont::render_glyph(std::uint32_t glyph_id, std::uint8_t subpixel,
                                                               std::int32_t stroke_width,
                                                               std::optional<Color> foreground,
                                                               const std::optional<GlyphWindow>& visible,
                                                               std::vector<GlyphWindow>* tiles) const {
  if (!face_ || pixel_size_ <= 0) return std::nullopt;
  Scaler& s = scaler();
  const bool color = stroke_width == 0 && foreground && color_layers_;
  const GlyphCacheKey key{face_key_, variation_hash_, pixel_size_, glyph_id, static_cast<std::uint8_t>(subpixel & 3),
                          synthetic_slant_, stroke_width,
                          color ? (1u << 24) | (std::uint32_t{foreground->red} << 16) | (std::uint32_t{foreground->green} << 8) |
                                      foreground->blue
                                : 0u};
  Scaler::RecentMask& recent = s.recent_masks[Scaler::recent_slot(key)];
  if (recent.used && recent.key == key) return recent.glyph;
  if (std::optional<RenderableVectorGlyph> cached = s.masks.lookup(key)) {
    recent = {key, *cached, true};
    return cached;
  }
  // Colour layers are drawn whole, up to what the glyph cache holds.
  const std::size_t large_area = color ? glyph_cache_capacity : coverage_runs_area;
  // What is drawn of a large glyph already loaded: its tiles that show, or its part.
  const auto drawn = [&](const std::shared_ptr<const LargeGlyph>& large) {
    if (!tiles) return large->part(*visible);
    RenderableVectorGlyph glyph;
    large->append_tiles(*visible, *tiles);
    glyph.tile_maker = large;
    return glyph;
  };
  if (visible) {
    if (const auto box = s.large_boxes.find(key); box != s.large_boxes.end()) {
      const GlyphWindow part = intersection(box->second, *visible);
      if (area(part) == 0) return RenderableVectorGlyph{};
      if (!tiles) {
        if (std::optional<std::shared_ptr<const CoverageRuns>> cached = s.coverage_runs.lookup({key, part}))
          return glyph_of_runs(*cached, part);
      }
    }
    // Also one whose box was forgotten, or placed but not yet stroked.
    if (std::optional<std::shared_ptr<const LargeGlyph>> large = s.large_glyphs.lookup(key)) return drawn(*large);
  }

  if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixel_size_)) != 0) return std::nullopt;
  if (!variations_.empty()) {
    FT_MM_Var* axes = nullptr;
    if (FT_Get_MM_Var(face_, &axes) == 0) {
      std::vector<FT_Fixed> coordinates(axes->num_axis);
      for (FT_UInt i = 0; i < axes->num_axis; ++i) {
        coordinates[i] = axes->axis[i].def;
        for (const FontVariation& v : variations_) {
          if (axes->axis[i].tag == v.tag) coordinates[i] = static_cast<FT_Fixed>(std::lround(v.value * 65536.0));
        }
      }
      FT_Set_Var_Design_Coordinates(face_, axes->num_axis, coordinates.data());
      FT_Done_MM_Var(s.library, axes);
    }
  }
  FT_Matrix matrix{0x10000, 0, 0, 0x10000};
  if (synthetic_slant_ != 0) matrix.xy = static_cast<FT_Fixed>(std::tan(synthetic_slant_ * 3.14159265358979 / 180) * 65536);
  FT_Vector delta{static_cast<FT_Pos>(subpixel & 3) * 16, 0};
  FT_Set_Transform(face_, &matrix, &delta);
  if (color) {
    FT_Palette_Select(face_, 0, nullptr);
    FT_Palette_Set_Foreground_Color(face_, FT_Color{foreground->blue, foreground->green, foreground->red, 255});
  }
  const FT_Int32 flags = FT_LOAD_NO_HINTING | (color ? FT_LOAD_COLOR : 0);
  const FT_Error loaded = FT_Load_Glyph(face_, glyph_id, flags);
  FT_Set_Transform(face_, nullptr, nullptr);
  if (loaded != 0) return std::nullopt;

  if (visible && face_->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    // A stroke grows the outline by half its width, rounded up to whole pixels.
    const GlyphWindow grown = pixel_box(face_->glyph->outline, (std::int64_t{stroke_width} + 15) / 16);
    if (area(grown) >= large_area) {
      if (stroke_width == 0) {
        s.remember_large_box(key, grown);
        auto large = std::make_shared<const LargeGlyph>(key, grown, face_->glyph->outline);
        s.large_glyphs.insert(key, large, large->bytes());
        return drawn(large);
      }
      // Stroked where its first tile is rasterised; until then its box is one sure to hold
      // the stroke, and a glyph that box keeps out of `visible` is not loaded again.
      auto large = std::make_shared<const LargeGlyph>(key, face_->glyph->outline);
      s.remember_large_box(key, large->box());
      if (area(intersection(large->box(), *visible)) == 0) return RenderableVectorGlyph{};
      s.large_glyphs.insert(key, large, large->bytes());
      // Stroked meanwhile, while the frame places the rest.
      post_to_runs_workers([large] { large->prepare(); });
      return drawn(large);
    }
  }

  FT_Glyph stroked = nullptr;
  const FT_Bitmap* bitmap = nullptr;
  FT_Int left = 0, top = 0;
  if (stroke_width != 0 && face_->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Stroker stroker = nullptr;
    if (FT_Get_Glyph(face_->glyph, &stroked) != 0 || FT_Stroker_New(s.library, &stroker) != 0) return std::nullopt;
    FT_Stroker_Set(stroker, static_cast<FT_Fixed>(stroke_width) * 4, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_MITER,
                   10 << 16);
    FT_Glyph_Stroke(&stroked, stroker, 1);
    FT_Stroker_Done(stroker);
    if (FT_Glyph_To_Bitmap(&stroked, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) {
      FT_Done_Glyph(stroked);
      return std::nullopt;
    }
    const auto* bitmap_glyph = reinterpret_cast<FT_BitmapGlyph>(stroked);
    bitmap = &bitmap_glyph->bitmap;
    left = bitmap_glyph->left;
    top = bitmap_glyph->top;
  } else {
    if (face_->glyph->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0) {
      return std::nullopt;
    }
    bitmap = &face_->glyph->bitmap;
    left = face_->glyph->bitmap_left;
    top = face_->glyph->bitmap_top;
  }

  RenderableVectorGlyph glyph;
  std::size_t weight = 0;
  if (bitmap->width <= 32767 && bitmap->rows <= 32767) {
    glyph.width = static_cast<std::uint16_t>(bitmap->width);
    glyph.height = static_cast<std::uint16_t>(bitmap->rows);
    glyph.left = static_cast<float>(left);
    glyph.x = left * 256;
    glyph.y = (top - static_cast<std::int32_t>(bitmap->rows)) * 256;
    const std::size_t w = glyph.width, h = glyph.height;
    if (bitmap->pixel_mode == FT_PIXEL_MODE_BGRA) {
      SharedRgba8Buffer pixels = SharedRgba8Buffer::make(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
      const std::span<i_tarno_core::graphics::Rgba8Pixel> out = pixels.data.make_mut_slice();
      for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* row = bitmap->buffer + static_cast<std::ptrdiff_t>(y) * bitmap->pitch;
        for (std::size_t x = 0; x < w; ++x) out[y * w + x] = {row[x * 4 + 2], row[x * 4 + 1], row[x * 4], row[x * 4 + 3]};
      }
      glyph.color_image = SharedImageBuffer::rgba8_premultiplied(std::move(pixels));
      glyph.is_color = true;
      weight = 4 * w * h;
    } else if (bitmap->pixel_mode == FT_PIXEL_MODE_GRAY) {
      auto mask = std::make_shared<std::vector<std::uint8_t>>(w * h);
      for (std::size_t y = 0; y < h; ++y) {
        std::memcpy(mask->data() + y * w, bitmap->buffer + static_cast<std::ptrdiff_t>(y) * bitmap->pitch, w);
      }
      glyph.alpha_mask = std::move(mask);
      weight = w * h;
    } else {
      glyph.width = glyph.height = 0;
    }
  }
  if (stroked) FT_Done_Glyph(stroked);
  s.masks.insert(key, glyph, weight);
  return glyph;
}

}  // namespace i_tarno_renderer_software
