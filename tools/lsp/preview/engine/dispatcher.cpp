/*
 * Changes the shared preview state for a message and, when the shown design may be out of date,
 * asks for a new load. `lsp_to_preview` picks a `handle` overload by the message's type. The
 * handlers that reload share one shape: they change the state under a borrow confined to a block,
 * copy out what the next step needs, and load after the block, because planning and finishing a
 * build borrow the state again. Settings text goes through a small reader instead, in which an
 * index into `kSettingsKeys` stands for a field.
 */
#include "lsp/preview/engine/dispatcher.h"

#include <array>
#include <utility>

#include <boost/json.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "compiler/syntax/debug_text.h"
#include "core/context/platform.h"
#include "editor-preview/document_cache.h"
#include "live-preview/protocol/compact.h"
#include "live-preview/protocol/strict_json.h"
#include "lsp/preview/engine/load.h"
#include "lsp/preview/engine/steps.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/state/selection.h"
#include "lsp/preview/state/to_lsp.h"
#include "lsp/preview/state/undo_stack.h"

namespace tarno_lsp::preview {

namespace protocol = i_tarno_live_preview::protocol;
namespace messages = protocol::lsp_to_preview;
namespace json = boost::json;
using i_tarno_compiler::SourcePath;

namespace {

// The position is the field's identity: it is the place in the array form, the result of the key
// search in the object form, and the case number in `flag_of`. Reordering one without the other
// would set the wrong flag.
constexpr std::array<std::string_view, 7> kSettingsKeys = {
    "version", "always_on_top", "show_library", "show_properties", "show_outline", "show_simulation_data",
    "show_console"};

// Null for index 0, the version, and for anything past 6. `read_setting` dereferences the result
// unchecked, so it deals with index 0 first and its callers keep the index below the key count.
bool* flag_of(PreviewUserSettings& settings, std::size_t index) {
  switch (index) {
    case 1:
      return &settings.always_on_top;
    case 2:
      return &settings.show_library;
    case 3:
      return &settings.show_properties;
    case 4:
      return &settings.show_outline;
    case 5:
      return &settings.show_simulation_data;
    case 6:
      return &settings.show_console;
  }
  return nullptr;
}

tl::expected<void, std::string> read_setting(PreviewUserSettings& settings, std::size_t index,
                                             const json::value& value) {
  if (index == 0) {
    if (!value.is_int64() && !value.is_uint64()) return tl::unexpected(std::string("invalid type: expected u32 for version"));
    const auto version = value.to_number<std::int64_t>();
    // The range is checked before the cast because the cast would wrap: 4294967297 would become 1
    // and pass for the supported version.
    if (version < 0 || version > std::numeric_limits<std::uint32_t>::max())
      return tl::unexpected(fmt::format("invalid value: {} for version, expected u32", version));
    settings.version = static_cast<std::uint32_t>(version);
    return {};
  }
  if (!value.is_bool()) return tl::unexpected(fmt::format("invalid type: expected a boolean for {}", kSettingsKeys[index]));
  *flag_of(settings, index) = value.as_bool();
  return {};
}

// Accepts both forms and fills a local value, so a failure part way returns only the error. Fields
// that are not given keep their defaults: `[1, true]` sets the version and `always_on_top` and
// leaves the other five flags alone.
tl::expected<PreviewUserSettings, std::string> read_settings_value(const json::value& value) {
  PreviewUserSettings settings;
  bool has_version = false;
  if (const json::array* array = value.if_array()) {
    if (array->empty()) return tl::unexpected(std::string("missing field `version`"));
    if (array->size() > kSettingsKeys.size())
      return tl::unexpected(fmt::format("invalid length {}, expected at most 7 values", array->size()));
    for (std::size_t index = 0; index < array->size(); ++index) {
      if (auto read = read_setting(settings, index, (*array)[index]); !read) return tl::unexpected(read.error());
    }
    // A non-empty array has its first value read as the version.
    has_version = true;
  } else if (const json::object* object = value.if_object()) {
    for (const auto& member : *object) {
      const std::string_view key = member.key();
      std::size_t index = 0;
      while (index < kSettingsKeys.size() && kSettingsKeys[index] != key) ++index;
      if (index == kSettingsKeys.size()) return tl::unexpected(fmt::format("unknown field `{}`", key));
      if (auto read = read_setting(settings, index, member.value()); !read) return tl::unexpected(read.error());
      has_version = has_version || index == 0;
    }
  } else {
    return tl::unexpected(std::string("invalid type: expected struct PreviewUserSettings"));
  }
  if (!has_version) return tl::unexpected(std::string("missing field `version`"));
  // Checked once the fields are read, so a flag of the wrong type is reported before an
  // unsupported version.
  if (settings.version != 1)
    return tl::unexpected(fmt::format("unsupported PreviewUserSettings version {}, expected {}", settings.version, 1));
  return settings;
}

// The cached text stays and can still answer a build; only its version is dropped. A reload
// follows only for a URL among the load cycle's triggers.
void handle(messages::InvalidateContents message) {
  bool triggers = false;
  {
    auto state = borrow_mut();
    if (auto found = state->source_code.find(message.url); found != state->source_code.end())
      found->second.version.reset();
    triggers = load_cycle().reload_triggers.contains(message.url);
  }
  if (triggers) reload_preview();
}

void handle(messages::ForgetFile message) {
  std::optional<PreviewComponent> shown;
  bool dependency = false;
  {
    auto state = borrow_mut();
    state->source_code.erase(message.url);
    shown = state->current_component;
    dependency = state->dependencies.contains(message.url);
  }
  // A dependency counts as much as the shown file itself. With the entry erased, a build that asks
  // for this URL gets "File not found".
  if (shown && (shown->url == message.url || dependency)) load_preview(std::move(*shown), LoadBehavior::Reload);
}

void handle(messages::SetContents message) {
  if (!protocol::is_utf8(message.contents)) return;
  std::optional<PreviewComponent> reload;
  // The problems of the text as it was, under the version that did not change it.
  std::optional<DiagnosticsByUrl> renamed;
  std::shared_ptr<PreviewToLsp> to_lsp;
  // Runs before the state is borrowed and while `message.contents` still holds the text, which is
  // moved into the cache below.
  engine_steps().text_from_editor.run(message.url.url, message.contents);
  {
    auto state = borrow_mut();
    auto previous = state->source_code.find(message.url.url);
    const bool unchanged = previous != state->source_code.end() && previous->second.code == message.contents;
    // The selection follows its element through the edit, and goes with it when the edit
    // removed it; an edit of the preview has said where it goes, once its text is here.
    std::optional<SelectionAfterEdit> placed;
    // The pending selection is taken out by the first changed text for its URL, whether or not the
    // hash then matches. On a mismatch it is dropped, and the current selection is carried through
    // the edit instead.
    if (!unchanged && state->selection_after_edit && state->selection_after_edit->url == message.url.url)
      placed = std::exchange(state->selection_after_edit, std::nullopt);
    if (placed && placed->text_hash == text_hash(message.contents)) {
      state->element_selection = std::move(placed->selection);
    } else if (!unchanged && previous != state->source_code.end() && state->element_selection &&
               i_tarno_editor_preview::url_of_source_path(state->element_selection->path) == message.url.url) {
      if (std::optional<std::uint32_t> moved =
              offset_after_change(previous->second.code, message.contents, state->element_selection->offset))
        state->element_selection->offset = *moved;
      else
        state->element_selection.reset();
    }
    // Worked out before the cache entry is overwritten, since `previous` is compared with what the
    // message brings.
    const bool new_version = unchanged && previous->second.version != message.url.version;
    state->source_code[message.url.url] = {message.url.version, std::move(message.contents)};
    if (unchanged) {
      auto sent = state->sent_diagnostics.find(message.url.url);
      // The same text under another version needs no build. If version 3 becomes 4, the problems
      // already sent for a dependency are sent again under 4.
      if (new_version && sent != state->sent_diagnostics.end() && state->dependencies.contains(message.url.url))
        renamed = DiagnosticsByUrl{{message.url.url, {message.url.version, sent->second}}};
      to_lsp = state->to_lsp;
    } else if (state->dependencies.contains(message.url.url) && state->current_component) {
      reload = state->current_component;
    }
  }
  if (renamed && to_lsp) (void)to_lsp->notify_diagnostics(*renamed);
  if (reload) load_preview(std::move(*reload), LoadBehavior::Reload);
}

void handle(messages::SetConfiguration message) {
  std::optional<PreviewComponent> shown;
  {
    auto state = borrow_mut();
    // An equal configuration ends here, so repeating it costs no reload.
    if (state->config == message.config) return;
    state->config = std::move(message.config);
    shown = state->current_component;
  }
  // Tests whether a value is present, not whether it is true: false is passed on as well, and an
  // absent value leaves the UI as it is.
  if (std::optional<bool> hide = borrow()->config.hide_ui) {
    auto state = borrow();
    if (std::shared_ptr<EditingUi> api = engine_ui()) api->set_preview_mode_ui_hidden(*hide);
  }
  if (shown) load_preview(std::move(*shown), LoadBehavior::Reload);
}

void handle(messages::SetUserSettings message) {
  if (message.name != "preview-settings.json") return;
  auto settings = read_preview_user_settings(message.contents);
  // Settings apply as a whole or not at all; on an error the UI keeps what it has.
  if (!settings) {
    spdlog::warn("Ignoring malformed preview user settings: {}", settings.error());
    return;
  }
  if (std::shared_ptr<EditingUi> api = engine_ui()) api->apply_preview_user_settings(*settings);
}

void handle(messages::ShowPreview message) {
  spdlog::debug("Preview: ShowPreview for url={}, component={}", message.component.url,
                i_tarno_compiler::debug_optional_with(message.component.component, i_tarno_compiler::debug_quoted));
  load_preview(std::move(message.component), LoadBehavior::BringWindowToFront);
}

void handle(messages::HighlightFromEditor message) {
  if (!message.url) {
    // The borrow ends with this statement, so the step below runs without one.
    const bool selected = borrow()->element_selection.has_value();
    engine_steps().selection_changed.run(SelectionChange{std::nullopt, selected});
    return;
  }
  std::optional<SourcePath> path = i_tarno_editor_preview::source_path_of_url(*message.url);
  if (!path) return;
  {
    auto state = borrow();
    // The cursor is already at the selected element, so there is nothing to announce.
    if (state->element_selection && state->element_selection->path == *path &&
        state->element_selection->offset == message.offset)
      return;
    // A file the preview does not depend on cannot move the selection.
    if (!state->dependencies.contains(*message.url)) return;
  }
  // What is typed or picked in the panel belongs to the element it shows, not to the one
  // the cursor went to.
  engine_steps().selection_changed.run(SelectionChange{ElementSelection{*path, 0, message.offset}, true});
}

void handle(messages::RemoteConnectionState message) {
  (void)i_tarno_core::context::invoke_from_event_loop([message = std::move(message)] {
    // Looked up when the event loop runs this, not when the message arrived, so a UI that is gone
    // by then is skipped.
    std::shared_ptr<EditingUi> api = engine_ui();
    if (!api) return;
    // The length is held between 4 and 12: 2 digits become 4, and 20 become 12. In other states
    // the length is left alone.
    if (message.state.kind == protocol::RemoteConnectionStateKind::PairingRequired)
      api->set_pairing_code_length(std::clamp<int>(message.state.code_digits, 4, 12));
    api->set_remote_connection_state(message.state.kind);
    api->set_remote_connection_target(message.target);
    // A message without an error passes an empty text, which replaces the earlier one.
    api->set_remote_connection_error(message.error.value_or(""));
  });
}

void handle(messages::Quit) {
  spdlog::debug("Preview: Quit requested");
  (void)i_tarno_core::context::quit_event_loop();
}

// Nothing to do, but the visit in `lsp_to_preview` needs an overload for this type too.
void handle(messages::Ping) {}

void handle(messages::OpenProject message) {
  std::optional<PreviewComponent> shown;
  {
    auto state = borrow_mut();
    std::optional<SourcePath> root;
    if (message.root) root = i_tarno_editor_preview::source_path_of_url(*message.root);
    // A missing root and a URL that gives no path both count as no root. An unchanged root causes
    // no reload; a new one is read by `plan_build` at the next build.
    if (root == state->project_root) return;
    state->project_root = std::move(root);
    shown = state->current_component;
  }
  if (shown) load_preview(std::move(*shown), LoadBehavior::Reload);
}

void handle(messages::PairingHello) { spdlog::warn("Ignoring a pairing message addressed to a local preview"); }
void handle(messages::PairingResponse) { spdlog::warn("Ignoring a pairing message addressed to a local preview"); }

}  // namespace

tl::expected<PreviewUserSettings, std::string> read_preview_user_settings(std::string_view text) {
  return protocol::read_from_text(text, read_settings_value);
}

void lsp_to_preview(protocol::LspToPreviewMessage message) {
  // The message is moved into its handler, which may take its strings. A message type that no
  // `handle` accepts fails to compile here.
  std::visit([](auto&& concrete) { handle(std::move(concrete)); }, std::move(message));
}

}  // namespace tarno_lsp::preview
