// Fuzz target: any bytes read as an SVG image (gzip-compressed ones
// inflated first) give a document or an error text; a document draws fitted
// into a small size, and at its own size when that is small, with the size
// the renderer promises. Crashes, hangs and memory blow-ups are found by the
// fuzzer itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>

#include "core/graphics/image.h"
#include "core/graphics/svg.h"
#include "property.h"

namespace {

using namespace i_tarno_core::graphics;

using tarno_fuzz::fail;

constexpr std::uint32_t kFitted = 64;
// Larger documents are drawn only fitted: drawing them whole says nothing more.
constexpr double kOwnSizePixels = 512.0 * 512.0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto document = parse_svg(std::span<const std::uint8_t>(data, size));
  if (!document) {
    if (document.error().empty()) fail("a refusal without a message");
    return 0;
  }
  ParsedSVG svg{*document, {}, 0, {}};

  auto fitted = render_svg(svg, IntSize{kFitted, kFitted});
  if (fitted) {
    const IntSize drawn = fitted->size();
    if (drawn.width == 0 || drawn.height == 0 || drawn.width > kFitted || drawn.height > kFitted)
      fail("a fitted drawing outside the size asked for");
  } else if (fitted.error().empty()) {
    fail("a failed drawing without a message");
  }

  if (double{document->width} * double{document->height} <= kOwnSizePixels) {
    auto own = render_svg(svg, std::nullopt);
    if (own && (own->size().width == 0 || own->size().height == 0)) fail("an empty drawing at the document's size");
  }
  return 0;
}
