/*
 * Turns the preview's messages to the language server into JSON text, the compact binary form and
 * debug text, and reads the first two back. Each record codec has the same static functions:
 * `text` and `read` for JSON, `put` and `get` for the compact form, `debug` for logs. The `.def`
 * list is expanded three times, to attach codecs to message members, to check the variant's order
 * and to name its alternatives; the public functions at the end then go through
 * `PreviewToLspCodec`. Writers note a failure in their output object, which is checked once at the
 * end, while readers stop at the first error. `put` and `get` of a record must keep the same
 * order, because the bytes do not say which field they hold.
 */
#include "live-preview/protocol/preview_to_lsp.h"

#include <algorithm>

#include "live-preview/protocol/record_codecs.h"
#include "live-preview/protocol/strict_json.h"

namespace i_tarno_live_preview::protocol {
namespace json = boost::json;
namespace lsp = i_tarno_common::protocol;

namespace pairing {

std::string display_text(const PairingRejection& rejection) {
  // TooSoon has to be ruled out first: the `std::get` below throws when the variant holds the
  // other alternative.
  if (const auto* too_soon = std::get_if<TooSoon>(&rejection)) {
    return "Try again in less than " + std::to_string(too_soon->retry_after_seconds) + "s";
  }
  switch (std::get<SimpleRejection>(rejection)) {
    case SimpleRejection::BadCode:
      return "Incorrect pairing code";
    case SimpleRejection::BadToken:
      return "The viewer no longer recognizes this editor";
    case SimpleRejection::Expired:
      return "The pairing code expired before it was entered";
    case SimpleRejection::TooManyAttempts:
      return "Too many incorrect pairing codes";
    case SimpleRejection::Busy:
      return "Another computer is pairing with the viewer";
  }
  // Reached only by a value outside the five enumerators; the switch has no default.
  return "";
}

}  // namespace pairing

namespace codec {
namespace {

void json_text(TextOut& o, const json::value& v) { o.out += json::serialize(v); }

// The protocol's own JSON form; the compact form lays the fields out in order.
struct RangeRecord {
  using Type = lsp::Range;
  static constexpr bool missing_is_default = false;
  static void text(TextOut& o, const Type& v) { json_text(o, lsp::to_json(v)); }
  static Result<Type> read(const json::value& v) { return lsp::decode_range(v); }
  // Line before character, both as bare varints. `get_position` reads them in this order, and
  // swapped numbers would still decode, so a mismatch would show up only as wrong positions.
  static void put_position(CompactOut& o, const lsp::Position& p) {
    o.writer.varint(p.line);
    o.writer.varint(p.character);
  }
  static CompactResult<lsp::Position> get_position(CompactReader& r) {
    auto line = r.u32();
    if (!line) return tl::unexpected(line.error());
    auto character = r.u32();
    if (!character) return tl::unexpected(character.error());
    return lsp::Position{*line, *character};
  }
  // Four varints without tags or a length: the range from 3:7 to 3:12 goes out as 3, 7, 3, 12.
  static void put(CompactOut& o, const Type& v) {
    put_position(o, v.start);
    put_position(o, v.end);
  }
  static CompactResult<Type> get(CompactReader& r) {
    auto start = get_position(r);
    if (!start) return tl::unexpected(start.error());
    auto end = get_position(r);
    if (!end) return tl::unexpected(end.error());
    return Type{*start, *end};
  }
  static void debug(std::string& o, const Type& v) {
    o += "Range { start: " + std::to_string(v.start.line) + ":" + std::to_string(v.start.character) +
         ", end: " + std::to_string(v.end.line) + ":" + std::to_string(v.end.character) + " }";
  }
};

struct ShowMessageRecord {
  using Type = lsp::ShowMessageParams;
  static constexpr bool missing_is_default = false;
  static void text(TextOut& o, const Type& v) { json_text(o, lsp::to_json(v)); }
  static Result<Type> read(const json::value& v) { return lsp::decode_show_message(v); }
  static void put(CompactOut& o, const Type& v) {
    // The type is signed here, so it is written with `i32` and read back with `i32`, not with the
    // unsigned varint the positions use.
    o.writer.i32(v.type);
    o.writer.string(v.message);
  }
  static CompactResult<Type> get(CompactReader& r) {
    auto type = r.i32();
    if (!type) return tl::unexpected(type.error());
    auto message = r.string();
    if (!message) return tl::unexpected(message.error());
    return Type{*type, std::move(*message)};
  }
  static void debug(std::string& o, const Type& v) {
    o += "ShowMessageParams { type: " + std::to_string(v.type) + ", message: ";
    debug_string(o, v.message);
    o += " }";
  }
};

// The list travels as its own JSON text, in both encodings.
struct EncodedDiagnostics {
  using Type = std::vector<lsp::Diagnostic>;
  static constexpr bool missing_is_default = false;
  // Both encodings carry this text, so a change to a diagnostic's JSON form changes the compact
  // form too. An empty list gives "[]", not an empty text, which keeps it parseable.
  static std::string encoded(const Type& v) {
    json::array list;
    list.reserve(v.size());
    for (const auto& diagnostic : v) list.push_back(lsp::to_json(diagnostic));
    return json::serialize(list);
  }
  // The inverse of `encoded`, shared by `read` and `get`. It is all or nothing: the first
  // diagnostic that does not decode rejects the whole list, and its error is passed on.
  static Result<Type> parse(std::string_view text) {
    auto parsed = parse_strict_json(text);
    if (!parsed) return tl::unexpected(parsed.error());
    const json::array* array = parsed->if_array();
    if (array == nullptr) return tl::unexpected(codec::unexpected_type(*parsed, "a sequence"));
    Type list;
    list.reserve(array->size());
    for (const json::value& element : *array) {
      auto diagnostic = lsp::decode_diagnostic(element);
      if (!diagnostic) return tl::unexpected(diagnostic.error());
      list.push_back(std::move(*diagnostic));
    }
    return list;
  }
  // The array's text is quoted once more, so in JSON the member is a string holding JSON and not
  // an array. That is why `read` first takes a string and then parses its content.
  static void text(TextOut& o, const Type& v) { append_json_string(o.out, encoded(v)); }
  static Result<Type> read(const json::value& v) {
    auto text = codec::read_string(v);
    if (!text) return tl::unexpected(text.error());
    return parse(*text);
  }
  static void put(CompactOut& o, const Type& v) { o.writer.string(encoded(v)); }
  static CompactResult<Type> get(CompactReader& r) {
    auto text = r.string();
    if (!text) return tl::unexpected(text.error());
    auto list = parse(*text);
    // Compact errors are an enum without room for a text, so the reason `parse` gave is dropped
    // and a malformed list is reported as InvalidValue.
    if (!list) return tl::unexpected(CompactDecodeError::InvalidValue);
    return std::move(*list);
  }
  static void debug(std::string& o, const Type& v) {
    o += "[" + std::to_string(v.size()) + " diagnostics]";
  }
};

// The protocol's record; the compact form carries `changes` and `changeAnnotations`,
// never `documentChanges` (a value of several untagged shapes).
struct WorkspaceEditRecord {
  using Type = lsp::WorkspaceEdit;
  static constexpr bool missing_is_default = false;
  static void text(TextOut& o, const Type& v) { json_text(o, lsp::to_json(v)); }
  static Result<Type> read(const json::value& v) {
    if (!v.is_object()) return tl::unexpected(codec::unexpected_type(v, "struct WorkspaceEdit"));
    // Read from a copy of its own: the annotations and resource operations stay JSON,
    // and the parsed text's memory does not outlive the reader.
    return lsp::decode_workspace_edit(json::value(v, json::storage_ptr()));
  }
  // A presence byte, then the string if there is one. A member of another JSON type counts as
  // absent: a description of 7 is written as a single 0. `get` reads this layout with
  // `Optional<Text>`.
  static void put_optional_text(CompactOut& o, const json::object& object, std::string_view key) {
    const json::value* value = object.if_contains(key);
    if (value == nullptr || !value->is_string()) {
      o.writer.byte(0);
      return;
    }
    o.writer.byte(1);
    o.writer.string(value->get_string());
  }
  static void put(CompactOut& o, const Type& v) {
    // No changes and an empty set of changes stay distinct: the first is a single 0, the second a
    // 1 followed by the count 0.
    if (v.changes) {
      o.writer.byte(1);
      o.writer.varint(v.changes->size());
      for (const auto& [url, edits] : *v.changes) {
        o.writer.string(url);
        o.writer.varint(edits.size());
        for (const lsp::TextEdit& text_edit : edits) {
          RangeRecord::put(o, text_edit.range);
          o.writer.string(text_edit.new_text);
        }
      }
    } else {
      o.writer.byte(0);
    }
    // This is found out after the changes have been written. The partial bytes do no harm, since
    // `encode_compact` returns the error in place of the buffer.
    if (v.document_changes) {
      o.fail("the compact form cannot carry documentChanges");
      return;
    }
    // The place of `documentChanges` stays in the layout, marked absent. `get` reads an option
    // here before the annotations, so leaving out this byte would shift all that follows.
    o.writer.byte(0);
    if (!v.change_annotations) {
      o.writer.byte(0);
      return;
    }
    o.writer.byte(1);
    o.writer.varint(v.change_annotations->size());
    for (const auto& [id, annotation] : *v.change_annotations) {
      o.writer.string(id);
      const json::object* fields = annotation.if_object();
      // A named object, so that both arms of the conditional are lvalues of one type and `a`
      // refers to one of them without a copy. An annotation that is not an object is treated as an
      // empty one: it goes out as its id, an empty label and two 0 bytes.
      const json::object empty;
      const json::object& a = fields ? *fields : empty;
      const json::value* label = a.if_contains("label");
      // The label has no presence byte. A missing or non-string label becomes the empty string,
      // and after a round trip the annotation has a label member either way.
      o.writer.string(label && label->is_string() ? std::string_view(label->get_string()) : std::string_view());
      const json::value* confirm = a.if_contains("needsConfirmation");
      // Three states are kept apart: absent is a single 0, while false and true are a 1 followed
      // by the boolean. The order of label, confirmation and description is the one `get` expects.
      if (confirm && confirm->is_bool()) {
        o.writer.byte(1);
        o.writer.boolean(confirm->get_bool());
      } else {
        o.writer.byte(0);
      }
      put_optional_text(o, a, "description");
    }
  }
  static CompactResult<Type> get(CompactReader& r) {
    Type edit;
    auto has_changes = r.option();
    if (!has_changes) return tl::unexpected(has_changes.error());
    if (*has_changes) {
      auto count = r.u64();
      if (!count) return tl::unexpected(count.error());
      // Emplaced before the loop, so a count of 0 yields changes that are present but empty, as
      // `put` wrote them.
      auto& changes = edit.changes.emplace();
      for (std::uint64_t i = 0; i < *count; ++i) {
        auto url = Url::get(r);
        if (!url) return tl::unexpected(url.error());
        auto edits = r.u64();
        if (!edits) return tl::unexpected(edits.error());
        std::vector<lsp::TextEdit> list;
        // The count comes from the frame, so it goes through `reserve_for` with the element size
        // rather than straight into `reserve`. The loop below still runs to the full count, and
        // stops when a read fails.
        list.reserve(r.reserve_for(*edits, sizeof(lsp::TextEdit)));
        for (std::uint64_t e = 0; e < *edits; ++e) {
          auto range = RangeRecord::get(r);
          if (!range) return tl::unexpected(range.error());
          auto new_text = r.string();
          if (!new_text) return tl::unexpected(new_text.error());
          list.push_back(lsp::TextEdit{*range, std::move(*new_text)});
        }
        // A URL given twice keeps its later list, where the first one stood.
        auto same_url = [&](const auto& entry) { return entry.first == *url; };
        if (auto found = std::find_if(changes.begin(), changes.end(), same_url); found != changes.end()) {
          found->second = std::move(list);
        } else {
          // `same_url` refers to `*url`, so the URL may be moved from only here, after the search
          // has finished. The search is linear because the changes are a sequence that keeps its
          // order.
          changes.emplace_back(std::move(*url), std::move(list));
        }
      }
    }
    auto has_document_changes = r.option();
    if (!has_document_changes) return tl::unexpected(has_document_changes.error());
    // Only an absent marker passes. No layout for document changes is defined here, so they could
    // not be skipped to reach the annotations, and the whole edit is refused.
    if (*has_document_changes) return tl::unexpected(CompactDecodeError::Unsupported);
    auto has_annotations = r.option();
    if (!has_annotations) return tl::unexpected(has_annotations.error());
    if (*has_annotations) {
      auto count = r.u64();
      if (!count) return tl::unexpected(count.error());
      json::object annotations;
      for (std::uint64_t i = 0; i < *count; ++i) {
        auto id = r.string();
        if (!id) return tl::unexpected(id.error());
        auto label = r.string();
        if (!label) return tl::unexpected(label.error());
        json::object annotation{{"label", *label}};
        auto confirm = Optional<Bool>::get(r);
        if (!confirm) return tl::unexpected(confirm.error());
        // The first star opens the result, the second the optional inside it. An absent value
        // leaves the member out instead of storing null, and the same holds for the description
        // below.
        if (*confirm) annotation["needsConfirmation"] = **confirm;
        auto description = Optional<Text>::get(r);
        if (!description) return tl::unexpected(description.error());
        if (*description) annotation["description"] = **description;
        // Indexing replaces the value of a member that already exists, so for an id given twice
        // the later annotation wins.
        annotations[*id] = std::move(annotation);
      }
      edit.change_annotations = std::move(annotations);
    }
    return edit;
  }
  static void debug(std::string& o, const Type& v) { o += "WorkspaceEdit(" + json::serialize(lsp::to_json(v)) + ")"; }
};

// A JSON object, members sorted by name; the compact form carries only the empty one.
struct Telemetry {
  using Type = json::object;
  static constexpr bool missing_is_default = false;
  // Sorts pointers, so the members themselves are neither copied nor moved: {"b":1,"a":2} is
  // written as {"a":2,"b":1}. Only the top level is sorted; nested objects are serialized in the
  // order they hold.
  static void text(TextOut& o, const Type& v) {
    std::vector<const json::key_value_pair*> members;
    members.reserve(v.size());
    for (const auto& member : v) members.push_back(&member);
    std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->key() < b->key(); });
    o.out.push_back('{');
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i > 0) o.out.push_back(',');
      append_json_string(o.out, members[i]->key());
      o.out.push_back(':');
      o.out += json::serialize(members[i]->value());
    }
    o.out.push_back('}');
  }
  static Result<Type> read(const json::value& v) {
    if (!v.is_object()) return tl::unexpected(codec::unexpected_type(v, "a map"));
    // Copied into default storage, so the result does not depend on the memory resource the parsed
    // value was using.
    return json::object(v.get_object(), json::storage_ptr());
  }
  static void put(CompactOut& o, const Type& v) {
    // The count below is written even after a failure, which keeps the function to one path; the
    // bytes are not handed out once an error is set.
    if (!v.empty()) o.fail("the compact form cannot carry free-form JSON values");
    o.writer.varint(0);
  }
  static CompactResult<Type> get(CompactReader& r) {
    auto count = r.u64();
    if (!count) return tl::unexpected(count.error());
    if (*count == 0) return Type();
    // The first name is read before the refusal, so a frame that breaks off inside it reports that
    // read error, and Unsupported is left for a frame whose name is readable.
    auto name = r.string();
    if (!name) return tl::unexpected(name.error());
    return tl::unexpected(CompactDecodeError::Unsupported);
  }
  static void debug(std::string& o, const Type& v) {
    TextOut text;
    Telemetry::text(text, v);
    o += text.out;
  }
};

