/*
 * Runs the editor's side of a SPAKE2-style password handshake on the Ed25519 group, and seals and
 * opens frames with ChaCha20-Poly1305. `Handshake::start` blinds a fresh public point with the
 * password; `finish` removes the viewer's blinding, computes the shared point and derives
 * confirmations, token values and one key per direction from it through HKDF. A wrong password is
 * no error in `finish`: the keys merely differ, which shows when `PairingKeys::confirms` is
 * called. `SealingState` takes its nonces from a counter that is not part of the frame, so both
 * ends must process frames in the same order.
 */
#include "live-preview/protocol/pairing.h"

#include <cerrno>
#include <cstring>

#include <sodium.h>
#include <sys/random.h>

namespace i_tarno_live_preview::protocol::pairing {

// These strings feed the hashes and key derivations, so the peer needs exactly the same bytes. The
// checks catch a changed length while compiling; a changed letter of equal length would pass.
static_assert(kViewerIdentity.size() == 20 && kEditorIdentity.size() == 20);
static_assert(kCodePrefix.size() == 5 && kTokenPrefix.size() == 6 && kSaltLabel.size() == 31);
static_assert(kViewerConfirmationLabel.size() == 14 && kEditorConfirmationLabel.size() == 14);
static_assert(kReconnectTokenLabel.size() == 15 && kTokenIdLabel.size() == 18);
static_assert(kViewerToEditorLabel.size() == 21 && kEditorToViewerLabel.size() == 21);
static_assert(kPasswordScalarLabel.size() == 9);

namespace {

// A view, not a copy: the text must outlive the span. No terminating zero is included, so labels
// enter the derivations with exactly their visible length.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// libsodium declares its pointers non-null even for empty inputs.
const std::uint8_t* data_of(std::span<const std::uint8_t> bytes) {
  static const std::uint8_t none = 0;
  return bytes.empty() ? &none : bytes.data();
}

// Every caller needs it first; initialising twice is harmless.
void ensure_sodium() {
  // A negative result means the library cannot be used at all, so the process ends here. A
  // repeated call returns 1, which passes.
  if (sodium_init() < 0) std::abort();
}

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 32> digest{};
  crypto_hash_sha256(digest.data(), data_of(data), data.size());
  return digest;
}

}  // namespace

// Fills the whole span or returns false, in which case part of it may already be written. An empty
// span succeeds without a system call.
bool system_random(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      // A signal may interrupt the call before any byte arrives; the loop then asks again for the
      // same remainder.
      if (errno == EINTR) continue;
      return false;
    }
    // The kernel may deliver fewer bytes than requested, so the next round continues behind those
    // received.
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

template <std::size_t N>
SecretBytes<N>::~SecretBytes() {
  // An ordinary memset on an object about to die may be dropped by the optimiser; `sodium_memzero`
  // is guaranteed to stay.
  sodium_memzero(bytes.data(), bytes.size());
}
// The destructor's body is visible only in this source file, so each size in use needs its
// instantiation here. A new size without one fails at link time.
template struct SecretBytes<16>;
template struct SecretBytes<32>;

bool PairingKeys::confirms(const Confirmation& received) const {
  // No early exit: every byte pair is compared and only the combined result counts.
  return crypto_verify_32(received.data(), viewer_confirmation.bytes.data()) == 0;
}

// HMAC-SHA256 with the salt as key and the input as message. An empty salt works like a key of
// zeros, since HMAC pads short keys with them. The result is secret, and the caller has to wipe
// it.
std::array<std::uint8_t, 32> hkdf_extract(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm) {
  ensure_sodium();
  std::array<std::uint8_t, 32> prk{};
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, data_of(salt), salt.size());
  crypto_auth_hmacsha256_update(&state, data_of(ikm), ikm.size());
  crypto_auth_hmacsha256_final(&state, prk.data());
  sodium_memzero(&state, sizeof state);
  return prk;
}

