/*
 * Builds the window that shows the design from a built-in source text and passes later calls on to
 * that one component instance. The design arrives as a component factory set on a property of the
 * instance. The window is reached through its adapter, which can fail to be had: showing and
 * hiding hand that error to the caller, while updating the tree and closing popups then do
 * nothing.
 */
#include "lsp/preview/tests/design_host.h"

#include "compiler/loader/experimental_features.h"
#include "core/window/window.h"
#include "interpreter/step_budget.h"

namespace tarno_lsp::preview {

namespace compiler = i_tarno_compiler;
using i_tarno_core::context::PlatformError;

tl::expected<std::shared_ptr<DesignHost>, std::string> DesignHost::create(
    i_tarno_core::window::WindowAdapterRc window_adapter) {
  compiler::CompilerConfiguration config;
  // The feature's enum value is a bit position, so it is shifted into the mask and the other bits
  // are kept.
  config.experimental_features |= 1u << static_cast<unsigned>(compiler::ExperimentalFeature::ComponentContainer);
  tarno_interpreter::BuildResult built = tarno_interpreter::build_from_source(
      std::string(design_host_source()), compiler::SourcePath::builtin("tarno-lsp/design_host.tarno"),
      std::move(config));
  auto found = built.components.find("DesignHost");
  // Success is judged by whether the component exists, not by the diagnostics. When it is absent,
  // they are joined into the error, one per line.
  if (found == built.components.end()) {
    std::string why = "The preview window cannot be built:";
    for (const auto& diagnostic : built.diagnostics) why += "\n" + diagnostic.to_string();
    return tl::unexpected(why);
  }
  // As the editing UI, it goes on however much of its frames the design takes.
  tarno_interpreter::eval::spare_from_frame_budget(found->second.unit());
  return std::shared_ptr<DesignHost>(new DesignHost(found->second.create(std::move(window_adapter))));
}

void DesignHost::set_preview_area(i_tarno_core::ComponentFactory factory) {
  (void)host_.set_property("preview-area", tarno_interpreter::Value(std::move(factory)));
}

void DesignHost::ensure_preview_area_updated() {
  if (auto adapter = host_.window_adapter()) (*adapter)->window().inner().ensure_tree_instantiated();
}

void DesignHost::close_all_popups() {
  if (auto adapter = host_.window_adapter()) (*adapter)->window().inner().close_all_popups();
}

tl::expected<void, PlatformError> DesignHost::show_window() {
  auto adapter = host_.window_adapter();
  if (!adapter) return tl::unexpected(adapter.error());
  return (*adapter)->window().show();
}

tl::expected<void, PlatformError> DesignHost::hide_window() {
  auto adapter = host_.window_adapter();
  if (!adapter) return tl::unexpected(adapter.error());
  return (*adapter)->window().hide();
}

}  // namespace tarno_lsp::preview
