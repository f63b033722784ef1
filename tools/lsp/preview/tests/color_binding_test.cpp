// A colour set from the editing UI becomes the property's binding, written with all
// four channels.
#include <gtest/gtest.h>

#include <string>

#include "core/testing/test_platform.h"
#include "live_preview.h"
#include "lsp/preview/design/design_mode.h"

namespace tarno_lsp::preview {
namespace {

using i_tarno_core::graphics::Color;

// The arguments are red, green, blue and alpha, and an opaque colour still gets its ff.
TEST(ColorBinding, TheColourTextAlwaysCarriesTheAlpha) {
  EXPECT_EQ(color_text(255, 0, 0, 255), "#ff0000ff");
  EXPECT_EQ(color_text(0, 0, 0, 0), "#00000000");
  // Each channel takes two lower-case hex digits, padded with a zero: 1 gives 01, 0x2b gives 2b,
  // 0xc0 gives c0 and 8 gives 08.
  EXPECT_EQ(color_text(1, 0x2b, 0xc0, 8), "#012bc008");
}

TEST(ColorBinding, APickedColourIsWrittenIntoTheSource) {
  struct Case {
    const char* what;
    Color color;
    const char* written;
  };
  // The second row guards against taking an all-zero colour for no colour: it must be written like
  // the first, not remove the binding.
  const Case cases[] = {
      {"opaque red", Color{255, 0, 0, 255}, "#ff0000ff"},
      {"transparent black", Color{0, 0, 0, 0}, "#00000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    i_tarno_core::testing::on_fresh_thread([&] {
      const std::string text = "export component A {\n  Rectangle { background: blue; }\n}\n";
      testing::LivePreview live(text);
      live.install_handlers();
      const auto offset = static_cast<std::int32_t>(text.find("Rectangle"));
      live.api().invoke_set_color_binding()(testing::url_of("main.tarno"), 1, offset, "background", c.color);
      ASSERT_EQ(live.to_lsp->edits().size(), 1u);
      EXPECT_EQ(live.to_lsp->edits()[0].label, "Edit property");
      // Only the value "blue" is replaced; the property name, the semicolon and the layout of the
      // line stay as they were.
      EXPECT_EQ(live.text_after_last_edit(),
                "export component A {\n  Rectangle { background: " + std::string(c.written) + "; }\n}\n");
    });
  }
}

}  // namespace
}  // namespace tarno_lsp::preview
