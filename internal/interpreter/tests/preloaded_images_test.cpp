// Images a design references by file path are loaded once, through the build's loader,
// when the build is given one; the instances then show them without reading the file.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// The design reaches its images in two ways: `dot.PPM` is read by two property bindings,
// `wide.ppm` by an `Image` element. The repeated path lets the test tell one load per file from
// one load per reference.
constexpr const char* kImagesSource = R"tarno(
export component Main inherits Window {
    out property <int> first-width: @image-url("/nonexistent-tarno-test/dot.PPM").width;
    out property <int> second-width: @image-url("/nonexistent-tarno-test/dot.PPM").width;
    Image { source: @image-url("/nonexistent-tarno-test/wide.ppm"); }
}
)tarno";

TEST(PreloadedImages, AreLoadedOnceThroughTheLoaderAndShown) {
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    // The loader captures this map by reference, so it is declared first and outlives it.
    // `++calls[...]` starts a new path at zero, so a path that was never asked for has no entry at
    // all.
    std::map<std::string, int> calls;
    ResourceLoader loader = [&](const SourcePath& path) -> tl::expected<ResourceBytes, std::string> {
      ++calls[path.display()];
      // Portable pixmaps of one row: the file's name says how wide.
      const std::string text = path.display().find("wide") != std::string::npos ? "P6 3 1 255\n" : "P6 1 1 255\n";
      std::vector<std::uint8_t> bytes(text.begin(), text.end());
      // P6 stores three bytes per pixel after the header, so the size must match the width written
      // there. For "wide" that is 11 header bytes plus 9, for the other 11 plus 3; a wrong count
      // would leave the pixmap truncated or with bytes left over.
      bytes.resize(bytes.size() + (path.display().find("wide") != std::string::npos ? 9 : 3), 0x80);
      return ResourceBytes::from(std::span<const std::uint8_t>(bytes));
    };
    BuildResult result =
        build_from_source(kImagesSource, SourcePath::file("/nonexistent-tarno-test/main.tarno"), {}, loader);
    ASSERT_FALSE(result.has_errors());
    ASSERT_EQ(result.components.size(), 1u);
    // Comparing the whole map checks the paths as well as the counts: a third path, or a second
    // load of `dot.PPM` for `second-width`, would fail. It comes before any instance is created,
    // so both loads must have happened during the build.
    EXPECT_EQ(calls, (std::map<std::string, int>{{"/nonexistent-tarno-test/dot.PPM", 1},
                                                  {"/nonexistent-tarno-test/wide.ppm", 1}}));
    ComponentInstance instance = result.components.begin()->second.create(TestWindowAdapter::make());
    // The width of 1 can only come from the loader's header "P6 1 1 255". Both bindings must see
    // it, although the loader ran once for the two of them.
    EXPECT_EQ(instance.get_property("first-width"), Value(1.0));
    EXPECT_EQ(instance.get_property("second-width"), Value(1.0));
  });
}

// Covers two ways to fail: the loader itself returns an error for `wide.ppm`, while for `dot.PPM`
// it succeeds with bytes that are no image. Both must end up as errors in the build's diagnostics.
TEST(PreloadedImages, AFailedLoadIsAnErrorOfTheBuild) {
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ResourceLoader loader = [](const SourcePath& path) -> tl::expected<ResourceBytes, std::string> {
      if (path.display().find("wide") != std::string::npos) return tl::unexpected(std::string("no such file"));
      // Three letters that match no image format, so the load succeeds and only the decoding
      // fails.
      const std::uint8_t bytes[] = {'n', 'o', 't'};
      return ResourceBytes::from(bytes);
    };
    // Each failure at the image's first reference, in the order of the source, not of the paths.
    BuildResult result = build_from_source(R"tarno(
export component Main inherits Window {
    Image { source: @image-url("/nonexistent-tarno-test/wide.ppm"); }
    out property <int> first-width: @image-url("/nonexistent-tarno-test/dot.PPM").width;
    out property <int> second-width: @image-url("/nonexistent-tarno-test/dot.PPM").width;
}
)tarno",
                                           SourcePath::file("/nonexistent-tarno-test/main.tarno"), {}, loader);
    // A failed image leaves no component to instantiate, even though the design itself is well
    // formed.
    EXPECT_TRUE(result.components.empty());
    // Each error is flattened to "path:line: message", so that one comparison covers place, text
    // and order. A diagnostic without a source file gets "?" as its path instead of a null
    // dereference.
    std::vector<std::string> errors;
    for (const auto& diagnostic : result.diagnostics)
      if (diagnostic.level == i_tarno_compiler::DiagnosticLevel::Error)
        errors.push_back((diagnostic.location.source_file ? diagnostic.location.source_file->path().display() : "?") + ":" +
                         std::to_string(diagnostic.line_number()) + ": " + diagnostic.message);
    EXPECT_EQ(errors,
              (std::vector<std::string>{
                  "/nonexistent-tarno-test/main.tarno:3: Cannot load image /nonexistent-tarno-test/wide.ppm: no such file",
                  "/nonexistent-tarno-test/main.tarno:4: Cannot load image /nonexistent-tarno-test/dot.PPM: The image "
                  "cannot be loaded"}));
  });
}

