/*
 * Carries a finished Tarno rename over into the Rust and C++ files of the workspace. Scheduling
 * copies the open host files and spawns a coroutine that works out the workspace folders, asks the
 * user, and goes on only if the search button comes back. From there data flows one way: the
 * member and its new name become an old-to-new map, the folders a sorted file list, each file a
 * list of byte ranges and then editor positions, and all edits leave in one request. The
 * coroutines keep their working data in one HostLanguageFollowup value, whose declined flag is
 * shared with the context it came from.
 */
#include "lsp/language/host_language_search.h"

#include <algorithm>
#include <deque>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <system_error>
#include <unordered_set>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "common/protocol/records.h"
#include "compiler/generator/accessor_names.h"
#include "compiler/syntax/names.h"
#include "editor-preview/document_cache.h"
#include "editor-preview/editing.h"
#include "lsp/session/logging.h"

namespace tarno_lsp::language {
namespace protocol = i_tarno_common::protocol;
namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

namespace ep = i_tarno_editor_preview;
using i_tarno_compiler::AccessorKind;

// Supplies a display name for a folder that came without one. Trailing slashes go first, so
// /home/me/app/ yields app and not an empty string; text made of slashes alone does yield an empty
// name.
std::string last_segment(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  const std::size_t slash = text.rfind('/');
  return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

// These titles are the button labels and also the answer codes: the client returns the title of
// the chosen action, and run_host_language_rename_followup compares it with these same constants.
// Both sides must keep using them, or a click would fall through to the skip branch.
const char* const search_title = "🔍 Search & Replace Rust/C++ accessors";
const char* const skip_title = "⏩ Skip";
const char* const never_title = "⏭️ Skip and don't ask again";

std::string_view kind_word(HostLanguageMemberKind kind) {
  switch (kind) {
    case HostLanguageMemberKind::Property: return "property";
    case HostLanguageMemberKind::Callback: return "callback";
    case HostLanguageMemberKind::Function: return "function";
  }
  return "property";
}

// Decides which accessor names are searched for. A kind left out here never reaches the accessor
// map, so its uses in host code would keep the old name without any message.
std::vector<AccessorKind> accessor_kinds(HostLanguageMemberKind kind) {
  switch (kind) {
    case HostLanguageMemberKind::Property: return {AccessorKind::Get, AccessorKind::Set};
    case HostLanguageMemberKind::Callback: return {AccessorKind::Invoke, AccessorKind::On};
    case HostLanguageMemberKind::Function: return {AccessorKind::Invoke};
  }
  return {};
}

// Ignores ASCII case, so Main.CPP counts as cpp. A file called just .h has no extension under the
// std::filesystem rules and is turned down. The same test picks files on disk and open editor
// buffers, which keeps the two sets in line.
bool is_scanned_extension(const fs::path& path) {
  std::string extension = path.extension().string();
  if (extension.empty()) return false;
  extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  for (std::string_view scanned : {"rs", "h", "hh", "hpp", "cc", "cpp", "cxx"})
    if (extension == scanned) return true;
  return false;
}

// Matches the bare directory name exactly and with case, at any depth below a workspace folder.
// The workspace folder itself is not tested, so a project opened from a directory called build is
// still scanned.
bool is_excluded_directory(const fs::path& name) {
  const std::string text = name.string();
  for (std::string_view excluded : {"out", "dist", ".git", "build", "target", "node_modules"})
    if (text == excluded) return true;
  return false;
}

// The local directory of a folder URI: a path from '/', on no host but this one.
std::optional<fs::path> local_directory(const std::string& uri) {
  auto parsed = boost::urls::parse_uri(uri);
  if (!parsed) return std::nullopt;
  if (parsed->has_authority() && !parsed->host().empty() && parsed->host() != "localhost") return std::nullopt;
  // path() returns the percent-decoded form, which is what the file system needs: a%20b in the URI
  // becomes a directory name with a real space.
  std::string path = parsed->path();
  if (path.empty() || path.front() != '/') return std::nullopt;
  return fs::path(path);
}

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // The cast to a 32-bit length relies on the caller having checked the size first; scan_host_file
  // does so against the 1 MiB limit.
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    // U8_NEXT moves past an ill-formed sequence and reports it as a negative code point, so one
    // bad byte is enough to reject the text.
    if (c < 0) return false;
  }
  return true;
}

