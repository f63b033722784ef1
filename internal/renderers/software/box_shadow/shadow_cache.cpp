/*
 * Blends box shadows into rows of pixels and keeps finished drawings of them for reuse.
 * ShadowCache::attach looks a command up by a key of what its drawing depends on; a hit hands over
 * the kept image, a first meeting only records the key's hash, and a later one draws the image row
 * by row and stores it within the byte bounds. A command left without an image may get a single
 * row standing for its identical middle rows. Images are drawn over transparent black, so
 * blend_shadow_row can lay them over a target as premultiplied source colours, through
 * blend_premultiplied_row for varying pixels and fill_span for the run of one colour.
 */
#include "renderers/software/box_shadow/shadow_cache.h"

#include <algorithm>
#include <cstring>

#include "renderers/software/box_shadow/box_shadow.h"
#include "renderers/software/saturating.h"

#if defined(TARNO_WIDE_KERNELS)
#include <immintrin.h>
#endif

namespace i_tarno_renderer_software {

namespace {

// Where a four-byte pixel keeps the channels of a premultiplied colour: for each of its
// bytes the colour's channel (0 red … 3 alpha), and which byte holds alpha.
template <class P>
struct ByteOrder {
  std::array<std::uint8_t, 4> channel_of_byte{};
  int alpha_byte = 3;
  ByteOrder() {
    // Four distinct values written through the pixel's own conversion show where each channel
    // lands. A pixel stored blue, green, red, alpha reads back 3, 2, 1, 4, so channel_of_byte
    // becomes {2, 1, 0, 3} and alpha_byte 3.
    const P probe = P::from_premultiplied({1, 2, 3, 4});
    std::array<std::uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), &probe, 4);
    for (int i = 0; i < 4; ++i) {
      channel_of_byte[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)] - 1);
      if (bytes[static_cast<std::size_t>(i)] == 4) alpha_byte = i;
    }
  }
};

#if defined(TARNO_WIDE_KERNELS)
// Eight pixels at a time, the 8-bit blend of `blend_words` with each pixel's own weight
// 255 − source alpha: colour bytes get source + floor(byte × w / 255), the alpha-like byte
// 255 − floor((255 − old) × w / 255), which equals the blend's old + alpha − floor(old ×
// alpha / 255). Exact: every product is below 65536, where (x × 32897) >> 23 is floor(x / 255).
template <int alpha_byte>
[[gnu::target("avx2")]] std::size_t blend_sources_avx2(unsigned char* bytes, const PremultipliedRgbaColor* sources,
                                                       std::size_t count,
                                                       const std::array<std::uint8_t, 4>& channel_of_byte) {
  alignas(32) std::uint8_t control[32];
  // The byte shuffle works within each 16-byte half and reads only the low four bits of an index,
  // so entries 16 to 31 pick bytes 0 to 15 of the upper half.
  for (int i = 0; i < 32; ++i)
    control[i] = static_cast<std::uint8_t>((i & ~3) + channel_of_byte[static_cast<std::size_t>(i & 3)]);
  const __m256i order = _mm256_load_si256(reinterpret_cast<const __m256i*>(control));
  const __m256i alpha_mask = _mm256_set1_epi32(static_cast<int>(0xFFu << (8 * alpha_byte)));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i full = _mm256_set1_epi16(255);
  // Negative as a short, but the unsigned high multiply reads the bits as 32897. That multiply
  // drops 16 bits and the shift after it 7, which together make the shift by 23.
  const __m256i divisor = _mm256_set1_epi16(static_cast<short>(32897));
  // Two-bit selector repeated four times: 0x00 copies word 0 and 0xFF word 3 across a pixel, so
  // all four of its channels are weighted by its source alpha.
  constexpr int spread = alpha_byte * 0x55;
  const auto* from = reinterpret_cast<const unsigned char*>(sources);
  std::size_t i = 0;
  // Only whole groups of eight are blended; the count returned tells the caller where the rest
  // begins. For 13 pixels it is 8.
  for (; i + 8 <= count; i += 8) {
    const __m256i s = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i * 4)), order);
    // Flipping the alpha byte turns old into 255 − old, so one multiplication serves colour and
    // alpha alike. With source alpha 128 the weight is 127: an old alpha of 100 gives floor(155 ×
    // 127 / 255) = 77, flipped back to 178, and an old colour of 200 gives 99 plus the source's
    // colour.
    const __m256i d = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i * 4)), alpha_mask);
    const __m256i s_lo = _mm256_unpacklo_epi8(s, zero), s_hi = _mm256_unpackhi_epi8(s, zero);
    const __m256i w_lo = _mm256_sub_epi16(full, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s_lo, spread), spread));
    const __m256i w_hi = _mm256_sub_epi16(full, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s_hi, spread), spread));
    const __m256i p_lo =
        _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), w_lo), divisor), 7);
    const __m256i p_hi =
        _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), w_hi), divisor), 7);
    // The source's alpha is masked out because the flipped product already is the final alpha. The
    // byte addition wraps rather than saturates, so it relies on premultiplied sources: a colour
    // no larger than alpha plus at most 255 − alpha stays within 255.
    const __m256i out = _mm256_add_epi8(_mm256_xor_si256(_mm256_packus_epi16(p_lo, p_hi), alpha_mask),
                                        _mm256_andnot_si256(alpha_mask, s));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + i * 4), out);
  }
  return i;
}
#endif

}  // namespace

