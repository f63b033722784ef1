// Fuzz target: any text read as a brush, as the simulation data and the colour
// picker write gradients ("@linear-gradient(...)", "@radial-gradient(...)"),
// gives a brush or a message. A brush read is written back, and the text
// written reads as a brush that writes the same text again. Crashes and hangs
// are found by the fuzzer itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "interpreter/json.h"
#include "property.h"

using tarno_fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto brush = tarno_interpreter::string_to_brush(text);
  if (!brush) {
    if (brush.error().empty()) fail("a refusal without a message");
    return 0;
  }
  // Only conic gradients have no text, and the reader makes none.
  const std::optional<std::string> written = tarno_interpreter::brush_to_string(*brush);
  if (!written) fail("a brush read from text has no text");
  auto again = tarno_interpreter::string_to_brush(*written);
  if (!again) fail("a written brush does not read back");
  if (tarno_interpreter::brush_to_string(*again) != written) fail("a brush changes on its way through its text");
  return 0;
}
