// The follow-up of a rename of a property, callback or function that host
// code reaches through generated accessors: the user is asked whether the
// Rust and C++ sources of the workspace should be rewritten, those files are
// found and scanned for the old accessor names, and the replacements go to
// the editor as one workspace edit. Everything runs on the server's main
// thread as a local task that yields between files, so requests keep being
// answered meanwhile; its outcome reaches the user only as messages.
//
// A file the editor has open is edited from the editor's text at its
// version, never from the text on disk: the positions then fit what the
// editor holds, and a buffer changed since is refused by the editor instead
// of being corrupted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <tl/expected.hpp>

#include "editor-preview/editing.h"
#include "editor-preview/editing/rename_component.h"
#include "lsp/session/context.h"
#include "lsp/session/server_notifier.h"

namespace tarno_lsp::language {

struct WorkspaceFolder {
  std::string uri;
  std::string name;
};

// `workspaceFolders` when present and not empty; else one folder for
// `rootUri`; else one for an absolute `rootPath` as a file URL; else none.
std::vector<WorkspaceFolder> resolve_workspace_folders(const boost::json::value& init_param);

using HostLanguageMemberKind = i_tarno_editor_preview::editing::HostLanguageMemberKind;

struct HostLanguageRenameTarget {
  std::string name;  // normalised: hyphens
  HostLanguageMemberKind kind;
};

struct HostLanguageScanError {
  enum class Kind { NoWorkspaceFolders, TooManyFiles };
  Kind kind;
  std::size_t limit = 0;
  std::string to_string() const;
};

inline constexpr std::size_t max_host_language_files = 5000;
inline constexpr std::uintmax_t max_host_language_file_size = 1024 * 1024;

// Old accessor name to new, for every accessor of the member's kind; probed
// with a view of each identifier, so scanning allocates nothing per word.
struct AccessorNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
using AccessorMap = std::unordered_map<std::string, std::string, AccessorNameHash, std::equal_to<>>;
AccessorMap accessor_map(const HostLanguageRenameTarget& target, std::string_view new_name);

// The Rust and C++ files below the folders, sorted by path; a folder whose
// URI is no local path is skipped. Stops at the 5001st distinct file.
tl::expected<std::vector<std::filesystem::path>, HostLanguageScanError> collect_files(
    const std::vector<WorkspaceFolder>& folders);

struct HostLanguageReplacement {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string new_text;
};
// The identifiers of `text` (XID_Start or '_', then XID_Continue) that are
// keys of `accessors`, in text order.
std::vector<HostLanguageReplacement> find_accessor_replacements(std::string_view text, const AccessorMap& accessors);

// An editor buffer of a host-language file, by normalised URL.
struct OpenHostDocument {
  std::string text;
  std::optional<std::int32_t> version;
};
using OpenHostDocuments = std::map<std::string, OpenHostDocument>;

// The replacements in one file, as edits of its URL: from the editor's text
// and version when the file is open there, else from the disk when the file
// is at most 1 MiB of UTF-8.
std::vector<i_tarno_editor_preview::editing::SingleTextEdit> scan_host_file(const std::filesystem::path& path,
                                                                            const OpenHostDocuments& open_documents,
                                                                            const AccessorMap& accessors,
                                                                            i_tarno_compiler::ColumnUnit columns);

struct HostLanguageFollowup {
  ServerNotifier notifier;
  std::vector<WorkspaceFolder> folders;
  HostLanguageRenameTarget target;
  std::string new_name;
  std::shared_ptr<bool> declined;
  bool utf16 = true;
  OpenHostDocuments open_documents;
};

// Prompt, scan, edit, apply, report.
boost::asio::awaitable<void> run_host_language_rename_followup(HostLanguageFollowup followup);

// Sends the edit and tells the user what became of it.
boost::asio::awaitable<void> apply_host_language_edits(const ServerNotifier& notifier, boost::json::value edit,
                                                       std::size_t replacements, std::size_t documents);

// Starts the follow-up as a local task and returns at once; the workspace
// folders are asked of the client first when it can tell them.
void schedule_host_language_rename_followup(Context& context, HostLanguageRenameTarget target,
                                            std::string new_name);

// window/showMessage of type Warning (2) or Info (3); dropped when it cannot be queued.
void show_warning(const ServerNotifier& notifier, std::string message);
void show_info(const ServerNotifier& notifier, std::string message);

}  // namespace tarno_lsp::language
