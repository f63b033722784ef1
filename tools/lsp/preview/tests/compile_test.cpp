// Compiling a cached editor text for the preview: which component is generated, what
// the configuration adds, and which files are read through the source cache.
#include "lsp/preview/engine/compile.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <variant>

#include "core/testing/test_platform.h"
#include "lsp/preview/state/preview_state.h"

namespace tarno_lsp::preview {
namespace {

using i_tarno_compiler::SourcePath;
using i_tarno_core::testing::on_fresh_thread;

const std::string kCompiledMain = "file:///preview-test/main.tarno";
const std::string kCompiledOther = "file:///preview-test/other.tarno";

// Stores a text as if the editor had sent it, replacing an earlier one for the same URL. Without a
// version the entry is still found, just unversioned.
void cache(const std::string& url, std::string text, std::optional<std::int32_t> version = std::nullopt) {
  borrow_mut()->source_code[url] = {version, std::move(text)};
}

// Builds the given text as version 1 of main.tarno. The main text goes in directly and need not be
// cached; its imports are looked up through the cache reader, so a test must cache them first.
// With no component named, the choice is left to the build.
BuildOutput compile(std::string text, std::optional<std::string> component = std::nullopt, std::string style = "") {
  BuildInput input;
  input.path = *i_tarno_editor_preview::source_path_of_url(kCompiledMain);
  input.version = 1;
  input.source = std::move(text);
  input.component = std::move(component);
  input.style = std::move(style);
  input.cache_reader = make_cache_reader();
  return build_design(std::move(input));
}

// Joins the messages of the errors alone, each ended by a newline. Warnings are left out, so an
// empty result means no errors, not no diagnostics.
std::string errors(const BuildOutput& result) {
  std::string out;
  for (const auto& d : result.diagnostics)
    if (d.level == i_tarno_compiler::DiagnosticLevel::Error) out += d.message + "\n";
  return out;
}

TEST(BuildDesign, ComponentSelection) {
  const std::string two = "export component A { }\nexport component B { }\n";
  struct Case {
    std::optional<std::string> component;
    std::optional<std::string> compiled;
  };
  // With two exported components and no name given, the last one, B, is built. A name that matches
  // neither must give an error and no component, rather than fall back to B.
  const Case cases[] = {
      {std::nullopt, "B"},
      {"A", "A"},
      {"B", "B"},
      {"Missing", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.component.value_or("<none>"));
    on_fresh_thread([&] {
      BuildOutput result = compile(two, c.component);
      if (!c.compiled) {
        EXPECT_FALSE(result.component);
        EXPECT_NE(errors(result), "");
        return;
      }
      ASSERT_TRUE(result.component) << errors(result);
      EXPECT_EQ(result.component->name(), *c.compiled);
    });
  }
}

TEST(BuildDesign, ImportsAreReadThroughTheCacheWithTheirVersions) {
  on_fresh_thread([] {
    cache(kCompiledOther, "export component Other { }", 7);
    BuildOutput result = compile("import { Other } from \"other.tarno\";\nexport component Main { Other { } }");
    ASSERT_TRUE(result.component) << errors(result);
    auto versions = *result.source_file_versions;
    // The size is checked before the lookups because operator[] on the map would add a missing
    // key. The two entries are main.tarno with 1 from the build input and other.tarno with 7 from
    // the cache.
    EXPECT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[*i_tarno_editor_preview::source_path_of_url(kCompiledMain)], 1);
    EXPECT_EQ(versions[*i_tarno_editor_preview::source_path_of_url(kCompiledOther)], 7);
    // Reading an import also records its URL as a dependency in the preview state.
    EXPECT_TRUE(borrow()->dependencies.contains(kCompiledOther));
  });
}

// The preview ending while a build compiles: the compile gives no design, only why.
TEST(BuildDesign, ACompileToldToStopGivesNoDesign) {
  on_fresh_thread([] {
    BuildInput input;
    input.path = *i_tarno_editor_preview::source_path_of_url(kCompiledMain);
    input.version = 1;
    input.source = "import { Button } from \"std-widgets.tarno\";\nexport component Main { Button { } }";
    input.cache_reader = make_cache_reader();
    // Planning gives either a finished output or a plan still to be compiled. This test needs the
    // plan, since the stop token is only taken by the second step.
    std::variant<BuildOutput, PlannedBuild> plan = plan_build(input);
    ASSERT_TRUE(std::holds_alternative<PlannedBuild>(plan));
    std::stop_source stop;
    // The stop is requested before compiling starts, so the result does not depend on timing.
    stop.request_stop();
    CompiledBuild compiled = compile_planned(std::get<PlannedBuild>(std::move(plan)), stop.get_token());
    EXPECT_FALSE(compiled.output.component);
    EXPECT_EQ(errors(compiled.output), "The build was stopped before it ended\n");
  });
}

TEST(BuildDesign, AnImportMissingFromTheCacheIsMissing) {
  on_fresh_thread([] {
    // On disk or not, only the cache counts: this very test file exists on disk.
    const std::string here = __FILE__;
    BuildOutput result = compile("import { X } from \"" + here + "\";\nexport component Main { }");
    EXPECT_FALSE(result.component);
    // The error has to name the path that was asked for, and the file that was not read must not
    // appear among the versions.
    EXPECT_NE(errors(result).find(here), std::string::npos) << errors(result);
    EXPECT_EQ(result.source_file_versions->count(SourcePath::file(here)), 0u);
  });
}

TEST(BuildDesign, StyleOverridesTheProjectData) {
  on_fresh_thread([] {
    const std::string uses_style = "import { Button } from \"std-widgets.tarno\";\nexport component Main { Button { } }";
    BuildOutput fluent = compile(uses_style, std::nullopt, "fluent");
    ASSERT_TRUE(fluent.component) << errors(fluent);
    EXPECT_NE(fluent.component->type_loader(), nullptr);
    // An unknown style is not silently replaced by a default: the error names it.
    BuildOutput unknown = compile(uses_style, std::nullopt, "no-such-style");
    EXPECT_NE(errors(unknown).find("no-such-style"), std::string::npos) << errors(unknown);
  });
}

// A hit gives the version and the text as a pair. A miss gives an error, yet its URL is recorded
// as a dependency just like that of the hit.
TEST(GetUrlFromCache, RecordsEveryUrlAskedFor) {
  on_fresh_thread([] {
    cache(kCompiledMain, "text", 3);
    auto found = get_url_from_cache(kCompiledMain);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, 3);
    EXPECT_EQ(found->second, "text");
    auto missing = get_url_from_cache(kCompiledOther);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "File not found");
    EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
    EXPECT_TRUE(borrow()->dependencies.contains(kCompiledMain));
    EXPECT_TRUE(borrow()->dependencies.contains(kCompiledOther));
  });
}

TEST(CacheReader, APathWithoutUrlFormIsNotFound) {
  // The answer is nested: the outer value says that the reader dealt with the request, the inner
  // one holds the text or the error. A relative path cannot become a URL, so it fails before any
  // lookup by URL.
  on_fresh_thread([] {
    auto answer = (*make_cache_reader())(SourcePath::file("relative/path.tarno"));
    ASSERT_TRUE(answer);
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error().message, "Failed to convert path to URL");
  });
}

}  // namespace
}  // namespace tarno_lsp::preview
