/*
 * Turns font requests into loaded faces that FreeType and HarfBuzz can both use. A request becomes
 * a stack of families, the collection matches fonts in them, the source cache supplies the bytes,
 * and the face cache opens each font once. Query results and primary faces are cached on top of
 * that, failures included, until new font data is registered. Callers reach the shared context
 * through a borrow, which creates it on first use and admits one holder at a time.
 */
#include "core/textlayout/sharedrichtext/font_context.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>
#include <hb.h>

#include <functional>
#include <map>

#include "common/internal_error.h"
#include "core/context/tarno_context.h"

namespace i_tarno_core::sharedrichtext {

// Folds the fields one after another into a running seed, so their order affects the result. An
// absent family or weight adds nothing.
std::size_t FontQueryKeyHash::operator()(const FontQueryKey& key) const {
  std::size_t seed = std::hash<bool>{}(key.italic);
  auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
  if (key.family) mix(std::hash<std::string_view>{}(key.family->as_str()));
  if (key.weight) mix(std::hash<std::int32_t>{}(*key.weight) + 1);
  return seed;
}

// ASCII is answered from two 64-bit words filled when the face was loaded: 'A' is 65, so word 1,
// bit 1. Other characters need a FreeType lookup, where glyph index 0 means the face lacks the
// character.
bool LoadedFace::has_glyph(char32_t c) const {
  if (c < 128) return (ascii_coverage[c / 64] >> (c % 64) & 1) != 0;
  return FT_Get_Char_Index(ft_face, c) != 0;
}

// Owns the FreeType library and the faces opened from it, keyed by blob id and index so that the
// fonts of one collection file stay apart. Each face is boxed, so pointers handed out stay valid
// until the cache is destroyed.
struct FontContext::FaceCache {
  FT_Library library = nullptr;
  std::map<std::pair<std::uint64_t, std::uint32_t>, std::unique_ptr<LoadedFace>> faces;

  FaceCache() { FT_Init_FreeType(&library); }
  ~FaceCache() {
    for (auto& [key, face] : faces) {
      if (face->hb_font != nullptr) hb_font_destroy(face->hb_font);
      if (face->ft_face != nullptr) FT_Done_Face(face->ft_face);
    }
    // Comes after the loop because FreeType closes any faces still open along with its library; a
    // later FT_Done_Face would then touch freed memory.
    if (library != nullptr) FT_Done_FreeType(library);
  }

  const LoadedFace* load(const sharedfonts::Font& font) {
    auto key = std::make_pair(font.data.id(), font.index);
    if (auto it = faces.find(key); it != faces.end()) return it->second.get();
    // The slot exists before the font is opened. If opening fails it stays null, and later calls
    // for the same font return null at once instead of trying again.
    std::unique_ptr<LoadedFace>& slot = faces[key];
    // Neither FreeType nor HarfBuzz copies these bytes, so they must stay in place for as long as
    // the face is in use.
    std::span<const std::uint8_t> bytes = font.data.bytes();
    FT_Face ft_face = nullptr;
    if (library == nullptr || FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()),
                                                 static_cast<FT_Long>(font.index), &ft_face) != 0)
      return nullptr;
    auto face = std::make_unique<LoadedFace>();
    face->font = font;
    face->ft_face = ft_face;
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* hb_face = hb_face_create(blob, font.index);
    // The HarfBuzz face holds its own reference to the blob, as the font does to the face, so the
    // local references can be dropped.
    hb_blob_destroy(blob);
    face->hb_font = hb_font_create(hb_face);
    hb_face_destroy(hb_face);
    int upem = ft_face->units_per_EM;
    // With the scale set to units per em, HarfBuzz reports font units. An advance of 500 in a
    // 1000-unit face at 16 pixels is 500 * 16 / 1000 = 8 pixels.
    hb_font_set_scale(face->hb_font, upem, upem);
    FaceMetrics& m = face->metrics;
    m.units_per_em = static_cast<float>(upem);
    m.ascent = ft_face->ascender;
    m.descent = ft_face->descender;
    // The descender is negative below the baseline: height 1250, ascender 900 and descender -300
    // leave a gap of 1250 - 1200 = 50.
    m.line_gap = static_cast<float>(ft_face->height - (ft_face->ascender - ft_face->descender));
    m.underline_position = ft_face->underline_position;
    m.underline_thickness = ft_face->underline_thickness;
    // Without an OS/2 table these four metrics keep their default values.
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft_face, FT_SFNT_OS2)); os2 != nullptr) {
      m.x_height = os2->sxHeight;
      m.cap_height = os2->sCapHeight;
      m.strikeout_position = os2->yStrikeoutPosition;
      m.strikeout_thickness = os2->yStrikeoutSize;
    }
    for (char32_t c = 0; c < 128; ++c)
      if (FT_Get_Char_Index(ft_face, c) != 0) face->ascii_coverage[c / 64] |= std::uint64_t{1} << (c % 64);
    slot = std::move(face);
    return slot.get();
  }
};

