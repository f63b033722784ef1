// The records of the protocol between editor and server, with their JSON
// forms (members in camel case): positions, ranges, diagnostics and edits,
// shared with the editor session and the source queries, and the records of
// the methods the server reads and writes.
//
// Positions count lines and columns from zero; what a column counts (UTF-16
// code units or bytes) is the client's choice at start-up and is not known
// here: text_position.h converts. Decoders fail with a text naming the first
// member that does not fit; members they do not use are ignored.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>
#include <tl/expected.hpp>

namespace i_tarno_common::protocol {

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
  std::optional<std::string> code;
  std::optional<std::string> source;
  std::string message;
  bool operator==(const Diagnostic&) const = default;
};

struct TextEdit {
  Range range;
  std::string new_text;
  bool operator==(const TextEdit&) const = default;
};

// A text edit that points at one of the workspace edit's change annotations.
// Read from clients; this system writes plain edits only.
struct AnnotatedTextEdit {
  TextEdit edit;
  std::string annotation_id;
  bool operator==(const AnnotatedTextEdit&) const = default;
};

using OneOfTextEdit = std::variant<TextEdit, AnnotatedTextEdit>;

// The edit inside either form.
inline const TextEdit& plain_edit(const OneOfTextEdit& edit) {
  if (const auto* annotated = std::get_if<AnnotatedTextEdit>(&edit)) return annotated->edit;
  return std::get<TextEdit>(edit);
}

struct OptionalVersionedTextDocumentIdentifier {
  std::string uri;
  std::optional<std::int32_t> version;  // written as null when absent
  bool operator==(const OptionalVersionedTextDocumentIdentifier&) const = default;
};

struct TextDocumentEdit {
  OptionalVersionedTextDocumentIdentifier text_document;
  std::vector<OneOfTextEdit> edits;
  bool operator==(const TextDocumentEdit&) const = default;
};

// A create, rename or delete of a file, kept as the client sent it: nothing
// here performs one, they are only carried.
struct ResourceOperation {
  std::string kind;  // "create", "rename" or "delete"
  boost::json::object value;
  bool operator==(const ResourceOperation&) const = default;
};

using DocumentChangeOperation = std::variant<TextDocumentEdit, ResourceOperation>;
// The two shapes of `documentChanges`: text document edits only, or a list
// that also holds resource operations.
using DocumentChanges = std::variant<std::vector<TextDocumentEdit>, std::vector<DocumentChangeOperation>>;

struct WorkspaceEdit {
  // URI → edits, in the order of the JSON object.
  std::optional<std::vector<std::pair<std::string, std::vector<TextEdit>>>> changes;
  std::optional<DocumentChanges> document_changes;
  std::optional<boost::json::object> change_annotations;
  bool operator==(const WorkspaceEdit&) const = default;
};

tl::expected<Position, std::string> decode_position(const boost::json::value& value);
tl::expected<Range, std::string> decode_range(const boost::json::value& value);
tl::expected<Diagnostic, std::string> decode_diagnostic(const boost::json::value& value);
tl::expected<TextEdit, std::string> decode_text_edit(const boost::json::value& value);
tl::expected<WorkspaceEdit, std::string> decode_workspace_edit(const boost::json::value& value);

boost::json::value to_json(const Position& position);
boost::json::value to_json(const Range& range);
boost::json::value to_json(const Diagnostic& diagnostic);
boost::json::value to_json(const TextEdit& edit);
boost::json::value to_json(const TextDocumentEdit& edit);
boost::json::value to_json(const WorkspaceEdit& edit);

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
tl::expected<std::int64_t, std::string> int64_member(const boost::json::object& object, std::string_view name);

// An integer member that fits `Int`.
template <class Int>
tl::expected<Int, std::string> integer_member(const boost::json::object& object, std::string_view name) {
  auto number = int64_member(object, name);
  if (!number) return tl::make_unexpected(number.error());
  const bool fits = *number >= 0 ? static_cast<std::uint64_t>(*number) <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())
                                 : std::numeric_limits<Int>::min() != 0 &&
                                       *number >= static_cast<std::int64_t>(std::numeric_limits<Int>::min());
  if (!fits) {
    return tl::make_unexpected(in_member(name, "invalid value: integer `" + std::to_string(*number) + "` out of range"));
  }
  return static_cast<Int>(*number);
}
}  // namespace decoding

using DecodeResult = tl::expected<void, std::string>;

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

}  // namespace i_tarno_common::protocol
