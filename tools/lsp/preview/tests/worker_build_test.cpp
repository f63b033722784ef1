// A build compiles on a thread of its own while the UI thread goes on: the shown design
// answers meanwhile, edits made then end in the latest text with the values the user set
// kept, a build of a component no longer shown is dropped, and a build that fails reports
// its problems as before. Each test holds the build on its thread before its compile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "editor-preview/document_cache.h"
#include "interpreter/api.h"
#include "lsp/preview/design/undo_redo.h"
#include "lsp/preview/engine/load.h"
#include "lsp/preview/state/preview_state.h"
#include "lsp/preview/tests/engine_fixture.h"

namespace tarno_lsp::preview {
namespace {

using engine_testing::Engine;
using engine_testing::kMain;
using engine_testing::kOther;
using i_tarno_core::testing::on_fresh_thread;
using tarno_interpreter::Value;

// Holds every build at its start on its own thread until opened or told to stop; records
// the thread and whether the build was told to stop.
class Gate {
 public:
  Gate() {
    set_before_compile([this](const std::stop_token& stop) {
      std::unique_lock lock(mutex_);
      ++entered_;
      thread_ = std::this_thread::get_id();
      changed_.notify_all();
      changed_.wait(lock, stop, [this] { return open_; });
      stopped_ = stop.stop_requested();
    });
  }
  ~Gate() {
    open();
    set_before_compile(nullptr);
  }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // Whether a build reached the gate in time (the sanitizer build starts threads slowly).
  bool wait_for_build() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return entered_ > 0; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  std::thread::id thread() {
    std::lock_guard lock(mutex_);
    return thread_;
  }
  bool stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  int entered_ = 0;
  bool open_ = false;
  bool stopped_ = false;
  std::thread::id thread_;
};

std::string design(const std::string& version) {
  return "export component Main inherits Window {\n"
         "    width: 40px; height: 30px;\n"
         "    in-out property <int> count: 1;\n"
         "    out property <string> version: \"" +
         version +
         "\";\n"
         "    callback bump();\n"
         "    bump => { count += 1; }\n"
         "}\n";
}

// The reload timer runs out and the build starts; the loop's turn ends without waiting for it.
void start_the_build(Engine& engine) {
  engine.platform->now += kReloadDelay;
  i_tarno_core::context::update_timers_and_animations();
  engine.platform->drain();
}

std::string shown_string(std::string_view property) {
  std::optional<tarno_interpreter::ComponentInstance> instance = component_instance();
  if (!instance) return "nothing shown";
  auto value = instance->get_property(property);
  if (!value) return "no property";
  const auto* text = value->get_if<i_tarno_core::string::SharedString>();
  return text ? std::string(*text) : "not a string";
}

double shown_count() {
  std::optional<tarno_interpreter::ComponentInstance> instance = component_instance();
  if (!instance) return -1;
  auto value = instance->get_property("count");
  const double* number = value ? value->get_if<double>() : nullptr;
  return number ? *number : -1;
}

TEST(WorkerBuild, TheShownDesignAnswersDuringABuildAndEditsMadeThenEndInTheLatestText) {
  on_fresh_thread([] {
    Engine engine;
    Engine::set_contents(kMain, design("v1"));
    Engine::show(kMain);
    engine.settle();
    ASSERT_EQ(shown_string("version"), "v1");

    Gate gate;
    Engine::set_contents(kMain, design("v2"), 2);
    start_the_build(engine);
    ASSERT_TRUE(gate.wait_for_build());
    EXPECT_NE(gate.thread(), std::this_thread::get_id());
    EXPECT_EQ(borrow()->loading_state, PreviewFutureState::Loading);
    EXPECT_EQ(engine.ui->of("status").back(), "Updating Preview...");

    // The design shown takes what the user does while the build is held.
    std::optional<tarno_interpreter::ComponentInstance> shown = component_instance();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(shown->invoke("bump", {}));
    EXPECT_EQ(shown_count(), 2);
    // Two more edits: one more build, of the last.
    Engine::set_contents(kMain, design("v3"), 3);
    Engine::set_contents(kMain, design("v4"), 4);
    engine.platform->drain();
    EXPECT_EQ(borrow()->loading_state, PreviewFutureState::NeedsReload);
    EXPECT_EQ(shown_string("version"), "v1");

    gate.open();
    engine.settle();
    EXPECT_EQ(shown_string("version"), "v4");
    // What the user set while the build ran is carried over.
    EXPECT_EQ(shown_count(), 2);
    EXPECT_EQ(engine.ui->builds(), 3);
    EXPECT_EQ(engine.ui->of("status").back(), "");
    EXPECT_EQ(borrow()->loading_state, PreviewFutureState::Pending);
  });
}

// The UI thread's own work beside a compile: the shown design run and a compile of the
// editing UI's, as the editing UI's upkeep loads documents. The threads share only what
// is counted atomically or read-only; the thread sanitizer build checks this one.
TEST(WorkerBuild, TheUiThreadRunsTheShownDesignAndCompilesWhileABuildCompiles) {
  on_fresh_thread([] {
    Engine engine;
    const std::string widgets = "import { Button, LineEdit, TabWidget } from \"std-widgets.tarno\";\n";
    std::string text = widgets + design("v1");
    Engine::set_contents(kMain, text);
    Engine::show(kMain);
    engine.settle();
    ASSERT_EQ(shown_string("version"), "v1");
    const std::string second = widgets +
                               "export component Main inherits Window {\n"
                               "    out property <string> version: \"v2\";\n"
                               "    TabWidget { Tab { title: \"a\"; Button { text: \"b\"; } } Tab { LineEdit { } } }\n"
                               "}\n";
    Engine::set_contents(kMain, second, 2);
    start_the_build(engine);
    std::optional<tarno_interpreter::ComponentInstance> shown = component_instance();
    ASSERT_TRUE(shown);
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(shown->invoke("bump", {}));
      i_tarno_compiler::CompilerConfiguration config;
      tarno_interpreter::BuildResult own =
          tarno_interpreter::build_from_source(second, *i_tarno_editor_preview::source_path_of_url(kOther), config);
      EXPECT_EQ(own.components.size(), 1u);
      engine.platform->drain();
    }
    // The instance shown when the build began took every call, whether or not the build
    // came back meanwhile.
    auto count = shown->get_property("count");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->get_if<double>() ? *count->get_if<double>() : -1, 21);
    engine.settle();
    EXPECT_EQ(shown_string("version"), "v2");
  });
}

