// The glyphs of the fonts a design names, embedded for the sizes it uses.
// Reads "font-family" and "default-font-size" literals as written: declared in
// resolving/literals_read_as_written.def.
#include "compiler/passes/embed_glyphs.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "compiler/object_tree/component.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/syntax/lexer.h"

namespace i_tarno_compiler::passes {

using i_tarno_common::OwnedBitmapFont;
using i_tarno_common::OwnedStorage;
using Glyph = i_tarno_common::BasicBitmapGlyph<OwnedStorage>;
using GlyphSet = i_tarno_common::BasicBitmapGlyphs<OwnedStorage>;

// Embeds pre-rendered glyphs of a document's fonts. The collect and scan functions gather the
// pixel sizes, weights and characters a design uses; embed_glyphs adds fixed characters and
// configured sizes, locks the shared font collection, picks the default fonts and then handles the
// imported ones. For each font embed_font_weights chooses variation coordinates, and embed_font
// selects a glyph source per character and rasterises in parallel. Each finished record becomes an
// embedded resource that every exported root registers in its init code. The collection is built
// at the first lock and used only while that lock is held.
FontCollection build_font_collection(i_tarno_common::sharedfonts::FontCollection platform, FontData fonts) {
  FontCollection result{i_tarno_common::sharedfonts::init_collection(std::move(platform), true), {}, {}};
  for (auto& [path, bytes] : fonts) {
    // The blob takes over this buffer, so spare capacity is released before it is handed on.
    bytes.shrink_to_fit();
    const i_tarno_common::sharedfonts::FontBlob blob =
        i_tarno_common::sharedfonts::FontBlob::from_bytes(std::move(bytes));
    const std::vector<i_tarno_common::sharedfonts::RegisteredFamily> families =
        result.shared.collection.register_fonts(blob);
    // Data without a usable font is passed over silently and gets no entry in either map.
    if (families.empty() || families.front().fonts.empty()) continue;
    // The first font of the first family stands for the whole file.
    const i_tarno_common::sharedfonts::FamilyId family = families.front().id;
    std::optional<i_tarno_common::sharedfonts::Font> font = i_tarno_common::sharedfonts::get_font_for_info(
        result.shared.collection, *result.shared.source_cache, family, families.front().fonts.front());
    if (!font) continue;
    // Lets default_fonts name the import path when a default font turns out to be an imported one.
    result.family_paths.insert_or_assign(family, path);
    result.custom_fonts.insert_or_assign(path, CustomFont{family, std::move(*font)});
  }
  return result;
}

SharedFontCollection::SharedFontCollection(FontData fonts, PlatformFonts platform)
    : input_(std::in_place, std::move(fonts), std::move(platform)) {}

// The first caller builds the collection while holding the mutex, so concurrent callers wait and
// then share the result. The returned object owns the lock, and access lasts as long as that
// object lives.
SharedFontCollection::Locked SharedFontCollection::lock() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!collection_) {
    // The inputs are moved out and the optional is cleared, as they are needed for one build only.
    auto [fonts, platform] = std::move(*input_);
    input_.reset();
    collection_.emplace(build_font_collection(platform(), std::move(fonts)));
  }
  return Locked(std::move(lock), *collection_);
}

FontCollectionHandle shared_font_collection(FontData fonts, PlatformFonts platform) {
  return std::make_shared<SharedFontCollection>(std::move(fonts), std::move(platform));
}

namespace {

// GlyphEmbedding::embed compares errors with this text to choose its message, so both places must
// use the constant.
constexpr std::string_view kNotAFont = "the font does not parse";

// Keeps the vector ascending and free of duplicates: adding 12 to {10, 14} gives {10, 12, 14}, and
// adding it again changes nothing. The vector must already be sorted.
template <class T>
void insert_sorted(std::vector<T>& values, T value) {
  const auto at = std::lower_bound(values.begin(), values.end(), value);
  if (at == values.end() || *at != value) values.insert(at, value);
}

// Clamps before the cast, since converting an out-of-range double is undefined. Fractions are cut
// off towards zero: 12.9 gives 12, 40000 gives 32767, and NaN gives 0.
std::int16_t clamp_to_int16(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<std::int16_t>(std::trunc(std::clamp(value, -32768.0, 32767.0)));
}

// The number literal of the element's binding of `name`, seen through one
// debug hook and one cast.
const Expression::NumberLiteral* literal_binding(const Element& element, std::string_view name) {
  // The hook is looked through before the cast, in that order only. A computed value such as a sum
  // gives null, and its size or weight is not collected.
  const BindingExpression* binding = element.binding(name);
  if (!binding) return nullptr;
  const Expression* expression = &binding->expression;
  if (const auto* hook = expression->as<Expression::DebugHook>()) expression = &*hook->expression;
  if (const auto* cast = expression->as<Expression::Cast>()) expression = &*cast->from;
  return expression->as<Expression::NumberLiteral>();
}

enum class FontProperty { size, weight };

// The property that sets the element's font size or weight, by the name of
// its base type; none for elements that show no text of their own.
std::optional<std::string_view> font_property(const Element& element, FontProperty property) {
  // Names are compared exactly, so an element whose base is some other component yields none here.
  const std::string type = element.base_type.to_string();
  const bool size = property == FontProperty::size;
  if (type == "Text" || type == "TextInput" || type == "SimpleText" || type == "ComplexText" ||
      type == "StyledTextItem")
    return size ? "font-size" : "font-weight";
  if (type == "Window" || type == "Dialog" || type == "WindowItem")
    return size ? "default-font-size" : "default-font-weight";
  return std::nullopt;
}

void for_each_literal(const ComponentRc& component, FontProperty property, Unit unit,
                      const std::function<void(double)>& use) {
  recurse_elem_including_sub_components<NoState>(component, NoState{}, [&](const ElementRc& element, const NoState&) {
    // A literal in another unit is ignored, because its number could not be compared with the ones
    // collected.
    if (const std::optional<std::string_view> name = font_property(*element, property))
      if (const auto* literal = literal_binding(*element, *name); literal && literal->unit == unit) use(literal->value);
    return NoState{};
  });
}

}  // namespace

