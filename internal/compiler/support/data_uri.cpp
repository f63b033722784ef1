/*
 * Decodes an image data URI into its bytes and a file extension. The text is cut at the first
 * comma: the part before it gives the media type and the base64 marker, the part after it is
 * percent-decoded and then, if marked, base64-decoded. Failures come back as message text in the
 * result, and a media type other than image is refused before the body is decoded.
 */
#include "compiler/support/data_uri.h"

#include <cstdint>
#include <optional>

#include <fmt/format.h>

namespace i_tarno_compiler {

namespace {

bool is_ascii_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string lowered(std::string_view text) {
  std::string out;
  for (char c : text) out += lower(c);
  return out;
}
bool is_token(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}
std::string_view trim(std::string_view text) {
  while (!text.empty() && is_ascii_whitespace(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_whitespace(text.back())) text.remove_suffix(1);
  return text;
}
// Gives -1 for a character that is no hex digit, which percent_decode tests before it combines two
// digits.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "%41" gives 4 * 16 + 1 = 65, an "A". A "%" without two hex digits after it is no error and
    // is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Whitespace is skipped anywhere and padding may be left out. Each symbol adds six bits, and four
// symbols make three bytes: "TWFu" gives 0x4D616E, which is "Man".
tl::expected<std::string, std::string> forgiving_base64(std::string_view text) {
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  std::size_t symbols = 0;
  std::size_t padding = 0;
  for (char c : text) {
    if (is_ascii_whitespace(c)) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    int value = base64_value(c);
    if (value < 0)
      return tl::make_unexpected(
          fmt::format("symbol with codepoint {} not expected", static_cast<unsigned>(static_cast<unsigned char>(c))));
    // Once a "=" has been seen, only more "=" or whitespace may follow.
    if (padding > 0) return tl::make_unexpected(std::string("alphabet symbol present after padding"));
    ++symbols;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    if (++count == 4) {
      out += static_cast<char>(bits >> 16);
      out += static_cast<char>((bits >> 8) & 0xFF);
      out += static_cast<char>(bits & 0xFF);
      bits = 0;
      count = 0;
    }
  }
  // A single symbol left over holds six bits, too few for a byte.
  if (symbols % 4 == 1) return tl::make_unexpected(std::string("lone alphabet symbol present"));
  // Padding, if present, must fill the last group of four: "QQ" and "QQ==" both pass, "QQ=" does
  // not.
  if (padding > 0 && (padding > 2 || (symbols + padding) % 4 != 0))
    return tl::make_unexpected(std::string("incorrect padding"));
  // Two symbols left over hold 12 bits, of which the low 4 are dropped: "QQ" is 1040, and 1040 >>
  // 4 is 65, an "A". Three hold 18 bits, giving two bytes and dropping 2 bits.
  if (count == 2) out += static_cast<char>(bits >> 4);
  if (count == 3) {
    out += static_cast<char>(bits >> 10);
    out += static_cast<char>((bits >> 2) & 0xFF);
  }
  return out;
}

struct MediaType {
  std::string type;
  std::string subtype;
  std::string parameters;  // serialised, each with its leading ";"
  std::string serialized() const { return type + "/" + subtype + parameters; }
};

// Gives nothing when the slash, the type or the subtype is missing or holds a character that is no
// token character. Type, subtype and parameter names are lowered, while parameter values keep
// their case.
std::optional<MediaType> parse_media_type(std::string_view text) {
  text = trim(text);
  std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view type = text.substr(0, slash);
  std::string_view rest = text.substr(slash + 1);
  std::size_t semicolon = rest.find(';');
  std::string_view subtype = trim(rest.substr(0, semicolon));
  if (type.empty() || subtype.empty()) return std::nullopt;
  for (char c : type)
    if (!is_token(c)) return std::nullopt;
  for (char c : subtype)
    if (!is_token(c)) return std::nullopt;
  MediaType media{lowered(type), lowered(subtype), {}};
  while (semicolon != std::string_view::npos) {
    rest.remove_prefix(semicolon + 1);
    // The next semicolon is found before the parameter is checked, so skipping one without a name
    // or a "=" still moves the loop on.
    semicolon = rest.find(';');
    std::string_view parameter = trim(rest.substr(0, semicolon));
    std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    media.parameters += ";" + lowered(parameter.substr(0, equals)) + "=" + std::string(parameter.substr(equals + 1));
  }
  return media;
}

}  // namespace

tl::expected<std::pair<std::string, std::string>, std::string> decode_data_uri(std::string_view uri) {
  std::string_view text = uri;
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  if (lowered(text.substr(0, 5)) != "data:")
    return tl::make_unexpected(std::string("Invalid data URI: not a valid data url"));
  text.remove_prefix(5);
  // The fragment is cut off before the comma is looked for, so a "#" meant as part of the body has
  // to be written as "%23".
  if (std::size_t hash = text.find('#'); hash != std::string_view::npos) text = text.substr(0, hash);
  std::size_t comma = text.find(',');
  if (comma == std::string_view::npos)
    return tl::make_unexpected(
        std::string("Invalid data URI: data url is missing comma delimiting attributes and body"));
  std::string_view media_text = trim(text.substr(0, comma));
  std::string_view body = text.substr(comma + 1);

  bool base64 = false;
  // Only the last parameter can mark the body as base64. The marker is then cut off, so
  // "image/png;base64" leaves "image/png" to parse.
  if (std::size_t semicolon = media_text.rfind(';');
      semicolon != std::string_view::npos && lowered(trim(media_text.substr(semicolon + 1))) == "base64") {
    base64 = true;
    media_text = media_text.substr(0, semicolon);
  }
  std::string media_string(media_text);
  // Parameters without a type belong to "text/plain", so ";charset=x" can still be parsed and
  // named in the error below.
  if (media_string.starts_with(";")) media_string = "text/plain" + media_string;
  auto media = parse_media_type(media_string);
  // A media type that cannot be parsed falls back to plain text, and so ends in the unsupported
  // type error.
  if (!media) media = MediaType{"text", "plain", ";charset=US-ASCII"};
  if (media->type != "image")
    return tl::make_unexpected(
        fmt::format("Unsupported media type: {}. Only image/* data URLs are supported", media->serialized()));
  // "svg+xml" gives the extension "svg"; other subtypes are used whole, such as "png".
  std::string extension = media->subtype.size() >= 3 && media->subtype.starts_with("svg") ? "svg" : media->subtype;

  // Percent escapes are resolved first, since base64 symbols may be escaped too, such as "%2B" for
  // "+" or "%3D" for "=".
  std::string decoded = percent_decode(body);
  if (!base64) return std::pair{std::move(decoded), std::move(extension)};
  auto bytes = forgiving_base64(decoded);
  if (!bytes) return tl::make_unexpected("Invalid data URI payload: " + bytes.error());
  return std::pair{std::move(*bytes), std::move(extension)};
}

}  // namespace i_tarno_compiler