// A source position as a three-element JSON array, such as ["ui/main",3,7], and as path, line and
// column in the compact form. Line and column are 64-bit here, while those of `lsp::Position` are
// read as 32-bit.
struct Location {
  using Type = preview_to_lsp::SourceLocation;
  static constexpr bool missing_is_default = false;
  static void text(TextOut& o, const Type& v) {
    o.out.push_back('[');
    Path::text(o, v.path);
    o.out.push_back(',');
    append_number(o.out, v.line);
    o.out.push_back(',');
    append_number(o.out, v.column);
    o.out.push_back(']');
  }
  static Result<Type> read(const json::value& v) {
    const json::array* array = v.if_array();
    // The size is checked before indexing, because `operator[]` on a JSON array does no bounds
    // check. A fourth element is refused just as a missing one is.
    if (array == nullptr || array->size() != 3) return tl::unexpected(codec::unexpected_type(v, "a tuple of size 3"));
    auto path = codec::read_string((*array)[0]);
    if (!path) return tl::unexpected(path.error());
    auto line = codec::read_integer<std::uint64_t>((*array)[1]);
    if (!line) return tl::unexpected(line.error());
    auto column = codec::read_integer<std::uint64_t>((*array)[2]);
    if (!column) return tl::unexpected(column.error());
    return Type{std::move(*path), *line, *column};
  }
  static void put(CompactOut& o, const Type& v) {
    Path::put(o, v.path);
    o.writer.varint(v.line);
    o.writer.varint(v.column);
  }
  static CompactResult<Type> get(CompactReader& r) {
    auto path = r.string();
    if (!path) return tl::unexpected(path.error());
    auto line = r.u64();
    if (!line) return tl::unexpected(line.error());
    auto column = r.u64();
    if (!column) return tl::unexpected(column.error());
    return Type{std::move(*path), *line, *column};
  }
  static void debug(std::string& o, const Type& v) {
    o.push_back('(');
    debug_string(o, v.path);
    o += ", " + std::to_string(v.line) + ", " + std::to_string(v.column) + ")";
  }
};

