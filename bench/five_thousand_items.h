// A design of 5,000 items for the preview's design tools: 1,000 rows of five items
// each, a row component used inside a repeater, running on the test platform.
#pragma once

#include <optional>

#include <benchmark/benchmark.h>

#include "compiler/syntax/source_path.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "interpreter/api.h"

namespace tarno_bench {

inline constexpr const char* kFiveThousandItems = R"tarno(
component Row inherits Rectangle {
    in property <int> number;
    height: 10px;
    Rectangle { x: 1px; width: 5px; height: 5px; }
    Rectangle { x: 7px; width: 5px; height: 5px; }
    Rectangle { x: 13px; width: 5px; height: 5px; }
    Text { x: 19px; text: number; }
}
export component Main inherits Window {
    width: 400px;
    height: 500px;
    for index in 1000: Row { x: mod(index, 20) * 20px; y: floor(index / 20) * 10px; number: index; }
}
)tarno";

// The design's running instance, or nothing (the benchmark then stops with the
// reason) if it did not build.
inline std::optional<tarno_interpreter::ComponentInstance> five_thousand_items_instance(benchmark::State& state) {
  static const bool installed = i_tarno_core::testing::TestPlatform::install() != nullptr;
  (void)installed;
  auto path = i_tarno_compiler::SourcePath::file("/nonexistent-tarno-bench/main.tarno");
  tarno_interpreter::BuildResult result = tarno_interpreter::build_from_source(kFiveThousandItems, path, {});
  if (result.components.empty()) {
    state.SkipWithError("the design did not build");
    return std::nullopt;
  }
  return result.components.begin()->second.create(i_tarno_core::testing::TestWindowAdapter::make());
}

}  // namespace tarno_bench
