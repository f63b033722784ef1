// Experimental language features that a compilation may enable.
//
// The position of a feature is its bit in the bit sets that type registers keep,
// so the order is fixed and new features go at the end.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace i_tarno_compiler {

enum class ExperimentalFeature : std::uint8_t {
  Interfaces,
  Shadowable,
  Closures,
  NamedSlots,
  Match,
  CustomMouseCursor,
  ComponentContainer,
  NewWithExistingWindow,
  Testable,
  InternalTypes,
};

inline constexpr std::size_t kFeatureCount = 10;

// The feature's name as users write it ("component-container").
constexpr std::string_view feature_text(ExperimentalFeature feature) {
  constexpr std::array<std::string_view, kFeatureCount> texts = {
      "interfaces",
      "shadowable",
      "closures",
      "named-slots",
      "match",
      "custom-mouse-cursor",
      "component-container",
      "new-with-existing-window",
      "testable",
      "internal-types",
  };
  return texts[static_cast<std::size_t>(feature)];
}

constexpr std::uint32_t feature_bit(ExperimentalFeature feature) {
  return std::uint32_t{1} << static_cast<unsigned>(feature);
}

// The error for `construct` (as written) used while `feature` is disabled.
std::string disabled_message(std::string_view construct, ExperimentalFeature feature);

// The feature of a name as written ("match"); case and blanks matter.
std::optional<ExperimentalFeature> feature_from_name(std::string_view name);
// The enabled features of a set, in index order.
std::vector<ExperimentalFeature> features_of(std::uint32_t features);
// The names of the enabled features joined by ",": "interfaces,match".
std::string display(std::uint32_t features);

// Every feature enabled, as for documents of the embedded widget library.
inline constexpr std::uint32_t kAllFeatures = (std::uint32_t{1} << kFeatureCount) - 1;

}  // namespace i_tarno_compiler
