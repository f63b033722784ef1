/*
 * Words the message for a construct whose experimental feature is off, quoting the construct and
 * the exact text that switches the feature on.
 */
#include "compiler/experimental_features.h"

#include <fmt/format.h>

namespace i_tarno_compiler::experimental_features {

std::string disabled_message(std::string_view construct, ExperimentalFeature feature) {
  return fmt::format(
      "'{}' is experimental. Add '{}' to the TARNO_ENABLE_EXPERIMENTAL_FEATURES environment variable or to "
      "'experimental-features' in the project file",
      construct, feature_text(feature));
}

}  // namespace i_tarno_compiler::experimental_features