std::vector<std::uint8_t> hkdf_expand(const std::array<std::uint8_t, 32>& prk, std::span<const std::uint8_t> info,
                                      std::size_t length) {
  ensure_sodium();
  std::vector<std::uint8_t> okm;
  // With the full capacity reserved, the insertions below never move the buffer, which would leave
  // key bytes behind in freed memory.
  okm.reserve(length);
  std::array<std::uint8_t, 32> block{};
  std::size_t block_size = 0;
  // Each round hashes the previous block, the info and the counter. For 48 bytes, round 1 gives 32
  // and round 2 the other 16. The one-byte counter stays distinct for 255 rounds, so `length` must
  // not exceed 8160.
  for (std::uint8_t counter = 1; okm.size() < length; ++counter) {
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, prk.data(), prk.size());
    crypto_auth_hmacsha256_update(&state, block.data(), block_size);
    crypto_auth_hmacsha256_update(&state, data_of(info), info.size());
    crypto_auth_hmacsha256_update(&state, &counter, 1);
    crypto_auth_hmacsha256_final(&state, block.data());
    sodium_memzero(&state, sizeof state);
    // Zero until now, so that the first round hashes no previous block; from the second round on
    // all 32 bytes go in.
    block_size = block.size();
    const std::size_t take = std::min(block.size(), length - okm.size());
    okm.insert(okm.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(take));
  }
  sodium_memzero(block.data(), block.size());
  return okm;
}

std::array<std::uint8_t, 32> password_scalar(std::span<const std::uint8_t> password) {
  ensure_sodium();
  auto prk = hkdf_extract({}, password);
  // 48 bytes are far more than the group order of about 252 bits needs, which makes the bias left
  // by the reduction negligible.
  auto okm = hkdf_expand(prk, bytes_of(kPasswordScalarLabel), 48);
  sodium_memzero(prk.data(), prk.size());
  // 48 bytes read as a big-endian number: reversed into the little-endian
  // 64-byte input of the reduction.
  std::array<std::uint8_t, 64> wide{};
  // okm[47], the least significant byte, goes to wide[0] and okm[0] to wide[47]. The upper 16
  // bytes stay zero, so the number's value is unchanged.
  for (std::size_t i = 0; i < 48; ++i) wide[i] = okm[47 - i];
  std::array<std::uint8_t, 32> scalar{};
  crypto_core_ed25519_scalar_reduce(scalar.data(), wide.data());
  sodium_memzero(wide.data(), wide.size());
  sodium_memzero(okm.data(), okm.size());
  return scalar;
}

// Binds the derived keys to both elements as sent, side bytes included. Each is preceded by its
// length as eight big-endian bytes, so the boundary between them is unambiguous. With 33-byte
// elements the salt has 31 + 2 × (8 + 33) = 113 bytes. The viewer's element comes first on both
// ends.
std::vector<std::uint8_t> handshake_salt(const Element& viewer, const Element& editor) {
  std::vector<std::uint8_t> salt(kSaltLabel.begin(), kSaltLabel.end());
  for (const Element* element : {&viewer, &editor}) {
    const std::uint64_t size = element->size();
    for (int shift = 56; shift >= 0; shift -= 8) salt.push_back(static_cast<std::uint8_t>(size >> shift));
    salt.insert(salt.end(), element->begin(), element->end());
  }
  return salt;
}

tl::expected<Handshake, std::string> Handshake::start(std::string_view prefix, std::span<const std::uint8_t> secret,
                                                      RandomSource random_source) {
  ensure_sodium();
  Handshake handshake;
  handshake.password_.assign(prefix.begin(), prefix.end());
  handshake.password_.insert(handshake.password_.end(), secret.begin(), secret.end());
  std::array<std::uint8_t, 64> random{};
  // No handshake without fresh randomness: the attempt fails, the process goes on.
  if (!random_source(random)) {
    sodium_memzero(random.data(), random.size());
    return tl::unexpected(std::string("Cannot pair: the system's random source failed"));
  }
  // Reducing 64 random bytes gives a practically uniform scalar below the group order.
  crypto_core_ed25519_scalar_reduce(handshake.secret_scalar_.data(), random.data());
  sodium_memzero(random.data(), random.size());
  handshake.password_scalar_ = password_scalar(handshake.password_);

  std::array<std::uint8_t, 32> public_point{};
  std::array<std::uint8_t, 32> blinding{};
  std::array<std::uint8_t, 32> blinded{};
  // Computes y·G + w·N, with y the secret scalar and w the password scalar. The noclamp variants
  // use the scalars as they are; clamping would change their values, and the viewer could no
  // longer take out the same w·N.
  if (crypto_scalarmult_ed25519_base_noclamp(public_point.data(), handshake.secret_scalar_.data()) != 0 ||
      crypto_scalarmult_ed25519_noclamp(blinding.data(), handshake.password_scalar_.data(), kBlindingN.data()) != 0 ||
      crypto_core_ed25519_add(blinded.data(), public_point.data(), blinding.data()) != 0) {
    // A zero scalar; with 64 random bytes this does not happen.
    sodium_memzero(public_point.data(), public_point.size());
    sodium_memzero(blinding.data(), blinding.size());
    return tl::unexpected(std::string("The pairing handshake could not start"));
  }
  // y·G or w·N would give the password away against the element sent.
  sodium_memzero(public_point.data(), public_point.size());
  sodium_memzero(blinding.data(), blinding.size());
  // The element is one side byte followed by the 32-byte point. The side byte lets a receiver
  // refuse an element from its own side, as `finish` does.
  handshake.element_.push_back(kEditorSide);
  handshake.element_.insert(handshake.element_.end(), blinded.begin(), blinded.end());
  return handshake;
}

