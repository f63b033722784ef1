// Fuzz target: ranged changes decoded from the fuzzer's bytes go through the
// session's change handling and through the reference editor of the tests;
// the two texts must agree after every change.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "editor-preview/editor_session.h"
#include "editor-preview/tests/reference_editor.h"
#include "lsp/protocol/json_rpc.h"

namespace {

using namespace i_tarno_editor_preview;
namespace lsp = tarno_lsp::protocol;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  EditorSession session(ColumnUnit::Utf16, {}, {}, {});
  session.load_document("", "file:///f.tarno", 0);
  testing::ReferenceEditor reference("");
  std::size_t at = 0;
  int version = 0;
  // Each change: four position bytes, a length byte, then that many text bytes.
  while (at + 5 <= size) {
    const lsp::Range range{{data[at] % 8u, data[at + 1] % 16u}, {data[at + 2] % 8u, data[at + 3] % 16u}};
    const std::size_t length = std::min<std::size_t>(data[at + 4] % 16, size - at - 5);
    std::string raw(reinterpret_cast<const char*>(data + at + 5), length);
    at += 5 + length;
    // The decoder reads invalid UTF-8 as U+FFFD before the session sees it.
    std::string text = lsp::repair_utf8(raw).value_or(raw);
    reference.replace(range.start.line, range.start.character, range.end.line, range.end.character, text);
    if (!session.apply_changes("file:///f.tarno", ++version, {{range, std::move(text)}})) fail("a change was refused");
    if (*session.document_text("file:///f.tarno") != reference.text()) fail("the texts differ");
  }
  return 0;
}