// The JSON body of a TooSoon rejection, there so that `fields_read` can fill it through
// `each_field`. `Rejection::text` writes the same member by hand, so the name must be changed in
// both places.
struct RetryAfter {
  std::uint16_t retry_after_seconds = 0;
};
// Removing const in the constraint lets one template accept both a const object and one being
// filled in, while other types do not match it.
template <class M, class F>
  requires std::same_as<std::remove_const_t<M>, RetryAfter>
void each_field(M& m, F&& f) {
  f(U16{}, std::string_view("retry_after_seconds"), m.retry_after_seconds);
}

// The JSON name, the debug name and the compact index of a simple rejection all follow from its
// enumerator's numeric value. Reordering `SimpleRejection` therefore changes what is sent unless
// both name arrays and the peer change with it.
struct Rejection {
  using Type = pairing::PairingRejection;
  static constexpr bool missing_is_default = false;
  static constexpr std::array<std::string_view, 5> names = {"bad-code", "bad-token", "expired", "too-many-attempts",
                                                            "busy"};
  static constexpr std::array<std::string_view, 6> debug_names = {"BadCode", "BadToken", "Expired",
                                                                  "TooManyAttempts", "Busy", "TooSoon"};
  // Two shapes: a simple rejection is a bare string such as "busy", and TooSoon with 30 seconds is
  // {"too-soon":{"retry_after_seconds":30}}.
  static void text(TextOut& o, const Type& v) {
    if (const auto* too_soon = std::get_if<pairing::TooSoon>(&v)) {
      o.out += "{\"too-soon\":{\"retry_after_seconds\":";
      append_number(o.out, too_soon->retry_after_seconds);
      o.out += "}}";
      return;
    }
    append_json_string(o.out, names[static_cast<std::size_t>(std::get<pairing::SimpleRejection>(v))]);
  }
  static Result<Type> read(const json::value& v) {
    // Only an object with exactly one member, named "too-soon", takes this branch. Other objects
    // fall through to `read_enum_name` along with the strings.
    if (const json::object* object = v.if_object();
        object != nullptr && object->size() == 1 && object->begin()->key() == "too-soon") {
      auto seconds = fields_read<RetryAfter>(object->begin()->value(), "struct variant PairingRejection::TooSoon");
      if (!seconds) return tl::unexpected(seconds.error());
      return Type(pairing::TooSoon{seconds->retry_after_seconds});
    }
    // The name is known but its seconds are missing, so this bare string gets an error of its own
    // before the simple names are tried.
    if (v.is_string() && v.get_string() == "too-soon") {
      return tl::unexpected(std::string("invalid type: unit variant, expected struct variant PairingRejection::TooSoon"));
    }
    auto simple = read_enum_name<pairing::SimpleRejection>(v, names);
    if (!simple) return tl::unexpected(simple.error());
    return Type(*simple);
  }
  static void put(CompactOut& o, const Type& v) {
    if (const auto* too_soon = std::get_if<pairing::TooSoon>(&v)) {
      // 5 is the first index after the simple rejections, which take 0 to 4. TooSoon with 30
      // seconds goes out as 5, 30, and Busy as 4 alone.
      o.writer.varint(5);
      o.writer.varint(too_soon->retry_after_seconds);
      return;
    }
    o.writer.varint(static_cast<std::uint32_t>(std::get<pairing::SimpleRejection>(v)));
  }
  static CompactResult<Type> get(CompactReader& r) {
    auto index = r.u32();
    if (!index) return tl::unexpected(index.error());
    // The bound makes the cast valid, since it admits just the values that have an enumerator. It
    // has to grow together with the enum, and so do the 5 in the next check and the one in `put`.
    if (*index < 5) return Type(static_cast<pairing::SimpleRejection>(*index));
    if (*index > 5) return tl::unexpected(CompactDecodeError::InvalidValue);
    auto seconds = r.u16();
    if (!seconds) return tl::unexpected(seconds.error());
    return Type(pairing::TooSoon{*seconds});
  }
  static void debug(std::string& o, const Type& v) {
    if (const auto* too_soon = std::get_if<pairing::TooSoon>(&v)) {
      o += "TooSoon { retry_after_seconds: " + std::to_string(too_soon->retry_after_seconds) + " }";
      return;
    }
    o += debug_names[static_cast<std::size_t>(std::get<pairing::SimpleRejection>(v))];
  }
};

}  // namespace
}  // namespace codec

