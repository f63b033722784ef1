// The message level of both preview message sets, shared by their codecs: a
// message is a unit (its name), one unnamed value, or named fields; the
// lists (`*.def`) give each message's shape, fields and field codecs through
// `each_field` / `each_value` overloads found beside the message types.
// Private to the library.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "live-preview/protocol/codecs.h"

namespace i_tarno_live_preview::protocol::codec {

// A message without data members counts as a unit and travels as its bare name. Giving such a
// struct its first field moves it to another branch in each function below, so its JSON and
// compact forms both change.
template <class M>
constexpr bool is_unit = std::is_empty_v<M>;

// True when an `each_value` overload accepts the message. The call is resolved by
// argument-dependent lookup, so the overload has to be declared beside the message type; without
// one the message is handled as named fields and needs `each_field` instead.
template <class M>
constexpr bool is_value = requires(M& m) { each_value(m, [](auto, auto&) {}); };

// Counts by visiting a default-constructed M, so the number follows the field list without a
// constant to maintain. Units and single values give 0 without a call to `each_field`, which they
// need not have.
template <class M>
std::size_t field_count() {
  std::size_t count = 0;
  if constexpr (!is_unit<M> && !is_value<M>) {
    M m{};
    each_field(m, [&](auto, std::string_view, auto&) { ++count; });
  }
  return count;
}

// "struct variant LspToPreviewMessage::SetContents with 2 elements"
inline std::string with_elements(std::string_view expected, std::size_t count) {
  return std::string(expected) + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
}

// ---- a record of named fields (a message's content, or a nested record) ----

template <class M>
void fields_text(TextOut& o, const M& m) {
  // Members come out in the order `each_field` visits them. The codec argument carries no data:
  // only its type is used, to pick the static `text` function for the field.
  o.out.push_back('{');
  bool first = true;
  each_field(m, [&](auto codec, std::string_view name, const auto& value) {
    if (!first) o.out.push_back(',');
    first = false;
    append_json_string(o.out, name);
    o.out.push_back(':');
    decltype(codec)::text(o, value);
  });
  o.out.push_back('}');
}

// An object (members in any order, unknown ones skipped) or an array of the
// values in declaration order.
template <class M>
Result<M> fields_read(const boost::json::value& content, std::string_view expected) {
  // Fields left out of the input keep the value they get here, so the default member initialisers
  // of M are part of the accepted format.
  M m{};
  // `each_field` cannot be left early. The first failure is stored here and the remaining visits
  // return at once, so the reported error belongs to the first bad field in declaration order.
  std::optional<std::string> error;
  const std::size_t count = field_count<M>();
  if (const boost::json::object* object = content.if_object()) {
    each_field(m, [&](auto codec, std::string_view name, auto& target) {
      using C = decltype(codec);
      if (error) return;
      const boost::json::value* found = nullptr;
      for (const auto& member : *object) {
        if (member.key() != name) continue;
        if (found != nullptr) {
          error = "duplicate field `" + std::string(name) + "`";
          return;
        }
        found = &member.value();
      }
      // Only an absent member is handled here. A member present with the value null goes on to the
      // codec's `read`, which decides whether null fits.
      if (found == nullptr) {
        if (!C::missing_is_default) error = "missing field `" + std::string(name) + "`";
        return;
      }
      auto value = C::read(*found);
      if (!value) {
        error = std::move(value.error());
        return;
      }
      target = std::move(*value);
    });
  } else if (const boost::json::array* array = content.if_array()) {
    // An array may not be longer than the record: for two fields and three values the text starts
    // with "invalid length 3" and ends in "with 2 elements". A shorter array is judged field by
    // field below.
    if (array->size() > count) return tl::unexpected("invalid length " + std::to_string(array->size()) +
                                                     ", expected " + with_elements(expected, count));
    std::size_t index = 0;
    each_field(m, [&](auto codec, std::string_view, auto& target) {
      using C = decltype(codec);
      // Advanced before any return, so the position stays tied to the field and not to the number
      // of values read so far.
      const std::size_t at = index++;
      if (error) return;
      if (at >= array->size()) {
        // Tests whether the codec declares `array_may_omit`, not what its value is. This is a
        // separate permission from `missing_is_default`, which only the object form consults, so a
        // codec whose field may be absent in both forms needs both members.
        if constexpr (requires { C::array_may_omit; }) return;
        error = "invalid length " + std::to_string(array->size()) + ", expected " + with_elements(expected, count);
        return;
      }
      auto value = C::read((*array)[at]);
      if (!value) {
        error = std::move(value.error());
        return;
      }
      target = std::move(*value);
    });
  } else {
    return tl::unexpected(codec::unexpected_type(content, expected));
  }
  // A record with any failed field is dropped as a whole; the caller never sees one that is half
  // filled.
  if (error) return tl::unexpected(std::move(*error));
  return m;
}

// Writes the values back to back, without names, count or separators. The visiting order is
// therefore the format itself: moving, adding or removing a field in a list breaks the exchange
// with a peer that still uses the earlier order.
template <class M>
void fields_put(CompactOut& o, const M& m) {
  each_field(m, [&](auto codec, std::string_view, const auto& value) { decltype(codec)::put(o, value); });
}

// Mirrors `fields_put`, reading the values in the same order. After a failure nothing more is
// read, because the reader's position no longer matches a field boundary.
template <class M>
CompactResult<M> fields_get(CompactReader& r) {
  M m{};
  std::optional<CompactDecodeError> error;
  each_field(m, [&](auto codec, std::string_view, auto& target) {
    if (error) return;
    auto value = decltype(codec)::get(r);
    if (!value) {
      error = value.error();
      return;
    }
    target = std::move(*value);
  });
  if (error) return tl::unexpected(*error);
  return m;
}

// Hiding secrets is left to the `debug` function of each field's codec. A new sensitive field
// needs a codec that hides it, as its value is passed on unchanged here.
template <class M>
void fields_debug(std::string& o, std::string_view name, const M& m) {
  o += name;
  o += " { ";
  bool first = true;
  each_field(m, [&](auto codec, std::string_view field, const auto& value) {
    if (!first) o += ", ";
    first = false;
    o += field;
    o += ": ";
    decltype(codec)::debug(o, value);
  });
  o += " }";
}

// A nested record as a codec; `Name` gives its name in errors and debug text.
template <class T, class Name>
struct Record {
  using Type = T;
  // An object that lacks a nested record is refused with "missing field", even if all members
  // inside that record are optional.
  static constexpr bool missing_is_default = false;
  static void text(TextOut& o, const T& v) { fields_text(o, v); }
  static Result<T> read(const boost::json::value& v) { return fields_read<T>(v, "struct " + std::string(Name::value)); }
  static void put(CompactOut& o, const T& v) { fields_put(o, v); }
  static CompactResult<T> get(CompactReader& r) { return fields_get<T>(r); }
  static void debug(std::string& o, const T& v) { fields_debug(o, Name::value, v); }
};

// ---- a message set ----

// `Set` gives `Message` (the variant), `names` (in tag order) and `prefix`
// ("LspToPreviewMessage").
template <class Set>
struct Messages {
  using Message = typename Set::Message;
  static constexpr std::size_t count = std::variant_size_v<Message>;

