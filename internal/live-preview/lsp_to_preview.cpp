#include "live-preview/lsp_to_preview.h"

namespace i_tarno_live_preview::protocol {
namespace json = boost::json;
namespace {

json::value optional_text(const std::optional<std::string>& text) {
  return text ? json::value(json::string(*text)) : json::value(nullptr);
}

json::value tagged(std::string_view name, json::object fields) { return json::object{{name, std::move(fields)}}; }

}  // namespace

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
                                        {"contents", m.contents}});
        } else if constexpr (std::is_same_v<M, ShowPreview>) {
          return tagged("ShowPreview", {{"url", m.component.url}, {"component", optional_text(m.component.component)}});
        } else if constexpr (std::is_same_v<M, SetUserSettings>) {
          return tagged("SetUserSettings", {{"name", m.name}, {"contents", m.contents}});
        } else {
          return json::string("Quit");
        }
      },
      message);
}

}  // namespace i_tarno_live_preview::protocol
