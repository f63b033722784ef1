// Images a design references by file path are loaded once, through the build's loader,
// when the build is given one; the instances then show them without reading the file.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/graphics/image.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "interpreter/api.h"

namespace tarno_interpreter {
namespace {

using i_tarno_compiler::SourcePath;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestWindowAdapter;

constexpr const char* kSource = R"tarno(
export component Main inherits Window {
    out property <int> first-width: @image-url("/nonexistent-tarno-test/dot.PPM").width;
    out property <int> second-width: @image-url("/nonexistent-tarno-test/dot.PPM").width;
    Image { source: @image-url("/nonexistent-tarno-test/wide.ppm"); }
}
)tarno";

TEST(PreloadedImages, AreLoadedOnceThroughTheLoaderAndShown) {
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    std::map<std::string, int> calls;
    ResourceLoader loader = [&](const SourcePath& path) -> tl::expected<std::vector<std::uint8_t>, std::string> {
      ++calls[path.display()];
      // Portable pixmaps of one row: the file's name says how wide.
      const std::string text = path.display().find("wide") != std::string::npos ? "P6 3 1 255\n" : "P6 1 1 255\n";
      std::vector<std::uint8_t> bytes(text.begin(), text.end());
      bytes.resize(bytes.size() + (path.display().find("wide") != std::string::npos ? 9 : 3), 0x80);
      return bytes;
    };
    BuildResult result =
        build_from_source(kSource, SourcePath::file("/nonexistent-tarno-test/main.tarno"), {}, loader);
    ASSERT_FALSE(result.has_errors());
    ASSERT_EQ(result.components.size(), 1u);
    EXPECT_EQ(calls, (std::map<std::string, int>{{"/nonexistent-tarno-test/dot.PPM", 1},
                                                  {"/nonexistent-tarno-test/wide.ppm", 1}}));
    ComponentInstance instance = result.components.begin()->second.create(TestWindowAdapter::make());
    EXPECT_EQ(instance.get_property("first-width"), Value(1.0));
    EXPECT_EQ(instance.get_property("second-width"), Value(1.0));
  });
}

TEST(PreloadedImages, AFailedLoadIsAnErrorOfTheBuild) {
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ResourceLoader loader = [](const SourcePath& path) -> tl::expected<std::vector<std::uint8_t>, std::string> {
      if (path.display().find("wide") != std::string::npos) return tl::unexpected(std::string("no such file"));
      return std::vector<std::uint8_t>{'n', 'o', 't'};
    };
    BuildResult result =
        build_from_source(kSource, SourcePath::file("/nonexistent-tarno-test/main.tarno"), {}, loader);
    EXPECT_TRUE(result.components.empty());
    std::vector<std::string> errors;
    for (const auto& diagnostic : result.diagnostics)
      if (diagnostic.level == i_tarno_compiler::DiagnosticLevel::Error) errors.push_back(diagnostic.message);
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "Cannot load image /nonexistent-tarno-test/dot.PPM: The image cannot be loaded",
                          "Cannot load image /nonexistent-tarno-test/wide.ppm: no such file"}));
  });
}

}  // namespace
}  // namespace tarno_interpreter
