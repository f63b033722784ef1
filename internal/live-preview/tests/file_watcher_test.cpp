#include "live-preview/file_watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "helpers/testing/temp_dir.h"

namespace i_tarno_live_preview {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using tarno_testing::TempDir;

// Events as "Kind name" lines, relative to the directory, waited for with a
// time limit (the inotify reader posts on its own thread).
class Sink {
 public:
  explicit Sink(fs::path root) : root_(std::move(root)) {}
  EventSink callback() {
    return [this](WatchEvent event) {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::string(to_string(event.kind)) + " " + event.path.lexically_relative(root_).string());
      arrived_.notify_all();
    };
  }
  // The lines so far, once at least `count` arrived or the time is up.
  std::vector<std::string> take(std::size_t count, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, limit, [&] { return lines_.size() >= count; });
    return std::exchange(lines_, {});
  }
  // Whether `line` arrives in time; what came before it is dropped (the kernel
  // may split one write into several notices).
  bool wait_for(const std::string& line, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    const bool found = arrived_.wait_for(lock, limit, [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
    if (found) lines_.erase(lines_.begin(), std::find(lines_.begin(), lines_.end(), line) + 1);
    return found;
  }

 private:
  fs::path root_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> lines_;
};

// A backend that posts nothing by itself: the test posts through the queue
// it was given, as the editor's notices arrive in the server.
struct PostingDouble {
  WorkerQueue queue;
  std::set<fs::path> directories;

  BackendFactory factory() {
    return [this](WorkerQueue given) -> std::unique_ptr<Backend> {
      queue = std::move(given);
      return std::make_unique<Recorder>(this);
    };
  }
  struct Recorder final : Backend {
    explicit Recorder(PostingDouble* owner) : owner(owner) {}
    void watch_directories(const std::set<fs::path>& set) override { owner->directories = set; }
    PostingDouble* owner;
  };
};

void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

class WatcherTest : public ::testing::Test {
 protected:
  fs::path file(const std::string& name) const { return directory_.path() / name; }
  // Waits for the worker to be done with everything posted before.
  void settle(FileWatcher& watcher, const std::set<fs::path>& targets) { ASSERT_TRUE(watcher.set_targets(targets)); }

  TempDir directory_;
  Sink sink_{directory_.path()};
};

TEST_F(WatcherTest, NoticesBecomeExactEventsForTheTargets) {
  PostingDouble backend;
  auto watcher = FileWatcher::start_with_impl(backend.factory(), sink_.callback(), nullptr, true);
  ASSERT_TRUE(watcher);
  write(file("a.tarno"), "a");
  const std::set<fs::path> targets{file("a.tarno"), file("b.tarno"), file("link.tarno")};
  fs::create_symlink(file("missing.tarno"), file("link.tarno"));
  settle(**watcher, targets);
  // An existing target is not reported when added; the directory is watched.
  EXPECT_EQ(sink_.take(0, 0ms), std::vector<std::string>{});
  EXPECT_EQ(backend.directories, (std::set<fs::path>{directory_.path()}));

  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<WatchEvent> notices;
    std::vector<std::string> events;
  };
  const Step steps[] = {
      {"create", [&] { write(file("b.tarno"), "b"); }, {{file("b.tarno"), FileChangeKind::Created}}, {"Created b.tarno"}},
      {"change", [&] { write(file("a.tarno"), "longer"); }, {{file("a.tarno"), FileChangeKind::Changed}},
       {"Changed a.tarno"}},
      {"delete", [&] { fs::remove(file("b.tarno")); }, {{file("b.tarno"), FileChangeKind::Deleted}}, {"Deleted b.tarno"}},
      // Replaced in one step: the notice says deleted, the file is there.
      {"replace", [&] { write(file("a.tarno"), "longer"); }, {{file("a.tarno"), FileChangeKind::Deleted}},
       {"Changed a.tarno"}},
      // Untracked paths pass through unchanged, before the rescan's events;
      // two notices for one target give one event.
      {"untracked", [&] { write(file("b.tarno"), "b"); },
       {{file("other.txt"), FileChangeKind::Deleted}, {file("b.tarno"), FileChangeKind::Created},
        {file("b.tarno"), FileChangeKind::Changed}},
       {"Deleted other.txt", "Created b.tarno"}},
      // The link's target appears: the link now reads as a file.
      {"symlink", [&] { write(file("missing.tarno"), "m"); }, {}, {"Created link.tarno"}},
      {"nothing", [] {}, {}, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    (*watcher)->post_events(step.notices);
    settle(**watcher, targets);
    EXPECT_EQ(sink_.take(step.events.size(), 0ms), step.events);
  }
}

// A target leaves the set while its importers are reloaded and returns once
// they have read it again; what happened to it meanwhile is still reported.
TEST_F(WatcherTest, AChangeWhileATargetIsAwayIsReportedWhenItReturns) {
  struct Case {
    const char* what;
    bool exists_before;
    std::function<void()> change;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"deleted", true, [&] { fs::remove(file("b.tarno")); }, {"Deleted b.tarno"}},
      {"changed", true, [&] { write(file("b.tarno"), "longer"); }, {"Changed b.tarno"}},
      {"created", false, [&] { write(file("b.tarno"), "b"); }, {"Created b.tarno"}},
      {"untouched", true, [] {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(file("b.tarno"));
    if (c.exists_before) write(file("b.tarno"), "b");
    WorkerState state(sink_.callback(), false);
    state.set_targets({file("a.tarno"), file("b.tarno")});
    state.set_targets({file("a.tarno")});
    c.change();
    state.set_targets({file("a.tarno"), file("b.tarno")});
    EXPECT_EQ(sink_.take(c.events.size(), 0ms), c.events);
  }
}

TEST_F(WatcherTest, TargetsCompareByComponentsAndMissingOnesRecordTheirNearestDirectory) {
  EXPECT_EQ(watch_key("/a//b/"), watch_key("/a/b"));
  EXPECT_NE(watch_key("/a/../b"), watch_key("/b"));
  const TargetState deep = scan_target_state(directory_.path() / "not" / "yet" / "x.tarno");
  ASSERT_TRUE(std::holds_alternative<Missing>(deep));
  EXPECT_EQ(std::get<Missing>(deep).nearest_dir, directory_.path());
  EXPECT_TRUE(std::holds_alternative<Present>(scan_target_state(directory_.path())));
}

TEST_F(WatcherTest, TheKernelsNoticesReachTheSink) {
  auto watcher = FileWatcher::start_with_impl(inotify_backend(), sink_.callback(), nullptr, false);
  ASSERT_TRUE(watcher);
  write(file("a.tarno"), "a");
  settle(**watcher, {file("a.tarno"), file("b.tarno")});
  write(file("b.tarno"), "b");
  EXPECT_TRUE(sink_.wait_for("Created b.tarno"));
  fs::remove(file("a.tarno"));
  EXPECT_TRUE(sink_.wait_for("Deleted a.tarno"));
}

TEST_F(WatcherTest, BatchErrorsGoToTheErrorSink) {
  std::vector<FileWatcherError> errors;
  auto watcher = FileWatcher::start_with_impl(
      nullptr, sink_.callback(), [&](FileWatcherError error) { errors.push_back(error); }, false);
  ASSERT_TRUE(watcher);
  (*watcher)->post_events(tl::make_unexpected(FileWatcherError::WorkerStopped));
  settle(**watcher, {});
  EXPECT_EQ(errors, std::vector<FileWatcherError>{FileWatcherError::WorkerStopped});
}

}  // namespace
}  // namespace i_tarno_live_preview