void insert_size(PixelSizes& sizes, std::int16_t size) { insert_sorted(sizes, size); }
void insert_weight(FontWeights& weights, std::uint16_t weight) { insert_sorted(weights, weight); }

// The fraction is dropped after scaling: 13 at a factor of 1.5 is 19.5 and becomes 19.
std::int16_t scaled_pixel_size(double value, double scale_factor) { return clamp_to_int16(value * scale_factor); }

void collect_font_sizes_used(const ComponentRc& component, double scale_factor, PixelSizes& sizes) {
  for_each_literal(component, FontProperty::size, Unit::Px,
                   [&](double value) { insert_size(sizes, scaled_pixel_size(value, scale_factor)); });
}

void collect_font_weights_used(const ComponentRc& component, FontWeights& weights) {
  for_each_literal(component, FontProperty::weight, Unit::None, [&](double value) {
    // Clamped to the range of the 16-bit type before the cast, with NaN mapped to 0 because
    // std::clamp would pass it through.
    insert_weight(weights, std::isnan(value) ? 0 : static_cast<std::uint16_t>(std::trunc(std::clamp(value, 0.0, 65535.0))));
  });
}

// Takes the characters of every string literal in every expression, whether or not the string is
// ever displayed.
void scan_string_literals(const ComponentRc& component, CharacterSet& characters) {
  visit_all_expressions_dyn(component, [&](Expression& root, TypeCallable) {
    visit_recursive(root, [&](const Expression& node) {
      const auto* literal = node.as<Expression::StringLiteral>();
      if (!literal) return;
      const std::string_view text = literal->value;
      for (std::size_t at = 0; at < text.size();) {
        const auto [c, length] = decode_utf8(text, at);
        characters.insert(c);
        // Advances by the encoded length, so a two-byte character such as é moves the position by
        // 2.
        at += length;
      }
    });
  });
}

// Parses a comma-separated list: "12,16.5" at scale 2 adds 24 and 33. On failure the offending
// entry is returned as the error, and sizes parsed before it stay in the set.
tl::expected<void, std::string> add_font_sizes(std::string_view value, float scale_factor, PixelSizes& sizes) {
  for (;;) {
    const std::size_t comma = value.find(',');
    const std::string_view entry = value.substr(0, comma);
    float size = 0;
    const auto [end, error] = std::from_chars(entry.data(), entry.data() + entry.size(), size);
    // The number must use up the whole entry. from_chars does not skip blanks, so "12, 16" fails
    // at " 16"; a trailing comma fails with an empty entry.
    if (error != std::errc() || end != entry.data() + entry.size() || entry.empty())
      return tl::make_unexpected(std::string(entry));
    const float scaled = size * scale_factor;
    insert_size(sizes, clamp_to_int16(static_cast<double>(scaled)));
    // No comma was found, so this was the last entry.
    if (comma == std::string_view::npos) return {};
    value.remove_prefix(comma + 1);
  }
}

// Wraps a font already in memory. Its declared coverage is all of Unicode, so the coverage test
// lets every character through and the font's own character map decides.
FallbackFont FallbackFont::loaded(const i_tarno_common::sharedfonts::Font& font) {
  FallbackFont fallback{{}, std::make_shared<i_tarno_common::sharedfonts::SourceCache>()};
  fallback.info.blob = font.data;
  fallback.info.index = font.index;
  fallback.info.attributes = font.attributes;
  fallback.info.coverage = {{0, 0x10FFFF}};
  return fallback;
}

// The order of the result is the order of preference: embed_font takes the first fallback that has
// the glyph.
std::vector<FallbackFont> get_fallback_fonts() {
  const i_tarno_common::sharedfonts::Collection fallback = i_tarno_common::sharedfonts::init_collection(
      i_tarno_common::sharedfonts::FontCollection::with_platform_fonts(), false);
  std::vector<FallbackFont> fonts;
  // The generic families often name the same family; a font listed again
  // would never be reached.
  std::set<std::pair<i_tarno_common::sharedfonts::FamilyId, std::uint32_t>> listed;
  for (i_tarno_common::sharedfonts::GenericFamily generic :
       {i_tarno_common::sharedfonts::GenericFamily::system_ui, i_tarno_common::sharedfonts::GenericFamily::sans_serif,
        i_tarno_common::sharedfonts::GenericFamily::emoji})
    for (i_tarno_common::sharedfonts::FamilyId family : fallback.collection.generic_families(generic)) {
      const std::vector<const i_tarno_common::sharedfonts::FontInfo*> found =
          fallback.collection.query(family, i_tarno_common::sharedfonts::FontAttributes{});
      // The family and the position within its query result identify a font; the second insertion
      // of the same pair fails and the font is skipped.
      for (std::uint32_t i = 0; i < found.size(); ++i)
        if (listed.emplace(family, i).second) fonts.push_back(FallbackFont{*found[i], fallback.source_cache});
    }
  return fonts;
}

