/*
 * Checks the pairing cryptography in layers, from key derivation up to the finished handshake.
 * Published vectors pin HKDF and the AEAD first, and the frame tests then use aead_seal as the
 * reference for what SealingState makes and accepts. The handshake tests play the editor with
 * Handshake and the viewer with ViewerSide, swap their elements and compare the keys that each
 * side derived. Failure cases cover altered and replayed frames, spent counters, malformed
 * elements and a failing random source.
 */
#include "live-preview/protocol/pairing.h"

#include <gtest/gtest.h>

#include <cstring>

#include <sodium.h>

#include "live-preview/protocol/tests/viewer_side.h"

namespace i_tarno_live_preview::protocol::pairing {
namespace {

// Reads two digits per byte, so "0aff" gives {0x0a, 0xff}; an odd last digit is dropped.
std::vector<std::uint8_t> hex(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  return bytes;
}

// Returns a view into the caller's text without copying it, so the text must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Hkdf, PublishedVectors) {
  struct Case {
    std::string ikm, salt, info, prk, okm;
  };
  const Case cases[] = {
      {std::string(44, 'b').replace(0, 44, "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b"), "000102030405060708090a0b0c",
       "f0f1f2f3f4f5f6f7f8f9", "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "",
       "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const Case& c : cases) {
    const auto prk = hkdf_extract(hex(c.salt), hex(c.ikm));
    EXPECT_EQ(std::vector<std::uint8_t>(prk.begin(), prk.end()), hex(c.prk));
    // 42 bytes do not fit one 32-byte SHA-256 block, so expansion has to chain a second block and
    // keep 10 bytes of it.
    EXPECT_EQ(hkdf_expand(prk, hex(c.info), 42), hex(c.okm));
  }
}

TEST(Sealing, PublishedAeadVector) {
  const std::string plaintext =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be it.";
  const auto key = hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  const auto nonce = hex("070000004041424344454647");
  const auto sealed = aead_seal(std::span<const std::uint8_t, 32>(key.data(), 32),
                                std::span<const std::uint8_t, 12>(nonce.data(), 12), hex("50515253c0c1c2c3c4c5c6c7"),
                                bytes_of(plaintext));
  EXPECT_EQ(sealed, hex("d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b"
                        "1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc3f"
                        "f4def08e4b7a9de576d26586cec64b6116"
                        "1ae10b594f09e26a7e902ecbd0600691"));
}

TEST(Sealing, FramesCountFromZeroAndRefuseAWrongTag) {
  SecretBytes<32> key;
  key.bytes[0] = 1;
  // The two states stand for the two ends of one direction: they share the key, but each keeps its
  // own counter.
  SealingState seal(key);
  SealingState open(key);
  std::vector<std::uint8_t> first = {'h', 'i'};
  ASSERT_TRUE(seal.seal(first));
  // The first frame uses nonce counter 0: the published construction with a zero nonce.
  std::array<std::uint8_t, 12> zero_nonce{};
  EXPECT_EQ(first, aead_seal(key.bytes, zero_nonce, {}, bytes_of("hi")));
  std::vector<std::uint8_t> second = {};
  ASSERT_TRUE(seal.seal(second));
  // An empty payload seals to the 16-byte tag alone. No counter travels in the frame, so both ends
  // must count in step.
  EXPECT_EQ(second.size(), 16u);

  // open works in place on its argument, so the damage goes into a copy and first stays whole for
  // the later open.
  std::vector<std::uint8_t> tampered = first;
  tampered.back() ^= 1;
  EXPECT_FALSE(open.open(tampered));
  // A refused frame must not move the counter. Had it gone to 1, the genuine first frame, sealed
  // under 0, would no longer open.
  EXPECT_EQ(open.counter(), 0u);
  std::vector<std::uint8_t> short_frame(15);
  EXPECT_FALSE(open.open(short_frame));
  EXPECT_TRUE(open.open(first));
  EXPECT_EQ(first, (std::vector<std::uint8_t>{'h', 'i'}));
  // A replayed frame no longer opens: the counter moved on.
  std::vector<std::uint8_t> replay = aead_seal(key.bytes, zero_nonce, {}, bytes_of("hi"));
  EXPECT_FALSE(open.open(replay));
  EXPECT_TRUE(open.open(second));
  EXPECT_TRUE(second.empty());

  SealingState ending(key);
  // One frame still seals under UINT64_MAX - 1 and the next is refused; wrapping round to 0 would
  // use a nonce twice under the same key.
  ending.set_counter(UINT64_MAX - 1);
  std::vector<std::uint8_t> last = {1};
  EXPECT_TRUE(ending.seal(last));
  std::vector<std::uint8_t> more = {1};
  EXPECT_FALSE(ending.seal(more));
  EXPECT_EQ(debug_text(CounterExhausted{}), "CounterExhausted");
}

// The opening side ends where the sealing side does: the frame sealed under
// the last usable counter opens, and nothing after it, not even a frame
// sealed again under that same nonce.
TEST(Sealing, AnOpeningCounterAtItsEndRefusesEveryFurtherFrame) {
  SecretBytes<32> key;
  key.bytes[0] = 7;
  SealingState open(key);
  open.set_counter(UINT64_MAX - 1);
  std::array<std::uint8_t, 12> nonce{};
  // The nonce is four zero bytes and then the counter, high byte first, so UINT64_MAX - 1 becomes
  // seven 0xFF bytes and a final 0xFE.
  for (std::size_t i = 4; i < 12; ++i) nonce[i] = 0xFF;
  nonce[11] = 0xFE;
  std::vector<std::uint8_t> last = aead_seal(key.bytes, nonce, {}, bytes_of("last"));
  ASSERT_TRUE(open.open(last));
  EXPECT_EQ(open.counter(), UINT64_MAX);
  nonce[11] = 0xFF;
  // Both frames carry a correct tag for counter UINT64_MAX, so the refusal has to come from the
  // counter limit and not from the tag check.
  for (std::vector<std::uint8_t> frame : {aead_seal(key.bytes, nonce, {}, bytes_of("more")),
                                          aead_seal(key.bytes, nonce, {}, std::vector<std::uint8_t>{})}) {
    EXPECT_FALSE(open.open(frame));
  }
  EXPECT_EQ(open.counter(), UINT64_MAX);
}

TEST(Handshake, SaltAndLabelsHaveTheirLengths) {
  const Element viewer(33, 0x41);
  const Element editor(33, 0x42);
  const auto salt = handshake_salt(viewer, editor);
  // 31 label bytes, then each 33-byte element behind an 8-byte big-endian length: 31 + 8 + 33 + 8
  // + 33 = 113. The viewer's element fills 39 to 71 and the editor's starts at 80.
  ASSERT_EQ(salt.size(), 113u);
  EXPECT_EQ(std::string(salt.begin(), salt.begin() + 31), kSaltLabel);
  EXPECT_EQ(std::vector<std::uint8_t>(salt.begin() + 31, salt.begin() + 39), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 33}));
  EXPECT_EQ(salt[39], 0x41);
  EXPECT_EQ(salt[72 + 8], 0x42);
  const std::string_view labels[] = {kViewerConfirmationLabel, kEditorConfirmationLabel, kReconnectTokenLabel,
                                     kTokenIdLabel, kViewerToEditorLabel, kEditorToViewerLabel};
  // The labels are what tells the derived values apart, since they share one HKDF key; two equal
  // labels would yield the same bytes for two purposes.
  for (std::size_t i = 0; i < std::size(labels); ++i)
    for (std::size_t j = i + 1; j < std::size(labels); ++j) EXPECT_NE(labels[i], labels[j]);
  EXPECT_NE(kViewerIdentity, kEditorIdentity);
  EXPECT_EQ(crypto_core_ed25519_is_valid_point(kBlindingM.data()), 1);
  EXPECT_EQ(crypto_core_ed25519_is_valid_point(kBlindingN.data()), 1);
}

