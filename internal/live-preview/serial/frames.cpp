/*
 * Packs host and device messages into self-delimiting frames for a byte stream and unpacks them
 * again. A body is the magic, the message's tag, its fields and a CRC-32; COBS then removes the
 * zero bytes from it, so that a zero can mark the frame's two ends. Decoding takes the bytes
 * between two zeros and undoes these steps in reverse, giving nullopt as soon as one fails.
 * StoreFrames builds on this to send a large blob as a header followed by compressed chunks.
 */
#include "live-preview/serial/frames.h"

#include <cstring>

#include <zlib.h>

#include "common/internal_error.h"
#include "live-preview/protocol/compact.h"

namespace i_tarno_live_preview::serial {

using protocol::CompactReader;
using protocol::CompactWriter;

namespace {

constexpr std::uint8_t kMagic[4] = {'T', 'N', 'P', '1'};

std::uint32_t crc32_of(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(
      crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

// The put overloads fix the field order on the wire. read_host and read_device must read the same
// fields in the same order, so a change to one side needs the other.
void put(CompactWriter&, const host::Hello&) {}
void put(CompactWriter&, const host::Goodbye&) {}
void put(CompactWriter& w, const host::Store& m) {
  w.varint(m.id);
  w.varint(m.size);
  w.varint(m.compressed_size);
  w.boolean(m.resource);
}
void put(CompactWriter& w, const host::Chunk& m) {
  w.varint(m.id);
  w.varint(m.offset);
  // The length goes first because raw writes no length of its own, and the reader takes both back
  // with a single bytes call.
  w.varint(m.data.size());
  w.raw(m.data);
}
void put(CompactWriter& w, const host::Show& m) {
  w.varint(m.number);
  w.string(m.component);
  w.varint(m.design);
  w.varint(m.resources.size());
  for (std::uint64_t id : m.resources) w.varint(id);
}
void put(CompactWriter& w, const device::Hello& m) {
  w.boolean(m.booted);
  w.varint(m.protocol);
  w.string(m.version);
  w.string(m.name);
  w.f32(m.scale_factor);
}
void put(CompactWriter& w, const device::Showing& m) {
  w.varint(m.number);
  w.varint(m.free);
}
void put(CompactWriter& w, const device::Problem& m) {
  w.byte(m.number ? 1 : 0);
  if (m.number) w.varint(*m.number);
  w.string(m.message);
}

template <class Message>
std::vector<std::uint8_t> frame_of(const Message& message) {
  CompactWriter body;
  body.raw(kMagic);
  // The tag is the position of the type in the variant, and the readers switch on these numbers.
  // Reordering the alternatives would change the meaning of frames on the wire.
  body.varint(message.index());
  std::visit([&](const auto& m) { put(body, m); }, message);
  // Taken before the CRC bytes are added, so it covers the magic, the tag and the fields. It is
  // then stored low byte first.
  const std::uint32_t crc = crc32_of(body.bytes);
  for (int i = 0; i < 4; ++i) body.byte(static_cast<std::uint8_t>(crc >> (8 * i)));
  std::vector<std::uint8_t> frame;
  frame.reserve(body.bytes.size() + body.bytes.size() / 254 + 3);
  // The leading zero cuts off whatever stray bytes came before, so they cannot spoil this frame.
  // Between two frames it leaves an empty piece, which decoding rejects as too short.
  frame.push_back(0);
  const auto encoded = cobs_encode(body.bytes);
  frame.insert(frame.end(), encoded.begin(), encoded.end());
  frame.push_back(0);
  return frame;
}

// The message of a checked body: magic, at least one byte, the CRC.
std::optional<std::span<const std::uint8_t>> message_bytes(const std::vector<std::uint8_t>& body) {
  if (body.size() < 4) return std::nullopt;
  const std::size_t k = body.size();
  const std::uint32_t stored = static_cast<std::uint32_t>(body[k - 4]) | static_cast<std::uint32_t>(body[k - 3]) << 8 |
                               static_cast<std::uint32_t>(body[k - 2]) << 16 |
                               static_cast<std::uint32_t>(body[k - 1]) << 24;
  if (crc32_of(std::span(body).first(k - 4)) != stored) return std::nullopt;
  if (k - 4 < 4 || std::memcmp(body.data(), kMagic, 4) != 0) return std::nullopt;
  // Four bytes of magic and four of CRC leave nothing for a tag here, so even a matching checksum
  // is not enough.
  if (k == 8) return std::nullopt;
  return std::span(body).subspan(4, k - 8);
}

// Declares target in the surrounding scope and leaves the function with nullopt if the read
// failed. It expands to several statements, so it needs a braced block and cannot be the lone body
// of an if.
#define SERIAL_TRY(target, expression)   \
  auto target##_read = (expression);     \
  if (!target##_read) return std::nullopt; \
  auto target = std::move(*target##_read)

std::optional<DeviceMessage> read_device(CompactReader& r, std::uint32_t tag) {
  switch (tag) {
    case 0: {
      SERIAL_TRY(booted, r.boolean());
      SERIAL_TRY(protocol_version, r.u16());
      SERIAL_TRY(version, r.string());
      SERIAL_TRY(name, r.string());
      SERIAL_TRY(scale, r.f32());
      return device::Hello{booted, protocol_version, std::move(version), std::move(name), scale};
    }
    case 1: {
      SERIAL_TRY(number, r.u32());
      SERIAL_TRY(free, r.u32());
      return device::Showing{number, free};
    }
    case 2: {
      SERIAL_TRY(present, r.option());
      std::optional<std::uint32_t> number;
      if (present) {
        SERIAL_TRY(value, r.u32());
        number = value;
      }
      SERIAL_TRY(message, r.string());
      return device::Problem{number, std::move(message)};
    }
    default:
      return std::nullopt;
  }
}

std::optional<HostMessage> read_host(CompactReader& r, std::uint32_t tag) {
  switch (tag) {
    case 0:
      return host::Hello{};
    case 1: {
      SERIAL_TRY(id, r.u64());
      SERIAL_TRY(size, r.u32());
      SERIAL_TRY(compressed, r.u32());
      SERIAL_TRY(resource, r.boolean());
      return host::Store{id, size, compressed, resource};
    }
    case 2: {
      SERIAL_TRY(id, r.u64());
      SERIAL_TRY(offset, r.u32());
      SERIAL_TRY(data, r.bytes());
      return host::Chunk{id, offset, std::move(data)};
    }
    case 3: {
      SERIAL_TRY(number, r.u32());
      SERIAL_TRY(component, r.string());
      SERIAL_TRY(design, r.u64());
      SERIAL_TRY(count, r.u64());
      std::vector<std::uint64_t> resources;
      // The count comes from the frame, so it goes through reserve_for and not straight into
      // reserve. The loop still wants every id and gives up at the first one missing.
      resources.reserve(r.reserve_for(count, sizeof(std::uint64_t)));
      for (std::uint64_t i = 0; i < count; ++i) {
        SERIAL_TRY(id, r.u64());
        resources.push_back(id);
      }
      return host::Show{number, std::move(component), design, std::move(resources)};
    }
    case 4:
      return host::Goodbye{};
    default:
      return std::nullopt;
  }
}

#undef SERIAL_TRY

template <class Message, class Read>
std::optional<Message> decode_with(std::span<const std::uint8_t> between, Read read) {
  auto body = cobs_decode(between);
  if (!body) return std::nullopt;
  auto message = message_bytes(*body);
  if (!message) return std::nullopt;
  CompactReader r(*message);
  auto tag = r.u32();
  if (!tag) return std::nullopt;
  return read(r, *tag);
}

}  // namespace

// Replaces each zero by a block code that tells the distance to the next one: {1, 0, 2} becomes
// {2, 1, 2, 2}. An empty body becomes {1}.
std::vector<std::uint8_t> cobs_encode(std::span<const std::uint8_t> body) {
  std::vector<std::uint8_t> out;
  out.reserve(body.size() + body.size() / 254 + 1);
  std::size_t code_at = out.size();
  out.push_back(0);
  std::uint8_t code = 1;
  for (std::uint8_t byte : body) {
    if (byte == 0) {
      out[code_at] = code;
      code_at = out.size();
      out.push_back(0);
      code = 1;
      continue;
    }
    out.push_back(byte);
    // A block holds at most 254 data bytes. Code 0xFF therefore means that the block is full and
    // that no zero follows it, which the decoder relies on.
    if (++code == 0xFF) {
      out[code_at] = code;
      code_at = out.size();
      out.push_back(0);
      code = 1;
    }
  }
  out[code_at] = code;
  return out;
}

std::optional<std::vector<std::uint8_t>> cobs_decode(std::span<const std::uint8_t> encoded) {
  std::vector<std::uint8_t> out;
  out.reserve(encoded.size());
  std::size_t i = 0;
  while (i < encoded.size()) {
    const std::uint8_t code = encoded[i++];
    if (code == 0) return std::nullopt;
    // The code counts itself, so code - 1 data bytes must still be there; this check keeps the
    // loop below inside the input.
    if (i + code - 1 > encoded.size()) return std::nullopt;
    for (std::size_t k = 1; k < code; ++k) {
      if (encoded[i] == 0) return std::nullopt;
      out.push_back(encoded[i++]);
    }
    // A short block stands for its data and one zero, except at the end.
    if (code < 0xFF && i < encoded.size()) out.push_back(0);
  }
  return out;
}

// FNV-1a: xor the byte in, then multiply, wrapping at 64 bits. Equal content gives an equal id,
// but the hash is not cryptographic and different blobs can collide.
std::uint64_t blob_id(std::span<const std::uint8_t> blob) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (std::uint8_t byte : blob) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::vector<std::uint8_t> encode_frame(const HostMessage& message) { return frame_of(message); }
std::vector<std::uint8_t> encode_frame(const DeviceMessage& message) { return frame_of(message); }

std::optional<DeviceMessage> decode_frame(std::span<const std::uint8_t> between_delimiters) {
  return decode_with<DeviceMessage>(between_delimiters, read_device);
}

std::optional<HostMessage> decode_host_frame(std::span<const std::uint8_t> between_delimiters) {
  return decode_with<HostMessage>(between_delimiters, read_host);
}

std::vector<std::uint8_t> deflate_raw(std::span<const std::uint8_t> data) {
  z_stream stream{};
  // Negative window bits select raw deflate without zlib header or checksum, so the receiver has
  // to inflate it as raw data too.
  if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    i_tarno_common::internal_error("raw deflate could not start");
  }
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete;
  // the buffer is cut to the real length afterwards.
  std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(data.size())));
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) i_tarno_common::internal_error("raw deflate of a buffer failed");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Compresses the whole blob up front, because the header must announce the compressed size before
// the first chunk goes out.
StoreFrames::StoreFrames(std::uint64_t id, std::span<const std::uint8_t> blob, bool resource)
    : id_(id), compressed_(deflate_raw(blob)) {
  header_ = encode_frame(host::Store{id, static_cast<std::uint32_t>(blob.size()),
                                     static_cast<std::uint32_t>(compressed_.size()), resource});
}

// Hands out the header once, then chunks in rising offset order, then nullopt on every later call.
// Offsets count compressed bytes: data of two full chunks and one byte more gives the header and
// three chunks, the last holding a single byte.
std::optional<std::vector<std::uint8_t>> StoreFrames::next() {
  if (!header_given_) {
    header_given_ = true;
    return std::move(header_);
  }
  if (offset_ >= compressed_.size()) return std::nullopt;
  const std::size_t end = std::min(offset_ + kChunkSize, compressed_.size());
  host::Chunk chunk{id_, static_cast<std::uint32_t>(offset_),
                    std::vector<std::uint8_t>(compressed_.begin() + static_cast<std::ptrdiff_t>(offset_),
                                              compressed_.begin() + static_cast<std::ptrdiff_t>(end))};
  offset_ = end;
  return encode_frame(chunk);
}

}  // namespace i_tarno_live_preview::serial
