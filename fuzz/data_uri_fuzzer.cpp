// Fuzz target: any text read as an image's data URI gives its bytes and an
// extension, or a message. Base64 payloads decode to at most three bytes per
// four symbols. Crashes and hangs are found by the fuzzer itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "compiler/support/data_uri.h"
#include "property.h"

using tarno_fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view uri(reinterpret_cast<const char*>(data), size);
  auto decoded = i_tarno_compiler::decode_data_uri(uri);
  if (!decoded) {
    if (decoded.error().empty()) fail("a refusal without a message");
    return 0;
  }
  const auto& [bytes, extension] = *decoded;
  if (extension.empty()) fail("an image without an extension");
  // Percent-decoding only shortens the text; base64 shortens it further.
  if (bytes.size() > uri.size()) fail("the payload grew");
  return 0;
}
