// The frames of the serial device protocol, in both directions: 0x00, the
// COBS encoding of ("TNP1", one message in the compact form, CRC-32 of both),
// 0x00. Blobs (a compiled design, an embedded resource) travel raw-deflated
// in chunks of 16,384 bytes behind a `Store` header.
//
// Knows nothing of ports or threads; the device is a peer outside this
// system, so everything read from it is checked and bounded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace i_tarno_live_preview::serial {

inline constexpr std::size_t kMaxFrameLength = 16'513;
inline constexpr std::size_t kChunkSize = 16'384;
inline constexpr std::uint16_t kProtocolVersion = 5;

namespace host {
struct Hello {};
struct Store {
  std::uint64_t id = 0;
  std::uint32_t size = 0;
  std::uint32_t compressed_size = 0;
  bool resource = false;
};
struct Chunk {
  std::uint64_t id = 0;
  std::uint32_t offset = 0;
  std::vector<std::uint8_t> data;
};
struct Show {
  std::uint32_t number = 0;
  std::string component;
  std::uint64_t design = 0;
  std::vector<std::uint64_t> resources;
};
struct Goodbye {};
}  // namespace host
using HostMessage = std::variant<host::Hello, host::Store, host::Chunk, host::Show, host::Goodbye>;

namespace device {
struct Hello {
  bool booted = false;
  std::uint16_t protocol = 0;
  std::string version;
  std::string name;
  float scale_factor = 1;
};
struct Showing {
  std::uint32_t number = 0;
  std::uint32_t free = 0;
};
struct Problem {
  std::optional<std::uint32_t> number;
  std::string message;
};
}  // namespace device
using DeviceMessage = std::variant<device::Hello, device::Showing, device::Problem>;

// Consistent Overhead Byte Stuffing of `body`: no 0x00 in the result.
std::vector<std::uint8_t> cobs_encode(std::span<const std::uint8_t> body);
// None for a zero byte inside or a code byte that runs past the end.
std::optional<std::vector<std::uint8_t>> cobs_decode(std::span<const std::uint8_t> encoded);

// FNV-1a 64 of a blob: its id on the device.
std::uint64_t blob_id(std::span<const std::uint8_t> blob);

// The complete frame, both delimiters included. Cannot fail.
std::vector<std::uint8_t> encode_frame(const HostMessage& message);
// What the device may send, in the same frame form (tests and device stand-ins).
std::vector<std::uint8_t> encode_frame(const DeviceMessage& message);

// The bytes between two delimiters as a device message; none when the COBS,
// the CRC, the magic, the tag or a field does not hold. Bytes after the last
// field are ignored.
std::optional<DeviceMessage> decode_frame(std::span<const std::uint8_t> between_delimiters);
// The same check for host frames (the device's side, for tests).
std::optional<HostMessage> decode_host_frame(std::span<const std::uint8_t> between_delimiters);

// The frames that store one blob: the `Store` header is built at once (and the
// blob compressed once); each `Chunk` frame only when asked for.
class StoreFrames {
 public:
  StoreFrames(std::uint64_t id, std::span<const std::uint8_t> blob, bool resource);

  std::size_t compressed_size() const { return compressed_.size(); }
  std::size_t chunk_count() const { return (compressed_.size() + kChunkSize - 1) / kChunkSize; }
  // The header first, then the chunks in increasing offset; none at the end.
  std::optional<std::vector<std::uint8_t>> next();

 private:
  std::uint64_t id_;
  std::vector<std::uint8_t> compressed_;
  std::vector<std::uint8_t> header_;
  bool header_given_ = false;
  std::size_t offset_ = 0;
};

// Raw deflate (no zlib or gzip wrapper) at level 6.
std::vector<std::uint8_t> deflate_raw(std::span<const std::uint8_t> data);

}  // namespace i_tarno_live_preview::serial
