// A JSON reader of our own rather than Boost.JSON: the rejections of a
// project file have fixed texts (unknown and duplicate keys, wrong types,
// syntax) with line and column, and values are skipped with an explicit
// stack, so "metadata" of any depth cannot exhaust the call stack.
#include "compiler/loader/project_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <charconv>

#include <fmt/format.h>

#include "compiler/loader/experimental_features.h"
#include "compiler/syntax/debug_text.h"
#include "compiler/syntax/lexer.h"
#include "compiler/syntax/load_source.h"
#include "compiler/syntax/rust_macro.h"

namespace i_tarno_compiler {

namespace {

// The position of a key here is also its index in the `seen` arrays that detect duplicates, and
// the order is the one an unknown-field rejection lists. The count is written out once more in the
// "7 elements" text of `read_object`, so a new key means changing both.
constexpr std::array<std::string_view, 7> kKeys = {"$schema", "library-paths", "include-paths", "experimental-features",
                                                   "main",    "edition",       "metadata"};

// A rejection as the parsing methods pass it upwards: the text and a byte offset only. Lines and
// columns are worked out once, in `Reader::error`, when the failure leaves the reader.
struct Failure {
  std::string message;
  // The number of bytes read when the failure arose, so one past the last character read rather
  // than the index of that character.
  std::size_t position;
};

// A forward-only cursor over JSON text. Each parsing method starts at `pos_`, consumes what it
// accepts and returns at the first failure; nothing rewinds after a rejection. The text is only
// viewed, so it must outlive the reader.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  JsonError error(const Failure& failure) const {
    std::size_t line = 1;
    std::size_t line_start = 0;
    // A position beyond the text is pulled back to its end, so the loop below cannot index past
    // it.
    std::size_t end = std::min(failure.position, text_.size());
    for (std::size_t i = 0; i < end; ++i)
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    // The column of the last character read, as JSON readers count it.
    return {failure.message, line, end - line_start};
  }

