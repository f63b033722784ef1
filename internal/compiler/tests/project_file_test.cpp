/*
 * Checks how project settings get from JSON text into a compiler configuration: the text is parsed
 * to data or to an error, relative paths are resolved against the project's directory, and
 * Overrides are laid over the result. Two helpers flatten a parse result or its error into one
 * string, so that a single table can hold accepted and rejected inputs alike. The parse tests pass
 * the text in along with a path, while the test of project directories writes real files below the
 * temporary directory and removes them.
 */
#include "compiler/loader/project_file.h"

#include "compiler/loader/experimental_features.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include <fmt/format.h>

namespace i_tarno_compiler {
namespace {

// The data in a short form, or the error with its position: "message @L:C",
// or the bare message for an error without one.
std::string parsed_summary(std::string text) {
  auto parsed = ProjectFile::parse(SourcePath::file("/p/tarno-project.json"), std::move(text));
  if (!parsed) {
    const LoadError& error = parsed.error();
    // Errors about a missing or unsupported edition are plain strings without a position. For an
    // alternative other than these two, `std::get` throws std::bad_variant_access, which fails the
    // test.
    if (const auto* json = std::get_if<JsonError>(&error))
      return fmt::format("{} @{}:{}", json->message, json->line, json->column);
    return std::get<std::string>(error);
  }
  const ProjectFileData& d = parsed->data;
  // The edition can be dereferenced unchecked: a text without one has already been rejected as an
  // error above.
  std::string out = "edition " + d.edition->to_string();
  if (d.schema) out += " schema " + *d.schema;
  if (d.main) out += " main " + d.main->native();
  if (d.include_paths) {
    out += " include";
    for (const auto& p : *d.include_paths) out += " " + p.native();
  }
  if (d.library_paths)
    for (const auto& [name, p] : *d.library_paths) out += " lib " + name + "=" + p.native();
  // The set prints as a number: `interfaces` is bit 0 and `match` is bit 4, so 1 + 16 gives 17. An
  // empty array still prints `features 0`, while an absent key prints nothing.
  if (d.experimental_features) out += fmt::format(" features {}", *d.experimental_features);
  return out;
}

// A repeated name in `library-paths` keeps its last path, and a repeated feature sets its bit
// once. A feature may also be an object with a null value. `//` inside a string starts no comment,
// and a null `main` counts as absent.
TEST(ProjectFile, ReadsTheKeys) {
  struct Case {
    std::string_view text, result;
  } cases[] = {
      {R"({"edition": "1.19"})", "edition 1.19"},
      {R"({"edition": "1.18", "main": "ui//main.tarno", "include-paths": ["a", "b"], "$schema": "s",
          "library-paths": {"x": "one", "x": "two"}, "experimental-features": ["match", "match", {"interfaces": null}]})",
       "edition 1.18 schema s main ui//main.tarno include a b lib x=two features 17"},
      {"// a comment\n{ /* inside */ \"edition\": \"1.19\", \"main\": \"a//b\" } // end", "edition 1.19 main a//b"},
      {R"({"edition": "1.19", "experimental-features": []})", "edition 1.19 features 0"},
      {R"({"edition": "1.19", "main": null, "metadata": {"a": [1, -2.5e3, true, null, {"b": "c"}]}})", "edition 1.19"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parsed_summary(std::string(c.text)), c.result);
  }
}

