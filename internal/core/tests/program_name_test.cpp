/*
 * Table-driven checks of how a window title is taken from a program path and how a logical size
 * times a scale factor becomes unsigned physical pixels.
 */
#include "core/window/program_name.h"

#include <gtest/gtest.h>

#include "core/window/window_event.h"

namespace i_tarno_core::window {
namespace {

TEST(ProgramName, LastComponentWithoutExeExtension) {
  struct Case {
    const char* path;
    std::optional<const char*> expected;
  };
  // One trailing ".exe" goes in either case, unless nothing would be left, so "dir/.exe" keeps it.
  // A last component of ".." gives no name, and the invalid byte 0xFF becomes U+FFFD.
  const Case cases[] = {
      {"/usr/bin/tool", "tool"},
      {"C/tools/tool.EXE", "tool"},
      {"tool.exe", "tool"},
      {"dir/.exe", ".exe"},
      {"dir/b.tar.gz", "b.tar.gz"},
      {"dir/tool.exes", "tool.exes"},
      {"dir/tool/", "tool"},
      {"dir/tool/.", "tool"},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"dir/..", std::nullopt},
      {"dir/bad\xFFname", "bad\xEF\xBF\xBDname"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::optional<string::SharedString> name = program_name(c.path);
    // ASSERT rather than EXPECT: on a mismatch, *c.expected below could dereference an empty
    // optional.
    ASSERT_EQ(name.has_value(), c.expected.has_value());
    if (name) {
      EXPECT_EQ(*name, *c.expected);
    }
  }
  // The test program itself.
  EXPECT_EQ(default_window_title(), "i_tarno_core_tests");
  EXPECT_EQ(default_window_title(), "i_tarno_core_tests");
}

TEST(WindowEvent, ResizedSizesBecomePhysicalRoundingTowardZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    LogicalSize size;
    float scale;
    item_rendering::PhysicalSize expected;
  };
  // Negative and NaN products give 0, and 5e9 saturates at the largest 32-bit value instead of
  // wrapping.
  const Case cases[] = {
      {{100.7f, 50}, 1, {100, 50}},
      {{100, 50}, 1.5f, {150, 75}},
      {{-3, 10}, 2, {0, 20}},
      {{nan, 10}, 1, {0, 10}},
      {{10, 10}, nan, {0, 0}},
      {{0, 0}, 2, {0, 0}},
      {{4e9f, 5e9f}, 1, {4000000000u, 4294967295u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size.width << "x" << c.size.height << " @" << c.scale);
    EXPECT_EQ(to_physical_size(c.size, c.scale), c.expected);
  }
}

}  // namespace
}  // namespace i_tarno_core::window
