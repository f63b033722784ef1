// Fonts of SVG text: the resolver an SVG renderer asks which font draws a text element and
// which font falls back for a character the chosen ones lack, answered from the shared
// font collection, and the renderer's own font database the answers are loaded into.
//
// Each font file is loaded into a database once per registration cache, however many text
// elements use it. The cache is locked for one registration; the callbacks keep no other
// state, so one set of options serves renderers on several threads, and the find-font
// callback guards its own collection.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "common/sharedfonts.h"

namespace i_tarno_common::sharedfonts::svg {

using QueryFamily = std::variant<std::string, FamilyId, GenericFamily>;

struct QueryAttributes {
  // Stretch ratio, 1 normal.
  float width = 1.0f;
  FontStyle style = FontStyle::normal;
  float weight = 400;
};

// The first font of the families, in order, that the query yields and that maps
// `character` (when one is asked for) to a glyph; names the collection lacks add nothing.
std::optional<Font> query_font(const FontCollection& collection, SourceCache& cache,
                               std::span<const QueryFamily> families, QueryAttributes attributes,
                               std::optional<char32_t> character);

using DatabaseId = std::uint32_t;

// The SVG renderer's fonts: one id per face of the font data loaded into it. Data is
// shared, never copied.
class FontDatabase {
 public:
  // Ids of every face of `blob`, in face order; none for data that is no font.
  std::vector<DatabaseId> load(const FontBlob& blob);
  bool has_face(DatabaseId id) const { return id < faces_.size(); }
  std::uint32_t face_index(DatabaseId id) const { return faces_[id].index; }
  const FontBlob& face_data(DatabaseId id) const { return faces_[id].blob; }
  std::size_t size() const { return faces_.size(); }

 private:
  struct Face {
    FontBlob blob;
    std::uint32_t index = 0;
  };
  std::vector<Face> faces_;
};

// Shared by the renderers of one document; copied before a load when shared.
using DatabaseHandle = std::shared_ptr<FontDatabase>;

// Database ids per font-data blob id, in load order.
struct RegistrationCache {
  std::mutex lock;
  std::map<std::uint64_t, std::vector<DatabaseId>> ids;
};

// The database id of `font` (loaded on first use): the face of the font's index, else the
// blob's first; none when the data yields no face.
std::optional<DatabaseId> register_font(DatabaseHandle& database, const Font& font, RegistrationCache& cache);

enum class FontStretch : std::uint8_t {
  ultra_condensed,
  extra_condensed,
  condensed,
  semi_condensed,
  normal,
  semi_expanded,
  expanded,
  extra_expanded,
  ultra_expanded
};

// The font an SVG text element asks for.
struct TextFont {
  std::vector<std::string> families;
  std::uint16_t weight = 400;
  FontStretch stretch = FontStretch::normal;
  FontStyle style = FontStyle::normal;
};

using FindFont =
    std::function<std::optional<Font>(std::span<const QueryFamily>, QueryAttributes, std::optional<char32_t>)>;

struct Options {
  std::function<std::optional<DatabaseId>(const TextFont& font, DatabaseHandle& database)> select_font;
  std::function<std::optional<DatabaseId>(char32_t character, std::span<const DatabaseId> used,
                                          DatabaseHandle& database)>
      select_fallback;
};

// The two resolver callbacks over `find`, sharing a new, empty registration cache.
Options options(FindFont find);

}  // namespace i_tarno_common::sharedfonts::svg