// Positions count from 1, and a wrong value or key is located at its last character: in
// `{"edition": "1.x"}` the value takes columns 13 to 17, so the error is at 1:17. The edition is
// judged before the other keys, so a file with edition 2.0 and an unknown key is told to upgrade
// and hears nothing about the key.
TEST(ProjectFile, RejectionsCarryTheirPosition) {
  struct Case {
    std::string_view text, error;
  } cases[] = {
      {"", "'edition' is missing: add \"edition\": \"1.19\""},
      {"/* only a comment */\n", "'edition' is missing: add \"edition\": \"1.19\""},
      {R"({"edition": null})", "'edition' is missing: add \"edition\": \"1.19\""},
      {R"({"main": "a"})", "'edition' is missing: add \"edition\": \"1.19\""},
      {R"({"edition": "2.0", "future-key": 1})",
       "'edition' is 2.0, newer than Tarno 1.19: upgrade Tarno, or set \"edition\": \"1.19\""},
      {R"({"edition": "1.17"})", "'edition' is 1.17, older than 1.18, the first edition"},
      {R"({"edition": "1.x"})",
       "'1.x' is not a Tarno edition: write the major and minor version, such as \"1.19\" @1:17"},
      {R"({"edition": 1.19})",
       "invalid type: floating point `1.19`, expected a Tarno edition string, such as \"1.19\" @1:16"},
      {R"({"edition": "1.19", "Edition": "1.19"})",
       "unknown field `Edition`, expected one of `$schema`, `library-paths`, `include-paths`, `experimental-features`, "
       "`main`, `edition`, `metadata` @1:29"},
      {R"({"edition": "1.19", "edition": "1.19"})", "duplicate field `edition` @1:29"},
      {R"({"edition": "1.19", "main": "a", "main": "b"})", "duplicate field `main` @1:39"},
      {R"({"edition": "1.19", "$schema": 7})", "invalid type: integer `7`, expected a string @1:32"},
      {R"({"edition": "1.19", "experimental-features": ["nope"]})",
       "unknown variant `nope`, expected one of `interfaces`, `shadowable`, `closures`, `named-slots`, `match`, "
       "`custom-mouse-cursor`, `component-container`, `new-with-existing-window`, `testable`, `internal-types` @1:52"},
      {"{\"edition\": \"1.19\"} x", "trailing characters @1:21"},
      {"{\"edition\": \"1.19\",}", "trailing comma @1:20"},
      {"{\n  /* two\n  lines */\n  \"edition\" \"1.19\"}", "expected `:` @4:13"},
      {"{\"edition\": \"1.19\"", "EOF while parsing an object @1:18"},
      {"{edition: 1}", "key must be a string @1:2"},
      {"[1, 2]", "invalid length 2, expected struct ProjectFileData with 7 elements @1:6"},
      {"7", "invalid type: integer `7`, expected struct EditionOnly @1:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parsed_summary(std::string(c.text)), c.error);
  }
}

// 100000 nested arrays have to come back as an error, while 100 arrays inside the outer object are
// still accepted. The 24 characters compared are the message without its position.
TEST(ProjectFile, DeepMetadataIsAnErrorNotAStackOverflow) {
  std::string deep = R"({"edition": "1.19", "metadata": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_EQ(parsed_summary(deep).substr(0, 24), "recursion limit exceeded");
  std::string fine = R"({"edition": "1.19", "metadata": )" + std::string(100, '[') + std::string(100, ']') + "}";
  EXPECT_EQ(parsed_summary(fine), "edition 1.19");
}

TEST(ProjectFile, CommentsAreBlankedInPlace) {
  std::string text = "{\"a//b\": 1, /* x\n y */ \"c\": \"/*\" } // z";
  std::string blanked = text;
  blank_comments(blanked);
  EXPECT_EQ(blanked, "{\"a//b\": 1,     \n      \"c\": \"/*\" }     ");
}

TEST(ProjectFile, LoadErrorsPointAtTheirPosition) {
  std::string text = "{\n  \"edition\": \"1.19\",\n    \"x\": 1\n}";
  auto error = ProjectFile::parse(SourcePath::file("/p/tarno-project.json"), text).error();
  auto diagnostic = project_load_error(SourcePath::file("/p/tarno-project.json"), error, text);
  EXPECT_EQ(diagnostic.message.substr(0, 15), "unknown field `");
  EXPECT_EQ(text.substr(diagnostic.location.span.offset - 2, 3), "\"x\"");  // at the key's last character

  // A read error has neither a position nor a text to find one in, so the diagnostic falls back to
  // offset 0.
  auto missing = project_load_error(
      SourcePath::file("/p/tarno-project.json"),
      ReadError{std::make_error_code(std::errc::no_such_file_or_directory), "No such file or directory"}, std::nullopt);
  EXPECT_EQ(missing.message, "No such file or directory");
  EXPECT_EQ(missing.location.span.offset, 0u);
}

// Relative entries are joined to `/p` and then simplified, so `../shared` becomes `/shared`, while
// `/abs` stays as it is. A project loaded from a URL resolves `main` against that URL.
TEST(ProjectFile, PathsResolveAgainstTheProjectDirectory) {
  auto project = ProjectFile::parse(SourcePath::file("/p/tarno-project.json"),
                                    R"({"edition": "1.19", "main": "ui/main.tarno",
                                        "include-paths": ["../shared", "/abs"], "library-paths": {"l": "lib"}})");
  ASSERT_TRUE(project);
  EXPECT_EQ(project->main(), SourcePath::file("/p/ui/main.tarno"));
  ProjectFileData resolved = project->resolved_data();
  EXPECT_EQ(*resolved.include_paths, (std::vector<std::filesystem::path>{"/shared", "/abs"}));
  EXPECT_EQ(resolved.library_paths->at("l"), "/p/lib");

  auto remote = ProjectFile::parse(SourcePath::from_path("https://h/p/tarno-project.json"),
                                   R"({"edition": "1.19", "main": "main.tarno"})");
  EXPECT_EQ(remote->resolved_data().main, std::filesystem::path("https://h/p/main.tarno"));

  // A bare project file name has no directory part and gives `.`, not an empty path. A path that
  // doesn't end in that name is returned unchanged.
  EXPECT_EQ(normalize_project_root(SourcePath::file("tarno-project.json")), SourcePath::file("."));
  EXPECT_EQ(normalize_project_root(SourcePath::file("a/b/tarno-project.json")), SourcePath::file("a/b"));
  EXPECT_EQ(normalize_project_root(SourcePath::file("a/b")), SourcePath::file("a/b"));
}

