// Fuzz target: a document as an editor may hold it while it is being typed,
// opened in a language server's session and asked every language request at
// token boundaries spread over it, and the requests about the whole
// document. Nothing may stop the program, every answer is a value or a
// refusal, and every range in an answer lies inside the text. Imports are
// answered "not found" from memory, so no input reaches the file system.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include <boost/asio/io_context.hpp>

#include "compiler/loader/experimental_features.h"
#include "live-preview/protocol/preview_connections.h"
#include "lsp/language/request_table.h"
#include "lsp/language/tests/every_request.h"
#include "lsp/session/context.h"

namespace {

namespace ep = i_tarno_editor_preview;
namespace preview = i_tarno_live_preview::protocol;
using namespace tarno_lsp;
namespace protocol = i_tarno_common::protocol;

class NoPreview final : public preview::LspToPreview {
 public:
  void send(const preview::LspToPreviewMessage&) override {}
  preview::PreviewTarget preview_target() const override { return preview::PreviewTarget::ChildProcess; }
  boost::asio::awaitable<void> shutdown() override { co_return; }
};

Context make_context(boost::asio::io_context& io) {
  ep::LspToPreviews::TargetMap targets;
  targets.emplace(preview::PreviewTarget::ChildProcess, std::make_unique<NoPreview>());
  auto router = std::make_shared<ep::LspToPreviews>(std::move(targets), preview::PreviewTarget::ChildProcess);
  Context context{ep::EditorSession(ep::ColumnUnit::Utf16, {}, {{std::nullopt, std::nullopt, router}}, {}),
                  ServerNotifier(protocol::Sender(std::make_shared<protocol::MessageQueue>()),
                                 std::make_shared<PendingRequests>(), io.get_executor()),
                  boost::json::parse(R"({"capabilities":{"experimental":{"snippetTextEdit":true}}})"),
                  std::make_shared<bool>(false), io.get_executor()};
  ep::DocumentCache& cache = context.editor_session.document_cache();
  ep::CacheConfiguration offline = cache.configuration();
  offline.open_import_fallback = std::make_shared<ep::VersionedFileSource::element_type>(
      [](const i_tarno_compiler::SourcePath& path) -> i_tarno_compiler::Task<ep::VersionedFileResult> {
        if (path.as_file() == nullptr) co_return std::nullopt;
        co_return tl::expected<ep::VersionedText, i_tarno_compiler::ReadError>(tl::make_unexpected(
            i_tarno_compiler::ReadError{std::make_error_code(std::errc::no_such_file_or_directory), "not found"}));
      });
  namespace features = i_tarno_compiler;
  for (auto feature : {features::ExperimentalFeature::Match, features::ExperimentalFeature::Interfaces})
    offline.config.experimental_features |= features::feature_bit(feature);
  i_tarno_compiler::BuildDiagnostics ignored;
  cache.reconfigure(std::move(offline), {}, ignored);
  return context;
}

// Each place costs every request at it, a completion among them: a few
// places per input, spread over the document from a start the text chooses,
// so that every token is asked about by some input while an input still takes
// a millisecond or two.
constexpr std::size_t kPlacesPerInput = 3;

void fail(const char* method, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", method, what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const language::RequestHandler table = language::register_request_handlers();
  // One session for the process: setting one up compiles the widget library.
  static boost::asio::io_context io;
  static Context context = make_context(io);
  static std::int32_t version = 0;
  const std::string uri = "untitled:fuzz.tarno";
  const std::string text(reinterpret_cast<const char*>(data), size);
  context.editor_session.load_document(text, uri, ++version);
  const i_tarno_common::protocol::LineIndex lines(text);

  auto ask = [&](const language::testing::Request& request) {
    auto answer = (*table.find(request.method))(request.params, context);
    if (!answer) {
      if (answer.error().code != LspErrorCode::RequestFailed) fail(request.method, answer.error().message);
      return;
    }
    if (auto bad = language::testing::bad_range(*answer, lines.line_count()); !bad.empty()) fail(request.method, bad);
  };
  const auto offsets = language::testing::token_boundaries(text, 1);
  const std::size_t step = offsets.size() / kPlacesPerInput + 1;
  for (std::size_t i = std::hash<std::string>{}(text) % step; i < offsets.size(); i += step) {
    const auto at = lines.position_of(text, offsets[i], i_tarno_common::protocol::PositionEncoding::Utf16);
    for (const auto& request : language::testing::requests_at(uri, at)) ask(request);
  }
  for (const auto& request : language::testing::requests_of_document(uri)) ask(request);
  return 0;
}