namespace preview_to_lsp {

// First expansion of the list. The visitors are defined in this namespace so that
// argument-dependent lookup can find them for message types declared here.
#define FIELD CODEC_EACH_FIELD_ENTRY
#define PREVIEW_TO_LSP_FIELDS(Name, index, fields)                 \
  template <class M, class F>                                      \
    requires std::same_as<std::remove_const_t<M>, Name>            \
  void each_field(M& m, F&& f) {                                   \
    fields                                                         \
  }
// For a message that wraps a single value: the visitor gets the codec and the member but no field
// name, unlike the entries of `each_field`.
#define PREVIEW_TO_LSP_VALUE(Name, index, type, name, codec)       \
  template <class M, class F>                                      \
    requires std::same_as<std::remove_const_t<M>, Name>            \
  void each_value(M& m, F&& f) {                                   \
    f(codec{}, m.name);                                            \
  }
// A message without content has nothing to visit, yet the macro must exist, because the list uses
// it for such messages.
#define PREVIEW_TO_LSP_UNIT(Name, index)
#include "live-preview/protocol/preview_to_lsp.def"
#undef PREVIEW_TO_LSP_UNIT
#undef PREVIEW_TO_LSP_VALUE
#undef PREVIEW_TO_LSP_FIELDS
#undef FIELD

}  // namespace preview_to_lsp