// std::filesystem::path compares element by element, so the doubled separator in `ui//a` makes no
// difference. The order of the include paths does.
TEST(ProjectFile, DataEquality) {
  ProjectFileData a;
  a.include_paths = {"ui//a", "b"};
  ProjectFileData b;
  b.include_paths = {"ui/a", "b"};
  EXPECT_EQ(a, b);
  b.include_paths = {"b", "ui/a"};
  EXPECT_FALSE(a == b);
}

// 4294967295 is the largest 32-bit unsigned value; one more is refused, not wrapped. Leading zeros
// are refused as well, though a lone 0 is a number. Parsing judges the form alone: `0.0` parses
// here but fails check_supported below.
TEST(Editions, ParseAndRange) {
  struct Case {
    std::string_view text;
    bool parses;
  } cases[] = {
      {"1.19", true},    {"0.0", true},    {"10.20", true},  {"4294967295.0", true}, {"4294967296.0", false},
      {"01.19", false},  {"1.019", false}, {"1.", false},    {".19", false},         {"1", false},
      {"1.19.0", false}, {"+1.19", false}, {"1.19 ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(TarnoEdition::parse(c.text).has_value(), c.parses) << c.text;
  // The attribute arrives as the source text of a literal, quotes included. A single quote
  // character is both first and last, and must not count as an empty string. Blanks inside the
  // quotes aren't trimmed.
  EXPECT_EQ(TarnoEdition::parse_rust_macro_attribute("1.19").error(), "'edition' takes a string, such as \"1.19\"");
  EXPECT_EQ(TarnoEdition::parse_rust_macro_attribute("\"").error(), "'edition' takes a string, such as \"1.19\"");
  EXPECT_EQ(TarnoEdition::parse_rust_macro_attribute("\"1.19 \"").error(),
            "'1.19 ' is not a Tarno edition: write the major and minor version, such as \"1.19\"");
  EXPECT_EQ(*TarnoEdition::parse_rust_macro_attribute("\"1.18\""), (TarnoEdition{1, 18}));
  EXPECT_FALSE(TarnoEdition({1, 19}).behavior_change_warning("edition"));
  EXPECT_TRUE(TarnoEdition({1, 18}).behavior_change_warning("edition"));
  // A returned value is the complaint. Both parts of the version count: 2.18 is refused although
  // its minor version alone would lie between 18 and 19.
  for (auto e : {TarnoEdition{1, 17}, {0, 99}, {0, 0}, {1, 20}, {2, 0}, {2, 18}})
    EXPECT_TRUE(check_supported(e, "x", "y")) << e.to_string();
}

}  // namespace
}  // namespace i_tarno_compiler

