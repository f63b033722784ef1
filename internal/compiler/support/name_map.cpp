// Name keys: their comparisons, hashes and joins, out of line.
#include "compiler/support/name_map.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace i_tarno_compiler {

namespace {

constexpr std::uint64_t kMix[4] = {0x9e3779b97f4a7c15, 0xbf58476d1ce4e5b9, 0x94d049bb133111eb, 0xd6e8feb86659fd93};

std::uint64_t fold(std::uint64_t a, std::uint64_t b) noexcept {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

std::size_t hash_words(const std::uint64_t (&words)[4], std::size_t size) noexcept {
  return fold(words[0] ^ kMix[0], words[1] ^ kMix[1]) ^ fold(words[2] ^ kMix[2], words[3] ^ kMix[3] ^ size);
}

// Copies `size` bytes, at most `NameKey::kInline`, by two overlapping moves
// of a fixed width: a root's tens of thousands of joined keys are built of
// parts of a few to twenty bytes, where a call to `memcpy` per part cost as
// much as the rest of the join.
void copy_short(char* to, const char* from, std::size_t size) noexcept {
  if (size >= 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + size - 16, from + size - 16, 16);
  } else if (size >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + size - 8, from + size - 8, 8);
  } else if (size >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + size - 4, from + size - 4, 4);
  } else {
    for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
  }
}

}  // namespace

namespace name_key_detail {

// Eight bytes at a time: member names are short and searches compare many
// of them, where a call to `memcmp` per comparison cost more than the
// comparison itself.
std::strong_ordering compare(std::string_view a, std::string_view b) noexcept {
  const std::size_t common = std::min(a.size(), b.size());
  if (common >= sizeof(std::uint64_t)) {
    std::size_t at = 0;
    for (; at + sizeof(std::uint64_t) <= common; at += sizeof(std::uint64_t)) {
      const std::uint64_t x = word_at(a.data() + at);
      const std::uint64_t y = word_at(b.data() + at);
      if (x != y) return x <=> y;
    }
    // The last word overlaps bytes already found equal.
    if (at < common) {
      const std::uint64_t x = word_at(a.data() + common - sizeof(std::uint64_t));
      const std::uint64_t y = word_at(b.data() + common - sizeof(std::uint64_t));
      if (x != y) return x <=> y;
    }
  } else {
    for (std::size_t at = 0; at < common; ++at)
      if (a[at] != b[at]) return static_cast<unsigned char>(a[at]) <=> static_cast<unsigned char>(b[at]);
  }
  return a.size() <=> b.size();
}

std::uint64_t order_word_of(std::string_view text, std::size_t index) noexcept {
  const std::size_t from = 8 * index;
  if (from + sizeof(std::uint64_t) <= text.size()) return word_at(text.data() + from);
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < sizeof word; ++i) {
    const unsigned char byte = from + i < text.size() ? static_cast<unsigned char>(text[from + i]) : 0;
    word = (word << 8) | byte;
  }
  return word;
}

}  // namespace name_key_detail

NameKey NameKey::joined(std::string_view head, char separator, std::string_view tail) {
  NameKey key;
  const std::size_t size = head.size() + 1 + tail.size();
  if (size > kInline) {
    char* data = new char[size];
    if (!head.empty()) std::memcpy(data, head.data(), head.size());
    data[head.size()] = separator;
    if (!tail.empty()) std::memcpy(data + head.size() + 1, tail.data(), tail.size());
    key.take_heap(data, size);
    return key;
  }
  copy_short(key.bytes_, head.data(), head.size());
  key.bytes_[head.size()] = separator;
  copy_short(key.bytes_ + head.size() + 1, tail.data(), tail.size());
  key.set_inline_size(size);
  return key;
}

std::size_t NameKey::hash() const noexcept {
  if (on_heap()) return hash_of(view());
  const std::size_t size = inline_size();
  std::uint64_t words[4], keep[4];
  std::memcpy(words, bytes_, sizeof words);
  std::memcpy(keep, kPrefixMask + (kInline + 1 - size), sizeof keep);
  for (std::size_t i = 0; i < 4; ++i) words[i] &= keep[i];
  return hash_words(words, size);
}

std::size_t NameKey::hash_of(std::string_view text) noexcept {
  if (text.size() <= kInline) {
    // The key's bytes as `hash` reads them.
    char image[kInline + 1] = {};
    if (!text.empty()) std::memcpy(image, text.data(), text.size());
    std::uint64_t words[4];
    std::memcpy(words, image, sizeof words);
    return hash_words(words, text.size());
  }
  // Sixteen bytes at a time, the last words overlapping bytes already taken.
  std::uint64_t h = text.size();
  for (std::size_t at = 0;; at += 16) {
    const std::size_t left = text.size() - at;
    std::uint64_t a, b;
    std::memcpy(&a, text.data() + (left >= 8 ? at : text.size() - 8), 8);
    std::memcpy(&b, text.data() + (left >= 16 ? at + 8 : text.size() - 8), 8);
    h = fold(a ^ h ^ kMix[0], b ^ kMix[1]);
    if (left <= 16) return h;
  }
}

void NameKey::assign(std::string_view text) {
  if (text.size() <= kInline) {
    if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
    set_inline_size(text.size());
    return;
  }
  char* data = new char[text.size()];
  std::memcpy(data, text.data(), text.size());
  take_heap(data, text.size());
}

void NameKey::copy_from_heap(const NameKey& other) { assign(other.view()); }

std::string operator+(const NameKey& a, std::string_view b) {
  std::string out;
  out.reserve(a.size() + b.size());
  out.append(a.view());
  out.append(b);
  return out;
}

std::string operator+(std::string_view a, const NameKey& b) {
  std::string out;
  out.reserve(a.size() + b.size());
  out.append(a);
  out.append(b.view());
  return out;
}

}  // namespace i_tarno_compiler
