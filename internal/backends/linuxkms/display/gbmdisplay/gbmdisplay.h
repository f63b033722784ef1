// The GPU display: a GBM surface of scan-out buffers on a DRM output, each finished buffer
// made a framebuffer and put on screen, and the EGL context and window surface over it
// that the GL canvas renderer draws with.
//
// A buffer is locked when presented and stays locked until the flip that replaces it has
// completed; its framebuffer is made anew on each of its turns and removed on the next one,
// or when GBM destroys the buffer. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include <tl/expected.hpp>

#include "backends/linuxkms/display/display.h"
#include "backends/linuxkms/drmoutput/drmoutput.h"
#include "renderers/glcanvas/opengl.h"

struct gbm_device;
struct gbm_surface;

namespace i_tarno_backend_linuxkms::display::gbmdisplay {

// The modifier GBM reports for buffers that have none.
inline constexpr std::uint64_t invalid_modifier = 0x00ffffffffffffffULL;
// Whether a buffer's framebuffer is added with its modifier.
constexpr bool passes_modifiers(bool device_supports_modifiers, std::uint64_t modifier) {
  return device_supports_modifiers && modifier != invalid_modifier;
}

// What the configuration choice looks at of one EGL configuration.
struct EglConfigInfo {
  std::int32_t native_visual = 0;
  bool transparent = false;
  std::int32_t samples = 0;
};
// Among the configurations of `format`, in EGL's order: the first, replaced by a later one
// that is transparent where it is not, or that has fewer samples. None when no
// configuration has the format.
std::optional<std::size_t> choose_config(std::span<const EglConfigInfo> configs, PixelFormat format);

class GbmDisplay final : public Presenter {
 public:
  struct Handles;

  static tl::expected<std::shared_ptr<GbmDisplay>, i_tarno_core::context::PlatformError> make(
      drmoutput::DrmOutput output);
  ~GbmDisplay() override;
  GbmDisplay(const GbmDisplay&) = delete;
  GbmDisplay& operator=(const GbmDisplay&) = delete;

  // After the frame was rendered and the EGL surface swapped.
  tl::expected<void, i_tarno_core::context::PlatformError> present() override;

  gbm_device* device() const;
  gbm_surface* surface() const;
  PixelFormat format() const { return xrgb8888; }
  drmoutput::DrmOutput& drm_output() { return drm_output_; }

 private:
  GbmDisplay(drmoutput::DrmOutput output, std::shared_ptr<Handles> handles, bool supports_modifiers)
      : drm_output_(std::move(output)), handles_(std::move(handles)), supports_modifiers_(supports_modifiers) {}

  drmoutput::DrmOutput drm_output_;
  std::shared_ptr<Handles> handles_;
  bool supports_modifiers_;
};

// The EGL context, current on the UI thread, and its window surface of the mode's size.
class GlContextWrapper final : public i_tarno_renderer_glcanvas::OpenGLInterface {
 public:
  static tl::expected<std::unique_ptr<GlContextWrapper>, i_tarno_core::context::PlatformError> make(
      std::shared_ptr<GbmDisplay> display, std::uint32_t width, std::uint32_t height);
  ~GlContextWrapper() override;

  tl::expected<void, i_tarno_renderer_glcanvas::ContextError> ensure_current() override;
  // Waits for the pending flip first, so that the surface has a free buffer.
  tl::expected<void, i_tarno_renderer_glcanvas::ContextError> swap_buffers() override;
  // The surface keeps the mode's size.
  tl::expected<void, i_tarno_renderer_glcanvas::ContextError> resize(std::uint32_t, std::uint32_t) override { return {}; }
  void* get_proc_address(const char* name) override;

 private:
  GlContextWrapper(void* display, void* context, void* surface, std::shared_ptr<GbmDisplay> gbm)
      : display_(display), context_(context), surface_(surface), gbm_(std::move(gbm)) {}
  void* display_;
  void* context_;
  void* surface_;
  std::shared_ptr<GbmDisplay> gbm_;
};

}  // namespace i_tarno_backend_linuxkms::display::gbmdisplay
