// Fuzz target: any bytes between two delimiters of a serial line go through
// the frame check without a crash; COBS decodes what it encodes, and a
// decoded device message encodes to a frame that decodes again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "live-preview/serial/frames.h"
#include "property.h"

using tarno_fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace i_tarno_live_preview::serial;
  const std::span<const std::uint8_t> bytes(data, size);
  if (cobs_decode(cobs_encode(bytes)) != std::vector<std::uint8_t>(bytes.begin(), bytes.end())) fail("COBS round trip");
  auto message = decode_frame(bytes);
  if (!message) return 0;
  const auto frame = encode_frame(*message);
  if (!decode_frame(std::span(frame).subspan(1, frame.size() - 2))) fail("a re-encoded device frame does not decode");
  return 0;
}
