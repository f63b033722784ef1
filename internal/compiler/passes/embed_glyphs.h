// The fonts a compilation that pre-renders works with: one collection of the
// system fonts, the environment's font files and the font files the compiled
// documents import, built on first use and used behind a lock, so that SVG
// images and glyph rendering see the same fonts.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "common/sharedfonts.h"
#include "compiler/syntax/source_path.h"

namespace i_tarno_compiler::passes::embed_glyphs {

namespace sharedfonts = i_tarno_common::sharedfonts;

// The font an imported file provides: its family as the collection knows it.
struct CustomFont {
  sharedfonts::FamilyId family = 0;
  sharedfonts::Font font;
};

struct FontCollection {
  sharedfonts::Collection shared;
  // The file that provides each imported family; the last file wins.
  std::map<sharedfonts::FamilyId, source_path::SourcePath> family_paths;
  // One entry per imported file that holds a font. Glyph embedding removes the
  // files it embeds as default fonts.
  std::map<source_path::SourcePath, CustomFont> custom_fonts;
};

// One imported font file and its bytes, in import order.
using FontData = std::vector<std::pair<source_path::SourcePath, std::vector<std::uint8_t>>>;

// The collection of the system fonts; tests give a collection of their own.
using PlatformFonts = std::function<sharedfonts::FontCollection()>;

// Adds `fonts` to the platform collection and records what each file provides.
// Data that holds no font is left out without a word.
FontCollection build_font_collection(sharedfonts::FontCollection platform, FontData fonts);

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
FontCollectionHandle shared_font_collection(FontData fonts,
                                            PlatformFonts platform = sharedfonts::FontCollection::with_platform_fonts);

}  // namespace i_tarno_compiler::passes::embed_glyphs
