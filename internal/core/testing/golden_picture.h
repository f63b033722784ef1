// Pictures checked against golden PNG files, pixel for pixel: the seam through which the
// tests of renderers and previews compare what they drew.
//
// A picture is 8-bit RGBA, rows top to bottom without gaps. Its bytes go into and come out
// of the PNG unchanged (premultiplied pixels stay premultiplied, so a translucent one looks
// darker in a viewer), which makes the comparison exact. With TARNO_UPDATE_EXPECT=1 the
// goldens are rewritten instead, as the other recorded files are. A picture that differs
// is written as `<golden name>.actual.png` into TARNO_ACTUAL_PICTURES (a directory), or
// into the test's temporary directory when that is unset, and the failure names the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "core/graphics/image.h"

namespace i_tarno_core::testing {

struct Picture {
  std::uint32_t width = 0, height = 0;
  // width × height × 4 bytes.
  std::vector<std::uint8_t> rgba;
  friend bool operator==(const Picture&, const Picture&) = default;
};

// Any PNG as 8-bit RGBA without gamma or colour conversion: palettes, grey and fewer bits
// are widened, 16 bits cut to their high byte, a missing alpha made opaque. None when the
// file cannot be read or decoded.
std::optional<Picture> read_png(const std::filesystem::path& path);
// False when the file cannot be written or `rgba` is not width × height × 4 bytes.
bool write_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
               std::span<const std::uint8_t> rgba);

// Success when the picture has the golden's size and bytes. Otherwise the failure gives
// both sizes or the number of differing pixels and the first of them with both values,
// and where the actual picture was written. A golden that does not exist yet is recorded
// and fails, as a new case to review.
::testing::AssertionResult matches_golden_png(const std::filesystem::path& golden, std::uint32_t width,
                                              std::uint32_t height, std::span<const std::uint8_t> rgba);
::testing::AssertionResult matches_golden_png(const std::filesystem::path& golden,
                                              const graphics::SharedRgba8Buffer& picture);

}  // namespace i_tarno_core::testing
