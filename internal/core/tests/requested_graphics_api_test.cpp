// Requests for a graphics API: OpenGL versions pass, the other APIs are refused with their
// message, and their debug texts.
#include <gtest/gtest.h>

#include "core/graphics/requested_graphics_api.h"

namespace i_tarno_core::graphics {
namespace {

// Checks both sides of try_opengl_version, the value for an OpenGL request and the error for the
// three other APIs tried, then the exact text that debug_string gives. The two tests share
// nothing, so they can run in any order.
TEST(RequestedGraphicsAPI, OpenGLRenderersAcceptOnlyOpenGL) {
  RequestedOpenGLVersion es{RequestedOpenGLVersion::Kind::opengles, std::pair<std::uint8_t, std::uint8_t>{3, 0}};
  EXPECT_EQ(*try_opengl_version(es), es);
  EXPECT_EQ(*try_opengl_version(RequestedOpenGLVersion{}), RequestedOpenGLVersion{});
  struct Case {
    RequestedGraphicsAPI request;
    std::string message;
  };
  const Case cases[] = {
      {MetalApi{}, "Metal rendering is not supported with an OpenGL renderer"},
      {VulkanApi{}, "Vulkan rendering is not supported with an OpenGL renderer"},
      {Direct3DApi{}, "Direct3D rendering is not supported with an OpenGL renderer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(try_opengl_version(c.request).error().to_string(), c.message);
  }
  // The size counts bytes without a terminator, so a lost or doubled character in the expected
  // Vulkan text shows up here.
  EXPECT_EQ(cases[1].message.size(), 57u);
}

TEST(RequestedGraphicsAPI, DebugTexts) {
  RequestedOpenGLVersion es{RequestedOpenGLVersion::Kind::opengles, std::pair<std::uint8_t, std::uint8_t>{3, 0}};
  EXPECT_EQ(debug_string(RequestedGraphicsAPI(es)), "OpenGL(OpenGLES(Some((3, 0))))");
  EXPECT_EQ(debug_string(RequestedGraphicsAPI(RequestedOpenGLVersion{})), "OpenGL(OpenGL(None))");
  EXPECT_EQ(debug_string(RequestedGraphicsAPI(VulkanApi{})), "Vulkan");
  // Called on the version itself, the text has no outer API name, and the second argument spreads
  // the contents over indented lines.
  EXPECT_EQ(debug_string(RequestedOpenGLVersion{}, true), "OpenGL(\n    None,\n)");
}

}  // namespace
}  // namespace i_tarno_core::graphics
