// Builds through a kept loader: every one must give what a build from scratch gives for
// the same files, after an import was edited, a file appeared, a library file changed or
// the configuration moved, and the cache must actually keep what stayed unchanged.
#include "interpreter/build_cache.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

namespace tarno_interpreter {
namespace {

namespace compiler = i_tarno_compiler;
using compiler::SourcePath;

// The editor's texts: what the build's file loader answers. A path without a text is
// a missing file, whatever the disk holds.
class Files {
 public:
  std::map<std::string, std::string> texts;

  compiler::CompilerConfiguration config() const {
    compiler::CompilerConfiguration config;
    const Files* self = this;
    config.import_fallback = std::make_shared<std::function<compiler::Task<compiler::FileLoadResult>(
        const SourcePath&)>>([self](const SourcePath& path) -> compiler::Task<compiler::FileLoadResult> {
      auto found = self->texts.find(path.display());
      if (found == self->texts.end())
        co_return compiler::FileLoadResult(tl::unexpected(
            compiler::ReadError{std::make_error_code(std::errc::no_such_file_or_directory), "File not found"}));
      co_return compiler::FileLoadResult(found->second);
    });
    config.edition = compiler::kLatestEdition;
    return config;
  }
};

const std::string kDirectory = "/nonexistent-tarno-build-cache";
const std::string kMain = kDirectory + "/main.tarno";

std::string file(const std::string& name) { return kDirectory + "/" + name; }

// What a build says, in a form two builds can be compared by.
struct Outcome {
  std::vector<std::string> diagnostics;
  // "Component: property ... | Global: property ..." of every built component.
  std::vector<std::string> components;

  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  for (const std::string& line : outcome.diagnostics) out << "\n  diagnostic " << line;
  for (const std::string& line : outcome.components) out << "\n  component " << line;
  return out;
}

Outcome outcome_of(const BuildResult& result) {
  Outcome outcome;
  for (const compiler::Diagnostic& diagnostic : result.diagnostics) {
    std::string where = diagnostic.location.source_file ? diagnostic.location.source_file->path().display() : "-";
    if (diagnostic.location.source_file && diagnostic.location.span.is_valid())
      where += ":" + std::to_string(diagnostic.location.span.offset);
    outcome.diagnostics.push_back(std::to_string(static_cast<int>(diagnostic.level)) + " " + where + " " +
                                  diagnostic.message);
  }
  for (const auto& [name, definition] : result.components) {
    std::string line = name + ":";
    for (const PublicMember& member : definition.properties_and_callbacks()) line += " " + member.name;
    // The imports reach the outcome through the globals the root re-exports.
    for (const std::string& global : definition.globals()) {
      line += " | " + global + ":";
      const std::vector<PublicMember> members = definition.global_properties_and_callbacks(global).value();
      for (const PublicMember& member : members) line += " " + member.name;
    }
    outcome.components.push_back(line);
  }
  return outcome;
}

class BuildCacheTest : public ::testing::Test {
 protected:
  Files files;
  BuildCache cache;

  // The build through the cache, checked against a build from scratch of the same files.
  Outcome build(const std::string& root = kMain) {
    const std::string text = files.texts.at(root);
    Outcome cached = outcome_of(build_from_source(text, SourcePath::file(root), configuration(), cache));
    Outcome fresh = outcome_of(build_from_source(text, SourcePath::file(root), configuration()));
    EXPECT_EQ(cached, fresh);
    return cached;
  }

