/*
 * Turns a backend choice into a built platform. A string such as TARNO_BACKEND is split into
 * backend and renderer names, and each name leads to the desktop or the console builder.
 * `create_backend_for` tries a chain of both when the name is empty or unknown, while
 * `BackendSelector::select` builds exactly one backend, installs it and reports failure at once.
 * Both paths share the console builder slot, so `register_kms_backend` has to run before the build
 * it is meant to affect.
 */
#include "backends/selector/selector.h"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "backends/desktop/backend.h"
#include "backends/linuxkms/backend_builder.h"
#include "core/font_collection/font_collection.h"

namespace i_tarno_backend_selector {

namespace core = i_tarno_core;
using core::context::Platform;
using core::context::PlatformError;
using PlatformResult = tl::expected<std::unique_ptr<Platform>, PlatformError>;

namespace {

// The slot is created on first use, so a registration made during static initialisation still
// finds it constructed. It starts empty, which `build_kms` reads as "use the built-in builder".
KmsBackendBuilder& kms_builder() {
  static KmsBackendBuilder builder;
  return builder;
}

PlatformResult build_kms(std::optional<std::string> renderer, std::optional<core::graphics::RequestedGraphicsAPI> api) {
  // A registered builder replaces the built-in one entirely: its error is returned as it is,
  // without a second try.
  if (kms_builder()) return kms_builder()(std::move(renderer), std::move(api));
  i_tarno_backend_linuxkms::BackendBuilder builder;
  builder.with_renderer_name(std::move(renderer)).with_graphics_api(std::move(api));
  auto backend = std::move(builder).build();
  if (!backend) return tl::unexpected(backend.error());
  return std::unique_ptr<Platform>(std::move(*backend));
}

PlatformResult build_desktop(std::optional<std::string> renderer, std::optional<core::graphics::RequestedGraphicsAPI> api) {
  i_tarno_backend_desktop::BackendBuilder builder;
  builder.with_renderer_name(std::move(renderer)).with_graphics_api(std::move(api));
  auto backend = std::move(builder).build();
  if (!backend) return tl::unexpected(backend.error());
  return std::unique_ptr<Platform>(std::move(*backend));
}

// An empty part means "not given", so the builders receive nullopt instead of a renderer named "".
std::optional<std::string> non_empty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

}  // namespace

// The returned views point into `value` or into static literals, so the caller keeps the text
// behind `value` alive while using them.
std::pair<std::string_view, std::string_view> parse_backend_env_var(std::string_view value) {
  // The dash is looked for before the shorthands, so "skia-opengl" gives ("skia", "opengl") and
  // not the desktop backend. Only the first dash splits: "desktop-skia-software" keeps
  // "skia-software" as the renderer.
  if (const std::size_t dash = value.find('-'); dash != std::string_view::npos)
    return {value.substr(0, dash), value.substr(dash + 1)};
  struct Shorthand {
    std::string_view value, backend, renderer;
  };
  static constexpr Shorthand shorthands[] = {
      {"qt", "qt", ""},           {"gl", "desktop", ""},          {"sw", "desktop", "software"},
      {"skia", "desktop", "skia"}, {"desktop", "desktop", ""},     {"gpuvector", "desktop", "gpuvector"},
      {"glcanvas", "desktop", "glcanvas"}, {"software", "desktop", "software"}, {"linuxkms", "linuxkms", ""},
  };
  for (const Shorthand& shorthand : shorthands)
    if (shorthand.value == value) return {shorthand.backend, shorthand.renderer};
  return {value, ""};
}

std::string backend_env_value() {
  const char* value = std::getenv("TARNO_BACKEND");
  if (!value) return {};
  const std::string_view text(value);
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // Invalid UTF-8 turns into replacement characters: such a value counts as empty.
  std::string round_trip;
  unicode.toUTF8String(round_trip);
  if (round_trip != text) return {};
  (void)status;
  std::string lowered;
  // The root locale keeps the result independent of the user's language; Turkish rules would turn
  // "I" into a dotless i and no name would match.
  unicode.toLower(icu::Locale::getRoot()).toUTF8String(lowered);
  return lowered;
}

void register_kms_backend(KmsBackendBuilder builder) { kms_builder() = std::move(builder); }

// The temporary string lives until the full expression ends, so the views taken from it stay valid
// during the whole build.
PlatformResult create_backend() { return create_backend_for(backend_env_value()); }

PlatformResult create_backend_for(std::string_view env_value) {
  const auto [backend, renderer] = parse_backend_env_var(env_value);
  if (backend == "desktop") return build_desktop(non_empty(renderer), std::nullopt);
  if (backend == "headless")
    return tl::unexpected(PlatformError::other(
        "headless backend is not available in this build; recompile the application with Tarno's \"mcp\" feature enabled"));
  if (backend == "linuxkms") return build_kms(non_empty(renderer), std::nullopt);
  // The precision argument is needed because a string_view is not null-terminated.
  if (!backend.empty()) std::fprintf(stderr, "Could not load rendering backend %.*s, fallback to default\n", int(backend.size()), backend.data());
  std::vector<std::string> errors;
  struct Entry {
    const char* name;
    PlatformResult (*build)();
  };
  static constexpr Entry chain[] = {
      {"Desktop", [] { return build_desktop(std::nullopt, std::nullopt); }},
      {"LinuxKMS", [] { return build_kms(std::nullopt, std::nullopt); }},
  };
  // The first backend that builds wins, so the order of `chain` is the order of preference. Errors
  // are collected and seen only when every entry fails.
  for (const Entry& entry : chain) {
    PlatformResult built = entry.build();
    if (built) return built;
    errors.push_back(fmt::format("Error from {} backend: {}", entry.name, built.error().to_string()));
  }
  errors.emplace_back("No backends configured.");
  return tl::unexpected(PlatformError::other(fmt::format("Could not initialize backend.\n{}", fmt::join(errors, "\n"))));
}

// Each setting wins over the environment on its own: with renderer "glcanvas" set,
// "linuxkms-software" yields ("linuxkms", "glcanvas").
std::pair<std::string, std::optional<std::string>> BackendSelector::resolve(std::string_view env_value) const {
  std::optional<std::string> backend = backend_, renderer = renderer_;
  if (!backend || !renderer) {
    const auto [env_backend, env_renderer] = parse_backend_env_var(env_value);
    if (!backend && !env_backend.empty()) backend = std::string(env_backend);
    if (!renderer && !env_renderer.empty()) renderer = std::string(env_renderer);
  }
  return {backend.value_or("desktop"), renderer};
}

tl::expected<void, PlatformError> BackendSelector::select() {
  // Checked before anything is built, so a thread that already has a platform does not start a
  // second backend.
  if (core::context::current_context()) return tl::unexpected(PlatformError::set_platform_error(core::context::SetPlatformError::AlreadySet));
  // Fonts are scanned while the backend starts; a collection nothing took goes with the guard.
  const auto prefetch = core::font_collection::prefetch();
  // With both settings given the environment could add nothing, so it is not read.
  auto [backend, renderer] = resolve(backend_ && renderer_ ? std::string() : backend_env_value());
  PlatformResult built;
  if (backend == "desktop") {
    built = build_desktop(std::move(renderer), requested_api_);
  } else if (backend == "linuxkms") {
    built = build_kms(std::move(renderer), requested_api_);
  } else {
    // Unlike `create_backend_for`, an unknown name such as "qt" ends here, with no fallback.
    return tl::unexpected(PlatformError::other(fmt::format("{} backend requested but it is not available", backend)));
  }
  if (!built) return tl::unexpected(built.error());
  if (!core::context::set_platform(std::move(*built)))
    return tl::unexpected(PlatformError::set_platform_error(core::context::SetPlatformError::AlreadySet));
  return {};
}

}  // namespace i_tarno_backend_selector
