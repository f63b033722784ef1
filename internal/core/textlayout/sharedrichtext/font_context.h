// FontContext: the font side of the rich text layout, one per UI thread's run-time
// context. It owns the font collection the layout matches in, the loaded faces (FreeType
// for metrics, HarfBuzz for shaping) and a per-frame cache from font requests to resolved
// fonts.
//
// The query cache is emptied at every frame start and after every registration, so a font
// registered between frames is found by the next frame's queries. UI thread only; callers
// borrow it exclusively for one shaping, layout or measurement.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/sharedfonts.h"
#include "core/graphics/font_request.h"

struct hb_font_t;
struct FT_FaceRec_;

namespace i_tarno_core::context {
class TarnoContext;
}

namespace i_tarno_core::sharedrichtext {

namespace sharedfonts = i_tarno_common::sharedfonts;

// The part of a request that selects a font: one resolved font serves every size.
struct FontQueryKey {
  std::optional<string::SharedString> family;
  std::optional<std::int32_t> weight;
  bool italic = false;
  friend bool operator==(const FontQueryKey&, const FontQueryKey&) = default;
};

struct FontQueryKeyHash {
  std::size_t operator()(const FontQueryKey& key) const;
};

struct VariationSetting {
  // An OpenType axis tag, 'wght' for example.
  std::uint32_t tag = 0;
  float value = 0;
  friend bool operator==(const VariationSetting&, const VariationSetting&) = default;
};

struct ResolvedFont {
  // (ascent − descent + line gap) / units per em at the font's variation location; absent
  // for a font without units per em.
  std::optional<float> line_height_ratio;
  sharedfonts::Font font;
  // The family the match came from.
  sharedfonts::FamilyId family = 0;
  std::array<VariationSetting, 3> variation_settings{};
  std::uint8_t variation_count = 0;
  std::span<const VariationSetting> variations() const { return {variation_settings.data(), variation_count}; }
};

// Vertical metrics in font units.
struct FaceMetrics {
  float units_per_em = 0;
  float ascent = 0, descent = 0, line_gap = 0;
  float x_height = 0, cap_height = 0;
  float underline_position = 0, underline_thickness = 0;
  float strikeout_position = 0, strikeout_thickness = 0;
};

// A loaded face: FreeType reads metrics and coverage, HarfBuzz shapes. Owned by the
// FontContext's face cache; valid while the context lives.
struct LoadedFace {
  sharedfonts::Font font;
  FT_FaceRec_* ft_face = nullptr;
  hb_font_t* hb_font = nullptr;
  FaceMetrics metrics;
  // Which ASCII characters have glyphs: most text never asks FreeType.
  std::array<std::uint64_t, 2> ascii_coverage{};
  bool has_glyph(char32_t c) const;
};

class FontContext {
 public:
  explicit FontContext(sharedfonts::Collection collection);
  FontContext(const FontContext&) = delete;
  FontContext& operator=(const FontContext&) = delete;
  ~FontContext();

  // The font for `request`, cached until the next `begin_frame` or registration; null when
  // nothing matched. Family stack: the requested family (when known), then system-ui and
  // sans-serif; weight 400 and upright unless the request says otherwise.
  const ResolvedFont* query_font(const graphics::RequestedFont& request);
  void begin_frame() { query_cache_.clear(); }
  // Registers every font of `bytes`, which stay valid for the rest of the program, once
  // per byte range; nothing is copied.
  void register_static_font(std::span<const std::uint8_t> bytes);
  // Registers fonts read from memory or a file; empties the query cache.
  std::vector<sharedfonts::RegisteredFamily> register_font_data(sharedfonts::FontBlob blob);

  // The face of `font` at no variation, loaded once; null when it cannot be read.
  const LoadedFace* face(const sharedfonts::Font& font);
  // A face covering `c` for fallback, preferring `families`; null when no font covers it.
  const LoadedFace* fallback_face(char32_t c, std::span<const sharedfonts::FamilyId> families,
                                  sharedfonts::FontAttributes attributes);

  // The best face of the first family of `families` that has one, for `attributes`;
  // cached until the next registration. Null when none loads.
  const LoadedFace* primary_face(std::span<const sharedfonts::FamilyId> families, sharedfonts::FontAttributes attributes);

  // True the first time `canonical_path` is given: a font file is registered once.
  bool first_registration_of(const std::string& canonical_path) {
    return registered_paths_.insert(canonical_path).second;
  }

  sharedfonts::Collection& collection() { return collection_; }
  std::size_t cached_queries() const { return query_cache_.size(); }

 private:
  std::optional<ResolvedFont> resolve(const graphics::RequestedFont& request);

  sharedfonts::Collection collection_;
  std::set<std::pair<const std::uint8_t*, std::size_t>> registered_static_fonts_;
  std::set<std::string> registered_paths_;
  std::unordered_map<FontQueryKey, std::optional<ResolvedFont>, FontQueryKeyHash> query_cache_;
  struct FaceCache;
  std::unique_ptr<FaceCache> faces_;
  std::unordered_map<std::string, const LoadedFace*> primary_faces_;
  struct LastPrimary {
    std::vector<sharedfonts::FamilyId> families;
    sharedfonts::FontAttributes attributes;
    const LoadedFace* face;
  };
  std::optional<LastPrimary> last_primary_;
};

// The exclusive use of a context's font context for one query, shaping or layout step.
// Borrowing it again before the borrow ends stops the program ("already borrowed").
class FontContextBorrow {
 public:
  explicit FontContextBorrow(const context::TarnoContext& context);
  FontContextBorrow(const FontContextBorrow&) = delete;
  FontContextBorrow& operator=(const FontContextBorrow&) = delete;
  ~FontContextBorrow();
  FontContext& operator*() const { return *fonts_; }
  FontContext* operator->() const { return fonts_; }

 private:
  bool* borrowed_;
  FontContext* fonts_;
};

}  // namespace i_tarno_core::sharedrichtext
