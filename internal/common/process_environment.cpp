/*
 * Overrides environment variables for this process while keeping the old state for its children.
 * The override records the earlier value in a static list before it writes; the children's
 * environment is then the current one with recorded values swapped back in.
 */
#include "common/process_environment.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace i_tarno_common {

namespace {

struct Earlier {
  std::string name;
  // None when the variable didn't exist; children then get no entry, not an empty one.
  std::optional<std::string> value;
};

// Written before threads start, read afterwards only.
std::vector<Earlier>& earlier_values() {
  // Built on first use, so it is ready even during static initialisation.
  static std::vector<Earlier> values;
  return values;
}

}  // namespace

void set_for_this_process_only(const char* name, const std::string& value) {
  std::vector<Earlier>& earlier = earlier_values();
  bool known = false;
  for (const Earlier& entry : earlier) known = known || entry.name == name;
  // Only the first override records, so setting a name twice still restores the original.
  if (!known) {
    const char* before = std::getenv(name);
    earlier.push_back({name, before ? std::optional<std::string>(before) : std::nullopt});
  }
  ::setenv(name, value.c_str(), 1);
}

std::vector<std::string> environment_for_children() {
  const std::vector<Earlier>& earlier = earlier_values();
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool set_here = false;
    for (const Earlier& e : earlier) set_here = set_here || e.name == name;
    if (!set_here) entries.emplace_back(text);
  }
  for (const Earlier& e : earlier)
    if (e.value) entries.push_back(e.name + "=" + *e.value);
  return entries;
}

// The pointers lead into the strings themselves: keep `entries` alive and unchanged while they are
// used.
std::vector<char*> environment_pointers(std::vector<std::string>& entries) {
  std::vector<char*> pointers;
  pointers.reserve(entries.size() + 1);
  for (std::string& entry : entries) pointers.push_back(entry.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace i_tarno_common
