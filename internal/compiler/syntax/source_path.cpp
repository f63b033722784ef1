/*
 * Parses, normalises, joins and compares the places a source can come from: a local file, an entry
 * of the builtin library, or some other URL. Text that may be a URL is first rewritten into a form
 * Boost.URL accepts, then parsed, then brought to one normal form, and the resulting `Url` holds
 * just that text and is parsed again when its parts are needed. `from_path` and `from_url` turn
 * file and builtin URLs into their own kinds, so one place does not appear under two kinds. Paths
 * are handled purely as text, without asking the file system. Equality, order and hash rest on the
 * same view of a path and have to change together.
 */
#include "compiler/syntax/source_path.h"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

#include "common/internal_error.h"
#include "compiler/syntax/debug_text.h"
#include "compiler/syntax/lexer.h"

namespace i_tarno_compiler {

// What alone makes a `Url`: the normal form `finish` gives.
struct UrlText {
  static Url make(std::string text) { return Url(std::move(text)); }
};

namespace {

// The structure of a URL that the parsers made: its text parses again.
boost::urls::url parsed(const Url& url) {
  // `parse_uri` demands a scheme and yields a view into `url`'s text; the returned copy owns its
  // buffer. A failure here means that a `Url` was made from text that was not in normal form, so
  // it is an internal error and not bad input.
  auto view = boost::urls::parse_uri(url.text());
  if (!view) i_tarno_common::internal_error("a normalised URL that does not parse again");
  return boost::urls::url(*view);
}

// The slash makes the path absolute, so relative references can be resolved against a builtin URL;
// without it the path would be opaque.
constexpr std::string_view kBuiltinPrefix = "builtin:/";

// Replaces invalid UTF-8 sequences by U+FFFD, as a lossy display should.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    auto [c, len] = i_tarno_compiler::decode_utf8(bytes, i);
    // Length 1 tells a bad byte from a real U+FFFD in the text, which is three bytes long and is
    // copied as it stands.
    if (c == 0xFFFD && len == 1)
      out.append("\xEF\xBF\xBD");
    else
      out.append(bytes.substr(i, len));
    i += len;
  }
  return out;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

// ---- Paths, component by component, as the platform's path rules see them.

enum class ComponentKind { Root, CurDir, ParentDir, Normal };

// The defaulted comparison goes by kind first and then by text. `text` views the string that was
// split, which must outlive the component.
struct PathComponent {
  ComponentKind kind;
  std::string_view text;
  auto operator<=>(const PathComponent&) const = default;
};

// Repeated and trailing separators give nothing; "." is reported only as the
// first component of a relative path.
std::vector<PathComponent> components(std::string_view path) {
  // "/a//./b/" gives Root, "a", "b", while "./a" gives CurDir, "a". A ".." is kept here; resolving
  // it is left to `clean_path`.
  std::vector<PathComponent> out;
  std::size_t i = 0;
  if (!path.empty() && path.front() == '/') {
    out.push_back({ComponentKind::Root, path.substr(0, 1)});
    i = 1;
  }
  while (i < path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view name = path.substr(i, end - i);
    if (name == ".") {
      if (out.empty()) out.push_back({ComponentKind::CurDir, name});
    } else if (name == "..") {
      out.push_back({ComponentKind::ParentDir, name});
    } else if (!name.empty()) {
      out.push_back({ComponentKind::Normal, name});
    }
    i = end + 1;
  }
  return out;
}

std::filesystem::path from_components(const std::vector<PathComponent>& parts) {
  std::string out;
  for (const PathComponent& part : parts) {
    if (part.kind == ComponentKind::Root) {
      out += '/';
      continue;
    }
    // No separator after the root's own '/', so Root and "a" give "/a" and not "//a".
    if (!out.empty() && out.back() != '/') out += '/';
    out.append(part.text);
  }
  return std::filesystem::path(out);
}

// ---- The WHATWG layer over Boost.URL.

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// The scheme a text starts with, lowered; empty when it has none.
std::string leading_scheme(std::string_view text) {
  // A drive letter passes as a scheme here: "C:/x" gives "c". `parse_url` turns such one-letter
  // schemes away later.
  if (text.empty() || !is_ascii_letter(text.front())) return {};
  for (std::size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == ':') return lowered(text.substr(0, i));
    if (!is_ascii_letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

void append_percent_encoded(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// The text as the WHATWG parser reads it, in a form RFC 3986 accepts: outer
// blanks and controls trimmed, tabs and newlines dropped, "\" as "/" for
// special schemes, and the bytes the WHATWG parser would percent-encode
// encoded (a stray "%" too, which it keeps but RFC 3986 rejects).
std::string prepare_url_text(std::string_view text, bool special) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  bool in_fragment = false;
  bool in_authority = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    char c = text[i];
    // Dropped wherever they stand, even inside a scheme or host, so this test comes before the
    // ones that look at the structure.
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '\\' && special && !in_fragment) c = '/';
    if (!in_fragment && c == '/' && i + 1 < text.size() && (text[i + 1] == '/' || (special && text[i + 1] == '\\')) &&
        (out.empty() || out.back() == ':')) {
      in_authority = true;
      out += "//";
      ++i;
      continue;
    }
    if (in_authority && (c == '/' || c == '?' || c == '#')) in_authority = false;
    if (c == '#' && !in_fragment) {
      in_fragment = true;
      out += c;
      continue;
    }
    // Brackets stay plain inside the authority, where an IPv6 host such as "[::1]" needs them. A
    // '%' without two hex digits after it is encoded itself, so "100%" becomes "100%25" while
    // "%20" is left alone.
    bool encode = byte <= 0x20 || byte >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' ||
                  c == '}' || c == '|' || c == '^' || c == '\\' || (c == '#' && in_fragment) ||
                  ((c == '[' || c == ']') && !in_authority) ||
                  (c == '%' && !(i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])));
    if (encode)
      append_percent_encoded(out, byte);
    else
      out += c;
  }
  return out;
}