TEST(Handshake, BothSidesWithTheSameCodeAgreeOnEveryValue) {
  auto editor = Handshake::start(kCodePrefix, bytes_of("123456"));
  ASSERT_TRUE(editor) << editor.error();
  auto again = Handshake::start(kCodePrefix, bytes_of("123456"));
  ASSERT_TRUE(again);
  EXPECT_EQ(editor->element().size(), 33u);
  EXPECT_EQ(editor->element()[0], 0x42);
  EXPECT_NE(editor->element(), again->element());  // fresh randomness

  const testing::ViewerSide viewer(kCodePrefix, bytes_of("123456"));
  // Copied out first, because finish is called on the moved handshake.
  const Element editor_element = editor->element();
  auto keys = std::move(*editor).finish(viewer.element);
  ASSERT_TRUE(keys);
  const auto mirror = viewer.finish(editor_element);
  ASSERT_TRUE(mirror);
  EXPECT_TRUE(keys->confirms(mirror->viewer_confirmation.bytes));
  EXPECT_EQ(keys->own_confirmation(), mirror->editor_confirmation.bytes);
  EXPECT_EQ(keys->reconnect_token.bytes, mirror->reconnect_token.bytes);
  EXPECT_EQ(keys->token_id.bytes, mirror->token_id.bytes);
  EXPECT_EQ(keys->viewer_to_editor_key.bytes, mirror->viewer_to_editor_key.bytes);
  EXPECT_EQ(keys->editor_to_viewer_key.bytes, mirror->editor_to_viewer_key.bytes);
  // Its own value reflected back does not confirm.
  EXPECT_FALSE(keys->confirms(keys->own_confirmation()));
  Confirmation last_byte = mirror->viewer_confirmation.bytes;
  last_byte[31] ^= 1;
  EXPECT_FALSE(keys->confirms(last_byte));
}

