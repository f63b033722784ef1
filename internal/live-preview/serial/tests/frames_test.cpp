/*
 * Pins the serial frame format with fixed bytes, round trips and deliberately broken input.
 * Messages go through `encode_frame`, lose their delimiters in `between` and come back through the
 * decoder for their direction, while malformed bodies are built by hand with a correct CRC so that
 * they get past the checksum. Blobs are cut up by `StoreFrames`, joined again from the decoded
 * chunks and inflated with zlib for comparison. The generators have fixed seeds, so a failure
 * repeats with the same bytes.
 */
#include "live-preview/serial/frames.h"

#include <gtest/gtest.h>

#include <random>

#include <zlib.h>

namespace i_tarno_live_preview::serial {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The spare byte keeps the output pointer non-null for an empty blob, which zlib would otherwise
// refuse, and lets a result one byte too long show up in the comparison. Negative window bits
// select raw deflate, without a zlib header.
Bytes inflate_raw(const Bytes& compressed, std::size_t size) {
  Bytes out(size + 1);
  z_stream stream{};
  inflateInit2(&stream, -15);
  stream.next_in = const_cast<Bytef*>(compressed.data());
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

Bytes between(const Bytes& frame) {
  EXPECT_GE(frame.size(), 2u);
  EXPECT_EQ(frame.front(), 0);
  EXPECT_EQ(frame.back(), 0);
  return Bytes(frame.begin() + 1, frame.end() - 1);
}

// In the first frame the tag 0 is stuffed away: code 0x05 stands for the four magic bytes and the
// zero after them, and the next 0x05 for the four CRC bytes. Goodbye's tag 4 leaves nine non-zero
// bytes in one run, hence the single code 0x0A.
TEST(SerialFrames, HelloAndGoodbyeAreTheseBytes) {
  EXPECT_EQ(encode_frame(host::Hello{}), (Bytes{0x00, 0x05, 'T', 'N', 'P', '1', 0x05, 0x1A, 0x98, 0x9B, 0xDA, 0x00}));
  EXPECT_EQ(encode_frame(host::Goodbye{}), (Bytes{0x00, 0x0A, 'T', 'N', 'P', '1', 0x04, 0x03, 0x5C, 0xF6, 0xDD, 0x00}));
}

TEST(SerialFrames, CobsRoundTripsAndHasNoZeros) {
  std::mt19937 random(7);
  // A COBS run holds at most 254 non-zero bytes, so the sizes sit around one full run and at
  // exactly two.
  for (std::size_t size : {0u, 1u, 253u, 254u, 255u, 508u, 1000u}) {
    for (int zeros : {0, 1, 50}) {
      Bytes body(size);
      // `zeros` is the chance out of 256 that a byte is zero; the other bytes are drawn from 1 to
      // 255, so 0 gives a body with no zero in it.
      for (auto& b : body) b = static_cast<std::uint8_t>(random() % 256 < static_cast<unsigned>(zeros) ? 0 : 1 + random() % 255);
      const Bytes encoded = cobs_encode(body);
      EXPECT_EQ(std::count(encoded.begin(), encoded.end(), 0), 0);
      EXPECT_LE(encoded.size(), size + size / 254 + 1);
      EXPECT_EQ(cobs_decode(encoded), body) << size;
    }
  }
  // Code 3 promises two more bytes and only one follows.
  EXPECT_FALSE(cobs_decode(Bytes{0x03, 0x01}));        // runs past the end
  EXPECT_FALSE(cobs_decode(Bytes{0x03, 0x01, 0x00}));  // a zero inside
}

TEST(SerialFrames, DeviceFramesDecodeAndBadOnesDoNot) {
  const DeviceMessage showing = device::Showing{3, 4096};
  auto decoded = decode_frame(between(encode_frame(showing)));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(std::get<device::Showing>(*decoded).free, 4096u);

  // Wraps raw message bytes in the magic and a valid CRC, low byte first, and returns them without
  // delimiters, as `decode_frame` takes them.
  const auto body_frame = [](Bytes message) {
    Bytes body = {'T', 'N', 'P', '1'};
    body.insert(body.end(), message.begin(), message.end());
    const auto crc = static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    return cobs_encode(body);
  };
  // Extra bytes after the last field are ignored.
  auto extra = decode_frame(body_frame({0x01, 0x03, 0x80, 0x20, 0xAA, 0xBB}));
  ASSERT_TRUE(extra);
  // The fields are varints: 0x03 is the number and 0x80 0x20 is 32 × 128 = 4096, so 0xAA and 0xBB
  // are left over.
  EXPECT_EQ(std::get<device::Showing>(*extra).number, 3u);
  // Tag 2, an absent number (0x00), then a string of length 2.
  auto problem = decode_frame(body_frame({0x02, 0x00, 0x02, 'n', 'o'}));
  ASSERT_TRUE(problem);
  EXPECT_FALSE(std::get<device::Problem>(*problem).number);
  EXPECT_EQ(std::get<device::Problem>(*problem).message, "no");

  Bytes wrong_crc = between(encode_frame(showing));
  wrong_crc[wrong_crc.size() - 1] ^= 1;
  // The CRC is computed over the wrong magic, so the checksum holds and the magic alone is at
  // fault.
  Bytes wrong_magic = {'T', 'N', 'P', '2', 0x01, 0x00, 0x00};
  const auto crc = static_cast<std::uint32_t>(crc32(0, wrong_magic.data(), static_cast<uInt>(wrong_magic.size())));
  for (int i = 0; i < 4; ++i) wrong_magic.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  // The overlong tag encodes 0x10 << 28 = 2^32, which would wrap round to the valid tag 0 if cut
  // to 32 bits. The last two entries fail before any CRC: in {0x01, 0x02} the second code wants a
  // byte that is not there, and the other is empty.
  const Bytes bad[] = {
      wrong_crc,
      cobs_encode(wrong_magic),
      body_frame({}),                       // magic and CRC only
      body_frame({0x03}),                   // tag 3
      body_frame({0x01, 0x03}),             // ends inside a field
      body_frame({0x00, 0x02, 0x05, 0x00}),  // a bool of 2
      body_frame({0x02, 0x02, 0x00}),       // an option tag of 2
      body_frame({0x00, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x00, 0, 0, 0, 0}),  // a string that is not UTF-8
      body_frame({0x80, 0x80, 0x80, 0x80, 0x10}),                         // an overlong tag
      {0x01, 0x02},
      {},
  };
  for (const Bytes& frame : bad) EXPECT_FALSE(decode_frame(frame));
}

TEST(SerialFrames, BlobsAreStoredInChunksOfTheCompressedForm) {
  std::mt19937 random(1);
  // Random bytes do not compress: the compressed form is a little longer than
  // the blob, so a blob size is found whose compressed form is exactly one or
  // just over one chunk.
  const auto chunks_of = [&](std::size_t size) {
    Bytes blob(size);
    for (auto& b : blob) b = static_cast<std::uint8_t>(random());
    StoreFrames frames(blob_id(blob), blob, true);
    std::vector<host::Chunk> chunks;
    auto header = decode_host_frame(between(*frames.next()));
    EXPECT_TRUE(header);
    const auto store = std::get<host::Store>(*header);
    EXPECT_EQ(store.size, size);
    EXPECT_TRUE(store.resource);
    EXPECT_EQ(store.id, blob_id(blob));
    Bytes compressed;
    while (auto frame = frames.next()) {
      EXPECT_LE(frame->size(), kMaxFrameLength);
      auto chunk = std::get<host::Chunk>(*decode_host_frame(between(*frame)));
      EXPECT_EQ(chunk.id, store.id);
      // Offsets count compressed bytes and leave no gaps, so appending in order of arrival
      // rebuilds the stream.
      EXPECT_EQ(chunk.offset, compressed.size());
      compressed.insert(compressed.end(), chunk.data.begin(), chunk.data.end());
      chunks.push_back(std::move(chunk));
    }
    EXPECT_EQ(compressed.size(), store.compressed_size);
    EXPECT_EQ(inflate_raw(compressed, size), blob);
    return std::make_pair(store.compressed_size, chunks);
  };
  std::size_t size = kChunkSize - 8;
  while (chunks_of(size).first < kChunkSize) ++size;
  // Each call draws new random bytes, so this is not the blob the loop measured; the assertion
  // confirms that its compressed length is the same.
  auto [exact, one] = chunks_of(size);
  ASSERT_EQ(exact, kChunkSize);
  EXPECT_EQ(one.size(), 1u);
  auto [over, two] = chunks_of(size + 1);
  ASSERT_EQ(over, kChunkSize + 1);
  ASSERT_EQ(two.size(), 2u);
  // 16,385 compressed bytes split into 16,384 and 1.
  EXPECT_EQ(two[1].offset, kChunkSize);
  EXPECT_EQ(two[1].data.size(), 1u);
  // An empty blob still has a chunk: raw deflate output is never empty.
  EXPECT_EQ(chunks_of(0).second.size(), 1u);
}

TEST(SerialFrames, BlobIdsAreFnv1a) {
  // With no input the hash stays at the FNV offset basis; the single byte below also tells FNV-1a,
  // which xors before it multiplies, from FNV-1.
  EXPECT_EQ(blob_id({}), 0xcbf29ce484222325ULL);
  const Bytes a = {'a'};
  EXPECT_EQ(blob_id(a), 0xaf63dc4c8601ec8cULL);
}

}  // namespace
}  // namespace i_tarno_live_preview::serial
