/*
 * Answers an SVG renderer's questions about which font to draw with. The callbacks built by
 * options turn a text element or an uncovered character into a family list, pass it to the
 * caller's find function and hand the result to register_font, which supplies a database id.
 * query_font does such a search over a FontCollection, loading bytes through a SourceCache. Both
 * callbacks share one registration cache, keyed by blob id, to save loading the same data again.
 */
#include "common/sharedfonts_svg.h"

#include <algorithm>

namespace i_tarno_common::sharedfonts::svg {
namespace {

float width_of(FontStretch stretch) {
  switch (stretch) {
    case FontStretch::ultra_condensed: return 0.5f;
    case FontStretch::extra_condensed: return 0.625f;
    case FontStretch::condensed: return 0.75f;
    case FontStretch::semi_condensed: return 0.875f;
    case FontStretch::normal: return 1.0f;
    case FontStretch::semi_expanded: return 1.125f;
    case FontStretch::expanded: return 1.25f;
    case FontStretch::extra_expanded: return 1.5f;
    case FontStretch::ultra_expanded: return 2.0f;
  }
  return 1.0f;
}

// Only these exact lower-case spellings become generic families; other text goes on as a family
// name, which the collection looks up without regard to case.
QueryFamily family_of(const std::string& name) {
  if (name == "serif") return GenericFamily::serif;
  if (name == "sans-serif") return GenericFamily::sans_serif;
  if (name == "cursive") return GenericFamily::cursive;
  if (name == "fantasy") return GenericFamily::fantasy;
  if (name == "monospace") return GenericFamily::monospace;
  return name;
}

}  // namespace

std::optional<Font> query_font(const FontCollection& collection, SourceCache& cache,
                               std::span<const QueryFamily> families, QueryAttributes attributes,
                               std::optional<char32_t> character) {
  std::vector<FamilyId> ids;
  for (const QueryFamily& family : families) {
    if (const auto* name = std::get_if<std::string>(&family)) {
      if (std::optional<FamilyId> id = collection.family_id(*name)) ids.push_back(*id);
    } else if (const auto* id = std::get_if<FamilyId>(&family)) {
      ids.push_back(*id);
    } else {
      std::span<const FamilyId> generic = collection.generic_families(std::get<GenericFamily>(family));
      ids.insert(ids.end(), generic.begin(), generic.end());
    }
  }
  // The clamp precedes the cast because converting a float outside the integer's range is
  // undefined. A fraction is cut off, so 450.7 becomes 450.
  const FontAttributes wanted{attributes.width, attributes.style,
                              static_cast<std::uint16_t>(std::clamp(attributes.weight, 1.0f, 1000.0f))};
  for (FamilyId id : ids) {
    for (const FontInfo* info : collection.query(id, wanted)) {
      // Coverage is known without the bytes, so a font lacking the character is passed over before
      // its file is read. A font that fails to load gives way to the next one.
      if (character && !info->covers(*character)) continue;
      std::optional<FontBlob> blob = info->blob ? std::optional(info->blob) : cache.load(*info);
      if (!blob) continue;
      return Font{*blob, info->index, info->attributes};
    }
  }
  return std::nullopt;
}

std::vector<DatabaseId> FontDatabase::load(const FontBlob& blob) {
  std::vector<DatabaseId> ids;
  const std::uint32_t count = face_count(blob.bytes());
  for (std::uint32_t index = 0; index < count; ++index) {
    // Ids are positions in faces_: with three faces present, a blob of two gets 3 and 4. Loading
    // the same blob again would add new ids.
    ids.push_back(static_cast<DatabaseId>(faces_.size()));
    faces_.push_back({blob, index});
  }
  return ids;
}

std::optional<DatabaseId> register_font(DatabaseHandle& database, const Font& font, RegistrationCache& cache) {
  // Held through the load, which takes the FreeType mutex inside face_count, so code holding that
  // mutex must not wait for this one.
  std::lock_guard guard(cache.lock);
  auto found = cache.ids.find(font.data.id());
  if (found == cache.ids.end()) {
    if (!database) database = std::make_shared<FontDatabase>();
    // Other holders of the handle keep their database unchanged. The copy has the same faces in
    // the same order, so existing ids keep their meaning, and font bytes are shared.
    if (database.use_count() > 1) database = std::make_shared<FontDatabase>(*database);
    found = cache.ids.emplace(font.data.id(), database->load(font.data)).first;
  }
  const std::vector<DatabaseId>& ids = found->second;
  if (ids.empty()) return std::nullopt;
  for (DatabaseId id : ids)
    if (database->has_face(id) && database->face_index(id) == font.index) return id;
  return ids.front();
}

Options options(FindFont find) {
  // The cache contains a mutex and cannot be copied, while std::function needs copyable callables;
  // shared pointers solve that and let copies of the options use one cache.
  auto shared_find = std::make_shared<FindFont>(std::move(find));
  auto cache = std::make_shared<RegistrationCache>();
  Options out;
  out.select_font = [shared_find, cache](const TextFont& font, DatabaseHandle& database) -> std::optional<DatabaseId> {
    std::vector<QueryFamily> families;
    for (const std::string& name : font.families) families.push_back(family_of(name));
    families.emplace_back(GenericFamily::system_ui);
    families.emplace_back(GenericFamily::sans_serif);
    const QueryAttributes attributes{width_of(font.stretch), font.style, static_cast<float>(font.weight)};
    std::optional<Font> found = (*shared_find)(families, attributes, std::nullopt);
    if (!found) return std::nullopt;
    return register_font(database, *found, *cache);
  };
  out.select_fallback = [shared_find, cache](char32_t character, std::span<const DatabaseId> used,
                                             DatabaseHandle& database) -> std::optional<DatabaseId> {
    const QueryFamily families[] = {GenericFamily::system_ui, GenericFamily::sans_serif, GenericFamily::emoji};
    std::optional<Font> found = (*shared_find)(families, QueryAttributes{}, character);
    if (!found) return std::nullopt;
    std::optional<DatabaseId> id = register_font(database, *found, *cache);
    // A face already in used has been tried for this text, so returning it again would bring the
    // renderer no new glyphs.
    if (!id || std::find(used.begin(), used.end(), *id) != used.end()) return std::nullopt;
    return id;
  };
  return out;
}

}  // namespace i_tarno_common::sharedfonts::svg
