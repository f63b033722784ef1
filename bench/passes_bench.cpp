// The full pipeline on a gallery document that uses every standard widget
// once, in the preview's configuration (no full inlining), against the
// import-time checks alone: the difference is what the lowering steps cost.
// The widget library stays loaded between iterations, as in a preview
// session; only the gallery is loaded and lowered again.
#include <benchmark/benchmark.h>

#include <string>

#include "compiler/passes/import_passes.h"
#include "compiler/passes/run_passes.h"
#include "compiler/typeloader.h"

namespace {

using namespace i_tarno_compiler;

constexpr const char* kGallery = R"tarno(
import { AboutTarno, StandardButton, ScrollView, Button, CheckBox, ComboBox, GroupBox, LineEdit, RadioGroup,
         ListView, StandardListView, ProgressIndicator, Slider, SpinBox, Spinner, TabWidget, VerticalBox,
         HorizontalBox, GridBox, Switch, TextEdit, TimePickerPopup, DatePickerPopup, StandardTableView }
    from "std-widgets.tarno";
export component Gallery inherits Window {
    in property <bool> pressed;
    date := DatePickerPopup { }
    time := TimePickerPopup { }
    VerticalBox {
        AboutTarno { }
        HorizontalBox {
            StandardButton { kind: ok; }
            Button { text: "Button"; clicked => { date.show(); time.show(); } Tooltip { text: @markdown("Opens the pickers"); } }
            CheckBox { text: "Check"; }
            Switch { text: "Switch"; }
        }
        GroupBox {
            title: "Inputs";
            GridBox {
                Row { ComboBox { model: ["a", "b"]; } LineEdit { text: "line"; } }
                Row { Slider { value: 3; } SpinBox { value: 2; } }
            }
        }
        RadioGroup { RadioButton { text: "One"; } RadioButton { text: "Two"; } }
        TabWidget {
            Tab { title: "List"; ListView { for item in 20: Text { text: item; } } }
            Tab { title: "Standard"; StandardListView { model: [{ text: "a" }, { text: "b" }]; } }
            Tab { title: "Table"; StandardTableView { columns: [{ title: "c" }]; } }
        }
        ScrollView { TextEdit { text: "edit"; } }
        ProgressIndicator { progress: 50%; }
        Spinner { indeterminate: true; }
        Rectangle {
            states [ down when pressed: { background: red; } ]
            Timer { interval: 1s; running: pressed; }
        }
    }
}
)tarno";

std::unique_ptr<typeloader::TypeLoader> preview_loader(diagnostics::BuildDiagnostics& diag) {
  CompilerConfiguration config;
  config.inline_all_elements = false;
  return std::make_unique<typeloader::TypeLoader>(config, passes::run_import_passes, diag);
}

const source_path::SourcePath kPath = source_path::SourcePath::file("/nonexistent-tarno-bench/gallery.tarno");

// The first error, if the load reported one.
std::string load(typeloader::TypeLoader& loader, bool lower) {
  diagnostics::BuildDiagnostics diag;
  loader.invalidate_document(kPath);
  auto first_error = [&]() -> std::string {
    for (const diagnostics::Diagnostic& d : diag)
      if (d.level == diagnostics::DiagnosticLevel::Error) return d.to_string();
    return "";
  };
  if (!lower) {
    loader.run(loader.load_file(kPath, kGallery, false, diag));
    return first_error();
  }
  typeloader::RunPasses pipeline = [](object_tree::Document& document, typeloader::TypeLoader& loader,
                                      diagnostics::BuildDiagnostics& diag, bool keep_raw) {
    return passes::run_passes(document, loader, diag, keep_raw);
  };
  loader.run(loader.load_root_file(kPath, kGallery, false, diag, pipeline));
  return first_error();
}

void run(benchmark::State& state, bool lower) {
  diagnostics::BuildDiagnostics diag;
  auto loader = preview_loader(diag);
  // The widget library, once; a gallery with errors would stop early.
  if (std::string error = load(*loader, true); !error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) load(*loader, lower);
}

void BM_GalleryImportChecksOnly(benchmark::State& state) { run(state, false); }
void BM_GalleryFullPipeline(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_GalleryImportChecksOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GalleryFullPipeline)->Unit(benchmark::kMillisecond);

}  // namespace