namespace {

// Does nothing for a font without variations or when no coordinates are given. The values are
// copied because FreeType takes a pointer to mutable data.
void set_coordinates(FT_Face face, std::span<const long> coordinates) {
  if (coordinates.empty() || !FT_HAS_MULTIPLE_MASTERS(face)) return;
  std::vector<FT_Fixed> values(coordinates.begin(), coordinates.end());
  FT_Set_Var_Blend_Coordinates(face, static_cast<FT_UInt>(values.size()), values.data());
}

// One FreeType library and the faces opened in it, each at the variation
// coordinates of the font being rendered; used by one thread at a time.
class Scaler {
 public:
  // Only a view of the coordinates is kept, so the caller's array must outlive the scaler. If
  // FreeType fails to start, the null library makes every later face null too.
  explicit Scaler(std::span<const long> coordinates) : coordinates_(coordinates) {
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
  }
  // Faces are closed before their library, because closing the library destroys any face still
  // open in it.
  ~Scaler() {
    for (FT_Face face : faces_)
      if (face) FT_Done_Face(face);
    if (library_) FT_Done_FreeType(library_);
  }
  // A copy would close the same faces and library twice.
  Scaler(const Scaler&) = delete;
  Scaler& operator=(const Scaler&) = delete;

  FT_Library library() const { return library_; }

  // The face of font `slot`, opened on first use; null when it does not parse.
  FT_Face face(std::size_t slot, const i_tarno_common::sharedfonts::Font& font) {
    if (slot >= faces_.size()) {
      faces_.resize(slot + 1, nullptr);
      // -1 marks a slot with no size set yet; set_size is not reached with a negative size, so the
      // first request always goes to FreeType.
      sizes_.resize(slot + 1, -1);
    }
    if (!faces_[slot]) faces_[slot] = open(font);
    return faces_[slot];
  }

  FT_Face open(const i_tarno_common::sharedfonts::Font& font) const {
    if (!library_) return nullptr;
    const std::span<const std::uint8_t> bytes = font.data.bytes();
    FT_Face face = nullptr;
    // FreeType reads the font from this memory without copying it, so the bytes must stay alive
    // until the face is closed.
    if (FT_New_Memory_Face(library_, bytes.data(), static_cast<FT_Long>(bytes.size()), static_cast<FT_Long>(font.index),
                           &face) != 0)
      return nullptr;
    // Fonts without a Unicode map may still have a symbol one.
    if (!face->charmap) FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL);
    set_coordinates(face, coordinates_);
    return face;
  }

  // Sets the face of `slot` to `size` pixels once per change.
  bool set_size(std::size_t slot, int size) {
    // The slot must have been opened through face() before, as that call creates its entry.
    // Remembering the size saves a FreeType call for each glyph of the same size.
    if (sizes_[slot] == size) return true;
    if (FT_Set_Pixel_Sizes(faces_[slot], 0, static_cast<FT_UInt>(size)) != 0) return false;
    sizes_[slot] = size;
    return true;
  }

 private:
  std::span<const long> coordinates_;
  FT_Library library_ = nullptr;
  std::vector<FT_Face> faces_;
  std::vector<int> sizes_;
};

// The glyph of `c` in the face: its character map, or for a symbol map the
// code moved to U+F000 and above; 0 when there is none.
FT_UInt glyph_index(FT_Face face, char32_t c) {
  FT_UInt index = FT_Get_Char_Index(face, c);
  // Applies only to codes below 256 in a symbol map: U+0041 is looked up again as U+F041.
  if (index == 0 && c < 256 && face->charmap && face->charmap->encoding == FT_ENCODING_MS_SYMBOL)
    index = FT_Get_Char_Index(face, c + 0xF000);
  return index;
}

// What is drawn for one character: from which font (0 the main one, then
// the fallbacks) and which glyph.
struct GlyphSource {
  std::size_t font = 0;
  FT_UInt glyph = 0;
};

// Both comparisons are false for NaN, so it counts as not fitting.
bool fits_int16(double value) { return value >= -32768.0 && value <= 32767.0; }

