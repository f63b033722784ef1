// Where a source lives: a file path, a path in the embedded widget library, or
// any other URL. Documents, diagnostics and resources are keyed by it; its
// display form is what diagnostics show.
//
// Only lexical operations here: nothing touches the file system. URLs follow
// the WHATWG rules (opaque paths such as "untitled:Untitled-1" cannot serve as
// a base; special schemes take "\" for "/"), layered over Boost.URL's RFC 3986
// parser, which alone would accept or reject the wrong texts.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace i_tarno_compiler {

// A parsed absolute URL in its WHATWG-normalised form; equal URLs have equal
// texts.
// Only the parsers below make one, so the text is always such a form; the
// parsed structure lives in source_path.cpp alone.
class Url {
 public:
  std::string_view text() const { return text_; }
  // The text before the first ':', which every absolute URL has.
  std::string_view scheme() const { return std::string_view(text_).substr(0, text_.find(':')); }
  // The percent-decoded path and host, read from the text.
  std::string path() const;
  std::string host() const;
  bool operator==(const Url& other) const { return text_ == other.text_; }

 private:
  friend struct UrlText;
  explicit Url(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// Parses `text` as an absolute URL; accepts it only when its scheme has at
// least two characters, so that a Windows drive such as "c:" is not a scheme.
std::optional<Url> parse_url(std::string_view text);
// Resolves the reference `text` against `base` (WHATWG reference resolution:
// "." and ".." segments removed, never above the root). Nothing when the base
// has an opaque path or the reference does not parse.
std::optional<Url> resolve_url(const Url& base, std::string_view text);

// The path normalised lexically: "." components dropped, ".." resolved against
// a preceding name, never climbing above a root; "." when that leaves nothing
// of a non-empty path.
std::filesystem::path clean_path(const std::filesystem::path& path);
// A Windows absolute path, a URL, or a text starting with "/".
bool is_absolute_path(std::string_view text);

class SourcePath {
 public:
  enum class Kind { File, Builtin, Url };

  SourcePath() = default;  // the empty file path
  // A file path as given; `from_path` is the cleaning constructor.
  static SourcePath file(std::filesystem::path path) { return SourcePath(Value{std::move(path)}); }
  // A path inside the embedded library, without "builtin:/"; leading "/" dropped.
  static SourcePath builtin(std::string_view library_path);
  // A written path: a URL when it parses as one, else the cleaned file path.
  static SourcePath from_path(const std::filesystem::path& path);
  // A local "file" URL (no host or "localhost") or a "builtin" URL; else nothing.
  static std::optional<SourcePath> from_file_url(const Url& url);
  // `from_file_url` when it gives a value, else the URL itself.
  static SourcePath from_url(Url url);

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  const std::filesystem::path* as_file() const { return std::get_if<std::filesystem::path>(&value_); }
  const std::string* as_builtin() const {
    auto* b = std::get_if<Builtin>(&value_);
    return b ? b->name.get() : nullptr;
  }
  const Url* as_url() const { return std::get_if<Url>(&value_); }
  bool empty() const {
    auto* file = as_file();
    return file && file->empty();
  }

  // The file path's text (lossy when not UTF-8), "builtin:/" and the library
  // path, or the URL.
  std::string display() const;
  // "File(\"...\")", "Builtin(\"...\")" or "Url(ForeignUrl(...))".
  std::string debug() const;

  // A "file" URL for an absolute file path, "builtin:/..." for a library path,
  // the URL itself; nothing for a relative file path.
  std::optional<Url> to_url() const;
  // The containing directory; itself when it has none (a root, an opaque URL).
  SourcePath parent() const;
  // `reference` resolved with this path taken as a directory; nothing when a
  // URL resolution fails. Backslashes in `reference` count as "/".
  std::optional<SourcePath> join(std::string_view reference) const;
  // The last name of the path; nothing for a directory, a root or a name that
  // is not UTF-8.
  std::optional<std::string> file_name() const;
  // The file path, or the display text as a path.
  std::filesystem::path to_legacy_path() const;

  // File paths compare by components: "a//b/" equals "a/b", "./a" differs from "a".
  bool operator==(const SourcePath& other) const;
  bool operator<(const SourcePath& other) const;
  std::size_t hash() const;

 private:
  struct Builtin {
    // Shared so that copies of a library path do not allocate.
    std::shared_ptr<const std::string> name;
  };
  using Value = std::variant<std::filesystem::path, Builtin, Url>;
  explicit SourcePath(Value value) : value_(std::move(value)) {}
  Value value_;
};

}  // namespace i_tarno_compiler

template <>
struct std::hash<i_tarno_compiler::SourcePath> {
  std::size_t operator()(const i_tarno_compiler::SourcePath& path) const { return path.hash(); }
};