std::optional<std::string> read_file(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  // The size is looked up before the file is opened, so an oversized file is never loaded. A file
  // of exactly 1048576 bytes still passes.
  if (error || size > max_host_language_file_size) return std::nullopt;
  // Binary mode keeps line endings as they are on disk. The byte offsets found later are turned
  // into editor positions, and translated line endings would shift them.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

std::string plural(std::size_t count) { return count == 1 ? "" : "s"; }

// The folders the client reports, when it can; otherwise those of the
// initialize parameters.
boost::asio::awaitable<std::vector<WorkspaceFolder>> workspace_folders(const ServerNotifier& notifier,
                                                                      const json::value& init_param) {
  // The client is asked only if it announced the capability during initialisation. Its answer
  // reflects the folders open now, while the initialize parameters show those at start-up.
  const json::value* flag = protocol::find_path(init_param, {"capabilities", "workspace", "workspaceFolders"});
  if (flag && flag->is_bool() && flag->get_bool()) {
    if (auto pending = notifier.send_request("workspace/workspaceFolders", nullptr)) {
      auto answer = co_await pending->wait();
      std::vector<WorkspaceFolder> folders;
      if (answer && answer->is_array()) {
        for (const json::value& folder : answer->get_array()) {
          const json::value* uri = folder.is_object() ? folder.get_object().if_contains("uri") : nullptr;
          if (uri == nullptr || !uri->is_string()) {
            // One malformed entry discards the whole answer, so the search falls back to the
            // initialize parameters instead of covering only part of the workspace.
            folders.clear();
            break;
          }
          const json::value* name = folder.get_object().if_contains("name");
          folders.push_back({std::string(uri->get_string()),
                             name && name->is_string() ? std::string(name->get_string()) : std::string()});
        }
      }
      // An empty list here stands for a failed request, a null answer, an empty array or a
      // malformed entry alike; each of them ends in the fallback below.
      if (!folders.empty()) co_return folders;
    }
  }
  co_return resolve_workspace_folders(init_param);
}

// Built outside the coroutines: GCC 12 cannot brace-initialise with string
// literals inside one.
json::value prompt_params(const HostLanguageRenameTarget& target) {
  const std::string message = fmt::format(
      "Tarno {} '{}' is exposed to host language code. Search & Replace the Rust/C++ code with the new accessors? "
      "(The Tarno rename has already been applied.)",
      kind_word(target.kind), target.name);
  json::array actions;
  // The action order is the order in which the choices are offered. Only the title is sent, so the
  // title is all that can identify the choice in the answer.
  for (const char* title : {search_title, skip_title, never_title}) actions.push_back(json::object{{"title", title}});
  return json::object{{"type", 3}, {"message", message}, {"actions", std::move(actions)}};
}

json::value accessor_rename_edit_params(json::value edit) {
  return json::object{{"label", "Search & Replace Rust/C++ accessors for Tarno rename"}, {"edit", std::move(edit)}};
}

// Both parameters are taken by value, so they live in the coroutine frame and outlast the call
// that spawned the task. The folders have to be filled in before the follow-up is moved into the
// next coroutine, which treats an empty list as a failed scan.
boost::asio::awaitable<void> followup_task(json::value init_param, HostLanguageFollowup followup) {
  followup.folders = co_await workspace_folders(followup.notifier, init_param);
  co_await run_host_language_rename_followup(std::move(followup));
}

}  // namespace

std::vector<WorkspaceFolder> resolve_workspace_folders(const json::value& init_param) {
  const json::object* params = init_param.if_object();
  if (params == nullptr) return {};
  std::vector<WorkspaceFolder> folders;
  if (const json::value* list = params->if_contains("workspaceFolders"); list != nullptr && list->is_array()) {
    for (const json::value& folder : list->get_array()) {
      const json::object* object = folder.if_object();
      const json::value* uri = object ? object->if_contains("uri") : nullptr;
      // Unlike the answer of a live request, a malformed entry here is merely skipped and the
      // remaining folders are kept.
      if (uri == nullptr || !uri->is_string()) continue;
      const json::value* name = object->if_contains("name");
      folders.push_back({std::string(uri->get_string()), name && name->is_string() ? std::string(name->get_string())
                                                                                   : last_segment(uri->get_string())});
    }
    // An empty or wholly unusable list does not end the search; rootUri and then rootPath get
    // their turn.
    if (!folders.empty()) return folders;
  }
  if (const json::value* root_uri = params->if_contains("rootUri"); root_uri != nullptr && root_uri->is_string()) {
    return {{std::string(root_uri->get_string()), last_segment(root_uri->get_string())}};
  }
  if (const json::value* root_path = params->if_contains("rootPath"); root_path != nullptr && root_path->is_string()) {
    const fs::path path(std::string(root_path->get_string()));
    // A relative path has no meaning without knowing the client's working directory, so it counts
    // as no folder at all.
    if (!path.is_absolute()) return {};
    boost::urls::url url;
    url.set_scheme("file");
    // Setting an empty host writes the empty authority of a file URL, so /home/me/app gets the
    // usual three slashes after the scheme. local_directory accepts that form when it reads the
    // URL back.
    url.set_host("");
    url.set_path(path.generic_string());
    return {{std::string(url.buffer()), last_segment(path.generic_string())}};
  }
  return {};
}

