/*
 * Gathers font families from fontconfig and from in-memory blobs, and finds and loads fonts from
 * them. Platform fonts enter as a path with attributes and coverage, while blobs are parsed
 * through FreeType and keep their bytes. Both ways go through family_for_name, whose ids index the
 * family vector. query orders a family's fonts by match_key, and fallback_for and
 * get_font_for_info build on that order. FreeType work runs under one process-wide mutex, but the
 * collection has no lock of its own.
 */
#include "common/sharedfonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>
#include <fontconfig/fcfreetype.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <tuple>

namespace i_tarno_common::sharedfonts {
namespace {

// Starts at 1 because id 0 marks an empty blob: FontBlob's bool test and its equality look at the
// id alone.
std::atomic<std::uint64_t> next_blob_id{1};

std::string lower(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values other than EOF, which bytes above 127 become
  // where char is signed, hence the inner cast.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// fontconfig's slant constants rise from roman through italic to oblique, so oblique has to be
// tested first; in the other order oblique fonts would be reported as italic.
FontStyle style_from_slant(int slant) {
  if (slant >= FC_SLANT_OBLIQUE) return FontStyle::oblique;
  if (slant >= FC_SLANT_ITALIC) return FontStyle::italic;
  return FontStyle::normal;
}

// Turns fontconfig's bitmap pages into the sorted, disjoint ranges that FontInfo::covers bisects.
// Code points arrive in rising order, so a new one either extends the last range, even across a
// page border, or starts another.
std::vector<std::pair<char32_t, char32_t>> coverage_of(const FcCharSet* charset) {
  std::vector<std::pair<char32_t, char32_t>> ranges;
  if (charset == nullptr) return ranges;
  FcChar32 map[FC_CHARSET_MAP_SIZE];
  FcChar32 next = 0;
  for (FcChar32 base = FcCharSetFirstPage(charset, map, &next); base != FC_CHARSET_DONE;
       base = FcCharSetNextPage(charset, map, &next)) {
    for (int word = 0; word < FC_CHARSET_MAP_SIZE; ++word) {
      if (map[word] == 0) continue;
      for (int bit = 0; bit < 32; ++bit) {
        if ((map[word] & (1u << bit)) == 0) continue;
        // With base 0, word 2 and bit 1 give 2 * 32 + 1 = 65, the letter A. Bits 2 to 26 extend
        // that range to {65, 90}; a later 97 starts a new one.
        char32_t c = base + static_cast<FcChar32>(word * 32 + bit);
        if (!ranges.empty() && ranges.back().second + 1 == c)
          ranges.back().second = c;
        else
          ranges.push_back({c, c});
      }
    }
  }
  return ranges;
}

// Reads family, attributes and coverage of one fontconfig pattern.
bool read_pattern(FcPattern* pattern, std::string& family, FontAttributes& attributes,
                  std::vector<std::pair<char32_t, char32_t>>& coverage) {
  FcChar8* name = nullptr;
  if (FcPatternGetString(pattern, FC_FAMILY, 0, &name) != FcResultMatch || name == nullptr) return false;
  family = reinterpret_cast<const char*>(name);
  // A failed FcPatternGetInteger leaves its variable alone, so these defaults stand for a property
  // the pattern lacks.
  int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, width = FC_WIDTH_NORMAL;
  FcPatternGetInteger(pattern, FC_WEIGHT, 0, &weight);
  FcPatternGetInteger(pattern, FC_SLANT, 0, &slant);
  FcPatternGetInteger(pattern, FC_WIDTH, 0, &width);
  // fontconfig has its own weight scale, on which bold is 200 and converts to 700. Clamping before
  // the cast keeps a negative result from wrapping to a large weight.
  attributes.weight = static_cast<std::uint16_t>(std::clamp(FcWeightToOpenType(weight), 1, 1000));
  attributes.style = style_from_slant(slant);
  attributes.width = static_cast<float>(width) / 100.0f;
  FcCharSet* charset = nullptr;
  if (FcPatternGetCharSet(pattern, FC_CHARSET, 0, &charset) == FcResultMatch) coverage = coverage_of(charset);
  return true;
}

// FreeType is not safe for concurrent face creation on one library.
std::mutex freetype_mutex;
// Created once, on first use, and kept until the process ends. Null when FreeType fails to
// initialise, so callers check for it; they also hold freetype_mutex.
FT_Library freetype_library() {
  static FT_Library library = [] {
    FT_Library created = nullptr;
    FT_Init_FreeType(&created);
    return created;
  }();
  return library;
}

// The CSS font-matching order as a sort key: smaller is closer.
std::tuple<float, int, int> match_key(const FontAttributes& font, const FontAttributes& wanted) {
  // Tuples compare left to right, so any width difference outweighs style, and style outweighs
  // weight. The distance is absolute: a font 0.25 narrower ties with one 0.25 wider.
  float width = std::fabs(font.width - wanted.width);
  static constexpr int style_rank[3][3] = {
      // wanted normal: normal, oblique, italic; italic: italic, oblique, normal; oblique: oblique, italic, normal
      {0, 2, 1},
      {2, 0, 1},
      {2, 1, 0},
  };
  int style = style_rank[static_cast<int>(wanted.style)][static_cast<int>(font.style)];
  int w = font.weight, desired = wanted.weight;
  int weight;
  // The offsets 1000 and 2000 keep the preference bands apart, as weights of 1 to 1000 differ by
  // less than 1000. For 400 wanted, 500 scores 100, 300 scores 1100 and 700 scores 2300; for 700
  // wanted, 900 scores 200 and 600 scores 1100.
  if (w == desired) {
    weight = 0;
  } else if (desired >= 400 && desired <= 500) {
    if (w > desired && w <= 500)
      weight = w - desired;
    else if (w < desired)
      weight = 1000 + (desired - w);
    else
      weight = 2000 + (w - desired);
  } else if (desired < 400) {
    weight = w < desired ? desired - w : 1000 + (w - desired);
  } else {
    weight = w > desired ? w - desired : 1000 + (desired - w);
  }
  return {width, style, weight};
}

bool is_regular_file(const std::string& path, std::uintmax_t* size) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  *size = static_cast<std::uintmax_t>(info.st_size);
  return true;
}

constexpr std::uintmax_t max_environment_font_bytes = 64u << 20;

// The bytes of an environment font file, when it is a regular file of at most 64 MiB that
// starts like a font.
std::optional<std::vector<std::uint8_t>> read_environment_font(const std::string& path) {
  // The stat comes before the open so that a pipe or device is turned away unopened, and the size
  // limit comes before the buffer is allocated.
  std::uintmax_t size = 0;
  if (!is_regular_file(path, &size)) {
    spdlog::debug("font path {}: not a regular file, skipped", path);
    return std::nullopt;
  }
  if (size > max_environment_font_bytes) {
    spdlog::debug("font path {}: {} bytes, more than a font file may have, skipped", path, size);
    return std::nullopt;
  }
  std::ifstream file(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (!file || !file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    spdlog::debug("font path {}: cannot be read, skipped", path);
    return std::nullopt;
  }
  if (!has_font_signature(bytes)) {
    spdlog::debug("font path {}: not a font file, skipped", path);
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

FontBlob FontBlob::from_bytes(std::vector<std::uint8_t> bytes) {
  FontBlob blob;
  blob.owned_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  // The view is taken only once the vector sits in its final place on the heap. Copies of the blob
  // share owned_, so their spans stay valid after this blob is gone.
  blob.bytes_ = *blob.owned_;
  blob.id_ = next_blob_id.fetch_add(1);
  return blob;
}

FontBlob FontBlob::from_static(std::span<const std::uint8_t> bytes) {
  FontBlob blob;
  blob.bytes_ = bytes;
  blob.id_ = next_blob_id.fetch_add(1);
  return blob;
}

bool FontInfo::covers(char32_t c) const {
  // Finds the first range starting after c; only the one before it can hold c. With {65, 90} and
  // {97, 122}, c = 93 stops at the second range, and the first ends at 90, so the answer is false.
  // Empty coverage also gives false.
  auto it = std::upper_bound(coverage.begin(), coverage.end(), c,
                             [](char32_t value, const auto& range) { return value < range.first; });
  return it != coverage.begin() && c <= std::prev(it)->second;
}

bool has_font_signature(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return false;
  std::string_view tag(reinterpret_cast<const char*>(bytes.data()), 4);
  // The first tag begins with a zero byte, so its length is given explicitly; a view built from
  // the bare literal would be empty.
  return tag == std::string_view("\0\1\0\0", 4) || tag == "OTTO" || tag == "true" || tag == "typ1" ||
         tag == "ttcf" || tag == "wOFF" || tag == "wOF2";
}

FamilyId FontCollection::family_for_name(std::string_view name) {
  std::string key = lower(name);
  // The id is the vector's size before the push, which is the index the new family gets. Spellings
  // that differ only in case share one entry, and the first one seen stays as the display name.
  auto [it, inserted] = ids_by_lower_name_.try_emplace(key, static_cast<FamilyId>(families_.size()));
  if (inserted) families_.push_back({std::string(name), {}});
  return it->second;
}

FontCollection FontCollection::with_platform_fonts() {
  FontCollection collection;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return collection;
  FcPattern* all = FcPatternCreate();
  FcObjectSet* objects =
      FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_CHARSET, nullptr);
  FcFontSet* fonts = FcFontList(config, all, objects);
  if (fonts != nullptr) {
    // Sorted by file and index, so that the collection does not depend on the order of a
    // directory listing.
    std::vector<FontInfo> found;
    std::vector<std::string> names;
    for (int i = 0; i < fonts->nfont; ++i) {
      FontInfo info;
      std::string family;
      FcChar8* file = nullptr;
      if (!read_pattern(fonts->fonts[i], family, info.attributes, info.coverage)) continue;
      if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
      int index = 0;
      FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index);
      info.path = reinterpret_cast<const char*>(file);
      info.index = static_cast<std::uint32_t>(index);
      found.push_back(std::move(info));
      names.push_back(std::move(family));
    }
    // found and names are parallel, so the sort moves indexes and leaves both in place. Family ids
    // are handed out in this order as well.
    std::vector<std::size_t> order(found.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return std::tie(found[a].path, found[a].index) < std::tie(found[b].path, found[b].index);
    });
    for (std::size_t i : order) {
      FamilyId id = collection.family_for_name(names[i]);
      found[i].family = id;
      collection.families_[id].fonts.push_back(std::move(found[i]));
    }
    FcFontSetDestroy(fonts);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(all);

  static constexpr std::pair<GenericFamily, const char*> generics[] = {
      {GenericFamily::serif, "serif"},         {GenericFamily::sans_serif, "sans-serif"},
      {GenericFamily::monospace, "monospace"}, {GenericFamily::cursive, "cursive"},
      {GenericFamily::fantasy, "fantasy"},     {GenericFamily::system_ui, "system-ui"},
      {GenericFamily::ui_sans_serif, "sans-serif"}, {GenericFamily::emoji, "emoji"},
  };
  for (auto [generic, name] : generics) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name));
    // Substitution expands one generic name into the configuration's preference list of families.
    // Names the collection lacks are dropped and repeats removed. This has to follow the adding of
    // fonts, or each lookup would miss.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    std::vector<FamilyId> ids;
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
      auto id = collection.family_id(reinterpret_cast<const char*>(family));
      if (id && std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(*id);
    }
    FcPatternDestroy(pattern);
    collection.generic_[static_cast<std::uint8_t>(generic)] = std::move(ids);
  }
  FcConfigDestroy(config);
  return collection;
}

