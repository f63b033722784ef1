// The type loader over a small project written to a temporary directory:
// imports through directories, include and library paths, the errors of
// missing, unreadable and recursive imports, invalidation, and chains that
// wait for each other while a file loader answers late.
#include "compiler/loader/typeloader.h"
#include "compiler/passes/import_passes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include <fmt/format.h>

namespace i_tarno_compiler {
namespace {

class Project : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep apart tests that run at the same time, be it in one
    // build directory or several.
    root_ =
        std::filesystem::temp_directory_path() /
        fmt::format("tarno-loader-{}-{}", ::getpid(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed never reached TearDown, and its process id may come round again, so
    // leftovers are removed before the directory is made.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Existing files are overwritten, which lets a test call this again in a loop to give the same
  // file a new content. Parent directories are made as needed, so a name like "dir/.keep" is
  // enough to create a directory.
  void write(const std::map<std::string, std::string>& files) {
    for (const auto& [name, text] : files) {
      std::filesystem::create_directories((root_ / name).parent_path());
      std::ofstream(root_ / name) << text;
    }
  }
  SourcePath path(std::string_view name) const { return SourcePath::file(root_ / name); }

  // Loads `name` into `loader`, returning what was reported, one line each,
  // with the project directory shown as "<p>".
  std::string load(TypeLoader& loader, std::string_view name) {
    // The sink is new for each call, so the returned text holds the messages of this load alone
    // even if the loader is used again. The file's text is read here and passed in, so the loader
    // doesn't read the main file itself.
    BuildDiagnostics diag;
    std::ifstream in(root_ / name);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(loader.run(loader.load_file(path(name), std::move(text), false, diag)));
    return describe(diag);
  }
  std::string describe(const BuildDiagnostics& diag) const {
    std::string out;
    for (const auto& d : diag) {
      std::string line = d.message;
      // Replaces every occurrence in the line. Searching from the start each time still ends,
      // since "<p>" can't contain the directory's path.
      for (std::size_t at; (at = line.find(root_.native())) != std::string::npos;)
        line.replace(at, root_.native().size(), "<p>");
      out += line + "\n";
    }
    return out;
  }
  std::unique_ptr<TypeLoader> make_loader(CompilerConfiguration config = {}) {
    // What the constructor reports, such as an unknown style, is dropped here. Tests that care
    // about those messages build a TypeLoader with a sink of their own.
    BuildDiagnostics diag;
    auto loader = std::make_unique<TypeLoader>(std::move(config), passes::run_import_passes, diag);
    return loader;
  }

  std::filesystem::path root_;
};

TEST_F(Project, LoadsImportsThroughDirectoriesAndIncludePaths) {
  write({
      {"app/main.tarno",
       "import { B as Local } from \"sub/b.tarno\";\nimport { Lib } from \"lib.tarno\";\n"
       "export component Main { Local { } Lib { } }"},
      {"app/sub/b.tarno", "import { C } from \"../c.tarno\"; export component B { C { } }"},
      {"app/c.tarno", "export component C { }"},
      {"inc/lib.tarno", "export component Lib { }"},
  });
  CompilerConfiguration config;
  // There is no lib.tarno next to main.tarno, so that import can only be resolved through this
  // directory.
  config.include_paths.push_back(root_ / "inc");
  auto loader = make_loader(std::move(config));
  EXPECT_EQ(load(*loader, "app/main.tarno"), "");
  for (std::string_view file : {"app/main.tarno", "app/sub/b.tarno", "app/c.tarno", "inc/lib.tarno"}) {
    SCOPED_TRACE(file);
    // Documents are found under the plain path, so "../c.tarno", imported from app/sub, must have
    // been reduced to app/c.tarno. Otherwise one file could be loaded under two names.
    EXPECT_TRUE(loader->get_document(path(file)));
  }
  const auto* main = loader->get_document(path("app/main.tarno"));
  ASSERT_EQ(main->imports.size(), 2u);
  EXPECT_EQ(*main->imports[0].resolved_path, path("app/sub/b.tarno"));
  // The import renames B, and the new name is the one that main.tarno's own register has to know.
  EXPECT_TRUE(main->local_register->lookup_element("Local"));
  // Dependents holds direct importers. main.tarno reaches c.tarno through b.tarno and therefore
  // isn't listed.
  EXPECT_EQ(loader->dependents.at(path("app/c.tarno")), (std::unordered_set<SourcePath>{path("app/sub/b.tarno")}));
}

// The focus rewrite, the image paths and the window checks of globals share
// one walk: nested images are all found, and the window check of a global
// declared first still reports after the focus messages of a later component.
TEST_F(Project, ChecksSharingAWalkKeepTheirOrderAndFindNestedImages) {
  // The image files are empty: this test is about collecting their paths, and nothing in it
  // depends on their content.
  write({{"a.png", ""},
         {"b.png", ""},
         {"app.tarno",
          "export global G { out property <length> size: 2phx; }\n"
          "export component App inherits Window {\n"
          "    forward-focus: self;\n"
          "    in property <bool> wide;\n"
          "    Image { source: wide ? @image-url(\"a.png\") : @image-url(\"b.png\"); }\n"
          "}\n"}});
  auto loader = make_loader();
  // G comes first in the source, yet its message about the length comes second. Checks that share
  // a walk must still report as if each had walked the document alone, one after the other.
  EXPECT_EQ(load(*loader, "app.tarno"),
            "forward-focus can't refer to itself\n"
            "Cannot convert between logical and physical length in a global component, because the scale factor is "
            "not known\n");
  const i_tarno_compiler::Document* document = loader->get_document(path("app.tarno"));
  ASSERT_NE(document, nullptr);
  // Both branches of the conditional count, since `wide` is an input and either image may be
  // needed.
  EXPECT_EQ(document->referenced_image_paths, (std::set<SourcePath>{path("a.png"), path("b.png")}));
}

TEST_F(Project, ImportErrors) {
  write({
      {"dir/.keep", ""},
      {"b.tarno", "export component B { } export struct S { }"},
      {"self.tarno", "import { X } from \"self.tarno\"; export component X { }"},
      {"x.tarno", "import { Y } from \"y.tarno\"; export component X { }"},
      {"y.tarno", "import { X } from \"x.tarno\"; export component Y { }"},
  });
  // For the pair x and y, main.tarno loads x, x loads y, and y asks for x, which is still loading,
  // so the recursion is reported there. The errors then travel back: x is skipped because of y,
  // and main.tarno because of x.
  struct Case {
    std::string_view source, diagnostics;
  } cases[] = {
      {"import { A } from \"missing.tarno\";",
       "Cannot find requested import \"missing.tarno\" in the include search path\n"},
      {"import { A } from \"@nope/a.tarno\";",
       "Cannot find requested import \"@nope/a.tarno\" in the library search path\n"},
      {"import { B, Nope } from \"b.tarno\";", "No exported type called 'Nope' found in \"b.tarno\"\n"},
      {"import { } from \"b.tarno\";",
       "Import names are missing. Please specify which types you would like to import\n"},
      {"import { A } from \"\";", "Unexpected empty import url\n"},
      {"import { A } from \"dir\";", "Error reading requested import \"<p>/dir\": Is a directory\n"},
      {"import { A } from \"builtin:/fluent/std-widgets.tarno\";",
       "Cannot import \"builtin:/fluent/std-widgets.tarno\": the files built into the compiler are internal. Import "
       "the "
       "widgets from \"std-widgets.tarno\"\n"},
      // Each importer of a file with errors says why its own checks are skipped.
      {"import { X } from \"self.tarno\";",
       "Recursive import of \"<p>/self.tarno\"\nThe checks of this file are skipped while 'self.tarno' has errors\n"},
      {"import { X } from \"x.tarno\";",
       "Recursive import of \"<p>/x.tarno\"\nThe checks of this file are skipped while 'y.tarno' has errors\n"
       "The checks of this file are skipped while 'x.tarno' has errors\n"},
      {"export * from \"b.tarno\"; export * from \"b.tarno\";", "re-exporting modules is only allowed once per file\n"},
      {"export { Nope } from \"b.tarno\";", "No exported type called 'Nope' found in \"<p>/b.tarno\"\n"},
      {"export { B } from \"b.tarno\"; export component B { }",
       "'B' is already exported in this file; it will not be re-exported\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    write({{"main.tarno", std::string(c.source)}});
    // A new loader for each row, because a reused one would still hold b.tarno, x.tarno and the
    // others from the rows before.
    auto loader = make_loader();
    EXPECT_EQ(load(*loader, "main.tarno"), c.diagnostics);
    EXPECT_TRUE(loader->get_document(path("main.tarno")));  // built and registered whatever failed
    // No file may stay marked as loading after a failure. A later import of it would be taken for
    // a recursive one or wait for a load that never ends.
    EXPECT_TRUE(loader->loading.empty());
  }
}

TEST_F(Project, OnlyRegularFilesAreRead) {
  write({{"main.tarno", "import { A } from \"fifo.tarno\"; export component M { }"}});
  // Opening a FIFO for reading blocks until something opens it for writing. The kind of file must
  // be checked before it is opened, or this test would hang instead of failing.
  ASSERT_EQ(::mkfifo((root_ / "fifo.tarno").c_str(), 0600), 0);
  auto loader = make_loader();
  EXPECT_EQ(load(*loader, "main.tarno"), "Error reading requested import \"<p>/fifo.tarno\": not a regular file\n");
}

TEST_F(Project, LibraryPathsAndImportsWithoutNames) {
  write({
      {"libs/widgets/w.tarno", "export component W { }"},
      {"one.tarno", "export component One { }"},
      {"main.tarno",
       "import { W } from \"@widgets/w.tarno\"; import { One } from \"@one\"; export component M { W { } "
       "One { } }"},
  });
  CompilerConfiguration config;
  // A library path can be a directory or a file. For a directory, what follows the name is looked
  // up inside, so "@widgets/w.tarno" is libs/widgets/w.tarno; for a file, "@one" on its own is the
  // whole import.
  config.library_paths["widgets"] = root_ / "libs/widgets";
  config.library_paths["one"] = root_ / "one.tarno";
  auto loader = make_loader(std::move(config));
  EXPECT_EQ(load(*loader, "main.tarno"), "");
  EXPECT_TRUE(loader->get_document(path("libs/widgets/w.tarno")));
  EXPECT_TRUE(loader->get_document(path("one.tarno")));
}

TEST_F(Project, LibraryProjects) {
  write({
      {"l/tarno-project.json",
       R"({"edition": "1.18", "main": "ui/main.tarno", "library-paths": {"dep": "../d/tarno-project.json"}})"},
      {"l/ui/main.tarno", "import { D } from \"@dep\"; export component L { D { } }"},
      {"l/ui/x.tarno", "export component X { }"},
      {"d/tarno-project.json", R"({"edition": "1.19", "main": "d.tarno"})"},
      {"d/d.tarno", "export component D { }"},
      {"nomain/tarno-project.json", R"({"edition": "1.19"})"},
      {"main.tarno", "import { L } from \"@lib\"; export component M { L { } }"},
      {"private.tarno", "import { X } from \"@lib/ui/x.tarno\"; export component M { }"},
      {"nomain.tarno", "import { X } from \"@nomain\"; export component M { }"},
      {"broken.tarno", "import { X } from \"@broken\"; import { Y } from \"@broken\"; export component M { }"},
  });
  CompilerConfiguration config;
  // Naming a project file makes the library take its entry from there. "@lib" leads to
  // l/tarno-project.json, whose 'main' is ui/main.tarno beside it; that file imports "@dep", which
  // the same project file maps to d/tarno-project.json and so to d/d.tarno.
  config.library_paths["lib"] = root_ / "l/tarno-project.json";
  config.library_paths["nomain"] = root_ / "nomain/tarno-project.json";
  config.library_paths["broken"] = root_ / "missing/tarno-project.json";
  auto loader = make_loader(std::move(config));
  EXPECT_EQ(load(*loader, "main.tarno"), "");
  EXPECT_TRUE(loader->get_document(path("d/d.tarno")));  // through the library's own library paths
  // The three libraries configured above and the 'dep' named by lib's own project file, although
  // main.tarno imports just "@lib".
  EXPECT_EQ(loader->library_projects.size(), 4u);
  // A file of a library answers with the edition of that library's project file, here 1.18, and
  // not with that of 'dep', which is 1.19.
  EXPECT_EQ(loader->library_project_of(path("l/ui/main.tarno"))->edition, (TarnoEdition{1, 18}));
  EXPECT_EQ(load(*loader, "private.tarno"),
            "Use what \"@lib\" exports instead: \"@lib/ui/x.tarno\" is private to a library with a project file\n");
  EXPECT_EQ(load(*loader, "nomain.tarno"),
            "The project file of the library \"@nomain\" has no 'main': add 'main' to <p>/nomain/tarno-project.json\n");
  // A broken library project is reported once per build, however often it is imported.
  std::string broken = load(*loader, "broken.tarno");
  // describe ends each message with a newline, so this counts messages. Both imports in
  // broken.tarno name the same library; if its project file were reported for each of them, there
  // would be more than three.
  EXPECT_EQ(std::count(broken.begin(), broken.end(), '\n'), 3) << broken;
}

TEST_F(Project, InvalidationReachesImportersAndReloadsFromTheKeptTree) {
  write({
      {"a.tarno", "import { B } from \"b.tarno\"; export component A { B { } }"},
      {"b.tarno", "import { C } from \"c.tarno\"; export component B { C { } }"},
      {"c.tarno", "export component C { }"},
  });
  auto loader = make_loader();
  EXPECT_EQ(load(*loader, "a.tarno"), "");
  std::uint64_t generation = loader->generation;
  // The result lists the importers that were invalidated along with c.tarno, direct and indirect,
  // but not c.tarno itself.
  EXPECT_EQ(loader->invalidate_document(path("c.tarno")), (std::set<SourcePath>{path("a.tarno"), path("b.tarno")}));
  // One step for each document that lost its validity: c.tarno, b.tarno and a.tarno.
  EXPECT_EQ(loader->generation, generation + 3);
  // After invalidation get_document finds nothing, while the entry stays in `documents` with its
  // syntax tree. Code that looks into `documents` directly must be ready for such entries.
  EXPECT_FALSE(loader->get_document(path("b.tarno")));
  EXPECT_TRUE(loader->documents.contains(path("b.tarno")));
  // b.tarno was already invalidated through c.tarno. Doing it again has no effect, and the
  // generation must not move, or whoever compares it would see a change where there was none.
  EXPECT_TRUE(loader->invalidate_document(path("b.tarno")).empty());
  EXPECT_EQ(loader->generation, generation + 3);

  // The kept trees load again without reading the files, which are gone.
  std::ifstream in(root_ / "a.tarno");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // With the files gone, any attempt to read them would show up as an import error in the
  // diagnostics checked below.
  std::filesystem::remove(root_ / "b.tarno");
  std::filesystem::remove(root_ / "c.tarno");
  BuildDiagnostics diag;
  ASSERT_TRUE(loader->run(loader->load_file(path("a.tarno"), text, false, diag)));
  EXPECT_EQ(describe(diag), "");
  EXPECT_TRUE(loader->get_document(path("b.tarno")));
  // A file loaded from its kept tree has to be watched like any other, or a later edit to it would
  // go unnoticed.
  EXPECT_TRUE(loader->all_files_to_watch().contains(path("c.tarno")));
}

TEST_F(Project, DocumentsBuiltOnTopOfErrorsAreRebuiltByTheNextLoad) {
  write({
      {"a.tarno", "import { Nope } from \"missing.tarno\"; import { B } from \"b.tarno\"; export component A { }"},
      {"b.tarno", "export component B { }"},
      {"fixed.tarno", "import { B } from \"b.tarno\"; export component F { B { } }"},
  });
  auto loader = make_loader();
  EXPECT_NE(load(*loader, "a.tarno"), "");
  ASSERT_TRUE(loader->documents.contains(path("b.tarno")));
  // b.tarno has no error of its own, but it was loaded as part of a load that failed, so the
  // checks on it didn't all run. It is usable, yet marked for another build.
  EXPECT_FALSE(loader->documents.at(path("b.tarno")).complete);
  const i_tarno_compiler::Document* before = loader->get_document(path("b.tarno"));
  // This copy keeps the old component alive across the next load. Without it, the rebuilt
  // component could land at the same address, and the comparison at the end would prove nothing.
  // `before` itself isn't used after that load.
  auto old_component = before->components.front();

  EXPECT_EQ(load(*loader, "fixed.tarno"), "");
  EXPECT_TRUE(loader->documents.at(path("b.tarno")).complete);
  EXPECT_NE(loader->get_document(path("b.tarno"))->components.front(), old_component);
}

// A file loader whose every answer comes later, so that chains interleave.
FileLoader late_loader(TypeLoader& loader, int& calls) {
  // The function object is shared with the loader's configuration, which keeps the closure alive
  // while one of its coroutines is suspended. The closure refers to `loader` and `calls`, so both
  // have to outlive the loading.
  return std::make_shared<std::function<Task<FileLoadResult>(const SourcePath&)>>(
      [&loader, &calls](const SourcePath&) -> Task<FileLoadResult> {
        ++calls;
        // Never ready, so each read suspends once. The handle is posted to the loader's own queue
        // and resumed from there, which gives other import chains a turn in between.
        struct Later {
          TypeLoader& loader;
          bool await_ready() { return false; }
          void await_suspend(std::coroutine_handle<> self) { loader.ready.post(self); }
          void await_resume() {}
        };
        co_await Later{loader};
        // An empty result means that this loader has no answer of its own, so the file is then
        // read from disk. That way the tests get the real text, only later.
        co_return std::nullopt;
      });
}

TEST_F(Project, ChainsWaitingForEachOtherAreARecursiveImport) {
  write({
      {"root.tarno", "import { X } from \"x.tarno\"; import { Y } from \"y.tarno\"; export component R { }"},
      {"x.tarno", "import { Y } from \"y.tarno\"; export component X { }"},
      {"y.tarno", "import { X } from \"x.tarno\"; export component Y { }"},
  });
  auto loader = make_loader();
  int calls = 0;
  // Set after construction, because the callback needs a reference to the finished loader.
  loader->config.import_fallback = late_loader(*loader, calls);
  // x.tarno and y.tarno are both started by root.tarno and then ask for each other. Waiting on
  // both sides would never end, so one of them gets the recursion error. The rest are follow-ups:
  // x is skipped because of y, and root.tarno, which imports both, is skipped once for each.
  EXPECT_EQ(load(*loader, "root.tarno"),
            "Recursive import of \"<p>/x.tarno\"\nThe checks of this file are skipped while 'y.tarno' has errors\n"
            "The checks of this file are skipped while 'x.tarno' has errors\n"
            "The checks of this file are skipped while 'y.tarno' has errors\n");
  EXPECT_TRUE(loader->get_document(path("x.tarno")));
  EXPECT_TRUE(loader->get_document(path("y.tarno")));
  // x.tarno and y.tarno. The text of root.tarno was passed in by load() and never goes through the
  // callback.
  EXPECT_EQ(calls, 2);  // each file read once
}

TEST_F(Project, ConcurrentImportsOfOneFileReadItOnce) {
  write({
      {"root.tarno", "import { A } from \"a.tarno\"; import { B } from \"b.tarno\"; export component R { }"},
      {"a.tarno", "import { S } from \"shared.tarno\"; export component A { }"},
      {"b.tarno", "import { S } from \"shared.tarno\"; export component B { }"},
      {"shared.tarno", "export component S { }"},
  });
  auto loader = make_loader();
  int calls = 0;
  loader->config.import_fallback = late_loader(*loader, calls);
  EXPECT_EQ(load(*loader, "root.tarno"), "");
  // a.tarno, b.tarno and shared.tarno, each once. The second chain to ask for shared.tarno finds
  // it still being read and must wait for that result instead of starting its own read.
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(loader->get_document(path("shared.tarno")));
}

TEST_F(Project, IncludePathCandidatesInOrder) {
  CompilerConfiguration config;
  config.include_paths.push_back("inc");
  auto loader = make_loader(std::move(config));
  std::vector<std::string> shown;
  for (const auto& candidate : loader->include_path_candidates(SourcePath::file("/p/app.tarno"), "std-widgets.tarno"))
    shown.push_back(candidate.display());
  // First the importing file's directory, then the include paths, then the built-in style. The
  // relative "inc" becomes /p/inc, so it is taken from the importing file's directory and not from
  // the working directory. None of these files has to exist, since candidates are only listed
  // here.
  EXPECT_EQ(shown, (std::vector<std::string>{"/p/std-widgets.tarno", "/p/inc/std-widgets.tarno",
                                             "builtin:/fluent/std-widgets.tarno"}));
  // style-base.tarno is internal to the built-in styles. An import from a user's file gets the two
  // paths on disk only, while a lookup without an importing file, as in the next check, is offered
  // the built-in one too.
  EXPECT_EQ(loader->include_path_candidates(SourcePath::file("/p/app.tarno"), "style-base.tarno").size(), 2u);
  EXPECT_EQ(loader->include_path_candidates(std::nullopt, "style-base.tarno").back().display(),
            "builtin:/fluent/style-base.tarno");
}

TEST_F(Project, StyleAndChecksBeforeCompiling) {
  // The default style, found as a custom style too, whatever the embedded
  // library holds.
  write({{"styles/fluent/std-widgets.tarno", ""}, {"styles/mine/std-widgets.tarno", ""}});
  BuildDiagnostics diag;
  CompilerConfiguration config;
  config.style = "nonesuch";
  TypeLoader loader(std::move(config), passes::run_import_passes, diag);
  // The unknown name is kept and not replaced by a default, so the error is the only sign that the
  // style won't work.
  EXPECT_EQ(loader.style, "nonesuch");
  ASSERT_EQ(diag.size(), 1u);
  EXPECT_TRUE(
      diag.diagnostics()[0].message.starts_with("Style nonesuch is not known. Use one of the builtin styles ["));
  BuildDiagnostics custom;
  CompilerConfiguration mine;
  mine.style = "mine";
  // A custom style is a directory of that name in an include path with a std-widgets.tarno in it.
  // An empty file is enough, so its content isn't looked at when the style is checked.
  mine.include_paths.push_back(root_ / "styles");
  TypeLoader found(std::move(mine), passes::run_import_passes, custom);
  EXPECT_TRUE(custom.empty());

  struct Case {
    std::optional<TarnoEdition> edition;
    std::string_view first_message;
  } cases[] = {
      {TarnoEdition{1, 19}, ""},
      {TarnoEdition{1, 18}, ""},
      {TarnoEdition{1, 20}, "The edition is 1.20, newer than Tarno 1.19: upgrade Tarno, or use edition 1.19"},
      {TarnoEdition{2, 0}, "The edition is 2.0, newer than Tarno 1.19: upgrade Tarno, or use edition 1.19"},
      {TarnoEdition{1, 17}, "The edition is 1.17, older than 1.18, the first edition"},
      {std::nullopt,
       "No edition is set, so the language behavior changes up to 1.19 don't apply: review them, then set "
       "the edition to 1.19 in tarno-project.json or your build settings"},
  };
  for (const Case& c : cases) {
    BuildDiagnostics d;
    CompilerConfiguration compile;
    // Makes the default style resolvable from disk, so that no style error comes before the
    // edition message that each row compares.
    compile.include_paths.push_back(root_ / "styles");
    compile.edition = c.edition;
    auto prepared =
        prepare_for_compile(d, std::move(compile), SourcePath::file("/a/b/main.tarno"), passes::run_import_passes);
    // Rows with an empty string demand that nothing at all is reported; the others compare the
    // first message and ignore any that follow.
    EXPECT_EQ(d.empty() ? "" : d.diagnostics()[0].message, c.first_message);
    // The project root is derived from the main file as its directory. /a/b/main.tarno doesn't
    // exist, so this is done on the path alone.
    EXPECT_EQ(prepared->config.project_roots, (std::vector<SourcePath>{SourcePath::file("/a/b")}));
  }

  BuildDiagnostics d;
  CompilerConfiguration features;
  features.include_paths.push_back(root_ / "styles");
  // The current edition, which reports nothing, so that the two messages counted below are both
  // about features.
  features.edition = TarnoEdition{1, 19};
  features.unknown_experimental_features = {"foo"};
  features.experimental_features = i_tarno_compiler::feature_bit(ExperimentalFeature::Match);
  prepare_for_compile(d, std::move(features), SourcePath::file("/m.tarno"), passes::run_import_passes);
  // Order matters: the unknown name is reported first, then the warning about the features that
  // are in use. 'foo' appears in the first message and not in the second.
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d.diagnostics()[0].message,
            "TARNO_ENABLE_EXPERIMENTAL_FEATURES contains the unknown feature 'foo'. Use one of [interfaces,shadowable,"
            "closures,named-slots,match,custom-mouse-cursor,component-container,new-with-existing-window,testable,"
            "internal-types]");
  EXPECT_EQ(d.diagnostics()[1].message,
            "Using experimental features [match], which may change or be removed in any Tarno release");
}

TEST(CompilerConfiguration, FromTheEnvironment) {
  // The variables come from a map through a callback, so the tests neither read nor change the
  // environment of the process. The map is captured by value, as the callback must not depend on
  // the argument of this lambda.
  auto with = [](std::map<std::string, std::string> env) {
    return CompilerConfiguration::from_environment([env](const char* name) -> std::optional<std::string> {
      auto found = env.find(name);
      if (found == env.end()) return std::nullopt;
      return found->second;
    });
  };
  // Being set is enough for this variable, even with an empty value. TARNO_EMBED_RESOURCES in
  // contrast takes exactly 'true' or 'false', and "TRUE" is an error.
  EXPECT_EQ(with({{"TARNO_EMBED_TEXTURES", ""}})->embed_resources, EmbedResourcesKind::EmbedTextures);
  EXPECT_EQ(with({{"TARNO_EMBED_RESOURCES", "false"}})->embed_resources, EmbedResourcesKind::OnlyBuiltinResources);
  EXPECT_EQ(with({{"TARNO_EMBED_RESOURCES", "TRUE"}}).error(),
            "TARNO_EMBED_RESOURCES has incorrect value. Must be either unset, 'true' or 'false'");
  EXPECT_EQ(with({{"TARNO_INLINING", "no"}}).error(),
            "TARNO_INLINING has incorrect value. Must be either unset, 'true' or 'false'");
  // A scale factor that can't be used is ignored and not an error: the configuration is still
  // returned, without a fixed factor. Zero, negative and non-finite numbers are treated like text
  // that isn't a number.
  for (std::string bad : {"0", "-2", "abc", "inf", "nan", ""})
    EXPECT_FALSE(with({{"TARNO_SCALE_FACTOR", bad}})->const_scale_factor) << bad;
  EXPECT_EQ(with({{"TARNO_SCALE_FACTOR", "2.5"}})->const_scale_factor, 2.5f);
  EXPECT_FALSE(with({{"CARGO_CFG_TARGET_FAMILY", "unix,wasm"}})->non_wasm_target);
  // This list is split at commas without trimming, so the entry is " wasm" with its blank and
  // doesn't match.
  EXPECT_TRUE(with({{"CARGO_CFG_TARGET_FAMILY", "unix, wasm"}})->non_wasm_target);
  // Here the entries are trimmed and blank ones dropped: " match , , foo" gives 'match', which
  // sets its bit, and 'foo', which is kept by name so that it can be reported later.
  auto features = with({{"TARNO_ENABLE_EXPERIMENTAL_FEATURES", " match , , foo"}});
  EXPECT_EQ(features->experimental_features, i_tarno_compiler::feature_bit(ExperimentalFeature::Match));
  EXPECT_EQ(features->unknown_experimental_features, (std::vector<std::string>{"foo"}));
  EXPECT_TRUE(with({{"TARNO_EMIT_DEBUG_INFO", ""}})->debug_info);
  EXPECT_EQ(with({{"TARNO_STYLE", "material"}})->style, "material");
}

}  // namespace
}  // namespace i_tarno_compiler

namespace i_tarno_compiler {
namespace {

TEST(EmbeddedLibrary, EveryStyleLoadsItsWidgetsWithoutDiagnostics) {
  // Uses the library embedded in the compiler with no include paths, so a widget broken in any of
  // these styles fails here. The last name is a variant of a style and not a directory of its own.
  for (std::string style : {"cosmic", "cupertino", "fluent", "material", "qt", "fluent-dark"}) {
    SCOPED_TRACE(style);
    BuildDiagnostics diag;
    CompilerConfiguration config;
    config.style = style;
    TypeLoader loader(std::move(config), passes::run_import_passes, diag);
    auto button = loader.run(loader.import_component("std-widgets.tarno", "Button", diag));
    // Two separate questions: whether the load ran to its end, and, with the next check, whether a
    // component called Button was found. The second may only be asked when the first holds.
    ASSERT_TRUE(button);
    EXPECT_TRUE(*button);
    EXPECT_TRUE(diag.empty()) << diag.diagnostics().front().message;
    // fluent-dark shares the files of fluent, so its document is registered under that directory.
    std::string directory = style == "fluent-dark" ? "fluent" : style;
    const auto* entry = loader.get_document(SourcePath::builtin(directory + "/std-widgets.tarno"));
    ASSERT_TRUE(entry);
    // The same number holds for all styles, so a widget exported by one has to be exported by the
    // others as well. Adding or removing one means changing this count.
    EXPECT_EQ(entry->exports.entries.size(), 28u);
  }
}

}  // namespace
}  // namespace i_tarno_compiler
