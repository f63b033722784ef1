// The desktop backend's GL canvas glue on a private X server (Mesa's OpenGL over EGL):
// a shown window's first presented frame, context and canvas made on the way.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "backends/desktop/gl_glue.h"
#include "desktop_window.h"

namespace {

namespace desktop = i_tarno_backend_desktop;
using Clock = std::chrono::steady_clock;

desktop::Backend* installed_backend() {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  return tarno_bench::installed_backend("glcanvas");
}

// From showing a new 400 × 300 window to its first frame swapped onto the screen.
void BM_GLWindowShownToFirstFramePresented(benchmark::State& state) {
  desktop::Backend* backend = installed_backend();
  if (!backend) {
    state.SkipWithError("no X server");
    return;
  }
  for (auto _ : state) {
    tarno_bench::BenchWindow window(*backend, 400, 300);
    auto* glue = dynamic_cast<desktop::GLContextCanvasRenderer*>(&window.adapter->glue());
    if (!glue) {
      state.SkipWithError("the GL canvas glue was not chosen");
      return;
    }
    const auto start = Clock::now();
    (void)window.adapter->window().show();
    tarno_bench::pump_until(*backend, [&] {
      return glue->presented_frames() > 0 && window.adapter->native_window() &&
             window.adapter->native_window()->visible();
    });
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}
BENCHMARK(BM_GLWindowShownToFirstFramePresented)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
