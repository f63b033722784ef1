// The preview engine's build road: after a SetContents of the shown file, the time until
// the design is compiled, installed in the editing UI's preview area and the window's
// first frame drawn by the software renderer; for the to-do example and for generated
// documents of 1,000 to 8,000 elements, with the preview process's allocator. The 50 ms
// debounce of the load cycle is not part of it: the test platform's clock jumps over it,
// and over a pause after each frame, untimed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/context/tarno_context.h"
#include "generated_document.h"
#include "growing_documents.h"
#include "core/testing/test_platform.h"
#include "lsp/preview/engine/dispatcher.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/editing_ui_host.h"
#include "lsp/preview/engine/load.h"
#include "lsp/preview/engine/page_reuse.h"
#include "lsp/preview/state/preview_state.h"
#include "renderers/software/fonts/vector_font.h"
#include "renderers/software/tests/software_window.h"

namespace {

namespace protocol = i_tarno_live_preview::protocol;
using namespace tarno_lsp::preview;

std::string read(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string url_of(const std::filesystem::path& path) { return "file://" + path.string(); }

constexpr int kTwentyNineThousandTexts = -2;
constexpr int kTwoHundredGrowingSvgs = -6;

// The growing document of a benchmark's argument: -3 to -5 the first three kinds, -7 on
// the others.
tarno_bench::GrowingDocumentKind growing_kind(int rows) {
  return static_cast<tarno_bench::GrowingDocumentKind>(rows < kTwoHundredGrowingSvgs ? -4 - rows : -3 - rows);
}

struct Preview {
  std::shared_ptr<i_tarno_core::testing::TestPlatformState> platform = i_tarno_core::testing::TestPlatform::install();
  std::shared_ptr<i_tarno_renderer_software::SoftwareWindowAdapter> window =
      i_tarno_renderer_software::SoftwareWindowAdapter::make({800, 600});
  std::shared_ptr<EditingUiHost> ui;
  std::vector<i_tarno_renderer_software::PremultipliedRgbaColor> pixels =
      std::vector<i_tarno_renderer_software::PremultipliedRgbaColor>(800 * 600);
  std::filesystem::path main;
  std::string main_text;
  int edits = 0;
  int rows = 0;

  Preview() {
    // As the preview process runs.
    keep_freed_pages_between_builds();
    ui = std::make_shared<EditingUiHost>(*ui::PreviewUi::create(window));
    attach_editing_ui(ui);
  }

  // Shows the to-do example with its files (no rows), or a generated text of `rows`
  // rows of a rectangle, a button and a text; -2, 29,000 texts; -6, 200 SVG images; below
  // -2 otherwise, a growing document.
  void show(int shown_rows) {
    rows = shown_rows;
    if (rows == kTwoHundredGrowingSvgs) {
      // 200 SVG circles of a data URL, 100 to 20,000 px square, all at the window's top
      // left corner: the larger ones are far larger than the window.
      main = "/nonexistent-tarno-bench/svgs.tarno";
      main_text =
          "export component Main inherits Window {\n    for i in 200: Image {\n"
          "        source: @image-url(\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='10' "
          "height='10'%3E%3Ccircle cx='5' cy='5' r='5' fill='red'/%3E%3C/svg%3E\");\n"
          "        width: (i + 1) * 100px;\n        height: (i + 1) * 100px;\n    }\n}\n";
      set_contents(main, 1, main_text);
    } else if (rows == kTwentyNineThousandTexts) {
      // As many texts as the document's budget of items lets one repeater make, all drawn
      // in the window, one over the other.
      main = "/nonexistent-tarno-bench/texts.tarno";
      main_text = "export component Main inherits Window {\n    for i in 29000: Text { text: \"row \" + i; }\n}\n";
      set_contents(main, 1, main_text);
    } else if (rows < kTwentyNineThousandTexts) {
      main = "/nonexistent-tarno-bench/growing.tarno";
      main_text = tarno_bench::growing_document(growing_kind(rows));
      set_contents(main, 1, main_text);
    } else if (rows < 0) {
      // A mebibyte of text on one unwrapped line.
      main = "/nonexistent-tarno-bench/long_text.tarno";
      std::string words;
      while (words.size() < (1u << 20)) words += "lorem ipsum dolor sit amet ";
      main_text = "export component Main inherits Window {\n    Text { text: \"" + words + "\"; }\n}\n";
      set_contents(main, 1, main_text);
    } else if (rows != 0) {
      main = "/nonexistent-tarno-bench/generated.tarno";
      main_text = tarno_bench::generated_document(static_cast<std::size_t>(rows) * 5 + 6);
      set_contents(main, 1, main_text);
    } else {
      main = std::filesystem::path(TARNO_EXAMPLES_DIR) / "todo" / "main.tarno";
      main_text = read(main);
      for (const auto& entry : std::filesystem::directory_iterator(main.parent_path()))
        set_contents(entry.path(), 1, read(entry.path()));
    }
    lsp_to_preview(protocol::lsp_to_preview::ShowPreview{{url_of(main), std::nullopt}});
    settle();
  }

  static void set_contents(const std::filesystem::path& path, int version, std::string text) {
    lsp_to_preview(protocol::lsp_to_preview::SetContents{{url_of(path), version}, std::move(text)});
  }

  // Runs the load cycle until it is idle again, each build taken once its compile is done.
  void settle() {
    do {
      platform->now += kReloadDelay;
      i_tarno_core::context::update_timers_and_animations();
      platform->drain();
      while (wait_for_build_in_flight()) platform->drain();
    } while (borrow()->loading_state != PreviewFutureState::Pending);
  }

  // Shows a tab widget of `tabs` tabs of one text each.
  void show_tabs(int tabs) {
    rows = 0;
    main = "/nonexistent-tarno-bench/tabs.tarno";
    main_text = "import { TabWidget } from \"std-widgets.tarno\";\n"
                "export component Tabs inherits Window {\n    TabWidget {\n";
    for (int tab = 0; tab < tabs; ++tab)
      main_text += "        Tab { title: \"t" + std::to_string(tab) + "\"; Text { text: \"x\"; } }\n";
    main_text += "    }\n}\n";
    set_contents(main, 1, main_text);
    lsp_to_preview(protocol::lsp_to_preview::ShowPreview{{url_of(main), std::nullopt}});
    settle();
  }

  // The clock moves a reload delay on with nothing to build.
  void idle() {
    platform->now += kReloadDelay;
    i_tarno_core::context::update_timers_and_animations();
    platform->drain();
  }

  // An edit the build has to compile: the text changes at its end.
  void edit() {
    ++edits;
    set_contents(main, edits + 1, main_text + "// " + std::to_string(edits));
  }
  // The typical keystroke: a character typed inside one binding's string literal, the
  // text of the button of the middle row (the to-do example's heading), which every edit
  // makes one character longer (back to one at ten).
  void type_in_literal() {
    ++edits;
    const std::string row = rows == 0 ? "\"Tasks\"" : "\"row " + std::to_string(middle_row()) + "\"";
    const std::size_t at = main_text.find(row);
    if (at == std::string::npos) return;
    std::string text = main_text;
    text.insert(at + row.size() - 1, " " + std::string(static_cast<std::size_t>(edits % 10 + 1), 'x'));
    set_contents(main, edits + 1, std::move(text));
  }
  // An edit outside a literal that changes no picture of its own: the button text of the
  // middle row (the to-do example's heading) written as a sum of two texts, then as one
  // text again, so each edit is compiled.
  void write_as_sum() {
    ++edits;
    const std::string row = rows == 0 ? "\"Tasks\"" : "\"row " + std::to_string(middle_row()) + "\"";
    const std::size_t at = main_text.find(row);
    if (at == std::string::npos) return;
    std::string text = main_text;
    if (edits % 2 == 1) text.replace(at, row.size(), row.substr(0, 3) + "\" + \"" + row.substr(3));
    set_contents(main, edits + 1, std::move(text));
  }
  int middle_row() const { return rows / 2; }
  void draw() {
    window->window().inner().ensure_tree_instantiated();
    benchmark::DoNotOptimize(window->software().render<i_tarno_renderer_software::PremultipliedRgbaColor>(pixels, 800));
  }
};

// One preview for every benchmark: the process has one preview state and one platform.
Preview& shared_preview() {
  static Preview preview;
  return preview;
}

// Each iteration one keystroke, sent by `keystroke`, its build and the frame, after the
// design of the argument was shown and `untimed` keystrokes were made; `pause` is the
// real time the user takes before the next keystroke, untimed.
void time_keystrokes(benchmark::State& state, void (Preview::*keystroke)(), int untimed = 0,
                     std::chrono::milliseconds pause = {}) {
  Preview& preview = shared_preview();
  preview.show(static_cast<int>(state.range(0)));
  for (int i = 0; i < untimed; ++i) {
    (preview.*keystroke)();
    preview.settle();
    preview.draw();
    preview.idle();
  }
  for (auto _ : state) {
    (preview.*keystroke)();
    preview.settle();
    preview.draw();
    // The pause before the next keystroke, in which what waits for the frame runs.
    state.PauseTiming();
    preview.idle();
    std::this_thread::sleep_for(pause);
    state.ResumeTiming();
  }
  if (!*borrow()->component_instance) state.SkipWithError("the design was not installed");
}

// Argument: the to-do example (0) or the rows of the generated document: 1334 rows are
// 4,000 elements, and the sizes around it show how the road grows.
void BM_SetContentsToFirstFrame(benchmark::State& state) { time_keystrokes(state, &Preview::edit); }
// The same road for a character typed inside a string literal of one row's button, on
// the generated documents.
void BM_TypedCharacterToFirstFrame(benchmark::State& state) { time_keystrokes(state, &Preview::type_in_literal); }
BENCHMARK(BM_TypedCharacterToFirstFrame)->Arg(333)->Arg(1334)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// The keystrokes after the first in the same literal, which the first one's build
// prepared for.
void BM_NextCharacterTypedToFirstFrame(benchmark::State& state) {
  time_keystrokes(state, &Preview::type_in_literal, 1);
}
BENCHMARK(BM_NextCharacterTypedToFirstFrame)->Arg(0)->Arg(333)->Arg(1334)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// An edit outside a literal, inside one row, on the to-do example and the 4,000 elements.
void BM_EditOutsideLiteralToFirstFrame(benchmark::State& state) { time_keystrokes(state, &Preview::write_as_sum); }
BENCHMARK(BM_EditOutsideLiteralToFirstFrame)->Arg(0)->Arg(1334)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same edits two seconds apart, as a user makes them: what the previous build freed
// has waited that long.
void BM_SetContentsToFirstFrameAfterAPause(benchmark::State& state) {
  time_keystrokes(state, &Preview::edit, 0, std::chrono::seconds(2));
}
BENCHMARK(BM_SetContentsToFirstFrameAfterAPause)->Arg(1334)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Argument -1: a mebibyte of text on one unwrapped line; -2: 29,000 texts of a repeater;
// -3 to -5: the documents of "growing_documents.h" (popups from 3,000 rows, 60 nested
// scroll views, a path of 2,500 arcs), whose first frame is held to 250 ms; -6: 200 SVG
// images up to 20,000 px square; -7 to -9: the documents of "growing_documents.h" that
// follow (2,000 texts at font sizes to 2,000 px, 50 gradients of 3,000 stops, 2,000
// rectangles of a 100,000 px radius); -10: 1,000 translucent texts at font sizes to
// 2,000 px stroked up to 500 px wide; -11: the same texts in translucent strokes; -12:
// 3,000 equal translucent rectangles whose shadows are blurred 100 px; -13: 300
// window-sized rectangles of distinct shadows blurred 20 to 200 px; -14: 50 conic
// gradients of 3,000 stops; -15: 200 translucent SVG images 100,000 px square.
BENCHMARK(BM_SetContentsToFirstFrame)
    ->Arg(-15)
    ->Arg(-14)
    ->Arg(-13)
    ->Arg(-12)
    ->Arg(-11)
    ->Arg(-10)
    ->Arg(-9)
    ->Arg(-8)
    ->Arg(-7)
    ->Arg(-6)
    ->Arg(-5)
    ->Arg(-4)
    ->Arg(-3)
    ->Arg(-2)
    ->Arg(-1)
    ->Arg(0)
    ->Arg(333)
    ->Arg(1334)
    ->Arg(2668)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// The UI thread while an edit of a tab widget of the argument's tabs builds, as a click
// there waits: every turn of its loop timed, from the editor's change to the first frame
// of the new design and the editing UI's upkeep after it (the clock moved 20 ms a turn
// once the frame is drawn). Counters: the longest turn, the turn that installs the build
// with the new design's first frame, the longest turn of the upkeep, and the edit's road
// to that frame, which the compile off the UI thread takes most of.
void BM_LongestUiTurnWhileATabWidgetBuilds(benchmark::State& state) {
  Preview& preview = shared_preview();
  preview.show_tabs(static_cast<int>(state.range(0)));
  preview.draw();
  preview.idle();
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  double longest = 0, install = 0, upkeep = 0, road = 0;
  for (auto _ : state) {
    const auto edited = Clock::now();
    double longest_now = 0;
    const auto turn = [&](const std::function<void()>& work) {
      const auto start = Clock::now();
      work();
      const double took = ms(Clock::now() - start);
      longest_now = std::max(longest_now, took);
      return took;
    };
    const auto run_loop = [&] {
      i_tarno_core::context::update_timers_and_animations();
      preview.platform->drain();
    };
    turn([&] { preview.edit(); });
    preview.platform->now += kReloadDelay;
    turn(run_loop);
    double install_now = 0;
    while (borrow()->loading_state != PreviewFutureState::Pending) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const double took = turn([&] {
        run_loop();
        if (borrow()->loading_state == PreviewFutureState::Pending) preview.draw();
      });
      if (borrow()->loading_state == PreviewFutureState::Pending) install_now = took;
    }
    road += ms(Clock::now() - edited);
    double upkeep_now = 0;
    for (int i = 0; i < 5; ++i) {
      preview.platform->now += std::chrono::milliseconds(20);
      upkeep_now = std::max(upkeep_now, turn(run_loop));
    }
    longest += longest_now;
    install += install_now;
    upkeep += upkeep_now;
    state.PauseTiming();
    preview.idle();
    state.ResumeTiming();
  }
  const auto per_iteration = benchmark::Counter::kAvgIterations;
  state.counters["longest_turn_ms"] = benchmark::Counter(longest, per_iteration);
  state.counters["install_and_frame_ms"] = benchmark::Counter(install, per_iteration);
  state.counters["upkeep_ms"] = benchmark::Counter(upkeep, per_iteration);
  state.counters["edit_to_frame_ms"] = benchmark::Counter(road, per_iteration);
}
BENCHMARK(BM_LongestUiTurnWhileATabWidgetBuilds)->Arg(2000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The whole window drawn again, nothing changed but the frame's need to be drawn: the
// cost of a frame of the design shown, without its build. Argument as above.
void BM_WholeFrameOfTheShownDesign(benchmark::State& state) {
  Preview& preview = shared_preview();
  preview.show(static_cast<int>(state.range(0)));
  preview.draw();
  // The adapter's buffer is new at each frame, so each frame draws all of it.
  for (auto _ : state) preview.draw();
  // What the glyphs kept as coverage runs take: a frame draws them again from it.
  state.counters["coverage_runs_kib"] = static_cast<double>(i_tarno_renderer_software::coverage_runs_cache_weight()) / 1024;
  state.counters["coverage_runs"] = static_cast<double>(i_tarno_renderer_software::coverage_runs_cache_entries());
  state.counters["shadows_kept"] = static_cast<double>(preview.window->software().shadow_cache().entries());
  state.counters["shadows_kept_mib"] = static_cast<double>(preview.window->software().shadow_cache().bytes()) / (1 << 20);
}
BENCHMARK(BM_WholeFrameOfTheShownDesign)->Arg(-15)->Arg(-14)->Arg(-13)->Arg(-12)->Arg(-11)->Arg(-10)->Arg(-9)->Arg(-8)->Arg(-7)->Arg(-6)->Arg(-2)->Arg(1334)->Unit(benchmark::kMillisecond);

}  // namespace
