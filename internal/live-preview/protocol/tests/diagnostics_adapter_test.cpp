/*
 * Checks how a compiler diagnostic becomes an LSP one: a byte offset and length turn into
 * zero-based line and character positions, counted in UTF-16 units or in bytes as the flag says,
 * and the level turns into a severity number. The first test compares ranges in a small file, the
 * second the whole serialized diagnostic.
 */
#include "live-preview/protocol/diagnostics_adapter.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

namespace i_tarno_live_preview::protocol {
namespace {

namespace compiler = i_tarno_compiler;
namespace lsp = i_tarno_common::protocol;

TEST(DiagnosticsAdapter, RangesAreZeroBasedInTheCallersUnits) {
  // "😀x" on the second line: x starts 2 UTF-16 units or 4 bytes in.
  auto file = std::make_shared<const compiler::SourceFileInner>(compiler::SourcePath::file("/p/a.tarno"),
                                                                "ab\n\xF0\x9F\x98\x80xy");
  struct Case {
    compiler::Span span;
    bool utf16;
    lsp::Range range;
  };
  // The emoji takes bytes 3 to 6, so offset 7 is the x. The last span ends at offset 4, inside the
  // emoji, and the expected end is the start of that character, 1:0.
  const Case cases[] = {
      {{0, 1}, true, {{0, 0}, {0, 1}}},  // the first character
      {{7, 0}, true, {{1, 2}, {1, 2}}},  // empty: start equals end
      {{7, 1}, true, {{1, 2}, {1, 3}}},
      {{7, 1}, false, {{1, 4}, {1, 5}}},
      {{1, 3}, true, {{0, 1}, {1, 0}}},  // over the line break
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.span.offset) + (c.utf16 ? " utf-16" : " utf-8"));
    compiler::Diagnostic diagnostic{"m", {file, c.span}, compiler::DiagnosticLevel::Error};
    EXPECT_EQ(to_lsp_diagnostic(diagnostic, c.utf16).range, c.range);
  }
}

TEST(DiagnosticsAdapter, EveryLevelHasItsSeverityAndNothingElseIsSet) {
  const std::pair<compiler::DiagnosticLevel, int> levels[] = {
      {compiler::DiagnosticLevel::Error, 1},
      {compiler::DiagnosticLevel::Warning, 2},
      {compiler::DiagnosticLevel::Info, 3},
      {compiler::DiagnosticLevel::Note, 4},
  };
  for (auto [level, severity] : levels) {
    SCOPED_TRACE(severity);
    // Without a file: at 0:0.
    compiler::Diagnostic diagnostic{"hi", {nullptr, compiler::Span{5, 2}}, level};
    // Comparing the whole text also catches an optional field that should have stayed out.
    EXPECT_EQ(boost::json::serialize(lsp::to_json(to_lsp_diagnostic(diagnostic, true))),
              R"({"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"severity":)" +
                  std::to_string(severity) + R"(,"message":"hi"})");
  }
}

}  // namespace
}  // namespace i_tarno_live_preview::protocol
