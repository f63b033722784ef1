// Starting the preview process's UI: without a platform on the thread the
// default backend is made, and when it cannot be the preview stops with that
// backend's own error before it talks to the language server.
#include "lsp/preview/run_preview.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "core/context/tarno_context.h"
#include "core/testing/test_platform.h"

namespace tarno_lsp::preview {
namespace {

TEST(RunPreview, ABackendThatCannotBeMadeIsTheAnswer) {
  i_tarno_core::testing::on_fresh_thread([] {
    ASSERT_EQ(i_tarno_core::context::current_context(), nullptr);
    const char* before = std::getenv("TARNO_BACKEND");
    const std::string saved = before ? before : "";
    ::setenv("TARNO_BACKEND", "nowhere", 1);
    auto ran = run_preview(true, false);
    if (before)
      ::setenv("TARNO_BACKEND", saved.c_str(), 1);
    else
      ::unsetenv("TARNO_BACKEND");
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().to_string(), "nowhere backend requested but it is not available");
  });
}

}  // namespace
}  // namespace tarno_lsp::preview
