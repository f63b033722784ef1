// A server state in the process for the language handlers: documents are
// loaded into its session from marked texts (`^` marks the cursor), and what
// the server would write to the editor is kept in a queue.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/json/serialize.hpp>

#include "common/protocol/transport.h"
#include "editor-preview/tests/recording_previews.h"
#include "helpers/testing/annotations.h"
#include "helpers/testing/temp_dir.h"
#include "lsp/language/request_table.h"
#include "lsp/session/context.h"
#include "lsp/session/lsp_error.h"

namespace tarno_lsp::language::testing {

struct Marked {
  std::string text;
  std::size_t offset = 0;  // of the cursor, the end when there is none
  i_tarno_common::protocol::Position position;
};

inline Marked strip_cursor(std::string_view marked) {
  const tarno_testing::Annotations marks(marked);
  const auto& points = marks.points();
  EXPECT_LE(points.size(), 1u) << "more than one cursor in " << marked;
  Marked result{marks.code(), points.empty() ? marks.code().size() : points.front(), {}};
  result.position = marks.position_at(result.offset);
  return result;
}

// A router whose one target records every message in `log`, tagged "preview".
inline std::shared_ptr<i_tarno_editor_preview::LspToPreviews> recording_router(
    const i_tarno_editor_preview::testing::MessageLog& log) {
  namespace preview = i_tarno_live_preview::protocol;
  i_tarno_editor_preview::LspToPreviews::TargetMap targets;
  targets.emplace(preview::PreviewTarget::ChildProcess,
                  std::make_unique<i_tarno_editor_preview::testing::RecordingPreview>(
                      "preview", preview::PreviewTarget::ChildProcess, log));
  return std::make_shared<i_tarno_editor_preview::LspToPreviews>(std::move(targets),
                                                                 preview::PreviewTarget::ChildProcess);
}

class LanguageFixture {
 public:
  LanguageFixture()
      : context{
            i_tarno_editor_preview::EditorSession(i_tarno_editor_preview::ColumnUnit::Utf16, {},
                                                  {{std::nullopt, std::nullopt, recording_router(preview_log)}}, {}),
            ServerNotifier(i_tarno_common::protocol::Sender(to_editor), std::make_shared<PendingRequests>(),
                           io.get_executor()),
            boost::json::object{}, std::make_shared<bool>(false), io.get_executor()} {}
  LanguageFixture(const LanguageFixture&) = delete;
  LanguageFixture& operator=(const LanguageFixture&) = delete;

  std::string uri(std::string_view name) const { return "file://" + (dir / name).string(); }

  // Loads the document `name` (in the fixture's directory, not written to
  // disk) as it stands. What loading sent the preview is dropped.
  void load(std::string_view name, std::string_view text) {
    context.editor_session.load_document(std::string(text), uri(name), 1);
    preview_log->clear();
  }

  // Loads the document from a marked text; gives the cursor.
  Marked open(std::string_view name, std::string_view marked) {
    Marked m = strip_cursor(marked);
    load(name, m.text);
    return m;
  }

  // What the server wrote to the editor since the last call, one JSON text a message.
  std::vector<std::string> written() {
    std::vector<std::string> texts;
    while (auto message = to_editor->pop_for(std::chrono::milliseconds(0)))
      texts.push_back(i_tarno_common::protocol::encode_message(*message));
    return texts;
  }

  // What the preview was sent, as "preview " and the message's JSON.
  std::vector<std::string> previewed() { return std::exchange(*preview_log, {}); }

  boost::asio::io_context io;
  i_tarno_editor_preview::testing::MessageLog preview_log = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<i_tarno_common::protocol::MessageQueue> to_editor =
      std::make_shared<i_tarno_common::protocol::MessageQueue>();
  Context context;
  tarno_testing::TempDir temp;
  const std::filesystem::path& dir = temp.path();
};

// A request's answer as text: its JSON, or its error's code and message.
inline std::string outcome(const RequestResult& result) {
  if (!result) return std::to_string(json_rpc_code(result.error().code)) + " " + result.error().message;
  return boost::json::serialize(*result);
}

}  // namespace tarno_lsp::language::testing
