// The shared font collection: the platform's installed fonts (through fontconfig) plus the
// font files named by TARNO_DEFAULT_FONT and TARNO_FONT_PATH, whose families become the
// default sans-serif families. Every consumer of fonts (text layout, renderers, SVG images,
// the compiler's embedding) works on one of these.
//
// A `FontCollection` matches fonts by family and attributes with the CSS font-matching
// order and finds fonts that cover a character for fallback; font bytes are read lazily
// through a `SourceCache`. A collection is built on one thread and then used by one thread
// at a time; blob ids and the shared source cache are safe across threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace i_tarno_common::sharedfonts {

// Font bytes with a process-wide unique id; copies share the bytes.
class FontBlob {
 public:
  FontBlob() = default;
  static FontBlob from_bytes(std::vector<std::uint8_t> bytes);
  // `bytes` stays valid for the rest of the program; nothing is copied.
  static FontBlob from_static(std::span<const std::uint8_t> bytes);

  std::span<const std::uint8_t> bytes() const { return bytes_; }
  std::uint64_t id() const { return id_; }
  explicit operator bool() const { return id_ != 0; }
  friend bool operator==(const FontBlob& a, const FontBlob& b) { return a.id_ == b.id_; }

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> owned_;
  std::span<const std::uint8_t> bytes_;
  std::uint64_t id_ = 0;
};

enum class FontStyle : std::uint8_t { normal, italic, oblique };

struct FontAttributes {
  // 1 is normal; 0.5 ultra-condensed, 2 ultra-expanded.
  float width = 1.0f;
  FontStyle style = FontStyle::normal;
  // CSS weight, 400 regular.
  std::uint16_t weight = 400;
  friend bool operator==(const FontAttributes&, const FontAttributes&) = default;
};

using FamilyId = std::uint32_t;

enum class GenericFamily : std::uint8_t { serif, sans_serif, monospace, cursive, fantasy, system_ui, ui_sans_serif, emoji };

// A loaded font: its bytes, its index among the faces of the bytes, its attributes.
struct Font {
  FontBlob data;
  std::uint32_t index = 0;
  FontAttributes attributes;
};

// What the collection knows of one font before it is loaded.
struct FontInfo {
  FamilyId family = 0;
  // A file path for platform fonts, else empty and `blob` holds the bytes.
  std::string path;
  FontBlob blob;
  std::uint32_t index = 0;
  FontAttributes attributes;
  // Sorted code-point ranges [first, last] the font covers.
  std::vector<std::pair<char32_t, char32_t>> coverage;

  bool covers(char32_t c) const;
};

struct RegisteredFamily {
  FamilyId id = 0;
  std::vector<FontAttributes> fonts;
};

class FontCollection {
 public:
  FontCollection() = default;
  // Every font fontconfig lists (FONTCONFIG_FILE chooses the configuration), with the
  // generic families as fontconfig resolves them.
  static FontCollection with_platform_fonts();

  // Registers every face of `blob`; the families found, in face order, each with the
  // attributes of its new fonts. Bytes that hold no font register nothing.
  std::vector<RegisteredFamily> register_fonts(const FontBlob& blob);

  // Case-insensitive.
  std::optional<FamilyId> family_id(std::string_view name) const;
  std::string_view family_name(FamilyId family) const { return families_.at(family).name; }
  std::span<const FamilyId> generic_families(GenericFamily generic) const;
  void set_generic_families(GenericFamily generic, std::vector<FamilyId> families);

  // The family's fonts, closest to `attributes` first (CSS font matching: width, then
  // style, then weight).
  std::vector<const FontInfo*> query(FamilyId family, FontAttributes attributes) const;
  // Any font covering `c`, for fallback: fonts of `preferred` families first, then every
  // family in registration order; the closest to `attributes` within a family.
  const FontInfo* fallback_for(char32_t c, std::span<const FamilyId> preferred, FontAttributes attributes) const;
  std::size_t family_count() const { return families_.size(); }

 private:
  struct Family {
    std::string name;
    std::vector<FontInfo> fonts;
  };
  FamilyId family_for_name(std::string_view name);
  std::vector<Family> families_;
  std::unordered_map<std::string, FamilyId> ids_by_lower_name_;
  std::unordered_map<std::uint8_t, std::vector<FamilyId>> generic_;
};

// Loaded font bytes by path; the shared one serves every collection of the process.
class SourceCache {
 public:
  SourceCache();
  static std::shared_ptr<SourceCache> shared();
  // The bytes of `font`, read on first use; none when the file cannot be read.
  std::optional<FontBlob> load(const FontInfo& font);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct EnvironmentFont {
  std::string path;
  Font font;
};

struct Collection {
  FontCollection collection;
  std::shared_ptr<SourceCache> source_cache;
  // One entry per environment font file that yielded a font; shared by copies.
  std::shared_ptr<const std::vector<EnvironmentFont>> environment_fonts;
};

// Adds the environment's font files to `collection` (TARNO_DEFAULT_FONT first, then each
// ":"-separated entry of TARNO_FONT_PATH, a directory one level deep) and makes their
// families the sans-serif, system-ui and ui-sans-serif families. Only regular files of at
// most 64 MiB that start with a font signature are read; the others are skipped with a
// debug-level log line. Never fails.
Collection init_collection(FontCollection collection, bool use_shared_source_cache);

// The font of `family` closest to `attributes`, loaded; none when nothing loads.
std::optional<Font> get_font_for_info(const FontCollection& collection, SourceCache& cache, FamilyId family,
                                      FontAttributes attributes);

// The number of faces FreeType reads from `bytes`: several for a collection file, 0 for
// data that is no font.
std::uint32_t face_count(std::span<const std::uint8_t> bytes);

// Whether `bytes` start like a font file (TrueType, OpenType, collections, WOFF).
bool has_font_signature(std::span<const std::uint8_t> bytes);

}  // namespace i_tarno_common::sharedfonts
