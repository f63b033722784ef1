// The GLSL a context speaks, told by its version strings. The canvas writes each shader
// once with a few macros (`VERTEX_IN`, `VERTEX_OUT`, `FRAGMENT_IN`, `TEXTURE`,
// `FRAGMENT_COLOR`) that the dialect's header spells out: OpenGL ES's GLSL 1.00, desktop
// GLSL 1.20 for contexts before 3.0, and 1.30 or 1.50 with `in`/`out` variables and
// `texture` for 3.0 and later, whose core profiles also draw only with a vertex array
// object bound.
#pragma once

#include <string>

namespace i_tarno_renderer_glcanvas::canvas {

struct ShaderDialect {
  std::string vertex_header;
  std::string fragment_header;
  // The fragment output a modern dialect writes, bound to colour 0; empty for the built-in one.
  std::string fragment_output;
  bool vertex_array = false;
};

// From what glGetString answers for GL_VERSION and GL_SHADING_LANGUAGE_VERSION; a context
// that says nothing is taken for OpenGL ES 2.0.
ShaderDialect shader_dialect(const char* version, const char* shading_language_version);

}  // namespace i_tarno_renderer_glcanvas::canvas