// An edit the preview sends while a build of an older text compiles (the editing UI takes
// input meanwhile) still waits for its own text when that build ends: undo stays shut.
TEST(WorkerBuild, AnEditSentDuringABuildStillWaitsForItsTextWhenTheBuildEnds) {
  on_fresh_thread([] {
    Engine engine;
    Engine::set_contents(kMain, design("v1"));
    Engine::show(kMain);
    engine.settle();

    Gate gate;
    Engine::set_contents(kMain, design("v2"), 2);
    start_the_build(engine);
    ASSERT_TRUE(gate.wait_for_build());
    i_tarno_common::protocol::WorkspaceEdit edit;
    edit.changes.emplace();
    edit.changes->push_back({kMain, {i_tarno_common::protocol::TextEdit{{{1, 11}, {1, 15}}, "41px"}}});
    send_workspace_edit("Move element", std::move(edit), false);
    ASSERT_TRUE(borrow()->workspace_edit_in_flight);
    gate.open();
    engine.settle();
    EXPECT_EQ(shown_string("version"), "v2");
    EXPECT_TRUE(borrow()->workspace_edit_in_flight);

    // Its text back, built: the wait ends.
    Engine::set_contents(kMain, design("v3"), 3);
    engine.settle();
    EXPECT_EQ(shown_string("version"), "v3");
    EXPECT_FALSE(borrow()->workspace_edit_in_flight);
  });
}

// The preview closed while a build compiles: the end of its UI thread tells the compile to
// stop and waits for that alone. The gate stays shut, so only the stop lets the build on;
// nothing of it goes in, nor does a build started after it.
TEST(WorkerBuild, TheEndOfTheUiThreadStopsTheCompileInFlight) {
  on_fresh_thread([] {
    Engine engine;
    Engine::set_contents(kMain, design("v1"));
    Engine::show(kMain);
    engine.settle();
    const std::size_t installs = engine.ui->of("area").size();

    Gate gate;
    Engine::set_contents(kMain, design("v2"), 2);
    start_the_build(engine);
    ASSERT_TRUE(gate.wait_for_build());
    EXPECT_TRUE(stop_build_in_flight());
    EXPECT_TRUE(gate.stopped());
    EXPECT_FALSE(wait_for_build_in_flight()) << "the compile's thread is joined";
    Engine::set_contents(kMain, design("v3"), 3);
    engine.settle();
    EXPECT_EQ(shown_string("version"), "v1");
    EXPECT_EQ(engine.ui->of("area").size(), installs);
  });
}

TEST(WorkerBuild, ABuildOfAComponentNoLongerShownIsDropped) {
  on_fresh_thread([] {
    Engine engine;
    Engine::set_contents(kMain, design("main"));
    Engine::set_contents(kOther,
                         "export component Other inherits Window { out property <string> version: \"other\"; }");
    Engine::show(kMain);
    engine.settle();
    ASSERT_EQ(shown_string("version"), "main");
    const std::size_t installs = engine.ui->of("area").size();

    Gate gate;
    Engine::set_contents(kMain, design("main edited"), 2);
    start_the_build(engine);
    ASSERT_TRUE(gate.wait_for_build());
    Engine::show(kOther);
    engine.platform->drain();
    gate.open();
    engine.settle();
    EXPECT_EQ(shown_string("version"), "other");
    // The held build of the main design never went in.
    EXPECT_EQ(engine.ui->of("area").size(), installs + 1);
  });
}

TEST(WorkerBuild, AFailedBuildReportsItsDiagnosticsOnceItIsBack) {
  on_fresh_thread([] {
    Engine engine;
    Engine::set_contents(kMain, design("v1"));
    Engine::show(kMain);
    engine.settle();
    engine.lsp->sent.clear();
    engine.ui->console.clear();

    Gate gate;
    Engine::set_contents(kMain, "export component Main inherits Window {\n    width: 40px\n}\n", 2);
    start_the_build(engine);
    ASSERT_TRUE(gate.wait_for_build());
    EXPECT_TRUE(engine.lsp->names().empty());
    EXPECT_TRUE(engine.ui->console.empty());

    gate.open();
    engine.settle();
    EXPECT_THAT(engine.lsp->names(), ::testing::Contains("Diagnostics(" + kMain + ", 1)"));
    EXPECT_THAT(engine.ui->console,
                ::testing::Contains("2 /preview-engine-test/main.tarno:3:1 Syntax error: expected ';'"));
    EXPECT_EQ(engine.ui->of("level").back(), "2");
    EXPECT_EQ(engine.ui->of("status").back(), "");
    // The design built last stays shown.
    EXPECT_EQ(shown_string("version"), "v1");
  });
}

}  // namespace
}  // namespace tarno_lsp::preview
