// The large document the compiler benchmarks share: the import-time check
// and the full pipeline are measured on the same text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include <fmt/format.h>

namespace tarno_bench {

// About 10 000 lines: cards of 50 lines each with the usual binding forms
// (arithmetic with units, conditionals, string templates, code blocks with
// locals and return, arrays, object literals, image URLs, colours), used by
// an exported window.
inline std::string large_document(std::size_t lines) {
  std::string text = "import { Button, LineEdit, VerticalBox } from \"std-widgets.tarno\";\n";
  std::size_t cards = 0;
  while (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 8 < lines) {
    text += fmt::format(R"(component Card{0} inherits Rectangle {{
    in property <int> value: {0};
    in-out property <string> label: "card {0}";
    property <length> pad: 4px * 2 + 1px;
    property <length> inner: 100px - 2 * 4px;
    property <float> ratio: 10px / 4px;
    property <duration> delay: 1.5s / 2;
    property <angle> turn: 0.25turn + 10deg;
    property <bool> big: (10 > 3 && 4 <= 5) || !(1 == 2);
    property <[int]> numbers: [1, 2, 3, 4, 5];
    property <{{a: int, b: string}}> record: {{ b: "x", a: 1 }};
    property <image> icon: @image-url("icon{0}.png");
    property <string> caption: "a\{{1 + 2}}b\{{3.5}}c";
    property <brush> tint: 1 == 2 ? #ff0000 : #00ff00;
    property <float> share: 50% + 10%;
    callback clicked(int) -> string;
    clicked(x) => {{
        let y = 3;
        let z: length = 5px;
        if 1 < 2 {{
            return "a";
        }} else if 2 < 3 {{
            return "b";
        }}
        return "v" + 2;
    }}
    function twice(n: int) -> int {{
        let k = 2;
        return k * 2;
    }}
    background: 1 > 3 ? #ff0000 : #00ff00;
    border-radius: 4px;
    width: 100%;
    HorizontalLayout {{
        padding: 4px;
        spacing: 2px + 2px;
        Text {{
            text: "label \{{1}}";
            color: #333;
            font-size: 12px;
        }}
        Rectangle {{
            width: 20px;
            height: 20px * 1.5;
            background: #abcdef;
        }}
        Button {{
            text: "Go";
        }}
    }}
}}
)",
                        cards++);
  }
  text += "export component App inherits Window {\n    VerticalBox {\n";
  for (std::size_t i = 0; i < cards; i += 40) text += fmt::format("        Card{} {{ }}\n", i);
  text += "        LineEdit { }\n    }\n}\n";
  return text;
}

}  // namespace tarno_bench
