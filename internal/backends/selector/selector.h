// Which platform backend a process runs on: from the selector's settings, else from
// TARNO_BACKEND ("backend-renderer", or a shorthand). `BackendSelector::select` builds and
// installs it explicitly (the preview does); `create_backend` is the run-time library's
// lazy default, with a fallback chain. UI thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

#include "core/context/platform.h"
#include "core/graphics/requested_graphics_api.h"

namespace i_tarno_backend_selector {

// (backend, renderer), either possibly empty; lower-casing is the caller's.
std::pair<std::string_view, std::string_view> parse_backend_env_var(std::string_view value);

// TARNO_BACKEND lower-cased; empty when unset or not UTF-8.
std::string backend_env_value();

// Builds the full-screen console backend in place of its own builder; tests register one.
using KmsBackendBuilder = std::function<tl::expected<std::unique_ptr<i_tarno_core::context::Platform>, i_tarno_core::context::PlatformError>(
    std::optional<std::string> renderer, std::optional<i_tarno_core::graphics::RequestedGraphicsAPI> api)>;
void register_kms_backend(KmsBackendBuilder builder);

tl::expected<std::unique_ptr<i_tarno_core::context::Platform>, i_tarno_core::context::PlatformError> create_backend();
// The same with the value given instead of read.
tl::expected<std::unique_ptr<i_tarno_core::context::Platform>, i_tarno_core::context::PlatformError> create_backend_for(
    std::string_view env_value);

class BackendSelector {
 public:
  BackendSelector& backend_name(std::string name) {
    backend_ = std::move(name);
    return *this;
  }
  BackendSelector& renderer_name(std::string name) {
    renderer_ = std::move(name);
    return *this;
  }
  BackendSelector& require_graphics_api(i_tarno_core::graphics::RequestedGraphicsAPI api) {
    requested_api_ = std::move(api);
    return *this;
  }
  // Builds the backend and installs it as this thread's platform.
  tl::expected<void, i_tarno_core::context::PlatformError> select();
  // Only what select would build, with the environment's value given: (backend, renderer).
  std::pair<std::string, std::optional<std::string>> resolve(std::string_view env_value) const;

 private:
  std::optional<std::string> backend_;
  std::optional<std::string> renderer_;
  std::optional<i_tarno_core::graphics::RequestedGraphicsAPI> requested_api_;
};

}  // namespace i_tarno_backend_selector
