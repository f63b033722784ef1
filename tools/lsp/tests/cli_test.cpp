/*
 * Runs the command line parser in-process on lists of words and checks what it returns and what it
 * writes to the two streams. The tests hand their words to `parse`, which adds the program's name
 * and captures both streams. A parsed line comes back as a `Cli`, whose optional `command` holds
 * the chosen subcommand as a variant. Help, version and usage errors all come back as the error
 * side, told apart by status and stream. Tests with a table trace each row through `joined`, so a
 * failure names its words.
 */
#include "lsp/cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "lsp/version.h"

namespace tarno_lsp {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct Parsed {
  tl::expected<Cli, CliExit> result;
  std::string out;
  std::string err;
};

// Takes the words by value, as the program's name goes in front of them as argv[0].
Parsed parse(std::vector<std::string> args) {
  args.insert(args.begin(), "tarno-lsp");
  std::vector<const char*> argv;
  // These pointers look into the strings of `args`, which must not change from here until the
  // parser returns.
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::ostringstream out;
  std::ostringstream err;
  auto result = parse_cli(static_cast<int>(argv.size()), argv.data(), out, err);
  return {std::move(result), out.str(), err.str()};
}

// The brackets keep empty words visible: {"--style", ""} becomes [--style][].
std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += "[" + arg + "]";
  return text;
}

TEST(Cli, NoArgumentsIsTheLanguageServerWithDefaults) {
  Parsed parsed = parse({});
  // Fatal, as reading the value of a result that holds an error is undefined.
  ASSERT_TRUE(parsed.result);
  const Cli& cli = *parsed.result;
  EXPECT_TRUE(cli.include_paths.empty());
  EXPECT_TRUE(cli.library_paths.empty());
  EXPECT_EQ(cli.style, "");
  EXPECT_EQ(cli.backend, "");
  EXPECT_FALSE(cli.fullscreen);
  EXPECT_FALSE(cli.no_toolbar);
  EXPECT_FALSE(cli.command.has_value());
}

// `-I` and `-L` may be repeated, also with other options between them, and keep their order: `-I a
// ... -I b` gives a, then b.
TEST(Cli, TopLevelOptions) {
  Parsed parsed = parse({"-I", "a", "-L", "lib=/x", "--style", "fluent", "-I", "b", "--backend", "skia", "--fullscreen",
                         "--no-toolbar", "-L", "other"});
  ASSERT_TRUE(parsed.result) << parsed.err;
  const Cli& cli = *parsed.result;
  EXPECT_THAT(cli.include_paths, ElementsAre(std::filesystem::path("a"), std::filesystem::path("b")));
  // A `name=path` word is kept whole at this stage, not split at the equals sign.
  EXPECT_THAT(cli.library_paths, ElementsAre("lib=/x", "other"));
  EXPECT_EQ(cli.style, "fluent");
  EXPECT_EQ(cli.backend, "skia");
  EXPECT_TRUE(cli.fullscreen);
  EXPECT_TRUE(cli.no_toolbar);
  EXPECT_FALSE(cli.command.has_value());
}

TEST(Cli, EmptyStyleIsTheDefault) {
  // An empty word still counts as the option's value; `--style` with no word after it is a usage
  // error, tested below.
  Parsed parsed = parse({"--style", ""});
  ASSERT_TRUE(parsed.result) << parsed.err;
  EXPECT_EQ(parsed.result->style, "");
}

TEST(Cli, Format) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::filesystem::path> paths;
    bool in_place;
  };
  // In the last row `x` belongs to the top-level `-I`, the first `--` ends the options, and the
  // second `--` and `--help` are then paths, so no help is printed.
  const Case cases[] = {
      {{"format"}, {}, false},
      {{"format", "-i", "a.tarno", "b.md"}, {"a.tarno", "b.md"}, true},
      {{"format", "a.tarno", "--inline", "b.rs"}, {"a.tarno", "b.rs"}, true},
      // One subcommand at most: the second word is a path.
      {{"format", "live-preview"}, {"live-preview"}, false},
      {{"format", "/dev/stdin"}, {"/dev/stdin"}, false},
      // After `--` every word is a path, also after a first path.
      {{"format", "--", "-i", "b.tarno"}, {"-i", "b.tarno"}, false},
      {{"format", "a.tarno", "--", "-b.tarno"}, {"a.tarno", "-b.tarno"}, false},
      {{"-I", "x", "format", "-i", "a.tarno", "--", "--", "--help"}, {"a.tarno", "--", "--help"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    Parsed parsed = parse(c.args);
    ASSERT_TRUE(parsed.result) << parsed.err;
    ASSERT_TRUE(parsed.result->command.has_value());
    // `get_if` gives null when the command is another subcommand, so the check below has to come
    // before any use of `format`.
    const Format* format = std::get_if<Format>(&*parsed.result->command);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->paths, c.paths);
    EXPECT_EQ(format->in_place, c.in_place);
  }
}