namespace {

// Second expansion: each index stated in the list must be that message's place in the variant.
// Moving an alternative without updating the list then fails to compile instead of changing what
// an index means.
#define PREVIEW_TO_LSP_FIELDS(Name, index, fields) \
  static_assert(std::is_same_v<std::variant_alternative_t<index, PreviewToLspMessage>, preview_to_lsp::Name>);
// The other two kinds forward to the check above with an empty field list, so one assertion serves
// all three.
#define PREVIEW_TO_LSP_VALUE(Name, index, type, name, codec) PREVIEW_TO_LSP_FIELDS(Name, index, )
#define PREVIEW_TO_LSP_UNIT(Name, index) PREVIEW_TO_LSP_FIELDS(Name, index, )
#include "live-preview/protocol/preview_to_lsp.def"
#undef PREVIEW_TO_LSP_UNIT
#undef PREVIEW_TO_LSP_VALUE
#undef PREVIEW_TO_LSP_FIELDS

struct PreviewToLspSet {
  using Message = PreviewToLspMessage;
  static constexpr std::string_view prefix = "PreviewToLspMessage";
  // Third expansion. The names follow the order of the list's lines, not their stated indexes, so
  // the lines have to stand in index order for `message_name` to pick the right one.
  static constexpr std::string_view names[] = {
#define PREVIEW_TO_LSP_FIELDS(Name, index, fields) #Name,
#define PREVIEW_TO_LSP_VALUE(Name, index, type, name, codec) #Name,
#define PREVIEW_TO_LSP_UNIT(Name, index) #Name,
#include "live-preview/protocol/preview_to_lsp.def"
#undef PREVIEW_TO_LSP_UNIT
#undef PREVIEW_TO_LSP_VALUE
#undef PREVIEW_TO_LSP_FIELDS
  };
};
// The array's length comes from the list, so an alternative added to the variant without a line in
// the list is caught here.
static_assert(std::size(PreviewToLspSet::names) == std::variant_size_v<PreviewToLspMessage>);

using PreviewToLspCodec = codec::Messages<PreviewToLspSet>;

}  // namespace

