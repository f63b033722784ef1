/*
 * Builds completion items from a fixed macro table, from the compiler's key lookup and from the
 * file system. A path string arrives by one of two routes: a closed string token is cut at the
 * cursor by `directory_items`, while an unclosed one is found by walking tokens back to its lone
 * quote. Both routes read the disk through `directory_listing` and then pass through
 * `with_library_files`, which adds the widget library names for imports. No state is kept between
 * calls, so each answer shows the directory as it is at that moment. An empty optional means "no
 * answer here" and differs from an empty list.
 */
#include "lsp/language/completion/macro_items.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <unicode/utf8.h>

#include "compiler/lookup/keys_lookup.h"
#include "lsp/language/completion/syntax_queries.h"

namespace tarno_lsp::language::completion {
using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::SyntaxToken;

namespace {

struct Macro {
  std::string_view label;
  std::string_view snippet;
};

// The order here is the order of the answer. `$1` is where the cursor lands, and
// `${1|circle,ellipse|}` offers a choice. No entry carries the `@`, because it is already in the
// text.
constexpr std::array<Macro, 7> kMacros{{
    {"tr(..)", "tr(\"$1\")"},
    {"keys(..)", "keys($1)"},
    {"markdown(..)", "markdown(\"$1\")"},
    {"image-url(..)", "image-url(\"$1\")"},
    {"linear-gradient(..)", "linear-gradient($1)"},
    {"radial-gradient(..)", "radial-gradient(${1|circle,ellipse|}, $2)"},
    {"conic-gradient(..)", "conic-gradient($1)"},
}};

// Whether the first `length` bytes of `text` end on a character boundary.
bool on_char_boundary(std::string_view text, std::size_t length) {
  // A byte of the form 10xxxxxx continues a character, so a cut before one splits it: for the
  // bytes C3 A9 and length 1, A9 & C0 is 80 and the answer is false. The size test comes first so
  // that `text[length]` stays in range.
  return length >= text.size() || (static_cast<unsigned char>(text[length]) & 0xC0) != 0x80;
}

bool is_valid_utf8(std::string_view text) {
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 code = 0;
    // The macro advances `i` itself, which is why the loop header has no increment, and it sets
    // `code` negative for an ill-formed sequence.
    U8_NEXT(text.data(), i, length, code);
    if (code < 0) return false;
  }
  return true;
}

// The entries of the directory that `typed`, a path written in `file`, names
// up to its last `/`.
std::optional<std::vector<CompletionItem>> directory_listing(const std::filesystem::path& file,
                                                             std::string_view typed) {
  std::filesystem::path directory = file.parent_path();
  // Only the part before the last `/` picks the directory: for "sub/in" that is "sub", and "in" is
  // left for the editor to filter by. Without a slash the file's own directory is listed.
  if (auto slash = typed.rfind('/'); slash != std::string_view::npos)
    directory /= std::filesystem::path(std::string(typed.substr(0, slash)));

  std::error_code error;
  std::filesystem::directory_iterator entries(directory, error);
  // A directory that is missing or can't be opened gives no list, whereas an existing empty one
  // gives an empty list.
  if (error) return std::nullopt;
  std::vector<CompletionItem> items;
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
    // A failure midway keeps the entries read so far, so the list can be partial.
    if (error) break;
    std::string name = it->path().filename().string();
    // Labels are sent as JSON, which has to be valid UTF-8, so a name in another encoding is left
    // out.
    if (!is_valid_utf8(name)) continue;
    std::error_code type_error;
    // The link itself is examined, not its target: a link to a directory is listed as a file, and
    // a dangling link still appears.
    auto status = it->symlink_status(type_error);
    if (type_error) continue;
    CompletionItem item{.label = name, .detail = ""};
    if (std::filesystem::is_directory(status)) {
      item.kind = ItemKind::Folder;
      // The trailing slash makes the next request list the inside of this folder.
      item.insert_text = name + "/";
    } else {
      item.kind = ItemKind::File;
    }
    items.push_back(std::move(item));
  }
  std::sort(items.begin(), items.end(),
            [](const CompletionItem& a, const CompletionItem& b) { return a.label < b.label; });
  return items;
}

std::optional<std::vector<CompletionItem>> directory_items(const i_tarno_compiler::SyntaxToken& token,
                                                           std::uint32_t offset) {
  const auto* file = token.source_file()->path().as_file();
  if (!file) return std::nullopt;
  std::string_view text = token.text();
  auto start = token.text_range().start;
  // Rejects a cursor on or before the opening quote. Testing `offset <= start` first also keeps
  // the unsigned subtraction from wrapping. Past this line the token has at least one byte, so
  // `front()` below is valid.
  if (offset <= start || offset - start > text.size()) return std::nullopt;
  std::size_t typed_end = offset - start;
  if (!on_char_boundary(text, typed_end) || text.front() != '"') return std::nullopt;
  // For the token `"sub/in"` starting at 20 and a cursor at 27, `typed_end` is 7 and the text
  // passed on is "sub/in", without either quote.
  return directory_listing(*file, text.substr(1, typed_end - 1));
}

