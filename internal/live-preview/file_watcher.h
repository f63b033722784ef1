// The file watcher: which of the files the documents depend on were created,
// changed or deleted on disk. It keeps a set of targets with a small metadata
// snapshot of each and turns fresh snapshots into events; it rescans when it
// gets a new target set or a batch of change notices from its backend (the
// editor's own notices in the language server, or the kernel's directory
// notices where no editor sends any).
//
// The front end lives on the caller's thread; one worker thread owns all
// watch state. They talk through blocking queues only: no state is shared.
// The event and error sinks are called on the worker thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

namespace i_tarno_live_preview {

// A first-in first-out queue for any number of producers; `receive` blocks
// until a value comes or the queue is closed and empty.
template <class T>
class BlockingQueue {
 public:
  // False once the queue is closed.
  bool send(T value) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      values_.push_back(std::move(value));
    }
    ready_.notify_one();
    return true;
  }
  std::optional<T> receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return closed_ || !values_.empty(); });
    if (values_.empty()) return std::nullopt;
    T value = std::move(values_.front());
    values_.pop_front();
    return value;
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> values_;
  bool closed_ = false;
};

enum class FileChangeKind : std::uint8_t { Created = 0, Changed = 1, Deleted = 2 };
std::string_view to_string(FileChangeKind kind);

struct WatchEvent {
  std::filesystem::path path;
  FileChangeKind kind = FileChangeKind::Changed;
  bool operator==(const WatchEvent&) const = default;
};

enum class FileWatcherError { WorkerStopped };
std::string_view to_string(FileWatcherError error);

// A path as the watcher compares it: by its components, so that repeated and
// trailing separators make no difference; ".." stays as written.
std::filesystem::path watch_key(const std::filesystem::path& path);

struct Timestamp {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  bool operator==(const Timestamp&) const = default;
};

struct Present {
  std::optional<std::filesystem::path> parent_dir;
  std::optional<Timestamp> modified;
  std::uint64_t len = 0;
  bool operator==(const Present&) const = default;
};
struct Missing {
  std::optional<std::filesystem::path> nearest_dir;
  bool operator==(const Missing&) const = default;
};
using TargetState = std::variant<Present, Missing>;

// Metadata only, following symbolic links; failures only decide the state.
TargetState scan_target_state(const std::filesystem::path& path);

using Ack = std::shared_ptr<BlockingQueue<tl::expected<void, FileWatcherError>>>;
struct SetTargets {
  std::set<std::filesystem::path> paths;
  Ack ack;
};
struct Events {
  tl::expected<std::vector<WatchEvent>, FileWatcherError> events;
};
struct Shutdown {};
using WorkerMessage = std::variant<SetTargets, Events, Shutdown>;
using WorkerQueue = std::shared_ptr<BlockingQueue<WorkerMessage>>;

using EventSink = std::function<void(WatchEvent)>;
using ErrorSink = std::function<void(FileWatcherError)>;

// Where change notices come from. Told on the worker thread which
// directories hold the targets; posts its notices as `Events` into the queue
// it was made with.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual void watch_directories(const std::set<std::filesystem::path>& directories) = 0;
};
// A backend for the worker's queue; none when the backend posts nothing of
// its own (the server's, fed with the editor's notices).
using BackendFactory = std::function<std::unique_ptr<Backend>(WorkerQueue queue)>;

// The worker's state and its reconciliation, apart from the thread for tests.
class WorkerState {
 public:
  WorkerState(EventSink events, bool pass_through_untracked)
      : events_(std::move(events)), pass_through_untracked_(pass_through_untracked) {}

  void set_targets(std::set<std::filesystem::path> paths);
  void handle_notices(const std::vector<WatchEvent>& notices);
  const std::set<std::filesystem::path>& watched_dirs() const { return watched_dirs_; }
  const std::set<std::filesystem::path>& targets() const { return targets_; }

 private:
  void reconcile(std::map<std::filesystem::path, TargetState> previous, std::set<std::filesystem::path> changed);
  std::map<std::filesystem::path, TargetState> scan_all() const;

  EventSink events_;
  bool pass_through_untracked_;
  std::set<std::filesystem::path> targets_;
  std::map<std::filesystem::path, TargetState> states_;
  // The last state seen of each path that left the targets. A file leaves
  // while its importers are reloaded, is read again, and only then returns:
  // a change made before it returns must still be reported.
  std::map<std::filesystem::path, TargetState> departed_;
  std::set<std::filesystem::path> watched_dirs_;
};

class FileWatcher {
 public:
  // Starts the worker and waits for it to confirm.
  static tl::expected<std::unique_ptr<FileWatcher>, FileWatcherError> start_with_impl(
      BackendFactory backend, EventSink events, ErrorSink errors, bool pass_through_untracked);
  // Stops and joins the worker.
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // Blocks until the new targets are in place and every event they caused
  // has reached the sink. Relative paths are taken from `base_dir`.
  tl::expected<void, FileWatcherError> set_targets(const std::set<std::filesystem::path>& paths);
  // The backend's notices, handled in order with the other requests.
  void post_events(tl::expected<std::vector<WatchEvent>, FileWatcherError> events);
  const std::filesystem::path& base_dir() const { return base_dir_; }

 private:
  FileWatcher() = default;

  WorkerQueue queue_;
  std::filesystem::path base_dir_;
  std::thread worker_;
};

// Watches directories with the kernel's inotify API on a reader thread of
// its own; a queue overflow posts an empty batch (a rescan of every target).
BackendFactory inotify_backend();

}  // namespace i_tarno_live_preview
