// The pieces of the readers of the preview message sets: fields of one
// message from an object or from an array in declaration order, and the
// readers of their scalar values. Every failure is a text, never a throw.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <boost/url/parse.hpp>
#include <tl/expected.hpp>

namespace i_tarno_live_preview::protocol::codec {


using Error = std::string;
template <class T>
using Result = tl::expected<T, Error>;

// Puts the offending value into the text as JSON: the number 5 where a string belongs gives
// "invalid type: 5, expected a string".
inline Error unexpected_type(const boost::json::value& value, std::string_view expected) {
  return "invalid type: " + boost::json::serialize(value) + ", expected " + std::string(expected);
}

// The fields of one message, from an object of fields or an array of values.
class Fields {
 public:
  // One of the two pointers must be set: the lookup uses the array when there is one and otherwise
  // dereferences the object without a test. Neither is owned, so the JSON value must outlive this
  // reader, and so must the pointers it hands out.
  Fields(std::string_view variant, const boost::json::object* object, const boost::json::array* array)
      : variant_(variant), object_(object), array_(array) {}

  // The field named `name` at position `index`; none when missing.
  Result<const boost::json::value*> get(std::string_view name, std::size_t index) {
    seen_ = std::max(seen_, index + 1);
    // In an array only the position counts and the name is ignored. A position past the end is a
    // missing field, not an error, so trailing values may be left out.
    if (array_ != nullptr) return index < array_->size() ? &(*array_)[index] : nullptr;
    const boost::json::value* found = nullptr;
    for (const auto& member : *object_) {
      // The search goes on after a match, since stopping there would let a repeated name pass.
      if (member.key() != name) continue;
      if (found != nullptr) return tl::make_unexpected("duplicate field `" + std::string(name) + "`");
      found = &member.value();
    }
    return found;
  }
  Result<const boost::json::value*> required(std::string_view name, std::size_t index) {
    auto found = get(name, index);
    // Only an absent field fails here. A JSON null is a present value and goes on to the field's
    // reader, which accepts or refuses it.
    if (found && *found == nullptr) return tl::make_unexpected("missing field `" + std::string(name) + "`");
    return found;
  }
  // Arrays may hold no more values than the variant has fields.
  Result<void> finish(std::size_t field_count) const {
    // Three values for two fields fail here. Arrays that are too short pass, as their gaps show up
    // in `required`, and members of an object that no field asked for are not reported.
    if (array_ != nullptr && array_->size() > field_count) {
      return tl::make_unexpected("invalid length " + std::to_string(array_->size()) + ", expected " +
                                 std::to_string(field_count) + " fields of " + std::string(variant_));
    }
    return {};
  }

 private:
  std::string variant_;
  const boost::json::object* object_;
  const boost::json::array* array_;
  std::size_t seen_ = 0;
};

inline Result<std::string> read_string(const boost::json::value& value) {
  if (!value.is_string()) return tl::make_unexpected(unexpected_type(value, "a string"));
  return std::string(value.get_string());
}

inline Result<std::string> read_url(const boost::json::value& value) {
  auto text = read_string(value);
  if (!text) return text;
  if (!boost::urls::parse_absolute_uri(*text)) return tl::make_unexpected("invalid URL: " + *text);
  return text;
}

// Accepts only values stored as integers, so 1.0 is a type error. For an 8-bit unsigned target 255
// passes, while 256 and -1 are out of range.
template <class Int>
inline Result<Int> read_integer(const boost::json::value& value) {
  std::int64_t number = 0;
  if (value.is_int64()) {
    number = value.get_int64();
  } else if (value.is_uint64()) {
    // The parser stores a number as unsigned only when it exceeds INT64_MAX, so a target that
    // cannot go beyond that limit has no room for it. For such targets this branch is compiled
    // out.
    if constexpr (std::numeric_limits<Int>::max() > static_cast<std::uint64_t>(INT64_MAX)) {
      return static_cast<Int>(value.get_uint64());
    }
    return tl::make_unexpected("invalid value: integer " + boost::json::serialize(value) + " out of range");
  } else {
    return tl::make_unexpected(unexpected_type(value, "an integer"));
  }
  if (number < 0 && !std::numeric_limits<Int>::is_signed) {
    return tl::make_unexpected("invalid value: integer " + boost::json::serialize(value) + " out of range");
  }
  // The upper bound is compared unsigned, because the maximum of a 64-bit unsigned target would
  // turn negative as int64. The test for a positive number keeps negative ones from becoming huge
  // in that comparison.
  if (number < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
      (number > 0 && static_cast<std::uint64_t>(number) > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))) {
    return tl::make_unexpected("invalid value: integer " + boost::json::serialize(value) + " out of range");
  }
  return static_cast<Int>(number);
}