// The encoded dot counts as well, so "%2E%2e" climbs just as ".." does.
bool is_single_dot(std::string_view segment) { return segment == "." || lowered(segment) == "%2e"; }
bool is_double_dot(std::string_view segment) {
  std::string s = lowered(segment);
  return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// "." and ".." segments removed as the WHATWG path state does: a trailing one
// leaves a trailing "/", and ".." never climbs above the root.
std::string remove_dot_segments(std::string_view path) {
  // `path` must start with '/', since splitting begins at index 1. "/a/b/../c/." splits into a, b,
  // "..", c, "."; b is popped, the last "." leaves an empty segment, and the result is "/a/c/".
  // Empty segments in the middle are kept: "/a//b" stays as it is.
  std::vector<std::string_view> segments;
  std::size_t i = 1;
  std::vector<std::string_view> input;
  while (true) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) {
      input.push_back(path.substr(i));
      break;
    }
    input.push_back(path.substr(i, end - i));
    i = end + 1;
  }
  for (std::size_t k = 0; k < input.size(); ++k) {
    bool last = k + 1 == input.size();
    if (is_single_dot(input[k])) {
      if (last) segments.push_back("");
    } else if (is_double_dot(input[k])) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.push_back("");
    } else {
      segments.push_back(input[k]);
    }
  }
  std::string out;
  for (std::string_view segment : segments) {
    out += '/';
    out.append(segment);
  }
  return out.empty() ? "/" : out;
}

// Boost.URL 1.81 writes the lone path "/" as "/./"; setting it as an empty
// absolute path gives the plain form.
void set_path(boost::urls::url& url, std::string_view path) {
  if (path != "/") {
    url.set_encoded_path(path);
    return;
  }
  url.set_encoded_path("");
  url.set_path_absolute(true);
}

bool has_opaque_path(const boost::urls::url_view_base& url) {
  // True for a URL such as "mailto:x", whose path has no directories that a relative reference
  // could be resolved against.
  return !url.has_authority() && !url.encoded_path().starts_with("/");
}

