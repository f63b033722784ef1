// Fuzz target: any bytes go through the readers of the low-level program's
// binary form (a message body, one expression, a stored unit) without a
// crash, a hang or an allocation a declared count asks for; whatever reads
// writes bytes that read back and write the same bytes again.
//
// The first byte chooses the reader; the seeds are cut from the editing UI's
// compiled form.
#include <cstddef>
#include <cstdint>
#include <span>

#include "compiler/llr/deserialize.h"
#include "compiler/llr/serialize.h"
#include "property.h"

namespace {

namespace llr = i_tarno_compiler::llr;
using tarno_fuzz::fail;

// The key the seeds of stored units are written with.
constexpr std::uint64_t kSeedKey = 0;

void body(std::span<const std::uint8_t> bytes) {
  auto unit = llr::read_message_body(bytes);
  if (!unit) return;
  auto written = llr::message_body(*unit);
  if (!written) fail("a unit read back cannot be written");
  auto again = llr::read_message_body(*written);
  if (!again) fail("a written body does not read back");
  if (llr::message_body(*again).value() != *written) fail("a body reads back to other bytes");
}

void expression(std::span<const std::uint8_t> bytes) {
  auto read = llr::read_expression(bytes);
  if (!read) return;
  llr::Buffer written;
  if (!llr::write(written, *read)) fail("an expression read back cannot be written");
  auto again = llr::read_expression(written);
  if (!again) fail("a written expression does not read back");
  // By their bytes: a number that is not a number equals no other.
  llr::Buffer rewritten;
  if (!llr::write(rewritten, *again) || rewritten != written) fail("an expression reads back to another");
}

void stored(std::span<const std::uint8_t> bytes) {
  auto unit = llr::read_stored_unit(bytes, kSeedKey);
  if (!unit) return;
  if (llr::stored_unit(*unit, kSeedKey) != llr::Buffer(bytes.begin(), bytes.end()))
    fail("a stored unit reads back to other bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: body(rest); break;
    case 1: expression(rest); break;
    default: stored(rest); break;
  }
  return 0;
}