// The view refers to a string literal, so it stays valid after the message is gone.
std::string_view message_name(const PreviewToLspMessage& message) { return PreviewToLspSet::names[message.index()]; }

tl::expected<std::string, std::string> to_json_text(const PreviewToLspMessage& message) {
  codec::TextOut out;
  out.out.reserve(128);
  PreviewToLspCodec::text(out, message);
  // Codecs cannot return an error while writing, so it is looked at here, after the whole message;
  // text written before the failure is not returned.
  if (out.error) return tl::unexpected(std::move(*out.error));
  return std::move(out.out);
}

// Writes the text and parses it again, so the value follows the same codecs as `to_json_text`. A
// message that cannot be written gives null and its reason is lost; call `to_json_text` where the
// reason matters.
json::value to_json(const PreviewToLspMessage& message) {
  auto text = to_json_text(message);
  return text ? json::parse(*text) : json::value(nullptr);
}

tl::expected<PreviewToLspMessage, std::string> preview_to_lsp_from_json(const json::value& value) {
  return PreviewToLspCodec::read(value);
}

tl::expected<PreviewToLspMessage, std::string> preview_to_lsp_from_json_text(std::string_view text) {
  return read_from_text(text, [](const json::value& value) { return PreviewToLspCodec::read(value); });
}

CompactResult<PreviewToLspMessage> decode_compact(std::span<const std::uint8_t> frame) {
  return PreviewToLspCodec::get(frame);
}

// Fails for content the compact form has no layout for, such as document changes or telemetry with
// members, which the JSON form can still carry.
tl::expected<std::vector<std::uint8_t>, std::string> encode_compact(const PreviewToLspMessage& message) {
  codec::CompactOut out;
  PreviewToLspCodec::put(out, message);
  if (out.error) return tl::unexpected(std::move(*out.error));
  // The moves here and above are needed: a member of a local object is not moved from implicitly
  // on return, so the buffer would be copied.
  return std::move(out.writer.bytes);
}

std::string debug_text(const PreviewToLspMessage& message) { return PreviewToLspCodec::debug(message); }

}  // namespace i_tarno_live_preview::protocol