  void skip_blanks() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }
  bool at_end() const { return pos_ >= text_.size(); }
  // At the end this gives '\0', so comparing with a particular character needs no separate bounds
  // check. A real NUL byte looks the same, which is why places with their own end-of-input message
  // ask `at_end` first.
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  std::size_t position() const { return pos_; }
  // Unchecked: callers step over a character they have already seen, or rely on `at_end` comparing
  // with >=.
  void advance() { ++pos_; }

  // Reports at the current position, for failures where the characters up to here are what was
  // wrong, such as a complete value of the wrong type.
  tl::unexpected<Failure> fail(std::string message) const { return tl::unexpected(Failure{std::move(message), pos_}); }
  // At the unexpected character itself, which counts as read.
  tl::unexpected<Failure> fail_here(std::string message) const {
    // The clamp matters when nothing is left to read: the position then stays at the size of the
    // text instead of one past it.
    return tl::unexpected(Failure{std::move(message), std::min(pos_ + 1, text_.size())});
  }

  // Decodes a string; the reader must stand on the opening quote, which is skipped without a
  // check. Afterwards it stands just after the closing quote. Bytes outside escapes are copied
  // unchanged, so multi-byte UTF-8 passes through without being validated.
  tl::expected<std::string, Failure> string() {
    std::string out;
    ++pos_;  // the opening quote
    while (true) {
      if (at_end()) return fail("EOF while parsing a string");
      // Unsigned, because with a signed `char` the bytes from 0x80 up would be negative and fall
      // under the control character test below.
      auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        ++pos_;
        continue;
      }
      ++pos_;
      if (at_end()) return fail("EOF while parsing a string");
      // The escape letter is consumed before it is judged, so "invalid escape" is reported with
      // that letter counted as read.
      char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          auto unit = hex4();
          if (!unit) return tl::unexpected(unit.error());
          std::uint32_t code = *unit;
          if (code >= 0xD800 && code < 0xDC00) {
            // `substr` gives fewer than two characters near the end of the text, which then differ
            // from the expected prefix, so a truncated pair is refused here as well.
            if (text_.substr(pos_, 2) != "\\u") return fail("lone leading surrogate in hex escape");
            pos_ += 2;
            auto low = hex4();
            if (!low) return tl::unexpected(low.error());
            if (*low < 0xDC00 || *low >= 0xE000) return fail("lone leading surrogate in hex escape");
            code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
          } else if (code >= 0xDC00 && code < 0xE000) {
            // A low half with no high half before it is refused too, since a surrogate on its own
            // has no valid UTF-8 form and `append_utf8` does not check for one.
            return fail("lone leading surrogate in hex escape");
          }
          append_utf8(out, code);
          break;
        }
        default: return fail("invalid escape");
      }
    }
  }

  // Skips one value of any kind and depth; containers are tracked on a stack.
  tl::expected<void, Failure> skip_value() {
    // The brackets still open, innermost last. For {"a":[1,2]} the '{' is pushed and its key read,
    // then '[' is pushed; after 1 `after_member` takes the comma and returns false, and after 2 it
    // pops both brackets and returns true.
    std::vector<char> open;  // '{' or '['
    while (true) {
      skip_blanks();
      if (at_end()) return fail("EOF while parsing a value");
      char c = peek();
      if (c == '{' || c == '[') {
        // Bounds the stack: a container that would open with `kMaxNesting` others already open is
        // rejected.
        if (open.size() >= kMaxNesting) return fail("recursion limit exceeded");
        open.push_back(c);
        ++pos_;
        // An empty container has no first value for the loop to read, so it is closed at once and
        // then treated like any finished value of the container around it.
        skip_blanks();
        if (peek() == (c == '{' ? '}' : ']')) {
          ++pos_;
          open.pop_back();
          if (auto done = after_member(open); !done || *done)
            return done ? tl::expected<void, Failure>() : tl::unexpected(done.error());
          continue;
        }
        // The loop reads only values, so the key of an object's first member has to be consumed
        // here. Keys of later members are consumed by `after_member`.
        if (c == '{') {
          if (auto key = object_key(); !key) return tl::unexpected(key.error());
        }
        continue;
      }
      // A container that has just been opened loops back for its first value, so only strings,
      // literals and numbers arrive here.
      if (auto scalar = skip_scalar(); !scalar) return scalar;
      if (auto done = after_member(open); !done || *done)
        return done ? tl::expected<void, Failure>() : tl::unexpected(done.error());
    }
  }

  // After a key: its string, the blanks and the colon.
  tl::expected<std::string, Failure> object_key() {
    skip_blanks();
    if (at_end()) return fail("EOF while parsing an object");
    if (peek() != '"') return fail_here("key must be a string");
    auto key = string();
    if (!key) return key;
    // Recorded before the blanks and the colon, so that a rejected key is reported at its closing
    // quote. Any later key, including one of a nested object, overwrites it.
    key_end_ = pos_;
    skip_blanks();
    if (at_end()) return fail("EOF while parsing an object");
    if (peek() != ':') return fail_here("expected `:`");
    ++pos_;
    return key;
  }

  // What the value at the reader is, as rejections describe it; skips it.
  tl::expected<std::string, Failure> describe_and_skip() {
    skip_blanks();
    // Blanks are skipped first so that the text quoted in the rejection begins with the value
    // itself.
    std::size_t start = pos_;
    char c = peek();
    if (c == '"') {
      auto text = string();
      if (!text) return tl::unexpected(text.error());
      return fmt::format("string \"{}\"", *text);
    }
    // The value is read in full before it is described, so a syntax error inside it takes
    // precedence over the complaint about its type. It also proves the literal: past this point a
    // leading 'n' can only be `null`.
    if (auto skipped = skip_value(); !skipped) return tl::unexpected(skipped.error());
    std::string_view written = text_.substr(start, pos_ - start);
    if (c == '{') return std::string("map");
    if (c == '[') return std::string("sequence");
    if (c == 'n') return std::string("null");
    if (c == 't' || c == 'f') return fmt::format("boolean `{}`", written);
    // The spelling decides, not the value: 1e3 and 2.0 are described as floating point, while -5
    // is an integer.
    if (written.find_first_of(".eE") != std::string_view::npos) return fmt::format("floating point `{}`", written);
    return fmt::format("integer `{}`", written);
  }

  // The text of a number at the reader, or an invalid-type rejection.
  tl::expected<std::string, Failure> number_text(std::string_view expected) {
    // The number is checked against the JSON grammar but returned as written, so the caller
    // chooses the type to convert it to and reports its own range errors.
    skip_blanks();
    char c = peek();
    if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t start = pos_;
      if (auto number = skip_number(); !number) return tl::unexpected(number.error());
      return std::string(text_.substr(start, pos_ - start));
    }
    auto found = describe_and_skip();
    if (!found) return found;
    return fail(fmt::format("invalid type: {}, expected {}", *found, expected));
  }

  // Consumes `null` if it is next; otherwise only the blanks are gone and the value is still to be
  // read. Just four characters are compared, so for "nullx" the leftover x is refused by whoever
  // looks for the next separator.
  bool take_null() {
    skip_blanks();
    if (text_.substr(pos_, 4) != "null") return false;
    pos_ += 4;
    return true;
  }

  // A list of strings, or of feature names; `element` reads one element.
  template <class Element>
  tl::expected<void, Failure> list(std::string_view expected, Element element) {
    // `element` is called with the reader at an element and must consume exactly that one; its
    // failure ends the list. Elements already handled are not undone, so a caller's output may be
    // partly filled when this fails.
    skip_blanks();
    if (peek() != '[') {
      auto found = describe_and_skip();
      if (!found) return tl::unexpected(found.error());
      return fail(fmt::format("invalid type: {}, expected {}", *found, expected));
    }
    ++pos_;
    skip_blanks();
    if (peek() == ']') {
      ++pos_;
      return {};
    }
    while (true) {
      if (auto read = element(); !read) return read;
      skip_blanks();
      if (at_end()) return fail("EOF while parsing a list");
      if (peek() == ']') {
        ++pos_;
        return {};
      }
      if (peek() != ',') return fail_here("expected `,` or `]`");
      ++pos_;
      skip_blanks();
      // Caught here because calling `element` on the bracket would give a less fitting message
      // about a missing value.
      if (peek() == ']') return fail_here("trailing comma");
    }
  }

  // Accepts a string only. A `null` counts as a wrong type here, so callers with optional fields
  // try `take_null` first.
  tl::expected<std::string, Failure> string_value(std::string_view expected) {
    skip_blanks();
    if (peek() == '"') return string();
    auto found = describe_and_skip();
    if (!found) return found;
    return fail(fmt::format("invalid type: {}, expected {}", *found, expected));
  }

  // The members of an object; `member` reads the value of each key.
  template <class Member>
  tl::expected<void, Failure> members(Member member) {
    // The caller has already seen the brace. From here each round reads a key, hands its value to
    // `member`, which must consume exactly one value, and then expects a comma or the closing
    // brace.
    ++pos_;  // '{'
    skip_blanks();
    if (peek() == '}') {
      ++pos_;
      return {};
    }
    while (true) {
      auto key = object_key();
      if (!key) return tl::unexpected(key.error());
      // `key_end_` goes in by value, so the handler keeps the right position even when the value
      // holds objects whose keys overwrite the field.
      if (auto read = member(*key, key_end_); !read) return read;
      skip_blanks();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() == '}') {
        ++pos_;
        return {};
      }
      if (peek() != ',') return fail_here("expected `,` or `}`");
      ++pos_;
      skip_blanks();
      if (peek() == '}') return fail_here("trailing comma");
    }
  }

 private:
  tl::expected<std::uint32_t, Failure> hex4() {
    // Checked once for all four digits, which lets the loop below index without testing for the
    // end.
    if (pos_ + 4 > text_.size()) return fail("EOF while parsing a string");
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      char h = text_[pos_++];
      // Makes room for the next digit, the most significant coming first: "00e9" goes through 0,
      // 0, 0xE to 0xE9.
      value <<= 4;
      if (h >= '0' && h <= '9')
        value |= static_cast<std::uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f')
        value |= static_cast<std::uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        value |= static_cast<std::uint32_t>(h - 'A' + 10);
      else
        return fail("invalid escape");
    }
    return value;
  }

  // Encodes one code point, which must not be a surrogate; `string` has ruled those out. The
  // thresholds pick the shortest form, as UTF-8 requires: 0xE9 becomes the two bytes C3 A9, and
  // 0x1F600 the four bytes F0 9F 98 80.
  static void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  tl::expected<void, Failure> skip_scalar() {
    char c = peek();
    if (c == '"') {
      // The string is decoded even though the result is dropped, so bad escapes and control
      // characters are rejected in skipped values too.
      auto text = string();
      if (!text) return tl::unexpected(text.error());
      return {};
    }
    for (std::string_view literal : {"true", "false", "null"}) {
      // The first letters of the three literals differ, so one character settles which is meant; a
      // mismatch after it is an error instead of a reason to try the next.
      if (c != literal.front()) continue;
      if (text_.substr(pos_, literal.size()) != literal) return fail("expected ident");
      pos_ += literal.size();
      return {};
    }
    if (c == '-' || (c >= '0' && c <= '9')) return skip_number();
    return fail_here("expected value");
  }

  // Follows the JSON number grammar and stops at the first character that cannot continue the
  // number. What follows is left for the caller, which expects a separator or a closing bracket.
  tl::expected<void, Failure> skip_number() {
    // Consumes a run of digits and tells whether there was at least one, because "-", "1." and
    // "1e" are not complete numbers.
    auto digits = [&] {
      std::size_t start = pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      return pos_ > start;
    };
    if (peek() == '-') ++pos_;
    // A leading zero stands alone. In 01 the number ends after the 0, and the 1 is then refused as
    // an unexpected character.
    if (peek() == '0') {
      ++pos_;
    } else if (!digits()) {
      return fail("invalid number");
    }
    if (peek() == '.') {
      ++pos_;
      if (!digits()) return fail("invalid number");
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!digits()) return fail("invalid number");
    }
    return {};
  }

  // After a value inside the containers `open`: the separator or the closing
  // brackets. True when the outermost value has ended.
  tl::expected<bool, Failure> after_member(std::vector<char>& open) {
    // One value may end several containers, as the 2 in {"a":[1,2]} does, hence the loop. When it
    // returns false the reader has passed a comma, and in an object the next key and colon, so the
    // next value can be read.
    while (true) {
      // Tested before any blanks are skipped, so the reader stays directly behind the outermost
      // value. `describe_and_skip` depends on this to quote the value without trailing blanks.
      if (open.empty()) return true;
      skip_blanks();
      char closing = open.back() == '{' ? '}' : ']';
      if (at_end()) return fail(open.back() == '{' ? "EOF while parsing an object" : "EOF while parsing a list");
      if (peek() == closing) {
        ++pos_;
        open.pop_back();
        continue;
      }
      if (peek() != ',') return fail_here(open.back() == '{' ? "expected `,` or `}`" : "expected `,` or `]`");
      ++pos_;
      skip_blanks();
      // After a comma another member is required, so the closing bracket is refused instead of
      // being accepted as the end.
      if (peek() == closing) return fail_here("trailing comma");
      if (open.back() == '{') {
        if (auto key = object_key(); !key) return tl::unexpected(key.error());
      }
      return false;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  // Just after the last key read: where key errors are reported.
  std::size_t key_end_ = 0;
};

// Joins names for a rejection text: main and edition become "`main`, `edition`". The separator is
// put before each name but the first, so an empty list gives an empty string.
std::string backquoted_list(const auto& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "`" : ", `") + std::string(name) + "`";
  return out;
}