// Opening face 0 is enough, since FreeType reports the total there. The mutex is not recursive, so
// code that already holds it, such as register_fonts, must not call this.
std::uint32_t face_count(std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(freetype_mutex);
  FT_Library library = freetype_library();
  FT_Face face = nullptr;
  if (library == nullptr || FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) != 0)
    return 0;
  auto count = static_cast<std::uint32_t>(face->num_faces);
  FT_Done_Face(face);
  return count;
}

std::vector<RegisteredFamily> FontCollection::register_fonts(const FontBlob& blob) {
  std::vector<RegisteredFamily> registered;
  std::lock_guard lock(freetype_mutex);
  FT_Library library = freetype_library();
  if (library == nullptr) return registered;
  // One is a starting value that lets the loop open face 0, which supplies the real count. A face
  // that fails to open ends the loop, but faces added before it stay registered.
  FT_Long face_count = 1;
  for (FT_Long index = 0; index < face_count; ++index) {
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, blob.bytes().data(), static_cast<FT_Long>(blob.bytes().size()), index, &face) != 0)
      break;
    face_count = face->num_faces;
    FcPattern* pattern = FcFreeTypeQueryFace(face, reinterpret_cast<const FcChar8*>(""), static_cast<unsigned>(index),
                                             nullptr);
    FontInfo info;
    std::string family;
    if (pattern != nullptr && read_pattern(pattern, family, info.attributes, info.coverage)) {
      FamilyId id = family_for_name(family);
      info.family = id;
      info.blob = blob;
      info.index = static_cast<std::uint32_t>(index);
      auto existing = std::find_if(registered.begin(), registered.end(), [&](auto& r) { return r.id == id; });
      if (existing == registered.end()) existing = registered.insert(registered.end(), RegisteredFamily{id, {}});
      existing->fonts.push_back(info.attributes);
      // Growing this vector can move its elements, so pointers from an earlier query or
      // fallback_for may dangle. Nothing looks for duplicates: registering a blob twice lists its
      // fonts twice.
      families_[id].fonts.push_back(std::move(info));
    }
    if (pattern != nullptr) FcPatternDestroy(pattern);
    FT_Done_Face(face);
  }
  return registered;
}

