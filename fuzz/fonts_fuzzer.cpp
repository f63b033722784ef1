// Fuzz target: any bytes given to the font collection as a font file (as
// TARNO_DEFAULT_FONT or a document's imported font may be) register no
// family or families that hold fonts, each face within the face count; the
// fonts registered are matched, found for fallback, loaded and handed to the
// SVG renderer's database. Crashes, hangs and memory blow-ups are found by the
// fuzzer itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/sharedfonts.h"
#include "common/sharedfonts_svg.h"
#include "property.h"

namespace {

using namespace i_tarno_common::sharedfonts;

using tarno_fuzz::fail;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  has_font_signature(bytes);
  const std::uint32_t faces = face_count(bytes);
  const FontBlob blob = FontBlob::from_bytes(std::move(bytes));

  FontCollection collection;
  const std::vector<RegisteredFamily> families = collection.register_fonts(blob);
  std::size_t fonts = 0;
  for (const RegisteredFamily& family : families) {
    if (family.fonts.empty()) fail("a registered family without fonts");
    fonts += family.fonts.size();
  }
  if (fonts > faces) fail("more fonts registered than the data has faces");
  if (families.empty()) return 0;

  auto source_cache = std::make_shared<SourceCache>();
  svg::DatabaseHandle database = std::make_shared<svg::FontDatabase>();
  svg::RegistrationCache registration;
  for (const RegisteredFamily& family : families) {
    const std::string name(collection.family_name(family.id));
    if (collection.family_id(name) != family.id) fail("a family is not found by its own name");
    for (const FontAttributes& attributes : family.fonts) {
      if (collection.query(family.id, attributes).empty()) fail("a family's query yields nothing");
      collection.fallback_for(U'a', std::span<const FamilyId>(&family.id, 1), attributes);
      auto font = get_font_for_info(collection, *source_cache, family.id, attributes);
      if (!font) fail("a registered font does not load");
      svg::register_font(database, *font, registration);
      const svg::QueryFamily query_family = name;
      svg::query_font(collection, *source_cache, std::span<const svg::QueryFamily>(&query_family, 1),
                      svg::QueryAttributes{attributes.width, attributes.style, float(attributes.weight)}, U'\u00e9');
    }
  }
  return 0;
}
