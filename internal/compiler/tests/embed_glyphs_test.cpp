// The font collection of a compilation that pre-renders: what imported font
// files add to it, that it is built once however many use it, and how the
// pipeline reports a font file it cannot read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <fmt/format.h>

#include "compiler/passes/embed_glyphs.h"
#include "compiler/tests/compile_driver.h"

namespace i_tarno_compiler::testing {
namespace {

namespace fs = std::filesystem;
using namespace passes::embed_glyphs;
using source_path::SourcePath;

std::vector<std::uint8_t> test_font(const char* name) {
  std::ifstream in(fs::path(TARNO_TEST_FONTS_DIR) / "files" / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// No platform fonts, so that only the imported files count.
sharedfonts::FontCollection no_fonts() { return {}; }

TEST(FontCollection, ImportedFilesAreRecordedByFamilyAndPath) {
  const SourcePath regular = SourcePath::file("/fonts/a-regular.ttf");
  const SourcePath bold = SourcePath::file("/fonts/b-bold.ttf");
  const SourcePath mono = SourcePath::file("/fonts/c-mono.ttf");
  const SourcePath text = SourcePath::file("/fonts/d-not-a-font.ttf");
  FontData input;
  input.emplace_back(regular, test_font("DejaVuSans.ttf"));
  input.emplace_back(mono, test_font("DejaVuSansMono.ttf"));
  input.emplace_back(text, std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'});
  // The same family again, from a later file.
  input.emplace_back(bold, test_font("DejaVuSans-Bold.ttf"));
  ASSERT_FALSE(input[0].second.empty());

  FontCollection fonts = build_font_collection(no_fonts(), std::move(input));

  ASSERT_EQ(fonts.custom_fonts.size(), 3u);
  EXPECT_FALSE(fonts.custom_fonts.contains(text));
  const CustomFont& sans = fonts.custom_fonts.at(regular);
  EXPECT_EQ(fonts.shared.collection.family_name(sans.family), "DejaVu Sans");
  EXPECT_EQ(sans.font.attributes.weight, 400);
  EXPECT_EQ(fonts.custom_fonts.at(bold).family, sans.family);
  EXPECT_EQ(fonts.custom_fonts.at(bold).font.attributes.weight, 700);
  EXPECT_NE(fonts.custom_fonts.at(mono).family, sans.family);
  ASSERT_EQ(fonts.family_paths.size(), 2u);
  EXPECT_EQ(fonts.family_paths.at(sans.family), bold);
  EXPECT_EQ(fonts.family_paths.at(fonts.custom_fonts.at(mono).family), mono);
}

TEST(FontCollection, IsBuiltOnceOnFirstUseEvenWithConcurrentUsers) {
  auto builds = std::make_shared<std::atomic<int>>(0);
  FontData input;
  input.emplace_back(SourcePath::file("/fonts/sans.ttf"), test_font("DejaVuSans.ttf"));
  FontCollectionHandle handle = shared_font_collection(std::move(input), [builds] {
    ++*builds;
    return sharedfonts::FontCollection{};
  });
  EXPECT_EQ(*builds, 0);
  std::vector<std::thread> users;
  for (int i = 0; i < 4; ++i)
    users.emplace_back([&handle] {
      auto fonts = handle->lock();
      EXPECT_EQ(fonts->custom_fonts.size(), 1u);
    });
  for (std::thread& user : users) user.join();
  handle->lock()->custom_fonts.clear();
  EXPECT_TRUE(handle->lock()->custom_fonts.empty());
  EXPECT_EQ(*builds, 1);
}

class FontFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fmt::format("tarno-font-files-{}-{}", ::getpid(),
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(FontFiles, AnUnreadableFontIsAnErrorAtItsImportOnlyWhenPreRendering) {
  // A directory passes the import check but cannot be read.
  fs::create_directories(dir_ / "broken.ttf");
  const std::vector<std::uint8_t> sans = test_font("DejaVuSans.ttf");
  std::ofstream(dir_ / "sans.ttf", std::ios::binary)
      .write(reinterpret_cast<const char*>(sans.data()), static_cast<std::streamsize>(sans.size()));
  const std::string source = R"(import "sans.ttf";
import "broken.ttf";
export component A inherits Window { Text { text: "hi"; } })";
  CompilerConfiguration config;
  config.embed_resources = EmbedResourcesKind::EmbedTextures;
  CompiledSource lowered = lower_source(source, std::nullopt, config, dir_ / "main.tarno");
  EXPECT_EQ(describe_diagnostics(lowered), "2:8: error: Error loading font: Is a directory\n");

  for (EmbedResourcesKind kind : {EmbedResourcesKind::Nothing, EmbedResourcesKind::EmbedAllResources}) {
    config.embed_resources = kind;
    EXPECT_EQ(describe_diagnostics(lower_source(source, std::nullopt, config, dir_ / "main.tarno")), "");
  }
}

}  // namespace
}  // namespace i_tarno_compiler::testing
