// Native style selection by target text.
#include "common/native_style.h"

namespace i_tarno_common {

std::string_view get_native_style(std::string_view target) {
  // Android runs on a Linux kernel, so its triples name "linux" too: test it first.
  if (target.find("android") != std::string_view::npos) return "material";
  if (target.find("windows") != std::string_view::npos) return "fluent";
  if (target.find("apple") != std::string_view::npos) return "cupertino";
  // Web assembly, Linux, the BSDs and unknown or empty targets.
  return "fluent";
}

}  // namespace i_tarno_common