// The directory items, then for an import the widget library files that a
// bare name imports.
std::optional<std::vector<CompletionItem>> with_library_files(std::optional<std::vector<CompletionItem>> items,
                                                              bool import, std::string_view typed, bool interfaces) {
  if (import && typed.find('/') == std::string_view::npos) {
    // With the cursor on the opening quote there is no directory list, yet an import still gets
    // the library names, so a list is created for them.
    if (!items) items.emplace();
    items->push_back(CompletionItem{.label = "std-widgets.tarno", .kind = ItemKind::File, .detail = ""});
    if (interfaces)
      items->push_back(CompletionItem{.label = "std-widget-interfaces.tarno", .kind = ItemKind::File, .detail = ""});
  }
  return items;
}

std::optional<SyntaxToken> previous_significant(const SyntaxToken& token) {
  auto previous = token.prev_token();
  while (previous && (previous->kind() == SyntaxKind::Whitespace || previous->kind() == SyntaxKind::Comment))
    previous = previous->prev_token();
  return previous;
}

}  // namespace

std::optional<std::vector<CompletionItem>> macro_completions(const i_tarno_compiler::SyntaxToken& token,
                                                             bool snippets) {
  if (!is_after_at(token)) return std::nullopt;
  std::vector<CompletionItem> items;
  items.reserve(kMacros.size());
  for (const auto& macro : kMacros) {
    CompletionItem item{.label = std::string(macro.label), .detail = ""};
    // Without snippet support the item keeps just its label, so that no literal `$1` ends up in
    // the text.
    if (snippets) {
      item.insert_text = std::string(macro.snippet);
      item.insert_text_format = kSnippetFormat;
    }
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<CompletionItem> at_keys_completions(const i_tarno_compiler::LookupCtx& ctx) {
  std::vector<CompletionItem> items;
  i_tarno_compiler::KeysLookup().for_each_entry(ctx, [&](const i_tarno_compiler::LookupEntry& entry) {
    items.push_back(CompletionItem{.label = std::string(entry.name()), .kind = ItemKind::EnumMember, .detail = ""});
    // Returning false lets the lookup go on to the next key.
    return false;
  });
  for (std::string_view modifier : {"Shift", "Alt"}) {
    items.push_back(CompletionItem{
        .label = std::string(modifier) + "?",
        .kind = ItemKind::Keyword,
        .detail = "Ignore the " + std::string(modifier) + " modifier when matching this shortcut",
    });
  }
  return items;
}

std::optional<std::vector<CompletionItem>> string_completion(const i_tarno_compiler::SyntaxToken& token,
                                                             std::uint32_t offset, bool interfaces) {
  // The whole token text is passed as `typed`, so a `/` after the cursor also suppresses the
  // library files.
  return with_library_files(directory_items(token, offset), token.parent().kind() == SyntaxKind::ImportSpecifier,
                            token.text(), interfaces);
}

std::optional<std::optional<std::vector<CompletionItem>>> unclosed_string_completion(const SyntaxToken& token,
                                                                                     std::uint32_t offset,
                                                                                     bool interfaces) {
  const auto& text = token.source_file()->text();
  if (!text || offset > text->size()) return std::nullopt;
  // The search starts one byte before the cursor, so a newline right at the cursor does not count
  // as the start of its line: in "ab\ncd" with offset 2 nothing is found and `from` is 0.
  const auto line_start = text->rfind('\n', offset == 0 ? 0 : offset - 1);
  const std::size_t from = line_start == std::string::npos ? 0 : line_start + 1;
  // A quote the lexer found no partner for is a one-character error token.
  std::optional<SyntaxToken> quote;
  // Goes back only over tokens that reach into the cursor's line. A quote must end at or before
  // the cursor, so one to its right is ignored.
  for (std::optional<SyntaxToken> at = token; at && at->text_range().end > from; at = at->prev_token())
    if (at->kind() == SyntaxKind::Error && at->text() == "\"" && at->text_range().end <= offset) {
      quote = at;
      break;
    }
  if (!quote) return std::nullopt;
  const std::string_view typed =
      std::string_view(*text).substr(quote->text_range().end, offset - quote->text_range().end);
  auto before = previous_significant(*quote);
  const bool import = before && before->kind() == SyntaxKind::Identifier && before->text() == "from";
  bool image = false;
  // Reads `@image-url(` backwards. Blanks and comments may surround the name's right side, but the
  // `@` must directly precede the name.
  if (before && before->kind() == SyntaxKind::LParent)
    if (auto name = previous_significant(*before); name && name->text() == "image-url")
      if (auto at = name->prev_token(); at && at->kind() == SyntaxKind::At) image = true;
  const auto* file = token.source_file()->path().as_file();
  // The outer optional is set and the inner one empty: the cursor is inside a string, but one that
  // gets no items.
  if (!import && !image) return std::optional<std::vector<CompletionItem>>();
  return with_library_files(file ? directory_listing(*file, typed) : std::nullopt, import, typed, interfaces);
}

}  // namespace tarno_lsp::language::completion