// One rasterised glyph, or why it does not fit the record.
tl::expected<Glyph, std::string> rasterize(Scaler& scaler, std::span<const i_tarno_common::sharedfonts::Font> fonts,
                                           const GlyphSource& source, int pixel_size) {
  FT_Face face = scaler.face(source.font, fonts[source.font]);
  if (!face) return tl::make_unexpected(std::string(kNotAFont));
  // Stays 0 if FreeType cannot supply an advance, which gives a glyph of zero width and no error.
  FT_Fixed units = 0;
  FT_Get_Advance(face, source.glyph, FT_LOAD_NO_SCALE, &units);
  // Scales font units to pixels without rounding: 1024 units of a 2048 unit em at 16 pixels is 8.
  // A face without an em size gets 0, avoiding a division by zero.
  const float advance = face->units_per_EM ? static_cast<float>(units) * static_cast<float>(pixel_size) /
                                                 static_cast<float>(face->units_per_EM)
                                           : 0.0f;
  // Stored in 64ths of a pixel, so 8 pixels become 512 and the largest advance that fits is just
  // under 512 pixels.
  const double x_advance = std::isnan(advance) ? 0.0 : std::trunc(static_cast<double>(advance) * 64);
  if (!fits_int16(x_advance)) return tl::make_unexpected(fmt::format("an advance of {} pixels", advance));
  Glyph glyph;
  glyph.x_advance = static_cast<std::int16_t>(x_advance);
  const int size = std::max(pixel_size, 0);
  // The advance is already filled in; with no usable size the glyph is returned without a bitmap.
  if (size == 0 || !scaler.set_size(source.font, size)) return glyph;
  // Uses the unhinted outline and ignores bitmaps built into the font. A glyph that fails to load
  // or render keeps its advance and counts as empty, not as an error.
  if (FT_Load_Glyph(face, source.glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
    return glyph;
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  // A space ends here: it has an advance but no pixels.
  if (bitmap.width == 0 || bitmap.rows == 0 || bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return glyph;
  const double left = face->glyph->bitmap_left, top = face->glyph->bitmap_top;
  // FreeType measures the top upwards from the baseline, while the record stores the lower edge. A
  // top of 10 with 14 rows gives -4, stored as -256.
  const double bottom = top - static_cast<double>(bitmap.rows);
  // All four values are tested before they are narrowed to 16 bits, where they would otherwise
  // wrap.
  if (!fits_int16(left * 64) || !fits_int16(bottom * 64) || bitmap.width > 32767 || bitmap.rows > 32767)
    return tl::make_unexpected(fmt::format("a bitmap of {}×{} pixels at ({}, {})", bitmap.width, bitmap.rows, left, top));
  glyph.x = static_cast<std::int16_t>(left * 64);
  glyph.y = static_cast<std::int16_t>(bottom * 64);
  glyph.width = static_cast<std::int16_t>(bitmap.width);
  glyph.height = static_cast<std::int16_t>(bitmap.rows);
  // One byte of coverage per pixel, top row first and without the padding FreeType may leave at
  // the end of a row.
  glyph.data.resize(std::size_t{bitmap.width} * bitmap.rows);
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    // A negative pitch stores the rows bottom up.
    const std::ptrdiff_t pitch = bitmap.pitch;
    // For 3 rows and a pitch of -4 the top row starts at byte (3 - 1 - 0) * 4 = 8.
    const unsigned char* from =
        pitch >= 0 ? bitmap.buffer + row * pitch : bitmap.buffer + (bitmap.rows - 1 - row) * -pitch;
    std::copy(from, from + bitmap.width, glyph.data.begin() + static_cast<std::ptrdiff_t>(row * bitmap.width));
  }
  return glyph;
}

std::string character_name(char32_t c) { return fmt::format("U+{:04X}", static_cast<std::uint32_t>(c)); }

}  // namespace

// Works in three stages: one thread chooses a source per character, workers rasterise every size,
// and the results are then assembled in order. An error return rejects the whole font, while a
// glyph that does not fit costs only its size and is noted in `errors`.
tl::expected<RenderedFont, std::string> embed_font(std::string family_name,
                                                   const i_tarno_common::sharedfonts::Font& font,
                                                   std::span<const FallbackFont> fallbacks,
                                                   const CharacterSet& characters, std::span<const std::int16_t> sizes,
                                                   std::span<const long> coordinates,
                                                   std::optional<std::uint16_t> weight) {
  // Which font draws each character, found on this thread; a fallback is
  // read only for a character the main font lacks and it covers. `fonts`
  // holds the main font, then the fallbacks read, in the order read.
  std::vector<i_tarno_common::sharedfonts::Font> fonts{font};
  // Together with `tried` this tells apart a fallback not yet read from one that could not be
  // loaded, which has been tried but has no slot and is not read again.
  std::vector<std::optional<std::size_t>> slot_of(fallbacks.size());
  std::vector<bool> tried(fallbacks.size(), false);
  // Declared after `fonts`, so its faces are closed before the font data they read is released.
  Scaler scaler(coordinates);
  FT_Face main = scaler.face(0, font);
  if (!main) return tl::make_unexpected(std::string(kNotAFont));
  auto fallback_face = [&](std::size_t j) -> std::pair<std::size_t, FT_Face> {
    if (!tried[j]) {
      tried[j] = true;
      if (std::optional<i_tarno_common::sharedfonts::FontBlob> blob = fallbacks[j].cache->load(fallbacks[j].info)) {
        fonts.push_back(
            i_tarno_common::sharedfonts::Font{*blob, fallbacks[j].info.index, fallbacks[j].info.attributes});
        // The position in `fonts` doubles as the scaler's slot number, so a GlyphSource is valid
        // for both.
        slot_of[j] = fonts.size() - 1;
      }
    }
    if (!slot_of[j]) return {0, nullptr};
    return {*slot_of[j], scaler.face(*slot_of[j], fonts[*slot_of[j]])};
  };
  RenderedFont result;
  OwnedBitmapFont& bitmap_font = result.font;
  std::vector<GlyphSource> sources;
  for (char32_t c : characters) {
    std::optional<GlyphSource> source;
    if (const FT_UInt glyph = glyph_index(main, c)) source = GlyphSource{0, glyph};
    // The condition stops at the first font with a glyph, so the main font beats every fallback
    // and earlier fallbacks beat later ones.
    for (std::size_t j = 0; !source && j < fallbacks.size(); ++j) {
      // Tests the declared coverage first, which avoids loading a font that cannot help.
      if (!fallbacks[j].info.covers(c)) continue;
      if (auto [slot, face] = fallback_face(j); face)
        if (const FT_UInt glyph = glyph_index(face, c)) source = GlyphSource{slot, glyph};
    }
    // A character found in no font is left out of the record without a message.
    if (!source) continue;
    // Pushed together with the character: index i in `sources`, in the character map and in each
    // glyph list means the same character.
    sources.push_back(*source);
    bitmap_font.character_map.push_back(c);
  }
  if (bitmap_font.character_map.size() > 65535)
    return tl::make_unexpected(
        fmt::format("{} characters, more than the 65535 a bitmap font holds", bitmap_font.character_map.size()));

  // Each worker keeps its own scaler; every task writes its own slots, so
  // the results keep the order of sizes and characters.
  tbb::enumerable_thread_specific<Scaler> scalers(coordinates);
  // From here on `fonts` and `sources` must not change, as the workers read them without a lock.
  std::vector<std::vector<tl::expected<Glyph, std::string>>> rendered(sizes.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, sizes.size(), 1), [&](const tbb::blocked_range<std::size_t>& outer) {
    for (std::size_t s = outer.begin(); s != outer.end(); ++s) {
      // Sized before the inner loop starts, so the tasks only assign to existing elements and
      // nothing is reallocated under them.
      rendered[s].resize(sources.size(), tl::make_unexpected(std::string()));
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, sources.size(), 16),
                        [&](const tbb::blocked_range<std::size_t>& inner) {
                          // Fetched inside the inner task, which starts no further parallel work,
                          // so the thread's scaler is not taken over by another task halfway
                          // through.
                          Scaler& local = scalers.local();
                          for (std::size_t i = inner.begin(); i != inner.end(); ++i)
                            rendered[s][i] = rasterize(local, fonts, sources[i], sizes[s]);
                        });
    }
  });
  for (std::size_t s = 0; s < sizes.size(); ++s) {
    GlyphSet set;
    set.pixel_size = sizes[s];
    std::string error;
    // Stops at the first glyph that does not fit, so a size reports one problem at most.
    for (std::size_t i = 0; i < rendered[s].size() && error.empty(); ++i) {
      if (rendered[s][i])
        set.glyph_data.push_back(std::move(*rendered[s][i]));
      else
        error = fmt::format("the glyph of {} at size {} has {}, beyond what a bitmap font holds",
                            character_name(bitmap_font.character_map[i]), sizes[s], rendered[s][i].error());
    }
    // A size is kept whole or dropped whole: with a glyph missing, the later ones would no longer
    // line up with the character map.
    if (error.empty())
      bitmap_font.glyphs.push_back(std::move(set));
    else
      result.errors.push_back(std::move(error));
  }

  bitmap_font.units_per_em = static_cast<float>(main->units_per_EM);
  // The typographic metrics when the font asks for them, else the
  // horizontal header's; both moved by the font's variations.
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(main, FT_SFNT_OS2));
  // Bit 7 of fsSelection asks for the typographic metrics. Version 0xFFFF is how FreeType marks a
  // font that has no OS/2 table.
  if (os2 && os2->version != 0xFFFF && (os2->fsSelection & (1u << 7))) {
    bitmap_font.ascent = static_cast<float>(os2->sTypoAscender);
    bitmap_font.descent = static_cast<float>(os2->sTypoDescender);
  } else {
    bitmap_font.ascent = static_cast<float>(main->ascender);
    bitmap_font.descent = static_cast<float>(main->descender);
  }
  // The two heights exist from table version 2 on; for older tables the record keeps its initial
  // values.
  if (os2 && os2->version != 0xFFFF && os2->version >= 2) {
    bitmap_font.x_height = static_cast<float>(os2->sxHeight);
    bitmap_font.cap_height = static_cast<float>(os2->sCapHeight);
  }
  // A requested weight is recorded as asked for, even if the font's axis could not reach it;
  // otherwise the font's own weight is used.
  bitmap_font.weight = weight.value_or(font.attributes.weight);
  bitmap_font.italic = font.attributes.style != i_tarno_common::sharedfonts::FontStyle::normal;
  bitmap_font.sdf = false;
  bitmap_font.family_name.assign(family_name.begin(), family_name.end());
  return result;
}

