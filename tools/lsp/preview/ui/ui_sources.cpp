/*
 * Serves the embedded files by name and compiles the editing UI from them without touching the
 * disk for its own paths. The embedded table becomes a static list on first use, and lookups, the
 * sources key and the compiler hooks all read that list. A name turns into a URL path for the
 * compiler, and the import, image and resource hooks turn such paths back into names before
 * looking them up.
 */
#include "lsp/preview/ui/ui_sources.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

#include "common/internal_error.h"
#include "compiler/llr/deserialize.h"
#include "compiler/loader/experimental_features.h"
#include "lsp/preview/ui/embedded_files.h"

namespace tarno_lsp::preview::ui {

using i_tarno_compiler::SourcePath;

namespace {

// The length comes from the table, so contents with zero bytes, such as images, are kept whole;
// nothing is copied.
std::string_view text_of(const embedded::EmbeddedFile& file) {
  return {reinterpret_cast<const char*>(file.data), file.size};
}

// Must run once, as the static in `ui_files` ensures: a second call would append to the same
// `names` and could move the strings that the first list points into.
std::vector<UiFile> make_files() {
  // The names live as long as the program: the table is static data.
  static std::vector<std::string> names;
  std::vector<UiFile> files;
  const embedded::EmbeddedFile* table = embedded::files();
  names.reserve(embedded::file_count());
  for (std::size_t i = 0; i < embedded::file_count(); ++i) {
    std::string directory = table[i].directory;
    // Directory "icons" and name "reload.svg" give "icons/reload.svg"; a file at the root gets no
    // leading slash.
    names.push_back(directory.empty() ? std::string(table[i].name) : directory + "/" + table[i].name);
  }
  // Views are taken after `names` has stopped growing, since a reallocation would leave views of
  // short strings dangling.
  for (std::size_t i = 0; i < embedded::file_count(); ++i) files.push_back({names[i], text_of(table[i])});
  return files;
}

}  // namespace

const std::vector<UiFile>& ui_files() {
  static const std::vector<UiFile> files = make_files();
  return files;
}

// Each hash starts from the one before, so the key depends on the order of the files as well as on
// their names and contents.
std::uint64_t ui_sources_key() {
  std::uint64_t key = i_tarno_compiler::llr::fnv1a(std::string_view());
  for (const UiFile& file : ui_files()) {
    // Each part ends in a zero byte or a length, so no two lists of files run together.
    key = i_tarno_compiler::llr::fnv1a(file.name, key);
    // The explicit length of 1 is needed: a view built from the bare literal would stop at the
    // zero byte and be empty.
    key = i_tarno_compiler::llr::fnv1a(std::string_view("\0", 1), key);
    key = i_tarno_compiler::llr::fnv1a(std::to_string(file.contents.size()), key);
    key = i_tarno_compiler::llr::fnv1a(file.contents, key);
  }
  return key;
}

// Leading slashes are dropped, so "/icons/reload.svg" finds "icons/reload.svg"; otherwise the
// match is exact and case-sensitive.
std::optional<std::string_view> ui_file(std::string_view name) {
  while (name.starts_with("/")) name.remove_prefix(1);
  for (const UiFile& file : ui_files())
    if (file.name == name) return file.contents;
  return std::nullopt;
}

// The name need not belong to an embedded file, but one that does not form a URL counts as a fault
// of the program.
SourcePath ui_path(std::string_view name) {
  auto url = i_tarno_compiler::parse_url(std::string(kScheme) + "/" + std::string(name));
  if (!url) i_tarno_common::internal_error("the editing UI's paths parse as URLs");
  return SourcePath::from_url(std::move(*url));
}

// The inverse of `ui_path`. It checks the prefix and not whether the file exists, so callers still
// have to handle a failed `ui_file`.
std::optional<std::string> ui_name(const SourcePath& path) {
  if (path.kind() != SourcePath::Kind::Url) return std::nullopt;
  std::string text = path.display();
  std::string prefix = std::string(kScheme) + "/";
  if (!text.starts_with(prefix)) return std::nullopt;
  return text.substr(prefix.size());
}

namespace {

// Each group of three bytes becomes four digits, with "=" filling a short last group: the single
// byte "M" (0x4D) gives the word 0x4D0000, digits 19 and 16, and so "TQ==".
std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    std::uint32_t word = static_cast<std::uint8_t>(bytes[i]) << 16;
    // Without the unsigned cast, a byte of 0x80 or more would be sign-extended and overwrite the
    // bits of the byte before it.
    if (left > 1) word |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    if (left > 2) word |= static_cast<std::uint8_t>(bytes[i + 2]);
    out += kDigits[(word >> 18) & 63];
    out += kDigits[(word >> 12) & 63];
    out += left > 1 ? kDigits[(word >> 6) & 63] : '=';
    out += left > 2 ? kDigits[word & 63] : '=';
  }
  return out;
}

}  // namespace