Handshake::Handshake(Handshake&& other) noexcept
    : password_(std::move(other.password_)),
      password_scalar_(other.password_scalar_),
      secret_scalar_(other.secret_scalar_),
      element_(std::move(other.element_)) {
  // The scalar arrays are copied, not moved, so without this the source would keep a second set of
  // secrets.
  other.wipe();
}

Handshake& Handshake::operator=(Handshake&& other) noexcept {
  // Without this test a self-assignment would wipe the very values it is about to copy.
  if (this == &other) return *this;
  // Must precede the assignments: moving into `password_` releases its old buffer without
  // overwriting it.
  wipe();
  password_ = std::move(other.password_);
  password_scalar_ = other.password_scalar_;
  secret_scalar_ = other.secret_scalar_;
  element_ = std::move(other.element_);
  other.wipe();
  return *this;
}

Handshake::~Handshake() { wipe(); }

// Can be called repeatedly, and on a moved-from object. `element_` is kept out because it is sent
// to the peer and is no secret.
void Handshake::wipe() {
  if (!password_.empty()) sodium_memzero(password_.data(), password_.size());
  password_.clear();
  sodium_memzero(password_scalar_.data(), password_scalar_.size());
  sodium_memzero(secret_scalar_.data(), secret_scalar_.size());
}

// Callable only on an rvalue, as a handshake is good for one use: success wipes the password and
// scalars before returning. On failure they remain until the destructor runs.
tl::expected<PairingKeys, FinishError> Handshake::finish(const Element& viewer_element) && {
  ensure_sodium();
  // Expects the viewer's side byte and a valid point behind it. The length is tested first, since
  // the other two conditions read up to 33 bytes.
  if (viewer_element.size() != 33 || viewer_element[0] != kViewerSide ||
      crypto_core_ed25519_is_valid_point(viewer_element.data() + 1) != 1) {
    return tl::unexpected(FinishError::Malformed);
  }
  std::array<std::uint8_t, 32> blinding{};
  std::array<std::uint8_t, 32> unblinded{};
  std::array<std::uint8_t, 32> shared{};
  // The viewer's element is x·G + w·M. Subtracting w·M and multiplying by y gives xy·G, which the
  // viewer reaches from its own side. With different passwords the subtraction leaves a remainder
  // and the results differ.
  if (crypto_scalarmult_ed25519_noclamp(blinding.data(), password_scalar_.data(), kBlindingM.data()) != 0 ||
      crypto_core_ed25519_sub(unblinded.data(), viewer_element.data() + 1, blinding.data()) != 0 ||
      crypto_scalarmult_ed25519_noclamp(shared.data(), secret_scalar_.data(), unblinded.data()) != 0) {
    sodium_memzero(blinding.data(), blinding.size());
    sodium_memzero(unblinded.data(), unblinded.size());
    sodium_memzero(shared.data(), shared.size());
    return tl::unexpected(FinishError::Malformed);
  }
  sodium_memzero(blinding.data(), blinding.size());
  sodium_memzero(unblinded.data(), unblinded.size());
  // The shared key: SHA-256 over six 32-byte parts.
  std::array<std::uint8_t, 192> transcript{};
  const auto put = [&](std::size_t part, std::span<const std::uint8_t> bytes) {
    std::memcpy(transcript.data() + part * 32, bytes.data(), 32);
  };
  // The order is fixed by the protocol: password hash, both identity hashes, viewer point, editor
  // point, shared point. The elements go in without their side byte, as each part has exactly 32
  // bytes.
  put(0, sha256(password_));
  put(1, sha256(bytes_of(kViewerIdentity)));
  put(2, sha256(bytes_of(kEditorIdentity)));
  put(3, std::span(viewer_element).subspan(1));
  put(4, std::span(element_).subspan(1));
  put(5, shared);
  auto key = sha256(transcript);
  sodium_memzero(transcript.data(), transcript.size());
  sodium_memzero(shared.data(), shared.size());

  const auto salt = handshake_salt(viewer_element, element_);
  auto prk = hkdf_extract(salt, key);
  sodium_memzero(key.data(), key.size());
  PairingKeys keys;
  // One pseudorandom key yields all outputs, and the label alone separates them. Two equal labels
  // would produce the same bytes for two purposes.
  const auto derive = [&](auto& target, std::string_view label) {
    auto okm = hkdf_expand(prk, bytes_of(label), target.bytes.size());
    std::copy(okm.begin(), okm.end(), target.bytes.begin());
    sodium_memzero(okm.data(), okm.size());
  };
  derive(keys.viewer_confirmation, kViewerConfirmationLabel);
  derive(keys.editor_confirmation, kEditorConfirmationLabel);
  derive(keys.reconnect_token, kReconnectTokenLabel);
  derive(keys.token_id, kTokenIdLabel);
  derive(keys.viewer_to_editor_key, kViewerToEditorLabel);
  derive(keys.editor_to_viewer_key, kEditorToViewerLabel);
  sodium_memzero(prk.data(), prk.size());
  wipe();
  return keys;
}