  // The match is exact and case-sensitive. The position found serves as the index into both
  // `names` and the variant, which holds only while the two have the same order.
  static std::optional<std::size_t> index_of(std::string_view name) {
    for (std::size_t i = 0; i < count; ++i)
      if (Set::names[i] == name) return i;
    return std::nullopt;
  }

  static std::string unknown_variant(std::string_view name) {
    std::string text = "unknown variant `" + std::string(name) + "`, expected one of ";
    for (std::size_t i = 0; i < count; ++i) text += (i > 0 ? ", `" : "`") + std::string(Set::names[i]) + "`";
    return text;
  }

  static std::string expected_struct(std::string_view name) {
    return "struct variant " + std::string(Set::prefix) + "::" + std::string(name);
  }

  // Writes a unit as "Name" alone, and other messages as an object with one member,
  // {"Name":content}, whose content is either the bare value or an object of fields.
  static void text(TextOut& o, const Message& message) {
    std::visit(
        [&](const auto& m) {
          using M = std::decay_t<decltype(m)>;
          const std::string_view name = Set::names[message.index()];
          if constexpr (is_unit<M>) {
            append_json_string(o.out, name);
          } else {
            o.out += "{";
            append_json_string(o.out, name);
            o.out += ":";
            if constexpr (is_value<M>) {
              each_value(m, [&](auto codec, const auto& value) { decltype(codec)::text(o, value); });
            } else {
              fields_text(o, m);
            }
            o.out += "}";
          }
        },
        message);
  }

  // Turns a run-time index into a compile-time one by stepping through the alternatives: index 2
  // passes I = 0 and 1 and stops at I = 2. The last alternative is taken without a comparison, so
  // the caller must have checked that the index is below `count`. The same holds for `content_at`,
  // `unit_at` and `get_at`.
  template <std::size_t I = 0>
  static Message default_at(std::size_t index) {
    if constexpr (I + 1 < count) {
      if (index != I) return default_at<I + 1>(index);
    }
    return Message(std::in_place_index<I>);
  }

  template <std::size_t I = 0>
  static Result<Message> content_at(std::size_t index, const boost::json::value& content) {
    if constexpr (I + 1 < count) {
      if (index != I) return content_at<I + 1>(index, content);
    }
    using M = std::variant_alternative_t<I, Message>;
    const std::string_view name = Set::names[I];
    if constexpr (is_unit<M>) {
      // A unit may also arrive as {"Name":null}; any other content under its name is an error.
      if (!content.is_null()) return tl::unexpected(codec::unexpected_type(content, "unit variant"));
      return Message(std::in_place_index<I>);
    } else if constexpr (is_value<M>) {
      M m{};
      std::optional<std::string> error;
      each_value(m, [&](auto codec, auto& target) {
        auto value = decltype(codec)::read(content);
        if (!value) error = std::move(value.error());
        else target = std::move(*value);
      });
      if (error) return tl::unexpected(std::move(*error));
      return Message(std::in_place_index<I>, std::move(m));
    } else {
      auto m = fields_read<M>(content, expected_struct(name));
      if (!m) return tl::unexpected(std::move(m.error()));
      return Message(std::in_place_index<I>, std::move(*m));
    }
  }