namespace i_tarno_compiler {
namespace {

TEST(ExperimentalFeatures, NamesAndSets) {
  // The bits are combined in the opposite order, yet the names and the list below come out in bit
  // order.
  std::uint32_t set = feature_bit(ExperimentalFeature::Match) | feature_bit(ExperimentalFeature::Interfaces);
  EXPECT_EQ(display(set), "interfaces,match");
  EXPECT_EQ(features_of(set),
            (std::vector<ExperimentalFeature>{ExperimentalFeature::Interfaces, ExperimentalFeature::Match}));
  // Ten features with one bit each make 2^10 - 1 = 1023. A further feature changes this number and
  // the names below.
  EXPECT_EQ(kAllFeatures, 1023u);
  EXPECT_EQ(display(kAllFeatures),
            "interfaces,shadowable,closures,named-slots,match,custom-mouse-cursor,"
            "component-container,new-with-existing-window,testable,internal-types");
  EXPECT_EQ(display(0), "");
  EXPECT_TRUE(features_of(0).empty());
  for (std::string_view unknown : {"Match", " match", "named_slots", ""})
    EXPECT_FALSE(feature_from_name(unknown)) << unknown;
  EXPECT_EQ(feature_from_name("named-slots"), ExperimentalFeature::NamedSlots);
}

}  // namespace
}  // namespace i_tarno_compiler

namespace i_tarno_compiler {
namespace {

// The text has to be a valid project with an edition, because the parse result is dereferenced
// without a check.
ProjectFile project(std::string_view json) {
  return *ProjectFile::parse(SourcePath::file("/p/tarno-project.json"), std::string(json));
}

// Each setting combines in its own way. Include paths of the overrides come first, and a project
// path equal to one of them is dropped: `/p/a`, then `b` as `/p/b`. Library paths merge by name.
// Features of the overrides replace the project's but join those already in the configuration, so
// `closures` is missing and `match` stays.
TEST(Overrides, TakePrecedenceOverTheProjectFile) {
  using i_tarno_compiler::feature_bit;
  auto p = project(R"({"edition": "1.19", "include-paths": ["b", "/p/a"], "library-paths": {"lib": "l", "other": "o"},
                       "experimental-features": ["closures"]})");
  Overrides o;
  o.project.include_paths = {{"/p/a"}};
  o.project.library_paths = {{{"lib", "/mine"}}};
  o.project.experimental_features = feature_bit(ExperimentalFeature::Interfaces);
  o.style = "material";
  CompilerConfiguration config;
  config.experimental_features = feature_bit(ExperimentalFeature::Match);
  // This earlier entry has to be gone after apply: include paths are replaced, unlike features.
  config.include_paths = {"/previous"};
  o.apply(p, config);
  EXPECT_EQ(config.include_paths, (std::vector<std::filesystem::path>{"/p/a", "/p/b"}));
  EXPECT_EQ(config.library_paths.at("lib"), "/mine");
  EXPECT_EQ(config.library_paths.at("other"), "/p/o");
  EXPECT_EQ(config.experimental_features,
            feature_bit(ExperimentalFeature::Match) | feature_bit(ExperimentalFeature::Interfaces));
  EXPECT_EQ(config.style, "material");
  EXPECT_EQ(config.edition, (TarnoEdition{1, 19}));
  ASSERT_TRUE(config.edition_location);
  EXPECT_EQ(config.edition_location->source_file->path(), SourcePath::file("/p/tarno-project.json"));
  EXPECT_EQ(config.project_roots, (std::vector<SourcePath>{SourcePath::file("/p")}));

