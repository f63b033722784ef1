// The pipeline's own part of resource embedding: the URL mapper is asked once
// per image URL, glyphs start from 12 at the scale factor, and imported fonts
// are registered at start-up.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/expression_tree/pretty_print.h"
#include "compiler/passes/resource_embedding.h"
#include "compiler/tests/compile_driver.h"
#include "compiler/tests/test_directory.h"

namespace i_tarno_compiler::testing {
namespace {

TEST(ResourceEmbedding, GlyphsStartAtTwelveScaledAndClampedTo16Bits) {
  using passes::initial_font_size;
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
  config.resource_url_mapper = std::make_shared<std::function<Task<std::optional<std::string>>(std::string_view)>>(
      [asked](std::string_view url) -> Task<std::optional<std::string>> {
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
  EXPECT_EQ(fmt::format("{}", fmt::join(*asked, " ")), "file:///images/c.png file:///images/a.png file:///images/b.png");
}

class CustomFonts : public TestDirectory {
 protected:
  void SetUp() override {
    TestDirectory::SetUp();
    // The import check only asks that the files exist.
    for (const char* name : {"sans.ttf", "mono.ttf", "red.png"}) std::ofstream(dir_ / name) << "x";
    std::ofstream(dir_ / "lib.tarno") << R"(import "sans.ttf";
import "mono.ttf";
export component Label inherits Text {})";
  }
  // Each exported root's registration calls, paths relative to the test's
  // directory.
  std::string registrations(const CompiledSource& lowered) const {
    std::string out;
    for (const ComponentRc& root : lowered.document()->exported_roots()) {
      out += root->id + ":";
      for (const Expression& call : root->init_code.font_registration_code) out += " " + pretty_print_to_string(call);
      out += "\n";
    }
    for (std::size_t at; (at = out.find(dir_.string() + "/")) != std::string::npos;)
      out.erase(at, dir_.string().size() + 1);
    return out;
  }
};

TEST_F(CustomFonts, EveryRootRegistersEachImportedFontOnceInPathOrder) {
  const std::string source = R"(import { Label } from "lib.tarno";
import "sans.ttf";
export component B inherits Window { Image { source: @image-url("red.png"); } Label {} }
export component A inherits Window { Label {} })";
  const struct {
    EmbedResourcesKind kind;
    const char* registrations;
    std::size_t resources;
  } cases[] = {
      {EmbedResourcesKind::Nothing,
       "A: RegisterCustomFontByPath(\"mono.ttf\", ) RegisterCustomFontByPath(\"sans.ttf\", )\n"
       "B: RegisterCustomFontByPath(\"mono.ttf\", ) RegisterCustomFontByPath(\"sans.ttf\", )\n",
       0},
      // After the image; every root names the same two resources.
      {EmbedResourcesKind::EmbedAllResources,
       "A: RegisterCustomFontByMemory(1, ) RegisterCustomFontByMemory(2, )\n"
       "B: RegisterCustomFontByMemory(1, ) RegisterCustomFontByMemory(2, )\n",
       3},
  };
  for (const auto& test : cases) {
    CompilerConfiguration config;
    config.embed_resources = test.kind;
    CompiledSource lowered = lower_source(source, std::nullopt, config, dir_ / "main.tarno");
    EXPECT_EQ(describe_diagnostics(lowered), "");
    EXPECT_EQ(registrations(lowered), test.registrations);
    const auto& resources = lowered.document()->embedded_resources;
    ASSERT_EQ(resources.size(), test.resources);
    if (test.resources == 3) {
      EXPECT_EQ(resources[1].path, SourcePath::file(dir_ / "mono.ttf"));
      EXPECT_TRUE(std::holds_alternative<EmbeddedResourceContent::FileBytes>(resources[2].content.value));
    }
  }
}
}  // namespace
}  // namespace i_tarno_compiler::testing
