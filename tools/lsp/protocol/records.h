// The records of the protocol's methods that the server reads and writes,
// with their JSON forms (members in camel case).
//
// Positions, ranges, diagnostics and edits are the records shared with the
// editor session (common/protocol_records.h). Decoders fail with a text
// naming the first member that does not fit; members they do not use are
// ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>
#include <tl/expected.hpp>

#include "common/protocol_records.h"

namespace tarno_lsp::protocol {

using DecodeResult = tl::expected<void, std::string>;

// The shared records, under this layer's names.
using i_tarno_common::protocol::Diagnostic;
using i_tarno_common::protocol::DiagnosticSeverity;
using i_tarno_common::protocol::Position;
using i_tarno_common::protocol::Range;
using i_tarno_common::protocol::TextEdit;
using i_tarno_common::protocol::WorkspaceEdit;
using i_tarno_common::protocol::decode_diagnostic;
using i_tarno_common::protocol::decode_position;
using i_tarno_common::protocol::decode_range;
using i_tarno_common::protocol::decode_text_edit;
using i_tarno_common::protocol::decode_workspace_edit;
using i_tarno_common::protocol::to_json;
namespace decoding = i_tarno_common::protocol::decoding;

struct TextDocumentContentChangeEvent {
  std::optional<Range> range;  // none: `text` is the whole document
  std::string text;
};

struct DidOpenTextDocumentParams {
  std::string uri;
  std::string language_id;
  std::int32_t version = 0;
  std::string text;
};

struct DidChangeTextDocumentParams {
  std::string uri;
  std::int32_t version = 0;
  std::vector<TextDocumentContentChangeEvent> content_changes;
};

struct DidCloseTextDocumentParams {
  std::string uri;
};

struct FileEvent {
  std::string uri;
  std::int64_t type = 0;  // 1 created, 2 changed, 3 deleted; others are the client's mistake
};

struct DidChangeWatchedFilesParams {
  std::vector<FileEvent> changes;
};

struct ShowMessageParams {
  int type = 0;  // 1 error, 2 warning, 3 info, 4 log
  std::string message;
};

struct WorkspaceFolder {
  std::string uri;
  std::string name;
};

// Decoders, from the `params` of a message (moved from where texts are long).
tl::expected<DidOpenTextDocumentParams, std::string> decode_did_open(boost::json::value& value);
tl::expected<DidChangeTextDocumentParams, std::string> decode_did_change(boost::json::value& value);
tl::expected<DidCloseTextDocumentParams, std::string> decode_did_close(const boost::json::value& value);
tl::expected<DidChangeWatchedFilesParams, std::string> decode_did_change_watched_files(const boost::json::value& value);
tl::expected<ShowMessageParams, std::string> decode_show_message(const boost::json::value& value);

boost::json::value to_json(const ShowMessageParams& params);

// The member at `path` below `value` (objects only), none when a step is
// missing or no object. For the many optional capability flags of the client.
const boost::json::value* find_path(const boost::json::value& value, std::initializer_list<std::string_view> path);
// True only when the member at `path` is the boolean true.
bool flag_at(const boost::json::value& value, std::initializer_list<std::string_view> path);

}  // namespace tarno_lsp::protocol
