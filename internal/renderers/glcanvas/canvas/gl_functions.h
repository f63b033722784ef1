// The OpenGL ES 2.0 entry points the canvas draws with and the few desktop ones it needs
// (their types from libepoxy), resolved once through the context's own lookup, so that the
// canvas works over whatever context a backend made.
#pragma once

#include <epoxy/gl.h>

#include <functional>
#include <string>

#include <tl/expected.hpp>

namespace i_tarno_renderer_glcanvas::canvas {

// One row for each required entry point: its function pointer type and its name without the "gl"
// prefix. The list is expanded once for the fields of GlFunctions and once for their lookups, so a
// row added here gets both, and the context must then have that function or loading fails. The
// order of the rows decides which missing name is reported first. Every row but the last ends in a
// backslash, as the list is one logical line; a // comment among the rows would swallow all those
// after it.
#define TARNO_GL_FUNCTIONS(X)                                                                  \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                                     \
  X(PFNGLATTACHSHADERPROC, AttachShader)                                                       \
  X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)                                           \
  X(PFNGLBINDBUFFERPROC, BindBuffer)                                                           \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                                 \
  X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                                               \
  X(PFNGLBINDTEXTUREPROC, BindTexture)                                                         \
  X(PFNGLBLENDFUNCPROC, BlendFunc)                                                             \
  X(PFNGLBUFFERDATAPROC, BufferData)                                                           \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                                   \
  X(PFNGLCLEARPROC, Clear)                                                                     \
  X(PFNGLCLEARCOLORPROC, ClearColor)                                                           \
  X(PFNGLCLEARSTENCILPROC, ClearStencil)                                                       \
  X(PFNGLCOLORMASKPROC, ColorMask)                                                             \
  X(PFNGLCOMPILESHADERPROC, CompileShader)                                                     \
  X(PFNGLCOPYTEXSUBIMAGE2DPROC, CopyTexSubImage2D)                                             \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                                     \
  X(PFNGLCREATESHADERPROC, CreateShader)                                                       \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                                     \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                           \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                                     \
  X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                                         \
  X(PFNGLDELETESHADERPROC, DeleteShader)                                                       \
  X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                                   \
  X(PFNGLDISABLEPROC, Disable)                                                                 \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray)                               \
  X(PFNGLDRAWARRAYSPROC, DrawArrays)                                                           \
  X(PFNGLENABLEPROC, Enable)                                                                   \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                                 \
  X(PFNGLFINISHPROC, Finish)                                                                   \
  X(PFNGLFLUSHPROC, Flush)                                                                     \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)                                 \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                                       \
  X(PFNGLGENBUFFERSPROC, GenBuffers)                                                           \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                                 \
  X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                                               \
  X(PFNGLGENTEXTURESPROC, GenTextures)                                                         \
  X(PFNGLGETERRORPROC, GetError)                                                               \
  X(PFNGLGETINTEGERVPROC, GetIntegerv)                                                         \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                                       \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                             \
  X(PFNGLGETSHADERIVPROC, GetShaderiv)                                                         \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                               \
  X(PFNGLGETSTRINGPROC, GetString)                                                             \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                           \
  X(PFNGLLINKPROGRAMPROC, LinkProgram)                                                         \
  X(PFNGLPIXELSTOREIPROC, PixelStorei)                                                         \
  X(PFNGLREADPIXELSPROC, ReadPixels)                                                           \
  X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)                                         \
  X(PFNGLSCISSORPROC, Scissor)                                                                 \
  X(PFNGLSHADERSOURCEPROC, ShaderSource)                                                       \
  X(PFNGLSTENCILFUNCPROC, StencilFunc)                                                         \
  X(PFNGLSTENCILMASKPROC, StencilMask)                                                         \
  X(PFNGLSTENCILOPPROC, StencilOp)                                                             \
  X(PFNGLSTENCILOPSEPARATEPROC, StencilOpSeparate)                                             \
  X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                                           \
  X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                                     \
  X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                                                     \
  X(PFNGLUNIFORM1FPROC, Uniform1f)                                                             \
  X(PFNGLUNIFORM1FVPROC, Uniform1fv)                                                           \
  X(PFNGLUNIFORM1IPROC, Uniform1i)                                                             \
  X(PFNGLUNIFORM2FPROC, Uniform2f)                                                             \
  X(PFNGLUNIFORM3FVPROC, Uniform3fv)                                                           \
  X(PFNGLUNIFORM4FPROC, Uniform4f)                                                             \
  X(PFNGLUNIFORM4FVPROC, Uniform4fv)                                                           \
  X(PFNGLUSEPROGRAMPROC, UseProgram)                                                           \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                                         \
  X(PFNGLVIEWPORTPROC, Viewport)

