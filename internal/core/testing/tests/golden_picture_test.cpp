// Golden pictures: bytes survive the PNG unchanged, a difference is told in words and the
// picture left for inspection, and a missing golden is recorded as a case to review.
#include "core/testing/golden_picture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace i_tarno_core::testing {
namespace {

namespace fs = std::filesystem;

// A fresh directory per test, removed afterwards; actual pictures go into it too.
class GoldenPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    directory = fs::path(::testing::TempDir()) / (std::string("golden_") + test->name());
    fs::remove_all(directory);
    fs::create_directories(directory);
    setenv("TARNO_ACTUAL_PICTURES", directory.c_str(), 1);
    unsetenv("TARNO_UPDATE_EXPECT");
  }
  void TearDown() override {
    unsetenv("TARNO_ACTUAL_PICTURES");
    fs::remove_all(directory);
  }
  fs::path directory;
};

// 2 × 2: opaque, translucent premultiplied, fully transparent with colour left in, grey.
const std::vector<std::uint8_t> picture = {255, 0, 0, 255, 64, 32, 0, 128, 9, 8, 7, 0, 100, 100, 100, 255};

TEST_F(GoldenPicture, BytesGoThroughThePngUnchanged) {
  const fs::path golden = directory / "square.png";
  ASSERT_TRUE(write_png(golden, 2, 2, picture));
  EXPECT_EQ(read_png(golden), (Picture{2, 2, picture}));
  EXPECT_TRUE(matches_golden_png(golden, 2, 2, picture));
  EXPECT_FALSE(write_png(directory / "short.png", 2, 2, std::span(picture).first(12)));
  EXPECT_FALSE(read_png(directory / "missing.png").has_value());
}

TEST_F(GoldenPicture, ADifferenceNamesTheFirstPixelAndLeavesThePicture) {
  const fs::path golden = directory / "square.png";
  ASSERT_TRUE(write_png(golden, 2, 2, picture));
  std::vector<std::uint8_t> drawn = picture;
  drawn[6] = 1;   // (1, 0) blue
  drawn[12] = 0;  // (1, 1) red
  const ::testing::AssertionResult result = matches_golden_png(golden, 2, 2, drawn);
  ASSERT_FALSE(result);
  const fs::path actual = directory / "square.actual.png";
  EXPECT_EQ(std::string(result.message()),
            golden.string() +
                ": 2 of 4 pixels differ, the first at (1, 0): (64, 32, 1, 128) where the golden has "
                "(64, 32, 0, 128); the picture is written to " +
                actual.string());
  EXPECT_EQ(read_png(actual), (Picture{2, 2, drawn}));
}

TEST_F(GoldenPicture, ADifferentSizeIsToldAsSizes) {
  const fs::path golden = directory / "square.png";
  ASSERT_TRUE(write_png(golden, 2, 2, picture));
  const ::testing::AssertionResult result = matches_golden_png(golden, 4, 1, picture);
  ASSERT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("the picture is 4x1, the golden 2x2"), std::string::npos)
      << result.message();
  EXPECT_FALSE(matches_golden_png(golden, 3, 2, picture));  // bytes that do not fill the size
}

TEST_F(GoldenPicture, AMissingGoldenIsRecordedAndFailsUnlessUpdating) {
  const fs::path golden = directory / "new.png";
  EXPECT_FALSE(matches_golden_png(golden, 2, 2, picture));
  EXPECT_EQ(read_png(golden), (Picture{2, 2, picture}));
  EXPECT_TRUE(matches_golden_png(golden, 2, 2, picture));

  setenv("TARNO_UPDATE_EXPECT", "1", 1);
  std::vector<std::uint8_t> drawn = picture;
  drawn[0] = 0;
  EXPECT_TRUE(matches_golden_png(golden, 2, 2, drawn));
  EXPECT_EQ(read_png(golden), (Picture{2, 2, drawn}));
}

// A golden made elsewhere may be grey or paletted and without alpha: it widens to RGBA.
TEST_F(GoldenPicture, GreyGoldensWidenToOpaqueRgba) {
  const fs::path golden = directory / "grey.png";
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 3;
  image.height = 1;
  image.format = PNG_FORMAT_GRAY;
  const std::uint8_t grey[] = {0, 128, 255};
  ASSERT_TRUE(png_image_write_to_file(&image, golden.c_str(), 0, grey, 0, nullptr));
  EXPECT_EQ(read_png(golden), (Picture{3, 1, {0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}}));
}

}  // namespace
}  // namespace i_tarno_core::testing
