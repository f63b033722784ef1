/*
 * Picks the GLSL header text for a context by parsing its version strings. A version starting with
 * "OpenGL ES" settles the choice at once; otherwise the shading language number sorts the context
 * into an older group with built-in outputs or a newer one with a declared output and a vertex
 * array. Unreadable numbers become 0 and so land in the older group.
 */
#include "renderers/glcanvas/canvas/shader_dialect.h"

#include <cctype>
#include <string_view>

namespace i_tarno_renderer_glcanvas::canvas {

namespace {

constexpr const char* legacy_macros =
    "#define VERTEX_IN attribute\n#define VERTEX_OUT varying\n#define FRAGMENT_IN varying\n"
    "#define TEXTURE texture2D\n#define FRAGMENT_COLOR gl_FragColor\n";
constexpr const char* modern_macros =
    "#define VERTEX_IN in\n#define VERTEX_OUT out\n#define FRAGMENT_IN in\n#define TEXTURE texture\n";

// "4.60 …" as 460, "1.2" as 120; 0 when the text starts with no version.
int glsl_number(std::string_view text) {
  std::size_t i = 0;
  int major = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) major = major * 10 + (text[i++] - '0');
  if (i == 0 || i >= text.size() || text[i] != '.') return 0;
  ++i;
  int minor = 0, digits = 0;
  // At most two digits count, so "1.50" gives 150 and a third digit is ignored.
  while (i < text.size() && digits < 2 && std::isdigit(static_cast<unsigned char>(text[i]))) {
    minor = minor * 10 + (text[i++] - '0');
    ++digits;
  }
  if (digits == 0) return 0;
  // A lone digit means tenths: "1.5" becomes 1 * 100 + 50 = 150, where 105 would fall below the
  // 130 test.
  if (digits == 1) minor *= 10;
  return major * 100 + minor;
}

}  // namespace

ShaderDialect shader_dialect(const char* version, const char* shading_language_version) {
  ShaderDialect dialect;
  const std::string_view v = version ? version : "OpenGL ES";
  if (v.starts_with("OpenGL ES")) {
    dialect.vertex_header = std::string("#version 100\n") + legacy_macros;
    // GLSL ES 1.00 gives fragment shaders no default float precision, so one must be declared
    // before any float is used.
    dialect.fragment_header = dialect.vertex_header + "precision highp float;\n";
    return dialect;
  }
  const int glsl = glsl_number(shading_language_version ? shading_language_version : "");
  if (glsl < 130) {
    dialect.vertex_header = std::string("#version 120\n") + legacy_macros;
    dialect.fragment_header = dialect.vertex_header;
    return dialect;
  }
  // 1.50 is the first version every core profile takes; 3.0 and 3.1 contexts speak 1.30.
  dialect.vertex_header = std::string(glsl >= 150 ? "#version 150\n" : "#version 130\n") + modern_macros;
  dialect.fragment_output = "fragment_color";
  dialect.fragment_header =
      dialect.vertex_header + "out vec4 fragment_color;\n#define FRAGMENT_COLOR fragment_color\n";
  dialect.vertex_array = true;
  return dialect;
}

}  // namespace i_tarno_renderer_glcanvas::canvas