FontContext::FontContext(sharedfonts::Collection collection)
    : collection_(std::move(collection)), faces_(std::make_unique<FaceCache>()) {}

// Defined here, where FaceCache is a complete type, as its unique_ptr needs for deletion.
FontContext::~FontContext() = default;

const LoadedFace* FontContext::face(const sharedfonts::Font& font) { return faces_->load(font); }

// Returns null when no font covers the character, its data can't be loaded, or the face can't be
// opened.
const LoadedFace* FontContext::fallback_face(char32_t c, std::span<const sharedfonts::FamilyId> families,
                                             sharedfonts::FontAttributes attributes) {
  const sharedfonts::FontInfo* info = collection_.collection.fallback_for(c, families, attributes);
  if (info == nullptr) return nullptr;
  std::optional<sharedfonts::FontBlob> blob = collection_.source_cache->load(*info);
  if (!blob) return nullptr;
  return face({*blob, info->index, info->attributes});
}

// A request that resolves to nothing is cached too. The returned pointer refers into the cache, so
// it must not be kept across a registration of font data, which clears it.
const ResolvedFont* FontContext::query_font(const graphics::RequestedFont& request) {
  FontQueryKey key{request.family, request.weight, request.italic};
  auto it = query_cache_.find(key);
  if (it == query_cache_.end()) it = query_cache_.emplace(std::move(key), resolve(request)).first;
  return it->second ? &*it->second : nullptr;
}

std::optional<ResolvedFont> FontContext::resolve(const graphics::RequestedFont& request) {
  const sharedfonts::FontCollection& fonts = collection_.collection;
  std::vector<sharedfonts::FamilyId> stack;
  if (request.family)
    if (auto id = fonts.family_id(request.family->as_str())) stack.push_back(*id);
  // The generic families follow the requested one, so an unknown or unusable family falls through
  // to them.
  for (auto generic : {sharedfonts::GenericFamily::system_ui, sharedfonts::GenericFamily::sans_serif})
    for (sharedfonts::FamilyId id : fonts.generic_families(generic)) stack.push_back(id);
  sharedfonts::FontAttributes attributes;
  std::int32_t weight = request.weight.value_or(400);
  if (weight != 400 || request.italic) {
    // Clamped before narrowing to 16 bits: 1200 becomes 1000, and a negative weight becomes 1
    // instead of wrapping.
    attributes.weight = static_cast<std::uint16_t>(std::clamp(weight, 1, 1000));
    attributes.style = request.italic ? sharedfonts::FontStyle::italic : sharedfonts::FontStyle::normal;
  }
  for (sharedfonts::FamilyId family : stack) {
    for (const sharedfonts::FontInfo* info : fonts.query(family, attributes)) {
      std::optional<sharedfonts::FontBlob> blob = collection_.source_cache->load(*info);
      if (!blob) continue;
      sharedfonts::Font font{*blob, info->index, info->attributes};
      const LoadedFace* loaded = face(font);
      if (loaded == nullptr) continue;
      ResolvedFont resolved;
      resolved.font = font;
      resolved.family = family;
      // Variable faces are placed at the requested weight and slant.
      hb_face_t* hb_face = hb_font_get_face(loaded->hb_font);
      hb_ot_var_axis_info_t axis;
      // The weight is limited to what the axis offers: 900 on an axis from 100 to 700 is placed at
      // 700.
      if (hb_ot_var_find_axis_info(hb_face, HB_TAG('w', 'g', 'h', 't'), &axis))
        resolved.variation_settings[resolved.variation_count++] = {
            HB_TAG('w', 'g', 'h', 't'), std::clamp(static_cast<float>(attributes.weight), axis.min_value, axis.max_value)};
      if (request.italic && hb_ot_var_find_axis_info(hb_face, HB_TAG('i', 't', 'a', 'l'), &axis))
        resolved.variation_settings[resolved.variation_count++] = {HB_TAG('i', 't', 'a', 'l'), axis.max_value};
      if (loaded->metrics.units_per_em > 0) {
        // The variations go on a temporary child font, because the cached one is shared by
        // everyone using this face.
        hb_font_t* placed = hb_font_create_sub_font(loaded->hb_font);
        std::vector<hb_variation_t> variations;
        for (const VariationSetting& setting : resolved.variations()) variations.push_back({setting.tag, setting.value});
        hb_font_set_variations(placed, variations.data(), static_cast<unsigned>(variations.size()));
        hb_font_extents_t extents{};
        hb_font_get_h_extents(placed, &extents);
        hb_font_destroy(placed);
        // Measured after the variations are applied. Ascender 950, descender -250 and no gap in a
        // 1000-unit face give 1.2.
        resolved.line_height_ratio =
            static_cast<float>(extents.ascender - extents.descender + extents.line_gap) / loaded->metrics.units_per_em;
      }
      return resolved;
    }
  }
  return std::nullopt;
}