std::string feature_names() {
  std::vector<std::string_view> names;
  for (auto feature : i_tarno_compiler::features_of(kAllFeatures))
    names.push_back(i_tarno_compiler::feature_text(feature));
  return backquoted_list(names);
}

tl::expected<std::optional<TarnoEdition>, Failure> read_edition(Reader& reader) {
  // `null` counts as no edition given. Whether an edition is required is decided by the caller.
  if (reader.take_null()) return std::nullopt;
  auto text = reader.string_value(fmt::format("a Tarno edition string, such as \"{}\"", kLatestEdition.to_string()));
  if (!text) return tl::unexpected(text.error());
  auto edition = TarnoEdition::parse(*text);
  // The string has been consumed by now, so a malformed edition is reported at the end of its
  // text.
  if (!edition) return reader.fail(edition.error());
  return *edition;
}

// The whole value: an object (a top-level array never is a project file).
template <class Member>
tl::expected<void, Failure> read_object(Reader& reader, std::string_view record, Member member) {
  reader.skip_blanks();
  if (reader.at_end()) return reader.fail("EOF while parsing a value");
  // A top-level array gets a rejection of its own that counts the elements. For "Overrides" it
  // falls through to the ordinary invalid-type text, which calls it a sequence.
  if (reader.peek() == '[' && record != "Overrides") {
    std::size_t count = 0;
    // Counting the elements needs the array read; its syntax errors come first.
    reader.advance();
    reader.skip_blanks();
    if (reader.peek() != ']') {
      while (true) {
        if (auto skipped = reader.skip_value(); !skipped) return skipped;
        ++count;
        reader.skip_blanks();
        if (reader.at_end()) return reader.fail("EOF while parsing a list");
        if (reader.peek() == ']') break;
        if (reader.peek() != ',') return reader.fail_here("expected `,` or `]`");
        reader.advance();
      }
    }
    reader.advance();
    // For [1, 2] the count is 2. The text names ProjectFileData whatever `record` is, so the
    // edition pass, which `ProjectFile::parse` runs first, gives the same message as the full one.
    return reader.fail(fmt::format("invalid length {}, expected struct ProjectFileData with 7 elements", count));
  }
  if (reader.peek() != '{') {
    auto found = reader.describe_and_skip();
    if (!found) return tl::unexpected(found.error());
    return reader.fail(fmt::format("invalid type: {}, expected struct {}", *found, record));
  }
  if (auto read = reader.members(member); !read) return read;
  reader.skip_blanks();
  if (!reader.at_end()) {
    // Counts the offending character as read, as `fail_here` does, so the reported column is its
    // own.
    reader.advance();
    return reader.fail("trailing characters");
  }
  return {};
}

// Finds the edition without judging the other keys: unknown names and wrong types pass, as their
// values are merely skipped. The whole text is still read, so syntax errors anywhere are reported.
// `ProjectFile::parse` uses this to judge the edition before the strict reading.
tl::expected<std::optional<TarnoEdition>, JsonError> read_edition_only(std::string_view json) {
  Reader reader(json);
  std::optional<TarnoEdition> edition;
  bool seen = false;
  auto read = read_object(reader, "EditionOnly",
                          [&](const std::string& key, std::size_t key_end) -> tl::expected<void, Failure> {
                            if (key != "edition") return reader.skip_value();
                            if (seen) return tl::unexpected(Failure{"duplicate field `edition`", key_end});
                            seen = true;
                            auto value = read_edition(reader);
                            if (!value) return tl::unexpected(value.error());
                            edition = *value;
                            return {};
                          });
  if (!read) return tl::make_unexpected(reader.error(read.error()));
  return edition;
}

// The name of an enumeration value without data: a string, or the object
// {"name": null}.
tl::expected<std::string, Failure> variant_name(Reader& reader, std::string_view expected) {
  // Both forms yield the bare name: "EmbedTextures" and {"EmbedTextures": null} give the same
  // result. Whether the name is known is left to the caller.
  reader.skip_blanks();
  if (reader.peek() != '{') return reader.string_value(expected);
  std::string name;
  bool got = false;
  auto read = reader.members([&](const std::string& variant, std::size_t) -> tl::expected<void, Failure> {
    // The object form must hold exactly one member. A second key is refused here, and an object
    // with none after the loop.
    if (got) return reader.fail("expected `}`");
    got = true;
    name = variant;
    if (!reader.take_null()) {
      auto found = reader.describe_and_skip();
      if (!found) return tl::unexpected(found.error());
      return reader.fail(fmt::format("invalid type: {}, expected unit variant", *found));
    }
    return {};
  });
  if (!read) return tl::unexpected(read.error());
  if (!got) return reader.fail(fmt::format("invalid type: map, expected {}", expected));
  return name;
}

// One member of a project file's object, `seen` marking the keys read.
tl::expected<void, Failure> read_data_member(Reader& reader, ProjectFileData& data,
                                             std::array<bool, kKeys.size()>& seen, const std::string& key,
                                             std::size_t key_end) {
  // A key's place in `kKeys` doubles as its place in `seen`; `find` gives the array's size when
  // the key is unknown.
  auto index = std::find(kKeys.begin(), kKeys.end(), key) - kKeys.begin();
  if (index == static_cast<std::ptrdiff_t>(kKeys.size()))
    return tl::unexpected(
        Failure{fmt::format("unknown field `{}`, expected one of {}", key, backquoted_list(kKeys)), key_end});
  if (seen[index]) return tl::unexpected(Failure{fmt::format("duplicate field `{}`", key), key_end});
  // Marked before the value is looked at, so a `null` counts as well: "main": null followed by
  // another "main" is a duplicate.
  seen[index] = true;
  // Accepted with any content and then dropped; `ProjectFileData` gets nothing from it.
  if (key == "metadata") return reader.skip_value();
  if (key == "edition") {
    auto edition = read_edition(reader);
    if (!edition) return tl::unexpected(edition.error());
    data.edition = *edition;
    return {};
  }
  // A `null` leaves the field absent, the same as leaving out the key. The two keys handled above
  // deal with `null` themselves.
  if (reader.take_null()) return {};
  if (key == "$schema" || key == "main") {
    auto text = reader.string_value(key == "main" ? "path string" : "a string");
    if (!text) return tl::unexpected(text.error());
    if (key == "main")
      data.main = std::filesystem::path(*text);
    else
      data.schema = *text;
    return {};
  }
  if (key == "include-paths") {
    // Created before the elements are read, so that [] gives a list that is present but empty.
    // That differs from an absent one: `apply_to` replaces the configured paths with it.
    data.include_paths.emplace();
    return reader.list("a sequence", [&]() -> tl::expected<void, Failure> {
      auto text = reader.string_value("path string");
      if (!text) return tl::unexpected(text.error());
      data.include_paths->emplace_back(*text);
      return {};
    });
  }
  if (key == "experimental-features") {
    // Set to an empty mask first, so [] means "no features" rather than "not given". In
    // `Overrides::apply` that difference decides whether the project file's features are kept.
    data.experimental_features = 0;
    return reader.list("a sequence", [&]() -> tl::expected<void, Failure> {
      // Each name sets one bit of the mask, so naming a feature twice has the same effect as
      // naming it once.
      auto name = variant_name(reader, "enum ExperimentalFeature");
      if (!name) return tl::unexpected(name.error());
      auto feature = i_tarno_compiler::feature_from_name(*name);
      if (!feature)
        return reader.fail(fmt::format("unknown variant `{}`, expected one of {}", *name, feature_names()));
      *data.experimental_features |= i_tarno_compiler::feature_bit(*feature);
      return {};
    });
  }
  // "library-paths"
  reader.skip_blanks();
  if (reader.peek() != '{') {
    auto found = reader.describe_and_skip();
    if (!found) return tl::unexpected(found.error());
    return reader.fail(fmt::format("invalid type: {}, expected a map", *found));
  }
  data.library_paths.emplace();
  return reader.members([&](const std::string& name, std::size_t) -> tl::expected<void, Failure> {
    auto text = reader.string_value("path string");
    if (!text) return tl::unexpected(text.error());
    // A library name that appears twice is not an error, unlike a repeated field: the last path
    // wins.
    data.library_paths->insert_or_assign(name, std::filesystem::path(*text));
    return {};
  });
}

