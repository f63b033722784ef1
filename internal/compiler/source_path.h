// Where a source lives: a file path, a URL, or a path in the embedded widget
// library. Every source file of a compilation carries one; its display form is
// what diagnostics show.
//
// Only lexical operations here: nothing touches the file system.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace i_tarno_compiler::source_path {

// An absolute URL, kept in its text form.
struct Url {
  std::string text;
  bool operator==(const Url&) const = default;
  auto operator<=>(const Url&) const = default;
};

class SourcePath {
 public:
  SourcePath() = default;  // the empty file path
  static SourcePath file(std::filesystem::path path) { return SourcePath(Kind{std::move(path)}); }
  static SourcePath url(Url url) { return SourcePath(Kind{std::move(url)}); }
  // A path inside the embedded library, without the "builtin:/" prefix.
  static SourcePath builtin(std::string library_path) { return SourcePath(Kind{Builtin{std::move(library_path)}}); }
  // The local path of a file URL or a URL of the embedded library, else the URL itself.
  static SourcePath from(const Url& url);

  const std::filesystem::path* as_file() const { return std::get_if<std::filesystem::path>(&value_); }
  const Url* as_url() const { return std::get_if<Url>(&value_); }
  const std::string* as_builtin() const {
    auto* b = std::get_if<Builtin>(&value_);
    return b ? &b->path : nullptr;
  }
  bool empty() const {
    auto* file = as_file();
    return file && file->empty();
  }

  // The file path's text (lossy when not UTF-8), the URL, or "builtin:/" and the library path.
  std::string display() const;

  bool operator==(const SourcePath&) const = default;
  bool operator<(const SourcePath& other) const;

 private:
  struct Builtin {
    std::string path;
    bool operator==(const Builtin&) const = default;
  };
  using Kind = std::variant<std::filesystem::path, Url, Builtin>;
  explicit SourcePath(Kind value) : value_(std::move(value)) {}
  Kind value_;
};

// Parses an absolute URL; accepts it only when its scheme is longer than one
// character, so that a Windows drive letter such as "c:" is not taken for a scheme.
std::optional<Url> parse_url(std::string_view text);

// The path normalised lexically: "." components dropped, ".." resolved against
// a preceding normal component.
SourcePath clean_path(const std::filesystem::path& path);

}  // namespace i_tarno_compiler::source_path