std::string HostLanguageScanError::to_string() const {
  switch (kind) {
    case Kind::NoWorkspaceFolders:
      return "Cannot scan host-language files: the client did not report any open workspace folders";
    case Kind::TooManyFiles:
      return fmt::format("Cannot scan host-language files: workspace exceeds {} files. Narrow the workspace folders.",
                         limit);
  }
  return {};
}

// Pairs old and new names by running both through the same naming function with the same kind. A
// property gives two entries, getter to getter and setter to setter; a function gives one.
AccessorMap accessor_map(const HostLanguageRenameTarget& target, std::string_view new_name) {
  using i_tarno_compiler::rust_accessor_name;
  AccessorMap map;
  for (AccessorKind kind : accessor_kinds(target.kind))
    map.emplace(rust_accessor_name(target.name, kind), rust_accessor_name(new_name, kind));
  return map;
}

// Walks each folder breadth first with an explicit queue. Directories and entries that cannot be
// read are logged and passed over, so the only error is the file limit, and reaching it discards
// the files gathered so far.
tl::expected<std::vector<fs::path>, HostLanguageScanError> collect_files(const std::vector<WorkspaceFolder>& folders) {
  // Shared by all folders: with /w and /w/sub both open, the files below /w/sub are met twice but
  // listed and counted once. Listing one twice would produce overlapping edits.
  std::unordered_set<std::string> seen;
  std::vector<fs::path> files;
  for (const WorkspaceFolder& folder : folders) {
    auto root = local_directory(folder.uri);
    if (!root) continue;
    std::deque<fs::path> queue{*root};
    while (!queue.empty()) {
      const fs::path directory = std::move(queue.front());
      queue.pop_front();
      std::error_code error;
      fs::directory_iterator entries(directory, error);
      if (error) {
        server_logger()->debug("host-language scan: skipping unreadable dir {}: {}", directory.string(),
                               error.message());
        continue;
      }
      for (; entries != fs::directory_iterator(); entries.increment(error)) {
        // A failed increment ends this directory but keeps the files already taken from it. The
        // error stays set, so the check after the loop can log it.
        if (error) break;
        const fs::directory_entry& entry = *entries;
        std::error_code status_error;
        const fs::file_status status = entry.symlink_status(status_error);
        if (status_error) {
          server_logger()->debug("host-language scan: skipping unreadable entry under {}: {}", directory.string(),
                                 status_error.message());
          continue;
        }
        // symlink_status looks at the link itself, not its target. Leaving links out keeps the
        // walk from running in circles and from reaching files outside the folders.
        if (fs::is_symlink(status)) continue;
        const fs::path& path = entry.path();
        if (fs::is_directory(status)) {
          if (!is_excluded_directory(path.filename())) queue.push_back(path);
          continue;
        }
        if (!fs::is_regular_file(status) || !is_scanned_extension(path)) continue;
        // The duplicate test has to come before the limit test. With exactly 5000 files collected,
        // meeting one of them again must not count as the 5001st.
        if (seen.contains(path.string())) continue;
        if (seen.size() >= max_host_language_files)
          return tl::make_unexpected(HostLanguageScanError{HostLanguageScanError::Kind::TooManyFiles,
                                                           max_host_language_files});
        seen.insert(path.string());
        files.push_back(path);
      }
      if (error)
        server_logger()->debug("host-language scan: skipping unreadable entry under {}: {}", directory.string(),
                               error.message());
    }
  }
  // Directory order is up to the file system; sorting makes the order of scanning and of the edits
  // repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

// Reads the text one identifier at a time and looks up whole identifiers, so a key is never
// matched inside a longer name. With get_a as a key, x.get_a() gives the range 2 to 7, while
// forget_a gives nothing. The text is not parsed as Rust or C++, so names in comments and string
// literals count as well.
std::vector<HostLanguageReplacement> find_accessor_replacements(std::string_view text, const AccessorMap& accessors) {
  std::vector<HostLanguageReplacement> found;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  while (at < length) {
    const std::int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    // The underscore is tested separately because Unicode does not class it as XID_Start, only as
    // XID_Continue. A negative value marks ill-formed bytes and must not reach the property
    // lookup.
    if (c != '_' && (c < 0 || !u_hasBinaryProperty(c, UCHAR_XID_START))) continue;
    std::int32_t end = at;
    while (end < length) {
      // The next character is read through a copy of the offset, so the one that ends the
      // identifier is left for the outer loop.
      std::int32_t next = end;
      U8_NEXT(bytes, next, length, c);
      if (c < 0 || !u_hasBinaryProperty(c, UCHAR_XID_CONTINUE)) break;
      end = next;
    }
    at = end;
    auto replaced = accessors.find(text.substr(start, end - start));
    if (replaced == accessors.end()) continue;
    found.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end), replaced->second});
  }
  return found;
}