// The order must match the enumerators of `EmbedResourcesKind`, and the table below those of
// `DefaultTranslationContext`. A name's index is cast to the enumeration when reading, and the
// enumeration value indexes the table when writing.
constexpr std::array<std::string_view, 5> kEmbedResourcesNames = {
    "Nothing", "OnlyBuiltinResources", "ListAllResources", "EmbedAllResources", "EmbedTextures"};
constexpr std::array<std::string_view, 2> kTranslationContextNames = {"ComponentName", "None"};

// An enumeration value, or nothing for null and for a name this version does
// not know, so that a newer sender's value does not fail the whole message.
template <class Enum, std::size_t N>
tl::expected<std::optional<Enum>, Failure> deserialize_supported_enum(
    Reader& reader, std::string_view record, const std::array<std::string_view, N>& names) {
  if (reader.take_null()) return std::nullopt;
  auto name = variant_name(reader, fmt::format("enum {}", record));
  if (!name) return tl::unexpected(name.error());
  auto found = std::find(names.begin(), names.end(), *name);
  // The value has been consumed in full by this point, so the reader can go on with the next
  // member as if the setting had been absent.
  if (found == names.end()) return std::nullopt;
  return static_cast<Enum>(found - names.begin());
}

std::string json_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      out += fmt::format("\\u{:04x}", u);
    } else {
      out += c;
    }
  }
  return out + '"';
}

// JSON has no spelling for infinity or NaN, so these are written as `null`, which `read_overrides`
// takes as "not set".
std::string float_text(float value) { return std::isfinite(value) ? fmt::format("{}", value) : "null"; }

// The features of `mask`, by name in the order of their indices.
std::vector<std::string_view> feature_list(std::uint32_t mask) {
  std::vector<std::string_view> names;
  // Bits outside `kAllFeatures` are masked off first, so a stray bit is dropped instead of being
  // looked up as a feature.
  for (auto feature : i_tarno_compiler::features_of(mask & kAllFeatures))
    names.push_back(i_tarno_compiler::feature_text(feature));
  return names;
}

std::string path_text(const std::filesystem::path& path) {
  // Non-UTF-8 bytes are shown as U+FFFD, as the file path's display does.
  return SourcePath::file(path).display();
}

// Compares by whole components after resolving "." and "..": "a/./b/../c/" gives a and c. A
// trailing slash yields an empty last part, which is dropped, so the last entry is the file or
// directory name.
std::vector<std::string> components_of(const std::filesystem::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path.lexically_normal())
    if (!part.empty()) out.push_back(part.native());
  return out;
}

// Equality is that of `SourcePath`, not of `std::filesystem::path`; all path comparisons of
// project data should go through here to agree with each other.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return SourcePath::file(a) == SourcePath::file(b);
}

}  // namespace

std::string JsonError::to_string() const { return fmt::format("{} at line {} column {}", message, line, column); }

// Absent and present-but-empty are different values. Lists are compared in order, so the same
// include paths in another order are unequal; that fits their use, where order is kept.
bool ProjectFileData::operator==(const ProjectFileData& other) const {
  auto same_list = [](const auto& a, const auto& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return std::equal(a->begin(), a->end(), b->begin(), b->end(), same_path);
  };
  auto same_map = [](const auto& a, const auto& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return std::equal(a->begin(), a->end(), b->begin(), b->end(),
                      [](const auto& x, const auto& y) { return x.first == y.first && same_path(x.second, y.second); });
  };
  auto same_main = main.has_value() == other.main.has_value() && (!main || same_path(*main, *other.main));
  return schema == other.schema && same_map(library_paths, other.library_paths) &&
         same_list(include_paths, other.include_paths) && experimental_features == other.experimental_features &&
         same_main && edition == other.edition;
}

// Turns JSON with // and block comments into plain JSON in place. Each comment character becomes a
// space and newlines stay, so the length and every line and column are unchanged, and errors found
// in the result also point into the original text.
void blank_comments(std::string& text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    char c = text[i];
    // Strings are stepped over whole, so the slashes in "a//b" are not taken for a comment. A
    // backslash skips the character after it too, which keeps an escaped quote from ending the
    // string.
    if (c == '"') {
      ++i;
      while (i < n && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      // The clamp is needed for an unclosed string: a backslash as the last character moves the
      // index past the end.
      i = std::min(n, i + 1);
    } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      while (i < n && text[i] != '\n') text[i++] = ' ';
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      text[i] = text[i + 1] = ' ';
      i += 2;
      // Block comments do not nest; the first closing mark ends them. Without one, everything to
      // the end of the text is blanked.
      while (i < n) {
        if (text[i] == '*' && i + 1 < n && text[i + 1] == '/') {
          text[i] = text[i + 1] = ' ';
          i += 2;
          break;
        }
        if (text[i] != '\n') text[i] = ' ';
        ++i;
      }
    } else {
      ++i;
    }
  }
}

// The strict reading: unknown keys, duplicates and wrong types are errors. It expects comments to
// be blanked already and does not insist on an edition; `ProjectFile::parse` sees to both.
tl::expected<ProjectFileData, JsonError> read_project_file_data(std::string_view json) {
  Reader reader(json);
  ProjectFileData data;
  std::array<bool, kKeys.size()> seen{};
  auto read = read_object(reader, "ProjectFileData", [&](const std::string& key, std::size_t key_end) {
    return read_data_member(reader, data, seen, key, key_end);
  });
  if (!read) return tl::make_unexpected(reader.error(read.error()));
  return data;
}

tl::expected<ProjectFile, LoadError> ProjectFile::parse(SourcePath path, std::string text) {
  // Works on the function's own copy; a caller that wants to show the original text in a
  // diagnostic has to keep it.
  blank_comments(text);
  if (text.find_first_not_of(" \t\n\f\r") == std::string::npos)
    return tl::make_unexpected(LoadError{missing_edition_message()});
  // The edition is checked before the strict reading. A file for an unsupported edition may use
  // keys unknown here, and the message should name the edition rather than the first such key.
  auto edition = read_edition_only(text);
  if (!edition) return tl::make_unexpected(LoadError{edition.error()});
  if (*edition)
    if (auto problem = check_supported(**edition, "'edition'", project_file_fix()))
      return tl::make_unexpected(LoadError{*problem});
  auto data = read_project_file_data(text);
  if (!data) return tl::make_unexpected(LoadError{data.error()});
  // Checked last, so that a file with both a bad field and no edition reports the bad field first.
  if (!data->edition) return tl::make_unexpected(LoadError{missing_edition_message()});
  TarnoEdition effective = *data->edition;
  return ProjectFile{std::move(*data), std::move(path), std::nullopt, effective};
}

