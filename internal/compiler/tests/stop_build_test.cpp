// A build given up by its owner from another thread (the live preview ending while it
// compiles): the loader runs no pipeline once asked, and the pipeline ends at the end of
// the step the request comes in.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/loader/typeloader.h"
#include "compiler/passes/import_passes.h"
#include "compiler/passes/run_passes.h"

namespace i_tarno_compiler {
namespace {

constexpr const char* kSource = R"tarno(
import { Button, TabWidget } from "std-widgets.tarno";
export component Main inherits Window {
    TabWidget {
        Tab { title: "a"; Button { text: "b"; } }
        Tab { title: "c"; Text { text: "d"; } }
    }
}
)tarno";

// The steps the pipeline finished for a build whose stop is asked once the step `asked_at`
// finished (before the load for an empty name; never for none).
std::vector<std::string> steps_finished(std::optional<std::string_view> asked_at) {
  std::stop_source stop;
  CompilerConfiguration config;
  config.stop = stop.get_token();
  if (asked_at && asked_at->empty()) stop.request_stop();
  BuildDiagnostics diag;
  TypeLoader loader(config, passes::run_import_passes, diag);
  std::vector<std::string> steps;
  passes::StepObserver observer = [&](std::string_view step) {
    steps.emplace_back(step);
    if (step == asked_at) stop.request_stop();
    return true;
  };
  RunPasses pipeline = [&](Document& document, TypeLoader& with, BuildDiagnostics& diagnostics, bool keep_raw) {
    return passes::run_passes(document, with, diagnostics, keep_raw, observer);
  };
  const auto ran = loader.run(loader.load_root_file(SourcePath::file("/s/main.tarno"), kSource, false, diag, pipeline));
  EXPECT_TRUE(ran) << "the load waits for nothing";
  EXPECT_FALSE(diag.has_errors()) << diag.diagnostics().front().message;
  return steps;
}

TEST(StopBuild, ThePipelineEndsAtTheEndOfTheStepTheStopComesIn) {
  const std::vector<std::string> all = steps_finished(std::nullopt);
  ASSERT_GT(all.size(), 10u);
  ASSERT_EQ(all.back(), "resources");
  for (const std::string_view at : {"style_globals", "widgets", "layout", "binding_analysis"}) {
    SCOPED_TRACE(at);
    const auto found = std::find(all.begin(), all.end(), at);
    ASSERT_NE(found, all.end());
    EXPECT_EQ(steps_finished(at), std::vector<std::string>(all.begin(), found + 1));
  }
}

TEST(StopBuild, AStopAskedBeforeTheLoadRunsNoStep) { EXPECT_TRUE(steps_finished("").empty()); }

}  // namespace
}  // namespace i_tarno_compiler