// `sources` must hold at least as many colours as `pixels`. Whatever the wide path does not take,
// including rows shorter than eight, falls to the loop at the end.
template <BlendablePixel P>
void blend_premultiplied_row(std::span<P> pixels, const PremultipliedRgbaColor* sources) {
  std::size_t i = 0;
#if defined(TARNO_WIDE_KERNELS)
  if constexpr (sizeof(P) == 4 && std::is_trivially_copyable_v<P>) {
    if (pixels.size() >= 8 && detail::wide_kernels_enabled()) {
      static const ByteOrder<P> layout;
      auto* bytes = reinterpret_cast<unsigned char*>(pixels.data());
      const auto blend = [&](unsigned char* to, const PremultipliedRgbaColor* from, std::size_t count) {
        // The alpha position has to be a compile-time constant for the word shuffles, hence one
        // instance per supported position. With alpha in a middle byte nothing is blended and 0 is
        // returned, which also skips the padded copy below and leaves the whole row to the plain
        // loop.
        return layout.alpha_byte == 0   ? blend_sources_avx2<0>(to, from, count, layout.channel_of_byte)
               : layout.alpha_byte == 3 ? blend_sources_avx2<3>(to, from, count, layout.channel_of_byte)
                                        : 0;
      };
      i = blend(bytes, sources, pixels.size());
      // The last few through a copy of eight: one by one they would cost as much as the rest.
      if (const std::size_t rest = pixels.size() - i; rest != 0 && i != 0) {
        std::array<P, 8> to{};
        std::array<PremultipliedRgbaColor, 8> from{};
        std::copy_n(pixels.data() + i, rest, to.begin());
        std::copy_n(sources + i, rest, from.begin());
        // The unused places are zero in both arrays and are not copied back, so neither array is
        // read or written past its row.
        blend(reinterpret_cast<unsigned char*>(to.data()), from.data(), 8);
        std::copy_n(to.begin(), rest, pixels.data() + i);
        i += rest;
      }
    }
  }
#endif
  for (; i < pixels.size(); ++i) pixels[i].blend(sources[i]);
}

template <BlendablePixel P>
void blend_shadow_row(const ShadowImage& image, std::int32_t row, std::span<P> pixels, std::int32_t first_column) {
  // Rows outside the box draw nothing, which lets a caller pass target lines that miss the shadow.
  if (row < 0 || row >= image.height) return;
  blend_shadow_row(image, image.row(row), pixels, first_column);
}

