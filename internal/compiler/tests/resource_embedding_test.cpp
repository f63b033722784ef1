// The pipeline's own part of resource embedding: the URL mapper is asked once
// per image URL, and glyphs start from 12 at the scale factor.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/passes/resource_embedding.h"
#include "compiler/tests/compile_driver.h"

namespace i_tarno_compiler::testing {
namespace {

TEST(ResourceEmbedding, GlyphsStartAtTwelveScaledAndClampedTo16Bits) {
  using passes::resource_embedding::initial_font_size;
  const std::pair<std::optional<float>, int> cases[] = {
      {std::nullopt, 12}, {1.0f, 12},      {2.0f, 24},
      {1.3f, 15},  // 15.6, truncated
      {1e6f, 32767},      {-1e6f, -32768}, {std::numeric_limits<float>::infinity(), 32767},
  };
  for (auto [scale, expected] : cases) EXPECT_EQ(initial_font_size(scale), expected) << scale.value_or(-1);
}

TEST(ResourceEmbedding, TheMapperIsAskedOncePerImageUrl) {
  auto asked = std::make_shared<std::vector<std::string>>();
  CompilerConfiguration config;
  config.resource_url_mapper = std::make_shared<std::function<task::Task<std::optional<std::string>>(std::string_view)>>(
      [asked](std::string_view url) -> task::Task<std::optional<std::string>> {
        asked->push_back(std::string(url));
        co_return std::optional<std::string>("mapped:" + std::string(url));
      });
  // Used sub-components come first; two instances are one component.
  config.inline_all_elements = false;
  CompiledSource lowered = lower_source(R"(component Icon inherits Image { source: @image-url("/images/c.png"); }
export component A inherits Window {
    in property <bool> other;
    Image { source: @image-url("/images/a.png"); }
    Image { source: other ? @image-url("/images/b.png") : @image-url("/images/a.png"); }
    Icon {}
    Icon {}
})",
                                        std::nullopt, config);
  EXPECT_FALSE(lowered.diag.has_errors()) << describe_diagnostics(lowered);
  EXPECT_EQ(fmt::format("{}", fmt::join(*asked, " ")), "/images/c.png /images/a.png /images/b.png");
}

}  // namespace
}  // namespace i_tarno_compiler::testing
