// Crafted image files through the loader's decoding steps, the format guessed from the
// content as for a file without a known extension: the animation probe, the first two
// frames, then the still image. No crash, no allocation beyond the decoders' pixel limit.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/images/image_decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace decoders = i_tarno_common;
  std::span<const std::uint8_t> bytes(data, size);
  std::optional<decoders::ImageFormat> format = decoders::guess_format(bytes);
  if (!format) return 0;
  if (decoders::probe_animation(bytes, *format)) {
    std::vector<std::uint8_t> canvas;
    (void)decoders::decode_first_frames(bytes, *format, [&](std::uint32_t width, std::uint32_t height, bool) {
      canvas.resize(std::size_t{width} * height * 4);
      return canvas.data();
    });
  }
  (void)decoders::decode_still(bytes, *format);
  return 0;
}
