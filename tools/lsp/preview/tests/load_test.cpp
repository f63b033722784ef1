// The load cycle on the test platform's clock: requests are debounced by one 50 ms
// single-shot timer, builds never overlap, requests during a build make one follow-up,
// and the values the user set survive a rebuild.
#include "lsp/preview/engine/load.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "compiler/loader/typeloader.h"
#include "compiler/object_tree/walkers.h"
#include "core/properties/property.h"
#include "interpreter/api.h"
#include "lsp/preview/design/element_gestures.h"
#include "lsp/preview/engine/compile.h"
#include "lsp/preview/engine/preview_area.h"
#include "lsp/preview/engine_setup.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/tests/engine_fixture.h"

namespace tarno_lsp::preview {
namespace {

using i_tarno_core::testing::on_fresh_thread;
using std::chrono::milliseconds;
using engine_testing::Engine;
using engine_testing::kMain;
using engine_testing::kOther;

const char* kLoadedDesign = "export component Main inherits Window { width: 40px; height: 30px; }";

TEST(LoadCycle, ItsRecordStartsEmptyOnEachThread) {
  on_fresh_thread([] {
    load_cycle().pending_load_behavior = LoadBehavior::Load;
    on_fresh_thread([] {
      const LoadCycle& cycle = load_cycle();
      EXPECT_FALSE(cycle.pending_load_behavior);
      EXPECT_FALSE(cycle.reload_timer);
      EXPECT_TRUE(cycle.preview_data.empty());
      EXPECT_TRUE(cycle.live_preview_data.empty());
      EXPECT_TRUE(cycle.reload_triggers.empty());
    });
    EXPECT_EQ(load_cycle().pending_load_behavior, LoadBehavior::Load);
  });
}

TEST(LoadCycle, RequestsWithinTheDelayMakeOneBuildWithTheLastBehaviour) {
  struct Step {
    int at_ms;
    LoadBehavior behavior;
  };
  struct Case {
    const char* name;
    std::vector<Step> requests;
    int builds_at_49, builds_at_50;
    std::vector<std::string> front;
  };
  const Case cases[] = {
      {"one request", {{0, LoadBehavior::Load}}, 0, 1, {"0"}},
      {"later behaviour wins", {{0, LoadBehavior::BringWindowToFront}, {20, LoadBehavior::Reload}}, 0, 1, {"0"}},
      {"raise when last", {{0, LoadBehavior::Load}, {49, LoadBehavior::BringWindowToFront}}, 0, 1, {"1"}},
      // A request during the delay does not push the build back.
      {"no push back", {{0, LoadBehavior::Load}, {30, LoadBehavior::Load}, {45, LoadBehavior::Load}}, 0, 1, {"0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    on_fresh_thread([&] {
      Engine engine;
      borrow_mut()->source_code[kMain] = {1, kLoadedDesign};
      int now = 0;
      for (const Step& step : c.requests) {
        engine.advance(milliseconds(step.at_ms - now));
        now = step.at_ms;
        load_preview({kMain, std::nullopt}, step.behavior);
        EXPECT_EQ(borrow()->loading_state, PreviewFutureState::PreLoading);
      }
      engine.advance(milliseconds(49 - now));
      EXPECT_EQ(engine.ui->builds(), c.builds_at_49);
      engine.advance(milliseconds(1));
      engine_testing::drain_with_builds(*engine.platform);
      EXPECT_EQ(engine.ui->builds(), c.builds_at_50);
      EXPECT_EQ(engine.ui->of("front"), c.front);
      EXPECT_EQ(borrow()->loading_state, PreviewFutureState::Pending);
      engine.settle();
      EXPECT_EQ(engine.ui->builds(), c.builds_at_50);
    });
  }
}

TEST(LoadCycle, RequestsDuringABuildMakeExactlyOneMore) {
  for (int during : {1, 3}) {
    SCOPED_TRACE(during);
    on_fresh_thread([&] {
      Engine engine;
      borrow_mut()->source_code[kMain] = {1, kLoadedDesign};
      bool requested = false;
      engine.ui->on_level = [during, &requested](int level) {
        if (level != 0 || std::exchange(requested, true)) return;
        for (int i = 0; i < during; ++i) load_preview({kMain, std::nullopt}, LoadBehavior::Reload);
        EXPECT_EQ(borrow()->loading_state, PreviewFutureState::NeedsReload);
      };
      load_preview({kMain, std::nullopt}, LoadBehavior::Load);
      engine.settle();
      EXPECT_EQ(engine.ui->builds(), 2);
      // The follow-up rebuilt what was shown, with the later behaviour.
      EXPECT_EQ(engine.ui->of("new"), (std::vector<std::string>{"1", "0"}));
      EXPECT_EQ(borrow()->loading_state, PreviewFutureState::Pending);
    });
  }
}

TEST(LoadCycle, ABuildOfAComponentNoLongerShownIsDropped) {
  on_fresh_thread([] {
    Engine engine;
    borrow_mut()->source_code[kMain] = {1, kLoadedDesign};
    borrow_mut()->source_code[kOther] = {1, "export component Other inherits Window { }"};
    bool requested = false;
    engine.ui->on_level = [&requested](int level) {
      if (level == 0 && !std::exchange(requested, true)) load_preview({kOther, std::nullopt}, LoadBehavior::Load);
    };
    load_preview({kMain, std::nullopt}, LoadBehavior::Load);
    engine.settle();
    EXPECT_EQ(engine.ui->builds(), 2);
    EXPECT_EQ(engine.lsp->names(), (std::vector<std::string>{"Diagnostics(" + kOther + ", 0)"}));
    EXPECT_EQ(engine.ui->of("area").size(), 1u);
    // Neither build leaves the status line saying it updates.
    EXPECT_EQ(engine.ui->of("status"),
              (std::vector<std::string>{"Updating Preview...", "", "Updating Preview...", ""}));
  });
}

TEST(LoadCycle, ReloadWithoutAComponentDoesNothing) {
  on_fresh_thread([] {
    Engine engine;
    reload_preview();
    EXPECT_EQ(borrow()->loading_state, PreviewFutureState::Pending);
    EXPECT_FALSE(load_cycle().reload_timer);
    engine.settle();
    EXPECT_EQ(engine.ui->builds(), 0);
  });
}

TEST(LoadCycle, DiagnosticsOfEverySourceReadAreSentStaleOnesEmptied) {
  on_fresh_thread([] {
    Engine engine;
    auto state = [] { return borrow_mut(); };
    state()->source_code[kMain] = {3, "import { Other } from \"other.tarno\";\nexport component Main { Other { } x: ; }"};
    state()->source_code[kOther] = {1, "export component Other { }"};
    load_preview({kMain, std::nullopt}, LoadBehavior::Load);
    engine.settle();
    EXPECT_EQ(engine.lsp->names(),
              (std::vector<std::string>{"Diagnostics(" + kMain + ", 1)", "Diagnostics(" + kOther + ", 0)"}));
    EXPECT_EQ(engine.ui->of("level").back(), "2");
    // The console lists every diagnostic, unlocated ones too.
    EXPECT_THAT(engine.ui->console, ::testing::Contains(::testing::StartsWith("2 /preview-engine-test/main.tarno:2:")));

    // The editor has moved on to version 4 while version 3 was compiled.
    engine.lsp->sent.clear();
    engine.ui->on_level = [](int level) {
      if (level == 2) borrow_mut()->source_code[kMain].version = 4;
    };
    load_preview({kMain, std::nullopt}, LoadBehavior::Reload);
    engine.settle();
    EXPECT_EQ(engine.lsp->names(),
              (std::vector<std::string>{"Diagnostics(" + kMain + ", 0)", "Diagnostics(" + kOther + ", 0)"}));
  });
}

TEST(LoadCycle, TheConsoleAccumulatesUnlessItClearsItself) {
  for (bool auto_clear : {false, true}) {
    SCOPED_TRACE(auto_clear);
    on_fresh_thread([&] {
      Engine engine;
      engine.ui->auto_clear = auto_clear;
      borrow_mut()->source_code[kMain] = {1, "export component Main { x: ; }"};
      load_preview({kMain, std::nullopt}, LoadBehavior::Load);
      engine.settle();
      const std::size_t one_build = engine.ui->console.size();
      ASSERT_GT(one_build, 0u);
      load_preview({kMain, std::nullopt}, LoadBehavior::Reload);
      engine.settle();
      EXPECT_EQ(engine.ui->console.size(), auto_clear ? one_build : 2 * one_build);
    });
  }
}

// A loop met at every frame is told once per design shown, in a console that keeps what it
// told: the build of the user's next edit still holding it tells it again, a build that
// compiled nothing leaves the design, and the report, as they were.
TEST(LoadCycle, ABindingLoopIsToldOnceForEachBuildShown) {
  on_fresh_thread([] {
    Engine engine;
    engine.ui->auto_clear = false;
    auto frame_with_a_loop = [&] {
      i_tarno_core::properties::Property<int> p;
      p.set_binding([&] { return p.get() + 1; });
      (void)p.get();
      engine.settle();
    };
    auto told = [&] {
      return std::count_if(engine.ui->console.begin(), engine.ui->console.end(),
                           [](const std::string& line) { return line.ends_with("Recursion detected"); });
    };
    borrow_mut()->source_code[kMain] = {1, kLoadedDesign};
    load_preview({kMain, std::nullopt}, LoadBehavior::Load);
    engine.settle();
    frame_with_a_loop();
    frame_with_a_loop();
    EXPECT_EQ(told(), 1);
    borrow_mut()->source_code[kMain] = {2, "export component Main { x: ; }"};
    load_preview({kMain, std::nullopt}, LoadBehavior::Reload);
    engine.settle();
    frame_with_a_loop();
    EXPECT_EQ(told(), 1);
    borrow_mut()->source_code[kMain] = {3, kLoadedDesign};
    load_preview({kMain, std::nullopt}, LoadBehavior::Reload);
    engine.settle();
    frame_with_a_loop();
    frame_with_a_loop();
    EXPECT_EQ(told(), 2) << ::testing::PrintToString(engine.ui->console);
  });
}

TEST(LoadCycle, AnInstalledBuildShowsTheDesignInThePreviewArea) {
  on_fresh_thread([] {
    Engine engine;
    borrow_mut()->source_code[kMain] = {1, kLoadedDesign};
    borrow_mut()->workspace_edit_in_flight = true;
    load_preview({kMain, std::nullopt}, LoadBehavior::BringWindowToFront);
    engine.settle();
    EXPECT_EQ(engine.ui->of("front"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(engine.ui->of("new"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(engine.ui->of("raise").size(), 1u);
    EXPECT_EQ(engine.ui->of("status"), (std::vector<std::string>{"Updating Preview...", ""}));
    EXPECT_FALSE(borrow()->workspace_edit_in_flight);
    std::optional<tarno_interpreter::ComponentInstance> instance = *borrow()->component_instance;
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->definition().name(), "Main");
    EXPECT_TRUE(*borrow()->document_cache);
    EXPECT_TRUE(borrow()->dependencies.contains(kMain));
  });
}

// The editing UI compiles while the first request's timer runs: a build due before the
// UI is in the state waits for it, joined by the requests made meanwhile, and starts once
// the UI is there; nothing waits when no build is due.
TEST(LoadCycle, ABuildDueBeforeTheEditingUiStartsOnceTheUiIsThere) {
  on_fresh_thread([] {
    Engine engine;
    const std::shared_ptr<EditingUi> ui = engine_ui();
    attach_editing_ui(nullptr);
    start_build_waiting_for_editing_ui();
    engine_testing::drain_with_builds(*engine.platform);
    EXPECT_EQ(engine.ui->builds(), 0);

    borrow_mut()->source_code[kMain] = {1, kLoadedDesign};
    load_preview({kMain, std::nullopt}, LoadBehavior::Load);
    engine.settle();
    load_preview({kMain, std::nullopt}, LoadBehavior::BringWindowToFront);
    engine.settle();
    EXPECT_EQ(engine.ui->builds(), 0);
    EXPECT_EQ(borrow()->loading_state, PreviewFutureState::PreLoading);

    attach_editing_ui(ui);
    start_build_waiting_for_editing_ui();
    engine_testing::drain_with_builds(*engine.platform);
    EXPECT_EQ(engine.ui->builds(), 1);
    EXPECT_EQ(engine.ui->of("front"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(borrow()->loading_state, PreviewFutureState::Pending);
    ASSERT_TRUE(*borrow()->component_instance);
    start_build_waiting_for_editing_ui();
    engine.settle();
    EXPECT_EQ(engine.ui->builds(), 1);
  });
}

// The build a new one replaces, and the instance shown of it, are freed only after the
// new one is installed and shown, a reload delay later, not on the way to the new
// design's frame.
TEST(LoadCycle, AReplacedBuildIsFreedAReloadDelayAfterTheNewOneIsInstalled) {
  on_fresh_thread([] {
    Engine engine;
    borrow_mut()->source_code[kMain] = {1, kLoadedDesign};
    load_preview({kMain, std::nullopt}, LoadBehavior::Load);
    engine.settle();
    ASSERT_TRUE(*borrow()->component_instance);
    std::weak_ptr<i_tarno_compiler::TypeLoader> replaced = (*borrow()->component_instance)->definition().type_loader();
    ASSERT_FALSE(replaced.expired());
    const i_tarno_core::item_tree::ItemTreeWeak replaced_instance =
        (*borrow()->component_instance)->item_tree().downgrade();

    borrow_mut()->source_code[kMain] = {2, "export component Main inherits Window { width: 50px; }"};
    load_preview({kMain, std::nullopt}, LoadBehavior::Reload);
    engine.advance(kReloadDelay);
    ASSERT_EQ(engine.ui->builds(), 2);
    ASSERT_TRUE(*borrow()->component_instance);
    EXPECT_NE((*borrow()->component_instance)->definition().type_loader(), replaced.lock());
    EXPECT_FALSE(replaced.expired());
    EXPECT_TRUE(replaced_instance.upgrade());
    engine.advance(kReloadDelay - milliseconds(1));
    EXPECT_FALSE(replaced.expired());
    EXPECT_TRUE(replaced_instance.upgrade());
    engine.advance(milliseconds(1));
    EXPECT_TRUE(replaced.expired());
    EXPECT_FALSE(replaced_instance.upgrade());
    EXPECT_TRUE(retirement().retired_definitions.empty());
    EXPECT_TRUE(retirement().retired_instances.empty());
  });
}

// A new design whose layout takes longer than a reload delay (thousands of elements): the
// replaced build is still kept when the event loop next looks at its timers, before it
// draws the new design's frame, and freed a reload delay after the install ended.
TEST(LoadCycle, AReplacedBuildOutlivesASlowInstallUntilAReloadDelayAfterIt) {
  on_fresh_thread([] {
    Engine engine;
    borrow_mut()->source_code[kMain] = {1, kLoadedDesign};
    load_preview({kMain, std::nullopt}, LoadBehavior::Load);
    engine.settle();
    ASSERT_TRUE(*borrow()->component_instance);
    std::weak_ptr<i_tarno_compiler::TypeLoader> replaced = (*borrow()->component_instance)->definition().type_loader();
    const i_tarno_core::item_tree::ItemTreeWeak replaced_instance =
        (*borrow()->component_instance)->item_tree().downgrade();

    engine.ui->on_show = [&] { engine.platform->now += 2 * kReloadDelay; };
    borrow_mut()->source_code[kMain] = {2, "export component Main inherits Window { width: 50px; }"};
    load_preview({kMain, std::nullopt}, LoadBehavior::Reload);
    engine.advance(kReloadDelay);
    engine.ui->on_show = nullptr;
    ASSERT_EQ(engine.ui->builds(), 2);
    engine.advance(milliseconds(0));
    EXPECT_FALSE(replaced.expired());
    EXPECT_TRUE(replaced_instance.upgrade());
    engine.advance(kReloadDelay - milliseconds(1));
    EXPECT_TRUE(replaced_instance.upgrade());
    engine.advance(milliseconds(1));
    EXPECT_TRUE(replaced.expired());
    EXPECT_FALSE(replaced_instance.upgrade());
  });
}

TEST(LoadCycle, ABuildWithoutComponentKeepsThePreviousDesign) {
  on_fresh_thread([] {
    Engine engine;
    borrow_mut()->source_code[kMain] = {1, kLoadedDesign};
    load_preview({kMain, std::nullopt}, LoadBehavior::Load);
    engine.settle();
    auto shown = *borrow()->component_instance;
    ASSERT_TRUE(shown);
    borrow_mut()->source_code[kMain] = {2, "export component Main { x: ; }"};
    load_preview({kMain, std::nullopt}, LoadBehavior::Reload);
    engine.settle();
    EXPECT_EQ(engine.ui->of("area").size(), 1u);
    EXPECT_EQ(engine.ui->of("front").size(), 1u);
    ASSERT_TRUE(*borrow()->component_instance);
    EXPECT_TRUE(i_tarno_core::item_tree::ItemTreeRc::ptr_eq((*borrow()->component_instance)->item_tree(),
                                                            shown->item_tree()));
    // The status line is cleared after the build that compiled nothing as after the first.
    EXPECT_EQ(engine.ui->of("status"),
              (std::vector<std::string>{"Updating Preview...", "", "Updating Preview...", ""}));
  });
}

// "Show Preview" of a document the editor never opened: the server sends its text after
// the preview asked for its state, so the first build finds none and puts nothing in. The
// build of the text when it comes still shows the design as the request asked, raised and
// at its size, rather than as a mere rebuild of what was shown.
TEST(LoadCycle, TheTextComingAfterABuildThatFoundNoneShowsTheDesignAsTheRequestAsked) {
  on_fresh_thread([] {
    Engine engine;
    load_preview({kMain, std::nullopt}, LoadBehavior::BringWindowToFront);
    engine.settle();
    EXPECT_EQ(engine.ui->builds(), 1);
    EXPECT_TRUE(engine.ui->of("area").empty());
    Engine::set_contents(kMain, kLoadedDesign);
    engine.settle();
    EXPECT_EQ(engine.ui->builds(), 2);
    EXPECT_EQ(engine.ui->of("area").size(), 1u);
    EXPECT_EQ(engine.ui->of("front"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(engine.ui->of("new"), (std::vector<std::string>{"1"}));
    // Once in, the next rebuild is one again.
    Engine::set_contents(kMain, "export component Main inherits Window { width: 50px; height: 30px; }");
    engine.settle();
    EXPECT_EQ(engine.ui->of("new"), (std::vector<std::string>{"1", "0"}));
  });
}

// The verdicts were made for the texts of the previous build: an installed build empties
// them, a build that compiled nothing leaves the texts and their verdicts as they were.
TEST(LoadCycle, AnInstalledBuildEmptiesTheVerdictCachesAFailedOneKeepsThem) {
  on_fresh_thread([] {
    Engine engine;
    // The composition root's steps after an install are what forget them.
    connect_engine_parts();
    const ElementLocation here{*i_tarno_editor_preview::source_path_of_url(kMain), 10};
    auto remember_verdicts = [&] {
      move_verdict_cache().put(MoveVerdictKey{here, here, 0}, true);
      outline_drop_verdict_cache().put(OutlineDropKey{DragItem{DragItem::Component{1}}, kMain, 10, true}, false);
    };
    remember_verdicts();
    borrow_mut()->source_code[kMain] = {1, kLoadedDesign};
    load_preview({kMain, std::nullopt}, LoadBehavior::Load);
    engine.settle();
    ASSERT_TRUE(*borrow()->component_instance);
    EXPECT_EQ(move_verdict_cache().size(), 0u);
    EXPECT_EQ(outline_drop_verdict_cache().size(), 0u);

    remember_verdicts();
    borrow_mut()->source_code[kMain] = {2, "export component Main { x: ; }"};
    load_preview({kMain, std::nullopt}, LoadBehavior::Reload);
    engine.settle();
    EXPECT_EQ(move_verdict_cache().size(), 1u);
    EXPECT_EQ(outline_drop_verdict_cache().size(), 1u);
  });
}

int exited_with = -1;

TEST(LoadCycle, AWindowThatCannotBeShownEndsTheProcessWithStatus3) {
  on_fresh_thread([] {
    Engine engine;
    set_reload_failure_exit([](int status) { exited_with = status; });
    engine.ui->fail_show = true;
    borrow_mut()->source_code[kMain] = {1, kLoadedDesign};
    load_preview({kMain, std::nullopt}, LoadBehavior::Load);
    engine.settle();
    EXPECT_EQ(exited_with, 3);
    EXPECT_EQ(borrow()->loading_state, PreviewFutureState::Pending);
  });
}

}  // namespace
}  // namespace tarno_lsp::preview

namespace tarno_lsp::preview {
namespace {

tarno_interpreter::Value shown_property(const std::string& name) {
  std::optional<tarno_interpreter::ComponentInstance> instance = *borrow()->component_instance;
  if (!instance) return tarno_interpreter::Value();
  return instance->get_property(name).value_or(tarno_interpreter::Value());
}

TEST(LiveValues, AreCarriedOverByPropertyNotByPosition) {
  struct Case {
    const char* name;
    const char* after;
    // What the rebuilt instance shows.
    std::vector<std::pair<std::string, tarno_interpreter::Value>> shown;
  };
  const char* before =
      "export component Main inherits Window { in-out property <int> b: 1; in-out property <int> c: 2; }";
  const Case cases[] = {
      // The user set b to 10 in the preview; c was left alone.
      {"unchanged source", before, {{"b", tarno_interpreter::Value::number(10)}, {"c", tarno_interpreter::Value::number(2)}}},
      {"new default of an untouched property shows", 
       "export component Main inherits Window { in-out property <int> b: 1; in-out property <int> c: 5; }",
       {{"b", tarno_interpreter::Value::number(10)}, {"c", tarno_interpreter::Value::number(5)}}},
      // A property added before the others: pairing from the end would write b's value
      // onto c and c's onto b.
      {"property added",
       "export component Main inherits Window { in-out property <int> a: 7; in-out property <int> b: 1; "
       "in-out property <int> c: 3; }",
       {{"a", tarno_interpreter::Value::number(7)}, {"b", tarno_interpreter::Value::number(10)},
        {"c", tarno_interpreter::Value::number(3)}}},
      {"property removed", "export component Main inherits Window { in-out property <int> c: 4; }",
       {{"c", tarno_interpreter::Value::number(4)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    on_fresh_thread([&] {
      Engine engine;
      borrow_mut()->source_code[kMain] = {1, before};
      load_preview({kMain, std::nullopt}, LoadBehavior::Load);
      engine.settle();
      ASSERT_TRUE(*borrow()->component_instance);
      ASSERT_TRUE((*borrow()->component_instance)->set_property("b", tarno_interpreter::Value::number(10)));

      borrow_mut()->source_code[kMain] = {2, c.after};
      load_preview({kMain, std::nullopt}, LoadBehavior::Reload);
      engine.settle();
      for (const auto& [property, value] : c.shown) EXPECT_EQ(shown_property(property), value) << property;
      EXPECT_TRUE(load_cycle().live_preview_data.empty());
    });
  }
}

// The numbers of a shown model property, rows of structs by their "n" field.
std::vector<double> shown_rows(const std::string& name) {
  std::vector<double> rows;
  const tarno_interpreter::Value value = shown_property(name);
  const auto* model = value.get_if<tarno_interpreter::ModelValue>();
  if (model == nullptr) return rows;
  for (std::size_t i = 0; i < model->row_count(); ++i) {
    const tarno_interpreter::Value row = model->row_data(i).value_or(tarno_interpreter::Value());
    const tarno_interpreter::Struct* record = row.get_if<tarno_interpreter::Struct>();
    const tarno_interpreter::Value* field = record ? record->get_field("n") : &row;
    rows.push_back(field && field->get_if<double>() ? *field->get_if<double>() : -1);
  }
  return rows;
}

// A list the design changes in place (a handler pushes a row or writes one) holds the
// same model object as when it was installed, and is still the user's change.
TEST(LiveValues, AModelChangedInPlaceIsKept) {
  using tarno_interpreter::ModelValue;
  using tarno_interpreter::Value;
  struct Case {
    const char* name;
    std::function<void(const ModelValue&)> change;
    const char* after;
    std::vector<double> list, records;
  };
  const char* before =
      "export component Main inherits Window { in-out property <[int]> list: [1, 2];"
      " in-out property <[{n: int, tags: [string]}]> records: [{n: 1, tags: [\"a\"]}]; }";
  const auto nothing = [](const ModelValue&) {};
  const Case cases[] = {
      {"row pushed", [](const ModelValue& m) { ASSERT_TRUE(m.push_row(Value::number(3))); }, before, {1, 2, 3}, {1}},
      {"row written", [](const ModelValue& m) { m.set_row_data(0, Value::number(9)); }, before, {9, 2}, {1}},
      {"row removed", [](const ModelValue& m) { ASSERT_TRUE(m.remove_row(0)); }, before, {2}, {1}},
      {"untouched, new default shows", nothing,
       "export component Main inherits Window { in-out property <[int]> list: [4, 5, 6];"
       " in-out property <[{n: int, tags: [string]}]> records: [{n: 7, tags: []}]; }",
       {4, 5, 6}, {7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    on_fresh_thread([&] {
      Engine engine;
      borrow_mut()->source_code[kMain] = {1, before};
      load_preview({kMain, std::nullopt}, LoadBehavior::Load);
      engine.settle();
      ASSERT_TRUE(*borrow()->component_instance);
      const Value list = shown_property("list");
      ASSERT_NE(list.get_if<ModelValue>(), nullptr);
      c.change(*list.get_if<ModelValue>());

      borrow_mut()->source_code[kMain] = {2, c.after};
      load_preview({kMain, std::nullopt}, LoadBehavior::Reload);
      engine.settle();
      EXPECT_EQ(shown_rows("list"), c.list);
      EXPECT_EQ(shown_rows("records"), c.records);
    });
  }
}

// A model inside a row changed in place is a change of the outer list too.
TEST(LiveValues, AModelInsideARowChangedInPlaceIsKept) {
  using tarno_interpreter::ModelValue;
  using tarno_interpreter::Value;
  on_fresh_thread([] {
    Engine engine;
    const char* design =
        "export component Main inherits Window {"
        " in-out property <[{n: int, tags: [string]}]> records: [{n: 1, tags: [\"a\"]}]; }";
    borrow_mut()->source_code[kMain] = {1, design};
    load_preview({kMain, std::nullopt}, LoadBehavior::Load);
    engine.settle();
    const Value records = shown_property("records");
    const Value row = records.get_if<ModelValue>()->row_data(0).value();
    const Value* tags = row.get_if<tarno_interpreter::Struct>()->get_field("tags");
    ASSERT_TRUE(tags && tags->get_if<ModelValue>());
    ASSERT_TRUE(tags->get_if<ModelValue>()->push_row(Value::string("b")));

    borrow_mut()->source_code[kMain] = {2, std::string(design) + " "};
    load_preview({kMain, std::nullopt}, LoadBehavior::Reload);
    engine.settle();
    const Value shown = shown_property("records").get_if<ModelValue>()->row_data(0).value();
    EXPECT_EQ(shown.get_if<tarno_interpreter::Struct>()->get_field("tags")->get_if<ModelValue>()->row_count(), 2u);
  });
}

TEST(LiveValues, AnUntouchedValueIsNotWrittenWhenTheKeySetsDiffer) {
  on_fresh_thread([] {
    Engine engine;
    borrow_mut()->source_code[kMain] = {
        1, "export component Main inherits Window { in-out property <int> a: 1; in-out property <int> b: 1; "
           "in-out property <int> c: 2; }"};
    load_preview({kMain, std::nullopt}, LoadBehavior::Load);
    engine.settle();
    ASSERT_EQ(load_cycle().preview_data.size(), 3u);
    // Values kept from earlier builds cover only some of the properties: paired from the
    // end, "a" would meet the reference of "b" and be written back as changed.
    {
      LoadCycle& cycle = load_cycle();
      cycle.live_preview_data.clear();
      for (const char* name : {"a", "c"}) {
        auto key = preview_data::PreviewDataKey{preview_data::PropertyContainer::main(), name};
        cycle.live_preview_data[key] = cycle.preview_data.at(key);
      }
    }
    borrow_mut()->source_code[kMain] = {
        2, "export component Main inherits Window { in-out property <int> a: 9; in-out property <int> b: 1; "
           "in-out property <int> c: 2; }"};
    reload_preview();
    engine.settle();
    EXPECT_EQ(shown_property("a"), tarno_interpreter::Value::number(9));
  });
}

TEST(LiveValues, TheReloadMenuEntryReadsNoValuesButKeepsEarlierOnes) {
  on_fresh_thread([] {
    Engine engine;
    borrow_mut()->source_code[kMain] = {1, "export component Main inherits Window { in-out property <int> b: 1; }"};
    load_preview({kMain, std::nullopt}, LoadBehavior::Load);
    engine.settle();
    ASSERT_TRUE((*borrow()->component_instance)->set_property("b", tarno_interpreter::Value::number(10)));
    reload_preview();
    engine.settle();
    EXPECT_EQ(shown_property("b"), tarno_interpreter::Value::number(1));
  });
}

TEST(LiveValues, SurviveABuildThatCompiledNothing) {
  on_fresh_thread([] {
    Engine engine;
    const char* good = "export component Main inherits Window { in-out property <int> b: 1; }";
    borrow_mut()->source_code[kMain] = {1, good};
    load_preview({kMain, std::nullopt}, LoadBehavior::Load);
    engine.settle();
    ASSERT_TRUE((*borrow()->component_instance)->set_property("b", tarno_interpreter::Value::number(10)));
    borrow_mut()->source_code[kMain] = {2, "export component Main { x: ; }"};
    load_preview({kMain, std::nullopt}, LoadBehavior::Reload);
    engine.settle();
    EXPECT_FALSE(load_cycle().live_preview_data.empty());
    borrow_mut()->source_code[kMain] = {3, good};
    load_preview({kMain, std::nullopt}, LoadBehavior::Reload);
    engine.settle();
    EXPECT_EQ(shown_property("b"), tarno_interpreter::Value::number(10));
  });
}

}  // namespace
}  // namespace tarno_lsp::preview

namespace tarno_lsp::preview {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Gives the editor texts of every file of `directory` and shows its main.tarno, built;
// the URL of that file.
std::string show_project(Engine& engine, const std::filesystem::path& directory) {
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    Engine::set_contents("file://" + entry.path().string(), read_file(entry.path()));
  const std::string main = "file://" + (directory / "main.tarno").string();
  Engine::show(main);
  engine.settle();
  return main;
}

// A project of several files that uses the widget library: its build is installed, the
// document cache made for its instance, and its files become reload triggers.
TEST(LoadCycle, AnExampleProjectIsInstalledWithItsDocumentCache) {
  on_fresh_thread([] {
    Engine engine;
    const std::filesystem::path directory = std::filesystem::path(TARNO_EXAMPLES_DIR) / "todo";
    const std::string main = show_project(engine, directory);
    ASSERT_TRUE(*borrow()->component_instance);
    std::shared_ptr<i_tarno_editor_preview::DocumentCache> cache = *borrow()->document_cache;
    ASSERT_TRUE(cache);
    EXPECT_NE(cache->get_document(main), nullptr);
    EXPECT_EQ(engine.ui->of("widgets"), (std::vector<std::string>{"1"}));
    EXPECT_TRUE(load_cycle().reload_triggers.contains("file://" + (directory / "types.tarno").string()));
    EXPECT_FALSE(borrow()->known_components.empty());
  });
}

// The cache of the shown instance is completed with an editor text it lacks: in place
// when only the state holds it, else in a copy that leaves the held one as it was; both
// end with the same documents, versions and watched files.
TEST(LoadCycle, TheCompletedCacheIsTheSameInPlaceOrCopied) {
  on_fresh_thread([] {
    Engine engine;
    const std::filesystem::path directory = std::filesystem::path(TARNO_EXAMPLES_DIR) / "todo";
    const std::string main = show_project(engine, directory);
    std::unordered_map<Url, SourceCodeCacheEntry> source_code = borrow()->source_code;
    const std::string extra = "file://" + (directory / "extra.tarno").string();
    source_code[extra] = SourceCodeCacheEntry{7, "export component Extra inherits Rectangle {}"};

    std::shared_ptr<i_tarno_editor_preview::DocumentCache> held = *borrow()->document_cache;
    ASSERT_TRUE(held);
    std::shared_ptr<i_tarno_editor_preview::DocumentCache> copied = completed_document_cache(source_code);
    ASSERT_TRUE(copied);
    EXPECT_NE(copied, held);
    EXPECT_EQ(held->get_document(extra), nullptr);
    const i_tarno_editor_preview::DocumentCache* shown = held.get();
    held.reset();
    std::shared_ptr<i_tarno_editor_preview::DocumentCache> in_place = completed_document_cache(source_code);
    EXPECT_EQ(in_place.get(), shown);

    for (const auto& [url, entry] : source_code) {
      SCOPED_TRACE(url);
      // The example's project file is read with its sources but is no document.
      if (url.ends_with("/tarno-project.json")) continue;
      EXPECT_NE(copied->get_document(url), nullptr);
      EXPECT_NE(in_place->get_document(url), nullptr);
      EXPECT_EQ(copied->document_version(url), in_place->document_version(url));
    }
    EXPECT_EQ(in_place->document_version(extra), 7);
    EXPECT_EQ(copied->uses_widgets(main), in_place->uses_widgets(main));
    EXPECT_EQ(copied->all_paths_to_watch(), in_place->all_paths_to_watch());
  });
}

// Each exported component's elements in tree order: id, base type and bound names.
std::vector<std::string> element_outline(const i_tarno_compiler::Document& document) {
  std::vector<std::string> outline;
  for (const i_tarno_compiler::ComponentRc& component : document.exported_roots()) {
    outline.push_back("component " + component->id);
    i_tarno_compiler::recurse_elem<i_tarno_compiler::NoState>(
        component->root_element, {}, [&](const i_tarno_compiler::ElementRc& element, const i_tarno_compiler::NoState&) {
          std::string line = element->id + " " + element->base_type.to_string();
          for (const auto& [name, binding] : element->bindings) line += " " + std::string(name.view());
          outline.push_back(std::move(line));
          return i_tarno_compiler::NoState{};
        });
  }
  return outline;
}

// The cache of a build's first instance reads the loader the build kept from before its
// passes, with no copy made; an area made anew for the same build gets a copy of it with
// the same documents, versions, watched files and components.
TEST(LoadCycle, TheFirstInstanceReadsTheBuildsDocumentsAndALaterOneACopy) {
  on_fresh_thread([] {
    Engine engine;
    const std::filesystem::path directory = std::filesystem::path(TARNO_EXAMPLES_DIR) / "todo";
    const std::string main = show_project(engine, directory);
    std::optional<tarno_interpreter::ComponentInstance> instance = component_instance();
    ASSERT_TRUE(instance);
    const std::shared_ptr<i_tarno_compiler::TypeLoader> kept = instance->definition().raw_type_loader();
    std::shared_ptr<i_tarno_editor_preview::DocumentCache> first = *borrow()->document_cache;
    ASSERT_TRUE(kept && first);
    EXPECT_EQ(&first->type_loader(), kept.get());

    const i_tarno_core::ComponentFactory factory = engine.ui->area;
    engine.host->set_preview_area({});
    engine.host->ensure_preview_area_updated();
    engine.host->set_preview_area(factory);
    engine.host->ensure_preview_area_updated();
    std::shared_ptr<i_tarno_editor_preview::DocumentCache> later = *borrow()->document_cache;
    ASSERT_TRUE(later);
    EXPECT_NE(later, first);
    EXPECT_NE(&later->type_loader(), kept.get());

    for (const auto& [url, entry] : borrow()->source_code) {
      SCOPED_TRACE(url);
      if (url.ends_with("/tarno-project.json")) continue;
      const i_tarno_compiler::Document* document = first->get_document(url);
      const i_tarno_compiler::Document* copy = later->get_document(url);
      ASSERT_TRUE(document && copy);
      EXPECT_EQ(element_outline(*copy), element_outline(*document));
      EXPECT_EQ(later->document_version(url), first->document_version(url));
    }
    EXPECT_EQ(later->all_paths_to_watch(), first->all_paths_to_watch());
    // The catalogue comes in the loader's hash order, which a copy need not keep.
    const auto catalogue = [&](const i_tarno_editor_preview::DocumentCache& cache) {
      std::vector<std::string> entries;
      for (const auto& entry : previewed_component_info(cache, main, std::nullopt).catalogue) {
        std::string at = entry.defined_at ? std::string(entry.defined_at->first.text()) + ":" +
                                                std::to_string(entry.defined_at->second)
                                          : "-";
        entries.push_back(entry.name + " " + at);
      }
      std::sort(entries.begin(), entries.end());
      return entries;
    };
    EXPECT_EQ(later->uses_widgets(main), first->uses_widgets(main));
    EXPECT_EQ(catalogue(*later), catalogue(*first));
  });
}

}  // namespace
}  // namespace tarno_lsp::preview