std::vector<ep::editing::SingleTextEdit> scan_host_file(const fs::path& path, const OpenHostDocuments& open_documents,
                                                        const AccessorMap& accessors,
                                                        i_tarno_compiler::ColumnUnit columns) {
  const auto source_path = i_tarno_compiler::SourcePath::file(path);
  auto url = source_path.to_url();
  if (!url) return {};
  std::optional<std::int32_t> version;
  std::optional<std::string> text;
  // The key must be spelled the same way as in schedule_host_language_rename_followup, which also
  // stores the URL derived from the source path and not the URI the client sent.
  if (auto open = open_documents.find(std::string(url->text())); open != open_documents.end()) {
    text = open->second.text;
    version = open->second.version;
  } else {
    text = read_file(path);
  }
  // The limits apply to editor text too, which has not been through read_file. The size test
  // stands first because the UTF-8 check and the identifier search use 32-bit offsets.
  if (!text || text->size() > max_host_language_file_size || !is_valid_utf8(*text)) return {};
  auto replacements = find_accessor_replacements(*text, accessors);
  if (replacements.empty()) return {};
  const auto file = std::make_shared<const i_tarno_compiler::SourceFileInner>(source_path, *text);
  auto position = [&](std::uint32_t offset) {
    auto [line, column] = file->line_column(offset, columns);
    return i_tarno_common::protocol::Position{static_cast<std::uint32_t>(line > 0 ? line - 1 : 0),
                                              static_cast<std::uint32_t>(column > 0 ? column - 1 : 0)};
  };
  std::vector<ep::editing::SingleTextEdit> edits;
  edits.reserve(replacements.size());
  for (auto& replacement : replacements)
    edits.push_back(
        {*url, {{position(replacement.start), position(replacement.end)}, std::move(replacement.new_text)}, version});
  return edits;
}