void FontContext::register_static_font(std::span<const std::uint8_t> bytes) {
  // Known data is recognized by address and length, not content. Returning early also spares the
  // caches from being cleared on repeated calls.
  if (!registered_static_fonts_.insert({bytes.data(), bytes.size()}).second) return;
  register_font_data(sharedfonts::FontBlob::from_static(bytes));
}

const LoadedFace* FontContext::primary_face(std::span<const sharedfonts::FamilyId> families,
                                            sharedfonts::FontAttributes attributes) {
  // Paragraphs of one text ask for the same stack again and again.
  if (last_primary_ && std::equal(families.begin(), families.end(), last_primary_->families.begin(),
                                  last_primary_->families.end()) &&
      attributes == last_primary_->attributes)
    return last_primary_->face;
  std::string key;
  // The comma keeps stacks such as 1,23 and 12,3 from sharing a key.
  for (sharedfonts::FamilyId family : families) key += std::to_string(family) + ",";
  key += std::to_string(attributes.weight) + "/" + std::to_string(static_cast<int>(attributes.style)) + "/" +
         std::to_string(attributes.width);
  // The entry starts out null, so a stack without a usable face is remembered as well.
  auto [it, inserted] = primary_faces_.try_emplace(std::move(key), nullptr);
  auto remember = [&](const LoadedFace* face) {
    last_primary_ = LastPrimary{{families.begin(), families.end()}, attributes, face};
    return face;
  };
  if (!inserted) return remember(it->second);
  for (sharedfonts::FamilyId family : families) {
    // Only the best match of each family is tried here, whereas resolve goes through all the
    // matches.
    auto fonts = collection_.collection.query(family, attributes);
    if (fonts.empty()) continue;
    std::optional<sharedfonts::FontBlob> blob = collection_.source_cache->load(*fonts.front());
    if (!blob) continue;
    if (const LoadedFace* loaded = face({*blob, fonts.front()->index, fonts.front()->attributes})) {
      it->second = loaded;
      break;
    }
  }
  return remember(it->second);
}

std::vector<sharedfonts::RegisteredFamily> FontContext::register_font_data(sharedfonts::FontBlob blob) {
  // New fonts can change any earlier answer, including a failed one, so all three go. Loaded faces
  // are kept, and pointers to them stay valid.
  query_cache_.clear();
  primary_faces_.clear();
  last_primary_.reset();
  return collection_.collection.register_fonts(blob);
}

FontContextBorrow::FontContextBorrow(const context::TarnoContext& context) {
  context::TarnoContextInner& inner = context.inner();
  // The flag makes the borrow exclusive: a second one while the first is alive is an internal
  // error.
  if (inner.font_context_borrowed) i_tarno_common::internal_error("the font context is already borrowed");
  if (!inner.font_context) {
    if (!inner.font_collection) i_tarno_common::internal_error("the run-time context has no font context");
    // The first borrow moves the collection into the new context. Later borrows find the context
    // and never look for the collection.
    inner.font_context = std::make_shared<FontContext>(std::move(*inner.font_collection));
    inner.font_collection.reset();
  }
  inner.font_context_borrowed = true;
  borrowed_ = &inner.font_context_borrowed;
  fonts_ = inner.font_context.get();
}

// Clears the flag inside the context's inner state, which must therefore outlive the borrow.
FontContextBorrow::~FontContextBorrow() { *borrowed_ = false; }

}  // namespace i_tarno_core::sharedrichtext
