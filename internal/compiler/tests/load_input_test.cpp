// Compile inputs: project directories, editor buffers, Rust sources and the
// files read on the way.
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "compiler/loader/project_file.h"

namespace i_tarno_compiler {
namespace {

// The directory name depends only on the process, so two fixtures must not live at once in one
// process: they would share the directory, and the first destroyed would remove it for both. The
// project subdirectory is created up front because write() opens files but makes no directories.
struct LoadInputFixture {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tarno-load-input-" + std::to_string(::getpid()));
  BuildDiagnostics diag;

  LoadInputFixture() { std::filesystem::create_directories(dir / "project"); }
  ~LoadInputFixture() { std::filesystem::remove_all(dir); }
  void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }

  // load_input returns a task, which is driven to its end here with a queue of its own. A task
  // that does not finish fails the test and yields an empty result, so callers can go on to check
  // input. Diagnostics of all loads gather in the fixture's diag.
  InputLoad load(SourcePath path, std::optional<std::string> text = std::nullopt,
                 std::optional<SourcePath> root = std::nullopt, FileLoader loader = nullptr) {
    ReadyQueue queue;
    auto pending = load_input(std::move(path), std::move(text), std::move(root), diag, std::move(loader));
    auto done = run_until_done(pending, queue);
    EXPECT_TRUE(done);
    return done ? std::move(*done) : InputLoad{};
  }
  std::string messages() const {
    std::string out;
    for (const auto& d : diag) out += d.message + "\n";
    return out;
  }
};

// Only file names are compared, because the directory differs from run to run.
std::vector<std::string> names(const std::vector<SourcePath>& paths) {
  std::vector<std::string> out;
  for (const auto& path : paths) out.push_back(path.file_name().value_or("?"));
  return out;
}

// Given a directory, the load reads the project file first and then the file its main entry names.
// The order of files_read shows both steps.
TEST(LoadInput, AProjectDirectoryCompilesItsMain) {
  LoadInputFixture f;
  f.write("project/tarno-project.json", R"({"main": "app.tarno", "edition": "1.19"})");
  f.write("project/app.tarno", "export component App {}");
  auto loaded = f.load(SourcePath::file(f.dir / "project"));
  ASSERT_TRUE(loaded.input) << f.messages();
  EXPECT_EQ(loaded.input->text, "export component App {}");
  EXPECT_EQ(loaded.input->path.file_name(), "app.tarno");
  ASSERT_TRUE(loaded.input->project);
  EXPECT_EQ(names(loaded.files_read), (std::vector<std::string>{"tarno-project.json", "app.tarno"}));
}

// The project file is refused by its name: that row passes its text directly, and nothing of that
// name is on disk.
TEST(LoadInput, FailuresAreDiagnosticsAndNameTheFile) {
  struct Case {
    std::string path;
    std::optional<std::string> text;
    std::string message;
  };
  const Case cases[] = {
      {"missing.tarno", std::nullopt, "Could not load"},
      {"project/tarno-project.json", std::string("{}"), "A `tarno-project.json` cannot be compiled directly"},
      {"plain.rs", std::nullopt, "No `tarno!` macro"},
      {"-", std::nullopt, "Could not load -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    LoadInputFixture f;
    f.write("plain.rs", "fn main() {}");
    // The dash must stay a bare name; joined to the directory it would be an ordinary missing
    // file.
    SourcePath path = c.path == "-" ? SourcePath::file("-") : SourcePath::file(f.dir / c.path);
    auto loaded = f.load(path, c.text);
    EXPECT_FALSE(loaded.input);
    ASSERT_EQ(f.diag.diagnostics().size(), 1u);
    // Searching backwards from position 0 makes this a prefix test, since the rest of a message
    // may hold a path and a system error.
    EXPECT_EQ(f.diag.diagnostics().front().message.rfind(c.message, 0), 0u) << f.messages();
  }
}

// The text handed on is as long as the Rust source, so offsets in it are also offsets in the file
// the user edits. The edition attribute inside the macro yields a project although no project file
// exists.
TEST(LoadInput, ARustSourceKeepsItsOffsetsAndItsEdition) {
  LoadInputFixture f;
  f.write("ui.rs", "tarno!{ #[edition = \"1.18\"] export component A {} }");
  auto loaded = f.load(SourcePath::file(f.dir / "ui.rs"));
  ASSERT_TRUE(loaded.input) << f.messages();
  EXPECT_EQ(loaded.input->text.size(), std::string("tarno!{ #[edition = \"1.18\"] export component A {} }").size());
  EXPECT_NE(loaded.input->text.find("export component A"), std::string::npos);
  ASSERT_TRUE(loaded.input->project);
  EXPECT_EQ(loaded.input->project->edition, (TarnoEdition{1, 18}));
}

// The first file is never written to disk, so its load succeeds only if the given text is used
// without reading.
TEST(LoadInput, TheEditorsTextWinsAndItsLoaderIsAskedFirst) {
  LoadInputFixture f;
  auto buffer = f.load(SourcePath::file(f.dir / "unsaved.tarno"), std::string("component B {}"));
  ASSERT_TRUE(buffer.input);
  EXPECT_EQ(buffer.input->text, "component B {}");

  // This loader answers every path with the same text, so the result can be told from anything
  // read elsewhere.
  FileLoader loader = std::make_shared<std::function<Task<FileLoadResult>(const SourcePath&)>>(
      [](const SourcePath&) -> Task<FileLoadResult> { co_return FileLoadResult{std::string("component C {}")}; });
  auto through_loader = f.load(SourcePath::builtin("x/y.tarno"), std::nullopt, std::nullopt, loader);
  ASSERT_TRUE(through_loader.input) << f.messages();
  EXPECT_EQ(through_loader.input->text, "component C {}");
  // A file that came through the loader is still listed as read.
  EXPECT_EQ(names(through_loader.files_read), (std::vector<std::string>{"y.tarno"}));
}

}  // namespace
}  // namespace i_tarno_compiler
