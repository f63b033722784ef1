/*
 * Checks how the settings of a session are merged and what is told about those that lose. Sources
 * holds the inputs: a start-up configuration, two layers of overrides, editions from host macros,
 * a store of project files and the workspace roots. Its merge passes them to
 * effective_compiler_configuration, which returns the configuration to use and one list of
 * diagnostics per project file. The later tests cover the parts below that: the store with its
 * order and its notion of change, the loading of one file, the check of its name, and the JSON
 * form of the overrides.
 */
#include "editor-preview/session_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "compiler/loader/experimental_features.h"

namespace i_tarno_editor_preview {

using i_tarno_common::protocol::PositionEncoding;
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace features = i_tarno_compiler;
using i_tarno_compiler::TarnoEdition;

// Ends each expected "is ignoring" message. The leading line break is part of it.
constexpr std::string_view kRestriction = "\nThis is a restriction in tarno-lsp - compilation will work normally.";

// The inputs of one merge, filled by each test.
struct Sources {
  CacheConfiguration startup{{}, nullptr, PositionEncoding::Utf16};
  SessionConfigOverrides startup_overrides;
  SessionConfigOverrides workspace_overrides;
  std::map<std::string, TarnoEdition> macros;
  ProjectFileStore projects;
  std::vector<std::filesystem::path> roots{"/w"};