// The normal form the WHATWG serialiser gives: lowered scheme, and for
// special schemes a lowered host, no default port and a non-empty path;
// "localhost" is the empty host of a file URL.
std::optional<Url> finish(boost::urls::url url) {
  std::string scheme = lowered(url.scheme());
  if (scheme.size() != url.scheme().size()) return std::nullopt;
  url.set_scheme(scheme);
  if (is_special_scheme(scheme)) {
    if (scheme == "file" && !url.has_authority()) {
      if (!url.encoded_path().starts_with("/")) return std::nullopt;
      url.set_encoded_host("");
    }
    if (url.has_authority()) {
      std::string host = lowered(url.encoded_host());
      if (scheme == "file" && host == "localhost") host.clear();
      if (scheme != "file" && host.empty()) return std::nullopt;
      url.set_encoded_host(host);
      auto port = default_port(scheme);
      if (url.has_port() && port && url.port_number() == *port) url.remove_port();
    }
    if (url.encoded_path().empty()) set_path(url, "/");
  }
  // Applies to every scheme with an absolute path, so "builtin:/a/../b" becomes "builtin:/b".
  // Opaque paths keep their dots.
  if (url.encoded_path().starts_with("/")) {
    std::string path = remove_dot_segments(url.encoded_path());
    if (path != url.encoded_path()) set_path(url, path);
  }
  return UrlText::make(std::string(url.buffer()));
}

std::optional<Url> parse_absolute(std::string_view text) {
  // The parse result views `prepared`, so it is copied into an owning URL before this function
  // returns. Text without a scheme gives none.
  std::string prepared = prepare_url_text(text, is_special_scheme(leading_scheme(text)));
  auto parsed = boost::urls::parse_uri(prepared);
  if (!parsed) return std::nullopt;
  return finish(boost::urls::url(*parsed));
}

// Bytes kept as they are in one path segment of a file URL.
bool is_segment_byte(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  // '%' is in the list so that a literal percent sign in a file name survives the round trip:
  // "a%20b" is written as "a%2520b" and decodes to "a%20b" again. A bare '?' or '#' would end the
  // path and start a query or fragment.
  constexpr std::string_view kEncoded = "\"#<>?`{}/%\\^|[]";
  return kEncoded.find(static_cast<char>(c)) == std::string_view::npos;
}

int hex_value(char c) {
  // Expects a character that `is_hex` accepted: 'F' is lowered to 'f' and gives 5 + 10 = 15.
  if (c >= '0' && c <= '9') return c - '0';
  return ascii_lower(c) - 'a' + 10;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Decodes once, from left to right: "%41" gives 4 * 16 + 1 = 65, 'A', but "%2541" gives "%41"
    // and not 'A'. An incomplete escape is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

bool is_windows_absolute(std::string_view text) {
  // A leading backslash is enough; a drive needs its separator, so "C:x" does not count.
  if (!text.empty() && text.front() == '\\') return true;
  return text.size() >= 3 && text[1] == ':' && (text[2] == '\\' || text[2] == '/') && is_ascii_letter(text[0]);
}

// A path of the widget library, or a reference to a file in it, that URL
// resolution leaves as written: letters, digits, '-', '_' and '.', in
// segments that are neither empty nor "." or "..". Imports between library
// files are all of this form, and joining them needs no URL.
bool is_plain_library_path(std::string_view text, bool allow_trailing_slash) {
  std::size_t segment_start = 0;
  // Runs one step past the last character so that the end of the text closes the final segment.
  // The empty text gives false, which is why callers that accept the library's top test for it
  // separately.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '/') {
      char c = text[i];
      if (!is_ascii_letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '_' && c != '.') return false;
      continue;
    }
    std::string_view segment = text.substr(segment_start, i - segment_start);
    const bool trailing = i == text.size() && i > 0 && text[i - 1] == '/';
    if (segment.empty() && !(trailing && allow_trailing_slash)) return false;
    if (segment == "." || segment == "..") return false;
    segment_start = i + 1;
  }
  return true;
}

}  // namespace

// Boost's `path()` and `host()` undo percent-encoding; code here that needs the raw form goes
// through `encoded_path()` or `encoded_host()`.
std::string Url::path() const { return parsed(*this).path(); }

std::string Url::host() const { return parsed(*this).host(); }

