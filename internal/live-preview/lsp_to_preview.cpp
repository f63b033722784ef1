#include "live-preview/lsp_to_preview.h"

#include <boost/json/parse.hpp>

namespace i_tarno_live_preview::protocol {
namespace json = boost::json;
namespace {

json::value optional_text(const std::optional<std::string>& text) {
  return text ? json::value(json::string(*text)) : json::value(nullptr);
}

json::value tagged(std::string_view name, json::object fields) { return json::object{{name, std::move(fields)}}; }

template <class Bytes>
json::array byte_array(const Bytes& bytes) {
  json::array array;
  array.reserve(bytes.size());
  for (auto byte : bytes) array.push_back(static_cast<std::uint8_t>(byte));
  return array;
}

std::string_view state_name(RemoteConnectionStateKind kind) {
  switch (kind) {
    case RemoteConnectionStateKind::Disconnected: return "disconnected";
    case RemoteConnectionStateKind::Connecting: return "connecting";
    case RemoteConnectionStateKind::Reconnecting: return "reconnecting";
    case RemoteConnectionStateKind::PairingRequired: return "pairing-required";
    case RemoteConnectionStateKind::UnpairedWarning: return "unpaired-warning";
    case RemoteConnectionStateKind::Connected: return "connected";
    case RemoteConnectionStateKind::Failed: return "failed";
  }
  return "disconnected";
}

}  // namespace

json::value to_json(const RemoteConnectionState& state) {
  if (state.kind == RemoteConnectionStateKind::PairingRequired) {
    return json::object{{"pairing-required", json::object{{"code_digits", state.code_digits}}}};
  }
  return json::string(state_name(state.kind));
}

json::value to_json(const PreviewConfig& config) {
  // The project writer gives the overrides' shape; what it cannot write
  // (no such text is expected) is sent as no overrides at all.
  boost::system::error_code error;
  json::value overrides = json::parse(i_tarno_compiler::project_file::write_overrides(config.overrides), error);
  if (error) overrides = nullptr;
  json::object editions;
  for (const auto& entry : config.rust_macro_editions) editions[entry.first] = entry.second.to_string();
  return json::object{{"hide_ui", config.hide_ui ? json::value(*config.hide_ui) : json::value(nullptr)},
                      {"overrides", std::move(overrides)},
                      {"rust_macro_editions", std::move(editions)},
                      {"format_utf8", config.format_utf8}};
}

json::value to_json(const LspToPreviewMessage& message) {
  using namespace lsp_to_preview;
  return std::visit(
      [](const auto& m) -> json::value {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, InvalidateContents>) {
          return tagged("InvalidateContents", {{"url", m.url}});
        } else if constexpr (std::is_same_v<M, ForgetFile>) {
          return tagged("ForgetFile", {{"url", m.url}});
        } else if constexpr (std::is_same_v<M, SetContents>) {
          return tagged("SetContents", {{"url", json::object{{"url", m.url},
                                                              {"version", m.version ? json::value(*m.version)
                                                                                    : json::value(nullptr)}}},
                                        {"contents", byte_array(m.contents)}});
        } else if constexpr (std::is_same_v<M, SetConfiguration>) {
          return tagged("SetConfiguration", {{"config", to_json(m.config)}});
        } else if constexpr (std::is_same_v<M, SetUserSettings>) {
          return tagged("SetUserSettings", {{"name", m.name}, {"contents", m.contents}});
        } else if constexpr (std::is_same_v<M, ShowPreview>) {
          return tagged("ShowPreview", {{"url", m.component.url}, {"component", optional_text(m.component.component)}});
        } else if constexpr (std::is_same_v<M, HighlightFromEditor>) {
          return tagged("HighlightFromEditor", {{"url", optional_text(m.url)}, {"offset", m.offset}});
        } else if constexpr (std::is_same_v<M, lsp_to_preview::RemoteConnectionState>) {
          return tagged("RemoteConnectionState",
                        {{"state", to_json(m.state)}, {"target", m.target}, {"error", optional_text(m.error)}});
        } else if constexpr (std::is_same_v<M, Quit>) {
          return json::string("Quit");
        } else if constexpr (std::is_same_v<M, Ping>) {
          return json::string("Ping");
        } else if constexpr (std::is_same_v<M, OpenProject>) {
          return tagged("OpenProject", {{"root", optional_text(m.root)}});
        } else if constexpr (std::is_same_v<M, PairingHello>) {
          return tagged("PairingHello", {{"token", m.token ? json::value(byte_array(*m.token)) : json::value(nullptr)}});
        } else {
          static_assert(std::is_same_v<M, PairingResponse>);
          return tagged("PairingResponse",
                        {{"element", byte_array(m.element)}, {"confirmation", byte_array(m.confirmation)}});
        }
      },
      message);
}

}  // namespace i_tarno_live_preview::protocol
