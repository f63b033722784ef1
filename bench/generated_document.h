// The generated document the editor-side benchmarks share: rows of five lines
// under one vertical box, importing the widget library, about `lines` long.
#pragma once

#include <cstddef>
#include <string>

#include <fmt/format.h>

namespace tarno_bench {

inline std::string generated_document(std::size_t lines) {
  std::string text = "import { Button, VerticalBox } from \"std-widgets.tarno\";\n"
                     "export component App inherits Window {\n"
                     "    in property <int> count;\n"
                     "    VerticalBox {\n";
  for (std::size_t row = 0; row * 5 + 6 < lines; ++row)
    text += fmt::format("        r{} := Rectangle {{\n            height: root.count * {}px;\n"
                        "            Button {{ text: \"row {}\"; }}\n            Text {{ text: r{}.height / 1px; }}\n"
                        "        }}\n",
                        row, row % 7 + 1, row, row);
  text += "    }\n}\n";
  return text;
}

// The road benchmarks' 4,000 elements: 1,333 rows of a button and a text under one
// vertical box in a window, importing the widget library.
inline std::string rows_of_button_and_text() {
  std::string text = "import { Button, ScrollView, VerticalBox } from \"std-widgets.tarno\";\n"
                     "export component Rows inherits Window {\n    background: #f7f7f9;\n"
                     "    preferred-width: 400px;\n    preferred-height: 600px;\n    VerticalBox {\n";
  for (int row = 0; row < 1333; ++row)
    text += fmt::format("        Button {{ text: \"row {}\"; }}\n        Text {{ text: \"text {}\"; }}\n", row, row);
  text += "    }\n}\n";
  return text;
}

}  // namespace tarno_bench
