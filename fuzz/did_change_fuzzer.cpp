// Fuzz target: didChange notifications built from the fuzzer's bytes go as
// frame bodies through the server's decoder and its change handling, and
// their decoded changes through the reference editor of the tests; the two
// texts must agree after every notification, and every text the decoder
// hands on must be valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "common/protocol/json_rpc.h"
#include "common/protocol/records.h"
#include "editor-preview/editor_session.h"
#include "editor-preview/tests/reference_editor.h"
#include "property.h"

namespace {

using namespace i_tarno_editor_preview;
namespace lsp = i_tarno_common::protocol;

using tarno_fuzz::fail;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Small positions mostly, so that edits land inside the text; now and then
// one far past the end.
std::uint32_t position(Input& input, std::uint32_t small) {
  const std::uint8_t byte = input.byte();
  if (byte == 0xFF) return 0xFFFFFFFFu;
  if (byte == 0xFE) return 1u << 20;
  return byte % small;
}

// The change's text as a JSON string body: raw bytes (invalid UTF-8
// included, as a careless client sends it), or escapes of surrogates, lone
// or paired.
std::string json_text(Input& input) {
  std::string text;
  const std::size_t length = input.byte() % 12;
  for (std::size_t i = 0; i < length && !input.done(); ++i) {
    const std::uint8_t byte = input.byte();
    switch (byte) {
      case 0xF0: text += "\\ud83d\\ude00"; break;  // a pair: two UTF-16 units
      case 0xF1: text += "\\ud83d"; break;         // lone high surrogate
      case 0xF2: text += "\\ude00"; break;         // lone low surrogate
      case 0xF3: text += "\xF0\x9F\x98\x80"; break;
      case 0xF4: text += "\\r\\n"; break;
      case '"': text += "\\\""; break;
      case '\\': text += "\\\\"; break;
      default:
        if (byte < 0x20) {
          text += fmt::format("\\u{:04x}", byte);
        } else {
          text += static_cast<char>(byte);
        }
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string uri = "file:///f.tarno";
  // One session for every input, its text emptied by a whole change: making
  // and compiling a document per input would be most of the run.
  static EditorSession& session = [&]() -> EditorSession& {
    static EditorSession made(ColumnUnit::Utf16, {}, {}, {});
    made.load_document("", uri, 0);
    return made;
  }();
  static int version = 0;
  if (!session.apply_changes(uri, ++version, {{std::nullopt, ""}})) fail("the text cannot be emptied");
  testing::ReferenceEditor reference("");
  Input input(data, size);
  while (!input.done()) {
    ++version;
    // One notification: up to three changes, each ranged or whole.
    std::string changes;
    const int count = input.byte() % 4;
    for (int i = 0; i < count; ++i) {
      if (!changes.empty()) changes += ",";
      const std::uint8_t kind = input.byte();
      std::string range;
      if (kind % 8 != 0) {
        const std::uint32_t start_line = position(input, 8), start_character = position(input, 16);
        const std::uint32_t end_line = position(input, 8), end_character = position(input, 16);
        range = fmt::format(R"("range":{{"start":{{"line":{},"character":{}}},"end":{{"line":{},"character":{}}}}},)",
                            start_line, start_character, end_line, end_character);
      }
      changes += "{" + range + "\"text\":\"" + json_text(input) + "\"}";
    }
    const std::string body = fmt::format(
        R"({{"jsonrpc":"2.0","method":"textDocument/didChange","params":{{"textDocument":{{"uri":"{}","version":{}}},"contentChanges":[{}]}}}})",
        uri, version, changes);
    auto message = lsp::decode_message(body);
    if (!message) fail("a well-formed notification does not decode");
    auto* notification = std::get_if<lsp::Notification>(&*message);
    if (notification == nullptr) fail("a notification decodes as something else");
    auto params = lsp::decode_did_change(notification->params);
    if (!params) fail("the parameters of a well-formed notification do not decode");
    for (const lsp::TextDocumentContentChangeEvent& change : params->content_changes) {
      if (lsp::repair_utf8(change.text)) fail("a decoded text is not valid UTF-8");
      if (change.range) {
        reference.replace(change.range->start.line, change.range->start.character, change.range->end.line,
                          change.range->end.character, change.text);
      } else {
        reference = testing::ReferenceEditor(change.text);
      }
    }
    if (params->content_changes.empty()) continue;
    if (!session.apply_changes(uri, params->version, std::move(params->content_changes))) fail("a change was refused");
    if (*session.document_text(uri) != reference.text()) fail("the texts differ");
  }
  return 0;
}
