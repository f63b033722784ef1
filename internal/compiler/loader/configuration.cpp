/*
 * Fills a `CompilerConfiguration` from environment variables. The overload without arguments wraps
 * the process environment in a lookup function and hands it to the other, which does all the work,
 * so another environment can take its place. Variables are read one after another into a default
 * configuration, and the first malformed value among the two strict switches ends the reading with
 * an error text. Anything else that is absent or unusable leaves its setting at the default or
 * unset.
 */
#include "compiler/loader/configuration.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "compiler/loader/experimental_features.h"
#include "compiler/syntax/lexer.h"

namespace i_tarno_compiler {

namespace {

// An unset variable and one that is not UTF-8 both give false, so the reader below treats the
// second as if it were unset.
bool is_utf8(const std::optional<std::string>& text) { return text && !first_invalid_utf8(*text); }

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\r\f\v";
  std::size_t start = text.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kBlanks) - start + 1);
}

template <class Visit>
void for_each_piece(std::string_view text, Visit visit) {
  // Visits at least one piece: "a,,b" gives "a", "" and "b", and an empty text gives one empty
  // piece, so visitors must cope with that.
  while (true) {
    std::size_t comma = text.find(',');
    visit(text.substr(0, comma));
    if (comma == std::string_view::npos) return;
    text.remove_prefix(comma + 1);
  }
}

std::optional<float> positive_float(const std::string& text) {
  char* end = nullptr;
  float value = std::strtof(text.c_str(), &end);
  // The whole text must be the number: "1.5" passes, "1.5x" stops early and fails. "inf" and "nan"
  // parse but are not finite, and zero or less is refused too.
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) || !(value > 0)) return std::nullopt;
  return value;
}

}  // namespace

tl::expected<CompilerConfiguration, std::string> CompilerConfiguration::from_environment() {
  return from_environment([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

tl::expected<CompilerConfiguration, std::string> CompilerConfiguration::from_environment(
    const std::function<std::optional<std::string>(const char*)>& getenv) {
  CompilerConfiguration config;
  // Presence alone decides here, even with an empty value, and TARNO_EMBED_RESOURCES is then not
  // looked at, so a malformed value in it goes unreported.
  if (getenv("TARNO_EMBED_TEXTURES") || getenv("DEP_VELDRIN_MCU_EMBED_TEXTURES")) {
    config.embed_resources = EmbedResourcesKind::EmbedTextures;
  } else if (auto embed = getenv("TARNO_EMBED_RESOURCES"); is_utf8(embed)) {
    if (*embed == "true")
      config.embed_resources = EmbedResourcesKind::EmbedAllResources;
    else if (*embed == "false")
      config.embed_resources = EmbedResourcesKind::OnlyBuiltinResources;
    else
      return tl::make_unexpected(
          std::string("TARNO_EMBED_RESOURCES has incorrect value. Must be either unset, 'true' or 'false'"));
  }
  if (auto inlining = getenv("TARNO_INLINING"); is_utf8(inlining)) {
    if (*inlining == "false")
      config.inline_all_elements = false;
    else if (*inlining != "true")
      return tl::make_unexpected(
          std::string("TARNO_INLINING has incorrect value. Must be either unset, 'true' or 'false'"));
  }
  // Unlike the switches above, a malformed factor is no error: it leaves the factor unset.
  if (auto scale = getenv("TARNO_SCALE_FACTOR"); is_utf8(scale)) config.const_scale_factor = positive_float(*scale);
  if (auto family = getenv("CARGO_CFG_TARGET_FAMILY"); is_utf8(family))
    for_each_piece(*family, [&](std::string_view piece) {
      if (piece == "wasm") config.non_wasm_target = false;
    });
  if (auto features = getenv("TARNO_ENABLE_EXPERIMENTAL_FEATURES"); is_utf8(features))
    for_each_piece(*features, [&](std::string_view piece) {
      piece = trimmed(piece);
      // Tolerates blanks and stray commas, as in "match, ,closures,".
      if (piece.empty()) return;
      if (auto feature = i_tarno_compiler::feature_from_name(piece))
        config.experimental_features |= i_tarno_compiler::feature_bit(*feature);
      else
        config.unknown_experimental_features.emplace_back(piece);
    });
  config.debug_info = getenv("TARNO_EMIT_DEBUG_INFO").has_value();
  if (auto style = getenv("TARNO_STYLE"); is_utf8(style)) config.style = *style;
  return config;
}

}  // namespace i_tarno_compiler