  // Parses the text as if it had been read from path. Nothing touches the disk, so the directories
  // needn't exist.
  void project(const std::filesystem::path& path, const std::string& text, std::optional<std::int32_t> version = {}) {
    projects.store(path, ProjectFileState::from_contents(path, text, version, PositionEncoding::Utf16));
  }
  // Leaves the sources as they are, so a test can change one of them and merge again.
  EffectiveConfiguration merge() const {
    return effective_compiler_configuration(
        {startup, startup_overrides, workspace_overrides, macros, projects, roots});
  }
};

// Keeps the texts only; severity and range are checked in tests of their own.
std::vector<std::string> messages(const DocumentDiagnostics& entry) {
  std::vector<std::string> texts;
  for (const auto& diagnostic : entry.diagnostics) texts.push_back(diagnostic.message);
  return texts;
}

// Include paths and style of the start-up configuration pass through unchanged. The workspace root
// "/w" becomes a project root even without a project file.
TEST(EffectiveConfiguration, WithoutAnySourceOnlyTheProjectRootsChange) {
  Sources sources;
  sources.startup.config.include_paths = {"/inc"};
  sources.startup.config.style = "material";
  EffectiveConfiguration effective = sources.merge();
  EXPECT_THAT(effective.project_diagnostics, IsEmpty());
  EXPECT_EQ(effective.configuration.config.include_paths, (std::vector<std::filesystem::path>{"/inc"}));
  EXPECT_EQ(effective.configuration.config.style, "material");
  ASSERT_EQ(effective.configuration.config.project_roots.size(), 1u);
  EXPECT_EQ(effective.configuration.config.project_roots[0].display(), "/w");
}

TEST(EffectiveConfiguration, TheOuterProjectFileWinsAndTheInnerOneIsToldWhy) {
  Sources sources;
  // Stored before the outer file on purpose: the depth of the path decides which one wins, not the
  // order of storing.
  sources.project("/w/sub/tarno-project.json", R"({"edition":"1.19","library-paths":{"ui":"b"}})", 4);
  sources.project("/w/tarno-project.json", R"({"edition":"1.19","library-paths":{"ui":"a"},"include-paths":["i"]})");
  EffectiveConfiguration effective = sources.merge();
  // Relative paths count from the directory of their project file: "a" in /w gives /w/a, and "b"
  // in /w/sub gives /w/sub/b, as the message below shows.
  EXPECT_EQ(effective.configuration.config.library_paths.at("ui"), "/w/a");
  EXPECT_EQ(effective.configuration.config.include_paths, (std::vector<std::filesystem::path>{"/w/i"}));
  // The outer file has nothing to report but still gets an entry, with an empty list.
  ASSERT_EQ(effective.project_diagnostics.size(), 2u);
  const DocumentDiagnostics& outer = effective.project_diagnostics[0];
  const DocumentDiagnostics& inner = effective.project_diagnostics[1];
  EXPECT_EQ(outer.uri, "file:///w/tarno-project.json");
  EXPECT_THAT(outer.diagnostics, IsEmpty());
  EXPECT_EQ(inner.uri, "file:///w/sub/tarno-project.json");
  // The version given when the file was stored comes back with its diagnostics.
  EXPECT_EQ(inner.version, 4);
  ASSERT_EQ(inner.diagnostics.size(), 1u);
  const auto& warning = inner.diagnostics[0];
  EXPECT_EQ(warning.message, "tarno-lsp is ignoring library 'ui' at '/w/sub/b'.\nUsing library 'ui' at '/w/a' from "
                             "project file /w/tarno-project.json" + std::string(kRestriction));
  EXPECT_EQ(warning.source, "tarno");
  EXPECT_EQ(warning.severity, i_tarno_common::protocol::DiagnosticSeverity::Warning);
  // The warning has the default range and doesn't point at the library entry.
  EXPECT_EQ(warning.range, i_tarno_common::protocol::Range{});
  // Both directories are project roots, the outer first.
  ASSERT_EQ(effective.configuration.config.project_roots.size(), 2u);
  EXPECT_EQ(effective.configuration.config.project_roots[0].display(), "/w");
  EXPECT_EQ(effective.configuration.config.project_roots[1].display(), "/w/sub");
}

TEST(EffectiveConfiguration, ConflictsAreReportedOnlyWhereASettingIsIgnored) {
  struct Case {
    std::string name;
    std::function<void(Sources&)> setup;
    std::vector<std::string> inner;  // messages on /w/sub/tarno-project.json
  };
  // Taken from the feature itself, so the expected message follows its spelling.
  const std::string match = std::string(features::feature_text(features::ExperimentalFeature::Match));
  const std::uint32_t match_bit = features::feature_bit(features::ExperimentalFeature::Match);
  const Case cases[] = {
      {"the same library written differently",
       [](Sources& s) {
         // Paths are compared after normalizing: "x/y" in /w and "../x//y" in /w/sub both mean
         // /w/x/y, so nothing is ignored.
         s.project("/w/tarno-project.json", R"({"edition":"1.19","library-paths":{"ui":"x/y"}})");
         s.project("/w/sub/tarno-project.json", R"({"edition":"1.19","library-paths":{"ui":"../x//y"}})");
       },
       {}},
      {"a library of the workspace overrides",
       [](Sources& s) {
         // The two paths for "ui" differ, /lib/ui and /w/sub/b, and still no message is expected.
         // Which of them is used is not checked here.
         s.workspace_overrides.compiler.project.library_paths = std::map<std::string, std::filesystem::path>{
             {"ui", "/lib/ui"}};
         s.project("/w/sub/tarno-project.json", R"({"edition":"1.19","library-paths":{"ui":"b"}})");
       },
       {}},
      {"equal feature sets",
       [&](Sources& s) {
         // One side is a bit set and the other a list of names. They are compared as sets, so the
         // bit and "match" agree.
         s.workspace_overrides.compiler.project.experimental_features = match_bit;
         s.project("/w/sub/tarno-project.json", R"({"edition":"1.19","experimental-features":["match"]})");
       },
       {}},
      {"different feature sets",
       [&](Sources& s) {
         // An empty list in the project file is a setting too, not a missing one. It loses against
         // the override and is reported as ''.
         s.startup_overrides.compiler.project.experimental_features = match_bit;
         s.project("/w/sub/tarno-project.json", R"({"edition":"1.19","experimental-features":[]})");
       },
       {"tarno-lsp is ignoring experimental features ''.\nUsing experimental features '" + match +
        "' from startup configuration override" + std::string(kRestriction)}},
      {"an edition of a host macro",
       [](Sources& s) {
         // Two messages are due: edition 1.18 loses against the 1.19 of the macro, and 1.18 by
         // itself still brings the warning about language behavior. Losing doesn't silence the
         // second.
         s.macros["file:///w/m.rs"] = TarnoEdition{1, 19};
         s.project("/w/sub/tarno-project.json", R"({"edition":"1.18"})");
       },
       {"tarno-lsp is ignoring edition '1.18'.\nUsing edition '1.19' from the tarno! macro in file:///w/m.rs" +
            std::string(kRestriction),
        "'edition' is 1.18, so the language behavior changes up to 1.19 don't apply: review them, then raise it to "
        "1.19"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sources sources;
    c.setup(sources);
    EffectiveConfiguration effective = sources.merge();
    ASSERT_FALSE(effective.project_diagnostics.empty());
    // The inner file is the deepest one stored, so its entry is the last, whether or not the case
    // also has an outer file.
    const DocumentDiagnostics& inner = effective.project_diagnostics.back();
    EXPECT_EQ(inner.uri, "file:///w/sub/tarno-project.json");
    EXPECT_EQ(messages(inner), c.inner);
  }
}

TEST(EffectiveConfiguration, TheFirstHostMacroEditionWinsWithoutADiagnostic) {
  Sources sources;
  sources.macros["file:///w/b.rs"] = TarnoEdition{1, 19};
  sources.macros["file:///w/a.rs"] = TarnoEdition{1, 10};
  EffectiveConfiguration effective = sources.merge();
  EXPECT_EQ(effective.configuration.config.edition, (TarnoEdition{1, 10}));
  EXPECT_THAT(effective.project_diagnostics, IsEmpty());
}

// The range runs from the opening quote of the key to the end of the value, with lines and
// characters counted from 0. In the first text the entry starts at character 2 and is 17 long,
// hence 2 to 19. The second text has an "edition" inside "metadata", which must not be taken for
// the real one.
TEST(EffectiveConfiguration, TheBehaviourWarningSitsOnTheEditionEntry) {
  struct Case {
    std::string text;
    std::optional<i_tarno_common::protocol::Range> range;  // none: no warning
  };
  const Case cases[] = {
      {"{\n  // older\n  \"edition\": \"1.18\"\n}", i_tarno_common::protocol::Range{{2, 2}, {2, 19}}},
      {"{\"metadata\":{\"edition\":\"x\"},\n\"edition\" : \"1.18\"}", i_tarno_common::protocol::Range{{1, 0}, {1, 18}}},
      {"{\"edition\":\"1.19\"}", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Sources sources;
    sources.project("/w/tarno-project.json", c.text);
    EffectiveConfiguration effective = sources.merge();
    ASSERT_EQ(effective.project_diagnostics.size(), 1u);
    const auto& found = effective.project_diagnostics[0].diagnostics;
    if (!c.range) {
      EXPECT_THAT(found, IsEmpty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].range, *c.range);
    EXPECT_EQ(found[0].severity, i_tarno_common::protocol::DiagnosticSeverity::Warning);
  }
}

TEST(EffectiveConfiguration, ProjectFilesThatGiveNothingStillGetTheirEntry) {
  Sources sources;
  // The text breaks off after a readable edition. None of it is used: the edition stays unset at
  // the end.
  sources.project("/w/tarno-project.json", R"({"edition":"1.19",)", 2);
  sources.projects.store("/w/gone/tarno-project.json", std::nullopt);
  // Three paths are stored but two entries expected: the relative one gets none.
  sources.projects.store("rel/tarno-project.json", std::nullopt);
  EffectiveConfiguration effective = sources.merge();
  ASSERT_EQ(effective.project_diagnostics.size(), 2u);
  const ProjectFileState* broken = sources.projects.state("/w/tarno-project.json");
  ASSERT_NE(broken, nullptr);
  ASSERT_NE(broken->error(), nullptr);
  EXPECT_EQ(effective.project_diagnostics[0].version, 2);
  // The load error kept in the state is passed on as it is, as the only diagnostic.
  EXPECT_THAT(effective.project_diagnostics[0].diagnostics, ElementsAre(*broken->error()));
  EXPECT_EQ(effective.project_diagnostics[1].uri, "file:///w/gone/tarno-project.json");
  EXPECT_EQ(effective.project_diagnostics[1].version, std::nullopt);
  EXPECT_THAT(effective.project_diagnostics[1].diagnostics, IsEmpty());
  EXPECT_EQ(effective.configuration.config.edition, std::nullopt);
}

// Each field is taken from the workspace layer if set there, else from start-up. A list is
// replaced as a whole: the result is /b alone, not /a and /b.
TEST(EffectiveConfiguration, WorkspaceOverridesReplaceStartupOnesFieldByField) {
  Sources sources;
  sources.startup_overrides.compiler.style = "material";
  sources.startup_overrides.compiler.project.include_paths = std::vector<std::filesystem::path>{"/a"};
  sources.startup_overrides.hide_ui = true;
  sources.workspace_overrides.compiler.project.include_paths = std::vector<std::filesystem::path>{"/b"};
  EffectiveConfiguration effective = sources.merge();
  EXPECT_EQ(effective.configuration.config.style, "material");
  EXPECT_EQ(effective.configuration.config.include_paths, (std::vector<std::filesystem::path>{"/b"}));
  // hide_ui is checked on the merged overrides, where the start-up value stays because the
  // workspace doesn't set it.
  EXPECT_EQ(merged_overrides(sources.startup_overrides, sources.workspace_overrides).hide_ui, true);
  // A workspace layer that sets nothing leaves the start-up one in force.
  sources.workspace_overrides = {};
  EXPECT_EQ(sources.merge().configuration.config.include_paths, (std::vector<std::filesystem::path>{"/a"}));
}

// The result of store tells whether the parsed project differs from the one before, not whether
// the text does. Other spacing or a new version is no change. Broken text, an edition of the wrong
// type and a missing file all mean "no project", so going from one to another is no change either;
// going to or from a valid project is.
TEST(ProjectFileStore, PathsAreOrderedByDepthAndChangesAreThoseOfTheParsedProject) {
  ProjectFileStore store;
  const auto state = [](const std::string& text, std::optional<std::int32_t> version = {}) {
    return ProjectFileState::from_contents("/p/tarno-project.json", text, version, PositionEncoding::Utf16);
  };
  EXPECT_TRUE(store.store("/p/tarno-project.json", state(R"({"edition":"1.19"})")));
  EXPECT_FALSE(store.store("/p/tarno-project.json", state(R"({ "edition" : "1.19" })", 3)));
  EXPECT_TRUE(store.store("/p/tarno-project.json", state(R"({"edition":)")));
  EXPECT_FALSE(store.store("/p/tarno-project.json", state(R"({"edition":1})")));
  EXPECT_FALSE(store.store("/p/tarno-project.json", std::nullopt));
  EXPECT_TRUE(store.store("/p/tarno-project.json", state(R"({"edition":"1.18"})")));
  EXPECT_TRUE(store.store("/p/tarno-project.json", std::nullopt));

  // Stored first but listed last: shallow paths come first, and equal depth is ordered by name, so
  // /p is before /q.
  store.store("/p/sub/tarno-project.json", std::nullopt);
  store.store("/q/tarno-project.json", std::nullopt);
  // The double slash is normalized away, so this is the entry from above and not a fourth path.
  store.store("/p//tarno-project.json", std::nullopt);
  EXPECT_THAT(store.paths(), ElementsAre("/p/tarno-project.json", "/q/tarno-project.json", "/p/sub/tarno-project.json"));
  // Removing drops the path from the list, whereas storing nullopt keeps it there without a
  // project.
  store.remove("/q/tarno-project.json");
  EXPECT_THAT(store.paths(), ElementsAre("/p/tarno-project.json", "/p/sub/tarno-project.json"));
}

// The raw text and the version are kept along with the error, so the state still shows what was
// loaded.
TEST(ProjectFileState, TextThatIsNotUtf8IsALoadError) {
  ProjectFileState state =
      ProjectFileState::from_contents("/p/tarno-project.json", "{\"edition\":\"\xff\"}", 1, PositionEncoding::Utf16);
  ASSERT_NE(state.error(), nullptr);
  EXPECT_EQ(state.contents, "{\"edition\":\"\xff\"}");
  EXPECT_EQ(state.version, 1);
}

// The name is compared with case and to its end; text that is no URL gives no source instead of an
// error.
TEST(ProjectFileName, OnlyTheExactNameIsAProjectFile) {
  EXPECT_TRUE(project_file_source("file:///w/tarno-project.json"));
  EXPECT_FALSE(project_file_source("file:///w/Tarno-Project.json"));
  EXPECT_FALSE(project_file_source("file:///w/tarno-project.jsonx"));
  EXPECT_FALSE(project_file_source("not a url"));
}

TEST(SessionConfigOverrides, TheJsonFormRoundTripsAndBadInputIsAnError) {
  SessionConfigOverrides overrides;
  // A value of false must survive as a set field, distinct from one that isn't set.
  overrides.hide_ui = false;
  overrides.compiler.style = "cupertino";
  overrides.compiler.project.include_paths = std::vector<std::filesystem::path>{"/a", "b"};
  const std::string json = write_session_config_overrides(overrides);
  auto read = read_session_config_overrides(json);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->debug_string(), overrides.debug_string());
  // Writing what was read gives the same text again, so the form is stable.
  EXPECT_EQ(write_session_config_overrides(*read), json);

  // A wrong type in one field rejects the whole input; no partly filled overrides come back.
  for (const char* bad : {"", "[1]", R"({"hide_ui":3})", R"({"compiler":{"style":4}})", "{\"hide_ui\":"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(read_session_config_overrides(bad));
  }
  // An object without fields is valid and sets nothing, unlike the inputs above.
  auto empty = read_session_config_overrides("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->debug_string(), SessionConfigOverrides{}.debug_string());
}

}  // namespace
}  // namespace i_tarno_editor_preview
