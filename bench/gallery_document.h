// The gallery document the compiler benchmarks share, which uses every
// widget of the standard library once, and the preview's configuration its
// budgets are given in: the required inlining only, debug information kept,
// resources listed.
#pragma once

#include "compiler/loader/configuration.h"

namespace tarno_bench {

inline constexpr const char* kGallery = R"tarno(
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

// Returns a new object by value on each call, so a caller can adjust its own copy without changing
// the settings another benchmark gets. Fields not assigned here keep what default construction
// gives them.
inline i_tarno_compiler::CompilerConfiguration preview_configuration() {
  i_tarno_compiler::CompilerConfiguration config;
  // These three fields are assigned outright, so a change to their defaults would not shift the
  // measured work.
  config.inline_all_elements = false;
  config.debug_info = true;
  config.embed_resources = i_tarno_compiler::EmbedResourcesKind::ListAllResources;
  return config;
}

}  // namespace tarno_bench