std::optional<FamilyId> FontCollection::family_id(std::string_view name) const {
  auto it = ids_by_lower_name_.find(lower(name));
  if (it == ids_by_lower_name_.end()) return std::nullopt;
  return it->second;
}

std::span<const FamilyId> FontCollection::generic_families(GenericFamily generic) const {
  auto it = generic_.find(static_cast<std::uint8_t>(generic));
  if (it == generic_.end()) return {};
  return it->second;
}

void FontCollection::set_generic_families(GenericFamily generic, std::vector<FamilyId> families) {
  generic_[static_cast<std::uint8_t>(generic)] = std::move(families);
}

std::vector<const FontInfo*> FontCollection::query(FamilyId family, FontAttributes attributes) const {
  std::vector<const FontInfo*> fonts;
  if (family >= families_.size()) return fonts;
  for (const FontInfo& font : families_[family].fonts) fonts.push_back(&font);
  // Stable, so fonts with equal keys keep their registration order and a tie is settled the same
  // way each time.
  std::stable_sort(fonts.begin(), fonts.end(), [&](const FontInfo* a, const FontInfo* b) {
    return match_key(a->attributes, attributes) < match_key(b->attributes, attributes);
  });
  return fonts;
}

const FontInfo* FontCollection::fallback_for(char32_t c, std::span<const FamilyId> preferred,
                                             FontAttributes attributes) const {
  // query sorts before coverage is tested, so the first font that covers c is also the closest in
  // its family. The second loop below visits preferred families again, which cannot change the
  // result.
  auto best_in = [&](FamilyId family) -> const FontInfo* {
    for (const FontInfo* font : query(family, attributes))
      if (font->covers(c)) return font;
    return nullptr;
  };
  for (FamilyId family : preferred)
    if (const FontInfo* font = best_in(family)) return font;
  for (FamilyId family = 0; family < families_.size(); ++family)
    if (const FontInfo* font = best_in(family)) return font;
  return nullptr;
}