std::optional<std::string> data_url(std::string_view url) {
  auto parsed = i_tarno_compiler::parse_url(url);
  if (!parsed) return std::nullopt;
  std::optional<std::string> name = ui_name(SourcePath::from_url(std::move(*parsed)));
  if (!name) return std::nullopt;
  std::optional<std::string_view> contents = ui_file(*name);
  if (!contents) return std::nullopt;
  // The type follows the name's ending and not the contents; an ending other than these two gets
  // the generic type.
  std::string_view type = name->ends_with(".svg")   ? "image/svg+xml"
                          : name->ends_with(".png") ? "image/png"
                                                    : "application/octet-stream";
  return "data:" + std::string(type) + ";base64," + base64(*contents);
}

i_tarno_compiler::CompilerConfiguration ui_configuration() {
  i_tarno_compiler::CompilerConfiguration config;
  config.style = "fluent";
  config.translation_domain = "tarno-lsp";
  config.experimental_features |=
      i_tarno_compiler::feature_bit(i_tarno_compiler::ExperimentalFeature::ComponentContainer);
  config.import_fallback =
      std::make_shared<std::function<i_tarno_compiler::Task<i_tarno_compiler::FileLoadResult>(const SourcePath&)>>(
          [](const SourcePath& path) -> i_tarno_compiler::Task<i_tarno_compiler::FileLoadResult> {
            std::optional<std::string> name = ui_name(path);
            // Three outcomes are kept apart: no value for a path outside the UI, the text for an
            // embedded file, and a read error for a UI path with no file behind it.
            if (!name) co_return std::nullopt;
            if (auto contents = ui_file(*name)) co_return std::string(*contents);
            co_return tl::unexpected(i_tarno_compiler::ReadError{
                std::make_error_code(std::errc::no_such_file_or_directory), "No such file or directory"});
          });
  // Images of the UI become data URLs at compile time: the run-time image
  // loader reads files and the widget library, not these paths.
  config.resource_url_mapper =
      std::make_shared<std::function<i_tarno_compiler::Task<std::optional<std::string>>(std::string_view)>>(
          [](std::string_view url) -> i_tarno_compiler::Task<std::optional<std::string>> { co_return data_url(url); });
  return config;
}

namespace {

tarno_interpreter::ResourceLoader ui_resources() {
  return [](const SourcePath& path) -> tl::expected<tarno_interpreter::ResourceBytes, std::string> {
    std::optional<std::string> name = ui_name(path);
    if (name) {
      if (auto contents = ui_file(*name))
        return tarno_interpreter::ResourceBytes::from(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(contents->data()), contents->size()));
      // A missing UI file fails here and does not go on to the disk read below, which is for paths
      // outside the UI.
      return tl::unexpected("no such file of the editing UI: " + *name);
    }
    auto bytes = i_tarno_compiler::read_to_bytes(path);
    if (!bytes) return tl::unexpected(bytes.error().message);
    return tarno_interpreter::ResourceBytes::from(std::span<const std::uint8_t>(*bytes));
  };
}

}  // namespace

UiBuild compile_ui_source(std::string_view name) {
  UiBuild build;
  std::optional<std::string_view> source = ui_file(name);
  if (!source) i_tarno_common::internal_error("no embedded source of the editing UI named " + std::string(name));
  tarno_interpreter::BuildResult result =
      tarno_interpreter::build_from_source(std::string(*source), ui_path(name), ui_configuration(), ui_resources());
  for (auto& diagnostic : result.diagnostics) {
    using i_tarno_compiler::DiagnosticLevel;
    // Diagnostics of other levels are dropped, so they cannot hold back the root below.
    if (diagnostic.level == DiagnosticLevel::Error || diagnostic.level == DiagnosticLevel::Warning)
      build.diagnostics.push_back(std::move(diagnostic));
  }
  // One warning is enough to leave the root empty. A source that yields neither components nor
  // such diagnostics leaves both fields empty, so test `root` itself.
  if (!result.components.empty() && build.diagnostics.empty()) {
    // The root source exports one component; a library source may export several.
    auto found = result.components.find("PreviewUi");
    build.root = found != result.components.end() ? found->second : result.components.begin()->second;
  }
  return build;
}

UiBuild compile_preview_ui() { return compile_ui_source(kRootSource); }

}  // namespace tarno_lsp::preview::ui
