// Glyphs pre-rendered for devices, so that the software renderer draws text
// without font files: the fonts a compilation that pre-renders works with
// (one collection of the system fonts, the environment's font files and the
// font files the compiled documents import, built on first use and used
// behind a lock, so that SVG images and glyph rendering see the same fonts),
// the sizes, weights and characters a document uses, and the bitmap fonts
// rasterised from them on the worker pool.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "common/bitmapfont.h"
#include "common/sharedfonts.h"
#include "compiler/loader/configuration.h"
#include "compiler/object_tree/forward.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/source_path.h"

namespace i_tarno_compiler::passes {

// The font an imported file provides: its family as the collection knows it.
struct CustomFont {
  i_tarno_common::sharedfonts::FamilyId family = 0;
  i_tarno_common::sharedfonts::Font font;
};

struct FontCollection {
  i_tarno_common::sharedfonts::Collection shared;
  // The file that provides each imported family; the last file wins.
  std::map<i_tarno_common::sharedfonts::FamilyId, SourcePath> family_paths;
  // One entry per imported file that holds a font. Glyph embedding removes the
  // files it embeds as default fonts.
  std::map<SourcePath, CustomFont> custom_fonts;
};

// One imported font file and its bytes, in import order.
using FontData = std::vector<std::pair<SourcePath, std::vector<std::uint8_t>>>;

// The collection of the system fonts; tests give a collection of their own.
using PlatformFonts = std::function<i_tarno_common::sharedfonts::FontCollection()>;

// Adds `fonts` to the platform collection and records what each file provides.
// Data that holds no font is left out without a word.
FontCollection build_font_collection(i_tarno_common::sharedfonts::FontCollection platform, FontData fonts);

// A collection built at most once, on the first `lock`, from the input it
// was made with; every later use goes through the same lock.
class SharedFontCollection {
 public:
  SharedFontCollection(FontData fonts, PlatformFonts platform);

  class Locked {
   public:
    FontCollection& operator*() const { return *collection_; }
    FontCollection* operator->() const { return collection_; }

   private:
    friend class SharedFontCollection;
    Locked(std::unique_lock<std::mutex> lock, FontCollection& collection)
        : lock_(std::move(lock)), collection_(&collection) {}
    std::unique_lock<std::mutex> lock_;
    FontCollection* collection_;
  };

  // Builds the collection when no one has yet, then holds the lock.
  Locked lock();

 private:
  std::mutex mutex_;
  // Dropped once the collection is built.
  std::optional<std::pair<FontData, PlatformFonts>> input_;
  std::optional<FontCollection> collection_;
};

using FontCollectionHandle = std::shared_ptr<SharedFontCollection>;

// Takes over `fonts`; no font work happens until the first `lock`.
FontCollectionHandle shared_font_collection(
    FontData fonts, PlatformFonts platform = i_tarno_common::sharedfonts::FontCollection::with_platform_fonts);

// Kept ascending without duplicates.
using PixelSizes = std::vector<std::int16_t>;
using FontWeights = std::vector<std::uint16_t>;
using CharacterSet = std::set<char32_t>;

void insert_size(PixelSizes& sizes, std::int16_t size);
void insert_weight(FontWeights& weights, std::uint16_t weight);

// `value` at the scale, clamped to 16 bits and truncated toward zero; NaN is 0.
std::int16_t scaled_pixel_size(double value, double scale_factor);

// The literal pixel font sizes (at the scale) and weights of text elements
// and windows of `component` and its sub-components.
void collect_font_sizes_used(const ComponentRc& component, double scale_factor, PixelSizes& sizes);
void collect_font_weights_used(const ComponentRc& component, FontWeights& weights);
// Every character of every string literal of the component.
void scan_string_literals(const ComponentRc& component, CharacterSet& characters);

// Adds the comma-separated sizes of `value` (as TARNO_FONT_SIZES gives them)
// at the scale; the first entry that is not a number is the error's text.
tl::expected<void, std::string> add_font_sizes(std::string_view value, float scale_factor, PixelSizes& sizes);

// A font that gives characters the embedded font lacks, read from its file
// only once a character it covers needs it.
struct FallbackFont {
  i_tarno_common::sharedfonts::FontInfo info;
  std::shared_ptr<i_tarno_common::sharedfonts::SourceCache> cache;

  // A font already loaded, taken to cover every character it maps.
  static FallbackFont loaded(const i_tarno_common::sharedfonts::Font& font);
};

// The fonts of the system-ui, sans-serif and emoji families, in that order,
// each once.
std::vector<FallbackFont> get_fallback_fonts();

// A bitmap font and what of it could not be rendered: a size whose glyphs
// do not fit the record's 16-bit fields is left out and named here.
struct RenderedFont {
  i_tarno_common::OwnedBitmapFont font;
  std::vector<std::string> errors;
};

// One record of `font` at every size of `sizes`, for the characters of
// `characters` that it or a fallback has. `coordinates` are normalised
// variation coordinates (16.16, one per axis), empty for the default
// instance; `weight` overrides the font's own.
tl::expected<RenderedFont, std::string> embed_font(std::string family_name,
                                                   const i_tarno_common::sharedfonts::Font& font,
                                                   std::span<const FallbackFont> fallbacks,
                                                   const CharacterSet& characters, std::span<const std::int16_t> sizes,
                                                   std::span<const long> coordinates,
                                                   std::optional<std::uint16_t> weight);

// The records of one font file: one, or one per weight (an empty list counts
// as 400) when the font varies its weight. An error when the data is no font.
tl::expected<std::vector<RenderedFont>, std::string> embed_font_weights(
    std::string family_name, const i_tarno_common::sharedfonts::Font& font, std::span<const FallbackFont> fallbacks,
    const CharacterSet& characters, std::span<const std::int16_t> sizes, const FontWeights& weights);

// The pass: embeds the default fonts (the environment's, or each exported
// root's "default-font-family" or the default family), then every other
// imported font, as bitmap fonts registered by every exported root.
// TARNO_FONT_SIZES adds sizes. Holds the collection's lock throughout.
void embed_glyphs(Document& document, const CompilerConfiguration& config, PixelSizes sizes, FontWeights weights,
                  CharacterSet characters, const FontCollectionHandle& fonts, BuildDiagnostics& diag);
// The same with the TARNO_FONT_SIZES value and the fallback fonts given;
// the fallbacks are asked for only once the sizes are valid.
void embed_glyphs(Document& document, const CompilerConfiguration& config, PixelSizes sizes, FontWeights weights,
                  CharacterSet characters, const FontCollectionHandle& fonts, BuildDiagnostics& diag,
                  std::optional<std::string> font_sizes,
                  const std::function<std::vector<FallbackFont>()>& fallback_fonts);

}  // namespace i_tarno_compiler::passes
