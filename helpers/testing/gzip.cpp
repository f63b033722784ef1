/*
 * Compresses a whole buffer with zlib in a single deflate call.
 */
#include "helpers/testing/gzip.h"

#include <zlib.h>

namespace tarno_testing {

std::vector<std::uint8_t> gzip(const std::vector<std::uint8_t>& data) {
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // Asked after deflateInit2, so the bound counts the gzip wrapper that 16 + MAX_WBITS selects;
  // with that room one Z_FINISH call can complete.
  std::vector<std::uint8_t> out(deflateBound(&stream, data.size()));
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace tarno_testing