  // Without overrides of their own, the project's settings apply.
  CompilerConfiguration plain;
  plain.include_paths = {"/previous"};
  Overrides{}.apply(p, plain);
  EXPECT_EQ(plain.include_paths, (std::vector<std::filesystem::path>{"/p/b", "/p/a"}));
  EXPECT_EQ(plain.experimental_features, feature_bit(ExperimentalFeature::Closures));

  // An edition of the overrides wins and clears the project's location.
  Overrides edition;
  edition.project.edition = TarnoEdition{1, 18};
  CompilerConfiguration older;
  edition.apply(p, older);
  EXPECT_EQ(older.edition, (TarnoEdition{1, 18}));
  // The location points into the project file, which no longer supplies the edition.
  EXPECT_FALSE(older.edition_location);
}

// A field set in the argument replaces the whole value, so the include paths become `b` alone and
// aren't joined. A field it leaves unset, such as the style, keeps its value.
TEST(Overrides, MergeReplacesWhatTheOtherSets) {
  Overrides first;
  first.style = "fluent";
  first.project.include_paths = {{"a"}};
  Overrides second;
  second.project.include_paths = {{"b"}};
  second.debug_info = true;
  first.merge(second);
  EXPECT_EQ(first.style, "fluent");
  EXPECT_EQ(*first.project.include_paths, (std::vector<std::filesystem::path>{"b"}));
  EXPECT_EQ(first.debug_info, true);
}

// The overrides read from `text` in their debug form, or "message @L:C".
std::string read_overrides_text(std::string_view text) {
  auto parsed_summary = read_overrides(text);
  if (!parsed_summary)
    return fmt::format("{} @{}:{}", parsed_summary.error().message, parsed_summary.error().line,
                       parsed_summary.error().column);
  return parsed_summary->debug_string();
}

TEST(Overrides, JsonRoundTrip) {
  Overrides empty;
  Overrides full;
  // A quote, a backslash and a line break are characters that JSON requires to be escaped.
  full.project.schema = "s\"\\\n";
  full.project.library_paths = std::map<std::string, std::filesystem::path>{{"lib", "../lib/tarno-project.json"}};
  full.project.include_paths = std::vector<std::filesystem::path>{"a", "/p/b"};
  full.project.experimental_features = 17;
  full.project.main = "ui/main.tarno";
  full.project.edition = TarnoEdition{1, 18};
  full.style = "fluent";
  full.embed_resources = EmbedResourcesKind::EmbedTextures;
  full.const_scale_factor = 1.5f;
  full.default_translation_context = DefaultTranslationContext::None;
  full.debug_info = false;
  full.library_name = "mylib";
  full.rust_module = "ui";
  Overrides partial;
  // Set but empty differs from unset: a feature set of 0 and an empty list of paths have to come
  // back as values, not as null.
  partial.project.experimental_features = 0;
  partial.project.include_paths.emplace();
  // 0.1 has no exact binary form, so the written number needs enough digits to be read back as the
  // same float.
  partial.const_scale_factor = 0.1f;
  for (const Overrides* o : {&empty, &full, &partial}) {
    std::string json = write_overrides(*o);
    SCOPED_TRACE(json);
    EXPECT_EQ(read_overrides_text(json), o->debug_string());
    // The project part also makes the trip alone. Unlike ProjectFile::parse,
    // read_project_file_data accepts data without an edition, as in `empty` and `partial`.
    auto data = read_project_file_data(write_project_file_data(o->project));
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, o->project);
  }
  EXPECT_EQ(write_project_file_data(empty.project),
            R"({"$schema":null,"library-paths":null,"include-paths":null,"experimental-features":null,)"
            R"("main":null,"edition":null})");
  EXPECT_EQ(full.debug_string(),
            R"(Overrides { project: ProjectFileData { schema: Some("s\"\\\u000a"), )"
            R"(library_paths: Some({"lib": "../lib/tarno-project.json"}), include_paths: Some(["a", "/p/b"]), )"
            R"(experimental_features: Some({interfaces, match}), main: Some("ui/main.tarno"), edition: Some(1.18), )"
            R"(metadata: () }, style: Some("fluent"), embed_resources: Some(EmbedTextures), )"
            R"(const_scale_factor: Some(1.5), default_translation_context: Some(None), debug_info: Some(false), )"
            R"(library_name: Some("mylib"), rust_module: Some("ui") })");
}