  virtual compiler::CompilerConfiguration configuration() const { return files.config(); }
};

std::string global(const std::string& name, const std::string& property) {
  return "export global " + name + " { in property <int> " + property + "; }\n";
}

TEST_F(BuildCacheTest, AnUnchangedImportIsKeptAndTheEditedRootBuiltAgain) {
  files.texts[file("base.tarno")] = global("Base", "first");
  files.texts[kMain] =
      "export { Base } from \"base.tarno\";\n"
      "import { Button } from \"std-widgets.tarno\";\n"
      "export component Main inherits Window { in property <int> own; Button {} }\n";
  EXPECT_EQ(build().components, std::vector<std::string>{"Main: own | Base: first"});
  EXPECT_TRUE(cache.holds(SourcePath::file(file("base.tarno"))));

  files.texts[kMain] =
      "export { Base } from \"base.tarno\";\n"
      "import { Button } from \"std-widgets.tarno\";\n"
      "export component Main inherits Window { in property <int> renamed; Button {} }\n";
  EXPECT_EQ(build().components, std::vector<std::string>{"Main: renamed | Base: first"});
  EXPECT_TRUE(cache.holds(SourcePath::file(file("base.tarno"))));
  // The previewed document itself is never kept: its text changes with every keystroke.
  EXPECT_FALSE(cache.holds(SourcePath::file(kMain)));
}

// A copy of the kept loader prepared between builds is what the next build takes while
// nothing kept changed; after an import changed, the build copies the refreshed loader.
TEST_F(BuildCacheTest, APreparedCopyIsTakenOnlyWhileNothingKeptChanged) {
  files.texts[file("base.tarno")] = global("Base", "first");
  const std::string head =
      "export { Base } from \"base.tarno\";\n"
      "import { Button } from \"std-widgets.tarno\";\n";
  files.texts[kMain] = head + "export component Main inherits Window { in property <int> own; Button {} }\n";
  build();
  cache.prepare_next_copy();
  files.texts[kMain] = head + "export component Main inherits Window { in property <int> renamed; Button {} }\n";
  EXPECT_EQ(build().components, std::vector<std::string>{"Main: renamed | Base: first"});
  EXPECT_EQ(cache.prepared_copies_taken(), 1u);

  cache.prepare_next_copy();
  files.texts[file("base.tarno")] = global("Base", "second");
  EXPECT_EQ(build().components, std::vector<std::string>{"Main: renamed | Base: second"});
  EXPECT_EQ(cache.prepared_copies_taken(), 1u);

  // Prepared twice without a build between: the copy made first is still the one.
  cache.prepare_next_copy();
  cache.prepare_next_copy();
  EXPECT_EQ(build().components, std::vector<std::string>{"Main: renamed | Base: second"});
  EXPECT_EQ(cache.prepared_copies_taken(), 2u);
}

// The edited import is read again, and so is every document between it and the root.
TEST_F(BuildCacheTest, AnEditedImportIsBuiltAgainWithItsImporters) {
  files.texts[file("leaf.tarno")] = global("Leaf", "first");
  files.texts[file("middle.tarno")] =
      "export { Leaf } from \"leaf.tarno\";\nexport component Middle inherits Window { }\n";
  files.texts[kMain] =
      "import { Middle } from \"middle.tarno\";\nexport { Leaf } from \"middle.tarno\";\n"
      "export component Main inherits Middle { in property <int> own; }\n";
  EXPECT_EQ(build().components, std::vector<std::string>{"Main: own | Leaf: first"});
  EXPECT_TRUE(cache.holds(SourcePath::file(file("leaf.tarno"))));

  files.texts[file("leaf.tarno")] = global("Leaf", "second");
  EXPECT_EQ(build().components, std::vector<std::string>{"Main: own | Leaf: second"});

  // An import that now fails to compile: its errors, as from scratch, and nothing built.
  files.texts[file("leaf.tarno")] = "export global Leaf { in property <int> second: \"text\"; }\n";
  Outcome broken = build();
  EXPECT_TRUE(broken.components.empty());
  EXPECT_FALSE(broken.diagnostics.empty());

  files.texts[file("leaf.tarno")] = global("Leaf", "third");
  EXPECT_EQ(build().components, std::vector<std::string>{"Main: own | Leaf: third"});
  EXPECT_TRUE(cache.holds(SourcePath::file(file("middle.tarno"))));
}

// The import that failed is looked for again; the widget library, loaded meanwhile, stays.
TEST_F(BuildCacheTest, AFileThatAppearsIsFound) {
  files.texts[file("kept.tarno")] = global("Kept", "kept");
  files.texts[kMain] =
      "export { Kept } from \"kept.tarno\";\nexport { Extra } from \"extra.tarno\";\n"
      "import { Button } from \"std-widgets.tarno\";\nexport component Main inherits Window { Button {} }\n";
  EXPECT_TRUE(build().components.empty());
  EXPECT_TRUE(cache.holds(*SourcePath::builtin("fluent").join("std-widgets.tarno")));
  EXPECT_FALSE(cache.holds(SourcePath::file(file("kept.tarno"))));

  files.texts[file("extra.tarno")] = global("Extra", "extra");
  EXPECT_EQ(build().components, std::vector<std::string>{"Main: | Extra: extra | Kept: kept"});
  EXPECT_TRUE(cache.holds(SourcePath::file(file("extra.tarno"))));
}

// An include path serves the import until a file of the same name appears beside the
// importer, which comes first in the search.
class IncludePathTest : public BuildCacheTest {
 protected:
  compiler::CompilerConfiguration configuration() const override {
    compiler::CompilerConfiguration config = files.config();
    config.include_paths.push_back(kDirectory + "/include");
    return config;
  }
};

// The search happens in a kept document, which is not read again when the file appears.
TEST_F(IncludePathTest, AFileThatAppearsEarlierInTheSearchReplacesTheOneFound) {
  files.texts[file("include/shared.tarno")] = global("Shared", "from-include");
  files.texts[file("middle.tarno")] = "export { Shared } from \"shared.tarno\";\n";
  files.texts[kMain] = "export { Shared } from \"middle.tarno\";\nexport component Main inherits Window { }\n";
  EXPECT_EQ(build().components, std::vector<std::string>{"Main: | Shared: from-include"});
  EXPECT_TRUE(cache.holds(SourcePath::file(file("include/shared.tarno"))));
  EXPECT_EQ(build().components, std::vector<std::string>{"Main: | Shared: from-include"});
  EXPECT_TRUE(cache.holds(SourcePath::file(file("middle.tarno"))));

  files.texts[file("shared.tarno")] = global("Shared", "beside");
  EXPECT_EQ(build().components, std::vector<std::string>{"Main: | Shared: beside"});
}

// A library reached by a library path: its files are editor texts like any other.
class LibraryTest : public BuildCacheTest {
 protected:
  compiler::CompilerConfiguration configuration() const override {
    compiler::CompilerConfiguration config = files.config();
    config.library_paths.emplace("lib", kDirectory + "/lib");
    return config;
  }
};

TEST_F(LibraryTest, AChangedLibraryFileIsBuiltAgain) {
  files.texts[file("lib/widgets.tarno")] = "export { Inner } from \"inner.tarno\";\n";
  files.texts[file("lib/inner.tarno")] = global("Inner", "first");
  files.texts[kMain] = "export { Inner } from \"@lib/widgets.tarno\";\nexport component Main inherits Window { }\n";
  EXPECT_EQ(build().components, std::vector<std::string>{"Main: | Inner: first"});
  EXPECT_TRUE(cache.holds(SourcePath::file(file("lib/inner.tarno"))));

  files.texts[file("lib/inner.tarno")] = global("Inner", "second");
  EXPECT_EQ(build().components, std::vector<std::string>{"Main: | Inner: second"});
}

// The editor's unsaved text of an import wins over the file on disk, before and after
// the import is kept.
TEST(BuildCacheFiles, TheEditorsTextOfAnImportWinsOverTheDisk) {
  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() / ("tarno-build-cache-" + std::to_string(::getpid()));
  std::filesystem::create_directories(directory);
  const std::string saved = (directory / "saved.tarno").string();
  const std::string main = (directory / "main.tarno").string();
  std::ofstream(saved) << global("Saved", "on-disk");
  Files files;
  files.texts[saved] = global("Saved", "unsaved");
  files.texts[main] = "export { Saved } from \"saved.tarno\";\nexport component Main inherits Window { }\n";
  BuildCache cache;
  for (int build = 0; build < 2; ++build) {
    BuildResult result = build_from_source(files.texts[main], SourcePath::file(main), files.config(), cache);
    EXPECT_EQ(outcome_of(result).components, std::vector<std::string>{"Main: | Saved: unsaved"});
  }
  EXPECT_TRUE(cache.holds(SourcePath::file(saved)));
  files.texts[saved] = global("Saved", "edited");
  BuildResult result = build_from_source(files.texts[main], SourcePath::file(main), files.config(), cache);
  EXPECT_EQ(outcome_of(result).components, std::vector<std::string>{"Main: | Saved: edited"});
  std::filesystem::remove_all(directory);
}

// Whatever the root holds, the diagnostics are those of a build from scratch, in order,
// build after build.
TEST_F(BuildCacheTest, DiagnosticsAreThoseOfABuildFromScratch) {
  files.texts[file("warned.tarno")] =
      "export component Warned inherits Window { in property <int> value; callback clicked; }\n"
      "export component Unused { }\n";
  const std::string roots[] = {
      // Clean, then a warning in the root, then a parse error, then a type error.
      "import { Warned } from \"warned.tarno\";\nexport component Main inherits Warned { }\n",
      "import { Warned } from \"warned.tarno\";\nexport component Main inherits Warned { property <int> x: 1.5; }\n",
      "import { Warned } from \"warned.tarno\";\nexport component Main inherits Warned { property <int> x: }\n",
      "import { Warned } from \"warned.tarno\";\nexport component Main inherits Warned { value: \"text\"; }\n",
      // An import of a name the file does not export, and one of a file that is missing.
      "import { Missing } from \"warned.tarno\";\nexport component Main inherits Window { }\n",
      "import { Warned } from \"gone.tarno\";\nexport component Main inherits Window { }\n",
      "import { Warned } from \"warned.tarno\";\nexport component Main inherits Warned { }\n",
  };
  for (const std::string& root : roots) {
    SCOPED_TRACE(root);
    files.texts[kMain] = root;
    build();
  }
  // A warning inside an import: the build is made without the cache, and says the same.
  files.texts[file("warned.tarno")] =
      "export component Warned inherits Window { in property <int> value: 1.5; callback clicked; }\n";
  build();
  build();
}

// A text that does not parse, and imports that report problems, are built without the
// kept imports but on a copy of the kept widget library, so the library is not loaded
// again for them, and still with what a build from scratch says.
TEST_F(BuildCacheTest, ABuildWithoutTheKeptImportsTakesTheKeptLibrary) {
  files.texts[file("base.tarno")] = global("Base", "first");
  const std::string imports = "import { Button } from \"std-widgets.tarno\";\nimport { Base } from \"base.tarno\";\n";
  files.texts[kMain] = imports + "export component Main inherits Window { Button {} }\n";
  build();
  ASSERT_TRUE(cache.holds(SourcePath::file(file("base.tarno"))));
  const std::string texts[] = {
      imports + "export component Main inherits Window { Button { \n",
      "import { Button } from \"std-widgets.tarno\";\nimport { Gone } from \"gone.tarno\";\n"
      "export component Main inherits Window { Button {} }\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    files.texts[kMain] = text;
    build();
    // The configuration as a build adjusts it for the preview.
    compiler::CompilerConfiguration config = configuration();
    config.debug_info = true;
    config.inline_all_elements = false;
    compiler::BuildDiagnostics diag;
    std::shared_ptr<compiler::TypeLoader> loader = cache.loader_for(diag, config, SourcePath::file(kMain), text);
    ASSERT_TRUE(loader);
    std::size_t library_documents = 0;
    for (const auto& [path, entry] : loader->documents) {
      EXPECT_TRUE(path.as_builtin()) << path.display();
      if (loader->get_document(path) != nullptr) ++library_documents;
    }
    EXPECT_GT(library_documents, 10u);
  }
}

// Whether each component of the library in a loader for `text` was used, by path and name.
std::map<std::string, bool> library_use(BuildCache& cache, const compiler::CompilerConfiguration& config,
                                        const std::string& text) {
  compiler::BuildDiagnostics diag;
  std::shared_ptr<compiler::TypeLoader> loader = cache.loader_for(diag, config, SourcePath::file(kMain), text);
  std::map<std::string, bool> used;
  if (!loader) return used;
  for (const auto& [path, entry] : loader->documents)
    if (const compiler::Document* document = loader->get_document(path))
      for (const compiler::ComponentRc& component : document->components)
        used[path.display() + " " + component->id] = component->used;
  return used;
}

// A text that does not parse runs no passes, so while the kept loader holds the library
// alone it is built on that loader itself, without a copy; the loader is then as before:
// without the documents the text imported, with the library's components unmarked by
// the text's elements and its prepared copy still current.
TEST_F(BuildCacheTest, ATextThatDoesNotParseIsBuiltOnTheKeptLibraryItself) {
  files.texts[file("extra.tarno")] = "export component Extra inherits Window { }\n";
  const std::string valid =
      "import { Button } from \"std-widgets.tarno\";\nexport component Main inherits Window { Button {} }\n";
  files.texts[kMain] = valid;
  build();
  compiler::CompilerConfiguration config = configuration();
  config.debug_info = true;
  config.inline_all_elements = false;
  const std::map<std::string, bool> before = library_use(cache, config, valid);
  ASSERT_FALSE(before.empty());
  cache.prepare_next_copy();
  const std::string texts[] = {
      "import { Slider, CheckBox, SpinBox } from \"std-widgets.tarno\";\n"
      "export component Main inherits Window { Slider {} CheckBox {} SpinBox { \n",
      "import { Extra } from \"extra.tarno\";\nimport { Button } from \"std-widgets.tarno\";\n"
      "export component Main inherits Extra { Button { text: } }\n",
      "import { Gone } from \"gone.tarno\";\nexport component Main { ",
  };
  std::size_t lent = 0;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    files.texts[kMain] = text;
    EXPECT_FALSE(build().diagnostics.empty());
    EXPECT_EQ(cache.builds_on_the_kept_library(), ++lent);
    EXPECT_FALSE(cache.holds(SourcePath::file(file("extra.tarno"))));
  }
  files.texts[kMain] = valid;
  EXPECT_EQ(build().components, std::vector<std::string>{"Main:"});
  EXPECT_EQ(cache.prepared_copies_taken(), 1u);
  EXPECT_EQ(library_use(cache, config, valid), before);
}

// The kept documents were made under the loading settings: a build under other ones
// loads everything again, and the copy prepared from the kept loader goes unused, while
// a setting of the root's build alone keeps them.
TEST(BuildCacheSettings, AChangedLoadingSettingLoadsEverythingAgain) {
  struct Case {
    const char* name;
    std::function<void(compiler::CompilerConfiguration&)> change;
    bool loads_again;
  };
  const Case cases[] = {
      {"menu bars drawn", [](auto& config) { config.no_native_menu = true; }, true},
      {"scale factor", [](auto& config) { config.const_scale_factor = 2.0f; }, true},
      {"translation domain", [](auto& config) { config.translation_domain = "other"; }, true},
      {"mock data", [](auto& config) { config.uses_mock_data = true; }, true},
      {"include path", [](auto& config) { config.include_paths.push_back(kDirectory + "/more"); }, true},
      {"component", [](auto& config) { config.component_selection.value = compiler::ComponentSelection::Named{"Main"}; },
       false},
  };
  Files files;
  files.texts[file("base.tarno")] = global("Base", "first");
  files.texts[kMain] = "export { Base } from \"base.tarno\";\nexport component Main inherits Window { }\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuildCache cache;
    (void)build_from_source(files.texts[kMain], SourcePath::file(kMain), files.config(), cache);
    ASSERT_TRUE(cache.holds(SourcePath::file(file("base.tarno"))));
    cache.prepare_next_copy();
    compiler::CompilerConfiguration changed = files.config();
    c.change(changed);
    BuildResult cached = build_from_source(files.texts[kMain], SourcePath::file(kMain), changed, cache);
    EXPECT_EQ(outcome_of(cached), outcome_of(build_from_source(files.texts[kMain], SourcePath::file(kMain), changed)));
    EXPECT_EQ(cache.prepared_copies_taken(), c.loads_again ? 0u : 1u);
  }
}

TEST_F(BuildCacheTest, AnotherStyleLoadsTheLibraryAgain) {
  files.texts[kMain] =
      "import { Button } from \"std-widgets.tarno\";\nexport component Main inherits Window { Button {} }\n";
  build();
  for (const char* style : {"cosmic", "fluent", "material"}) {
    SCOPED_TRACE(style);
    compiler::CompilerConfiguration config = files.config();
    config.style = style;
    BuildResult cached = build_from_source(files.texts[kMain], SourcePath::file(kMain), config, cache);
    BuildResult fresh = build_from_source(files.texts[kMain], SourcePath::file(kMain), config);
    EXPECT_EQ(outcome_of(cached), outcome_of(fresh));
    ASSERT_EQ(cached.components.size(), 1u);
    EXPECT_EQ(cached.components.begin()->second.type_loader()->style, style);
  }
}

}  // namespace
}  // namespace tarno_interpreter
