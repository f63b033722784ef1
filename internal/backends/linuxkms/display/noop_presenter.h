// The presenter of displays whose frame is visible once drawn (the legacy framebuffer).
#pragma once

#include "backends/linuxkms/display/display.h"

namespace i_tarno_backend_linuxkms::display {

class NoopPresenter final : public Presenter {
 public:
  static std::shared_ptr<NoopPresenter> make() { return std::make_shared<NoopPresenter>(); }
  tl::expected<void, i_tarno_core::context::PlatformError> present() override { return {}; }
};

}  // namespace i_tarno_backend_linuxkms::display
