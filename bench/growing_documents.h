// Documents within the preview's budgets whose first frame once grew faster than their
// size, for the benchmarks that time them from the interpreter, the preview engine and
// the editor: a popup opened from each of 3,000 rows, 60 nested scroll views, a path of
// 2,500 arcs, 2,000 texts at font sizes of 1 to 2,000 px, 50 gradients of 3,000 stops,
// 2,000 window-sized rectangles of a 100,000 px radius with a border, 1,000 translucent
// texts at font sizes to 2,000 px stroked up to 500 px wide, in an opaque colour and in a
// translucent one, 3,000 equal and 300 distinct blurred shadows, 50 conic gradients of
// 3,000 stops, 200 translucent SVG images 100,000 px square and a tab widget of 2,000
// tabs, each in a window of 400 x 400 px.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tarno_bench {

enum class GrowingDocumentKind : std::int64_t {
  popups_from_rows = 0,
  nested_scroll_views = 1,
  path_of_arcs = 2,
  texts_at_huge_sizes = 3,
  gradients_of_many_stops = 4,
  rectangles_of_huge_radius = 5,
  stroked_translucent_texts = 6,
  texts_in_translucent_strokes = 7,
  equal_blurred_shadows = 8,
  distinct_blurred_shadows = 9,
  conic_gradients_of_many_stops = 10,
  translucent_svgs_of_huge_size = 11,
  tab_widget_of_many_tabs = 12,
};

// 3,000 stops of changing colours in order from 0 to 100 %, or as angles from 0 to 360
// degrees, each after a comma.
inline std::string many_gradient_stops(bool angles = false) {
  std::string stops;
  for (int stop = 0; stop < 3000; ++stop) {
    char step[40];
    std::snprintf(step, sizeof step, ", #%02x%02x%02x %.2f%s", stop % 256, (stop * 7) % 256, 255 - stop % 256,
                  angles ? stop * 0.12 : stop / 30.0, angles ? "deg" : "%");
    stops += step;
  }
  return stops;
}

inline std::string growing_document_body(GrowingDocumentKind kind) {
  switch (kind) {
    case GrowingDocumentKind::popups_from_rows:
      return "    for i in 3000: Rectangle { y: mod(i, 100) * 1px; height: 1px; p := PopupWindow { x: 0px; y: 0px; "
             "Rectangle { width: 30px; height: 4px; background: #c03030; } } init => { p.show(); } }\n";
    case GrowingDocumentKind::nested_scroll_views: {
      std::string nested = "Rectangle { width: 30px; height: 30px; background: #c03030; }";
      for (int level = 0; level < 60; ++level) nested = "ScrollView { " + nested + " }";
      return "    " + nested + "\n";
    }
    case GrowingDocumentKind::path_of_arcs: {
      std::string commands = "M 0 50";
      for (int arc = 0; arc < 2500; ++arc) {
        char step[40];
        std::snprintf(step, sizeof step, " A 10 10 0 0 1 %.2f %d", (arc + 1) * 0.16, arc % 2 == 0 ? 30 : 70);
        commands += step;
      }
      return "    Path { width: 400px; height: 100px; stroke: #c03030; stroke-width: 2px; commands: \"" + commands +
             "\"; }\n";
    }
    case GrowingDocumentKind::texts_at_huge_sizes:
      return "    for i in 2000: Text { text: \"Hello\"; font-size: (i + 1) * 1px; color: #203060; }\n";
    case GrowingDocumentKind::gradients_of_many_stops:
      return "    for i in 50: Rectangle { background: @linear-gradient(i * 7deg" + many_gradient_stops() + "); }\n";
    case GrowingDocumentKind::rectangles_of_huge_radius:
      return "    for i in 2000: Rectangle { border-radius: 100000px; border-width: 3px; border-color: #3050a0; "
             "background: #c0303010; }\n";
    case GrowingDocumentKind::stroked_translucent_texts:
      return "    for i in 1000: Text { text: \"Hello\"; font-size: (i + 1) * 2px; color: #20306080; stroke: #c03030; "
             "stroke-width: mod(i, 500) * 1px; opacity: mod(i, 2) == 0 ? 0.5 : 1; }\n";
    case GrowingDocumentKind::texts_in_translucent_strokes:
      return "    for i in 1000: Text { text: \"Hello\"; font-size: (i + 1) * 2px; color: #20306080; stroke: #c0303080; "
             "stroke-width: mod(i, 500) * 1px; opacity: mod(i, 2) == 0 ? 0.5 : 1; }\n";
    case GrowingDocumentKind::equal_blurred_shadows:
      return "    for i in 3000: Rectangle { width: 300px; height: 300px; x: 50px; y: 50px; border-radius: 20px; "
             "background: #ffffff10; drop-shadow-blur: 100px; drop-shadow-offset-x: 10px; drop-shadow-offset-y: 10px; "
             "drop-shadow-color: #00000040; }\n";
    case GrowingDocumentKind::distinct_blurred_shadows:
      return "    for i in 300: Rectangle { border-radius: mod(i, 7) * 10px; background: #ffffff10; "
             "drop-shadow-blur: (20 + mod(i, 181)) * 1px; drop-shadow-offset-x: mod(i, 13) * 1px - 6px; "
             "drop-shadow-color: #203060c0; }\n";
    case GrowingDocumentKind::conic_gradients_of_many_stops:
      return "    for i in 50: Rectangle { background: @conic-gradient(from i * 7deg" + many_gradient_stops(true) + "); }\n";
    case GrowingDocumentKind::translucent_svgs_of_huge_size:
      return "    for i in 200: Image { x: -50000px + mod(i, 20) * 10px; y: -50000px; width: 100000px; height: 100000px; "
             "opacity: 0.5; source: @image-url(\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' "
             "width='10' height='10'%3E%3Ccircle cx='5' cy='5' r='5' fill='red' fill-opacity='0.5'/%3E%3C/svg%3E\"); }\n";
    case GrowingDocumentKind::tab_widget_of_many_tabs: {
      std::string tabs = "    TabWidget {\n";
      for (int tab = 0; tab < 2000; ++tab)
        tabs += "        Tab { title: \"t" + std::to_string(tab) + "\"; Text { text: \"x\"; } }\n";
      return tabs + "    }\n";
    }
  }
  return {};
}

// A window of 400 x 400 px in the editing UI's design background around `body`.
inline std::string growing_document_window(const std::string& body) {
  return "import { ScrollView, TabWidget } from \"std-widgets.tarno\";\nexport component Main inherits Window {\n"
         "    background: #f7f7f9;\n    preferred-width: 400px;\n    preferred-height: 400px;\n" +
         body + "}\n";
}

inline std::string growing_document(GrowingDocumentKind kind) {
  return growing_document_window(growing_document_body(kind));
}

}  // namespace tarno_bench