// Gives one record per requested weight for a font with a weight axis, and a single record for any
// other. The first weight that fails discards the records made before it.
tl::expected<std::vector<RenderedFont>, std::string> embed_font_weights(
    std::string family_name, const i_tarno_common::sharedfonts::Font& font, std::span<const FallbackFont> fallbacks,
    const CharacterSet& characters, std::span<const std::int16_t> sizes, const FontWeights& weights) {
  Scaler scaler({});
  FT_Face face = scaler.face(0, font);
  if (!face) return tl::make_unexpected(std::string(kNotAFont));
  // Allocated by FreeType and freed with FT_Done_MM_Var; each way out below has to do that while
  // the scaler's library is alive.
  FT_MM_Var* axes = nullptr;
  std::optional<FT_UInt> weight_axis;
  if (FT_HAS_MULTIPLE_MASTERS(face) && FT_Get_MM_Var(face, &axes) == 0)
    for (FT_UInt i = 0; i < axes->num_axis; ++i)
      if (axes->axis[i].tag == FT_MAKE_TAG('w', 'g', 'h', 't')) {
        weight_axis = i;
        break;
      }
  std::vector<RenderedFont> fonts;
  if (!weight_axis) {
    if (axes) FT_Done_MM_Var(scaler.library(), axes);
    // The requested weights play no part here: the font has one weight to offer, and its own value
    // is recorded.
    auto rendered = embed_font(std::move(family_name), font, fallbacks, characters, sizes, {}, std::nullopt);
    if (!rendered) return tl::make_unexpected(rendered.error());
    fonts.push_back(std::move(*rendered));
    return fonts;
  }

  // Refers into `axes`, so it must not be used after that is freed; the limits are copied out
  // first.
  const FT_Var_Axis& axis = axes->axis[*weight_axis];
  // std::clamp needs its lower bound not to exceed the upper one, so a reversed axis is rejected.
  // Dividing by 65536 turns the 16.16 values back into plain weights for the message.
  if (axis.minimum > axis.maximum) {
    FT_Done_MM_Var(scaler.library(), axes);
    return tl::make_unexpected(fmt::format("its weight axis runs from {} down to {}", axis.minimum / 65536.0,
                                           axis.maximum / 65536.0));
  }
  // The design coordinates of the weight, every other axis at its default;
  // FreeType normalises them through the font's axis maps.
  std::vector<FT_Fixed> design(axes->num_axis);
  for (FT_UInt i = 0; i < axes->num_axis; ++i) design[i] = axes->axis[i].def;
  const FT_Fixed minimum = axis.minimum, maximum = axis.maximum;
  FT_Done_MM_Var(scaler.library(), axes);
  // A design that sets no literal weight is rendered at the regular weight of 400.
  const FontWeights requested = weights.empty() ? FontWeights{400} : weights;
  for (std::uint16_t weight : requested) {
    // Converted to 16.16 and kept within the axis: 700 on an axis from 300 to 600 is rendered at
    // 600. Only this entry changes between rounds.
    design[*weight_axis] = std::clamp<FT_Fixed>(FT_Fixed{weight} * 65536, minimum, maximum);
    std::vector<FT_Fixed> normalized(design.size());
    // Setting design coordinates and reading back blend coordinates yields the normalised values
    // that set_coordinates expects in every scaler.
    if (FT_Set_Var_Design_Coordinates(face, static_cast<FT_UInt>(design.size()), design.data()) != 0 ||
        FT_Get_Var_Blend_Coordinates(face, static_cast<FT_UInt>(normalized.size()), normalized.data()) != 0)
      return tl::make_unexpected(fmt::format("weight {} cannot be set", weight));
    const std::vector<long> coordinates(normalized.begin(), normalized.end());
    auto rendered = embed_font(family_name, font, fallbacks, characters, sizes, coordinates, weight);
    if (!rendered) return tl::make_unexpected(rendered.error());
    fonts.push_back(std::move(*rendered));
  }
  return fonts;
}