// Makes a relative local path absolute against the current directory. Other paths are returned
// unchanged, and so is one that cannot be joined.
SourcePath normalize_project_file_path(const SourcePath& path) {
  const std::filesystem::path* file = path.as_file();
  if (!file) return path;
  std::string text = path.display();
  if (is_absolute_path(text)) return path;
  std::error_code error;
  std::filesystem::path cwd = std::filesystem::current_path(error);
  // With the current directory unavailable, the join is tried against an empty base instead of
  // failing.
  if (error) cwd.clear();
  auto joined = SourcePath::from_path(cwd).join(text);
  return joined ? *joined : path;
}

// Gives the directory for a path that names the project file, and any other path as it is. The
// bare file name has an empty parent, which becomes "." so that the root is still a usable path.
SourcePath normalize_project_root(const SourcePath& path) {
  if (const std::filesystem::path* file = path.as_file()) {
    auto parts = components_of(*file);
    if (!parts.empty() && parts.back() == kProjectFileName) {
      SourcePath parent = path.parent();
      return parent.empty() ? SourcePath::file(".") : parent;
    }
    return path;
  }
  if (path.file_name() == std::optional<std::string>(std::string(kProjectFileName))) return path.parent();
  return path;
}

// Falls back to the path as written when it cannot be joined to the base.
std::filesystem::path resolve_source_relative_path(const SourcePath& base, const std::filesystem::path& path) {
  auto joined = base.join(path_text(path));
  if (!joined) return path;
  return joined->to_legacy_path();
}

// Resolves 'main' against the directory of the project file. An empty result means either that the
// field is missing or that the join failed.
std::optional<SourcePath> ProjectFile::main() const {
  if (!data.main) return std::nullopt;
  return path.parent().join(path_text(*data.main));
}

// Works on a copy, so `data` keeps the paths as the file has them. A 'main' that cannot be
// resolved is removed, whereas include and library paths then stay as written.
ProjectFileData ProjectFile::resolved_data() const {
  ProjectFileData resolved = data;
  SourcePath base = path.parent();
  if (resolved.include_paths)
    for (auto& include : *resolved.include_paths) include = resolve_source_relative_path(base, include);
  if (resolved.library_paths)
    for (auto& [name, library] : *resolved.library_paths) library = resolve_source_relative_path(base, library);
  if (auto main_file = main())
    resolved.main = main_file->to_legacy_path();
  else
    resolved.main.reset();
  return resolved;
}

Diagnostic project_load_error(const SourcePath& path, LoadError error, const std::optional<std::string>& text) {
  std::string message;
  std::optional<std::pair<std::size_t, std::size_t>> position;
  if (auto* json = std::get_if<JsonError>(&error)) {
    message = json->message;
    // Lines from `Reader::error` start at 1, so 0 can stand for "no position".
    if (json->line != 0) position = std::pair{json->line, json->column};
  } else if (auto* read = std::get_if<ReadError>(&error)) {
    message = read->message;
  } else {
    message = std::get<std::string>(error);
  }
  // A position needs the text it refers to. Without the text, or when it is not valid UTF-8, the
  // diagnostic names only the file, at offset 0.
  if (position && text && !first_invalid_utf8(*text)) {
    auto file = std::make_shared<const SourceFileInner>(path, *text);
    const auto& lines = file->line_offsets();
    // The table holds the starts of lines 2, 3, ...
    std::size_t line_start = 0;
    if (position->first > 1 && !lines.empty()) line_start = lines[std::min(position->first - 2, lines.size() - 1)];
    std::size_t offset = line_start + std::max<std::size_t>(position->second, 1) - 1;
    return {std::move(message), {file, {offset, 0}}, DiagnosticLevel::Error};
  }
  return {std::move(message), {std::make_shared<const SourceFileInner>(path), {0, 0}}, DiagnosticLevel::Error};
}

// On failure the text comes back with the error, so the caller can turn a line and column into a
// source location. It is absent when reading itself failed.
Task<tl::expected<ProjectFile, std::pair<LoadError, std::optional<std::string>>>>
ProjectFile::load_with_file_loader_and_source(SourcePath path, FileLoader loader) {
  using Failed = std::pair<LoadError, std::optional<std::string>>;
  path = normalize_project_file_path(path);
  FileLoadResult loaded;
  if (loader) loaded = co_await (*loader)(path);
  // An empty result from the loader means it does not handle this path, and the file is then read
  // directly. An error from the loader is final and is not retried.
  if (!loaded) loaded = i_tarno_compiler::read_to_string(path);
  if (!*loaded) co_return tl::make_unexpected(Failed{LoadError{loaded->error()}, std::nullopt});
  std::string text = std::move(**loaded);
  // Passes a copy, since `parse` blanks the comments in its text while the untouched original is
  // needed for the failure below.
  auto parsed = parse(path, text);
  if (!parsed) co_return tl::make_unexpected(Failed{std::move(parsed.error()), std::move(text)});
  co_return std::move(*parsed);
}

Task<tl::expected<ProjectFile, Diagnostic>> ProjectFile::load_with_file_loader_diagnostic(SourcePath path,
                                                                                          FileLoader loader) {
  // Taken before `path` is moved into the call, because the diagnostic needs the same normalized
  // path that the loading uses.
  SourcePath normalized = normalize_project_file_path(path);
  auto loaded = co_await load_with_file_loader_and_source(std::move(path), std::move(loader));
  if (!loaded)
    co_return tl::make_unexpected(
        project_load_error(normalized, std::move(loaded.error().first), loaded.error().second));
  co_return std::move(*loaded);
}

Task<tl::expected<std::optional<ProjectFile>, Diagnostic>> load_from_root_with_file_loader(SourcePath root,
                                                                                           FileLoader loader) {
  auto file = root.join(kProjectFileName);
  if (!file)
    co_return tl::make_unexpected(
        Diagnostic{fmt::format("Cannot resolve {} under {}", kProjectFileName, root.display()),
                   {std::make_shared<const SourceFileInner>(root), {0, 0}},
                   DiagnosticLevel::Error});
  auto loaded = co_await ProjectFile::load_with_file_loader_and_source(*file, std::move(loader));
  if (loaded) co_return std::optional<ProjectFile>(std::move(*loaded));
  auto& [error, text] = loaded.error();
  // A root without a project file is an ordinary case and gives an empty optional. Any other read
  // error, and any content error, is reported.
  if (auto* read = std::get_if<ReadError>(&error); read && read->code == std::errc::no_such_file_or_directory)
    co_return std::optional<ProjectFile>();
  co_return tl::make_unexpected(project_load_error(*file, std::move(error), text));
}

// Puts the edition given at a Rust macro above that of the project file, or makes a project with
// nothing but an edition when there is none. `start` and `end` locate the attribute in `source`,
// for messages about the edition.
ProjectFile ProjectFile::with_rust_macro_edition(std::optional<ProjectFile> project, TarnoEdition edition,
                                                 SourcePath source, std::size_t start, std::size_t end) {
  if (!project) {
    ProjectFileData data;
    data.edition = edition;
    return ProjectFile{std::move(data), source, std::pair{source, std::pair{start, end}}, edition};
  }
  // The edition is held twice, in the data and as the effective one, and both must change
  // together.
  project->data.edition = edition;
  project->macro_edition_location = std::pair{std::move(source), std::pair{start, end}};
  project->edition = edition;
  return std::move(*project);
}

