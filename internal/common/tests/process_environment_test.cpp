// Variables set for this process only are kept from its children: those that had no value
// have none there, the others their earlier one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "common/process_environment.h"

namespace i_tarno_common {
namespace {

bool has(const std::vector<std::string>& entries, const std::string& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

std::size_t count_named(const std::vector<std::string>& entries, const std::string& name) {
  return static_cast<std::size_t>(
      std::count_if(entries.begin(), entries.end(), [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; }));
}

TEST(ProcessEnvironment, ChildrenGetTheValuesFromBeforeTheProcessSetItsOwn) {
  ::unsetenv("TARNO_TEST_UNSET_BEFORE");
  ::setenv("TARNO_TEST_SET_BEFORE", "earlier", 1);
  ::setenv("TARNO_TEST_UNTOUCHED", "same", 1);
  set_for_this_process_only("TARNO_TEST_UNSET_BEFORE", "mine");
  set_for_this_process_only("TARNO_TEST_SET_BEFORE", "mine");
  // Set twice, the earliest value still counts.
  set_for_this_process_only("TARNO_TEST_SET_BEFORE", "mine again");
  EXPECT_STREQ(std::getenv("TARNO_TEST_UNSET_BEFORE"), "mine");
  EXPECT_STREQ(std::getenv("TARNO_TEST_SET_BEFORE"), "mine again");

  std::vector<std::string> entries = environment_for_children();
  EXPECT_EQ(count_named(entries, "TARNO_TEST_UNSET_BEFORE"), 0u);
  EXPECT_EQ(count_named(entries, "TARNO_TEST_SET_BEFORE"), 1u);
  EXPECT_TRUE(has(entries, "TARNO_TEST_SET_BEFORE=earlier"));
  EXPECT_TRUE(has(entries, "TARNO_TEST_UNTOUCHED=same"));

  const std::vector<char*> pointers = environment_pointers(entries);
  ASSERT_EQ(pointers.size(), entries.size() + 1);
  EXPECT_EQ(pointers.back(), nullptr);
  EXPECT_EQ(std::string(pointers.front()), entries.front());
}

}  // namespace
}  // namespace i_tarno_common