TEST(Handshake, AWrongCodeShowsOnlyInTheConfirmation) {
  auto editor = Handshake::start(kCodePrefix, bytes_of(""));
  ASSERT_TRUE(editor);
  const testing::ViewerSide viewer(kCodePrefix, bytes_of("0000"));
  const Element editor_element = editor->element();
  auto keys = std::move(*editor).finish(viewer.element);
  // finish cannot notice that the codes differ: it still computes a point and derives keys from
  // it. The mismatch surfaces when confirms compares the viewer's value, so keys must not be used
  // before that check.
  ASSERT_TRUE(keys);
  EXPECT_FALSE(keys->confirms(viewer.finish(editor_element)->viewer_confirmation.bytes));
}

TEST(Handshake, MalformedElementsDeriveNothing) {
  const testing::ViewerSide viewer(kCodePrefix, bytes_of("1234"));
  Element too_short(viewer.element.begin(), viewer.element.end() - 1);
  Element too_long = viewer.element;
  too_long.push_back(0);
  Element wrong_side = viewer.element;
  // The point behind this side byte is still valid, so the byte alone must cause the refusal.
  wrong_side[0] = 0x42;
  Element not_a_point(33, 0xFF);
  not_a_point[0] = 0x41;
  Element small_order(33, 0);  // the identity's neighbours are refused as well
  small_order[0] = 0x41;
  // The bytes after the side byte are little-endian, so this is y = 1, the encoding of the
  // identity.
  small_order[1] = 1;
  for (const Element& element : {too_short, too_long, wrong_side, not_a_point, small_order}) {
    // finish uses a handshake up, so each element gets a new one.
    auto editor = Handshake::start(kCodePrefix, bytes_of("1234"));
    ASSERT_TRUE(editor);
    EXPECT_FALSE(std::move(*editor).finish(element));
  }
}

TEST(Handshake, AFailedRandomSourceFailsTheAttemptWithAMessage) {
  // The third argument replaces the random source. When it reports false, start must return an
  // error and not an element built from unfilled bytes.
  auto handshake = Handshake::start(kCodePrefix, bytes_of("1234"), [](std::span<std::uint8_t>) { return false; });
  ASSERT_FALSE(handshake);
  EXPECT_EQ(handshake.error(), "Cannot pair: the system's random source failed");
}

}  // namespace
}  // namespace i_tarno_live_preview::protocol::pairing