namespace {

struct DefaultFont {
  SourcePath path;
  i_tarno_common::sharedfonts::FamilyId family = 0;
  i_tarno_common::sharedfonts::Font font;
};

// Keeps references to the document and the diagnostics for one run, so both must outlive it.
class GlyphEmbedding {
 public:
  GlyphEmbedding(Document& document, BuildDiagnostics& diag) : document_(document), diag_(diag) {}

  // Points at the document's syntax node if there is one, otherwise reports without a position.
  void error(std::string message) {
    if (document_.node)
      diag_.push_error(std::move(message), *document_.node);
    else
      diag_.push_diagnostic({std::move(message), {}, DiagnosticLevel::Error});
  }

  // The font of `family` closest to the regular one, with the file it
  // comes from when it comes from one.
  std::optional<std::pair<i_tarno_common::sharedfonts::Font, std::string>> find(
      const i_tarno_common::sharedfonts::Collection& shared, i_tarno_common::sharedfonts::FamilyId family) {
    // Goes through the matches in query order and takes the first whose data loads, so an
    // unreadable file does not rule out the family.
    for (const i_tarno_common::sharedfonts::FontInfo* info :
         shared.collection.query(family, i_tarno_common::sharedfonts::FontAttributes{}))
      if (std::optional<i_tarno_common::sharedfonts::FontBlob> blob = shared.source_cache->load(*info))
        return std::pair{i_tarno_common::sharedfonts::Font{*blob, info->index, info->attributes}, info->path};
    return std::nullopt;
  }

