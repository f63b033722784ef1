/*
 * Compares drawn pixels with a recorded PNG and turns the result into a gtest assertion.
 * matches_golden_png checks the byte count, then either records the golden through write_png or
 * loads it through read_png and compares pixel by pixel. On a difference it writes the drawn
 * picture out through write_png as well, so the message can point to it. Decoding brings the file
 * to four bytes per pixel first, so both sides can be indexed alike.
 */
#include "core/testing/golden_picture.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "helpers/testing/expected_file.h"

namespace i_tarno_core::testing {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// libpng reports errors by longjmp: nothing in `decode` may own a resource across a call
// into it, so the rows live in `picture`, which the caller owns.
bool decode(std::FILE* file, Picture& picture, std::vector<png_bytep>& rows) {
  // With null handlers libpng keeps its default error handling, which ends in the longjmp caught
  // below.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // Returns 0 when first reached and nonzero when libpng jumps back after an error. It has to come
  // before the first reading call. `png` and `info` are set before it and not changed until they
  // are destroyed, so their values still hold after the jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  // These settings only queue transformations, and png_read_update_info applies them to `info`.
  // The size and row length must therefore be asked for after it, or they would describe the
  // file's own format.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  // Lets png_read_image merge the passes of an interlaced file into complete rows.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  picture.width = png_get_image_width(png, info);
  picture.height = png_get_image_height(png, info);
  // A 10 pixel wide picture must give 40 bytes per row. Any other length would not fit the buffer
  // laid out below, so png_error jumps to the setjmp branch and the file counts as undecodable.
  if (png_get_rowbytes(png, info) != std::size_t{picture.width} * 4) png_error(png, "not 8-bit RGBA after expansion");
  picture.rgba.assign(std::size_t{picture.width} * picture.height * 4, 0);
  rows.resize(picture.height);
  // Each entry points into `picture.rgba`, so that vector must keep its storage until the rows are
  // read. At width 10, row 2 starts at byte 80.
  for (std::uint32_t y = 0; y < picture.height; ++y) rows[y] = &picture.rgba[std::size_t{y} * picture.width * 4];
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

std::filesystem::path actual_directory() {
  // A variable that is set but empty counts as unset.
  if (const char* directory = std::getenv("TARNO_ACTUAL_PICTURES"); directory != nullptr && *directory != 0)
    return directory;
  return ::testing::TempDir();
}

std::string pixel_text(const std::uint8_t* p) { return fmt::format("({}, {}, {}, {})", p[0], p[1], p[2], p[3]); }

}  // namespace

std::optional<Picture> read_png(const std::filesystem::path& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  Picture picture;
  std::vector<png_bytep> rows;
  // A failed decode can leave `picture` partly filled; it is dropped here and the caller gets
  // nothing.
  if (!decode(file.get(), picture, rows)) return std::nullopt;
  return picture;
}

bool write_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
               std::span<const std::uint8_t> rgba) {
  if (rgba.size() != std::size_t{width} * height * 4) return false;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  // The zeros ask for no conversion to 8 bits and for rows packed without padding, which matches
  // the size check above.
  const bool written = png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return written;
}

::testing::AssertionResult matches_golden_png(const std::filesystem::path& golden, std::uint32_t width,
                                              std::uint32_t height, std::span<const std::uint8_t> rgba) {
  // Together with the equal width and height checked later, this keeps one index valid in both
  // buffers during the comparison.
  if (rgba.size() != std::size_t{width} * height * 4)
    return ::testing::AssertionFailure() << fmt::format("the picture has {} bytes, not {}x{}x4", rgba.size(), width,
                                                        height);
  const bool update = tarno_testing::updating_expected_files();
  if (update || !std::filesystem::exists(golden)) {
    if (!write_png(golden, width, height, rgba))
      return ::testing::AssertionFailure() << "cannot write the golden " << golden;
    // An update run passes without comparing, while a golden that was merely missing fails this
    // once and is compared from the next run on.
    if (update) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "new golden recorded, review " << golden;
  }
  const std::optional<Picture> expected = read_png(golden);
  if (!expected) return ::testing::AssertionFailure() << "cannot read the golden " << golden;

  std::string difference;
  if (expected->width != width || expected->height != height) {
    difference =
        fmt::format("the picture is {}x{}, the golden {}x{}", width, height, expected->width, expected->height);
  } else {
    std::size_t differing = 0, first = 0;
    for (std::size_t i = 0; i < rgba.size() / 4; ++i) {
      // Whole pixels are compared, so one wrong channel or four count as a single differing pixel.
      if (std::equal(&rgba[i * 4], &rgba[i * 4] + 4, &expected->rgba[i * 4])) continue;
      if (differing++ == 0) first = i;
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    // `first` is a pixel index: at width 10, index 23 is reported as (3, 2). A width of zero never
    // gets to this division, since an empty picture has no differing pixels and has already
    // succeeded.
    difference = fmt::format("{} of {} pixels differ, the first at ({}, {}): {} where the golden has {}", differing,
                             rgba.size() / 4, first % width, first / width, pixel_text(&rgba[first * 4]),
                             pixel_text(&expected->rgba[first * 4]));
  }
  // For `button.png` the file is `button.actual.png`.
  const std::filesystem::path actual = actual_directory() / (golden.stem().string() + ".actual.png");
  // A failed write only changes the message, so the difference itself is still reported.
  const std::string written = write_png(actual, width, height, rgba)
                                  ? fmt::format("the picture is written to {}", actual.string())
                                  : fmt::format("the picture could not be written to {}", actual.string());
  return ::testing::AssertionFailure() << golden.string() << ": " << difference << "; " << written;
}

::testing::AssertionResult matches_golden_png(const std::filesystem::path& golden,
                                              const graphics::SharedRgba8Buffer& picture) {
  return matches_golden_png(golden, picture.width, picture.height, picture.as_bytes());
}

}  // namespace i_tarno_core::testing
