/*
 * Reports to a sink when one of a set of target paths is created, changed or deleted. One worker
 * thread holds the target state and takes new targets, batches of notices and the shutdown from a
 * single queue, so that state needs no lock. Notices mainly say when to look: the worker scans the
 * targets again and derives events by comparing with the scan before. The same scan tells which
 * directories to watch, and the worker hands these to the backend. The inotify backend's reader
 * thread turns kernel records into batches on that queue.
 */
#include "live-preview/file_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <unordered_map>

namespace i_tarno_live_preview {
namespace {

namespace fs = std::filesystem;

// Bounds the rescans in reconcile, which might otherwise go on while directories keep appearing
// and vanishing between scans.
constexpr int kDirectoryPasses = 8;

// stat follows symbolic links, so a link to a directory counts; any failure counts as no.
bool reads_as_directory(const fs::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// "/a" gives "/", while "/" and a bare "a" give nothing, which ends the ancestor walk in
// scan_target_state.
std::optional<fs::path> parent_of(const fs::path& path) {
  if (!path.has_relative_path()) return std::nullopt;  // a root, or empty
  fs::path parent = path.parent_path();
  if (parent == path || parent.empty()) return std::nullopt;
  return parent;
}

// Lexically cleaned: "." dropped, ".." against a preceding name.
fs::path cleaned(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  if (normal.has_filename() || normal == normal.root_path()) return normal;
  return normal.parent_path();  // "a/b/" → "a/b"
}

// A present target needs its parent watched, a missing one its nearest existing ancestor. For
// "/a/b/c.txt" with only "/a" there, "/a" is watched; once "b" appears, the next scan moves the
// watch to "/a/b".
std::set<fs::path> wanted_directories(const std::map<fs::path, TargetState>& states) {
  std::set<fs::path> wanted;
  for (const auto& entry : states) {
    const TargetState& state = entry.second;
    if (const auto* present = std::get_if<Present>(&state)) {
      if (present->parent_dir) wanted.insert(*present->parent_dir);
    } else if (const auto& nearest = std::get<Missing>(state).nearest_dir) {
      wanted.insert(*nearest);
    }
  }
  return wanted;
}

bool differs(const Present& before, const Present& after) {
  return before.len != after.len || before.parent_dir != after.parent_dir || before.modified != after.modified;
}

// Both sinks run on this thread. The loop ends on Shutdown or when the queue yields nothing more,
// and the backend it owns is destroyed with it.
void worker_loop(const WorkerQueue& queue, std::unique_ptr<Backend> backend, const EventSink& events,
                 const ErrorSink& errors, bool pass_through_untracked) {
  WorkerState state(events, pass_through_untracked);
  // The directories last given to the backend, so that it is called only when the set differs.
  std::set<fs::path> told;
  for (;;) {
    std::optional<WorkerMessage> message = queue->receive();
    if (!message || std::holds_alternative<Shutdown>(*message)) return;
    if (auto* targets = std::get_if<SetTargets>(&*message)) {
      state.set_targets(std::move(targets->paths));
      if (backend && state.watched_dirs() != told) backend->watch_directories(told = state.watched_dirs());
      // Answered last: when the caller's set_targets returns, the resulting events have been
      // delivered and the backend has been given its directories.
      targets->ack->send({});
      continue;
    }
    auto& batch = std::get<Events>(*message).events;
    if (!batch) {
      if (errors) errors(batch.error());
      continue;
    }
    state.handle_notices(*batch);
    if (backend && state.watched_dirs() != told) backend->watch_directories(told = state.watched_dirs());
  }
}

}  // namespace

std::string_view to_string(FileChangeKind kind) {
  switch (kind) {
    case FileChangeKind::Created: return "Created";
    case FileChangeKind::Changed: return "Changed";
    case FileChangeKind::Deleted: return "Deleted";
  }
  return "Changed";
}

std::string_view to_string(FileWatcherError error) {
  switch (error) {
    case FileWatcherError::WorkerStopped: return "WorkerStopped";
  }
  return "WorkerStopped";
}

// Drops the empty last component that a trailing slash produces, so "/a/b/" and "/a/b" are one
// key. "." and ".." stay as they are, and links are not resolved.
fs::path watch_key(const fs::path& path) {
  fs::path key;
  for (const fs::path& part : path) {
    if (!part.empty()) key /= part;
  }
  return key;
}

// Any failure of stat, not just absence, gives Missing. Anything that can be read counts as
// Present, directories included.
TargetState scan_target_state(const fs::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) {
    Present present;
    present.len = static_cast<std::uint64_t>(info.st_size);
    // A nanosecond part outside one second leaves the modification time unset; size and parent are
    // still compared.
    if (info.st_mtim.tv_nsec >= 0 && info.st_mtim.tv_nsec < 1'000'000'000) {
      present.modified = Timestamp{info.st_mtim.tv_sec, static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
    }
    if (std::optional<fs::path> parent = parent_of(path); parent && reads_as_directory(*parent)) {
      present.parent_dir = cleaned(*parent);
    }
    return present;
  }
  Missing missing;
  for (std::optional<fs::path> ancestor = parent_of(path); ancestor; ancestor = parent_of(*ancestor)) {
    if (reads_as_directory(*ancestor)) {
      missing.nearest_dir = cleaned(*ancestor);
      break;
    }
  }
  return missing;
}

std::map<fs::path, TargetState> WorkerState::scan_all() const {
  std::map<fs::path, TargetState> states;
  for (const fs::path& target : targets_) states.emplace(target, scan_target_state(target));
  return states;
}

// Scans the targets, settles the watched directories and reports each target at most once.
// `previous` is the state to compare with, taken by value because callers pass states_, which is
// replaced before the comparison. `changed` names targets a notice has mentioned, reported even if
// size and time look the same.
void WorkerState::reconcile(std::map<fs::path, TargetState> previous, std::set<fs::path> changed) {
  std::map<fs::path, TargetState> fresh = scan_all();
  for (int pass = 0; pass < kDirectoryPasses; ++pass) {
    std::set<fs::path> wanted = wanted_directories(fresh);
    // Stops when a scan asks for the directories already recorded. Starting from none, the first
    // pass records "/a" and scans again; the second finds "/a" wanted again and ends.
    if (wanted == watched_dirs_) break;
    watched_dirs_ = std::move(wanted);
    fresh = scan_all();
  }
  states_ = std::move(fresh);
  std::set<fs::path> reported;
  for (const fs::path& target : targets_) {
    const TargetState& now = states_.at(target);
    auto old = previous.find(target);
    const Present* was = old == previous.end() ? nullptr : std::get_if<Present>(&old->second);
    const Present* is = std::get_if<Present>(&now);
    if (was != nullptr && is == nullptr) {
      events_(WatchEvent{target, FileChangeKind::Deleted});
      reported.insert(target);
    } else if (was == nullptr && is != nullptr) {
      events_(WatchEvent{target, FileChangeKind::Created});
      reported.insert(target);
    } else if (was != nullptr && differs(*was, *is)) {
      // Only collected here, so that a target with both a notice and a visible difference gives
      // one event.
      changed.insert(target);
    }
  }
  for (const fs::path& path : changed) {
    if (reported.contains(path)) continue;
    auto now = states_.find(path);
    // A notice may concern a target that is missing now; Changed is kept for those still present.
    if (now == states_.end() || !std::holds_alternative<Present>(now->second)) continue;
    events_(WatchEvent{path, FileChangeKind::Changed});
  }
}

void WorkerState::set_targets(std::set<fs::path> paths) {
  std::set<fs::path> keys;
  for (const fs::path& path : paths) keys.insert(watch_key(path));
  std::map<fs::path, TargetState> previous;
  for (const fs::path& path : keys) {
    if (auto known = states_.find(path); known != states_.end()) {
      previous.emplace(path, known->second);
    } else if (auto left = departed_.find(path); left != departed_.end()) {
      // A target that comes back is compared with its state from when it left, so a change made in
      // between is reported now.
      previous.emplace(path, std::move(left->second));
      departed_.erase(left);
    } else {
      // A target seen for the first time gets its present state as the baseline: a file that
      // already exists gives no Created.
      previous.emplace(path, scan_target_state(path));
    }
  }
  for (auto& [path, state] : states_) {
    if (!keys.contains(path)) departed_.insert_or_assign(path, std::move(state));
  }
  targets_ = std::move(keys);
  reconcile(std::move(previous), {});
}

// Notices for other paths are forwarded as they came, if asked for, even with no targets set. An
// empty batch names no path and simply has every target compared again.
void WorkerState::handle_notices(const std::vector<WatchEvent>& notices) {
  std::vector<WatchEvent> keyed;
  keyed.reserve(notices.size());
  for (const WatchEvent& notice : notices) keyed.push_back(WatchEvent{watch_key(notice.path), notice.kind});
  if (pass_through_untracked_) {
    for (const WatchEvent& notice : keyed) {
      if (!targets_.contains(notice.path)) events_(notice);
    }
  }
  if (targets_.empty()) return;
  if (keyed.empty()) {
    reconcile(states_, {});
    return;
  }
  std::set<fs::path> changed;
  for (const WatchEvent& notice : keyed) {
    if (notice.kind == FileChangeKind::Deleted) watched_dirs_.erase(notice.path);
    if (targets_.contains(notice.path)) changed.insert(notice.path);
  }
  reconcile(states_, std::move(changed));
}

tl::expected<std::unique_ptr<FileWatcher>, FileWatcherError> FileWatcher::start_with_impl(BackendFactory backend,
                                                                                        EventSink events,
                                                                                        ErrorSink errors,
                                                                                        bool pass_through_untracked) {
  std::unique_ptr<FileWatcher> watcher(new FileWatcher());
  watcher->queue_ = std::make_shared<BlockingQueue<WorkerMessage>>();
  auto ready = std::make_shared<BlockingQueue<bool>>();
  // The backend is made on the worker thread, and the ready queue holds the caller until that is
  // done. Without a factory, notices come only through post_events.
  watcher->worker_ = std::thread([queue = watcher->queue_, ready, backend = std::move(backend),
                                  events = std::move(events), errors = std::move(errors), pass_through_untracked] {
    std::unique_ptr<Backend> made = backend ? backend(queue) : nullptr;
    ready->send(true);
    worker_loop(queue, std::move(made), events, errors, pass_through_untracked);
    queue->close();
  });
  if (!ready->receive()) {
    watcher->worker_.join();
    return tl::make_unexpected(FileWatcherError::WorkerStopped);
  }
  std::error_code error;
  // Relative targets are resolved against the directory current at the start, whatever the process
  // changes to later.
  watcher->base_dir_ = fs::current_path(error);
  return watcher;
}

FileWatcher::~FileWatcher() {
  queue_->send(Shutdown{});
  // The worker is already joined when the start failed, hence the test.
  if (worker_.joinable()) worker_.join();
}

// Blocks until the worker answers. It must not be called from a sink: that runs on the worker
// thread, which would then wait for itself.
tl::expected<void, FileWatcherError> FileWatcher::set_targets(const std::set<fs::path>& paths) {
  std::set<fs::path> absolute;
  for (const fs::path& path : paths) absolute.insert(path.is_absolute() ? path : base_dir_ / path);
  auto ack = std::make_shared<BlockingQueue<tl::expected<void, FileWatcherError>>>();
  if (!queue_->send(SetTargets{std::move(absolute), ack})) return tl::make_unexpected(FileWatcherError::WorkerStopped);
  std::optional<tl::expected<void, FileWatcherError>> answer = ack->receive();
  if (!answer) return tl::make_unexpected(FileWatcherError::WorkerStopped);
  return *answer;
}

void FileWatcher::post_events(tl::expected<std::vector<WatchEvent>, FileWatcherError> events) {
  queue_->send(Events{std::move(events)});
}

namespace {

// The reader thread waits on the inotify descriptor and an eventfd that
// stops it; watches change on the worker thread, under the mutex.
class InotifyBackend final : public Backend {
 public:
  // The reader starts only when both descriptors are open; otherwise this backend sends no
  // notices.
  explicit InotifyBackend(WorkerQueue queue)
      : queue_(std::move(queue)),
        inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
        stop_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (inotify_ >= 0 && stop_ >= 0) reader_ = std::thread([this] { read_loop(); });
  }
  ~InotifyBackend() override {
    if (reader_.joinable()) {
      // Wakes the reader from its unlimited poll. The descriptors are closed only after the join,
      // since the reader uses them until then.
      const std::uint64_t one = 1;
      (void)!::write(stop_, &one, sizeof one);
      reader_.join();
    }
    if (inotify_ >= 0) ::close(inotify_);
    if (stop_ >= 0) ::close(stop_);
  }

