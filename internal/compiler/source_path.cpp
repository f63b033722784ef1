/*
 * Turns URL text into source paths, orders and prints them, and tidies file paths by their text
 * alone. A URL first passes parse_url, which refuses one-letter schemes, and SourcePath::from then
 * picks the file, library or plain URL form. The display form puts back the library prefix that
 * from strips.
 */
#include "compiler/source_path.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <vector>

#include "compiler/lexer.h"

namespace i_tarno_compiler::source_path {

namespace {

constexpr std::string_view kBuiltinPrefix = "builtin:/";

// Replaces invalid UTF-8 sequences by U+FFFD, as a lossy display should.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    auto [c, len] = lexer::decode_utf8(bytes, i);
    // An invalid byte is told from a real U+FFFD by its length: the real character takes three
    // bytes and is copied like other text.
    if (c == 0xFFFD && len == 1)
      out.append("\xEF\xBF\xBD");
    else
      out.append(bytes.substr(i, len));
    i += len;
  }
  return out;
}

}  // namespace

std::string SourcePath::display() const {
  if (auto* file = as_file()) return lossy_utf8(file->native());
  if (auto* url = as_url()) return url->text;
  return std::string(kBuiltinPrefix) + *as_builtin();
}

bool SourcePath::operator<(const SourcePath& other) const {
  // Paths of different kinds sort by variant position: files, then URLs, then library paths. Past
  // this line both sides hold the same kind, so the pointers taken from the other side are not
  // null.
  if (value_.index() != other.value_.index()) return value_.index() < other.value_.index();
  if (auto* file = as_file()) return *file < *other.as_file();
  if (auto* url = as_url()) return url->text < other.as_url()->text;
  return *as_builtin() < *other.as_builtin();
}

std::optional<Url> parse_url(std::string_view text) {
  auto parsed = boost::urls::parse_absolute_uri(text);
  if (!parsed) return std::nullopt;
  if (parsed->scheme().size() <= 1) return std::nullopt;
  return Url{std::string(parsed->buffer())};
}

SourcePath SourcePath::from(const Url& url) {
  auto parsed = boost::urls::parse_uri(url.text);
  if (parsed) {
    if (parsed->scheme() == "file") {
      std::string path = parsed->path();  // percent-decoded
      // A file URL with an empty path names no file and stays a URL.
      if (!path.empty()) return SourcePath::file(std::filesystem::path(path));
    }
    if (parsed->scheme() == "builtin") {
      std::string path = parsed->path();
      while (!path.empty() && path.front() == '/') path.erase(0, 1);
      return SourcePath::builtin(path);
    }
  }
  // Other schemes, and text that does not parse, are kept unchanged as a URL.
  return SourcePath::url(url);
}

SourcePath clean_path(const std::filesystem::path& path) {
  std::filesystem::path root = path.root_path();
  std::vector<std::filesystem::path> parts;
  for (const auto& component : path.relative_path()) {
    if (component == "." || component.empty()) continue;
    // "a/./b/../c" becomes "a/c". A leading ".." of a relative path has nothing to cancel, so
    // "../../x" keeps both.
    if (component == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
      continue;
    }
    // ".." directly below the root stays at the root.
    if (component == ".." && parts.empty() && !root.empty()) continue;
    parts.push_back(component);
  }
  std::filesystem::path result = root;
  for (const auto& part : parts) result /= part;
  // A path that cancels out, such as "a/..", becomes "." so that it is not mistaken for the empty
  // path; an empty input stays empty.
  if (result.empty() && !path.empty()) result = ".";
  return SourcePath::file(result);
}

}  // namespace i_tarno_compiler::source_path
