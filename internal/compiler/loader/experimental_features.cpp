/*
 * Translates experimental features between enum values, written names and bit sets, with the enum
 * position i standing for bit i throughout. Sets are unpacked in index order by `features_of`, on
 * which `display` builds.
 */
#include "compiler/loader/experimental_features.h"

#include <fmt/format.h>

namespace i_tarno_compiler {

std::string disabled_message(std::string_view construct, ExperimentalFeature feature) {
  return fmt::format(
      "'{}' is experimental. Add '{}' to the TARNO_ENABLE_EXPERIMENTAL_FEATURES environment variable or to "
      "'experimental-features' in the project file",
      construct, feature_text(feature));
}

std::optional<ExperimentalFeature> feature_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kFeatureCount; ++i) {
    auto feature = static_cast<ExperimentalFeature>(i);
    if (feature_text(feature) == name) return feature;
  }
  return std::nullopt;
}

std::vector<ExperimentalFeature> features_of(std::uint32_t features) {
  std::vector<ExperimentalFeature> out;
  // Bits from `kFeatureCount` up are ignored. The set 17 has bits 0 and 4, so it gives Interfaces
  // and Match.
  for (std::size_t i = 0; i < kFeatureCount; ++i)
    if (features & (std::uint32_t{1} << i)) out.push_back(static_cast<ExperimentalFeature>(i));
  return out;
}

std::string display(std::uint32_t features) {
  std::string out;
  for (ExperimentalFeature feature : features_of(features)) {
    if (!out.empty()) out += ",";
    out += feature_text(feature);
  }
  return out;
}

}  // namespace i_tarno_compiler