// Takes the follow-up by value, so the references to it stay valid across the suspensions below. A
// prompt that fails is only logged; the later exits send the user a message.
boost::asio::awaitable<void> run_host_language_rename_followup(HostLanguageFollowup followup) {
  const ServerNotifier& notifier = followup.notifier;
  auto pending = notifier.send_request("window/showMessageRequest", prompt_params(followup.target));
  if (!pending) {
    server_logger()->warn("Tarno host-language rename: failed to send prompt: {}", pending.error());
    co_return;
  }
  auto answer = co_await pending->wait();
  // A null result is a valid answer: the user closed the prompt without choosing. Anything else
  // must carry a string title, and an answer without one is turned into an error so that one
  // branch handles both failures.
  if (answer && !answer->is_null()) {
    const json::value* title = answer->is_object() ? answer->get_object().if_contains("title") : nullptr;
    if (title == nullptr || !title->is_string())
      answer = tl::make_unexpected("cannot deserialize response: " + json::serialize(*answer));
  }
  if (!answer) {
    server_logger()->warn("Tarno host-language rename: prompt request failed: {}", answer.error());
    co_return;
  }
  const std::string chosen = answer->is_null() ? std::string() : std::string(answer->at("title").get_string());
  if (chosen == never_title) {
    *followup.declined = true;
    show_info(notifier, "Tarno rename applied; skipping host-language rewrite (won't ask again this session).");
    co_return;
  }
  // Covers the skip button, a closed prompt, which gives an empty string, and a title that was
  // never offered. Files are touched only on an exact match.
  if (chosen != search_title) {
    show_info(notifier, "Tarno rename applied; host-language Rust/C++ accessors were not rewritten.");
    co_return;
  }

  auto scan_failed = [&](const HostLanguageScanError& error) {
    show_warning(notifier, "Tarno rename applied; host-language scan failed: " + error.to_string() +
                               ". Rust/C++ accessor identifiers were not replaced.");
  };
  if (followup.folders.empty()) {
    scan_failed({HostLanguageScanError::Kind::NoWorkspaceFolders});
    co_return;
  }
  const AccessorMap accessors = accessor_map(followup.target, followup.new_name);
  auto files = collect_files(followup.folders);
  if (!files) {
    scan_failed(files.error());
    co_return;
  }

  const auto columns = followup.utf16 ? i_tarno_compiler::ColumnUnit::Utf16 : i_tarno_compiler::ColumnUnit::Utf8;
  std::vector<ep::editing::SingleTextEdit> edits;
  std::set<std::string> documents;
  const auto executor = co_await boost::asio::this_coro::executor;
  for (const fs::path& path : *files) {
    // Requests that arrived meanwhile are answered before the next file.
    co_await boost::asio::post(executor, boost::asio::use_awaitable);
    auto found = scan_host_file(path, followup.open_documents, accessors, columns);
    if (found.empty()) continue;
    // The URL has to be read before the next statement moves the edits out. All edits of one scan
    // carry the same URL, so the first is enough.
    documents.insert(std::string(found.front().url.text()));
    edits.insert(edits.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  if (edits.empty()) {
    show_info(notifier, "Tarno rename applied; no matching Rust/C++ accessor identifiers found in the workspace.");
    co_return;
  }
  // Counted now because the next line moves the edits away.
  const std::size_t count = edits.size();
  auto edit = ep::editing::create_workspace_edit_from_single_text_edits(std::move(edits));
  co_await apply_host_language_edits(notifier, i_tarno_common::protocol::to_json(edit), count, documents.size());
}

boost::asio::awaitable<void> apply_host_language_edits(const ServerNotifier& notifier, json::value edit,
                                                       std::size_t replacements, std::size_t documents) {
  auto pending = notifier.send_request("workspace/applyEdit", accessor_rename_edit_params(std::move(edit)));
  if (!pending) {
    show_warning(notifier, "Failed to send host-language WorkspaceEdit: " + pending.error() + ".");
    co_return;
  }
  auto answer = co_await pending->wait();
  // Points into the answer, so it may be used only while the answer holds a value. A missing or
  // non-boolean field turns the answer into an error, and the return below then comes before the
  // pointer is read.
  const json::value* applied =
      answer && answer->is_object() ? answer->get_object().if_contains("applied") : nullptr;
  if (answer && (applied == nullptr || !applied->is_bool()))
    answer = tl::make_unexpected("cannot deserialize response: " + json::serialize(*answer));
  if (!answer) {
    show_warning(notifier, "Failed to apply host-language WorkspaceEdit: " + answer.error() + ".");
    co_return;
  }
  if (!applied->get_bool()) {
    show_warning(notifier, "Client refused to apply the host-language rename WorkspaceEdit.");
    co_return;
  }
  show_info(notifier, fmt::format("Replaced {} Rust/C++ accessor occurrence{} across {} file{}.", replacements,
                                  plural(replacements), documents, plural(documents)));
}

// Copies the open host files when the rename happens, not when the user answers the prompt. Text
// and version are thus taken together and describe the same state of the buffer.
void schedule_host_language_rename_followup(Context& context, HostLanguageRenameTarget target,
                                            std::string new_name) {
  OpenHostDocuments open;
  const auto& session = context.editor_session;
  for (const std::string& uri : session.open_documents()) {
    auto path = ep::source_path_of_url(uri);
    if (!path || path->as_file() == nullptr || !is_scanned_extension(*path->as_file())) continue;
    const std::string* text = session.document_text(uri);
    auto url = ep::url_of_source_path(*path);
    if (text == nullptr || !url) continue;
    open[*url] = {*text, session.document_version(uri)};
  }
  HostLanguageFollowup followup{
      context.server_notifier,
      {},
      std::move(target),
      std::move(new_name),
      context.host_language_rename_flag,
      context.editor_session.document_cache().position_encoding() == i_tarno_common::protocol::PositionEncoding::Utf16,
      std::move(open)};
  spawn_local(context, followup_task(context.init_param, std::move(followup)));
}

void show_warning(const ServerNotifier& notifier, std::string message) {
  (void)notifier.send_notification("window/showMessage", json::object{{"type", 2}, {"message", std::move(message)}});
}

void show_info(const ServerNotifier& notifier, std::string message) {
  (void)notifier.send_notification("window/showMessage", json::object{{"type", 3}, {"message", std::move(message)}});
}

}  // namespace tarno_lsp::language