TEST(Cli, LivePreviewFlagsAreTheSubcommandsOwn) {
  Parsed parsed = parse({"--backend", "skia", "live-preview", "--remote-controlled", "--fullscreen"});
  ASSERT_TRUE(parsed.result) << parsed.err;
  const Cli& cli = *parsed.result;
  EXPECT_EQ(cli.backend, "skia");
  // Both levels have a `--fullscreen`: written after the subcommand it sets only the subcommand's
  // flag, and this one stays false.
  EXPECT_FALSE(cli.fullscreen);
  ASSERT_TRUE(cli.command.has_value());
  const LivePreview* preview = std::get_if<LivePreview>(&*cli.command);
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(preview->remote_controlled);
  EXPECT_TRUE(preview->fullscreen);

  Parsed plain = parse({"live-preview"});
  ASSERT_TRUE(plain.result) << plain.err;
  const LivePreview* defaults = std::get_if<LivePreview>(&*plain.result->command);
  ASSERT_NE(defaults, nullptr);
  EXPECT_FALSE(defaults->remote_controlled);
  EXPECT_FALSE(defaults->fullscreen);
}

TEST(Cli, UsageErrorsEndWithStatusTwoAndAMessage) {
  // `-I` takes one value each time, so in `-I a b` the `b` is left over and names no subcommand.
  // `--style`, unlike `-I`, may be given only once.
  const std::vector<std::string> cases[] = {
      {"--bogus"},
      {"-I"},
      {"-I", "a", "b"},
      {"--style", "a", "--style", "b"},
      {"--style"},
      {"--fullscreen", "--fullscreen"},
      {"unknown-command"},
      // Top-level options are not recognised after a subcommand word.
      {"live-preview", "--style", "x"},
      {"format", "--no-toolbar"},
      {"live-preview", "extra"},
      {"live-preview", "--", "extra"},
      // A flag is not turned off by a value.
      {"format", "--inline=false", "a.tarno"},
      {"--fullscreen=false"},
      {"live-preview", "--remote-controlled=0"},
      {"format", "--bogus", "--", "a.tarno"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(joined(args));
    Parsed parsed = parse(args);
    ASSERT_FALSE(parsed.result);
    EXPECT_EQ(parsed.result.error().status, usage_error_status);
    // Only the presence of a message is checked, so its wording can change freely.
    EXPECT_FALSE(parsed.err.empty());
    EXPECT_EQ(parsed.out, "");
  }
}

TEST(Cli, HelpAndVersionEndWithStatusZeroOnStandardOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  // Each expected text must stand unbroken in the output: help that wraps a line inside one of
  // them fails here.
  const Case cases[] = {
      {{"--help"}, "Language server for Tarno, with live preview and visual editing of GUIs"},
      {{"-h"}, "The backend or renderer used for the preview ('qt', 'glcanvas', 'skia' or 'software')"},
      {{"format", "--help"}, "modify the file inline instead of printing to stdout"},
      {{"live-preview", "--help"}, "Run remote controlled by the LSP"},
      {{"--version"}, "tarno-lsp " + std::string(program_version)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    Parsed parsed = parse(c.args);
    // Help and version are no `Cli` either, so a caller has to go by the status, not by the mere
    // presence of an error.
    ASSERT_FALSE(parsed.result);
    EXPECT_EQ(parsed.result.error().status, 0);
    EXPECT_THAT(parsed.out, HasSubstr(c.expected));
    EXPECT_EQ(parsed.err, "");
  }
}

TEST(Cli, VersionIsThreeDecimalNumbers) {
  // The pattern has to match the whole string, so neither `1.2` nor `1.2.3-beta` would pass.
  EXPECT_THAT(std::string(program_version), ::testing::MatchesRegex("[0-9]+\\.[0-9]+\\.[0-9]+"));
}

}  // namespace
}  // namespace tarno_lsp