// Turns a path as given by the user into the source to compile. A file passes through without a
// project; a directory, or the project file in it, is replaced by the project's 'main'.
tl::expected<std::pair<std::filesystem::path, std::optional<ProjectFile>>, Diagnostic> resolve_input(
    const std::filesystem::path& written) {
  std::filesystem::path path = written;
  auto parts = components_of(path);
  if (!parts.empty() && parts.back() == kProjectFileName) {
    path = SourcePath::file(path).parent().as_file()->native();
    // The bare file name leaves an empty parent, which stands for the current directory.
    if (path.empty()) path = ".";
  }
  std::error_code error;
  // Also taken for a path that does not exist or cannot be examined; the error then comes from
  // whoever reads the source.
  if (!std::filesystem::is_directory(path, error) || error) return std::pair{path, std::optional<ProjectFile>()};
  std::filesystem::path joined = clean_path(path / std::string(kProjectFileName));
  // Two forms of the same path: the absolute one is read and stored in the project, while `shown`
  // keeps the user's spelling for diagnostics.
  SourcePath file = normalize_project_file_path(SourcePath::file(joined));
  SourcePath shown = SourcePath::from_path(joined);
  auto text = i_tarno_compiler::read_to_string(file);
  // Unlike in `load_from_root_with_file_loader`, a missing project file is an error here, because
  // a directory has nothing else to compile.
  if (!text) return tl::make_unexpected(project_load_error(shown, LoadError{text.error()}, std::nullopt));
  auto parsed = ProjectFile::parse(file, *text);
  if (!parsed) return tl::make_unexpected(project_load_error(shown, std::move(parsed.error()), *text));
  auto unlocated = [&](std::string message) {
    return Diagnostic{
        std::move(message), {std::make_shared<const SourceFileInner>(shown), {0, 0}}, DiagnosticLevel::Error};
  };
  auto main_file = parsed->main();
  if (!main_file) return tl::make_unexpected(unlocated("Project file has no 'main' to compile"));
  if (!main_file->as_file()) return tl::make_unexpected(unlocated("Project file must specify a local file for 'main'"));
  return std::pair{*main_file->as_file(), std::optional<ProjectFile>(std::move(*parsed))};
}

namespace {

// Wraps a loader so that requested paths are collected in `files`. The parameters are values, not
// references, because a coroutine keeps copies of them across a suspension while the caller's
// reference may be gone.
Task<FileLoadResult> record_and_load(std::shared_ptr<std::vector<SourcePath>> files, FileLoader inner,
                                     SourcePath path) {
  if (inner) {
    // Recorded before the load, so a path whose load fails is listed too.
    files->push_back(path);
    co_return co_await (*inner)(path);
  }
  if (const auto* file = path.as_file()) {
    std::error_code error;
    const auto status = std::filesystem::status(*file, error);
    // Without a loader only existing files are recorded. The empty result below then tells the
    // caller to read the file itself.
    if (!error && status.type() != std::filesystem::file_type::not_found) files->push_back(path);
  }
  co_return FileLoadResult{};
}

bool is_rust_source(const SourcePath& path) {
  auto name = path.file_name();
  // The size test keeps a file named just ".rs" from counting as Rust.
  return name && name->size() > 3 && name->ends_with(".rs");
}

// A source file without text, for diagnostics that concern a whole file.
SourceFile path_only(const SourcePath& path) { return std::make_shared<const SourceFileInner>(path); }

std::string could_not_load(const SourcePath& path, std::string_view error) {
  return fmt::format("Could not load {}: {}", path.display(), error);
}

// The text of the source, or why it could not be read.
Task<tl::expected<std::string, std::string>> read_source(const SourcePath& path, bool rust, FileLoader& loader) {
  // The loader is asked first and dereferenced without a check, so it must be set; `load_input`
  // passes its recording wrapper, which is.
  FileLoadResult loaded = co_await (*loader)(path);
  if (loaded) {
    if (!*loaded) co_return tl::make_unexpected(loaded->error().message);
    co_return std::move(**loaded);
  }
  const std::filesystem::path* file = path.as_file();
  // Only a command line may mean standard input by "-"; here it is the
  // channel the editor or the preview speaks on.
  if (file && !rust && *file != "-") {
    auto text = load_from_path(*file);
    if (!text) co_return tl::make_unexpected(text.error().message);
    co_return std::move(*text);
  }
  auto text = i_tarno_compiler::read_to_string(path);
  if (!text) co_return tl::make_unexpected(could_not_load(path, text.error().message));
  co_return std::move(*text);
}

}  // namespace

// Finds the project, then the source, then the source's text, and for Rust files takes the macro
// body out of it. Problems go to `diag` and leave the input empty, but the list of files is
// returned either way, so a caller knows which paths were involved.
Task<InputLoad> load_input(SourcePath path, std::optional<std::string> text, std::optional<SourcePath> root,
                           BuildDiagnostics& diag, FileLoader loader) {
  // Shared because the recording loader and this function add to the same list, and the wrapper
  // may be copied.
  auto files = std::make_shared<std::vector<SourcePath>>();
  FileLoader recording = std::make_shared<std::function<Task<FileLoadResult>(const SourcePath&)>>(
      [files, loader](const SourcePath& requested) { return record_and_load(files, loader, requested); });
  // Also lists the file the diagnostic points at, which may not have gone through the recording
  // loader. It moves the list out, so its result has to be returned straight away.
  auto fail = [&](Diagnostic diagnostic) {
    if (diagnostic.location.source_file) files->push_back(diagnostic.location.source_file->path());
    diag.push_diagnostic(std::move(diagnostic));
    return InputLoad{std::move(*files), std::nullopt};
  };

  // The project file itself is acceptable only as a local path with neither text nor root given;
  // `resolve_input` then maps it to its 'main'. In the other combinations it would be treated as
  // source code.
  if (path.file_name() == kProjectFileName && !(!text && !root && path.as_file()))
    co_return fail({project_file_input_error(path), {path_only(path), {0, 0}}, DiagnosticLevel::Error});

  SourcePath source = path;
  std::optional<ProjectFile> project;
  // With a root, the project is looked up there through the loader and the source stays `path`.
  // Otherwise only a local path without text is resolved, and that may replace the source by the
  // project's 'main'.
  if (root) {
    auto found = co_await load_from_root_with_file_loader(*root, recording);
    if (!found) co_return fail(std::move(found.error()));
    project = std::move(*found);
  } else if (path.as_file() && !text) {
    auto resolved = resolve_input(*path.as_file());
    if (!resolved) co_return fail(std::move(resolved.error()));
    source = SourcePath::from_path(resolved->first);
    project = std::move(resolved->second);
  }
  // `resolve_input` reads from disk without the recording loader, so its project file enters the
  // list here.
  if (project) files->push_back(project->path);
  if (!(source == path)) text.reset();

  const bool rust = is_rust_source(source);
  tl::expected<std::string, std::string> content = tl::make_unexpected(std::string());
  bool from_editor = false;
  if (text) {
    content = std::move(*text);
    from_editor = true;
  } else {
    content = co_await read_source(source, rust, recording);
  }
  // Text passed in by the caller is used unchanged; only Rust text read here has its macro
  // extracted.
  if (content && rust && !from_editor) {
    // Must come before the body is extracted, since that call moves the text away.
    auto attribute = extract_rust_macro_edition(*content);
    auto body = extract_rust_macro(std::move(*content));
    if (!body)
      content = tl::make_unexpected(std::string("No `tarno!` macro"));
    else
      content = std::move(*body);
    if (attribute) {
      auto edition = TarnoEdition::parse_rust_macro_attribute(attribute->first);
      const auto [start, end] = attribute->second;
      if (!edition) {
        files->push_back(source);
        // The span holds a start and a length, so the end is converted; a reversed range gives
        // length 0 instead of wrapping around.
        Span span{start, end >= start ? end - start : 0};
        diag.push_diagnostic(Diagnostic{edition.error(), {path_only(source), span}, DiagnosticLevel::Error});
        co_return InputLoad{std::move(*files), std::nullopt};
      }
      // Done even when a project was loaded, so the edition at the macro wins over the project
      // file's.
      project = ProjectFile::with_rust_macro_edition(std::move(project), *edition, source, start, end);
    }
  }
  if (!content) {
    files->push_back(source);
    diag.push_diagnostic({std::move(content.error()), {path_only(source), Span::invalid()}, DiagnosticLevel::Error});
    co_return InputLoad{std::move(*files), std::nullopt};
  }
  co_return InputLoad{std::move(*files), LoadedInput{std::move(*content), std::move(source), std::move(project)}};
}

