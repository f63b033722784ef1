/*
 * Registers the server's dynamic capabilities with the editor and brings the user's settings into
 * the editor session. startup_lsp sends the registrations first and then runs load_configuration,
 * which asks for the "tarno" section, has parse_configuration turn the answer into overrides and
 * warnings, applies the overrides and publishes the resulting diagnostics. Malformed settings are
 * skipped, with a warning in the case of experimental features. A refused registration or a failed
 * load is logged and does not stop the startup.
 */
#include "lsp/language/configuration.h"

#include <boost/json/serialize.hpp>

#include "common/protocol/records.h"
#include "compiler/loader/experimental_features.h"
#include "lsp/session/logging.h"
#include "lsp/session/lsp_to_editor.h"

namespace tarno_lsp::language {
namespace protocol = i_tarno_common::protocol;
namespace json = boost::json;
namespace features = i_tarno_compiler;

namespace {

std::string all_feature_names() {
  std::string names;
  for (std::size_t i = 0; i < features::kFeatureCount; ++i) {
    if (i > 0) names += ",";
    names += features::feature_text(static_cast<features::ExperimentalFeature>(i));
  }
  return names;
}

// Tries each index in turn, which relies on the features being numbered from 0 to kFeatureCount -
// 1 without gaps. The text has to match exactly.
std::optional<features::ExperimentalFeature> feature_named(std::string_view name) {
  for (std::size_t i = 0; i < features::kFeatureCount; ++i) {
    const auto feature = static_cast<features::ExperimentalFeature>(i);
    if (features::feature_text(feature) == name) return feature;
  }
  return std::nullopt;
}

void apply_experimental(const json::value& value, ParsedConfiguration& parsed) {
  const json::array* list = value.if_array();
  // One entry that is no string rejects the whole list and leaves the override untouched. An empty
  // list passes, as all_of holds for an empty range.
  const bool all_strings =
      list != nullptr && std::all_of(list->begin(), list->end(), [](const json::value& v) { return v.is_string(); });
  if (!all_strings) {
    parsed.warnings.push_back("Ignoring the 'experimental' setting " + json::serialize(value) +
                              ". Set it to a list of feature names from [" + all_feature_names() + "]");
    return;
  }
  std::uint32_t enabled = 0;
  for (const json::value& name : *list) {
    const std::string_view text = name.get_string();
    if (auto feature = feature_named(text)) {
      // The bit position is the feature's number: features 0 and 2 together give 1 | 4 = 5. Naming
      // a feature twice changes nothing.
      enabled |= std::uint32_t{1} << static_cast<unsigned>(*feature);
    } else {
      parsed.warnings.push_back("Ignoring the unknown experimental feature '" + std::string(text) + "'. Use one of [" +
                                all_feature_names() + "]");
    }
  }
  // Assigned even when no bit is set, so an empty list, or one with unknown names only, is an
  // explicit override with no features.
  parsed.overrides.compiler.project.experimental_features = enabled;
}

// Wraps a single registration in the list that client/registerCapability expects.
json::value registration(std::string_view id, std::string_view method, json::value options) {
  return json::object{{"registrations", json::array{json::object{
                                            {"id", id}, {"method", method}, {"registerOptions", std::move(options)}}}}};
}

// A registration the editor refused leaves the server without that help,
// not without a server.
boost::asio::awaitable<void> register_capability(Context& context, std::string what, json::value params) {
  // The context is held by reference across this wait and has to outlive it; what and params are
  // the coroutine's own copies. A null result means success, so both an error and any other value
  // are logged as a refusal.
  auto answer = co_await context.server_notifier.request(std::string("client/registerCapability"), std::move(params));
  if (!answer) {
    server_logger()->warn("The editor refused the {} registration: {}", what, answer.error());
  } else if (!answer->is_null()) {
    server_logger()->warn("The editor refused the {} registration: cannot deserialize response: expected null, got {}",
                          what, json::serialize(*answer));
  }
}

}  // namespace

ParsedConfiguration parse_configuration(const json::array& result) {
  ParsedConfiguration parsed;
  auto& overrides = parsed.overrides;
  for (const json::value& value : result) {
    const json::object* section = value.if_object();
    // An editor without settings for the section may answer null; such an entry is skipped and
    // leaves the overrides as they are.
    if (section == nullptr) continue;
    if (const json::value* includes = section->if_contains("includePaths"); includes && includes->is_array()) {
      // Entries that are no strings are dropped and the rest kept. The new list replaces that of
      // an earlier section rather than adding to it, and an empty array replaces it too, while a
      // missing key leaves it alone.
      std::vector<std::filesystem::path> paths;
      for (const json::value& path : includes->get_array()) {
        if (path.is_string()) paths.emplace_back(std::string(path.get_string()));
      }
      overrides.compiler.project.include_paths = std::move(paths);
    }
    if (const json::value* libraries = section->if_contains("libraryPaths"); libraries && libraries->is_object()) {
      std::map<std::string, std::filesystem::path> map;
      for (const auto& member : libraries->get_object()) {
        if (member.value().is_string()) map[std::string(member.key())] = std::string(member.value().get_string());
      }
      overrides.compiler.project.library_paths = std::move(map);
    }
    // Unlike the other settings, this one does not carry over between sections: after
    // {"preview":{"hide_ui":true}} followed by {}, hide_ui is unset, whereas include paths from
    // the first section would remain.
    overrides.hide_ui.reset();
    if (const json::value* preview = section->if_contains("preview"); preview && preview->is_object()) {
      const json::object& settings = preview->get_object();
      // Editors send their setting's default, the empty text, when the user chose no style: taken as a style
      // name it would find no widget library at all, so it leaves the style to the other settings, as an empty
      // `--style` does.
      if (const json::value* style = settings.if_contains("style");
          style && style->is_string() && !style->get_string().empty()) {
        overrides.compiler.style = std::string(style->get_string());
      }
      if (const json::value* hide = settings.if_contains("hide_ui"); hide && hide->is_bool()) {
        overrides.hide_ui = hide->get_bool();
      }
    }
    // No type check here, so that any unusable value, null included, reaches apply_experimental
    // and produces its warning.
    if (const json::value* experimental = section->if_contains("experimental"))
      apply_experimental(*experimental, parsed);
  }
  return parsed;
}

boost::asio::awaitable<tl::expected<void, std::string>> load_configuration(Context& context) {
  server_logger()->debug("Loading configuration from client");
  // An editor that cannot be asked for its configuration is no error: the call succeeds without
  // sending a request or touching the overrides.
  if (!protocol::flag_at(context.init_param, {"capabilities", "workspace", "configuration"})) {
    co_return tl::expected<void, std::string>{};
  }
  // Built outside the co_await: GCC 12 miscompiles string literals in
  // temporaries of an awaited expression.
  json::value params = json::object{{"items", json::array{json::object{{"section", "tarno"}}}}};
  auto answer = co_await context.server_notifier.request(std::string("workspace/configuration"), std::move(params));
  if (!answer) co_return tl::make_unexpected(answer.error());
  if (!answer->is_array()) {
    co_return tl::make_unexpected("cannot deserialize response: invalid type: " + json::serialize(*answer) +
                                  ", expected a sequence");
  }
  ParsedConfiguration parsed = parse_configuration(answer->get_array());
  // Each warning goes to the log and to the user, since a setting that is ignored would otherwise
  // go unnoticed in the editor.
  for (const std::string& warning : parsed.warnings) {
    server_logger()->warn("{}", warning);
    (void)context.server_notifier.send_notification("window/showMessage",
                                                    protocol::to_json(protocol::ShowMessageParams{2, warning}));
  }
  // Logged here because the next statement moves the overrides away.
  server_logger()->debug("Loaded configuration: {}", parsed.overrides.debug_string());
  // New settings can change the diagnostics of documents already open, so what this call returns
  // is published right after.
  auto reapplied = context.editor_session.set_workspace_config_overrides(std::move(parsed.overrides));
  if (!reapplied) co_return tl::make_unexpected(reapplied.error());
  publish_diagnostics(context.server_notifier, context.editor_session, std::move(*reapplied));
  server_logger()->debug("Loaded configuration from client");
  co_return tl::expected<void, std::string>{};
}

boost::asio::awaitable<void> startup_lsp(Context& context) {
  const json::value& capabilities = context.init_param;
  // Registration is requested only from an editor that announced support for it; the same holds
  // for formatting below.
  if (protocol::flag_at(capabilities, {"capabilities", "workspace", "didChangeWatchedFiles", "dynamicRegistration"})) {
    server_logger()->trace("Client supports dynamic file watcher registration, registering for all files");
    json::value params =
        registration("tarno.file_watcher.registration", "workspace/didChangeWatchedFiles",
                     json::object{{"watchers", json::array{json::object{{"globPattern", "**/*"}, {"kind", 7}}}}});
    co_await register_capability(context, std::string("file watcher"), std::move(params));
  }
  if (protocol::flag_at(capabilities, {"capabilities", "textDocument", "formatting", "dynamicRegistration"})) {
    // A document matches when either filter does, so a .tarno file is covered even if the editor
    // gives it another language id.
    json::value params = registration(
        "tarno.formatting.registration", "textDocument/formatting",
        json::object{{"documentSelector",
                      json::array{json::object{{"language", "tarno"}}, json::object{{"pattern", "**/*.tarno"}}}}});
    co_await register_capability(context, std::string("formatting"), std::move(params));
  }
  // Runs after the registrations have been answered, whatever their outcome. On failure the
  // session keeps the settings it has, and the server goes on.
  if (auto loaded = co_await load_configuration(context); !loaded) {
    server_logger()->warn("Could not load the client configuration, using the defaults: {}", loaded.error());
  }
}

}  // namespace tarno_lsp::language