  void watch_directories(const std::set<fs::path>& directories) override {
    if (inotify_ < 0) return;
    // Held over the kernel calls as well: a notice can arrive before its new watch number is
    // stored, and the reader must wait for the entry or it would drop the notice.
    std::lock_guard lock(mutex_);
    for (auto it = directories_.begin(); it != directories_.end();) {
      if (directories.contains(it->second)) {
        ++it;
        continue;
      }
      ::inotify_rm_watch(inotify_, it->first);
      it = directories_.erase(it);
    }
    for (const fs::path& directory : directories) {
      const int watch = ::inotify_add_watch(inotify_, directory.c_str(),
                                            IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                                                IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF);
      if (watch >= 0) directories_[watch] = directory;
    }
  }

 private:
  void read_loop() {
    // Aligned because records are read in place. A record takes at most a 16-byte header and a
    // 256-byte name field, so at least one fits.
    alignas(inotify_event) std::array<char, 16 * 1024> buffer;
    for (;;) {
      pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      const ssize_t length = ::read(inotify_, buffer.data(), buffer.size());
      if (length <= 0) continue;
      std::vector<WatchEvent> batch;
      bool overflow = false;
      {
        std::lock_guard lock(mutex_);
        for (ssize_t at = 0; at < length;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
          // The name field is padded and its length counts the padding: a header of 16 with a
          // length of 16 advances 32 bytes.
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
          // Tested before the lookup, because an overflow record belongs to no watch and would be
          // skipped there.
          if (event->mask & IN_Q_OVERFLOW) {
            overflow = true;
            continue;
          }
          auto directory = directories_.find(event->wd);
          if (directory == directories_.end()) continue;
          // A record without a name is about the watched directory itself.
          const fs::path path = event->len > 0 ? directory->second / event->name : directory->second;
          batch.push_back(WatchEvent{path, kind_of(event->mask)});
        }
      }
      // An overflow lost notices: an empty batch has every target rescanned.
      if (overflow) batch.clear();
      // Sent after the mutex is released. When every record was skipped, nothing is sent, as an
      // empty batch would cause a full rescan.
      if (!batch.empty() || overflow) queue_->send(Events{std::move(batch)});
    }
  }

  // A rename gives Deleted for the old name and Created for the new. These are only notices: a
  // file renamed over a present target arrives as Created, yet reconcile finds it present before
  // and after and reports Changed.
  static FileChangeKind kind_of(std::uint32_t mask) {
    if (mask & (IN_CREATE | IN_MOVED_TO)) return FileChangeKind::Created;
    if (mask & (IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF)) return FileChangeKind::Deleted;
    return FileChangeKind::Changed;
  }

  WorkerQueue queue_;
  int inotify_;
  int stop_;
  std::mutex mutex_;
  // Directory by watch number, guarded by mutex_ because the worker edits it while the reader
  // looks paths up.
  std::unordered_map<int, fs::path> directories_;
  std::thread reader_;
};

}  // namespace

BackendFactory inotify_backend() {
  return [](WorkerQueue queue) -> std::unique_ptr<Backend> { return std::make_unique<InotifyBackend>(std::move(queue)); };
}

}  // namespace i_tarno_live_preview
