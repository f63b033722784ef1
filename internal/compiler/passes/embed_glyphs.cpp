#include "compiler/passes/embed_glyphs.h"

namespace i_tarno_compiler::passes::embed_glyphs {

FontCollection build_font_collection(sharedfonts::FontCollection platform, FontData fonts) {
  FontCollection result{sharedfonts::init_collection(std::move(platform), true), {}, {}};
  for (auto& [path, bytes] : fonts) {
    bytes.shrink_to_fit();
    const sharedfonts::FontBlob blob = sharedfonts::FontBlob::from_bytes(std::move(bytes));
    const std::vector<sharedfonts::RegisteredFamily> families = result.shared.collection.register_fonts(blob);
    if (families.empty() || families.front().fonts.empty()) continue;
    const sharedfonts::FamilyId family = families.front().id;
    std::optional<sharedfonts::Font> font = sharedfonts::get_font_for_info(
        result.shared.collection, *result.shared.source_cache, family, families.front().fonts.front());
    if (!font) continue;
    result.family_paths.insert_or_assign(family, path);
    result.custom_fonts.insert_or_assign(path, CustomFont{family, std::move(*font)});
  }
  return result;
}

SharedFontCollection::SharedFontCollection(FontData fonts, PlatformFonts platform)
    : input_(std::in_place, std::move(fonts), std::move(platform)) {}

SharedFontCollection::Locked SharedFontCollection::lock() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!collection_) {
    auto [fonts, platform] = std::move(*input_);
    input_.reset();
    collection_.emplace(build_font_collection(platform(), std::move(fonts)));
  }
  return Locked(std::move(lock), *collection_);
}

FontCollectionHandle shared_font_collection(FontData fonts, PlatformFonts platform) {
  return std::make_shared<SharedFontCollection>(std::move(fonts), std::move(platform));
}

}  // namespace i_tarno_compiler::passes::embed_glyphs