  // The default font of each exported root, one per family; none after a
  // memory font, which no path can name.
  std::optional<std::vector<DefaultFont>> default_fonts(FontCollection& fonts) {
    std::vector<DefaultFont> defaults;
    // Fonts set through the environment replace the search altogether; the roots' default families
    // are then not looked at.
    if (fonts.shared.environment_fonts && !fonts.shared.environment_fonts->empty()) {
      for (const i_tarno_common::sharedfonts::EnvironmentFont& font : *fonts.shared.environment_fonts)
        defaults.push_back(DefaultFont{SourcePath::file(font.path), family_of(fonts, font.font), font.font});
      return defaults;
    }
    bool memory_font = false;
    for (const ComponentRc& root : document_.exported_roots()) {
      const BindingExpression* binding = root->root_element->binding("default-font-family");
      std::string requested;
      if (binding)
        if (const auto* literal = through_debug_hook(binding->expression).as<Expression::StringLiteral>())
          requested = literal->value;
      std::optional<std::pair<i_tarno_common::sharedfonts::Font, std::string>> found;
      i_tarno_common::sharedfonts::FamilyId family = 0;
      if (!requested.empty())
        if (std::optional<i_tarno_common::sharedfonts::FamilyId> id = fonts.shared.collection.family_id(requested))
          if ((found = find(fonts.shared, *id))) family = *id;
      if (!found)
        for (i_tarno_common::sharedfonts::GenericFamily generic :
             {i_tarno_common::sharedfonts::GenericFamily::system_ui,
              i_tarno_common::sharedfonts::GenericFamily::sans_serif}) {
          for (i_tarno_common::sharedfonts::FamilyId id : fonts.shared.collection.generic_families(generic))
            if ((found = find(fonts.shared, id))) {
              family = id;
              break;
            }
          if (found) break;
        }
      if (!found) {
        error("no font found to embed: install a font, or add one with 'import \"my-font.ttf\";'");
        // Goes on with the next root, so that each root lacking a font is reported.
        continue;
      }
      // The fonts come from a generic family although a name was given. The name was read from
      // `binding`, so that pointer is not null here.
      if (!requested.empty() && family != fonts.shared.collection.family_id(requested)) {
        std::string message = fmt::format(
            "no font found for family '{}', embedding the default font instead; add the font with 'import "
            "\"my-font.ttf\";'",
            requested);
        if (binding->span)
          diag_.push_warning(std::move(message), *binding->span);
        else if (document_.node)
          diag_.push_warning(std::move(message), *document_.node);
        else
          diag_.push_diagnostic({std::move(message), {}, DiagnosticLevel::Warning});
      }
      SourcePath path;
      // An imported font keeps its import path, so that it matches the key in custom_fonts; only
      // then is the path of the system file used.
      if (const auto known = fonts.family_paths.find(family); known != fonts.family_paths.end()) {
        path = known->second;
      } else if (!found->second.empty()) {
        path = SourcePath::file(found->second);
      } else {
        error("internal error: memory fonts are not supported in the compiler");
        // Remembered instead of returning at once, so the remaining roots are still examined
        // before the whole step is given up.
        memory_font = true;
        continue;
      }
      // Another root with the same family then finds this path directly.
      fonts.family_paths.insert_or_assign(family, path);
      // Two roots sharing a default family lead to one embedded font.
      if (std::none_of(defaults.begin(), defaults.end(), [&](const DefaultFont& font) { return font.family == family; }))
        defaults.push_back(DefaultFont{std::move(path), family, std::move(found->first)});
    }
    if (memory_font) return std::nullopt;
    return defaults;
  }

  struct Inputs {
    std::span<const FallbackFont> fallbacks;
    const CharacterSet& characters;
    const PixelSizes& sizes;
    const FontWeights& weights;
  };

  void embed(const FontCollection& fonts, const SourcePath& path, i_tarno_common::sharedfonts::FamilyId family,
             const i_tarno_common::sharedfonts::Font& font, const Inputs& inputs) {
    // The id is checked against the count before the lookup; an id out of range ends in the same
    // error as an empty name.
    const std::string family_name =
        family < fonts.shared.collection.family_count() ? std::string(fonts.shared.collection.family_name(family)) : "";
    if (family_name.empty()) {
      error(fmt::format("internal error: TrueType font without family name encountered: {}", path.display()));
      return;
    }
    // Even a failure that concerns only this font is reported as an error, but the caller goes on
    // with the next font.
    auto rendered = embed_font_weights(family_name, font, inputs.fallbacks, inputs.characters, inputs.sizes,
                                       inputs.weights);
    if (!rendered) {
      if (rendered.error() == kNotAFont)
        error(fmt::format("internal error: failed to parse font: {}", path.display()));
      else
        error(fmt::format("Cannot embed the glyphs of {}: {}", path.display(), rendered.error()));
      return;
    }
    for (RenderedFont& record : *rendered) {
      // The record is still embedded with the sizes that did succeed.
      for (const std::string& problem : record.errors)
        error(fmt::format("Cannot embed the glyphs of {}: {}", path.display(), problem));
      // Taken before the push, so it is the new entry's position: with 3 resources present, the
      // new one is number 3. The generated call passes this number, so existing entries must keep
      // their places.
      const std::size_t index = document_.embedded_resources.size();
      document_.embedded_resources.push_back(EmbeddedResources{
          path, EmbeddedResourceContent{EmbeddedResourceContent::PreRenderedFont{std::move(record.font)}}});
      // Each exported root registers the font itself, since any of them may be the one that is
      // started.
      for (const ComponentRc& root : document_.exported_roots()) {
        Expression::FunctionCall call{{Callable::Builtin{BuiltinFunctionKind::RegisterBitmapFont}}, {}, std::nullopt};
        call.arguments.push_back(Expression::NumberLiteral{static_cast<double>(index), Unit::None});
        root->init_code.font_registration_code.emplace_back(std::move(call));
      }
    }
  }