// An unknown key is skipped at the top level but is an error inside `project`. An unknown name for
// `embed_resources` leaves the field unset, while a value of the wrong kind is an error. A variant
// may be a string or an object with that name and a null value.
TEST(Overrides, JsonReading) {
  const std::string none = Overrides{}.debug_string();
  // Applies `set` to default Overrides and returns their debug form, so a case names just the
  // fields its text sets.
  auto with = [](auto set) {
    Overrides o;
    set(o);
    return o.debug_string();
  };
  struct Case {
    std::string_view text;
    std::string result;
  } cases[] = {
      {"{}", none},
      {R"({"style": null, "project": null, "embed_resources": null, "future": [1, {"x": 2}]})", none},
      {R"({"embed_resources": "EmbedEverything"})", none},
      {R"({"embed_resources": {"ListAllResources": null}})",
       with([](Overrides& o) { o.embed_resources = EmbedResourcesKind::ListAllResources; })},
      {R"({"default_translation_context": "ComponentName", "debug_info": true, "const_scale_factor": 2})",
       with([](Overrides& o) {
         o.default_translation_context = DefaultTranslationContext::ComponentName;
         o.debug_info = true;
         o.const_scale_factor = 2.0f;
       })},
      {R"({"project": {"include-paths": ["a"], "metadata": [[]]}})",
       with([](Overrides& o) { o.project.include_paths = std::vector<std::filesystem::path>{"a"}; })},
      {R"({"embed_resources": 7})", "invalid type: integer `7`, expected enum EmbedResourcesKind @1:21"},
      {R"({"embed_resources": {}})", "invalid type: map, expected enum EmbedResourcesKind @1:22"},
      {R"({"style": "a", "style": "b"})", "duplicate field `style` @1:22"},
      {R"({"project": {"main": "a", "main": "b"}})", "duplicate field `main` @1:32"},
      {R"({"project": {"Edition": "1.19"}})", "unknown field `Edition`, expected one of `$schema`, `library-paths`, "
                                             "`include-paths`, `experimental-features`, `main`, `edition`, "
                                             "`metadata` @1:22"},
      {R"({"project": [1]})", "invalid type: sequence, expected struct ProjectFileData @1:15"},
      {R"({"debug_info": 1})", "invalid type: integer `1`, expected a boolean @1:16"},
      {R"({"const_scale_factor": "2"})", "invalid type: string \"2\", expected f32 @1:26"},
      {R"({"style": 3})", "invalid type: integer `3`, expected a string @1:11"},
      {"[]", "invalid type: sequence, expected struct Overrides @1:2"},
      {R"({"const_scale_factor": 1e999})", "number out of range for f32: 1e999 @1:28"},
      {"{} x", "trailing characters @1:4"},
      {R"({"style": "a")", "EOF while parsing an object @1:13"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_overrides_text(c.text), c.result);
  }
  // Nesting inside skipped and nested values stays bounded.
  std::string deep = "{\"future\": " + std::string(100000, '[') + "}";
  // The brackets are never closed, so the limit has to strike before the end of the text is
  // reached. The 25th character is the blank in front of the position.
  EXPECT_EQ(read_overrides_text(deep).substr(0, 25), "recursion limit exceeded ");
}

}  // namespace
}  // namespace i_tarno_compiler