std::string project_file_input_error(const SourcePath& path) {
  SourcePath parent = path.parent();
  return fmt::format("A `tarno-project.json` cannot be compiled directly; pass its directory instead ({})",
                     parent.empty() ? std::string(".") : parent.display());
}

// Copies only the fields that are present. Paths replace the configured ones, while features are
// added: a mask of 0b001 with 0b100 from the data becomes 0b101.
void apply_to(const ProjectFileData& data, CompilerConfiguration& config) {
  if (data.include_paths) config.include_paths = *data.include_paths;
  if (data.library_paths) config.library_paths = *data.library_paths;
  if (data.experimental_features) config.experimental_features |= *data.experimental_features;
  if (data.edition) {
    config.edition = data.edition;
    // The stored location belonged to the previous edition. A caller that knows where the new one
    // comes from must set it after this call.
    config.edition_location.reset();
  }
}

// Keeps the existing order and adds only unknown paths at the end, so earlier directories keep
// their precedence. Paths repeated within `added` are also added once, as each is checked against
// the growing list.
void append_include_paths(std::vector<std::filesystem::path>& paths, std::vector<std::filesystem::path> added) {
  for (auto& path : added) {
    bool known = std::any_of(paths.begin(), paths.end(),
                             [&](const std::filesystem::path& p) { return p == path || same_path(p, path); });
    if (!known) paths.push_back(std::move(path));
  }
}

// Fields set in `other` replace those here entirely; lists are not joined and feature masks not
// combined. With 0b01 here and 0b10 in `other` the result is 0b10. Unset fields in `other` change
// nothing.
void Overrides::merge(Overrides other) {
  auto take = [](auto& mine, auto& theirs) {
    if (theirs) mine = std::move(theirs);
  };
  take(project.schema, other.project.schema);
  take(project.library_paths, other.project.library_paths);
  take(project.include_paths, other.project.include_paths);
  take(style, other.style);
  take(project.experimental_features, other.project.experimental_features);
  take(project.main, other.project.main);
  take(project.edition, other.project.edition);
  take(embed_resources, other.embed_resources);
  take(const_scale_factor, other.const_scale_factor);
  take(default_translation_context, other.default_translation_context);
  take(debug_info, other.debug_info);
  take(library_name, other.library_name);
  take(rust_module, other.rust_module);
}

// Layers three sources, the later winning: the configuration as passed in, the project file, then
// these overrides. The file's relative paths are resolved against its directory, while override
// paths are used as they are.
void Overrides::apply(const std::optional<ProjectFile>& file, CompilerConfiguration& config) const {
  ProjectFileData merged = project;
  if (file) {
    // Remembered before the file's features are added, so that they can be taken out again below.
    std::uint32_t features = config.experimental_features;
    ProjectFileData resolved = file->resolved_data();
    apply_to(resolved, config);
    // Comes after `apply_to`, which clears the location. An edition from a macro points at its
    // attribute, any other at the start of the project file.
    if (const auto& macro = file->macro_edition_location) {
      auto [start, end] = macro->second;
      config.edition_location =
          SourceLocation{std::make_shared<const SourceFileInner>(macro->first), {start, end > start ? end - start : 0}};
    } else {
      config.edition_location = SourceLocation{std::make_shared<const SourceFileInner>(file->path), {0, 0}};
    }
    config.project_roots = {normalize_project_root(file->path)};
    // Features named in the overrides replace the file's instead of adding to them. With 0b001
    // configured, 0b010 in the file and 0b100 here, the result is 0b101; without the override it
    // would be 0b011.
    if (project.experimental_features) config.experimental_features = features;
    // Override paths come first and the file's follow. When only one side has a list nothing needs
    // merging, because the file's is already in `config` from the call above.
    if (merged.include_paths && resolved.include_paths)
      append_include_paths(*merged.include_paths, *resolved.include_paths);
    // `emplace` leaves existing entries alone, so for a library named on both sides the override's
    // path stays.
    if (merged.library_paths && resolved.library_paths)
      for (const auto& [name, path] : *resolved.library_paths) merged.library_paths->emplace(name, path);
  }
  // If the overrides name an edition, this also clears the location set above, as that one
  // described the file's edition.
  apply_to(merged, config);
  if (style) config.style = style;
  if (embed_resources) config.embed_resources = *embed_resources;
  if (const_scale_factor) config.const_scale_factor = const_scale_factor;
  if (default_translation_context) config.default_translation_context = *default_translation_context;
  if (debug_info) config.debug_info = *debug_info;
  if (library_name) config.library_name = library_name;
  if (rust_module) config.rust_module = rust_module;
}

