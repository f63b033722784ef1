// The window the engine's tests show designs in: a small Tarno component whose component
// container shows the preview area's factory, filling the window, and compiles much
// faster than the editing UI. It answers the editing UI's operations that concern the
// window and the preview area; the panels it does not have ignore what they are told.
#pragma once

#include <memory>
#include <string_view>

#include <tl/expected.hpp>

#include "core/context/platform.h"
#include "core/window/window_adapter.h"
#include "interpreter/api.h"
#include "lsp/preview/state/editing_ui.h"

namespace tarno_lsp::preview {

std::string_view design_host_source();

class DesignHost final : public EditingUi {
 public:
  // Compiles the host and makes its instance in `window_adapter`, or in the window the
  // platform makes for it on first need.
  static tl::expected<std::shared_ptr<DesignHost>, std::string> create(
      i_tarno_core::window::WindowAdapterRc window_adapter = nullptr);

  void set_preview_area(i_tarno_core::ComponentFactory factory) override;
  void ensure_preview_area_updated() override;
  void close_all_popups() override;
  tl::expected<void, i_tarno_core::context::PlatformError> show_window() override;
  tl::expected<void, i_tarno_core::context::PlatformError> hide_window();

  const tarno_interpreter::ComponentInstance& instance() const { return host_; }

 private:
  explicit DesignHost(tarno_interpreter::ComponentInstance host) : host_(std::move(host)) {}
  tarno_interpreter::ComponentInstance host_;
};

}  // namespace tarno_lsp::preview