namespace i_tarno_compiler {
namespace {

TEST(CompileInput, ProjectDirectoriesCompileTheirMain) {
  // The process id keeps test processes that run at the same time out of each other's directories.
  auto dir = std::filesystem::temp_directory_path() / ("tarno-input-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "ok");
  std::filesystem::create_directories(dir / "nomain");
  std::filesystem::create_directories(dir / "remote");
  // The stream is a temporary that closes at the end of the statement, so the text is written out
  // before resolve_input reads it.
  std::ofstream(dir / "ok/tarno-project.json") << R"({"edition": "1.19", "main": "ui/main.tarno"})";
  std::ofstream(dir / "nomain/tarno-project.json") << R"({"edition": "1.19"})";
  std::ofstream(dir / "remote/tarno-project.json") << R"({"edition": "1.19", "main": "https://h/m.tarno"})";

  // The directory and the project file in it lead to the same `main`, and `second` tells that a
  // project was involved. `ui/main.tarno` is never created, so resolving doesn't require it to
  // exist.
  auto ok = resolve_input(dir / "ok");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->first, dir / "ok/ui/main.tarno");
  EXPECT_TRUE(ok->second);
  EXPECT_EQ(resolve_input(dir / "ok/tarno-project.json")->first, dir / "ok/ui/main.tarno");
  EXPECT_EQ(resolve_input(dir / "nomain").error().message, "Project file has no 'main' to compile");
  EXPECT_EQ(resolve_input(dir / "remote").error().message, "Project file must specify a local file for 'main'");
  // A path that is neither a project file nor a directory comes back unchanged and without a
  // project, even though no such file exists.
  auto plain = resolve_input(dir / "missing.tarno");
  EXPECT_EQ(plain->first, dir / "missing.tarno");
  EXPECT_FALSE(plain->second);
  std::filesystem::remove_all(dir);

  EXPECT_EQ(project_file_input_error(SourcePath::file("tarno-project.json")),
            "A `tarno-project.json` cannot be compiled directly; pass its directory instead (.)");
  EXPECT_EQ(project_file_input_error(SourcePath::file("/p/tarno-project.json")),
            "A `tarno-project.json` cannot be compiled directly; pass its directory instead (/p)");
}

// The edition given in a macro wins over the project's. Without a project, the Rust source serves
// as the path. With one, its path and include paths stay, the edition goes from 1.19 to 1.18, and
// the pair 10 and 16 is kept with the macro's location.
TEST(CompileInput, RustMacroEditions) {
  auto source = SourcePath::file("/r/main.rs");
  ProjectFile own = ProjectFile::with_rust_macro_edition(std::nullopt, {1, 18}, source, 10, 16);
  EXPECT_EQ(own.path, source);
  EXPECT_EQ(own.edition, (TarnoEdition{1, 18}));
  EXPECT_EQ(own.data.edition, own.edition);
  auto p =
      *ProjectFile::parse(SourcePath::file("/r/tarno-project.json"), R"({"edition": "1.19", "include-paths": ["x"]})");
  ProjectFile changed = ProjectFile::with_rust_macro_edition(p, {1, 18}, source, 10, 16);
  EXPECT_EQ(changed.path, SourcePath::file("/r/tarno-project.json"));
  EXPECT_EQ(changed.edition, (TarnoEdition{1, 18}));
  EXPECT_TRUE(changed.data.include_paths);
  EXPECT_EQ(changed.macro_edition_location->second, (std::pair<std::size_t, std::size_t>{10, 16}));
}

}  // namespace
}  // namespace i_tarno_compiler