// An image the build turned into a data URI is decoded once for all evaluations in one
// document: every row of a list would otherwise parse the same icon again. Two parses
// of one SVG are two images; one decoded image is equal to itself.
TEST(PreloadedImages, ADataUriIsDecodedOncePerDocument) {
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    i_tarno_compiler::CompilerConfiguration config;
    // The mapper is a coroutine that replaces each image URL with a data URI, chosen by whether
    // the URL contains "wide": `/icons/wide.svg` gives the 5 by 4 image, `/icons/dot.svg` the 3 by
    // 2 one.
    config.resource_url_mapper =
        std::make_shared<std::function<i_tarno_compiler::Task<std::optional<std::string>>(std::string_view)>>(
            [](std::string_view url) -> i_tarno_compiler::Task<std::optional<std::string>> {
              // <svg xmlns="http://www.w3.org/2000/svg" width="3" height="2"/> or 5 by 4.
              if (url.find("wide") != std::string_view::npos)
                co_return std::string("data:image/svg+xml;base64,PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciIHdpZHRoPSI1IiBoZWlnaHQ9IjQiLz4=");
              co_return std::string("data:image/svg+xml;base64,PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciIHdpZHRoPSIzIiBoZWlnaHQ9IjIiLz4=");
            });
    // The images are returned from functions rather than held in properties, so each `invoke`
    // evaluates the `@image-url` expression again. A property could keep its first value and hide
    // a repeated decode.
    BuildResult result = build_from_source(R"tarno(
export component Main inherits Window {
    public function dot() -> image { return @image-url("/icons/dot.svg"); }
    public function wide() -> image { return @image-url("/icons/wide.svg"); }
}
)tarno",
                                           SourcePath::file("/nonexistent-tarno-test/main.tarno"), config);
    ASSERT_FALSE(result.has_errors());
    ASSERT_EQ(result.components.size(), 1u);
    ComponentInstance instance = result.components.begin()->second.create(TestWindowAdapter::make());
    const auto first = instance.invoke("dot", {});
    const auto again = instance.invoke("dot", {});
    const auto other = instance.invoke("wide", {});
    // Stops here if a call gave no result, since the lines below dereference all three.
    ASSERT_TRUE(first && again && other);
    // These pointers refer into `first` and `other`, which have to stay alive while they are used.
    const auto* icon = first->get_if<i_tarno_core::graphics::Image>();
    const auto* wide = other->get_if<i_tarno_core::graphics::Image>();
    ASSERT_NE(icon, nullptr);
    ASSERT_NE(wide, nullptr);
    // Equality shows that the second call got the image decoded for the first one. The inequality
    // after it rules out a single image being handed out for every URI.
    EXPECT_EQ(*first, *again);
    EXPECT_NE(*first, *other);
    EXPECT_EQ(icon->size().width, 3u);
    EXPECT_EQ(icon->size().height, 2u);
    EXPECT_EQ(wide->size().width, 5u);
    EXPECT_EQ(wide->size().height, 4u);
  });
}

}  // namespace
}  // namespace tarno_interpreter