std::optional<Url> parse_url(std::string_view text) {
  auto url = parse_absolute(text);
  // Schemes of one letter are refused, so that "C:/dir" remains a file path with a drive.
  if (!url || url->scheme().size() < 2) return std::nullopt;
  return url;
}

std::optional<Url> resolve_url(const Url& base, std::string_view text) {
  const boost::urls::url base_url = parsed(base);
  // Against an opaque base only a fragment, or a reference with its own scheme, can be resolved.
  if (has_opaque_path(base_url) && !(text.starts_with("#")) && leading_scheme(text).empty()) return std::nullopt;
  if (!leading_scheme(text).empty()) return parse_absolute(text);
  // The reference has no scheme of its own, so the base decides whether a backslash counts as a
  // slash. `prepared` has to stay alive until `resolve` is done, because the parsed reference
  // views it.
  std::string prepared = prepare_url_text(text, is_special_scheme(base.scheme()));
  auto reference = boost::urls::parse_uri_reference(prepared);
  if (!reference) return std::nullopt;
  boost::urls::url resolved;
  if (!boost::urls::resolve(base_url, *reference, resolved)) return std::nullopt;
  return finish(std::move(resolved));
}

// Works on the text alone, so ".." after a symbolic link removes the link's name and does not
// follow it. "a/../../b" gives "../b": the first ".." cancels "a", the second has nothing to
// cancel and is kept. Above the root a ".." is dropped, so "/.." gives "/".
std::filesystem::path clean_path(const std::filesystem::path& path) {
  std::vector<PathComponent> result;
  for (const PathComponent& part : components(path.native())) {
    switch (part.kind) {
      case ComponentKind::CurDir: break;
      case ComponentKind::ParentDir:
        if (result.empty() || result.back().kind == ComponentKind::CurDir ||
            result.back().kind == ComponentKind::ParentDir)
          result.push_back(part);
        else if (result.back().kind == ComponentKind::Normal)
          result.pop_back();
        break;
      case ComponentKind::Root:
      case ComponentKind::Normal: result.push_back(part); break;
    }
  }
  // "a/.." cancels out completely and becomes "."; an empty input stays empty.
  if (result.empty() && !path.empty()) return ".";
  return from_components(result);
}

bool is_absolute_path(std::string_view text) {
  return is_windows_absolute(text) || parse_url(text).has_value() || text.starts_with("/");
}

SourcePath SourcePath::builtin(std::string_view library_path) {
  while (library_path.starts_with("/")) library_path.remove_prefix(1);
  // Stored without leading slashes, so "/x" and "x" name the same entry and the prefix can be put
  // in front directly.
  return SourcePath(Value{Builtin{std::make_shared<const std::string>(library_path)}});
}

SourcePath SourcePath::from_path(const std::filesystem::path& path) {
  const std::string& text = path.native();
  // Bytes that are not UTF-8 cannot be URL text, so such a path goes straight to the file kind
  // with its bytes kept.
  if (!i_tarno_compiler::first_invalid_utf8(text))
    if (auto url = parse_url(text)) return from_url(std::move(*url));
  return file(clean_path(path));
}

std::optional<SourcePath> SourcePath::from_file_url(const Url& url) {
  if (url.scheme() != "builtin" && url.scheme() != "file") return std::nullopt;
  const boost::urls::url u = parsed(url);
  // The path stays percent-encoded here, unlike that of a file URL below. A query or fragment is
  // not carried over for either scheme.
  if (url.scheme() == "builtin") return builtin(u.encoded_path());
  // `finish` turned "localhost" into the empty host.
  if (u.host_type() != boost::urls::host_type::name || !u.encoded_host().empty()) return std::nullopt;
  std::string_view encoded = u.encoded_path();
  if (!encoded.starts_with("/")) return std::nullopt;
  std::string decoded = percent_decoded(encoded);
  // "%00" decodes to a NUL byte, at which system calls that take C strings would cut the path
  // short.
  if (decoded.find('\0') != std::string::npos) return std::nullopt;
  // Cleaning has to follow decoding, since an encoded slash becomes a separator only then:
  // "/x%2F..%2Fy" passes `finish` as one segment, decodes to "/x/../y" and is cleaned to "/y".
  return file(clean_path(decoded));
}