template <BlendablePixel P>
void blend_shadow_row(const ShadowImage& image, const ShadowImage::Row& r, std::span<P> pixels,
                      std::int32_t first_column) {
  const std::int32_t span_end = first_column + static_cast<std::int32_t>(pixels.size());
  // Clips box columns to those the span shows and returns them as a piece of it. The test for an
  // empty range comes before the subtraction, which would otherwise wrap to a huge length.
  const auto part = [&](std::int32_t from, std::int32_t to) -> std::span<P> {
    from = std::max(from, first_column);
    to = std::min(to, span_end);
    if (from >= to) return {};
    return pixels.subspan(static_cast<std::size_t>(from - first_column), static_cast<std::size_t>(to - from));
  };
  // `held_column` is where column `from` sits among the row's stored pixels; columns clipped off
  // on the left are skipped in the source too. With first = 2 and first_column = 5, the left part
  // starts at stored pixel 3.
  const auto held = [&](std::int32_t from, std::int32_t to, std::int32_t held_column) {
    const std::span<P> target = part(from, to);
    if (target.empty()) return;
    const std::int32_t start = std::max(from, first_column);
    blend_premultiplied_row(target, image.pixels.data() + r.offset + (held_column + start - from));
  };
  held(r.first, r.solid_from, 0);
  if (const std::span<P> solid = part(r.solid_from, r.solid_to); !solid.empty()) fill_span(solid, r.solid);
  // The solid run is not stored, so the right part follows the left directly, solid_from − first
  // pixels after the offset. In a row without a run, solid_from and solid_to both equal end and
  // the first call draws everything.
  held(r.solid_to, r.end, r.solid_from - r.first);
}

// The templates are defined in this source file, so a pixel type can be used elsewhere only if the
// list below instantiates them for it.
#define TARNO_INSTANTIATE(P)                                                             \
  template void blend_premultiplied_row<P>(std::span<P>, const PremultipliedRgbaColor*); \
  template void blend_shadow_row<P>(const ShadowImage&, std::int32_t, std::span<P>, std::int32_t); \
  template void blend_shadow_row<P>(const ShadowImage&, const ShadowImage::Row&, std::span<P>, std::int32_t);
TARNO_FOR_EACH_TARGET_PIXEL(TARNO_INSTANTIATE)
#undef TARNO_INSTANTIATE

namespace {

bool transparent(PremultipliedRgbaColor c) { return c == PremultipliedRgbaColor{}; }

// A run of one colour shorter than this is held pixel by pixel: a fill costs a call.
constexpr std::int32_t shortest_solid_run = 16;

// Box row `row` of the shadow drawn over transparent black, where each pixel is the
// colour the shadow blends there, appended to the image as its varying pixels and its
// longest run of one colour.
void append_row(ShadowImage& image, const BoxShadowCommand& command, const PhysicalRect& geometry, std::int32_t row,
                std::vector<PremultipliedRgbaColor>& line) {
  // The buffer is reused from row to row and drawing blends over what it holds, so it must be
  // cleared first.
  std::fill(line.begin(), line.end(), PremultipliedRgbaColor{});
  draw_line<PremultipliedRgbaColor>(command, geometry, static_cast<std::int16_t>(geometry.y + row), std::span(line), 0,
                                    0);
  ShadowImage::Row& out = image.rows.emplace_back();
  // Trims transparent columns from both sides; a wholly transparent row ends with first equal to
  // end and stores no pixels.
  std::int32_t first = 0, end = geometry.width;
  while (first < end && transparent(line[static_cast<std::size_t>(first)])) ++first;
  while (end > first && transparent(line[static_cast<std::size_t>(end - 1)])) --end;
  std::int32_t best_from = end, best_to = end;
  for (std::int32_t at = first; at < end;) {
    std::int32_t to = at + 1;
    while (to < end && line[static_cast<std::size_t>(to)] == line[static_cast<std::size_t>(at)]) ++to;
    // Strictly longer, so the leftmost of equal runs wins. With first = 3, end = 37 and one colour
    // over columns 10 to 29, the run is [10, 30) and 7 + 7 pixels are stored.
    if (to - at > best_to - best_from) best_from = at, best_to = to;
    at = to;
  }
  // Collapsing the run to `end` makes the first insertion below take all of [first, end) and the
  // second nothing.
  if (best_to - best_from < shortest_solid_run) best_from = best_to = end;
  // Must be read before the insertions, since it marks where this row's pixels begin.
  out.offset = static_cast<std::uint32_t>(image.pixels.size());
  out.first = static_cast<std::int16_t>(first);
  out.end = static_cast<std::int16_t>(end);
  out.solid_from = static_cast<std::int16_t>(best_from);
  out.solid_to = static_cast<std::int16_t>(best_to);
  if (best_from < best_to) out.solid = line[static_cast<std::size_t>(best_from)];
  image.pixels.insert(image.pixels.end(), line.begin() + first, line.begin() + best_from);
  image.pixels.insert(image.pixels.end(), line.begin() + best_to, line.begin() + end);
}

std::shared_ptr<ShadowImage> drawn_image(const BoxShadowCommand& command, const PhysicalRect& geometry) {
  auto image = std::make_shared<ShadowImage>();
  image->width = geometry.width;
  image->height = geometry.height;
  const IdenticalRows middle = identical_rows(command, geometry);
  image->middle_first = middle.first;
  image->middle_end = middle.first + middle.count();
  image->rows.reserve(static_cast<std::size_t>(geometry.height - std::max(middle.count() - 1, 0)));
  std::vector<PremultipliedRgbaColor> line(static_cast<std::size_t>(geometry.width));
  for (std::int32_t row = 0; row < geometry.height; ++row) {
    // Of the identical rows only the first is drawn, the layout ShadowImage::row() expects. With
    // height 100 and middle rows [20, 80), 41 rows are held, and box row 85 is found at 85 − 59 =
    // 26.
    if (row > image->middle_first && row < image->middle_end) continue;
    append_row(*image, command, geometry, row, line);
  }
  image->pixels.shrink_to_fit();
  return image;
}

}  // namespace

