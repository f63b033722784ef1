/*
 * Drives Boost.JSON's `basic_parser` with a handler that builds the value on a `value_stack` and
 * watches for two things the stock handler lets pass: a repeated key and a number that overflows
 * to infinity. On either one the handler records the reason, sets an error code and returns false,
 * which stops the parser. `parse_strict_json` then looks at the recorded reasons, the error code
 * and the number of bytes used, in that order, before it takes the value off the stack. The stack
 * works in a buffer kept per thread.
 */
#include "live-preview/protocol/strict_json.h"

#include <cmath>
#include <vector>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

namespace i_tarno_live_preview::protocol {
namespace json = boost::json;
namespace {

// The stock parser's handler, plus the keys of every open object.
struct Handler {
  // `basic_parser` requires these limits of its handler; the largest `size_t` leaves sizes
  // unbounded.
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  Handler(json::storage_ptr sp, unsigned char* buffer, std::size_t size) : stack(std::move(sp), buffer, size) {}

  json::value_stack stack;
  // One list per open object, the innermost last, so the same name in a nested object is no
  // duplicate.
  std::vector<std::vector<std::string>> keys;
  // Collects the current key across its parts, since a key may arrive in several pieces.
  std::string key;
  std::string duplicate;
  bool too_large = false;

  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_object_begin(boost::system::error_code&) {
    keys.emplace_back();
    return true;
  }
  bool on_object_end(std::size_t n, boost::system::error_code&) {
    keys.pop_back();
    stack.push_object(n);
    return true;
  }
  bool on_array_begin(boost::system::error_code&) { return true; }
  bool on_array_end(std::size_t n, boost::system::error_code&) {
    stack.push_array(n);
    return true;
  }
  bool on_key_part(json::string_view s, std::size_t, boost::system::error_code&) {
    stack.push_chars(s);
    key.append(s.data(), s.size());
    return true;
  }
  bool on_key(json::string_view s, std::size_t, boost::system::error_code& ec) {
    key.append(s.data(), s.size());
    for (const std::string& seen : keys.back()) {
      if (seen == key) {
        // For a repeated empty key this stays empty, and the refusal then carries the text of
        // `ec`.
        duplicate = key;
        ec = json::error::syntax;
        return false;
      }
    }
    keys.back().push_back(std::move(key));
    // A moved-from string has an unspecified content, and the next key is appended to it.
    key.clear();
    stack.push_key(s);
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t, boost::system::error_code&) {
    stack.push_chars(s);
    return true;
  }
  bool on_string(json::string_view s, std::size_t, boost::system::error_code&) {
    stack.push_string(s);
    return true;
  }
  bool on_number_part(json::string_view, boost::system::error_code&) { return true; }
  bool on_int64(std::int64_t i, json::string_view, boost::system::error_code&) {
    stack.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, json::string_view, boost::system::error_code&) {
    stack.push_uint64(u);
    return true;
  }
  bool on_double(double d, json::string_view, boost::system::error_code& ec) {
    // The stock parser makes an infinity of a number too large, which no JSON text writes.
    if (!std::isfinite(d)) {
      too_large = true;
      ec = json::error::exponent_overflow;
      return false;
    }
    stack.push_double(d);
    return true;
  }
  bool on_bool(bool b, boost::system::error_code&) {
    stack.push_bool(b);
    return true;
  }
  bool on_null(boost::system::error_code&) {
    stack.push_null();
    return true;
  }
  bool on_comment_part(json::string_view, boost::system::error_code&) { return true; }
  bool on_comment(json::string_view, boost::system::error_code&) { return true; }
};

}  // namespace

tl::expected<json::value, std::string> parse_strict_json(std::string_view text, json::storage_ptr storage) {
  // A document arrives as an array of one number per byte: a stack that
  // holds every value at once never grows by copying. Bounded, so a huge
  // line does not pin its size for the thread's life.
  thread_local std::vector<unsigned char> scratch;
  // 1000 bytes of text ask for 8256 bytes of scratch; the cap is 16 MiB.
  const std::size_t wanted = std::min<std::size_t>(text.size() * 8 + 256, std::size_t{16} << 20);
  if (scratch.size() < wanted) scratch.resize(wanted);
  json::basic_parser<Handler> parser{json::parse_options{}, json::storage_ptr(), scratch.data(), scratch.size()};
  // Must precede parsing: it sets where the result is allocated, whereas the parser's own storage
  // serves temporaries.
  parser.handler().stack.reset(std::move(storage));
  boost::system::error_code ec;
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  // The handler's reasons go first, because it also sets `ec`, whose text is less specific.
  if (!parser.handler().duplicate.empty()) {
    return tl::unexpected("duplicate field `" + parser.handler().duplicate + "`");
  }
  if (parser.handler().too_large) return tl::unexpected(std::string("a number too large for a double"));
  if (ec) return tl::unexpected(ec.message());
  if (used != text.size()) return tl::unexpected(std::string("trailing characters after the JSON value"));
  return parser.handler().stack.release();
}

}  // namespace i_tarno_live_preview::protocol