SourcePath SourcePath::from_url(Url url) {
  // A file URL that names another host is not local and stays a URL.
  if (auto local = from_file_url(url)) return std::move(*local);
  return SourcePath(Value{std::move(url)});
}

std::string SourcePath::display() const {
  // Invalid bytes are replaced for display, so the result need not lead back to the same file.
  if (auto* file = as_file()) return lossy_utf8(file->native());
  if (auto* name = as_builtin()) return std::string(kBuiltinPrefix) + *name;
  return std::string(as_url()->text());
}

std::string SourcePath::debug() const {
  switch (kind()) {
    case Kind::File: return "File(" + debug_quoted(lossy_utf8(as_file()->native())) + ")";
    case Kind::Builtin: return "Builtin(" + debug_quoted(*as_builtin()) + ")";
    case Kind::Url: return "Url(ForeignUrl(" + debug_quoted(as_url()->text()) + "))";
  }
  return {};
}

std::optional<Url> SourcePath::to_url() const {
  switch (kind()) {
    case Kind::File: {
      auto parts = components(as_file()->native());
      // A relative path has no URL.
      if (parts.empty() || parts.front().kind != ComponentKind::Root) return std::nullopt;
      std::string text = "file://";
      for (std::size_t i = 1; i < parts.size(); ++i) {
        text += '/';
        for (char c : parts[i].text) {
          auto byte = static_cast<unsigned char>(c);
          if (is_segment_byte(byte))
            text += c;
          else
            append_percent_encoded(text, byte);
        }
      }
      if (parts.size() == 1) text += '/';
      return parse_url(text);
    }
    case Kind::Builtin: return parse_url(std::string(kBuiltinPrefix) + *as_builtin());
    case Kind::Url: return *as_url();
  }
  return std::nullopt;
}

SourcePath SourcePath::parent() const {
  // "widgets/button" gives "widgets/". Without a slash `rfind` returns `npos`, and adding 1 wraps
  // to 0, which gives the empty top. A library path that ends in '/' is its own parent, just as
  // resolving "." leaves a directory URL unchanged; a file path loses its last component instead.
  if (const std::string* library = as_builtin(); library && (library->empty() || is_plain_library_path(*library, true)))
    return builtin(std::string_view(*library).substr(0, library->rfind('/') + 1));
  if (auto* file = as_file()) {
    auto parts = components(file->native());
    // The root and the empty path are their own parents.
    if (parts.empty() || parts.back().kind == ComponentKind::Root) return *this;
    parts.pop_back();
    return SourcePath::file(from_components(parts));
  }
  auto url = to_url();
  if (!url) return *this;
  auto resolved = resolve_url(*url, ".");
  if (!resolved) return *this;
  return from_url(std::move(*resolved));
}

std::optional<SourcePath> SourcePath::join(std::string_view reference) const {
  // The base counts as a directory for every kind, even without a trailing slash. This branch
  // handles plain library paths without parsing a URL; a reference that is not plain, such as
  // "./x", falls through to the general route below.
  if (const std::string* library = as_builtin(); library && (library->empty() || is_plain_library_path(*library, true))) {
    // Leading ".." segments climb out of the directory, never above the top.
    std::string_view rest = reference;
    std::size_t climb = 0;
    while (rest.starts_with("../")) {
      rest.remove_prefix(3);
      ++climb;
    }
    if (is_plain_library_path(rest, false)) {
      std::string joined = *library;
      if (!joined.empty() && !joined.ends_with('/')) joined += '/';
      // `joined` ends in '/', so the search starts before that slash: "a/b/" finds the one at
      // index 1 and becomes "a/", and the next step finds none and leaves "". The emptiness test
      // stops the climb at the top and keeps `size() - 2` from wrapping.
      for (; climb > 0 && !joined.empty(); --climb) joined.erase(joined.rfind('/', joined.size() - 2) + 1);
      joined += rest;
      return builtin(joined);
    }
  }
  std::string p(reference);
  std::replace(p.begin(), p.end(), '\\', '/');
  if (auto* url = as_url()) {
    // A rooted reference stays on the base's host and does not become a local file. All leading
    // slashes are replaced by one, because "//host/x" would otherwise name a new host; a drive
    // path "C:/x" becomes "/C:/x".
    if ((is_windows_absolute(p) || p.starts_with("/")) && !parse_url(p)) {
      std::string_view rest = p;
      while (rest.starts_with("/")) rest.remove_prefix(1);
      auto resolved = resolve_url(*url, "/" + std::string(rest));
      if (!resolved) return std::nullopt;
      return from_url(std::move(*resolved));
    }
  }
  // An absolute reference replaces the base altogether; on a builtin base "/x" therefore gives a
  // file.
  if (is_absolute_path(p)) return from_path(p);
  if (auto* file = as_file()) return SourcePath::file(clean_path(*file / p));
  auto base = to_url();
  if (!base) return std::nullopt;
  boost::urls::url directory = parsed(*base);
  if (!directory.encoded_path().ends_with("/")) set_path(directory, std::string(directory.encoded_path()) + "/");
  auto resolved = resolve_url(UrlText::make(std::string(directory.buffer())), p);
  if (!resolved) return std::nullopt;
  return from_url(std::move(*resolved));
}

