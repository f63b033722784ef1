// The viewer's mirror image of the pairing handshake (SPAKE2 side A), written
// from the published construction for the tests: the editor's side must agree
// with it on every derived value.
#pragma once

#include <cstring>
#include <optional>

#include <sodium.h>

#include "live-preview/protocol/pairing.h"

namespace i_tarno_live_preview::protocol::pairing::testing {

// Blinds its public point as x*G + w*M, where w comes from the password, and later removes the
// editor's w*N to reach the shared point. Both sides arrive at the same x*y*G if their passwords
// match. The constructor must run first, as it fixes x, w and the element that finish reuses.
struct ViewerSide {
  std::vector<std::uint8_t> password;
  std::array<std::uint8_t, 32> w{};
  std::array<std::uint8_t, 32> x{};
  Element element;

  ViewerSide(std::string_view prefix, std::span<const std::uint8_t> secret) {
    if (sodium_init() < 0) std::abort();
    password.assign(prefix.begin(), prefix.end());
    password.insert(password.end(), secret.begin(), secret.end());
    w = password_scalar(password);
    std::array<std::uint8_t, 64> random{};
    randombytes_buf(random.data(), random.size());
    // Reducing 64 random bytes modulo the group order leaves a negligible bias, which 32 bytes
    // would not.
    crypto_core_ed25519_scalar_reduce(x.data(), random.data());
    std::array<std::uint8_t, 32> xg{}, wm{}, point{};
    // The noclamp calls use the scalars exactly as given. Clamping would change w, and the
    // blinding would no longer be the multiple of M that the other side subtracts.
    if (crypto_scalarmult_ed25519_base_noclamp(xg.data(), x.data()) != 0 ||
        crypto_scalarmult_ed25519_noclamp(wm.data(), w.data(), kBlindingM.data()) != 0 ||
        crypto_core_ed25519_add(point.data(), xg.data(), wm.data()) != 0) {
      std::abort();
    }
    element.push_back(kViewerSide);
    element.insert(element.end(), point.begin(), point.end());
  }

  std::optional<PairingKeys> finish(const Element& editor) const {
    if (editor.size() != 33 || editor[0] != kEditorSide) return std::nullopt;
    std::array<std::uint8_t, 32> wn{}, unblinded{}, shared{};
    // libsodium reports failure for an invalid point or an identity result, so a bad editor
    // element ends in nullopt before any key is derived.
    if (crypto_scalarmult_ed25519_noclamp(wn.data(), w.data(), kBlindingN.data()) != 0 ||
        crypto_core_ed25519_sub(unblinded.data(), editor.data() + 1, wn.data()) != 0 ||
        crypto_scalarmult_ed25519_noclamp(shared.data(), x.data(), unblinded.data()) != 0) {
      return std::nullopt;
    }
    // Six slots of 32 bytes: three hashes, then the viewer's point, the editor's point and the
    // shared point. Hashing the variable-length parts keeps each slot at a fixed place, and the
    // order must be the same on both sides.
    std::array<std::uint8_t, 192> transcript{};
    const auto hash_into = [&](std::size_t part, std::span<const std::uint8_t> data) {
      crypto_hash_sha256(transcript.data() + part * 32, data.data(), data.size());
    };
    hash_into(0, password);
    hash_into(1, {reinterpret_cast<const std::uint8_t*>(kViewerIdentity.data()), kViewerIdentity.size()});
    hash_into(2, {reinterpret_cast<const std::uint8_t*>(kEditorIdentity.data()), kEditorIdentity.size()});
    std::memcpy(transcript.data() + 96, element.data() + 1, 32);
    std::memcpy(transcript.data() + 128, editor.data() + 1, 32);
    std::memcpy(transcript.data() + 160, shared.data(), 32);
    std::array<std::uint8_t, 32> key{};
    crypto_hash_sha256(key.data(), transcript.data(), transcript.size());
    const auto prk = hkdf_extract(handshake_salt(element, editor), key);
    PairingKeys keys;
    const auto derive = [&](auto& target, std::string_view label) {
      // The size of the target decides how many bytes are derived.
      auto okm = hkdf_expand(prk, {reinterpret_cast<const std::uint8_t*>(label.data()), label.size()}, target.bytes.size());
      std::copy(okm.begin(), okm.end(), target.bytes.begin());
    };
    derive(keys.viewer_confirmation, kViewerConfirmationLabel);
    derive(keys.editor_confirmation, kEditorConfirmationLabel);
    derive(keys.reconnect_token, kReconnectTokenLabel);
    derive(keys.token_id, kTokenIdLabel);
    derive(keys.viewer_to_editor_key, kViewerToEditorLabel);
    derive(keys.editor_to_viewer_key, kEditorToViewerLabel);
    return keys;
  }
};

}  // namespace i_tarno_live_preview::protocol::pairing::testing
