/*
 * Checks that a style is picked by looking for words inside the target text, with fluent as the
 * answer when no word is found.
 */
#include "common/native_style.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace i_tarno_common {
namespace {

TEST(GetNativeStyle, Targets) {
  // For "apple-windows", fluent shows that windows is tested before apple: had apple come first,
  // the answer would be cupertino.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"aarch64-linux-android", "material"},
      {"x86_64-pc-windows-msvc", "fluent"},
      {"aarch64-apple-darwin", "cupertino"},
      {"x86_64-apple-ios", "cupertino"},
      {"x86_64-unknown-linux-gnu", "fluent"},
      {"wasm32-unknown-unknown", "fluent"},
      {"x86_64-unknown-freebsd", "fluent"},
      {"", "fluent"},
      // Order of the tests decides when several words appear.
      {"android-windows-apple", "material"},
      {"apple-windows", "fluent"},
      // The tests are case-sensitive.
      {"Android", "fluent"},
      {"Windows", "fluent"},
      {"Apple", "fluent"},
  };
  for (const auto& [target, style] : cases) {
    SCOPED_TRACE(target);
    EXPECT_EQ(get_native_style(target), style);
  }
}

}  // namespace
}  // namespace i_tarno_common