std::optional<std::string> SourcePath::file_name() const {
  std::string_view text;
  if (auto* file = as_file()) {
    auto parts = components(file->native());
    // The root, ".." and the empty path have no name. Trailing separators are not components, so
    // "a/" still gives "a" here, whereas a library path or URL that ends in '/' gives none.
    if (parts.empty() || parts.back().kind != ComponentKind::Normal) return std::nullopt;
    if (i_tarno_compiler::first_invalid_utf8(parts.back().text)) return std::nullopt;
    return std::string(parts.back().text);
  }
  // Declared outside the branch because `text` views its buffer until the name is copied out.
  boost::urls::url url;
  if (as_builtin()) {
    text = *as_builtin();
  } else {
    url = parsed(*as_url());
    text = url.encoded_path();
  }
  std::string_view last = text.substr(text.rfind('/') == std::string_view::npos ? 0 : text.rfind('/') + 1);
  if (last.empty()) return std::nullopt;
  return std::string(last);
}

std::filesystem::path SourcePath::to_legacy_path() const {
  if (auto* file = as_file()) return *file;
  return std::filesystem::path(display());
}

bool SourcePath::operator==(const SourcePath& other) const {
  if (kind() != other.kind()) return false;
  switch (kind()) {
    // Compares components, so "/a//b" equals "/a/b". The text of a URL can be compared directly,
    // as it is already in normal form.
    case Kind::File: return components(as_file()->native()) == components(other.as_file()->native());
    case Kind::Builtin: return *as_builtin() == *other.as_builtin();
    case Kind::Url: return as_url()->text() == other.as_url()->text();
  }
  return false;
}

bool SourcePath::operator<(const SourcePath& other) const {
  if (kind() != other.kind()) return kind() < other.kind();
  switch (kind()) {
    // Component order differs from plain text order: "/a/b" comes before "/a-b", because "a" is
    // less than "a-b", although '-' sorts before '/'.
    case Kind::File: return components(as_file()->native()) < components(other.as_file()->native());
    case Kind::Builtin: return *as_builtin() < *other.as_builtin();
    case Kind::Url: return as_url()->text() < other.as_url()->text();
  }
  return false;
}

std::size_t SourcePath::hash() const {
  std::size_t seed = static_cast<std::size_t>(kind());
  auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
  switch (kind()) {
    case Kind::File:
      // Hashes the components that equality compares and not the raw text; otherwise "/a//b" and
      // "/a/b" would be equal with different hashes, and a hash table could hold both.
      for (const PathComponent& part : components(as_file()->native())) {
        mix(static_cast<std::size_t>(part.kind));
        mix(std::hash<std::string_view>{}(part.text));
      }
      break;
    case Kind::Builtin: mix(std::hash<std::string_view>{}(*as_builtin())); break;
    case Kind::Url: mix(std::hash<std::string_view>{}(as_url()->text())); break;
  }
  return seed;
}

}  // namespace i_tarno_compiler