inline Result<std::vector<std::string>> read_strings(const boost::json::value& value, bool urls) {
  const boost::json::array* array = value.if_array();
  if (array == nullptr) return tl::make_unexpected(unexpected_type(value, "a sequence"));
  std::vector<std::string> list;
  for (const boost::json::value& element : *array) {
    auto text = urls ? read_url(element) : read_string(element);
    // The first bad element fails the whole list; no partial list is returned.
    if (!text) return tl::make_unexpected(text.error());
    list.push_back(std::move(*text));
  }
  return list;
}

inline Result<std::vector<std::uint8_t>> read_bytes(const boost::json::value& value) {
  const boost::json::array* array = value.if_array();
  if (array == nullptr) return tl::make_unexpected(unexpected_type(value, "a sequence"));
  std::vector<std::uint8_t> element;
  element.reserve(array->size());
  for (const boost::json::value& byte : *array) {
    // Bytes travel as plain numbers, so [1, 256] fails on its second element.
    auto number = read_integer<std::uint8_t>(byte);
    if (!number) return tl::make_unexpected(number.error());
    element.push_back(*number);
  }
  return element;
}

// A name in a string, or an object whose one member is named by it with null.
inline Result<std::string> read_unit_name(const boost::json::value& value) {
  if (value.is_string()) return std::string(value.get_string());
  const boost::json::object* object = value.if_object();
  // The size test comes first, as begin() of an empty object must not be dereferenced.
  if (object != nullptr && object->size() == 1 && object->begin()->value().is_null()) {
    return std::string(object->begin()->key());
  }
  return tl::make_unexpected(unexpected_type(value, "a variant name"));
}


// Looks up a required field and converts it with `read`. The target is assigned only after both
// steps succeed, so a failure leaves it as it was.
template <class T, class Read>
inline Result<void> field(Fields& fields, T& target, std::string_view name, std::size_t index, Read read) {
  auto found = fields.required(name, index);
  if (!found) return tl::make_unexpected(found.error());
  auto value = read(**found);
  if (!value) return tl::make_unexpected(value.error());
  target = std::move(*value);
  return {};
}

// An optional field: missing or null is absent.
template <class T, class Read>
inline Result<void> optional_field(Fields& fields, std::optional<T>& target, std::string_view name, std::size_t index,
                            Read read) {
  auto found = fields.get(name, index);
  if (!found) return tl::make_unexpected(found.error());
  // The target is not reset here, so it should be empty beforehand if absence is to show.
  if (*found == nullptr || (*found)->is_null()) return {};
  auto value = read(**found);
  if (!value) return tl::make_unexpected(value.error());
  target = std::move(*value);
  return {};
}


// Leaves the enclosing function with the error if the expression failed. That function must return
// a Result, and the loop form makes the macro a single statement that is usable in an unbraced if.
#define TRY(expression)                                               \
  do {                                                                \
    if (auto tried = (expression); !tried) return tl::make_unexpected(tried.error()); \
  } while (false)

// These wrap the readers as objects that can be passed as the `read` argument of `field` and
// `optional_field`.
inline const auto as_string = [](const boost::json::value& v) { return read_string(v); };
inline const auto as_url = [](const boost::json::value& v) { return read_url(v); };
inline const auto as_bool = [](const boost::json::value& v) -> Result<bool> {
  if (!v.is_bool()) return tl::make_unexpected(unexpected_type(v, "a boolean"));
  return v.get_bool();
};
template <class Int>
inline const auto as_int = [](const boost::json::value& v) { return read_integer<Int>(v); };

}  // namespace i_tarno_live_preview::protocol::codec