struct SourceCache::State {
  std::mutex mutex;
  std::unordered_map<std::string, FontBlob> by_path;
};

SourceCache::SourceCache() : state_(std::make_shared<State>()) {}

std::shared_ptr<SourceCache> SourceCache::shared() {
  static std::shared_ptr<SourceCache> cache = std::make_shared<SourceCache>();
  return cache;
}

std::optional<FontBlob> SourceCache::load(const FontInfo& font) {
  if (font.blob) return font.blob;
  // The lock is held through the read, so threads asking for the same path read it once and get
  // the same blob id. A failed or empty read stores nothing, and the next call tries again.
  std::lock_guard lock(state_->mutex);
  if (auto it = state_->by_path.find(font.path); it != state_->by_path.end()) return it->second;
  std::ifstream file(font.path, std::ios::binary);
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return std::nullopt;
  FontBlob blob = FontBlob::from_bytes(std::move(bytes));
  state_->by_path.emplace(font.path, blob);
  return blob;
}

std::optional<Font> get_font_for_info(const FontCollection& collection, SourceCache& cache, FamilyId family,
                                      FontAttributes attributes) {
  std::vector<const FontInfo*> fonts = collection.query(family, attributes);
  if (fonts.empty()) return std::nullopt;
  std::optional<FontBlob> blob = cache.load(*fonts.front());
  if (!blob) return std::nullopt;
  return Font{*blob, fonts.front()->index, fonts.front()->attributes};
}

