// Fuzz target: any text read as SVG path commands (as a path's "commands"
// binding may compute it) gives a path or a message naming a byte offset
// inside the text. A path's sub-paths each begin once and end with a close or
// an open end, and each verb has its own number of points. Crashes and hangs
// are found by the fuzzer itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/path_commands.h"
#include "property.h"

namespace {

using namespace i_tarno_common;
using Verb = BuiltPath::Verb;

using tarno_fuzz::fail;

std::size_t points_of(Verb verb) {
  switch (verb) {
    case Verb::begin:
    case Verb::line: return 1;
    case Verb::quadratic: return 2;
    case Verb::cubic: return 3;
    case Verb::close:
    case Verb::end_open: return 0;
  }
  fail("an unknown verb");
}

void check_shape(const BuiltPath& path) {
  bool open = false;
  std::size_t points = 0;
  for (Verb verb : path.verbs) {
    const bool ends = verb == Verb::close || verb == Verb::end_open;
    if (verb == Verb::begin) {
      if (open) fail("a sub-path begins inside another");
      open = true;
    } else if (!open) {
      fail("a drawing step outside a sub-path");
    } else if (ends) {
      open = false;
    }
    points += points_of(verb);
  }
  if (open) fail("the last sub-path does not end");
  if (points != path.points.size()) fail("the points do not match the verbs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view commands(reinterpret_cast<const char*>(data), size);
  auto path = parse_path_commands(commands);
  if (!path) {
    const std::string& message = path.error();
    const std::size_t at = message.rfind("offset ");
    if (at == std::string::npos) fail("a refusal without an offset");
    if (std::strtoull(message.c_str() + at + 7, nullptr, 10) > size) fail("an offset past the text");
    return 0;
  }
  check_shape(*path);
  return 0;
}