// Reads the form that `write_overrides` produces. Unknown top-level keys and unknown enumeration
// names are tolerated, but the nested "project" object goes through `read_data_member` and is as
// strict as a project file.
tl::expected<Overrides, JsonError> read_overrides(std::string_view json) {
  constexpr std::array<std::string_view, 8> keys = {"project",     "style",        "embed_resources",
                                                    "const_scale_factor", "default_translation_context",
                                                    "debug_info",  "library_name", "rust_module"};
  Reader reader(json);
  Overrides overrides;
  std::array<bool, keys.size()> seen{};
  // Reads an optional string field; `null` leaves it unset.
  auto text = [&](std::optional<std::string>& field) -> tl::expected<void, Failure> {
    if (reader.take_null()) return {};
    auto value = reader.string_value("a string");
    if (!value) return tl::unexpected(value.error());
    field = std::move(*value);
    return {};
  };
  auto read = read_object(
      reader, "Overrides", [&](const std::string& key, std::size_t key_end) -> tl::expected<void, Failure> {
        auto index = std::find(keys.begin(), keys.end(), key) - keys.begin();
        // A newer sender's settings are skipped.
        if (index == static_cast<std::ptrdiff_t>(keys.size())) return reader.skip_value();
        if (seen[index]) return tl::unexpected(Failure{fmt::format("duplicate field `{}`", key), key_end});
        seen[index] = true;
        if (key == "style") return text(overrides.style);
        if (key == "library_name") return text(overrides.library_name);
        if (key == "rust_module") return text(overrides.rust_module);
        if (key == "embed_resources") {
          auto kind = deserialize_supported_enum<EmbedResourcesKind>(reader, "EmbedResourcesKind", kEmbedResourcesNames);
          if (!kind) return tl::unexpected(kind.error());
          overrides.embed_resources = *kind;
          return {};
        }
        if (key == "default_translation_context") {
          auto context = deserialize_supported_enum<DefaultTranslationContext>(reader, "DefaultTranslationContext",
                                                                                kTranslationContextNames);
          if (!context) return tl::unexpected(context.error());
          overrides.default_translation_context = *context;
          return {};
        }
        if (reader.take_null()) return {};
        reader.skip_blanks();
        if (key == "project") {
          if (reader.peek() != '{') {
            auto found = reader.describe_and_skip();
            if (!found) return tl::unexpected(found.error());
            return reader.fail(fmt::format("invalid type: {}, expected struct ProjectFileData", *found));
          }
          // The nested object has its own set of seen keys, separate from that of the outer one.
          std::array<bool, kKeys.size()> project_seen{};
          return reader.members([&](const std::string& name, std::size_t name_end) {
            return read_data_member(reader, overrides.project, project_seen, name, name_end);
          });
        }
        if (key == "debug_info") {
          for (bool value : {true, false}) {
            std::string_view literal = value ? "true" : "false";
            // Looks at the input directly from the reader's position, which must therefore be past
            // any blanks. Letters following the literal are not examined here; the search for the
            // next separator refuses them.
            if (json.substr(reader.position(), literal.size()) == literal) {
              for (std::size_t i = 0; i < literal.size(); ++i) reader.advance();
              overrides.debug_info = value;
              return {};
            }
          }
          auto found = reader.describe_and_skip();
          if (!found) return tl::unexpected(found.error());
          return reader.fail(fmt::format("invalid type: {}, expected a boolean", *found));
        }
        // "const_scale_factor"
        auto number = reader.number_text("f32");
        if (!number) return tl::unexpected(number.error());
        // Independent of the process locale, unlike strtof.
        float value = 0;
        // `number_text` has checked the JSON grammar, so only the range can still fail: 1e40
        // exceeds a 32-bit float and is rejected instead of becoming infinity.
        auto [end, error] = std::from_chars(number->data(), number->data() + number->size(), value);
        if (error == std::errc::result_out_of_range)
          return reader.fail(fmt::format("number out of range for f32: {}", *number));
        overrides.const_scale_factor = value;
        return {};
      });
  if (!read) return tl::make_unexpected(reader.error(read.error()));
  return overrides;
}

// Writes every field, absent ones as `null`, which `read_data_member` reads back as absent; an
// empty list stays distinct as []. The result is one line without blanks.
std::string write_project_file_data(const ProjectFileData& data) {
  auto or_null = [](const auto& field, auto&& render) { return field ? render(*field) : std::string("null"); };
  auto path = [](const std::filesystem::path& p) { return json_quoted(p.native()); };
  std::string out = "{\"$schema\":" + or_null(data.schema, json_quoted);
  out += ",\"library-paths\":" + or_null(data.library_paths, [&](const auto& map) {
    std::string text = "{";
    // The text starts with the opening bracket, so a size above 1 means an entry has been written
    // and a comma is due. The two lists below use the same test.
    for (const auto& entry : map) text += (text.size() > 1 ? "," : "") + json_quoted(entry.first) + ":" + path(entry.second);
    return text + "}";
  });
  out += ",\"include-paths\":" + or_null(data.include_paths, [&](const auto& list) {
    std::string text = "[";
    for (const auto& p : list) text += (text.size() > 1 ? "," : "") + path(p);
    return text + "]";
  });
  out += ",\"experimental-features\":" + or_null(data.experimental_features, [](std::uint32_t mask) {
    std::string text = "[";
    for (auto name : feature_list(mask)) text += (text.size() > 1 ? "," : "") + json_quoted(name);
    return text + "]";
  });
  out += ",\"main\":" + or_null(data.main, path);
  out += ",\"edition\":" + or_null(data.edition, [](const auto& e) { return json_quoted(e.to_string()); });
  return out + "}";
}

// The counterpart of `read_overrides`; the keys and the enumeration names must match what is read
// there. Enumeration values index their name tables directly, so a new enumerator needs an entry
// in its table.
std::string write_overrides(const Overrides& overrides) {
  auto or_null = [](const auto& field, auto&& render) { return field ? render(*field) : std::string("null"); };
  auto name = [](const auto& names) {
    return [&names](auto value) { return json_quoted(names[static_cast<std::size_t>(value)]); };
  };
  return "{\"project\":" + write_project_file_data(overrides.project) +
         ",\"style\":" + or_null(overrides.style, json_quoted) +
         ",\"embed_resources\":" + or_null(overrides.embed_resources, name(kEmbedResourcesNames)) +
         ",\"const_scale_factor\":" + or_null(overrides.const_scale_factor, float_text) +
         ",\"default_translation_context\":" +
         or_null(overrides.default_translation_context, name(kTranslationContextNames)) +
         ",\"debug_info\":" + or_null(overrides.debug_info, [](bool b) { return std::string(b ? "true" : "false"); }) +
         ",\"library_name\":" + or_null(overrides.library_name, json_quoted) +
         ",\"rust_module\":" + or_null(overrides.rust_module, json_quoted) + "}";
}

// A readable form for debugging, not JSON: features are listed as bare names in braces, and the
// metadata is a fixed text because its content is not kept.
std::string ProjectFileData::debug_string() const {
  auto path = [](const std::filesystem::path& p) { return json_quoted(p.native()); };
  return "ProjectFileData { schema: " + debug_optional_with(schema, json_quoted) + ", library_paths: " +
         debug_optional_with(library_paths,
                             [&](const auto& map) {
                               std::string text;
                               // Here the brackets are added at the end, so an empty `text` marks
                               // the first entry, unlike the size test in
                               // `write_project_file_data`.
                               for (const auto& entry : map)
                                 text +=
                                     (text.empty() ? "" : ", ") + json_quoted(entry.first) + ": " + path(entry.second);
                               return "{" + text + "}";
                             }) +
         ", include_paths: " +
         debug_optional_with(include_paths,
                             [&](const auto& list) {
                               std::string text;
                               for (const auto& p : list) text += (text.empty() ? "" : ", ") + path(p);
                               return "[" + text + "]";
                             }) +
         ", experimental_features: " +
         debug_optional_with(experimental_features,
                             [](std::uint32_t mask) {
                               std::string text;
                               for (auto name : feature_list(mask))
                                 text += (text.empty() ? "" : ", ") + std::string(name);
                               return "{" + text + "}";
                             }) +
         ", main: " + debug_optional_with(main, path) +
         ", edition: " + debug_optional_with(edition, [](const auto& e) { return e.to_string(); }) + ", metadata: () }";
}

// Embeds the project's own debug text. Enumeration names appear without quotes, and the scale
// factor is formatted directly, so an infinite value shows as such and not as `null`.
std::string Overrides::debug_string() const {
  auto name = [](const auto& names) {
    return [&names](auto value) { return std::string(names[static_cast<std::size_t>(value)]); };
  };
  return "Overrides { project: " + project.debug_string() + ", style: " + debug_optional_with(style, json_quoted) +
         ", embed_resources: " + debug_optional_with(embed_resources, name(kEmbedResourcesNames)) +
         ", const_scale_factor: " +
         debug_optional_with(const_scale_factor, [](float f) { return fmt::format("{}", f); }) +
         ", default_translation_context: " +
         debug_optional_with(default_translation_context, name(kTranslationContextNames)) +
         ", debug_info: " + debug_optional_with(debug_info, [](bool b) { return std::string(b ? "true" : "false"); }) +
         ", library_name: " + debug_optional_with(library_name, json_quoted) +
         ", rust_module: " + debug_optional_with(rust_module, json_quoted) + " }";
}

}  // namespace i_tarno_compiler