Collection init_collection(FontCollection collection, bool use_shared_source_cache) {
  std::shared_ptr<SourceCache> cache =
      use_shared_source_cache ? SourceCache::shared() : std::make_shared<SourceCache>();
  std::set<std::filesystem::path> registered_paths;
  auto environment_fonts = std::make_shared<std::vector<EnvironmentFont>>();
  std::vector<FamilyId> environment_families;

  auto register_file = [&](const std::string& path) {
    // Normalising is purely textual: a/./b.ttf and a/b.ttf count as one file, a symbolic link and
    // its target as two. The path is recorded before the read, so a skipped file is not tried
    // again.
    std::filesystem::path key = std::filesystem::path(path).lexically_normal();
    if (!registered_paths.insert(key).second) return;
    std::optional<std::vector<std::uint8_t>> bytes = read_environment_font(path);
    if (!bytes) return;
    FontBlob blob = FontBlob::from_bytes(std::move(*bytes));
    std::vector<RegisteredFamily> families = collection.register_fonts(blob);
    for (const RegisteredFamily& family : families)
      if (std::find(environment_families.begin(), environment_families.end(), family.id) == environment_families.end())
        environment_families.push_back(family.id);
    if (families.empty() || families.front().fonts.empty()) return;
    if (auto font = get_font_for_info(collection, *cache, families.front().id, families.front().fonts.front()))
      environment_fonts->push_back({path, std::move(*font)});
  };

  if (const char* default_font = std::getenv("TARNO_DEFAULT_FONT")) register_file(default_font);
  if (const char* font_path = std::getenv("TARNO_FONT_PATH")) {
    std::string_view entries(font_path);
    while (true) {
      std::size_t colon = entries.find(':');
      // When no colon is left, substr takes the rest of the text, so the last entry needs no
      // special case. a::b yields a, an empty entry that is passed over, and b.
      std::string entry(entries.substr(0, colon));
      std::uintmax_t size = 0;
      if (is_regular_file(entry, &size)) {
        register_file(entry);
      } else if (!entry.empty()) {
        std::error_code error;
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(entry, error))
          names.push_back(item.path().filename().string());
        // Directory order is the file system's; sorted, the families come out the same on
        // every machine.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) register_file((std::filesystem::path(entry) / name).string());
      }
      if (colon == std::string_view::npos) break;
      entries.remove_prefix(colon + 1);
    }
  }
  if (!environment_families.empty()) {
    // These calls replace the lists fontconfig gave rather than extend them. With no environment
    // families the platform lists stay as they are.
    collection.set_generic_families(GenericFamily::sans_serif, environment_families);
    collection.set_generic_families(GenericFamily::system_ui, environment_families);
    collection.set_generic_families(GenericFamily::ui_sans_serif, environment_families);
  }
  return {std::move(collection), std::move(cache), std::move(environment_fonts)};
}

}  // namespace i_tarno_common::sharedfonts
