/*
 * Checks how filter text becomes directives and notes, which level those directives give a target,
 * and what the installed sink lets through. The first two tests walk tables in the test process
 * and call the filter directly. The last one goes through real loggers: since the sink belongs to
 * the whole process, each expectation runs a helper in a child, which reports through its exit
 * code and its standard error.
 */
#include "lsp/session/logging.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tarno_lsp {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// No target in the directive: its level holds wherever no directive with a matching target does,
// so under `warn,tarno_lsp=debug` it decides for `tarno_lsp_fmt`.
Directive everywhere(Level level) { return Directive{std::nullopt, level}; }
Directive at(std::string target, Level level) { return Directive{std::move(target), level}; }

TEST(LogFilter, ParsesDirectives) {
  struct Case {
    std::string text;
    std::vector<Directive> directives;
    std::vector<std::string> notes;
  };
  // Text without any directive, even if it has commas, gives the error-only default. Level names
  // match in either case, blanks around commas and `=` are dropped, and a target without a level
  // means trace. A bad directive costs only itself: `warn,tarno_lsp=loud` keeps `warn` and adds
  // one note.
  const Case cases[] = {
      {"", {everywhere(Level::err)}, {}},
      {",, ,", {everywhere(Level::err)}, {}},
      {"warn", {everywhere(Level::warn)}, {}},
      {"INFO", {everywhere(Level::info)}, {}},
      {"tarno_lsp=debug", {at("tarno_lsp", Level::debug)}, {}},
      {" trace , tarno_lsp::server = off ", {everywhere(Level::trace), at("tarno_lsp::server", Level::off)}, {}},
      {"tarno_lsp", {at("tarno_lsp", Level::trace)}, {}},
      {"warn,tarno_lsp=loud",
       {everywhere(Level::warn)},
       {"ignoring `tarno_lsp=loud`: `loud` is not a level (trace, debug, info, warn, error or off)"}},
      // Only invalid directives: one note each, then the error-only default.
      {"=info,a b",
       {everywhere(Level::err)},
       {"ignoring `=info`: `` is not a target", "ignoring `a b`: `a b` is neither a level nor a target"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Fresh for each row, so that the comparison below sees the notes of this text alone.
    std::vector<std::string> notes;
    LogFilter filter = LogFilter::parse(c.text, notes);
    EXPECT_THAT(filter.directives(), ElementsAreArray(c.directives));
    EXPECT_THAT(notes, ElementsAreArray(c.notes));
  }
}

TEST(LogFilter, LevelForTarget) {
  struct Case {
    std::string filter;
    std::string target;
    Level level;
  };
  // The default is added only when no directive was parsed: `` gives err for `tarno_lsp`, while
  // `tarno_lsp=info` leaves `default` at off.
  const Case cases[] = {
      {"", "tarno_lsp", Level::err},
      {"warn", "anything::at::all", Level::warn},
      {"warn,tarno_lsp=debug", "tarno_lsp", Level::debug},
      {"warn,tarno_lsp=debug", "tarno_lsp::server", Level::debug},
      // A target covers its own `::` descendants, not every name it prefixes.
      {"warn,tarno_lsp=debug", "tarno_lsp_fmt", Level::warn},
      // The most specific target wins, wherever it stands.
      {"tarno_lsp::server=error,tarno_lsp=trace", "tarno_lsp::server::io", Level::err},
      // Among equals the later directive wins.
      {"info,error", "tarno_lsp", Level::err},
      {"tarno_lsp=info,tarno_lsp=off", "tarno_lsp", Level::off},
      // Nothing covers the target: off.
      {"tarno_lsp=info", "default", Level::off},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter + " / " + c.target);
    std::vector<std::string> notes;
    LogFilter filter = LogFilter::parse(c.filter, notes);
    // A note would mean that a directive was dropped, and the level below would then come from
    // another filter than the row shows.
    EXPECT_THAT(notes, IsEmpty());
    EXPECT_EQ(filter.level_for(c.target), c.level);
  }
}

// Each case installs the process-wide sink, so it runs in a child process.
void emit_records_and_exit(const std::string& filter_text) {
  std::vector<std::string> notes;
  // Each failure has its own exit code, 1 for a refused first installation and 2 for an accepted
  // second one, so neither passes for the expected 0.
  if (!install_logging(LogFilter::parse(filter_text, notes))) std::exit(1);
  // A second installation is refused.
  if (install_logging(LogFilter::parse("", notes))) std::exit(2);
  // The logger's name is the target that the filter is asked about.
  logger("tarno_lsp")->warn("LSP I/O error: {}", "the pipe broke");
  logger("tarno_lsp")->error("Format Error: {}", "no such file");
  // The older interface: spdlog's default logger.
  spdlog::warn("from a package");
  // EXPECT_EXIT needs the statement to end the process; a plain return would fail the test.
  std::exit(0);
}

TEST(LoggingDeathTest, RecordsPassTheInstalledFilter) {
  using ::testing::AllOf;
  using ::testing::HasSubstr;
  using ::testing::Not;
  // The matcher reads the child's standard error. With the error-only default both warnings are
  // dropped and the error remains.
  EXPECT_EXIT(emit_records_and_exit(""), ::testing::ExitedWithCode(0),
              AllOf(HasSubstr("ERROR tarno_lsp: Format Error: no such file\n"), Not(HasSubstr("LSP I/O error")),
                    Not(HasSubstr("from a package"))));
  // Records of spdlog's default logger carry the target `default`, which `warn` covers like any
  // other.
  EXPECT_EXIT(
      emit_records_and_exit("warn"), ::testing::ExitedWithCode(0),
      AllOf(HasSubstr(" WARN tarno_lsp: LSP I/O error: the pipe broke\n"),
            HasSubstr("ERROR tarno_lsp: Format Error: no such file\n"), HasSubstr(" WARN default: from a package\n")));
  // `default=off` is more specific than `warn`, so it silences the default logger while
  // `tarno_lsp` still warns.
  EXPECT_EXIT(emit_records_and_exit("warn,default=off"), ::testing::ExitedWithCode(0),
              AllOf(HasSubstr("LSP I/O error"), Not(HasSubstr("from a package"))));
}

}  // namespace
}  // namespace tarno_lsp