std::string_view debug_text(CounterExhausted) { return "CounterExhausted"; }

namespace {

std::array<std::uint8_t, 12> nonce_of(std::uint64_t counter) {
  std::array<std::uint8_t, 12> nonce{};
  // The counter fills bytes 4 to 11 in big-endian order and bytes 0 to 3 stay zero: counter 1 sets
  // only the last byte, counter 256 only the one before it.
  for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(counter >> (56 - 8 * i));
  return nonce;
}

}  // namespace

tl::expected<void, CounterExhausted> SealingState::seal(std::vector<std::uint8_t>& payload) {
  ensure_sodium();
  // Stops before the counter can wrap to 0, which would repeat a nonce under the same key and
  // break the cipher's protection.
  if (counter_ == UINT64_MAX) return tl::unexpected(CounterExhausted{});
  const auto nonce = nonce_of(counter_++);
  if (payload.size() > crypto_aead_chacha20poly1305_ietf_MESSAGEBYTES_MAX) return tl::unexpected(CounterExhausted{});
  const std::size_t size = payload.size();
  // Encryption is in place: the ciphertext replaces the payload and the tag goes into the bytes
  // added at its end. `size` is taken beforehand because it marks where the tag starts.
  payload.resize(size + crypto_aead_chacha20poly1305_ietf_ABYTES);
  crypto_aead_chacha20poly1305_ietf_encrypt_detached(payload.data(), payload.data() + size, nullptr, payload.data(),
                                                     size, nullptr, 0, nullptr, nonce.data(), key_.bytes.data());
  return {};
}

bool SealingState::open(std::vector<std::uint8_t>& frame) {
  ensure_sodium();
  if (frame.size() < crypto_aead_chacha20poly1305_ietf_ABYTES) return false;
  // The last counter value is never used, so a frame under it can only be a
  // copy of an earlier one.
  if (counter_ == UINT64_MAX) return false;
  const std::size_t size = frame.size() - crypto_aead_chacha20poly1305_ietf_ABYTES;
  const auto nonce = nonce_of(counter_);
  // The tag is checked in constant time before anything is decrypted.
  if (crypto_aead_chacha20poly1305_ietf_decrypt_detached(frame.data(), nullptr, frame.data(), size,
                                                         frame.data() + size, nullptr, 0, nonce.data(),
                                                         key_.bytes.data()) != 0) {
    return false;
  }
  frame.resize(size);
  // Advances only after a frame was accepted. A forged or damaged one leaves the counter alone, so
  // the genuine next frame still opens.
  ++counter_;
  return true;
}

// Unlike `SealingState`, this leaves the nonce to the caller, who must never use one twice with
// the same key. The result is the ciphertext with its 16-byte tag, so an empty plaintext gives 16
// bytes. `aad` is authenticated but not included, and the opener has to supply it again.
std::vector<std::uint8_t> aead_seal(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce,
                                    std::span<const std::uint8_t> aad, std::span<const std::uint8_t> plaintext) {
  ensure_sodium();
  std::vector<std::uint8_t> sealed(plaintext.size() + crypto_aead_chacha20poly1305_ietf_ABYTES);
  unsigned long long written = 0;
  crypto_aead_chacha20poly1305_ietf_encrypt(sealed.data(), &written, data_of(plaintext), plaintext.size(),
                                            data_of(aad), aad.size(), nullptr, nonce.data(), key.data());
  sealed.resize(written);
  return sealed;
}

}  // namespace i_tarno_live_preview::protocol::pairing