 private:
  // The family of a loaded font: the one of the entry it was loaded from,
  // by its bytes or by its file, which the shared cache reads once.
  static i_tarno_common::sharedfonts::FamilyId family_of(const FontCollection& fonts,
                                                         const i_tarno_common::sharedfonts::Font& font) {
    const i_tarno_common::sharedfonts::Collection& shared = fonts.shared;
    for (i_tarno_common::sharedfonts::FamilyId id = 0; id < shared.collection.family_count(); ++id)
      for (const i_tarno_common::sharedfonts::FontInfo* info : shared.collection.query(id, font.attributes)) {
        // A file can hold several fonts, so the index must agree as well as the data.
        if (info->index != font.index) continue;
        // Compares the data in memory if the entry has it, otherwise the file's data obtained
        // through the cache.
        if (info->blob ? info->blob == font.data : shared.source_cache->load(*info) == font.data) return id;
      }
    return 0;
  }

  Document& document_;
  BuildDiagnostics& diag_;
};

}  // namespace

// Reads the environment variable and passes its value on as an argument, together with the
// platform's fallback fonts. The other overload does the work without touching the environment for
// sizes.
void embed_glyphs(Document& document, const CompilerConfiguration& config, PixelSizes sizes, FontWeights weights,
                  CharacterSet characters, const FontCollectionHandle& fonts, BuildDiagnostics& diag) {
  std::optional<std::string> font_sizes;
  // Copied into a string, because the buffer returned by getenv may change later.
  if (const char* value = std::getenv("TARNO_FONT_SIZES")) font_sizes = value;
  embed_glyphs(document, config, std::move(sizes), std::move(weights), std::move(characters), fonts, diag,
               std::move(font_sizes), get_fallback_fonts);
}

void embed_glyphs(Document& document, const CompilerConfiguration& config, PixelSizes sizes, FontWeights weights,
                  CharacterSet characters, const FontCollectionHandle& fonts, BuildDiagnostics& diag,
                  std::optional<std::string> font_sizes,
                  const std::function<std::vector<FallbackFont>()>& fallback_fonts) {
  GlyphEmbedding embedding(document, diag);
  // Without a constant scale factor the sizes are taken as they are.
  const float scale_factor = config.const_scale_factor.value_or(1.0f);
  // Adds printable ASCII except the backtick, 94 characters, whether or not a literal uses them;
  // text composed at run time can draw on them.
  for (char32_t c = 32; c <= 126; ++c)
    if (c != U'`') characters.insert(c);
  characters.insert(U'\u25CF');
  characters.insert(U'\u2026');
  // A value that is not valid UTF-8 is ignored without a message, as though the variable were not
  // set.
  if (font_sizes && !first_invalid_utf8(*font_sizes))
    if (auto added = add_font_sizes(*font_sizes, scale_factor, sizes); !added) {
      // A malformed list ends the step before any font is embedded.
      embedding.error(fmt::format("Invalid font size '{}' specified in `TARNO_FONT_SIZES`", added.error()));
      return;
    }
  const std::vector<FallbackFont> fallbacks = fallback_fonts();
  // Holds references to these locals and parameters, which must stay unchanged until the last
  // embed call.
  const GlyphEmbedding::Inputs inputs{fallbacks, characters, sizes, weights};

  // This copy keeps the shared collection alive. It is declared before the lock, so the lock is
  // released first.
  FontCollectionHandle handle = fonts;
  SharedFontCollection::Locked collection = handle->lock();
  std::optional<std::vector<DefaultFont>> defaults = embedding.default_fonts(*collection);
  if (!defaults) return;
  for (const DefaultFont& font : *defaults) {
    // A default font that was also imported would otherwise be embedded a second time by the loop
    // below.
    collection->custom_fonts.erase(font.path);
    embedding.embed(*collection, font.path, font.family, font.font, inputs);
  }
  // The imported fonts that no root uses as its default follow after the default ones, with the
  // same sizes, weights and characters.
  for (const auto& [path, custom] : collection->custom_fonts)
    embedding.embed(*collection, path, custom.family, custom.font, inputs);
}

}  // namespace i_tarno_compiler::passes
