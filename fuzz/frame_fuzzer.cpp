// Fuzz target: any bytes on the server's input go through the frame reader
// and the message decoder without a crash, a hang or a body over the cap;
// every decoded message encodes to a body that decodes to the same message.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/protocol/framing.h"
#include "common/protocol/json_rpc.h"
#include "property.h"

namespace {

using namespace i_tarno_common::protocol;

using tarno_fuzz::fail;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Small caps, so that the fuzzer reaches them.
  FrameLimits limits;
  limits.max_header_bytes = 256;
  limits.max_body_bytes = 1024;
  // The first byte picks the read size, so that frames straddle reads.
  const std::size_t chunk = size == 0 ? 1 : 1 + data[0] % 64;
  std::size_t at = size == 0 ? 0 : 1;
  FrameReader reader(
      [&](char* buffer, std::size_t room) -> std::ptrdiff_t {
        const std::size_t count = std::min({room, chunk, size - at});
        std::memcpy(buffer, data + at, count);
        at += count;
        return static_cast<std::ptrdiff_t>(count);
      },
      limits);
  for (int frames = 0;; ++frames) {
    if (frames > 100000) fail("the reader does not come to an end");
    Frame frame = reader.next();
    if (std::holds_alternative<FrameEnd>(frame)) break;
    const auto* body = std::get_if<std::string>(&frame);
    if (body == nullptr) continue;
    if (body->size() > limits.max_body_bytes) fail("a body over the cap");
    auto message = decode_message(*body);
    if (!message) {
      if (!message.error().error) fail("a failed decode without an error");
      continue;
    }
    const std::string encoded = encode_message(*message);
    auto again = decode_message(encoded);
    if (!again) fail("an encoded message does not decode");
    if (encode_message(*again) != encoded) fail("encoding is not stable");
  }
  return 0;
}
