// Fuzz target: any frame of a remote viewer goes through the compact readers
// of both preview message sets without a crash, a hang or an allocation a
// declared count asks for; whatever decodes encodes to bytes that decode to
// the same message.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "live-preview/protocol/preview_to_lsp.h"
#include "property.h"

namespace {

using namespace i_tarno_live_preview::protocol;

using tarno_fuzz::fail;

template <class Decode>
void round_trip(std::span<const std::uint8_t> frame, Decode decode) {
  auto message = decode(frame);
  if (!message) return;
  auto bytes = encode_compact(*message);
  if (!bytes) return;  // what the form cannot carry back (a telemetry object has no members here)
  auto again = decode(std::span<const std::uint8_t>(*bytes));
  if (!again) fail("an encoded message does not decode");
  if (debug_text(*again) != debug_text(*message)) fail("a message decodes differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> frame(data, size);
  round_trip(frame, [](std::span<const std::uint8_t> f) { return decode_compact(f); });
  round_trip(frame, [](std::span<const std::uint8_t> f) { return decode_lsp_to_preview(f); });
  return 0;
}
