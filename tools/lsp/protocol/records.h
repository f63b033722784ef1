// The records of the protocol's methods that the server reads and writes,
// with their JSON forms (members in camel case).
//
// Positions count lines and columns from zero; what a column counts (UTF-16
// code units or bytes) is the client's choice at start-up and is not known
// here. Decoders fail with a text naming the first member that does not fit;
// members they do not use are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>
#include <tl/expected.hpp>

namespace tarno_lsp::protocol {

using DecodeResult = tl::expected<void, std::string>;

struct Position {
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  bool operator==(const Position&) const = default;
};

struct Range {
  Position start;
  Position end;
  bool operator==(const Range&) const = default;
};

enum class DiagnosticSeverity { Error = 1, Warning = 2, Information = 3, Hint = 4 };

struct Diagnostic {
  Range range;
  std::optional<DiagnosticSeverity> severity;
  std::string message;
};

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
tl::expected<Position, std::string> decode_position(const boost::json::value& value);
tl::expected<Range, std::string> decode_range(const boost::json::value& value);
tl::expected<Diagnostic, std::string> decode_diagnostic(const boost::json::value& value);
tl::expected<DidOpenTextDocumentParams, std::string> decode_did_open(boost::json::value& value);
tl::expected<DidChangeTextDocumentParams, std::string> decode_did_change(boost::json::value& value);
tl::expected<DidCloseTextDocumentParams, std::string> decode_did_close(const boost::json::value& value);
tl::expected<DidChangeWatchedFilesParams, std::string> decode_did_change_watched_files(const boost::json::value& value);
tl::expected<ShowMessageParams, std::string> decode_show_message(const boost::json::value& value);

boost::json::value to_json(const Position& position);
boost::json::value to_json(const Range& range);
boost::json::value to_json(const Diagnostic& diagnostic);
boost::json::value to_json(const ShowMessageParams& params);

// The pieces of the decoders, for the records of other layers. Errors read
// "missing field `x`" and "invalid type: a string, expected an object in `x`".
namespace decoding {
std::string type_error(const boost::json::value& value, std::string_view expected);
std::string in_member(std::string_view name, const std::string& error);
tl::expected<const boost::json::object*, std::string> as_object(const boost::json::value& value);
tl::expected<const boost::json::value*, std::string> member(const boost::json::object& object, std::string_view name);
tl::expected<const boost::json::object*, std::string> object_member(const boost::json::object& object,
                                                                    std::string_view name);
tl::expected<std::string, std::string> string_member(const boost::json::object& object, std::string_view name);
}  // namespace decoding

// The member at `path` below `value` (objects only), none when a step is
// missing or no object. For the many optional capability flags of the client.
const boost::json::value* find_path(const boost::json::value& value, std::initializer_list<std::string_view> path);
// True only when the member at `path` is the boolean true.
bool flag_at(const boost::json::value& value, std::initializer_list<std::string_view> path);

}  // namespace tarno_lsp::protocol