// Counts rows as drawn_image does, but with each row's full width stored, so the finished copy
// cannot exceed it.
std::size_t ShadowCache::bound(const BoxShadowCommand& command, const PhysicalRect& geometry) {
  const auto rows = static_cast<std::size_t>(geometry.height - std::max(identical_rows(command, geometry).count() - 1, 0));
  return sizeof(ShadowImage) + rows * (sizeof(ShadowImage::Row) + std::size_t(geometry.width) * sizeof(PremultipliedRgbaColor));
}

std::size_t ShadowCache::KeyHash::operator()(const Key& key) const {
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  // The unsigned cast keeps a negative value from spreading its sign over the upper half.
  // Multiplication carries bits only upwards; the shift brings them back down for the next value.
  for (std::int32_t v : key) h = (h ^ static_cast<std::uint32_t>(v)) * 0xff51afd7ed558ccdull, h ^= h >> 29;
  return static_cast<std::size_t>(h);
}

void ShadowCache::attach_middle_row(BoxShadowCommand& command, const PhysicalRect& geometry) {
  if (command.middle_row) return;
  const IdenticalRows middle = identical_rows(command, geometry);
  if (middle.count() < 4) return;
  // The tally belongs to one frame and restarts when the frame number has moved on.
  if (frame_rows_.first != frame_) frame_rows_ = {frame_, 0};
  if (frame_rows_.second >= max_bytes_ / 4) return;
  auto image = std::make_shared<ShadowImage>();
  image->width = geometry.width;
  image->height = geometry.height;
  image->middle_first = middle.first;
  image->middle_end = middle.end;
  line_.resize(static_cast<std::size_t>(geometry.width));
  // This image has a single row, at rows.front(), while middle_first keeps its place in the box.
  // It must be read through that Row, because row() would index by middle_first.
  append_row(*image, command, geometry, middle.first, line_);
  image->pixels.shrink_to_fit();
  frame_rows_.second += image->bytes();
  command.middle_row = std::move(image);
}

// Entries evicted before a refusal stay evicted. An image already given to a command outlives its
// entry through the shared pointer.
bool ShadowCache::make_room(std::size_t bytes) {
  if (bytes > max_bytes_) return false;
  while (bytes_ + bytes > max_bytes_) {
    // Every use moves an entry to the front, so once the last was used in this frame all were.
    if (entries_.empty() || entries_.back().frame == frame_) return false;
    bytes_ -= entries_.back().bytes;
    // The map entry goes first, since the key used to find it lives in the list entry destroyed
    // next.
    by_key_.erase(entries_.back().key);
    entries_.pop_back();
  }
  return true;
}

