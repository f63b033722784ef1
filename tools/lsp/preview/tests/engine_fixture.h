// What the engine's tests share: the test platform with its clock on a fresh thread, an
// editing UI that records what the engine tells it and hosts the design in a real
// component container, and a connection to the server that records every message.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/context/tarno_context.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/tests/design_host.h"
#include "lsp/preview/tests/drain_with_builds.h"
#include "lsp/preview/engine/dispatcher.h"
#include "lsp/preview/engine/load.h"
#include "lsp/preview/state/preview_state.h"
#include "lsp/preview/tests/sent_to_lsp.h"
#include "renderers/software/tests/software_window.h"

namespace tarno_lsp::preview::engine_testing {

// Records the calls in order and hosts the design in a component container.
class RecordingUi final : public EditingUi {
 public:
  explicit RecordingUi(std::shared_ptr<DesignHost> host) : host_(std::move(host)) {}

  void set_status_text(std::string_view text) override { record("status", text); }
  void set_diagnostics_level(int level) override { record("level", std::to_string(level)); }
  std::vector<std::string> get_known_styles() const override { return {"fluent", "material"}; }
  void set_current_style(int index) override { record("style", std::to_string(index)); }
  bool get_auto_clear_console() const override { return auto_clear; }
  void clear_log_messages() override {
    record("clear", "");
    console.clear();
  }
  void append_log_message(LogLevel level, std::optional<std::string> file, std::uint32_t line, std::uint32_t column,
                          std::string_view text) override {
    console.push_back(fmt::format("{} {}:{}:{} {}", static_cast<int>(level), file.value_or("-"), line, column, text));
  }
  void set_preview_mode_ui_hidden(bool hidden) override { record("hidden", hidden ? "1" : "0"); }
  void set_preview_mode_brought_to_front(bool brought) override { record("front", brought ? "1" : "0"); }
  void set_preview_mode_newly_loaded(bool loaded) override { record("new", loaded ? "1" : "0"); }
  void set_preview_area(i_tarno_core::ComponentFactory factory) override {
    record("area", "");
    area = factory;
    host_->set_preview_area(std::move(factory));
  }
  void ensure_preview_area_updated() override { host_->ensure_preview_area_updated(); }
  void set_uses_widgets(bool uses) override { record("widgets", uses ? "1" : "0"); }
  tl::expected<void, i_tarno_core::context::PlatformError> show_window() override {
    record("show", "");
    if (on_show) on_show();
    if (fail_show) return tl::unexpected(i_tarno_core::context::PlatformError::other("no display"));
    return {};
  }
  void bring_window_to_front() override { record("raise", ""); }
  void apply_preview_user_settings(const ui::PreviewUserSettings& settings) override {
    record("settings", settings.show_console ? "console" : "-");
  }
  void set_remote_connection_state(i_tarno_live_preview::protocol::RemoteConnectionStateKind state) override {
    record("remote", std::to_string(static_cast<int>(state)));
  }
  void set_pairing_code_length(int length) override { record("code", std::to_string(length)); }
  void set_remote_connection_target(std::string_view target) override { record("target", target); }
  void set_remote_connection_error(std::string_view error) override { record("error", error); }

  // The calls of `kind`, in order.
  std::vector<std::string> of(std::string_view kind) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : calls)
      if (k == kind) out.push_back(v);
    return out;
  }
  int builds() const {
    int count = 0;
    for (const auto& [k, v] : calls) count += k == "status" && v == "Updating Preview...";
    return count;
  }

  std::vector<std::pair<std::string, std::string>> calls;
  // The last factory the engine set for the preview area.
  i_tarno_core::ComponentFactory area;
  std::vector<std::string> console;
  bool auto_clear = false;
  bool fail_show = false;
  // Run when the window is shown, where a large design is laid out.
  std::function<void()> on_show;
  // Told of every diagnostics level the engine sets: 0 when a build starts, the worst
  // level once its diagnostics are known.
  std::function<void(int)> on_level;

 private:
  void record(std::string_view kind, std::string_view value) {
    calls.emplace_back(kind, value);
    if (kind == "level" && on_level) on_level(std::stoi(std::string(value)));
  }
  std::shared_ptr<DesignHost> host_;
};

inline const std::string kMain = "file:///preview-engine-test/main.tarno";
inline const std::string kOther = "file:///preview-engine-test/other.tarno";

// The design host in `window`, made the engine's editing UI beside `lsp`; `host` is set.
inline std::shared_ptr<RecordingUi> install_editing_ui(i_tarno_core::window::WindowAdapterRc window,
                                                       std::shared_ptr<DesignHost>& host,
                                                       const std::shared_ptr<testing::SentToLsp>& lsp) {
  auto made = DesignHost::create(std::move(window));
  EXPECT_TRUE(made) << (made ? "" : made.error());
  host = *made;
  auto ui = std::make_shared<RecordingUi>(host);
  attach_editing_ui(ui);
  borrow_mut()->to_lsp = lsp;
  return ui;
}

// The preview process of one test on its own thread, its clock at zero.
struct Engine {
  std::shared_ptr<i_tarno_core::testing::TestPlatformState> platform = i_tarno_core::testing::TestPlatform::install();
  std::shared_ptr<i_tarno_core::testing::TestWindowAdapter> window = i_tarno_core::testing::TestWindowAdapter::make();
  std::shared_ptr<DesignHost> host;
  std::shared_ptr<RecordingUi> ui;
  std::shared_ptr<testing::SentToLsp> lsp = std::make_shared<testing::SentToLsp>();

  Engine() { ui = install_editing_ui(window, host, lsp); }

  // Moves the clock on, fires what is due and runs what was posted, a build started
  // meanwhile taken once its compile is done.
  void advance(std::chrono::milliseconds by) {
    platform->now += by;
    i_tarno_core::context::update_timers_and_animations();
    drain_with_builds(*platform);
  }
  void settle() {
    for (int i = 0; i < 10; ++i) advance(std::chrono::milliseconds(50));
  }
  static void send(i_tarno_live_preview::protocol::LspToPreviewMessage message) { lsp_to_preview(std::move(message)); }
  static void set_contents(const std::string& url, std::string text, std::optional<std::int32_t> version = 1) {
    send(i_tarno_live_preview::protocol::lsp_to_preview::SetContents{{url, version}, std::move(text)});
  }
  static void show(const std::string& url, std::optional<std::string> component = std::nullopt) {
    send(i_tarno_live_preview::protocol::lsp_to_preview::ShowPreview{{url, std::move(component)}});
  }
};

// The engine with its design drawn by the software renderer in a window of `width` by
// `height`; `version` is the last version of the text sent.
struct DrawnEngineBase {
  DrawnEngineBase(unsigned width, unsigned height, int first_version)
      : window(i_tarno_renderer_software::SoftwareWindowAdapter::make({width, height})), version(first_version) {
    ui = install_editing_ui(window, host, lsp);
  }
  void settle() {
    for (int i = 0; i < 10; ++i) {
      platform->now += std::chrono::milliseconds(50);
      i_tarno_core::context::update_timers_and_animations();
      drain_with_builds(*platform);
    }
  }

  std::shared_ptr<i_tarno_core::testing::TestPlatformState> platform = i_tarno_core::testing::TestPlatform::install();
  std::shared_ptr<i_tarno_renderer_software::SoftwareWindowAdapter> window;
  std::shared_ptr<DesignHost> host;
  std::shared_ptr<RecordingUi> ui;
  std::shared_ptr<testing::SentToLsp> lsp = std::make_shared<testing::SentToLsp>();
  int version;
};

}  // namespace tarno_lsp::preview::engine_testing