  template <std::size_t I = 0>
  static bool unit_at(std::size_t index) {
    if constexpr (I + 1 < count) {
      if (index != I) return unit_at<I + 1>(index);
    }
    return is_unit<std::variant_alternative_t<I, Message>>;
  }

  // Accepts the two shapes `text` writes. An empty object, or one with two members, is refused
  // before a name is looked up, since the single key is what selects the message.
  static Result<Message> read(const boost::json::value& value) {
    if (value.is_string()) {
      const std::string_view name = value.get_string();
      const auto index = index_of(name);
      if (!index) return tl::unexpected(unknown_variant(name));
      // A name alone carries no content, so it is enough only for units. Without this check a
      // message with fields would be accepted with all of them at their defaults.
      if (!unit_at(*index)) return tl::unexpected("invalid type: unit variant, expected " + expected_struct(name));
      return default_at(*index);
    }
    const boost::json::object* object = value.if_object();
    if (object == nullptr) return tl::unexpected(codec::unexpected_type(value, "string or map"));
    if (object->size() != 1) return tl::unexpected(codec::unexpected_type(value, "map with a single key"));
    const auto& member = *object->begin();
    const auto index = index_of(member.key());
    if (!index) return tl::unexpected(unknown_variant(member.key()));
    return content_at(*index, member.value());
  }

  static Result<Message> read_text(std::string_view text) {
    boost::system::error_code ec;
    // The parser takes the text as one complete document, so characters other than whitespace
    // after the value set `ec`, just as a syntax error does.
    boost::json::value value = boost::json::parse(text, ec);
    if (ec) return tl::unexpected(ec.message());
    return read(value);
  }

  static void put(CompactOut& o, const Message& message) {
    // The tag is the position in the variant, so inserting a message anywhere but at the end
    // renumbers those behind it. A unit is complete with its tag alone.
    o.writer.varint(message.index());
    std::visit(
        [&](const auto& m) {
          using M = std::decay_t<decltype(m)>;
          if constexpr (is_value<M>) {
            each_value(m, [&](auto codec, const auto& value) { decltype(codec)::put(o, value); });
          } else if constexpr (!is_unit<M>) {
            fields_put(o, m);
          }
        },
        message);
  }

  template <std::size_t I = 0>
  static CompactResult<Message> get_at(std::size_t index, CompactReader& r) {
    if constexpr (I + 1 < count) {
      if (index != I) return get_at<I + 1>(index, r);
    }
    using M = std::variant_alternative_t<I, Message>;
    if constexpr (is_unit<M>) {
      return Message(std::in_place_index<I>);
    } else if constexpr (is_value<M>) {
      M m{};
      std::optional<CompactDecodeError> error;
      each_value(m, [&](auto codec, auto& target) {
        auto value = decltype(codec)::get(r);
        if (!value) error = value.error();
        else target = std::move(*value);
      });
      if (error) return tl::unexpected(*error);
      return Message(std::in_place_index<I>, std::move(m));
    } else {
      auto m = fields_get<M>(r);
      if (!m) return tl::unexpected(m.error());
      return Message(std::in_place_index<I>, std::move(*m));
    }
  }

  static CompactResult<Message> get(std::span<const std::uint8_t> frame) {
    CompactReader r(frame);
    auto index = r.u32();
    if (!index) return tl::unexpected(index.error());
    // Keeps the index within the range `get_at` relies on. With the thirteen alternatives of
    // LspToPreviewMessage, tags 0 to 12 go on and 13 is an InvalidValue.
    if (*index >= count) return tl::unexpected(CompactDecodeError::InvalidValue);
    return get_at(*index, r);
  }

  static std::string debug(const Message& message) {
    std::string o;
    std::visit(
        [&](const auto& m) {
          using M = std::decay_t<decltype(m)>;
          const std::string_view name = Set::names[message.index()];
          if constexpr (is_unit<M>) {
            o += name;
          } else if constexpr (is_value<M>) {
            o += name;
            o += "(";
            each_value(m, [&](auto codec, const auto& value) { decltype(codec)::debug(o, value); });
            o += ")";
          } else {
            fields_debug(o, name, m);
          }
        },
        message);
    return o;
  }
};

// Expands a message list into `each_field` / `each_value` overloads, the
// names in tag order, and the checks that the variant's order is the list's.
#define CODEC_EACH_FIELD_ENTRY(type, name, codec) f(codec{}, std::string_view(#name), m.name);

}  // namespace i_tarno_live_preview::protocol::codec
