// The backend's pure rules, without a display.
#include <filesystem>

#include <gtest/gtest.h>

#include "backends/desktop/backend.h"
#include "backends/desktop/desktop_environment.h"
#include "backends/desktop/frame_throttle.h"
#include "backends/desktop/gl_glue.h"
#include "backends/desktop/renderer.h"
#include "backends/desktop/software_glue.h"
#include "backends/desktop/window_adapter.h"

namespace i_tarno_backend_desktop {
namespace {

namespace core = i_tarno_core;
using core::graphics::RequestedGraphicsAPI;

// The whole text has to be one number: a space before or after it refuses it, and so does a second
// sign after the plus. An override that is refused reads the same as an unset one, as nullopt.
TEST(ScaleFactorOverride, OnlyAFiniteValueAboveZeroOverrides) {
  struct Case {
    std::optional<std::string_view> value;
    std::optional<float> factor;
  };
  // The last numbers probe the range of float: 1e40 is too large for it, and 1e-40 is above zero
  // but below the smallest normal float, so both are refused. "inf" and "nan" are refused because
  // they are not finite.
  const Case cases[] = {
      {"2", 2.0f},         {"1.5", 1.5f},      {"+2", 2.0f},         {"2e0", 2.0f},       {std::nullopt, std::nullopt},
      {"", std::nullopt},  {"0", std::nullopt}, {"-1", std::nullopt}, {"abc", std::nullopt}, {" 2", std::nullopt},
      {"2 ", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"1e40", std::nullopt}, {"1e-40", std::nullopt},
      {"+-2", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_scale_factor(c.value), c.factor) << (c.value ? *c.value : "(unset)");
}

// The argument picks the token: false takes the X11 one, true the Wayland one. Taking either
// clears both, so the third call finds nothing although the Wayland token was never handed out.
TEST(StartupTokens, TheFirstWindowTakesTheTokenAndNoLaterOneSeesIt) {
  DesktopEnvironment environment;
  environment.xdg_activation_token = "wayland-token";
  environment.desktop_startup_id = "x11-token";
  test_hooks::set_desktop_environment(environment);
  EXPECT_EQ(take_activation_token(false), "x11-token");
  EXPECT_EQ(take_activation_token(false), std::nullopt);
  EXPECT_EQ(take_activation_token(true), std::nullopt) << "both tokens go with the first window";
  // The environment is shared by the whole process, so it is emptied again before other tests run.
  test_hooks::set_desktop_environment({});
}

TEST(StartupTokens, AreGoneFromTheEnvironmentBeforeMainRuns) {
  // The snapshot is taken during static initialisation, which removes both variables.
  EXPECT_EQ(std::getenv("XDG_ACTIVATION_TOKEN"), nullptr);
  // Child processes inherit the environment, so a variable still set here would reach them with a
  // token meant for this process.
  EXPECT_EQ(std::getenv("DESKTOP_STARTUP_ID"), nullptr);
}

// One row of the tables below. `gl` is read only where `error` is empty, because a refused choice
// has no glue to look at.
struct Choice {
  std::optional<std::string> name;
  std::optional<RequestedGraphicsAPI> api;
  // Empty for a glue, else the error.
  std::string error;
  // The glue made: the GL canvas one, else the software one.
  bool gl = false;
};

// An OpenGL request outranks the name: "software" alone gives the software glue, but with the
// request it gives the GL canvas one. Unknown names, the empty one included, behave like no name
// at all.
TEST(RendererChoice, SkiaNamesFallBackAlongTheChainAndUnknownNamesUseSoftware) {
  const RequestedGraphicsAPI opengl = core::graphics::RequestedOpenGLVersion{};
  const Choice choices[] = {
      {std::nullopt, std::nullopt, ""},
      {"software", std::nullopt, ""},
      {"sw", std::nullopt, ""},
      // Skia is not built: its names run the chain, whose GL canvas glue takes them.
      {"skia", std::nullopt, "", true},
      {"skia-opengl", std::nullopt, "", true},
      {"skia-software", std::nullopt, "", true},
      {"skia-webgpu", std::nullopt, "", true},
      {"gl", std::nullopt, "", true},
      {"glcanvas", std::nullopt, "", true},
      {"gpuvector", std::nullopt, ""},
      {"", std::nullopt, ""},
      {"software", opengl, "", true},
      {"skia", opengl, "", true},
      {"glcanvas", opengl, "", true},
      // A refused OpenGL request is rescued by the chain's GL canvas glue.
      {"skia-opengl", opengl, "", true},
      {"skia-webgpu", opengl, "", true},
      {"skia-software", opengl, "", true},
      {"glcanvas", core::graphics::VulkanApi{},
       "Desktop backend failed to find a suitable renderer: Vulkan rendering is not supported with an OpenGL renderer"},
      {std::nullopt, core::graphics::MetalApi{},
       "Desktop backend failed to find a suitable renderer: Metal rendering requested but this is only supported on Apple "
       "platforms"},
      {std::nullopt, core::graphics::Direct3DApi{},
       "Desktop backend failed to find a suitable renderer: Direct3D rendering requested but this is only supported on "
       "Windows"},
      {std::nullopt, core::graphics::VulkanApi{},
       "Desktop backend failed to find a suitable renderer: The Skia renderer is not available in this build"},
  };
  for (const Choice& choice : choices) {
    RendererResult chosen = choose_renderer(choice.name, choice.api);
    const std::string label = choice.name.value_or("(none)");
    // The result is asserted before it is dereferenced, as an error holds no renderer. The dynamic
    // casts then tell the two glues apart behind their common base class.
    if (choice.error.empty()) {
      ASSERT_TRUE(chosen) << label << ": " << chosen.error().to_string();
      if (choice.gl) {
        EXPECT_NE(dynamic_cast<GLContextCanvasRenderer*>(chosen->get()), nullptr) << label;
      } else {
        EXPECT_NE(dynamic_cast<DesktopSoftwareRenderer*>(chosen->get()), nullptr) << label;
      }
    } else {
      ASSERT_FALSE(chosen) << label;
      EXPECT_EQ(chosen.error().to_string(), choice.error) << label;
    }
  }
}

// Every renderer in the chain refuses these requests, and the error reported is that of the first
// one tried. The same Vulkan request therefore reads differently for "skia-opengl" and
// "skia-webgpu".
TEST(RendererChoice, ASkiaVariantNamesTheRequestItRefusesAsTheFirstError) {
  const std::string prefix = "Desktop backend failed to find a suitable renderer: ";
  const Choice choices[] = {
      {"skia", core::graphics::MetalApi{}, "Metal rendering requested but this is only supported on Apple platforms"},
      {"skia", core::graphics::Direct3DApi{}, "Direct3D rendering requested but this is only supported on Windows"},
      {"skia-opengl", core::graphics::MetalApi{}, "Metal rendering is not supported with an OpenGL renderer"},
      {"skia-opengl", core::graphics::VulkanApi{}, "Vulkan rendering is not supported with an OpenGL renderer"},
      {"skia-webgpu", core::graphics::VulkanApi{}, "Skia with WebGPU doesn't support non-WebGPU graphics API"},
  };
  for (const Choice& choice : choices) {
    RendererResult chosen = choose_renderer(choice.name, choice.api);
    ASSERT_FALSE(chosen) << *choice.name;
    EXPECT_EQ(chosen.error().to_string(), prefix + choice.error) << *choice.name;
  }
}

// Choosing only constructs a glue, so the fake can fail in `resume` and still be chosen. "skia" is
// in the list to show that the fallback chain uses the registered factory too.
TEST(RendererChoice, TheGlCanvasGlueIsChosenOnceItIsRegistered) {
  struct FakeGlue final : DesktopCompatibleRenderer {
    tl::expected<bool, core::context::PlatformError> render(core::window::Window&) override { return false; }
    core::item_rendering::RendererSealed& as_core_renderer() override { return sealed; }
    tl::expected<void, core::context::PlatformError> suspend() override { return {}; }
    tl::expected<std::shared_ptr<NativeWindow>, core::context::PlatformError> resume(
        const std::shared_ptr<NativeVideo>&, WindowAttributes, std::weak_ptr<DesktopWindowAdapter>) override {
      return tl::unexpected(core::context::PlatformError::other("no GL here"));
    }
    // `as_core_renderer` returns a reference to this, so it has to live as long as the glue.
    core::item_rendering::RendererSealed sealed;
  };
  // The return type is spelled out because the factory must yield a `RendererResult`, while the
  // body makes a pointer to the fake.
  register_gl_canvas_glue([](const std::optional<RequestedGraphicsAPI>&) -> RendererResult { return std::make_unique<FakeGlue>(); });
  for (const char* name : {"gl", "glcanvas", "skia"}) {
    RendererResult chosen = choose_renderer(std::string(name), std::nullopt);
    ASSERT_TRUE(chosen) << name;
    EXPECT_NE(dynamic_cast<FakeGlue*>(chosen->get()), nullptr) << name;
  }
  // The registration is global. Left in place, the fake would be handed out to later tests, and
  // those that cast to the real GL glue would fail.
  register_gl_canvas_glue({});
}

// The age says how many frames ago the buffer was shown. At 0 its contents are undefined, at 1 it
// holds the last frame and at 2 the one before. From an age of 3 the damage kept is too old, so
// everything is repainted as for a new buffer.
TEST(SoftwareGlue, BufferAgesChooseTheRepaintMode) {
  EXPECT_EQ(repaint_kind_for_age(0), sw::RepaintBufferKind::new_buffer);
  EXPECT_EQ(repaint_kind_for_age(1), sw::RepaintBufferKind::reused_buffer);
  EXPECT_EQ(repaint_kind_for_age(2), sw::RepaintBufferKind::swapped_buffers);
  EXPECT_EQ(repaint_kind_for_age(3), sw::RepaintBufferKind::new_buffer);
}

// The top bits of each channel are repeated in its low bits, so full intensity becomes 0xFF and
// not 0xF8. In 0x8410 red and blue are 16 of 31, giving 128 + 4 = 0x84, and green is 32 of 63,
// giving 128 + 2 = 0x82. Alpha is 0xFF throughout.
TEST(SoftwareGlue, Rgb565LinesWidenToOpaqueWindowPixels) {
  const std::pair<std::uint16_t, std::uint32_t> cases[] = {
      {0xF800, 0xFFFF0000}, {0x07E0, 0xFF00FF00}, {0x001F, 0xFF0000FF},
      {0x0000, 0xFF000000}, {0xFFFF, 0xFFFFFFFF}, {0x8410, 0xFF848284},
  };
  for (const auto& [rgb565, window] : cases) EXPECT_EQ(window_pixel_from_rgb565({rgb565}).value, window) << rgb565;
}

// Takes rectangles as place and size, and stores boxes as two corners. The list has to fit the
// boxes that a region holds.
sw::PhysicalRegion region_of(std::initializer_list<sw::PhysicalRect> rects) {
  sw::PhysicalRegion region;
  for (const sw::PhysicalRect& rect : rects) {
    // Adding two 16-bit values gives an int in C++, and braces refuse to narrow it without the
    // casts.
    region.boxes[region.count++] = sw::PhysicalBox{rect.x, rect.y, static_cast<std::int16_t>(rect.x + rect.width),
                                                   static_cast<std::int16_t>(rect.y + rect.height)};
  }
  return region;
}

// The region is cut wherever a rectangle starts or ends vertically. In the overlapping pair, rows
// 0 to 5 hold only the first, rows 5 to 10 hold both as one span from 0 to 30, and rows 10 to 15
// only the second.
TEST(SoftwareGlue, DamageIsTheRegionInBandsThatNeverOverlap) {
  EXPECT_EQ(damage_from_region(region_of({{10, 20, 30, 40}})), (std::vector<DamageRect>{{10, 20, 30, 40}}));
  // The gap between two separate boxes is not damage, so they stay two rectangles instead of one
  // around both.
  EXPECT_EQ(damage_from_region(region_of({{0, 0, 10, 10}, {20, 0, 10, 10}})),
            (std::vector<DamageRect>{{0, 0, 10, 10}, {20, 0, 10, 10}}));
  EXPECT_EQ(damage_from_region(region_of({{0, 0, 20, 10}, {10, 5, 20, 10}})),
            (std::vector<DamageRect>{{0, 0, 20, 5}, {0, 5, 30, 5}, {10, 10, 20, 5}}));
  EXPECT_TRUE(damage_from_region({}).empty());
}

// Rates are in thousandths of a hertz and the interval is cut to whole milliseconds: 1000 / 144 is
// 6.9 and becomes 6. A rate of zero or none at all counts as 60 Hz, which also avoids a division
// by zero.
TEST(FrameThrottle, TheIntervalFollowsTheRefreshRate) {
  EXPECT_EQ(frame_interval(60000), std::chrono::milliseconds(16));
  EXPECT_EQ(frame_interval(144000), std::chrono::milliseconds(6));
  EXPECT_EQ(frame_interval(30000), std::chrono::milliseconds(33));
  EXPECT_EQ(frame_interval(0), std::chrono::milliseconds(16));
  EXPECT_EQ(frame_interval(std::nullopt), std::chrono::milliseconds(16));
}

// `id_for` gives a known finger its old id and a new one the lowest free id, while `take` returns
// the id and frees it. Finger 11 still holds 1 when 12 arrives, so 12 gets the freed 0.
TEST(TouchFingers, FreedIdsAreReusedLowestFirst) {
  TouchFingerIdAllocator fingers;
  EXPECT_EQ(fingers.id_for({1, 10}), 0u);
  EXPECT_EQ(fingers.id_for({1, 11}), 1u);
  EXPECT_EQ(fingers.id_for({1, 10}), 0u);
  EXPECT_EQ(fingers.take({1, 10}), 0u);
  EXPECT_EQ(fingers.id_for({1, 12}), 0u);
  // Taking an unknown finger gives no id, which lets a caller tell a stray end from that of finger
  // 0.
  EXPECT_EQ(fingers.take({1, 99}), std::nullopt);
}

// A zone is 8 pixels deep and its inner edge is outside it: x = 3 is west, x = 8 is not. On the
// far side 793 lies beyond 800 - 8 = 792. Where two zones meet, the corner wins over either side.
TEST(FramelessResize, TheBorderZonesGiveTheResizeDirections) {
  // 800 × 600 physical pixels, a border of 4 logical pixels at scale 2.
  struct Case {
    float x, y;
    std::optional<ResizeDirection> edge;
  };
  const Case cases[] = {
      {3, 300, ResizeDirection::west},        {8, 300, std::nullopt},
      {796, 2, ResizeDirection::north_east},  {400, 2, ResizeDirection::north},
      {2, 598, ResizeDirection::south_west},  {799, 599, ResizeDirection::south_east},
      {793, 300, ResizeDirection::east},      {400, 593, ResizeDirection::south},
      {1, 1, ResizeDirection::north_west},
  };
  // The border passed is already in physical pixels, 4 × 2 = 8, like the position and the size.
  for (const Case& c : cases) EXPECT_EQ(resize_edge_at(c.x, c.y, 8, 800, 600), c.edge) << c.x << ", " << c.y;
  EXPECT_STREQ(resize_cursor_name(ResizeDirection::west), "w-resize");
  EXPECT_STREQ(resize_cursor_name(ResizeDirection::north_east), "ne-resize");
}

// The command is a list of arguments, so the space, the semicolon and the `$(x)` stay inside a
// single element and are passed on unchanged.
TEST(OpenUrl, ATextWithASchemeGoesAsItIsAndAPathAsAFileUrl) {
  auto command = url_opener_command("https://example.org/a b;$(x)");
  ASSERT_TRUE(command);
  EXPECT_EQ(*command, (std::vector<std::string>{"xdg-open", "https://example.org/a b;$(x)"}));
  const std::string current = std::filesystem::current_path().string();
  struct Case {
    std::string_view text, url;
  };
  // Relative paths are taken under the current directory; nothing becomes an option.
  const Case cases[] = {
      {"file:///tmp/x.html", "file:///tmp/x.html"},
      {"/tmp/a b#c%.html", "file:///tmp/a%20b%23c%25.html"},
      {"docs/index.html", "docs/index.html"},
      {"-x", "-x"},
      {":nothing", "%3Anothing"},
      {"a b:c", "a%20b%3Ac"},
  };
  for (const Case& c : cases) {
    auto result = url_opener_command(c.text);
    ASSERT_TRUE(result) << c.text << ": " << result.error().to_string();
    // Rows that begin with "file:" hold the full result; the others hold only the part after the
    // current directory, which differs between machines.
    const std::string expected = c.url.rfind("file:", 0) == 0 ? std::string(c.url)
                                                              : "file://" + current + "/" + std::string(c.url);
    EXPECT_EQ(*result, (std::vector<std::string>{"xdg-open", expected})) << c.text;
  }
  // An empty text is an error of its own. Treated as a relative path, it would name the current
  // directory.
  auto empty = url_opener_command("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().to_string(), "Failed to open URL: an empty path is no URL");
}

}  // namespace
}  // namespace i_tarno_backend_desktop
