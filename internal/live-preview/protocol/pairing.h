// The editor's side of the pairing handshake (SPAKE2 over the Ed25519 group,
// HKDF-SHA256 bound to both elements) and the sealing of frames with the keys
// it yields (ChaCha20-Poly1305, a 64-bit counter per direction).
//
// Every secret here (password, scalars, derived values, keys) lives in memory
// only, is wiped when released, and is never printed. The viewer computes the
// mirror image; the constants below are what both ends must share.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "live-preview/protocol/pairing_types.h"

namespace i_tarno_live_preview::protocol::pairing {

// The fixed inputs of the key agreement, the same on both ends.
inline constexpr std::string_view kViewerIdentity = "tarno-preview-viewer";
inline constexpr std::string_view kEditorIdentity = "tarno-preview-editor";
inline constexpr std::string_view kCodePrefix = "code:";
inline constexpr std::string_view kTokenPrefix = "token:";
inline constexpr std::string_view kSaltLabel = "tarno-preview pairing salt v1.0";
inline constexpr std::string_view kViewerConfirmationLabel = "viewer confirm";
inline constexpr std::string_view kEditorConfirmationLabel = "editor confirm";
inline constexpr std::string_view kReconnectTokenLabel = "reconnect token";
inline constexpr std::string_view kTokenIdLabel = "reconnect token id";
inline constexpr std::string_view kViewerToEditorLabel = "viewer to editor seal";
inline constexpr std::string_view kEditorToViewerLabel = "editor to viewer seal";
// The info of the password scalar's derivation.
inline constexpr std::string_view kPasswordScalarLabel = "SPAKE2 pw";
// The blinding points of side A (the viewer) and side B (the editor), in the
// prime-order group: hashes of fixed texts mapped onto the curve.
inline constexpr std::array<std::uint8_t, 32> kBlindingM = {
    0x9c, 0xdb, 0x90, 0x66, 0x42, 0x12, 0xe1, 0x9a, 0x12, 0x1f, 0x41, 0xe5, 0x91, 0xc3, 0x86, 0x37,
    0x00, 0x08, 0xd0, 0x17, 0x04, 0x4e, 0xe1, 0x48, 0x5b, 0x82, 0x71, 0xd6, 0xcb, 0x04, 0x55, 0xdf};
inline constexpr std::array<std::uint8_t, 32> kBlindingN = {
    0xa4, 0xe0, 0x81, 0x05, 0xc4, 0x4c, 0x2b, 0xcc, 0x04, 0x67, 0x36, 0xcc, 0x5f, 0xec, 0x9d, 0x47,
    0x3e, 0x76, 0xb2, 0xdb, 0x68, 0x13, 0x2e, 0xe5, 0x2e, 0xd2, 0x12, 0x6a, 0x21, 0x3b, 0x66, 0x07};

inline constexpr std::uint8_t kViewerSide = 0x41;  // "A"
inline constexpr std::uint8_t kEditorSide = 0x42;  // "B"

// Bytes wiped when the holder is released.
template <std::size_t N>
struct SecretBytes {
  std::array<std::uint8_t, N> bytes{};
  SecretBytes() = default;
  SecretBytes(const SecretBytes& other) : bytes(other.bytes) {}
  SecretBytes& operator=(const SecretBytes& other) {
    bytes = other.bytes;
    return *this;
  }
  ~SecretBytes();
};

// The six values of a finished exchange; the editor's role.
struct PairingKeys {
  SecretBytes<32> viewer_confirmation;
  SecretBytes<32> editor_confirmation;
  SecretBytes<32> reconnect_token;
  SecretBytes<16> token_id;
  SecretBytes<32> viewer_to_editor_key;
  SecretBytes<32> editor_to_viewer_key;

  // What the editor sends in its response.
  const Confirmation& own_confirmation() const { return editor_confirmation.bytes; }
  // The viewer's value, compared over all 32 bytes in constant time.
  bool confirms(const Confirmation& received) const;
};

enum class FinishError { Malformed };

// Fills the span with random bytes; false when the source fails.
using RandomSource = bool (*)(std::span<std::uint8_t>);
// getrandom, retried when interrupted.
bool system_random(std::span<std::uint8_t> out);

// One editor-side exchange in progress: started with fresh randomness, consumed
// by finishing; never reused.
class Handshake {
 public:
  // The password is `prefix` followed by `secret`. Fails (with a text for the
  // user) only when the system's random source gives no bytes.
  static tl::expected<Handshake, std::string> start(std::string_view prefix, std::span<const std::uint8_t> secret,
                                                    RandomSource random = system_random);

  Handshake(Handshake&& other) noexcept;
  Handshake& operator=(Handshake&& other) noexcept;
  Handshake(const Handshake&) = delete;
  Handshake& operator=(const Handshake&) = delete;
  ~Handshake();

  // 0x42 followed by the compressed point y·G + w·N.
  const Element& element() const { return element_; }

  // Against the viewer's element: 33 bytes, 0x41 first, then a point of the
  // group; anything else is malformed and derives nothing.
  tl::expected<PairingKeys, FinishError> finish(const Element& viewer_element) &&;

 private:
  Handshake() = default;
  void wipe();

  std::vector<std::uint8_t> password_;
  std::array<std::uint8_t, 32> password_scalar_{};
  std::array<std::uint8_t, 32> secret_scalar_{};
  Element element_;
};

// HKDF-SHA256 (RFC 5869), exposed for the viewer's mirror image in tests.
std::array<std::uint8_t, 32> hkdf_extract(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm);
std::vector<std::uint8_t> hkdf_expand(const std::array<std::uint8_t, 32>& prk, std::span<const std::uint8_t> info,
                                      std::size_t length);
// The 32-byte password scalar w of `password`, little-endian, reduced.
std::array<std::uint8_t, 32> password_scalar(std::span<const std::uint8_t> password);
// The 113-byte salt: the label, then both elements with their 64-bit
// big-endian lengths, the viewer's first.
std::vector<std::uint8_t> handshake_salt(const Element& viewer, const Element& editor);

// ---- sealed frames ----

// "CounterExhausted": a direction's 64-bit counter has reached its end.
struct CounterExhausted {};
std::string_view debug_text(CounterExhausted);

// One direction of a sealed session: its key and frame counter.
class SealingState {
 public:
  explicit SealingState(const SecretBytes<32>& key) : key_(key) {}
  std::uint64_t counter() const { return counter_; }
  void set_counter(std::uint64_t counter) { counter_ = counter; }
  // Encrypts in place and appends the 16-byte tag.
  tl::expected<void, CounterExhausted> seal(std::vector<std::uint8_t>& payload);
  // The frame without its tag when the tag is right; the counter moves only then.
  bool open(std::vector<std::uint8_t>& frame);

 private:
  SecretBytes<32> key_;
  std::uint64_t counter_ = 0;
};

// ChaCha20-Poly1305 (RFC 8439) with associated data, for the published vectors.
std::vector<std::uint8_t> aead_seal(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce,
                                    std::span<const std::uint8_t> aad, std::span<const std::uint8_t> plaintext);

}  // namespace i_tarno_live_preview::protocol::pairing