void ShadowCache::attach(BoxShadowCommand& command, const PhysicalRect& geometry) {
  if (command.image || command.shape_count == 0 || geometry.is_empty()) return;
  Key key{};
  std::size_t at = 0;
  for (std::size_t s = 0; s < command.shape_count; ++s) {
    const ShadowShape& shape = command.shapes[s];
    for (std::int32_t v : {shape.radius_top_left, shape.radius_top_right, shape.radius_bottom_right,
                           shape.radius_bottom_left, shape.left, shape.top, shape.right, shape.bottom, shape.strength})
      key[at++] = v;
  }
  // Three shapes of nine values fill the first 27 places; places of absent shapes stay zero, and
  // the shape count is part of the key. Seven more values make 34, so a new input to the drawing
  // needs a larger Key.
  at = 27;
  std::uint32_t color = 0;
  std::memcpy(&color, &command.color, 4);
  // Wide blurs are sampled at target columns that are multiples of a step: the box's
  // column modulo the step changes the pixels.
  const std::int32_t whole_sigma = command.sigma >> 8, step = whole_sigma >> 2;
  // The test also keeps a step of 0 from being divided by, as wide blurs have a step of at least
  // 2. A whole deviation of 20 gives step 5, so boxes at x = 13 and x = 18 share phase 3 and one
  // copy.
  const std::int32_t phase =
      whole_sigma > 7 ? static_cast<std::int32_t>(geometry.x - floor_div(geometry.x, step) * step) : 0;
  for (std::int32_t v :
       {std::int32_t{command.shape_count}, command.sigma, static_cast<std::int32_t>(color),
        std::int32_t{geometry.width}, std::int32_t{geometry.height}, phase, std::int32_t{command.profile.has_value()}})
    key[at++] = v;

  if (const auto found = by_key_.find(key); found != by_key_.end()) {
    // Splicing leaves the iterators in by_key_ valid. Moving to the front and stamping the frame
    // belong together: make_room relies on the last entry being the longest unused.
    entries_.splice(entries_.begin(), entries_, found->second);
    found->second->frame = frame_;
    command.image = found->second->image;
    return;
  }
  const std::size_t hash = KeyHash()(key);
  // Only hashes are remembered here. Two keys sharing one can at worst cause a copy a meeting
  // early, not wrong pixels, because kept images are found by the full key.
  if (!met_once_.contains(hash)) {
    if (met_once_.size() >= 16384) met_once_.clear();
    met_once_.insert(hash);
    attach_middle_row(command, geometry);
    return;
  }
  // Room for the most it can take, before the work of making it. A frame makes at most
  // about a quarter of the bound (each copy counted at that most before it is made, at
  // what it takes after): the one that meets many new shadows again draws the rest at
  // once, and later frames keep them.
  const std::size_t most = bound(command, geometry);
  if (frame_made_.first != frame_) frame_made_ = {frame_, 0};
  // The first copy of a frame may pass the quarter, or a large shadow would never be kept. At the
  // default bound the quarter is 16 MiB: after 10 MiB made, a shadow that could take 7 waits. The
  // budget is tested first, so waiting evicts nothing, and the hash stays for the next attempt.
  if ((frame_made_.second + most > max_bytes_ / 4 && frame_made_.second != 0) || !make_room(most)) {
    attach_middle_row(command, geometry);
    return;
  }
  // Once evicted, the shadow has to be met twice again before it is copied.
  met_once_.erase(hash);
  std::shared_ptr<const ShadowImage> image = drawn_image(command, geometry);
  ++made_;
  const std::size_t bytes = image->bytes();
  frame_made_.second += bytes;
  command.image = image;
  // Entered at the front with the current frame, which keeps the list in order of use; the map
  // then needs the iterator to this new entry.
  entries_.push_front({key, image, bytes, frame_});
  by_key_.emplace(key, entries_.begin());
  bytes_ += bytes;
}

}  // namespace i_tarno_renderer_software