// Desktop OpenGL 3.0 and later only: looked up, null where the context has none, and
// required only by a dialect that draws with them.
#define TARNO_GL_DESKTOP_FUNCTIONS(X)                                                          \
  X(PFNGLBINDFRAGDATALOCATIONPROC, BindFragDataLocation)                                       \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                                 \
  X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                           \
  X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)

// A plain table of pointers that owns nothing and may be copied freely; the pointers are good for
// the context whose lookup gave them. A default-constructed table is all null. After
// load_gl_functions succeeds, the fields of the first list are non-null, while those of the second
// list can still be null and need a test before a call through them.
struct GlFunctions {
// Turns a row into a member: X(PFNGLCLEARPROC, Clear) becomes "PFNGLCLEARPROC Clear = nullptr;",
// called as gl.Clear(...). The semicolon is part of the macro because the rows follow one another
// with nothing between them.
#define TARNO_GL_FIELD(type, name) type name = nullptr;
  // Both lists expand into the same struct, so a name may stand in only one of them: a function in
  // both would be a duplicate member and not compile. Moving a row from one list to the other
  // leaves the code that calls it unchanged and alters only whether loading insists on it.
  TARNO_GL_FUNCTIONS(TARNO_GL_FIELD)
  TARNO_GL_DESKTOP_FUNCTIONS(TARNO_GL_FIELD)
#undef TARNO_GL_FIELD
};

// Looks up a NUL-terminated GL function name; null when the context has none.
using GlLoader = std::function<void*(const char* name)>;

// Every entry point, or the name of the first one the context lacks.
inline tl::expected<GlFunctions, std::string> load_gl_functions(const GlLoader& loader) {
  // Begins all null and is filled row by row. On a failure the partly filled table is dropped and
  // the caller gets only the missing name, so no half-loaded table leaves this function. An empty
  // `loader` makes the first lookup throw std::bad_function_call, which is not caught here.
  GlFunctions gl;
// For the row of Clear this looks up "glClear", the two adjacent literals being joined at compile
// time into one NUL-terminated string, and stores the result in gl.Clear. The macro holds a return
// and uses the locals `gl` and `loader`, so it works only inside this function; it is undefined
// right after use, as the desktop list needs a variant without the null check. The cast is needed
// because the loader gives every function back as a void*.
#define TARNO_GL_LOAD(type, name)                                                \
  gl.name = reinterpret_cast<type>(loader("gl" #name));                          \
  if (gl.name == nullptr) return tl::unexpected(std::string("gl" #name));
  // The required functions come first, and the first null ends the whole load: with glClear and
  // glViewport both missing, the error is "glClear" and glViewport is never asked for. The desktop
  // functions are thus looked up only once every required one is found, and a null among them, say
  // BindVertexArray on a plain ES 2.0 context, is stored as it is and the load still succeeds.
  TARNO_GL_FUNCTIONS(TARNO_GL_LOAD)
#undef TARNO_GL_LOAD
#define TARNO_GL_LOAD_DESKTOP(type, name) gl.name = reinterpret_cast<type>(loader("gl" #name));
  TARNO_GL_DESKTOP_FUNCTIONS(TARNO_GL_LOAD_DESKTOP)
#undef TARNO_GL_LOAD_DESKTOP
  return gl;
}

}  // namespace i_tarno_renderer_glcanvas::canvas
