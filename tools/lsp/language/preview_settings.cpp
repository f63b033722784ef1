/*
 * Moves preview settings between the disk and the preview: saving goes through a temporary file
 * that replaces the old one in one step, and a state request reads the files back and sends them
 * on. Both directions get the location from settings_path. Problems with settings end in the log,
 * and one unreadable file does not keep the next from being sent.
 */
#include "lsp/language/preview_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/protocol/json_rpc.h"
#include "lsp/session/logging.h"

namespace tarno_lsp::language {
namespace protocol = i_tarno_common::protocol;
namespace fs = std::filesystem;
namespace preview = i_tarno_live_preview::protocol;

namespace {

tl::expected<void, std::string> write_atomically(const fs::path& path, const std::string& contents) {
  const fs::path parent = path.parent_path();
  if (parent.empty()) return tl::make_unexpected("preview settings path has no parent: " + path.string());
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return tl::make_unexpected(ec.message());
  // The temporary file sits beside its target because rename cannot cross file systems. For
  // `a.json` the template is `.a.json.XXXXXX`; mkstemp overwrites the X's in place, so `temporary`
  // then holds the real name.
  std::string temporary = (parent / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return tl::make_unexpected(std::strerror(errno));
  std::string_view left = contents;
  std::string failure;
  while (!left.empty()) {
    const ssize_t written = ::write(fd, left.data(), left.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      failure = std::strerror(errno);
      break;
    }
    // write may take fewer bytes than offered: with 10 left and 4 written, the next turn offers
    // the last 6.
    left.remove_prefix(static_cast<std::size_t>(written));
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (failure.empty()) {
    while (::fsync(fd) != 0) {
      if (errno == EINTR) continue;
      failure = std::strerror(errno);
      break;
    }
  }
  ::close(fd);
  // The rename runs only after everything was written and flushed; until then the old file stays
  // as it was.
  if (failure.empty() && ::rename(temporary.c_str(), path.c_str()) != 0) failure = std::strerror(errno);
  if (!failure.empty()) {
    ::unlink(temporary.c_str());
    return tl::make_unexpected(failure);
  }
  return {};
}

}  // namespace

void store_user_settings(const std::string& name, const std::string& contents) {
  std::optional<fs::path> path = i_tarno_editor_preview::settings_path(name);
  if (!path) {
    server_logger()->warn("Failed to save preview user settings: {}",
                          "cannot determine OS config directory for preview settings");
    return;
  }
  if (auto written = write_atomically(*path, contents); !written) {
    server_logger()->warn("Failed to save preview user settings: {}", written.error());
  }
}

void send_requested_state_to_preview(i_tarno_editor_preview::EditorSession& session,
                                     const std::vector<std::string>& files, const std::vector<std::string>& settings) {
  i_tarno_editor_preview::LspToPreviews& router = *session.previews.front().to_preview;
  // A preview that names no file starts afresh: it gets the project, the
  // documents, the configuration and the component to show.
  if (files.empty()) session.send_state_to_preview();
  std::optional<i_tarno_editor_preview::PreviewFileAccess> access;
  for (const std::string& url : files) session.send_file_to_preview(url, router, access);
  for (const std::string& name : settings) {
    std::optional<fs::path> path = i_tarno_editor_preview::settings_path(name);
    if (!path) continue;
    std::error_code kind_error;
    // Opening a directory for reading can succeed on POSIX systems, so directories are ruled out
    // before the open.
    if (fs::is_directory(*path, kind_error)) {
      server_logger()->warn("Ignoring unreadable user settings at {}: {}", path->string(),
                            std::make_error_code(std::errc::is_a_directory).message());
      continue;
    }
    std::ifstream file(*path, std::ios::binary);
    if (!file) {
      std::error_code ec;
      if (!fs::exists(*path, ec)) {
        server_logger()->debug("No user settings at {}, using defaults", path->string());
      } else {
        server_logger()->warn("Ignoring unreadable user settings at {}: {}", path->string(), std::strerror(errno));
      }
      continue;
    }
    std::ostringstream text;
    // An empty file inserts nothing and sets the failbit of `text`, yet str() still gives the
    // empty string, which is sent.
    text << file.rdbuf();
    std::string contents = std::move(text).str();
    // A file whose text needed repair is dropped whole, not sent in its repaired form.
    if (protocol::repair_utf8(contents)) {
      server_logger()->warn("Ignoring unreadable user settings at {}: {}", path->string(),
                            "stream did not contain valid UTF-8");
      continue;
    }
    router.send(preview::lsp_to_preview::SetUserSettings{name, std::move(contents)});
  }
}

}  // namespace tarno_lsp::language
